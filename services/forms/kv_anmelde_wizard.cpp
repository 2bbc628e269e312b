/*
 * Builds the sign-up wizard's window and serves as the view of TAnmeldeWizardFlow. Clicks on the
 * four buttons, Escape and the window's close go to the flow; the flow answers through the view
 * methods at the end, which switch pages, set texts and buttons, and read the entries back. Pages
 * are found by number and labels by name through two maps that the constructor fills. Execute runs
 * the window modally and lets the flow translate the modal result into the wizard's own result.
 */
#include "services/forms/kv_anmelde_wizard.h"

#include <QApplication>
#include <QCloseEvent>
#include <QShowEvent>
#include <QVBoxLayout>

#include "foundation/text_db_client.h"
#include "platform/messages/messages.h"
#include "services/forms/setup_picture.h"

namespace {

const TTextDBLookup GetText(87);

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

TKVAnmeldeWizard::TKVAnmeldeWizard(Log_TLogObject* Log, TDialCtrl_Controller* Controller,
                                   QWidget* Owner)
    : QDialog(Owner) {
  setObjectName("TKVAnmeldeWizard");
  setModal(true);
  setWindowTitle(Q(GetText(106)));

  // The pages (the panels form of the original).
  PNDummy = new QStackedWidget(this);
  PNDummy->setObjectName("PNDummy");

  // The numbers are the flow's page numbers and have gaps, so they are not positions in the stack:
  // page 9 is the fifth page added and sits at index 4. Switch pages through ShowPanel, not by
  // index.
  QWidget* p = AddPage(0, "PNStart");
  AddLabel(p, "LB_StartTitel", true)->setText(Q(GetText(0)));
  AddLabel(p, "LB_Willkommen");

  p = AddPage(1, "PNStartSession");
  AddLabel(p, "LB_StartSessionTitel", true)->setText(Q(GetText(0)));
  AddLabel(p, "LB_StartSession_Text")
      ->setText(
          "Ihr Zugang wurde bereits vorbereitet und wird jetzt automatisch eingerichtet. "
          "Klicken Sie auf \"Weiter\", um die Verbindung zum Anmeldeserver herzustellen.");

  p = AddPage(2, "PNAltKundenFrage");
  AddLabel(p, "TDBLabel51", true);
  AddLabel(p, "LB_KundenFrage");
  RB_KundenFrage_Altkunde = new QRadioButton("&Ja", p);
  RB_KundenFrage_Altkunde->setObjectName("RB_KundenFrage_Altkunde");
  RB_KundenFrage_Neukunde = new QRadioButton("&Nein", p);
  RB_KundenFrage_Neukunde->setObjectName("RB_KundenFrage_Neukunde");
  p->layout()->addWidget(RB_KundenFrage_Altkunde);
  p->layout()->addWidget(RB_KundenFrage_Neukunde);
  AddLabel(p, "TDBLabel54");
  // This label and the password's are made without AddLabel, so SetLabel does not reach them;
  // ToggleAccessFields finds them by object name. A buddy lets the shortcut in the label's text
  // move the focus to the entry field.
  auto* userLabel = new QLabel("&Benutzername:", p);
  userLabel->setObjectName("LB_KundenFrage_Benutzer");
  ED_KundenFrage_Benutzer = new QLineEdit(p);
  ED_KundenFrage_Benutzer->setObjectName("ED_KundenFrage_Benutzer");
  ED_KundenFrage_Benutzer->setMaxLength(32);
  userLabel->setBuddy(ED_KundenFrage_Benutzer);
  auto* passLabel = new QLabel("&Passwort:", p);
  passLabel->setObjectName("LB_KundenFrage_Passwd");
  ED_KundenFrage_Passwd = new QLineEdit(p);
  ED_KundenFrage_Passwd->setObjectName("ED_KundenFrage_Passwd");
  ED_KundenFrage_Passwd->setEchoMode(QLineEdit::Password);
  passLabel->setBuddy(ED_KundenFrage_Passwd);
  CB_KundenFrage_PasswdSpeichern = new QCheckBox("Passw&ort speichern", p);
  CB_KundenFrage_PasswdSpeichern->setObjectName("CB_KundenFrage_PasswdSpeichern");
  CB_KundenFrage_PasswdSpeichern->setChecked(true);
  for (QWidget* w :
       std::initializer_list<QWidget*>{userLabel, ED_KundenFrage_Benutzer, passLabel,
                                       ED_KundenFrage_Passwd, CB_KundenFrage_PasswdSpeichern})
    p->layout()->addWidget(w);
  // Only existing customers enter access data here.
  RB_KundenFrage_Altkunde->setChecked(true);
  // The buttons are hidden but the tick still counts, since ToggleAccessFields reads it to decide
  // whether the entry fields are enabled.
  RB_KundenFrage_Altkunde->hide();
  RB_KundenFrage_Neukunde->hide();
  // Connected after the tick above, so building the page does not trigger it. The fields need no
  // call here because widgets start out enabled.
  connect(RB_KundenFrage_Altkunde, &QRadioButton::toggled, this, [this] { ToggleAccessFields(); });

  p = AddPage(3, "PNEinwahl");
  AddLabel(p, "Label6", true);
  AddLabel(p, "Label3");
  ED_Einwahl = new QLineEdit(p);
  ED_Einwahl->setObjectName("ED_Einwahl");
  ED_Einwahl->setReadOnly(true);
  p->layout()->addWidget(ED_Einwahl);

  p = AddPage(9, "PNDataCheck");
  AddLabel(p, "TDBLabel28", true);
  AddLabel(p, "TDBLabel22");
  PBDataCheck = new QProgressBar(p);
  PBDataCheck->setObjectName("PBDataCheck");
  // With 101 as the end, position 100 still leaves the bar just short of full.
  PBDataCheck->setRange(0, 101);
  PBDataCheck->setTextVisible(false);
  p->layout()->addWidget(PBDataCheck);

  p = AddPage(10, "PNSessionError");
  AddLabel(p, "TDBLabel35", true);
  AddLabel(p, "Label11");

  p = AddPage(12, "PNShowAccount");
  AddLabel(p, "TDBLabel2", true);
  AddLabel(p, "TDBLabel30");
  ED_ShowAcc_UserID = new QLineEdit(p);
  ED_ShowAcc_UserID->setObjectName("ED_ShowAcc_UserID");
  ED_ShowAcc_UserID->setReadOnly(true);
  ED_ShowAcc_Passwd = new QLineEdit(p);
  ED_ShowAcc_Passwd->setObjectName("ED_ShowAcc_Passwd");
  ED_ShowAcc_Passwd->setReadOnly(true);
  ED_ShowAcc_Passwd->setEchoMode(QLineEdit::Password);
  CB_ShowAcc_Klartext = new QCheckBox("&im Klartext anzeigen", p);
  CB_ShowAcc_Klartext->setObjectName("CB_ShowAcc_Klartext");
  CB_ShowAcc_SavePasswort = new QCheckBox("Passw&ort speichern", p);
  CB_ShowAcc_SavePasswort->setObjectName("CB_ShowAcc_SavePasswort");
  CB_ShowAcc_SavePasswort->setChecked(true);
  for (QWidget* w : std::initializer_list<QWidget*>{ED_ShowAcc_UserID, ED_ShowAcc_Passwd,
                                                    CB_ShowAcc_Klartext, CB_ShowAcc_SavePasswort})
    p->layout()->addWidget(w);

  p = AddPage(13, "PNEnde");
  AddLabel(p, "LBEndeTitel", true);
  AddLabel(p, "LBEndeTitel2");
  AddLabel(p, "LBEndeText");
  AddLabel(p, "LBEnde_Fehlerueberschrift", true);
  AddLabel(p, "LBEnde_Fehlertext");
  CB_SysAssiStarten = new QCheckBox(p);
  CB_SysAssiStarten->setObjectName("CB_SysAssiStarten");
  CB_SysAssiStarten->hide();

  BtnZurueck = new QPushButton(Q(GetText(8)), this);
  BtnZurueck->setObjectName("BtnZurueck");
  BtnWeiter = new QPushButton(Q(GetText(9)), this);
  BtnWeiter->setObjectName("BtnWeiter");
  BtnWeiter->setDefault(true);
  BtnCancel = new QPushButton(Q(GetText(10)), this);
  BtnCancel->setObjectName("BtnCancel");
  // Cancel and help must not become the default button when they get the focus, so that Enter
  // stays with "Weiter".
  BtnCancel->setAutoDefault(false);
  BtnHelp = new QPushButton(Q(GetText(11)), this);
  BtnHelp->setObjectName("BtnHelp");
  BtnHelp->setAutoDefault(false);

  // Every page's texts start at its top, however short they are.
  for (const auto& entry : pages_) static_cast<QVBoxLayout*>(entry.second->layout())->addStretch(1);
  TheImage = LayOutWizard(this, PNDummy, BtnZurueck, BtnWeiter, BtnCancel, BtnHelp).TheImage;

  // Created after all widgets exist: the flow receives this form as its view, and the view methods
  // use the widget pointers without testing them. The connections follow because their handlers
  // use flow_.
  flow_ = std::make_unique<TAnmeldeWizardFlow>(*this, Log, Controller);
  connect(BtnWeiter, &QPushButton::clicked, this, [this] { flow_->Weiter(); });
  connect(BtnZurueck, &QPushButton::clicked, this, [this] { flow_->Zurueck(); });
  connect(BtnCancel, &QPushButton::clicked, this, [this] { flow_->Abbrechen(); });
  connect(BtnHelp, &QPushButton::clicked, this, [this] { flow_->Hilfe(); });
  connect(CB_ShowAcc_Klartext, &QCheckBox::toggled, this, [this](bool plain) {
    ED_ShowAcc_Passwd->setEchoMode(plain ? QLineEdit::Normal : QLineEdit::Password);
    // The focus goes to the password only while the field can take it; a change of the tick on a
    // hidden page leaves the focus alone.
    if (ED_ShowAcc_Passwd->isVisible() && ED_ShowAcc_Passwd->isEnabled())
      ED_ShowAcc_Passwd->setFocus();
  });
}

// Members are destroyed before the base class deletes the child widgets, so the flow is gone while
// its view's widgets still exist.
TKVAnmeldeWizard::~TKVAnmeldeWizard() = default;

// Adds an empty page to the stack and records it under its number. The layout is created here
// because AddLabel and the constructor append to it. A number must be used once: a second page
// with the same number would replace the first in the map, and ShowPanel could no longer reach the
// first.
QWidget* TKVAnmeldeWizard::AddPage(int Page, const char* Name) {
  auto* page = new QWidget(PNDummy);
  page->setObjectName(Name);
  page->setProperty("Tag", Page);
  new QVBoxLayout(page);
  PNDummy->addWidget(page);
  pages_[Page] = page;
  return page;
}

// Appends a label to the page and records it by name, which is the key SetLabel uses; names must
// therefore be unique across all pages. Plain text format makes markup characters in a text appear
// literally.
QLabel* TKVAnmeldeWizard::AddLabel(QWidget* Page, const char* Name, bool Title) {
  auto* label = new QLabel(Page);
  label->setObjectName(Name);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  if (Title) {
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
  }
  Page->layout()->addWidget(label);
  labels_[Name] = label;
  return label;
}

void TKVAnmeldeWizard::ToggleAccessFields() {
  const bool on = RB_KundenFrage_Altkunde->isChecked();
  for (const char* name : {"LB_KundenFrage_Benutzer", "LB_KundenFrage_Passwd"})
    if (auto* w = findChild<QWidget*>(name)) w->setEnabled(on);
  ED_KundenFrage_Benutzer->setEnabled(on);
  ED_KundenFrage_Passwd->setEnabled(on);
  CB_KundenFrage_PasswdSpeichern->setEnabled(on);
}

int32_t TKVAnmeldeWizard::Execute(TSetupImage* SideImage, HWND /*Owner*/, Log_TLogObject* Log,
                                  TDialCtrl_Controller* Controller, int32_t /*Flag*/) {
  // Without a QApplication no window is possible; the answer is 3, as for a closed wizard.
  if (!QApplication::instance()) return 3;
  TKVAnmeldeWizard form(Log, Controller);
  form.TheImage->setPixmap(SetupPicture(SideImage));
  // The modal result is not the wizard's result: the flow, which still exists as part of form,
  // turns it into the value returned.
  const int modalResult = form.exec();
  return form.Flow().ExecuteResult(modalResult);
}

void TKVAnmeldeWizard::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  flow_->FirstShow();
}

