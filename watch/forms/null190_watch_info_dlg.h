// A message of the watch with an OK button.
#pragma once
#include <QPushButton>

#include "watch/forms/null190_watch_dlg_base.h"

class TNull190WatchInfoDlg : public TNull190WatchDlgBase {
 public:
  explicit TNull190WatchInfoDlg(QWidget* owner = nullptr);
  // Shows Text until the user presses OK.
  static void Execute(QWidget* owner, const std::string& text);

  QLabel* Label1;
  QPushButton* Button1;
};
