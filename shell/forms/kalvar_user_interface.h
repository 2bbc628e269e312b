// The program's user interface: the platform's Qt boxes, with the program's
// own password prompt.
#pragma once
#include "platform/ui/qt/qt_user_interface.h"

class TKalvarUserInterface : public QtUserInterface {
 public:
  // The password dialog, on the main thread.
  std::string PasswordPrompt(const std::string& user, const std::string& caption) override;
};
