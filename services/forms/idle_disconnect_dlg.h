// The idle-disconnect countdown: the line has been idle for the configured
// time and is hung up after 20 seconds unless the user keeps it.
#pragma once
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <string>

#include "foundation/forms/tdb_components.h"
#include "services/idle_watch.h"

class TUICancel;

class TIdleDisconnectDlg : public QDialog {
 public:
  explicit TIdleDisconnectDlg(QWidget* Owner = nullptr);

  // Shows the countdown modally; true when it ended as disconnect ("&Trennen"
  // or the countdown ran out). When Cancel fires the dialog ends with the keep
  // answer. IntervalMs is the timer's tick (1000; tests shorten it).
  static bool Execute(QWidget* Owner, const std::string& IdleText, TUICancel* Cancel = nullptr,
                      int IntervalMs = 1000);
  // The modal result: kIdleDisconnectResult or kIdleKeepResult.
  int ShowModal();

  // Timer1's tick.
  void Timer1Timer();

  std::string IdleText;
  bool FirstShow = true;
  TIdleDisconnectCountdown Countdown;

  QLabel* LB_Erklaerung;
  QProgressBar* ProgressBar1;
  TTDBButton* TDBButton1;
  TTDBButton* TDBButton2;
  QTimer* Timer1;

 protected:
  // Escape and the close button: keep the connection.
  void reject() override { done(kIdleKeepResult); }
  void showEvent(QShowEvent* Event) override;

 private:
  void ShowText();
};

// The countdown as the idle watch asks it; the program installs one with
// SetIdleDisconnectDialog.
class TIdleDisconnectQtDialog : public TIdleDisconnectDialog {
 public:
  bool Execute(const std::string& IdleText, TUICancel& Cancel) override;
  // The tick of the dialogs this shows (tests and demos shorten it).
  int TimerIntervalMs = 1000;
};
