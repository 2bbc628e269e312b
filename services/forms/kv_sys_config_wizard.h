// The system configuration wizard's form: eight pages in one frame, the
// connector's device panel borrowed onto the device page. Its rules live in
// TSysConfigWizardModel (services/sys_config_wizard.h); the form shows them.
//
// Drivable from outside (tests, the run command's check mode): posting
// WM_DIALER_AUTONEXT to Handle() presses "Weiter" whenever it could be
// pressed; the window is found by its class name "TKVSysConfigWizard".
#pragma once
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>

#include "platform/win_types.h"
#include "services/sys_config_wizard.h"

class Log_TLogObject;
class TDialCtrl_Controller;
struct TSetupImage;

// The pages, kept here while another one is shown.
class TConfigPanels : public QWidget {
 public:
  TConfigPanels();
  QWidget* PNStart;
  QLabel* LB_StartTitel;
  QLabel* LB_StartText;
  QLabel* TDBLabel13;

  QWidget* PNDialerMode;
  QComboBox* Combo_DialerMode;

  QWidget* PNModem;
  QLabel* LB_GeraetTitel;
  QLabel* LB_GeraetText;
  QWidget* PN_Dummy;  // 409 x 190: the size of the connector's panels

  QWidget* PNAmtziffer;
  QLabel* Label6;
  QRadioButton* NichtTK_Radio;
  QRadioButton* TK_Radio;
  QLabel* AmtZifferLabel;
  QLineEdit* ED_AmtZiffer;

  QWidget* PNPreselection;
  QLabel* LB_Preselection_Text;
  QRadioButton* NichtPreSel_Radio;
  QRadioButton* PreSel_Radio;
  QLabel* LB_Preselection;
  QLineEdit* ED_Preselection;

  QWidget* PNEinwahltest;
  QCheckBox* CB_Einwahltest;
  QLabel* LB_Einwahl;
  QLineEdit* ED_Einwahl;

  QWidget* PNEinwahlGescheitert;
  QLabel* LB_EinwahlFehlerMeldung;

  QWidget* PNEnde;
  QLabel* LBEndeTitel;
  QLabel* LBEndeTitel2;
  QLabel* LBEndeText;
  QLabel* LBEnde_Fehlerueberschrift;
  QLabel* LBEnde_Fehlertext;

  // By page number.
  std::array<QWidget*, 8> Pages{};
};

class TKVSysConfigWizard : public QDialog, public TSysConfigWizardView {
 public:
  TKVSysConfigWizard(QWidget* Owner, Log_TLogObject* Log, TDialCtrl_Controller* Controller);
  ~TKVSysConfigWizard() override;

  // Shows the wizard modally with a copy of SetupImage at its left (none when
  // it is null): 1 the settings are stored, 2 cancelled or the dial test
  // failed, 3 otherwise. The debug switch is not used; the owner is no window
  // of this toolkit, so the wizard stays on top instead.
  static int32_t Execute(TSetupImage* SetupImage, HWND Owner, Log_TLogObject* Log, bool DebugFlag,
                         TDialCtrl_Controller* Controller);
  // The modal result as Execute reports it.
  static int32_t ResultOf(int ModalResult);

  HWND Handle() const { return handle_; }
  TSysConfigWizardModel* Model() const { return model_.get(); }

  QLabel* TheImage;
  QWidget* PN_Image;
  QWidget* PNDummy;
  QPushButton* BtnZurueck;
  QPushButton* BtnWeiter;
  QPushButton* BtnCancel;
  QPushButton* BtnHelp;
  TConfigPanels* Panels;

  // TSysConfigWizardView
  void Changed() override;
  void HostPanel(void* Panel) override;
  void ReturnPanel(void* Panel) override;
  void EndModal(int ModalResult) override;

 protected:
  void showEvent(QShowEvent* Event) override;
  void reject() override;

 private:
  void FocusFirstEntry(QWidget* Page);
  std::unique_ptr<TSysConfigWizardModel> model_;
  HWND handle_ = 0;
  bool firstShow_ = true;
  bool syncing_ = false;
  QWidget* shownPage_ = nullptr;
  QPointer<QWidget> hosted_;
  QPointer<QWidget> hostedParent_;
};
