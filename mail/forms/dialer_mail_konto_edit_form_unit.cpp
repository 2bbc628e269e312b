/*
 * Edits one mail account in a modal dialog with pages for general data, server and mail program.
 * Execute loads the account into the controls, runs the dialog and writes the controls back only
 * after OK, so cancelling leaves the account as it was. On the server page a provider from the
 * list fills and locks the connection fields, while the manual choice unlocks them. IsPredefined
 * and ServerConnections have no control of their own; they are members that carry these values
 * from loading or choosing to saving.
 */
#include "mail/forms/dialer_mail_konto_edit_form_unit.h"
#include "foundation/forms/file_dialog_filter.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>

#include "foundation/dialer_utils.h"
#include "foundation/path_help.h"
#include "mail/forms/dialer_choose_mail_server_form_unit.h"
#include "mail/mail_client_hdl.h"
#include "mail/mail_konto_edit.h"
#include "platform/ui/qt/dialog_placement.h"
#include "platform/ui/ui.h"

namespace {

// Q and S convert between the UTF-8 strings of the account data and Qt's strings.
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// The letter after & in the text becomes a shortcut that moves the focus to the buddy. The buddy
// must exist already, which is why the fields are created before their labels.
QLabel* Label(const char* text, QWidget* buddy, QWidget* parent) {
  auto* l = new QLabel(QString::fromUtf8(text), parent);
  l->setBuddy(buddy);
  return l;
}

}  // namespace

