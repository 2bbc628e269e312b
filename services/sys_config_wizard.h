// The system configuration wizard's decisions: the page flow, the checks of
// the outside-line digits and the preselection, the dial test and what is
// saved when. The form (services/forms/kv_sys_config_wizard.h) only shows
// this state and hands its clicks here; it hosts the connector's device panel
// on request, since only it knows what a panel is.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/dialer_defs.h"
#include "platform/win_types.h"

class Log_TLogObject;
class TDialCtrl_Controller;
class TAllSettings;
class WizardDlr_TDialer;
class abort_TAborter;

// What the logic asks of its form.
class TSysConfigWizardView {
 public:
  virtual ~TSysConfigWizardView() = default;
  // The state below changed: bring the controls up to date.
  virtual void Changed() = 0;
  // Moves the connector's device panel onto the device page and shows it.
  virtual void HostPanel(void* Panel) = 0;
  // Hides the panel and puts it back where it came from.
  virtual void ReturnPanel(void* Panel) = 0;
  // Ends the modal run with this result.
  virtual void EndModal(int ModalResult) = 0;
};

class TSysConfigWizardModel {
 public:
  enum TPage : int {
    pgStart = 0,
    pgDialerMode = 1,
    pgDevice = 2,
    pgAmtziffer = 3,
    pgPreselection = 4,
    pgEinwahltest = 5,
    pgEinwahlGescheitert = 6,
    pgEnde = 7,
  };
  // The modal results of the form.
  static constexpr int mrStored = 4;
  static constexpr int mrCancelled = 2;

  // Window: the form's window (owner of the boxes, the status window of the
  // dial test). Nothing is loaded or created before FirstShow.
  TSysConfigWizardModel(TSysConfigWizardView* View, HWND Window, Log_TLogObject* Log,
                        TDialCtrl_Controller* Controller);
  // Gives a still borrowed panel back (without taking its values).
  ~TSysConfigWizardModel();
  TSysConfigWizardModel(const TSysConfigWizardModel&) = delete;
  TSysConfigWizardModel& operator=(const TSysConfigWizardModel&) = delete;

  void FirstShow();
  // The buttons. The form copies the user's entries into the fields below
  // before it calls Next.
  void Next();
  void Back();
  void Cancel();
  void Help();
  // WM_DIALER_AUTONEXT: a click on Weiter when Weiter could be clicked.
  void AutoNext();
  // WM_DIALER_CONNSTATUS during the dial test.
  void StatusChanged();
  // The radio buttons of the outside-line and the preselection pages.
  void OutsideLineClicked(bool Checked);
  void PreselectionClicked(bool Checked);

  bool IsDialing() const { return dialing_; }

  // --- what the controls show --------------------------------------------
  int Page = -1;
  bool BackEnabled = false, NextEnabled = false, HelpEnabled = false, CancelEnabled = true;
  std::string NextCaption;
  std::string Caption;
  // Expanded explanation texts of the pages.
  std::string AmtzifferExplanation, WelcomeExplanation, PreselectionExplanation, PreselectionLabel;
  // End page.
  std::string EndTitle, EndText, EndErrorHeading, EndErrorText;
  // Device page.
  std::string DeviceTitle, DeviceText;
  // Kind page: the three lines and the selected index (the form writes it).
  std::vector<std::string> KindLines;
  int KindIndex = 0;
  // Outside-line page (the form writes the edits and the checks).
  bool OutsideLineChecked = false;
  bool OutsideLineEnabled = false;
  std::string OutsideLineText;
  bool PreselectionChecked = false;
  bool PreselectionEnabled = false;
  std::string PreselectionText;
  // Dial test page.
  bool DialTest = true;
  bool DialStatusVisible = false;
  std::string DialStatus;
  // Failed page.
  std::string DialError;

  // --- state ---------------------------------------------------------------
  TDialerMode Kind = dmISDN;
  bool TestFailed = false;
  std::array<std::string, 3> Amtziffer, Preselection;
  void* BorrowedPanel = nullptr;
  std::unique_ptr<TAllSettings> Settings;
  std::unique_ptr<WizardDlr_TDialer> Dialer;
  std::unique_ptr<abort_TAborter> Aborter;

 private:
  TSysConfigWizardView* view_;
  HWND window_;
  Log_TLogObject* log_;
  TDialCtrl_Controller* controller_;
  bool dialing_ = false;

  void ShowPage(int NewPage);
  void SetButtons(bool Back, bool Next, int NextKind, bool Help);
  void SetEndPage(const std::string& Title, const std::string& Text,
                  const std::string& ErrorHeading, const std::string& ErrorText, int NextKind);
  void EnterDevicePage();
  void GiveBackPanel();
  void ReturnPanelOnly();
  void StoreDigits();
  void DialTestStep();
  void AbortEnd();
  void Finish();
  void EnableBackNextHelp();
  void Info(const std::string& Text);
  std::string Expand(const std::string& Text) const;
};