// While the flow's aborter forbids closing, the event is ignored and the window stays open.
// Otherwise the first close tells the flow and ends the modal loop with 0. closing_ is set before
// both calls, so a further close event that arrives meanwhile is accepted without reporting Closed
// again.
void TKVAnmeldeWizard::closeEvent(QCloseEvent* event) {
  if (!flow_->Aborter().CloseAllowed) {
    event->ignore();
    return;
  }
  event->accept();
  if (!closing_) {
    closing_ = true;
    flow_->Closed();
    done(0);
  }
}

// Escape is the Abbrechen button, as the cancel button of the form.
void TKVAnmeldeWizard::reject() {
  // The base class's reject is not called, so Escape alone does not close the window; the flow
  // decides. While the button is disabled, Escape does nothing.
  if (BtnCancel->isEnabled()) flow_->Abbrechen();
}

// ------------------------------------------------------------ the view

void TKVAnmeldeWizard::ShowPanel(int Page) {
  auto it = pages_.find(Page);
  if (it != pages_.end()) PNDummy->setCurrentWidget(it->second);
}

// NextKind chooses the text of "Weiter"; a value outside 1 to 4 keeps the present one. Kinds 2 and
// 3 also disable the cancel button, which turns Escape off through reject. No other kind enables
// it again, so a later call with kind 1 changes the text but leaves cancelling off.
void TKVAnmeldeWizard::SetButtons(bool Back, bool Next, int NextKind, bool Help) {
  BtnZurueck->setEnabled(Back);
  switch (NextKind) {
    case 1: BtnWeiter->setText(Q(GetText(9))); break;
    case 2:
      BtnWeiter->setText(Q(GetText(12)));
      BtnCancel->setEnabled(false);
      break;
    case 3:
      BtnWeiter->setText(Q(GetText(13)));
      BtnCancel->setEnabled(false);
      break;
    case 4: BtnWeiter->setText(Q(GetText(14))); break;
    default: break;
  }
  BtnWeiter->setEnabled(Next);
  BtnWeiter->setDefault(Next);
  // isVisible is also false while the window itself is not shown, so a call before that leaves the
  // help button's state as it was.
  if (BtnHelp->isVisible()) BtnHelp->setEnabled(Help);
}

