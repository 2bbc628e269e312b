/*
 * Builds a modal password dialog of fixed size and runs it for one question at a time. The
 * constructor gives the controls built-in captions and then binds them to text numbers, so that
 * database texts can replace them. GetPassword fills the fields, waits in exec, takes the result
 * and overwrites both fields. Each showing centres the dialog and puts the focus on the password.
 */
#include "foundation/forms/passwd_dlg_unit.h"

#include <QFont>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QShowEvent>

#include "foundation/text_db_client.h"

namespace {

const TTextDBLookup GetText(90);

// Binds a control's caption the way the stored form does: the designed caption
// first, then the text number, then the directory.
template <class Control>
void BindCaption(Control* c, int TextID) {
  // The directory is still -1 here, so this call fetches nothing; SetDirID completes the pair and
  // triggers the fetch.
  c->CaptionIds().SetTextID(TextID);
  c->CaptionIds().SetDirID(GetText.DirID());
}

const QString kBlanked(44, QLatin1Char('*'));

}  // namespace

TPasswortDlg::TPasswortDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setFont(QFont(QStringLiteral("Arial"), 9));
  setFixedSize(339, 103);
  setModal(true);

  LB_Benutzer = new TTDBLabel(QStringLiteral("Benutzer:"), this);
  LB_Benutzer->setGeometry(8, 12, 76, 16);
  ED_UserID = new QLineEdit(this);
  ED_UserID->setGeometry(88, 8, 241, 21);
  ED_UserID->setReadOnly(true);
  QPalette pal = ED_UserID->palette();
  // The button colour as background marks the field as one that cannot be edited.
  pal.setColor(QPalette::Base, pal.color(QPalette::Button));
  ED_UserID->setPalette(pal);

  LB_Passwd = new TTDBLabel(QStringLiteral("&Passwort:"), this);
  LB_Passwd->setGeometry(8, 40, 76, 16);
  ED_Passwd = new QLineEdit(this);
  ED_Passwd->setGeometry(88, 36, 241, 21);
  ED_Passwd->setEchoMode(QLineEdit::Password);
  // The buddy makes the label's "&" shortcut move the focus to the password field. A caption from
  // the database needs its own "&" for that.
  LB_Passwd->setBuddy(ED_Passwd);

  BtnOk = new TTDBButton(QStringLiteral("Ok"), this);
  BtnOk->setGeometry(168, 70, 75, 25);
  BtnOk->setDefault(true);
  BtnCancel = new TTDBButton(QStringLiteral("Abbruch"), this);
  BtnCancel->setGeometry(254, 70, 75, 25);
  // Keeps Ok the default button when the focus moves to this one.
  BtnCancel->setAutoDefault(false);
  connect(BtnOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);

  BindCaption(LB_Benutzer, 3);
  BindCaption(LB_Passwd, 2);
  BindCaption(BtnOk, 0);
  BindCaption(BtnCancel, 1);

  // The password first in the tab order.
  setTabOrder(ED_Passwd, BtnOk);
  setTabOrder(BtnOk, BtnCancel);
  setTabOrder(BtnCancel, ED_UserID);

  FormCreate();
}

void TPasswortDlg::FormCreate() { setWindowTitle(QString::fromStdString(GetText(4))); }

void TPasswortDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous events come from the window system, for example on restoring a minimised window;
  // centring again would undo where the user had moved the dialog.
  if (event->spontaneous()) return;
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  ED_Passwd->setFocus();
}

void TPasswortDlg::GetPassword(const std::string& User, const std::string& Caption,
                               std::string& Password) {
  ED_UserID->setText(QString::fromStdString(User));
  ED_Passwd->clear();
  // With an empty Caption the title stays as FormCreate or an earlier call set it.
  if (!Caption.empty()) setWindowTitle(QString::fromStdString(Caption));
  // Password is overwritten on both ways out, so OK on an empty field and a cancelled dialog look
  // the same to the caller.
  if (exec() == QDialog::Accepted)
    Password = ED_Passwd->text().toStdString();
  else
    Password.clear();
  ED_Passwd->setText(kBlanked);
  ED_UserID->setText(kBlanked);
}

std::string ShowPasswortDlg(const std::string& User, const std::string& Caption) {
  TPasswortDlg dlg;
  std::string password;
  dlg.GetPassword(User, Caption, password);
  return password;
}
