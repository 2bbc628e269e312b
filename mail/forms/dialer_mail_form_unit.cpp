/*
 * Shows the mail pop-up and turns the decisions of Logic into widget states. Clicks, timer ticks,
 * mouse moves and the mail state message go to Logic first; Apply, UpdateButtons and FillList then
 * copy its fields into the window. Tree lines and Logic.Rows share their indexes, so the list is
 * refilled after Logic may have changed the rows. MailHandler is handed to Logic again before a
 * notification, a state message, a tick or a show, so that Logic does not work with an outdated
 * pointer.
 */
#include "mail/forms/dialer_mail_form_unit.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "engine/dialer_con_control.h"
#include "engine/dialer_connection.h"
#include "foundation/dialer_msgs.h"
#include "platform/messages/messages.h"
#include "platform/ui/ui.h"

TDialer_MailForm::TDialer_MailForm(QWidget* Owner)
    : QWidget(Owner, Qt::Tool | Qt::WindowStaysOnTopHint) {
  setWindowTitle(QString::fromUtf8("Norlit Kalvar - Eingegangene E-Mails"));
  resize(550, 145);
  QFont F("Arial");
  F.setPixelSize(12);
  setFont(F);
  // Without tracking, Qt reports mouse moves only while a button is held down; mouseMoveEvent
  // needs the plain ones to restart the display time.
  setMouseTracking(true);
  auto* L = new QVBoxLayout(this);
  LV_Mails = new QTreeWidget(this);
  LV_Mails->setRootIsDecorated(false);
  LV_Mails->setSelectionMode(QAbstractItemView::ExtendedSelection);
  LV_Mails->setSelectionBehavior(QAbstractItemView::SelectRows);
  LV_Mails->setEditTriggers(QAbstractItemView::NoEditTriggers);
  LV_Mails->setContextMenuPolicy(Qt::CustomContextMenu);
  LV_Mails->setHeaderLabels(
      {"Konto", "Von", "Betreff", "erhalten", QString::fromUtf8("Größe [Byte]")});
  const int Widths[] = {75, 120, 160, 95, 70};
  for (int i = 0; i < 5; ++i) LV_Mails->setColumnWidth(i, Widths[i]);
  LV_Mails->header()->setSectionsClickable(true);
  L->addWidget(LV_Mails);
  LB_Status = new QLabel(QString::fromStdString(Logic.StatusText), this);
  LB_Status->setAlignment(Qt::AlignCenter);
  Animate1 = new QLabel(QString::fromUtf8("…"), this);
  Animate1->setAlignment(Qt::AlignCenter);
  Animate1->hide();
  L->addWidget(LB_Status);
  L->addWidget(Animate1);
  auto* B = new QHBoxLayout;
  BtnUpdate = new QPushButton("Liste aktualisieren", this);
  BtnDelete = new QPushButton(QString::fromUtf8("E-Mail löschen"), this);
  BtnMailClientStart = new QPushButton("E-Mail anzeigen", this);
  BtnHilfe = new QPushButton("Hilfe", this);
  BtnHide = new QPushButton(QString::fromUtf8("Schließen"), this);
  // Nothing is selected yet; later the flags in Logic decide, through UpdateButtons.
  BtnDelete->setEnabled(false);
  BtnMailClientStart->setEnabled(false);
  for (auto* Btn : {BtnUpdate, BtnDelete, BtnMailClientStart, BtnHilfe, BtnHide}) B->addWidget(Btn);
  L->addLayout(B);

  // The timer repeats until Apply or TimerTimer stops it.
  Timer.setSingleShot(false);
  connect(&Timer, &QTimer::timeout, this, [this] { TimerTimer(); });
  connect(BtnUpdate, &QPushButton::clicked, this, [this] {
    if (MailHandler) MailHandler->StartUpdateThread();
  });
  connect(BtnDelete, &QPushButton::clicked, this, [this] { Logic.DeleteClick(SelectedRows()); });
  connect(BtnMailClientStart, &QPushButton::clicked, this, [this] {
    Logic.Launch(SelectedRows());
    UpdateButtons();
  });
  connect(LV_Mails, &QTreeWidget::itemDoubleClicked, this, [this] {
    Logic.Launch(SelectedRows());
    UpdateButtons();
  });
  connect(BtnHide, &QPushButton::clicked, this, [this] { hide(); });
  connect(BtnHilfe, &QPushButton::clicked, this, [] { UI().ShowHelp(34); });
  // Logic works out its flags from the new selection first, then the form copies them; the other
  // way round the buttons would lag one selection behind.
  connect(LV_Mails, &QTreeWidget::itemSelectionChanged, this, [this] {
    Logic.UpdateButtons(SelectedRows());
    UpdateButtons();
  });
  // The click may reorder Logic.Rows, so the tree is rebuilt to keep line i equal to row i.
  connect(LV_Mails->header(), &QHeaderView::sectionClicked, this, [this](int Column) {
    Logic.ColumnClick(Column);
    FillList();
  });
  // The context menu is not offered; the window steps back instead.
  connect(LV_Mails, &QWidget::customContextMenuRequested, this, [this] { lower(); });

  // The callback captures this form, so the handle must not outlive it; the destructor gives it
  // back. Other messages are answered with 0.
  FHandle = AllocateHWnd("TDialer_MailForm", [this](UINT Msg, WPARAM wParam, LPARAM) -> LRESULT {
    if (Msg == WM_DIALER_MAILSTATE) WMMailState(wParam);
    return 0;
  });
}