// Builds the pages, fills the lists and connects the signals last, so the filling triggers no
// handler. The account's own values come later through LoadAccount.
TMailKontoEditForm::TMailKontoEditForm(QWidget* Owner) : QDialog(Owner) {
  setModal(true);
  Servers = std::make_unique<TMailServerList>();
  // The list is read once per dialog; BtnBrowseMailserversClick uses the chosen line as an index
  // into it.
  Servers->LoadFromFile(GetProgramFileName("mailserver.ini"));

  LB_Hinweis = new QLabel(
      QStringLiteral(
          "Bitte füllen Sie die Eingabefelder dieses Formulars aus, um dem Norlit Kalvar den "
          "Zugriff auf Ihr E-Mailkonto zu ermöglichen. "),
      this);
  LB_Hinweis->setWordWrap(true);
  PageControl1 = new QTabWidget(this);

  // General.
  Tab_Allgemein = new QWidget(PageControl1);
  ED_Bezeichnung = new QLineEdit(Tab_Allgemein);
  LB_Bezeichnung = Label("Be&zeichnung", ED_Bezeichnung, Tab_Allgemein);
  CB_KontoAktiv = new QCheckBox(QStringLiteral("Dieses Konto bei der E-Mailprüfung &einbeziehen"),
                                Tab_Allgemein);
  ED_Mailuser = new QLineEdit(Tab_Allgemein);
  LB_Mailuser = Label("&Benutzername für Konto", ED_Mailuser, Tab_Allgemein);
  ED_Mailpasswort = new QLineEdit(Tab_Allgemein);
  ED_Mailpasswort->setEchoMode(QLineEdit::Password);
  LB_Mailpasswort = Label("Pass&wort", ED_Mailpasswort, Tab_Allgemein);
  CB_SavePasswd = new QCheckBox(QStringLiteral("Passwort s&peichern"), Tab_Allgemein);
  {
    auto* g = new QGridLayout(Tab_Allgemein);
    g->addWidget(LB_Bezeichnung, 0, 0);
    g->addWidget(ED_Bezeichnung, 0, 1);
    g->addWidget(CB_KontoAktiv, 1, 0, 1, 2);
    g->addWidget(LB_Mailuser, 2, 0);
    g->addWidget(ED_Mailuser, 2, 1);
    g->addWidget(LB_Mailpasswort, 3, 0);
    g->addWidget(ED_Mailpasswort, 3, 1);
    g->addWidget(CB_SavePasswd, 4, 1);
    g->setRowStretch(5, 1);
  }

  // Server.
  Tab_Server = new QWidget(PageControl1);
  ED_ServerDefName = new QLineEdit(Tab_Server);
  // The name is not typed: LoadAccount, ApplyServer or ManualConfig sets it, and SaveAccount
  // stores it as the account's Name.
  ED_ServerDefName->setReadOnly(true);
  // Wide enough for the longest name the program itself puts there.
  ED_ServerDefName->setMinimumWidth(
      ED_ServerDefName->fontMetrics().horizontalAdvance(QString::fromUtf8(cManualMailConfig)) + 12);
  LB_ServerDefName = Label("E-Mail Dienstanbieter", ED_ServerDefName, Tab_Server);
  BtnBrowseMailservers = new QPushButton(QStringLiteral("Aus&wählen"), Tab_Server);
  // Push buttons in a QDialog are auto-default, so Enter could trigger this one when it has the
  // focus. Turning that off here and on the other side buttons leaves Enter to Ok.
  BtnBrowseMailservers->setAutoDefault(false);
  ED_Servername = new QLineEdit(Tab_Server);
  LB_Servername = Label("Posteingangs&server (z.B. pop.norlit.example)", ED_Servername, Tab_Server);
  Combo_ServerArt = new QComboBox(Tab_Server);
  LB_ServerArt = Label("Server&art", Combo_ServerArt, Tab_Server);
  CB_SSL = new QCheckBox(QStringLiteral("&gesicherte Verbindung verwenden (SSL)"), Tab_Server);
  ED_Port = new QLineEdit(Tab_Server);
  LB_Port = Label("Server&port", ED_Port, Tab_Server);
  ED_Timeout = new QLineEdit(Tab_Server);
  LB_Timeout = Label("Zeitli&mit des Servers (in Sekunden)", ED_Timeout, Tab_Server);
  {
    auto* g = new QGridLayout(Tab_Server);
    g->addWidget(LB_ServerDefName, 0, 0);
    g->addWidget(ED_ServerDefName, 0, 1);
    g->addWidget(BtnBrowseMailservers, 0, 2);
    g->addWidget(LB_Servername, 1, 0, 1, 3);
    g->addWidget(ED_Servername, 2, 0, 1, 3);
    g->addWidget(LB_ServerArt, 3, 0);
    g->addWidget(Combo_ServerArt, 3, 1, 1, 2);
    g->addWidget(CB_SSL, 4, 0, 1, 3);
    g->addWidget(LB_Port, 5, 0);
    g->addWidget(ED_Port, 5, 1, 1, 2);
    g->addWidget(LB_Timeout, 6, 0);
    g->addWidget(ED_Timeout, 6, 1, 1, 2);
    g->setRowStretch(7, 1);
  }

  // Mail program.
  Tab_Client = new QWidget(PageControl1);
  // This box does not lock the controls below it: SaveAccount stores the chosen program and its
  // parameters even when the link is off.
  CB_VerknuepfMailclient =
      new QCheckBox(QStringLiteral("Mit E-Mailprogramm &verknüpfen"), Tab_Client);
  Combo_MailClientTypes = new QComboBox(Tab_Client);
  PageControl2 = new QStackedWidget(Tab_Client);
  Tab_Param_CustomApp = new QWidget(PageControl2);
  ED_CustomMailClientPath = new QLineEdit(Tab_Param_CustomApp);
  ED_CustomMailClientPath->setReadOnly(true);
  Btn_BrowseMailClients = new QPushButton(QStringLiteral("&Durchsuchen..."), Tab_Param_CustomApp);
  Btn_BrowseMailClients->setAutoDefault(false);
  ED_CustomMailclientCmd = new QLineEdit(Tab_Param_CustomApp);
  {
    auto* g = new QGridLayout(Tab_Param_CustomApp);
    g->addWidget(Label("&Pfad:", ED_CustomMailClientPath, Tab_Param_CustomApp), 0, 0);
    g->addWidget(ED_CustomMailClientPath, 0, 1);
    g->addWidget(Btn_BrowseMailClients, 0, 2);
    g->addWidget(Label("Auf&rufparameter ", ED_CustomMailclientCmd, Tab_Param_CustomApp), 1, 0);
    g->addWidget(ED_CustomMailclientCmd, 1, 1, 1, 2);
    g->setRowStretch(2, 1);
  }
  Tab_Param_Webmailer = new QWidget(PageControl2);
  ED_WebmailerURL = new QLineEdit(Tab_Param_Webmailer);
  {
    auto* g = new QGridLayout(Tab_Param_Webmailer);
    g->addWidget(Label("&http://", ED_WebmailerURL, Tab_Param_Webmailer), 0, 0);
    g->addWidget(ED_WebmailerURL, 0, 1);
    g->setRowStretch(1, 1);
  }
  Tab_WinStandardMailer = new QWidget(PageControl2);
  ED_DefaultMailClient = new QLineEdit(Tab_WinStandardMailer);
  // For display only; SaveAccount does not read this field.
  ED_DefaultMailClient->setReadOnly(true);
  {
    auto* g = new QGridLayout(Tab_WinStandardMailer);
    g->addWidget(
        Label(" Windows Standard E-Mailprogramm", ED_DefaultMailClient, Tab_WinStandardMailer), 0,
        0);
    g->addWidget(ED_DefaultMailClient, 1, 0);
    g->setRowStretch(2, 1);
  }
  // The order counts: custom program is page 0, webmailer 1, Windows default 2. UpdateClientPage
  // uses the result of MailClientPageFor directly as this index, so both must change together.
  PageControl2->addWidget(Tab_Param_CustomApp);
  PageControl2->addWidget(Tab_Param_Webmailer);
  PageControl2->addWidget(Tab_WinStandardMailer);
  {
    auto* v = new QVBoxLayout(Tab_Client);
    v->addWidget(CB_VerknuepfMailclient);
    v->addWidget(Combo_MailClientTypes);
    v->addWidget(PageControl2);
    v->addStretch(1);
  }

  BtnHelp = new QPushButton(QStringLiteral("Hilfe"), this);
  BtnOk = new QPushButton(QStringLiteral("Ok"), this);
  BtnCancel = new QPushButton(QStringLiteral("Abbrechen"), this);
  BtnOk->setDefault(true);
  BtnHelp->setAutoDefault(false);
  BtnCancel->setAutoDefault(false);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(BtnHelp);
  buttons->addStretch(1);
  buttons->addWidget(BtnOk);
  buttons->addWidget(BtnCancel);
  auto* main = new QVBoxLayout(this);
  main->addWidget(LB_Hinweis);
  main->addWidget(PageControl1, 1);
  main->addLayout(buttons);

  OpenDialog1 = new QFileDialog(this);
  OpenDialog1->setFileMode(QFileDialog::ExistingFile);
  OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
  OpenDialog1->setOption(QFileDialog::DontUseNativeDialog, true);

  // FormCreate.
  setWindowTitle(QStringLiteral("Norlit Kalvar - E-Mailkontoeinstellungen"));
  // The order counts here too: loading, saving, SetDefaultPort and ApplyServer take index 1 as
  // IMAP, and the reading side takes any other index as POP3.
  Combo_ServerArt->addItems({QStringLiteral("POP3"), QStringLiteral("IMAP")});
  PageControl1->addTab(Tab_Allgemein, QStringLiteral("&Allgemein"));
  PageControl1->addTab(Tab_Server, QStringLiteral("&Server"));
  PageControl1->addTab(Tab_Client, QStringLiteral("E-&Mailprogramm"));
  // Line i of the box is entry i of the client list; SaveAccount and UpdateClientPage turn the
  // index back into a client that way. Sorting the box would break this.
  const TMailClientList& clients = MailClientList();
  for (int i = 0; i < clients.Count(); ++i)
    Combo_MailClientTypes->addItem(Q(clients.Get(i)->ClientName()));
  // An empty list leaves nothing selected. The page is then updated by hand, because setting the
  // index in code does not emit activated.
  Combo_MailClientTypes->setCurrentIndex(clients.Count() > 0 ? 0 : -1);
  UpdateClientPage();
  ED_DefaultMailClient->setText(Q(GetDefaultMailClient()));
  resize(480, 400);

  // Clicks only: what code sets into the boxes does not count as the user's.
  connect(CB_SavePasswd, &QCheckBox::toggled, this, [this] { CB_SavePasswdClick(); });
  // Activated and clicked fire for the user alone, so the port set by LoadAccount or ApplyServer
  // is not overwritten when these set the type or the SSL box.
  connect(Combo_ServerArt, &QComboBox::activated, this, [this] { SetDefaultPort(); });
  connect(CB_SSL, &QCheckBox::clicked, this, [this] { SetDefaultPort(); });
  connect(Combo_MailClientTypes, &QComboBox::activated, this, [this] { UpdateClientPage(); });
  connect(BtnBrowseMailservers, &QPushButton::clicked, this,
          [this] { BtnBrowseMailserversClick(); });
  connect(Btn_BrowseMailClients, &QPushButton::clicked, this,
          [this] { Btn_BrowseMailClientsClick(); });
  connect(BtnHelp, &QPushButton::clicked, this, [this] { BtnHelpClick(); });
  connect(BtnOk, &QPushButton::clicked, this, [this] { accept(); });
  connect(BtnCancel, &QPushButton::clicked, this, [this] { reject(); });
  // The box starts unticked and has not emitted toggled yet, so the password field is brought into
  // line once by hand.
  CB_SavePasswdClick();
}

