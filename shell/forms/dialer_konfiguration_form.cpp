/*
 * Builds and runs the modal form for account, password, connection kind and options. The
 * constructor creates the controls, connects them and only then fills them from the stored
 * accounts, so the tick box's handler already reacts to the filling. From then on the edit fields
 * are the working state: StorePassword reads ID and password from them, both on closing and right
 * after a change of account. UserChanged is handed to each store and is read by
 * ShowDialerConfiguration after the modal run. Exceptions from the account store end in
 * ReportError and do not leave the form.
 */
#include "shell/forms/dialer_konfiguration_form.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <exception>
#include <initializer_list>

#include "engine/dialer_con_control.h"
#include "foundation/dialer_exceptions.h"
#include "foundation/log_file_thread.h"
#include "platform/ui/qt/dialog_placement.h"
#include "platform/ui/ui.h"
#include "shell/dialer_basis.h"
#include "shell/dialer_wizards.h"
#include "shell/kalvar_entry.h"

namespace {

constexpr int kDirID = 81;
constexpr int kHelpContext = 15;
constexpr int kClosed = 1;
// exec() gives 0 when a QDialog is rejected, for instance by Escape, so ShowModal has to map that
// to this value.
constexpr int kCancelled = 2;

// A template, so that labels, buttons and check boxes can share it: it asks only that the control
// has CaptionIds().
template <class Control>
void BindCaption(Control* c, int TextID) {
  c->CaptionIds().SetTextID(TextID);
  c->CaptionIds().SetDirID(kDirID);
}

// Both directions convert as UTF-8, so umlauts survive the way from the fields to the account
// store and back.
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

}  // namespace

