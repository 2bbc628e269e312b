// The configuration form behind the main window's options button: the access
// data of the current account (the ID read-only, the password with the choice
// to keep it stored, another account through the sign-up wizard), the
// connection kind with the device options, and the way to the options dialog.
// Closing it with "Schließen" stores the password as shown: an unticked
// "Passwort speichern" removes the stored one, so the next connect asks.
#pragma once
#include <QDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <string>

#include "foundation/forms/tdb_components.h"
#include "shell/dialer_basis_hooks.h"
#include "shell/dialer_konfiguration.h"

class Log_TLogObject;
class TDefaultIni;
class TDialCtrl_Controller;
class TAnmeldeWizard;
class TDialBas_Dialer;
class TDialer_OptionenForm;
struct TSetupImage;

class TDialer_KonfigurationForm : public QDialog {
 public:
  // None of the pointers is owned. SignUpWizardClass may be null: then
  // "Anderer Benutzer" is disabled. Dialer and OptionsForm may be null: then
  // the buttons that need them do nothing.
  TDialer_KonfigurationForm(QWidget* Owner, Log_TLogObject* DialingLog, TDefaultIni* DefaultIni,
                            TDialCtrl_Controller* Controller, TSetupImage* SetupImage,
                            TAnmeldeWizard* SignUpWizardClass, RASDef_TRASUser* CurrentUser,
                            TDialBas_Dialer* Dialer, TDialer_OptionenForm* OptionsForm,
                            const std::string& Caption);

  // Shows the form modally: 1 when closed with "Schließen", else 2.
  int ShowModal();

  // The user's actions, callable by code as the user would trigger them.
  void Btn_ChangeUserClick();
  void CB_SavePasswdClick();
  void Btn_ChangeOptionsClick();
  void Btn_ChangeVerbindungsartClick();
  void Btn_CloseClick();
  void BtnHelpClick();
  void ShowConnectionKind();

  Log_TLogObject* DialingLog;
  TDefaultIni* DefaultIni;
  TDialCtrl_Controller* Controller;
  TSetupImage* SetupImage;
  TAnmeldeWizard* SignUpWizardClass;
  TDialBas_Dialer* Dialer;
  TDialer_OptionenForm* OptionsForm;
  RASDef_TRASUser* CurrentUser;
  // The stored accounts and what the form does with them.
  TDialer_Zugangsdaten Zugangsdaten;
  // Whether a connection was up when "Anderer Benutzer" was pressed.
  bool WasOnline = false;
  // The sign-up wizard switched to another account ("NewUser"); the dialer
  // object takes it over once the form has closed.
  bool UserChanged = false;

  TTDBGroupBox* GroupBox2;
  TTDBLabel* LB_Verbindungsart;
  QLineEdit* ED_Verbindungsart;
  TTDBButton* Btn_ChangeVerbindungsart;
  TTDBGroupBox* GroupBox1;
  QPlainTextEdit* Memo_ZDatenText;
  TTDBLabel* LB_UserID;
  QLineEdit* ED_UserID;
  TTDBLabel* LB_Passwd;
  QLineEdit* ED_Passwd1;
  TTDBCheckBox* CB_SavePasswd;
  TTDBButton* Btn_ChangeUser;
  TTDBGroupBox* GroupBox3;
  TTDBButton* Btn_ChangeOptions;
  TTDBButton* Btn_Close;
  TTDBButton* BtnHelp;

 private:
  void StorePassword(const std::string& DebugText);
  // The account list could not be read: said in the log and in a box.
  void ReportError(const std::exception& E);
};

// The configuration form run for the dialer object, as the program's
// services run it: what the dialer object needs to know afterwards.
TDialBas_ConfigurationResult ShowDialerConfiguration(TDialBas_Dialer& Dialer,
                                                     TDialer_OptionenForm* OptionsForm,
                                                     const std::string& Caption);