TMailKontoEditForm::~TMailKontoEditForm() = default;

void TMailKontoEditForm::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // Spontaneous show events come from the window system, for example on restoring a minimized
  // window; placing the dialog then would undo a move by the user.
  if (!Event->spontaneous()) PlaceDialog(this);
}

void TMailKontoEditForm::LoadAccount(const TMailServerAccount& A) {
  ED_Bezeichnung->setText(Q(A.Title));
  CB_KontoAktiv->setChecked(A.Active);
  ED_Mailuser->setText(Q(A.UserName));
  ED_Mailpasswort->setText(Q(A.Password));
  // The account has no separate flag for saving the password: a stored password ticks the box, an
  // empty one leaves it unticked.
  CB_SavePasswd->setChecked(!A.Password.empty());
  // The signal fires only if the tick changes. The direct call covers the case where the box
  // already had the right state.
  CB_SavePasswdClick();
  IsPredefined = A.Predefined;
  ServerConnections = A.Connections;
  EnableServerFields(!A.Predefined);
  // Sets the box as the server's connection types suggest. The account's own UseSSL follows
  // further down and replaces the tick, while the enabled state stays; swapping the two would lose
  // the account's choice.
  UpdateSSLBox(&A);
  ED_ServerDefName->setText(Q(A.Name));
  Combo_ServerArt->setCurrentIndex(A.ServerType == IMAP ? 1 : 0);
  ED_Port->setText(QString::number(A.Port));
  ED_Servername->setText(Q(A.Host));
  // The account holds milliseconds, the field shows whole seconds: 30000 becomes 30, and 2500
  // becomes 2 because the division drops the rest.
  ED_Timeout->setText(QString::number(A.Timeout / 1000));
  CB_SSL->setChecked(A.UseSSL);
  CB_VerknuepfMailclient->setChecked(A.LinkClient);
  const TMailClientList& clients = MailClientList();
  // The client is looked up by class name to get the entry of the present list. An account without
  // a client, or with one the list does not know, leaves the box without a selection.
  TMailClientClass linked =
      A.ClientClass ? clients.FindByClassName(A.ClientClass->ClassName) : nullptr;
  Combo_MailClientTypes->setCurrentIndex(linked ? clients.IndexOf(linked) : -1);
  // Needed after setting the index in code, which does not emit activated; otherwise the page of
  // the previous client would stay in view.
  UpdateClientPage();
  ED_CustomMailClientPath->setText(Q(A.ClientPath));
  ED_CustomMailclientCmd->setText(Q(A.ClientParams));
  ED_WebmailerURL->setText(Q(A.WebmailerURL));
}