TDialer_MailForm::~TDialer_MailForm() {
  Timer.stop();
  DeallocateHWnd(FHandle);
}

// Both pointers are kept but not freed here. The two callbacks read Controller at the time of the
// call, so a later change takes effect; with a null controller they report offline and an empty
// address.
void TDialer_MailForm::SetMailHandler(TServerMessageHandler* Handler, TDialCtrl_Controller* Ctrl) {
  MailHandler = Handler;
  Controller = Ctrl;
  Logic.MailHandler = Handler;
  Logic.ControllerOnline = [this] { return Controller && Controller->IsOnline(); };
  // A copy taken under the list's lock: the connection itself may be freed
  // by the connector's worker at any moment.
  Logic.OwnAddress = [this]() -> std::string {
    DialCtrl_TOwnConnection own;
    return Controller && Controller->GetOwnConnectionSnapshot(own) ? own.IPAddress : std::string();
  };
}

void TDialer_MailForm::ShowNotification() {
  Logic.MailHandler = MailHandler;  // the dialer object may have cleared it
  // Restart and Apply come before show, so the window appears with the renewed opacity and timer
  // instead of the state left by a fade-out.
  Logic.Restart();
  Apply();
  show();
  raise();
}

// Returns the indexes in ascending order; they are valid for Logic.Rows as long as the list has
// not been refilled. No selection gives an empty vector.
std::vector<int> TDialer_MailForm::SelectedRows() const {
  std::vector<int> R;
  for (int i = 0; i < LV_Mails->topLevelItemCount(); ++i)
    if (LV_Mails->topLevelItem(i)->isSelected()) R.push_back(i);
  return R;
}

void TDialer_MailForm::Apply() {
  // Alpha runs from 0 to 255 and the opacity from 0.0 to 1.0: 255 is opaque, 51 gives 0.2.
  setWindowOpacity(Logic.Alpha / 255.0);
  if (Logic.TimerEnabled) {
    // Starting a running timer begins its countdown anew. Apply runs after each tick and mouse
    // move, so a running timer with the right interval is left alone.
    if (Timer.interval() != Logic.TimerInterval || !Timer.isActive())
      Timer.start(Logic.TimerInterval);
  } else {
    Timer.stop();
  }
  LB_Status->setText(QString::fromStdString(Logic.StatusText));
  LB_Status->setVisible(!Logic.Busy);
  Animate1->setVisible(Logic.Busy);
}

void TDialer_MailForm::FillList() {
  // Clearing also drops the selection. The caption becomes column 0, and the sub items follow in
  // the order of the header labels.
  LV_Mails->clear();
  for (const auto& R : Logic.Rows) {
    QStringList T{QString::fromStdString(R.Caption)};
    for (const auto& S : R.SubItems) T << QString::fromStdString(S);
    LV_Mails->addTopLevelItem(new QTreeWidgetItem(T));
  }
  for (int i = 0; i < 5; ++i) LV_Mails->headerItem()->setIcon(i, QIcon());
  LV_Mails->header()->setSortIndicatorShown(true);
  LV_Mails->header()->setSortIndicator(SortColumn,
                                       SortAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void TDialer_MailForm::UpdateButtons() {
  // Without a handler the buttons keep their present state.
  if (!Logic.MailHandler) return;
  BtnUpdate->setEnabled(Logic.UpdateEnabled);
  BtnDelete->setEnabled(Logic.DeleteEnabled);
  BtnMailClientStart->setEnabled(Logic.ClientStartEnabled);
}

void TDialer_MailForm::WMMailState(WPARAM State) {
  Logic.MailHandler = MailHandler;
  // The list is filled before the notification is shown, so new mail is already in it when the
  // window appears.
  bool Notify = Logic.MailState(State);
  if (Logic.MailHandler) FillList();
  UpdateButtons();
  Apply();
  if (Notify) ShowNotification();
}

void TDialer_MailForm::TimerTimer() {
  Logic.MailHandler = MailHandler;
  auto R = Logic.TimerTimer();
  Apply();
  if (R == TDialer_MailFormLogic::TimerResult::Hide) {
    // Stopped after Apply, which may have started the timer again from Logic.TimerEnabled.
    Timer.stop();
    hide();
  }
}

void TDialer_MailForm::showEvent(QShowEvent* E) {
  QWidget::showEvent(E);
  Logic.MailHandler = MailHandler;
  if (Logic.FormShow(SelectedRows())) {
    if (QScreen* S = screen() ? screen() : QGuiApplication::primaryScreen()) {
      QRect A = S->availableGeometry();
      // Puts the frame into the lower right corner of the free screen area. With an area of 1920 x
      // 1040 at 0,0 and a frame of 560 x 180 the window goes to 1360,860; left and top matter on
      // further screens.
      move(A.left() + A.width() - frameGeometry().width(),
           A.top() + A.height() - frameGeometry().height());
    }
    FillList();
  }
  UpdateButtons();
  Apply();
}

// Closing only hides the window: the form and its message handle stay alive, so a later mail state
// can show it again.
void TDialer_MailForm::closeEvent(QCloseEvent* E) {
  E->ignore();
  hide();
}

// A mouse move over the form restarts the display, and Apply takes back a fade that has begun.
void TDialer_MailForm::mouseMoveEvent(QMouseEvent* E) {
  Logic.Restart();
  Apply();
  QWidget::mouseMoveEvent(E);
}

void TDialer_MailForm::mouseReleaseEvent(QMouseEvent* E) {
  if (E->button() == Qt::RightButton) lower();
  QWidget::mouseReleaseEvent(E);
}
