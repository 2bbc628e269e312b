// The common settings page: three tab sheets ("Allgemein",
// "Verbindungsoptionen", "Autostart") that the options dialog borrows while it
// is shown. TDialerCommonSettingsPages lends them and takes them back; only OK
// stores what the user changed.
//
// A lent sheet carries its tab caption as its window title and its help
// context in the property "HelpContext", for the dialog that shows it.
#pragma once
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/dialer_common_settings.h"
#include "engine/dialer_common_settings_page.h"
#include "foundation/forms/tdb_components.h"

class Log_TLogObject;
class TDefaultIni;
class TDialCtrl_Controller;

class TDialerCommonSettingsForm : public QWidget {
 public:
  explicit TDialerCommonSettingsForm(QWidget* Owner = nullptr);

  // Fills the controls from Settings.
  void Fill(const TDialerCommonSettings& Settings);
  // Reads the controls into Settings and applies the autodial box to Windows.
  void ReadBack(TDialerCommonSettings& Settings);
  // Before OK is taken: false, after a warning that shows the user the edit,
  // when a control holds what may not be stored.
  bool CheckInput();
  // The three sheets, in page order.
  std::vector<QWidget*> Sheets() const;
  // Puts lent sheets back into the page control, in page order.
  void TakeBackSheets();
  // False once a sheet was freed with the dialog that borrowed it.
  bool SheetsAlive() const;

  // The selected country of LandBoxNeu; empty when none is selected.
  std::string SelectedLand() const;

  // The user's actions, callable by code as the user would trigger them.
  void CB_AutoDialClick();
  void CB_AutoBrowserStartClick();
  void Tab_OptionenShow();
  void BtnFAQUpdateNowClick();
  void BtnAutoStart_NewClick();
  void BtnAutoStart_EditClick();
  void BtnAutoStart_DeleteClick();
  void BtnAutoStart_UpClick();
  void BtnAutoStart_DownClick();
  void List_AutoStart_OnceClick();

  // Handed in by GetSheets.
  Log_TLogObject* Log = nullptr;
  TDefaultIni* DefaultIni = nullptr;
  TCommonSettingsController Controller;
  // The FAQ update with its dialog; nil does nothing.
  std::function<void()> OnFAQUpdateNow;
  // Edits one autostart entry (the autostart entry form unless replaced);
  // true when the user confirmed.
  std::function<bool(QWidget* Owner, TKV_AutoStartEntry& Entry)> EditAutoStartEntry;

  std::vector<TIdleChoice> IdleChoiceList;
  TAutoStartListEditor AutoStartList;

  QTabWidget* PageControl1;
  // "Allgemein"
  QWidget* Tab_Optionen;
  TTDBCheckBox* CB_AutoEinwahl;
  TTDBCheckBox* CB_MinimierenWennOnline;
  TTDBCheckBox* CB_AutoBrowserStart;
  TTDBLabel* LB_BrowserStartseite;
  TTDBLabel* TDBLabel6;
  QLineEdit* ED_BrowserStartseite;
  TTDBCheckBox* CB_FAQAutoUpdate;
  TTDBButton* BtnFAQUpdateNow;
  TTDBLabel* LB_FAQUpdate_Erklaerung;
  TTDBCheckBox* CB_AutoDial;
  TTDBCheckBox* CB_Autodial_Benutzerfrage;
  TTDBButton* BtnAutodialDetails;
  TTDBLabel* TDBLabel4;
  // "Verbindungsoptionen"
  QWidget* TabSheet1;
  TTDBLabel* LB_DialAttempts;
  QLineEdit* ED_Einwahlversuche;
  TTDBLabel* LB_IdleDisconnect;
  QComboBox* Combo_IdleDiscon;
  TTDBLabel* TDBLabel2;
  QSpinBox* SpE_IdleLevel;
  TTDBLabel* TDBLabel3;
  TTDBLabel* LB_Einwahlknoten;
  QComboBox* LandBoxNeu;
  // "Autostart"
  QWidget* TabSheet3;
  QListWidget* List_AutoStart_Once;
  QPushButton* BtnAutoStart_Up;
  QPushButton* BtnAutoStart_Down;
  TTDBButton* BtnAutoStart_Delete;
  TTDBButton* BtnAutoStart_Edit;
  TTDBButton* BtnAutoStart_New;
  QPlainTextEdit* Memo_Autostart;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  // Shows the working autostart list and its selection; updates the buttons.
  void ShowAutoStartList();
  void UpdateAutoStartButtons();
  std::vector<QPointer<QWidget>> sheets_;
};

// What the common settings lend the options dialog: the settings object stays
// free of widgets, this holds its page.
class TDialerCommonSettingsPages {
 public:
  TDialerCommonSettingsPages();
  ~TDialerCommonSettingsPages();
  TDialerCommonSettingsPages(const TDialerCommonSettingsPages&) = delete;
  TDialerCommonSettingsPages& operator=(const TDialerCommonSettingsPages&) = delete;

  // Loads the settings, creates the form, appends its three sheets in page order.
  void GetSheets(Log_TLogObject* Log, TDefaultIni* DefaultIni, std::vector<QWidget*>* Pages,
                 TDialCtrl_Controller* Controller);
  // Puts the sheets back; result 1 reads the form into the settings and saves them; frees the form.
  void TakeBackSheets(int ModalResult);
  // The form's CheckInput while the sheets are lent; true otherwise.
  bool CheckInput();
  // "FAQ jetzt aktualisieren": set by the options run (the FAQ update with its dialog).
  std::function<void()> OnFAQUpdateNow;

  // The form while the sheets are lent; nil otherwise.
  TDialerCommonSettingsForm* Form() const { return FForm.get(); }
  // The ISO code of the country selected on the page (empty when none), for
  // the FAQ update, which asks the provider for that country's archive.
  std::string SelectedLandISOCode() const;

  TDialerCommonSettings Settings;

 private:
  std::unique_ptr<TDialerCommonSettingsForm> FForm;
};