// Writes the controls into the existing account. Locked fields are read as well, so the values of
// a chosen provider reach the account. Members not named here keep their values.
void TMailKontoEditForm::SaveAccount(TMailServerAccount& A) const {
  A.Title = S(ED_Bezeichnung->text());
  A.Active = CB_KontoAktiv->isChecked();
  A.UserName = S(ED_Mailuser->text());
  // With the box unticked the field has already been cleared, so an empty password is stored and
  // the next LoadAccount shows the box unticked again.
  A.Password = S(ED_Mailpasswort->text());
  A.Predefined = IsPredefined;
  A.Connections = ServerConnections;
  A.Name = S(ED_ServerDefName->text());
  A.ServerType = Combo_ServerArt->currentIndex() == 1 ? IMAP : POP3;
  // Port and timeout are free text without a validator; the two helpers turn it into numbers.
  A.Port = MailPortFromText(S(ED_Port->text()));
  A.Host = S(ED_Servername->text());
  A.Timeout = MailTimeoutFromText(S(ED_Timeout->text()));
  A.UseSSL = CB_SSL->isChecked();
  A.LinkClient = CB_VerknuepfMailclient->isChecked();
  const int client = Combo_MailClientTypes->currentIndex();
  // No selection is index -1 and stores a null client, which LoadAccount shows as an empty choice
  // again.
  A.ClientClass =
      client >= 0 && client < MailClientList().Count() ? MailClientList().Get(client) : nullptr;
  A.ClientPath = S(ED_CustomMailClientPath->text());
  A.ClientParams = S(ED_CustomMailclientCmd->text());
  A.WebmailerURL = S(ED_WebmailerURL->text());
}