TDialer_KonfigurationForm::TDialer_KonfigurationForm(
    QWidget* Owner, Log_TLogObject* DialingLog, TDefaultIni* DefaultIni,
    TDialCtrl_Controller* Controller, TSetupImage* SetupImage, TAnmeldeWizard* SignUpWizardClass,
    RASDef_TRASUser* CurrentUser, TDialBas_Dialer* Dialer, TDialer_OptionenForm* OptionsForm,
    const std::string& Caption)
    : QDialog(Owner, FixedDialogFlags()),
      DialingLog(DialingLog),
      DefaultIni(DefaultIni),
      Controller(Controller),
      SetupImage(SetupImage),
      SignUpWizardClass(SignUpWizardClass),
      Dialer(Dialer),
      OptionsForm(OptionsForm),
      CurrentUser(CurrentUser),
      Zugangsdaten(DialingLog, CurrentUser) {
  setModal(true);
  setWindowTitle(Q(Caption));

  // Each control gets a Qt parent, which deletes it; the member pointers only refer to it and must
  // not be deleted.
  GroupBox2 = new TTDBGroupBox(QStringLiteral("Verbindungskonfiguration"), this);
  LB_Verbindungsart = new TTDBLabel(QStringLiteral("Verbindungsart:"), GroupBox2);
  ED_Verbindungsart = new QLineEdit(GroupBox2);
  ED_Verbindungsart->setReadOnly(true);
  LB_Verbindungsart->setBuddy(ED_Verbindungsart);
  Btn_ChangeVerbindungsart =
      new TTDBButton(QStringLiteral("&Verbindungskonfiguration ändern"), GroupBox2);

  GroupBox1 = new TTDBGroupBox(QStringLiteral("Zugangsdaten"), this);
  Memo_ZDatenText = new QPlainTextEdit(GroupBox1);
  Memo_ZDatenText->setReadOnly(true);
  LB_UserID = new TTDBLabel(QStringLiteral("&Benutzerkennung"), GroupBox1);
  ED_UserID = new QLineEdit(GroupBox1);
  ED_UserID->setReadOnly(true);
  LB_UserID->setBuddy(ED_UserID);
  LB_Passwd = new TTDBLabel(QStringLiteral("&Passwort"), GroupBox1);
  ED_Passwd1 = new QLineEdit(GroupBox1);
  ED_Passwd1->setEchoMode(QLineEdit::Password);
  LB_Passwd->setBuddy(ED_Passwd1);
  CB_SavePasswd = new TTDBCheckBox(QStringLiteral("Passwort &speichern"), GroupBox1);
  CB_SavePasswd->setChecked(true);
  Btn_ChangeUser = new TTDBButton(QStringLiteral("&Anderer Benutzer"), GroupBox1);

  GroupBox3 = new TTDBGroupBox(QStringLiteral("Optionen"), this);
  Btn_ChangeOptions = new TTDBButton(QStringLiteral("&Optionen ändern"), GroupBox3);

  Btn_Close = new TTDBButton(QStringLiteral("&Schließen"), this);
  Btn_Close->setDefault(true);
  BtnHelp = new TTDBButton(QStringLiteral("Hilfe"), this);
  // Push buttons in a dialog are auto-default unless told otherwise, and would take over Enter
  // when focused. With this off, Enter stays with "Schließen", which also stores the password.
  for (QPushButton* b :
       {static_cast<QPushButton*>(Btn_ChangeVerbindungsart),
        static_cast<QPushButton*>(Btn_ChangeUser), static_cast<QPushButton*>(Btn_ChangeOptions),
        static_cast<QPushButton*>(BtnHelp)})
    b->setAutoDefault(false);

  BindCaption(LB_Verbindungsart, 5);
  BindCaption(LB_UserID, 2);
  BindCaption(LB_Passwd, 3);
  BindCaption(CB_SavePasswd, 4);
  BindCaption(Btn_ChangeUser, 1);

  auto* kind = new QGridLayout(GroupBox2);
  kind->addWidget(LB_Verbindungsart, 0, 0);
  kind->addWidget(ED_Verbindungsart, 0, 1);
  kind->addWidget(Btn_ChangeVerbindungsart, 1, 1, Qt::AlignRight);
  auto* access = new QGridLayout(GroupBox1);
  access->addWidget(Memo_ZDatenText, 0, 0, 1, 3);
  access->addWidget(LB_UserID, 1, 0);
  access->addWidget(ED_UserID, 1, 1);
  access->addWidget(Btn_ChangeUser, 1, 2);
  access->addWidget(LB_Passwd, 2, 0);
  access->addWidget(ED_Passwd1, 2, 1);
  access->addWidget(CB_SavePasswd, 3, 1);
  auto* options = new QHBoxLayout(GroupBox3);
  options->addStretch(1);
  options->addWidget(Btn_ChangeOptions);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(Btn_Close);
  buttons->addWidget(BtnHelp);
  auto* main = new QVBoxLayout(this);
  main->addWidget(GroupBox2);
  main->addWidget(GroupBox1, 1);
  main->addWidget(GroupBox3);
  main->addLayout(buttons);
  resize(470, 458);
  FixDialogSize(this);

  // Connected after the tick set at creation but before the fields are filled, so the setChecked
  // below can run CB_SavePasswdClick.
  connect(CB_SavePasswd, &QCheckBox::toggled, this, [this] { CB_SavePasswdClick(); });
  connect(Btn_ChangeUser, &QPushButton::clicked, this, [this] { Btn_ChangeUserClick(); });
  connect(Btn_ChangeOptions, &QPushButton::clicked, this, [this] { Btn_ChangeOptionsClick(); });
  connect(Btn_ChangeVerbindungsart, &QPushButton::clicked, this,
          [this] { Btn_ChangeVerbindungsartClick(); });
  connect(Btn_Close, &QPushButton::clicked, this, [this] { Btn_CloseClick(); });
  connect(BtnHelp, &QPushButton::clicked, this, [this] { BtnHelpClick(); });

  // Without a sign-up wizard there is no way to another account.
  Btn_ChangeUser->setEnabled(SignUpWizardClass != nullptr);
  Memo_ZDatenText->setPlainText(Q(DialerKonf_ZugangsdatenText(DefaultIni)));
  try {
    Zugangsdaten.LoadUsers();
  } catch (const std::exception& E) {
    ReportError(E);
  }
  // Without a current user the fields stay empty and the box keeps its initial tick.
  if (CurrentUser) {
    ED_UserID->setText(Q(CurrentUser->ID));
    const std::string password = Zugangsdaten.StoredPassword(CurrentUser->ID);
    ED_Passwd1->setText(Q(password));
    // With an empty stored password the box goes from ticked to unticked, and the handler clears
    // and disables the password field. With a stored one, such as "abc", the tick does not change,
    // no signal comes and the field stays enabled.
    CB_SavePasswd->setChecked(!password.empty());
  }
  ShowConnectionKind();
}

int TDialer_KonfigurationForm::ShowModal() { return exec() == kClosed ? kClosed : kCancelled; }

// The form keeps no copy of the kind: the text is made anew from GlobalDialerMode, so call this
// after whatever may have changed the mode.
void TDialer_KonfigurationForm::ShowConnectionKind() {
  ED_Verbindungsart->setText(Q(DialerKonf_ConnectionKindText(GlobalDialerMode)));
}

