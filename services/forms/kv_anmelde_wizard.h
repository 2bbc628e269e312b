// The sign-up wizard's window: the side picture, the page area and the four
// buttons. Its pages, transitions and the finish live in TAnmeldeWizardFlow
// (services/anmelde_wizard_flow.h); the form shows what the flow says and
// hands it the clicks. WM_DIALER_AUTONEXT to the flow's window (class
// "TKVAnmeldeWizard") presses "Weiter".
#pragma once
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "services/anmelde_wizard_flow.h"

struct TSetupImage;
class Log_TLogObject;
class TDialCtrl_Controller;

class TKVAnmeldeWizard : public QDialog, public TAnmeldeWizardView {
 public:
  TKVAnmeldeWizard(Log_TLogObject* Log, TDialCtrl_Controller* Controller, QWidget* Owner = nullptr);
  ~TKVAnmeldeWizard() override;

  // Shows the wizard modally with a copy of SideImage at its left (none when
  // it is null): 1 account stored, 2 aborted or failed, 3 closed, 5 the
  // dial-in failed (the system configuration should run again). The flag is
  // not used.
  static int32_t Execute(TSetupImage* SideImage, HWND Owner, Log_TLogObject* Log,
                         TDialCtrl_Controller* Controller, int32_t Flag);

  TAnmeldeWizardFlow& Flow() { return *flow_; }

  QLabel* TheImage;
  QStackedWidget* PNDummy;
  QPushButton* BtnZurueck;
  QPushButton* BtnWeiter;
  QPushButton* BtnCancel;
  QPushButton* BtnHelp;
  QLineEdit* ED_Einwahl;
  QProgressBar* PBDataCheck;
  QRadioButton* RB_KundenFrage_Altkunde;
  QRadioButton* RB_KundenFrage_Neukunde;
  QLineEdit* ED_KundenFrage_Benutzer;
  QLineEdit* ED_KundenFrage_Passwd;
  QCheckBox* CB_KundenFrage_PasswdSpeichern;
  QLineEdit* ED_ShowAcc_UserID;
  QLineEdit* ED_ShowAcc_Passwd;
  QCheckBox* CB_ShowAcc_Klartext;
  QCheckBox* CB_ShowAcc_SavePasswort;
  QCheckBox* CB_SysAssiStarten;

  // TAnmeldeWizardView
  void ShowPanel(int Page) override;
  void SetButtons(bool Back, bool Next, int NextKind, bool Help) override;
  void SetLabel(const std::string& Name, const std::string& Text) override;
  void SetEinwahlText(const std::string& Text) override;
  void SetProgressPosition(int Position) override;
  void ShowAccount(const std::string& ID, const std::string& Password) override;
  void FocusUserEntry() override;
  std::string UserEntry() const override;
  std::string PasswordEntry() const override;
  bool SavePasswordTicked() const override;
  bool ShowAccSavePasswordTicked() const override;
  void ProcessMessages() override;
  void CloseModal(int ModalResult) override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  QWidget* AddPage(int Page, const char* Name);
  QLabel* AddLabel(QWidget* Page, const char* Name, bool Title = false);
  void ToggleAccessFields();

  std::map<int, QWidget*> pages_;
  std::map<std::string, QLabel*> labels_;
  std::unique_ptr<TAnmeldeWizardFlow> flow_;
  bool closing_ = false;
};