// Runs on each change of the box, whether by the user or by code, as it hangs on toggled.
// Unticking erases the password at once; ticking again starts with an empty field, not with the
// old text.
void TMailKontoEditForm::CB_SavePasswdClick() {
  const bool save = CB_SavePasswd->isChecked();
  if (!save) ED_Mailpasswort->clear();
  ED_Mailpasswort->setEnabled(save);
  QPalette colours = ED_Mailpasswort->palette();
  // The colour comes from the dialog's palette, not the field's, since an earlier call may have
  // turned the field's own base colour into the button colour.
  colours.setColor(QPalette::Base, palette().color(save ? QPalette::Base : QPalette::Button));
  ED_Mailpasswort->setPalette(colours);
  LB_Mailpasswort->setEnabled(save);
  if (save) ED_Mailpasswort->setFocus();
}

// Replaces the port in the field, even one typed by hand, with the default for the chosen type and
// SSL state.
void TMailKontoEditForm::SetDefaultPort() {
  const TServerTyp type = Combo_ServerArt->currentIndex() == 1 ? IMAP : POP3;
  ED_Port->setText(QString::number(MailDefaultPort(type, CB_SSL->isChecked())));
}

// The last line of the chooser means manual settings, the lines before it are the servers in list
// order. With 3 servers there are 4 lines: 0 to 2 pick a server, 3 leads to ManualConfig. A
// negative result changes nothing.
void TMailKontoEditForm::BtnBrowseMailserversClick() {
  const std::vector<std::string> items = MailServerChooserItems(*Servers);
  const int chosen =
      TDialer_ChooseMailserverForm::Execute(this, "E-Mailserver", MailServerChooserPrompt(), items);
  if (chosen < 0) return;
  if (chosen == static_cast<int>(items.size()) - 1)
    ManualConfig();
  else
    ApplyServer(*Servers->Get(chosen));
}