// Only labels made by AddLabel are found; an unknown name is ignored without a message.
void TKVAnmeldeWizard::SetLabel(const std::string& Name, const std::string& Text) {
  auto it = labels_.find(Name);
  if (it != labels_.end()) it->second->setText(Q(Text));
}

void TKVAnmeldeWizard::SetEinwahlText(const std::string& Text) { ED_Einwahl->setText(Q(Text)); }
void TKVAnmeldeWizard::SetProgressPosition(int Position) { PBDataCheck->setValue(Position); }

// Setting the text does not touch the echo mode, so the password stays masked unless the plain
// text box is ticked.
void TKVAnmeldeWizard::ShowAccount(const std::string& ID, const std::string& Password) {
  ED_ShowAcc_UserID->setText(Q(ID));
  ED_ShowAcc_Passwd->setText(Q(Password));
}

void TKVAnmeldeWizard::FocusUserEntry() { ED_KundenFrage_Benutzer->setFocus(); }
std::string TKVAnmeldeWizard::UserEntry() const {
  return ED_KundenFrage_Benutzer->text().toStdString();
}
std::string TKVAnmeldeWizard::PasswordEntry() const {
  return ED_KundenFrage_Passwd->text().toStdString();
}
bool TKVAnmeldeWizard::SavePasswordTicked() const {
  return CB_KundenFrage_PasswdSpeichern->isChecked();
}
bool TKVAnmeldeWizard::ShowAccSavePasswordTicked() const {
  return CB_ShowAcc_SavePasswort->isChecked();
}
// The leading :: calls the global function; without it the method would call itself without end.
void TKVAnmeldeWizard::ProcessMessages() { ::ProcessMessages(); }

// Ends the dialog at the flow's request. closing_ is set first so that a close event caused by
// done is not reported back to the flow as Closed.
void TKVAnmeldeWizard::CloseModal(int ModalResult) {
  closing_ = true;
  done(ModalResult);
}
