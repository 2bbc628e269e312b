// The question whether to disconnect a suspicious connection, with a 20
// second countdown after which it disconnects on its own.
#pragma once
#include <QProgressBar>
#include <QTimer>

#include "foundation/forms/tdb_components.h"
#include "watch/forms/null190_watch_dlg_base.h"
#include "watch/null190_watch_dialogs.h"

class TNull190WatchIdleDisconnectDlg : public TNull190WatchDlgBase {
 public:
  explicit TNull190WatchIdleDisconnectDlg(QWidget* owner = nullptr);
  // True (disconnect) for "&Trennen" or the end of the countdown; false for
  // "&Beibehalten" or a closed dialog.
  static bool Execute(QWidget* owner, const std::string& number);

  // Timer1's tick (every 1000 ms while shown).
  void Timer1Timer();

  QProgressBar* ProgressBar1;
  QLabel* Label1;
  QTimer* Timer1;
  TTDBButton* TDBButton1;
  TTDBButton* TDBButton2;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ShowText();
  std::string number_;
  bool firstShow_ = true;
  TNull190WatchCountdown countdown_;
};
