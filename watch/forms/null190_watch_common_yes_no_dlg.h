// A question of the watch with two buttons whose captions the caller names.
#pragma once
#include <QPushButton>

#include "watch/forms/null190_watch_dlg_base.h"

class TNull190WatchCommonYesNoDlg : public TNull190WatchDlgBase {
 public:
  explicit TNull190WatchCommonYesNoDlg(QWidget* owner = nullptr);
  // True exactly when the dialog ended with the first button.
  static bool Execute(QWidget* owner, const std::string& text, const std::string& firstCaption,
                      const std::string& secondCaption);

  QLabel* Label1;
  QPushButton* Button1;
  QPushButton* Button2;
};
