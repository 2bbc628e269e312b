/*
 * Counts down in front of the user and answers whether the line is to be hung up. The first show
 * starts a timer, each tick moves the countdown, the bar and the text together, and a button, the
 * last tick or the cancel token ends the dialog through done with one of two results. Callers on
 * other threads come in through the Qt dialog class at the end, which moves the call to the main
 * thread.
 */
#include "services/forms/idle_disconnect_dlg.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QShowEvent>
#include <QVBoxLayout>

#include "platform/messages/messages.h"
#include "platform/ui/ui.h"

TIdleDisconnectDlg::TIdleDisconnectDlg(QWidget* Owner)
    : QDialog(Owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                         Qt::MSWindowsFixedSizeDialogHint) {
  setModal(true);
  setWindowTitle(QString::fromStdString(IdleDisconnectCaption()));

  LB_Erklaerung = new QLabel(this);
  LB_Erklaerung->setTextFormat(Qt::PlainText);
  LB_Erklaerung->setWordWrap(true);
  LB_Erklaerung->setMinimumWidth(320);
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setRange(0, TIdleDisconnectCountdown::kSeconds);
  ProgressBar1->setValue(TIdleDisconnectCountdown::kSeconds);
  ProgressBar1->setTextVisible(false);
  TDBButton1 = new TTDBButton(QStringLiteral("&Trennen"), this);
  TDBButton1->setDefault(true);
  TDBButton2 = new TTDBButton(QStringLiteral("&Beibehalten"), this);
  // Without this the button would become the default when it gets the focus, and Enter would no
  // longer mean the same in the whole dialog.
  TDBButton2->setAutoDefault(false);
  Timer1 = new QTimer(this);
  Timer1->setInterval(1000);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(TDBButton1);
  buttons->addWidget(TDBButton2);
  auto* body = new QVBoxLayout(this);
  body->addWidget(LB_Erklaerung);
  body->addWidget(ProgressBar1);
  body->addLayout(buttons);
  // The window follows its contents, so it grows or shrinks when a new text wraps differently, and
  // the user cannot resize it.
  body->setSizeConstraint(QLayout::SetFixedSize);

  connect(TDBButton1, &QPushButton::clicked, this, [this] { done(kIdleDisconnectResult); });
  connect(TDBButton2, &QPushButton::clicked, this, [this] { done(kIdleKeepResult); });
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
}

void TIdleDisconnectDlg::ShowText() {
  LB_Erklaerung->setText(QString::fromStdString(IdleDisconnectText(IdleText, Countdown.Shown())));
}

void TIdleDisconnectDlg::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // Show events can come again, for instance when a minimised window is restored; only the first
  // may start the countdown.
  if (!FirstShow) return;
  FirstShow = false;
  ShowText();
  Timer1->start();
}

void TIdleDisconnectDlg::Timer1Timer() {
  const bool over = Countdown.Tick();
  ProgressBar1->setValue(Countdown.Shown());
  ShowText();
  if (over) {
    // Stopped before done so that no later tick ends the dialog a second time.
    Timer1->stop();
    done(kIdleDisconnectResult);
  }
}

int TIdleDisconnectDlg::ShowModal() {
  // The countdown comes while the user may be elsewhere: bring it forward.
  show();
  raise();
  activateWindow();
  return exec();
}

bool TIdleDisconnectDlg::Execute(QWidget* Owner, const std::string& IdleText, TUICancel* Cancel,
                                 int IntervalMs) {
  // A token that has already fired counts as keep, and no window appears.
  if (!QApplication::instance() || (Cancel && Cancel->Cancelled())) return false;
  TIdleDisconnectDlg dlg(Owner);
  dlg.IdleText = IdleText;
  // Set before the dialog is shown, because the first show event starts the timer.
  dlg.Timer1->setInterval(IntervalMs);
  // The token may fire on any thread; the dialog is ended on its own.
  QPointer<TIdleDisconnectDlg> open(&dlg);
  // The call is queued to the application object, not to the dialog, and may be delivered after
  // dlg has left this function. The guarded pointer is null by then and the call does nothing.
  TUICancelCloser closer(Cancel, [open] {
    QMetaObject::invokeMethod(
        qApp,
        [open] {
          if (open) open->done(kIdleKeepResult);
        },
        Qt::QueuedConnection);
  });
  return dlg.ShowModal() == kIdleDisconnectResult;
}

bool TIdleDisconnectQtDialog::Execute(const std::string& IdleText, TUICancel& Cancel) {
  // Forms live on the main thread; asked from another one, it waits there.
  bool disconnect = false;
  Synchronize([&] {
    disconnect = TIdleDisconnectDlg::Execute(nullptr, IdleText, &Cancel, TimerIntervalMs);
  });
  return disconnect;
}
