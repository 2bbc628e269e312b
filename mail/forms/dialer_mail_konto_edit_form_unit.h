// The dialog in which the user edits one mail account: its name, log-in,
// password, server (one of the provider's predefined servers or one entered
// by hand) and the mail program it is linked with.
#pragma once
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <memory>

#include "mail/mail_server.h"

class TMailKontoEditForm : public QDialog {
 public:
  explicit TMailKontoEditForm(QWidget* Owner = nullptr);
  ~TMailKontoEditForm() override;

  // Edits Account modally; true (and Account changed) only after "Ok".
  static bool Execute(QWidget* Owner, TMailServerAccount& Account);

  void LoadAccount(const TMailServerAccount& A);
  void SaveAccount(TMailServerAccount& A) const;

  // The user's actions, callable by code as the user would trigger them.
  void CB_SavePasswdClick();
  void SetDefaultPort();
  void BtnBrowseMailserversClick();
  void ApplyServer(const TMailServer& Server);
  void ManualConfig();
  void EnableServerFields(bool E);
  // Null: no server, the box is free.
  void UpdateSSLBox(const TMailServer* S);
  void UpdateClientPage();
  void Btn_BrowseMailClientsClick();
  void BtnHelpClick();

  // The parameter page shown below the launcher list; -1 when none.
  int ClientPage() const;

  // The predefined servers of "mailserver.ini" in the program folder.
  std::unique_ptr<TMailServerList> Servers;
  bool IsPredefined = false;
  // The connection kinds the account's server allows; they go with the
  // account so that the SSL box keeps its limits when it is edited again.
  TConnections ServerConnections = 0;

  QLabel* LB_Hinweis;
  QTabWidget* PageControl1;
  QWidget* Tab_Allgemein;
  QWidget* Tab_Server;
  QWidget* Tab_Client;
  QLabel* LB_Bezeichnung;
  QLineEdit* ED_Bezeichnung;
  QCheckBox* CB_KontoAktiv;
  QLabel* LB_Mailuser;
  QLineEdit* ED_Mailuser;
  QLabel* LB_Mailpasswort;
  QLineEdit* ED_Mailpasswort;
  QCheckBox* CB_SavePasswd;
  QLabel* LB_ServerDefName;
  QLineEdit* ED_ServerDefName;
  QPushButton* BtnBrowseMailservers;
  QLabel* LB_Servername;
  QLineEdit* ED_Servername;
  QLabel* LB_ServerArt;
  QComboBox* Combo_ServerArt;
  QCheckBox* CB_SSL;
  QLabel* LB_Port;
  QLineEdit* ED_Port;
  QLabel* LB_Timeout;
  QLineEdit* ED_Timeout;
  QCheckBox* CB_VerknuepfMailclient;
  QComboBox* Combo_MailClientTypes;
  QStackedWidget* PageControl2;
  QWidget* Tab_Param_CustomApp;
  QWidget* Tab_Param_Webmailer;
  QWidget* Tab_WinStandardMailer;
  QLineEdit* ED_CustomMailClientPath;
  QPushButton* Btn_BrowseMailClients;
  QLineEdit* ED_CustomMailclientCmd;
  QLineEdit* ED_WebmailerURL;
  QLineEdit* ED_DefaultMailClient;
  QPushButton* BtnHelp;
  QPushButton* BtnOk;
  QPushButton* BtnCancel;
  QFileDialog* OpenDialog1;

 protected:
  // Opens over the window it belongs to.
  void showEvent(QShowEvent* Event) override;
};