// Takes over a provider's data and locks the fields it defines. IsPredefined is stored with the
// account, so LoadAccount locks them again next time.
void TMailKontoEditForm::ApplyServer(const TMailServer& Server) {
  EnableServerFields(false);
  IsPredefined = true;
  ServerConnections = Server.Connections;
  ED_ServerDefName->setText(Q(Server.Name));
  ED_Servername->setText(Q(Server.Host));
  Combo_ServerArt->setCurrentIndex(Server.ServerType == IMAP ? 1 : 0);
  // Must come before the port, which depends on the tick: with Port 110 and SecurePort 995 a
  // ticked box gives 995, an unticked one 110.
  UpdateSSLBox(&Server);
  ED_Port->setText(QString::number(CB_SSL->isChecked() ? Server.SecurePort : Server.Port));
  ED_Timeout->setText(QString::number(Server.Timeout));
}

// Only the name and the lock change; host, type, port and timeout keep their contents as a
// starting point for the user.
void TMailKontoEditForm::ManualConfig() {
  ED_ServerDefName->setText(QString::fromUtf8(cManualMailConfig));
  IsPredefined = false;
  ServerConnections = 0;
  EnableServerFields(true);
  UpdateSSLBox(nullptr);
}

// The timeout can be edited in both cases, even for a provider from the list.
void TMailKontoEditForm::EnableServerFields(bool E) {
  ED_Servername->setEnabled(E);
  Combo_ServerArt->setEnabled(E);
  ED_Port->setEnabled(E);
  ED_Timeout->setEnabled(true);
}

// A null server stands for manual settings: the box becomes free and keeps its tick. Otherwise the
// server's connection types decide both whether the box can be changed and whether it is ticked.
void TMailKontoEditForm::UpdateSSLBox(const TMailServer* S) {
  if (S == nullptr) {
    CB_SSL->setEnabled(true);
    return;
  }
  const TMailSSLBox box = MailSSLBoxFor(S->Connections);
  CB_SSL->setEnabled(box.Enabled);
  CB_SSL->setChecked(box.Checked);
}

// An index outside the list, such as -1 for no selection, is passed on as a null client. A
// negative page hides the whole stack and leaves its current page unchanged.
void TMailKontoEditForm::UpdateClientPage() {
  const int index = Combo_MailClientTypes->currentIndex();
  const TMailClientList& clients = MailClientList();
  const int page =
      MailClientPageFor(index >= 0 && index < clients.Count() ? clients.Get(index) : nullptr);
  if (page >= 0) PageControl2->setCurrentIndex(page);
  PageControl2->setVisible(page >= 0);
}

// Gives the page index in the order the constructor added them, or -1 after UpdateClientPage has
// hidden the stack.
int TMailKontoEditForm::ClientPage() const {
  // Hidden explicitly, not merely behind another tab.
  return PageControl2->isHidden() ? -1 : PageControl2->currentIndex();
}

void TMailKontoEditForm::Btn_BrowseMailClientsClick() {
  OfferPrograms(OpenDialog1,
                QStringLiteral("Ausführbare Dateien (*.exe)|*.EXE|Alle Dateien (*.*)|*.*"));
  OpenDialog1->setWindowTitle(QStringLiteral("E-Mailprogramm auswählen"));
  // Opens the dialog at the program chosen so far.
  if (!ED_CustomMailClientPath->text().isEmpty())
    OpenDialog1->selectFile(ED_CustomMailClientPath->text());
  // Cancelling keeps the old path. The dialog is in single file mode, so the first entry is the
  // whole selection.
  if (OpenDialog1->exec() == QDialog::Accepted && !OpenDialog1->selectedFiles().isEmpty())
    ED_CustomMailClientPath->setText(OpenDialog1->selectedFiles().first());
}

void TMailKontoEditForm::BtnHelpClick() { UI().ShowHelp(33); }

// Blocks until the dialog is closed. True means OK was pressed and Account now holds the new
// values; storing them is left to the caller.
bool TMailKontoEditForm::Execute(QWidget* Owner, TMailServerAccount& Account) {
  TMailKontoEditForm form(Owner);
  form.LoadAccount(Account);
  if (form.exec() != QDialog::Accepted) return false;
  form.SaveAccount(Account);
  return true;
}
