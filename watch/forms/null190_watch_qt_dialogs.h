// The watch's questions answered by its real forms; the program installs one
// with SetNull190WatchDialogs. Owners are not windows of this toolkit: the
// dialogs stay on top and open in the centre of the screen instead.
#pragma once
#include "watch/null190_watch_dialogs.h"

class TNull190WatchQtDialogs : public TNull190WatchDialogs {
 public:
  void Info(HWND owner, const std::string& text) override;
  bool CommonYesNo(HWND owner, const std::string& text, const std::string& firstCaption,
                   const std::string& secondCaption) override;
  bool IdleDisconnect(HWND owner, const std::string& number) override;
  void BadNumberInFuture(HWND owner, const std::string& number, bool& deleteEntry,
                         const std::string& entryName) override;
  void NewCustomDefaultDialer(HWND owner, const std::string& newDefault, std::string& chosen,
                              const std::vector<std::string>& names,
                              const std::string& oldDefault) override;
};