void TDialer_KonfigurationForm::Btn_ChangeUserClick() {
  // The button is disabled in this case, but the method is public and can be called without it.
  if (!SignUpWizardClass) return;
  // Read before the wizard runs, since the wizard gets the same Controller; the branch below
  // depends on the state at the moment of the press.
  WasOnline = Controller && Controller->IsOnline();
  // Platform handles are not Qt windows; the wizard is application-modal.
  if (SignUpWizardClass->Execute(SetupImage, 0, DialingLog, Controller, 0) != 1) return;
  // Reached only with wizard result 1. If the load then throws or finds no account, the method
  // returns before UserChanged or a field is touched.
  RASDef_TRASUser* newUser = nullptr;
  try {
    newUser = Zugangsdaten.LoadNewUser();
  } catch (const std::exception& E) {
    ReportError(E);
    return;
  }
  if (!newUser) {
    UI().MessageBox(0, DialerKonf_Text(6), KalvarApplicationTitle, MB_OK | MB_ICONWARNING);
    return;
  }
  // Set before StorePassword, which passes it on. It is not reset, so the store on closing passes
  // true as well.
  UserChanged = true;
  if (WasOnline) {
    // The connection still runs on the previous account; the main window
    // switches once the form has closed.
    for (QWidget* w : std::initializer_list<QWidget*>{ED_UserID, LB_UserID, ED_Passwd1, LB_Passwd,
                                                      CB_SavePasswd})
      w->setEnabled(false);
    // ED_UserID has not been changed in this branch, so the message names the previous account.
    UI().MessageBox(0, Format(DialerKonf_Text(8), {S(ED_UserID->text())}), KalvarApplicationTitle,
                    MB_OK | MB_ICONINFORMATION);
  } else {
    // No connection holds the previous account, so the fields move to the new one at once and the
    // store below works on the new ID.
    ED_UserID->setText(Q(newUser->ID));
    ED_Passwd1->setText(Q(newUser->Passwd));
    CB_SavePasswd->setChecked(!newUser->Passwd.empty());
  }
  StorePassword("TDialer_ZugangsdatenForm.TakeBackSheet: User " + S(ED_UserID->text()) +
                " nicht gefunden!");
}

// Clearing the field is what makes an unticked box count: the next StorePassword passes an empty
// password. Ticking again only enables the field; the old text does not return and has to be typed
// anew.
void TDialer_KonfigurationForm::CB_SavePasswdClick() {
  const bool save = CB_SavePasswd->isChecked();
  if (!save) ED_Passwd1->clear();
  ED_Passwd1->setEnabled(save);
  LB_Passwd->setEnabled(save);
}

void TDialer_KonfigurationForm::Btn_ChangeOptionsClick() {
  if (OptionsForm && Dialer) Dialer->ShowOptions(OptionsForm);
  ShowConnectionKind();
}

void TDialer_KonfigurationForm::Btn_ChangeVerbindungsartClick() {
  if (Dialer) Dialer->ChangeConnectionKind();
  // ChangeConnectionKind may have switched the mode, so the text is refreshed after it, not
  // before.
  ShowConnectionKind();
}

// StorePassword handles standard exceptions itself, so the form closes with 1 even when storing
// failed; the user has seen the message by then. Leaving by Escape skips this store.
void TDialer_KonfigurationForm::Btn_CloseClick() {
  StorePassword("TDialer_KonfigurationForm.Btn_CloseClick: User " + S(ED_UserID->text()) +
                " nicht gefunden!");
  done(kClosed);
}

void TDialer_KonfigurationForm::BtnHelpClick() { UI().ShowHelp(kHelpContext); }

// Takes ID and password from the fields, not from CurrentUser, so the fields must already show the
// account that is meant. DebugText is built by the caller and names that same ID.
void TDialer_KonfigurationForm::StorePassword(const std::string& DebugText) {
  try {
    Zugangsdaten.StorePassword(S(ED_UserID->text()), S(ED_Passwd1->text()), UserChanged, DebugText);
  } catch (const std::exception& E) {
    ReportError(E);
  }
}

void TDialer_KonfigurationForm::ReportError(const std::exception& E) {
  // Logged first, because the box holds up the code until the user answers it.
  WriteLog(DialingLog, E.what());
  UI().MessageBox(0, E.what(), KalvarApplicationTitle, MB_OK | MB_ICONWARNING);
}

TDialBas_ConfigurationResult ShowDialerConfiguration(TDialBas_Dialer& Dialer,
                                                     TDialer_OptionenForm* OptionsForm,
                                                     const std::string& Caption) {
  TDialBas_ConfigurationResult r;
  TDialer_KonfigurationForm form(nullptr, Dialer.DialingLog, Dialer.DefaultIni.get(),
                                 Dialer.Controller, Dialer.SetupImage, Dialer.SignUpWizardClass,
                                 Dialer.CurrentUser.get(), &Dialer, OptionsForm, Caption);
  // Taken before the modal run: the result tells whether a connection was up when the form opened,
  // not when it closed.
  r.WasOnline = Dialer.Controller && Dialer.Controller->IsOnline();
  form.ShowModal();
  // Read whatever ShowModal returned, because a change of account made in the form also counts
  // when the form is left by Escape. The form is a local object, so the flag must be copied out
  // here.
  r.UserChanged = form.UserChanged;
  return r;
}
