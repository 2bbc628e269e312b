/*
 * Asks whether to cut a suspicious connection while a progress bar counts down. The first
 * showEvent starts the timer, each tick advances countdown_ and redraws bar and text, and the end
 * of the count closes the dialog like "&Trennen". Closing the window counts as "&Beibehalten".
 */
#include "watch/forms/null190_watch_idle_disconnect_dlg.h"

#include "platform/ui/ui.h"

TNull190WatchIdleDisconnectDlg::TNull190WatchIdleDisconnectDlg(QWidget* owner)
    : TNull190WatchDlgBase(owner, IDNO) {
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setRange(0, TNull190WatchCountdown::kSeconds);
  ProgressBar1->setValue(TNull190WatchCountdown::kSeconds);
  ProgressBar1->setTextVisible(false);
  Label1 = new QLabel(this);
  Label1->setTextFormat(Qt::PlainText);
  Content->addWidget(ProgressBar1);
  Content->addWidget(Label1);
  // Only created here; it must not run before the dialog is visible, or the user would lose time
  // to answer.
  Timer1 = new QTimer(this);
  Timer1->setInterval(1000);
  TDBButton1 = new TTDBButton(QStringLiteral("&Trennen"), this);
  TDBButton1->setDefault(true);
  TDBButton2 = new TTDBButton(QStringLiteral("&Beibehalten"), this);
  TDBButton2->setAutoDefault(false);
  Buttons->addWidget(TDBButton1);
  Buttons->addWidget(TDBButton2);
  connect(TDBButton1, &QPushButton::clicked, this, [this] { done(IDYES); });
  connect(TDBButton2, &QPushButton::clicked, this, [this] { done(IDNO); });
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
}

void TNull190WatchIdleDisconnectDlg::ShowText() {
  Label1->setText(Null190WatchLabelText(countdown_.Text(number_)));
}

void TNull190WatchIdleDisconnectDlg::showEvent(QShowEvent* event) {
  TNull190WatchDlgBase::showEvent(event);
  // A later show event must neither restart the timer nor fix the width anew.
  if (!firstShow_) return;
  firstShow_ = false;
  ShowText();
  // The count starts at its widest; the dialog keeps that width while the
  // count gets shorter.
  Label1->setMinimumWidth(Label1->sizeHint().width());
  Timer1->start();
}

void TNull190WatchIdleDisconnectDlg::Timer1Timer() {
  // Bar and text are refreshed before the end is handled, so the last state is still drawn.
  const bool over = countdown_.Tick();
  ProgressBar1->setValue(countdown_.Position());
  ShowText();
  if (over) {
    Timer1->stop();
    done(IDYES);
  }
}

bool TNull190WatchIdleDisconnectDlg::Execute(QWidget* owner, const std::string& number) {
  TNull190WatchIdleDisconnectDlg dlg(owner);
  dlg.number_ = number;
  return dlg.ShowModal() == IDYES;
}
