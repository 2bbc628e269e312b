/*
 * Leads the user page by page through choosing a dial-up kind, its device, the outside-line digits
 * and the preselection, then tests the choice by dialing. The form calls FirstShow first, because
 * it creates the settings and the dialer that later steps use; after that Next and Back branch on
 * the current page. ShowPage sets the buttons and abort options of the new page and tells the view
 * to redraw. Digits are held per dialer mode in memory until StoreDigits passes them on, and only
 * Finish saves the wizard's settings and ends the modal run.
 */
#include "services/sys_config_wizard.h"

#include "engine/dialer_all_settings.h"
#include "engine/dialer_con_control.h"
#include "engine/dialer_connector.h"
#include "foundation/log_file_thread.h"
#include "foundation/sys_utils.h"
#include "foundation/text_db_client.h"
#include "platform/ui/ui.h"
#include "services/abort_handler.h"
#include "services/wizard_dlr.h"

namespace {

const TTextDBLookup Texts(74);

// Help contexts of the pages.
int HelpContextOf(int Page) {
  // Pages without a case of their own, such as the start, the dial test and the end page, share
  // context 4.
  switch (Page) {
    case TSysConfigWizardModel::pgDevice: return 25;
    case TSysConfigWizardModel::pgAmtziffer: return 9;
    case TSysConfigWizardModel::pgPreselection: return 24;
    default: return 4;
  }
}

// Aborter options of the pages: ask (and run OnAbort), ask then finish,
// finish without a question.
constexpr int kAsk = abort_TAborter::optAsk | abort_TAborter::optAbort | abort_TAborter::optOnAbort;
constexpr int kAskThenFinish =
    abort_TAborter::optAsk | abort_TAborter::optAbort | abort_TAborter::optFinish;
constexpr int kFinishNoQuestion = abort_TAborter::optAbort | abort_TAborter::optFinish;

// CR LF and LF both end a line. "a\r\nb" gives "a" and "b", while "a\n" gives "a" and an empty
// line; an empty text gives one empty line.
std::vector<std::string> SplitLines(const std::string& Text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= Text.size()) {
    const size_t nl = Text.find('\n', start);
    std::string line = Text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return lines;
}

}  // namespace

TSysConfigWizardModel::TSysConfigWizardModel(TSysConfigWizardView* View, HWND Window,
                                             Log_TLogObject* Log, TDialCtrl_Controller* Controller)
    : view_(View), window_(Window), log_(Log), controller_(Controller) {
  Caption = Texts(48);
  Aborter = std::make_unique<abort_TAborter>(Window);
}

TSysConfigWizardModel::~TSysConfigWizardModel() {
  // The options form keeps its panel whatever way the wizard ended.
  ReturnPanelOnly();
  // The dialer was built with a raw pointer to Settings, so it is destroyed here while Settings
  // and Aborter still exist.
  Dialer.reset();
}

std::string TSysConfigWizardModel::Expand(const std::string& Text) const {
  return ExpandFelder(Text, Settings ? Settings->DefaultIni() : nullptr);
}

void TSysConfigWizardModel::FirstShow() {
  Aborter->Options = abort_TAborter::optFinish | abort_TAborter::optAbort | abort_TAborter::optAsk;
  Aborter->CloseAllowed = true;
  Aborter->OnAbort = [this] { AbortEnd(); };
  Aborter->OnFinish = [this] { Finish(); };
  Settings = std::make_unique<TAllSettings>();
  // The loop index doubles as the dialer mode, so Amtziffer and Preselection are indexed by mode,
  // 0 to 2, everywhere in the wizard.
  for (int k = 0; k < 3; ++k) {
    Amtziffer[k] = DialerGlobalModeSettings.GetAmtziffer(static_cast<TDialerMode>(k));
    Preselection[k] = DialerGlobalModeSettings.GetPreselection(static_cast<TDialerMode>(k));
  }
  // The service numbers are those of Germany; saved at finish.
  Settings->CommonSettings()->Land = "Deutschland";
  Settings->CommonSettings()->LandISOCode = "D";
  Dialer = std::make_unique<WizardDlr_TDialer>(log_, window_, controller_, Settings.get());
  AmtzifferExplanation = Expand(Texts(10));
  WelcomeExplanation = Expand(Texts(18));
  PreselectionExplanation = Expand(Texts(58));
  PreselectionLabel = Expand(Texts(66));
  PreselectionText = Expand(Texts(64));
  KindLines = SplitLines(Texts(78));
  const uint8_t stored = Settings->InternalSettings()->GlobalDialerMode;
  // Kind indexes three-element arrays and is added to text numbers, so a stored mode outside 0 to
  // 2, say 7, falls back to 0.
  KindIndex = stored < 3 ? stored : 0;
  Kind = static_cast<TDialerMode>(KindIndex);
  if (controller_ && controller_->Connector) controller_->Connector->PrepareOptions();
  ShowPage(pgStart);
}

// NextKind picks the caption of the Next button and, with it, whether Cancel is possible: 1 and 4
// enable Cancel, 2 and 3 disable it. Another value leaves both as they were.
void TSysConfigWizardModel::SetButtons(bool Back, bool Next, int NextKind, bool Help) {
  BackEnabled = Back;
  NextEnabled = Next;
  HelpEnabled = Help;
  switch (NextKind) {
    case 1:
    case 4:
      NextCaption = Texts(NextKind == 1 ? 28 : 31);
      // A page that can be left forward can be cancelled again (after the
      // failed test's page, which had disabled it).
      CancelEnabled = true;
      break;
    case 2:
    case 3:
      NextCaption = Texts(NextKind == 2 ? 29 : 30);
      CancelEnabled = false;
      break;
    default: break;
  }
}

// Call this before ShowPage(pgEnde): that page sets no buttons itself, and ShowPage is what makes
// the view show the texts filled in here.
void TSysConfigWizardModel::SetEndPage(const std::string& Title, const std::string& Text,
                                       const std::string& ErrorHeading,
                                       const std::string& ErrorText, int NextKind) {
  SetButtons(false, true, NextKind, false);
  EndTitle = Title;
  EndText = Text;
  EndErrorHeading = ErrorHeading;
  EndErrorText = ErrorText;
}

// Does not check whether the step is allowed; the callers do. The asking abort options are set
// first for every page, and the failed and end pages then replace them. The view is told once,
// after all fields are set.
void TSysConfigWizardModel::ShowPage(int NewPage) {
  Page = NewPage;
  Aborter->Options = kAsk;
  Aborter->Question = Texts(26);
  Aborter->Caption = Texts(27);
  switch (NewPage) {
    case pgStart: SetButtons(false, true, 1, true); break;
    case pgDialerMode: SetButtons(true, true, 1, true); break;
    case pgDevice:
      SetButtons(true, true, 1, true);
      EnterDevicePage();
      break;
    case pgAmtziffer:
      SetButtons(true, true, 1, true);
      // The tick follows from the stored digits: "0" gives a ticked box with "0" in the edit, an
      // empty string gives an unticked box and a disabled edit.
      OutsideLineClicked(!Amtziffer[Kind].empty());
      OutsideLineText = Amtziffer[Kind];
      break;
    case pgPreselection:
      SetButtons(true, true, 1, true);
      PreselectionClicked(!Preselection[Kind].empty());
      PreselectionText = Preselection[Kind];
      break;
    case pgEinwahltest: SetButtons(true, true, 1, true); break;
    case pgEinwahlGescheitert:
      SetButtons(true, true, 3, true);
      Aborter->Options = kAskThenFinish;
      // Makes Finish take its cancelling path. Only going back from this page clears it.
      TestFailed = true;
      break;
    case pgEnde:
      // The end page's buttons come from SetEndPage.
      Aborter->Options = kFinishNoQuestion;
      break;
  }
  view_->Changed();
}

// The texts are picked by mode: mode 1 uses 72 and 75. The panel is the one of the connector's
// first option page for the mode, or null without a controller, connector or page.
void TSysConfigWizardModel::EnterDevicePage() {
  DeviceTitle = Texts(71 + Kind);
  DeviceText = Texts(74 + Kind);
  void* panel = nullptr;
  if (controller_ && controller_->Connector && !controller_->Connector->OptionPages[Kind].empty())
    panel = controller_->Connector->OptionPages[Kind].front().Panel;
  // Returning to this page with an unchanged mode keeps the hosted panel. With a different one the
  // old panel goes back first, so at most one is borrowed at a time.
  if (panel == BorrowedPanel) return;
  ReturnPanelOnly();
  BorrowedPanel = panel;
  if (panel) view_->HostPanel(panel);
}

void TSysConfigWizardModel::ReturnPanelOnly() {
  if (!BorrowedPanel) return;
  void* panel = BorrowedPanel;
  // Cleared before the view is called, so a nested or repeated call finds nothing left to return.
  BorrowedPanel = nullptr;
  view_->ReturnPanel(panel);
}

// Besides returning the panel, this has the connector apply the options. Without a borrowed panel
// it does nothing, so a repeated dial test does not apply them again.
void TSysConfigWizardModel::GiveBackPanel() {
  if (!BorrowedPanel) return;
  ReturnPanelOnly();
  if (controller_ && controller_->Connector) controller_->Connector->ApplyOptions(1);
}

void TSysConfigWizardModel::StoreDigits() {
  // All three modes are written, since the user may have gone back and entered digits for more
  // than one.
  for (int k = 0; k < 3; ++k) {
    DialerGlobalModeSettings.SetAmtziffer(static_cast<TDialerMode>(k), Amtziffer[k]);
    DialerGlobalModeSettings.SetPreselection(static_cast<TDialerMode>(k), Preselection[k]);
  }
}

void TSysConfigWizardModel::OutsideLineClicked(bool Checked) {
  OutsideLineChecked = Checked;
  OutsideLineEnabled = Checked;
  if (!Checked) OutsideLineText.clear();
}

void TSysConfigWizardModel::PreselectionClicked(bool Checked) {
  PreselectionChecked = Checked;
  PreselectionEnabled = Checked;
  if (!Checked) PreselectionText.clear();
}

// For steps that stay on their page after Next has disabled the buttons.
void TSysConfigWizardModel::EnableBackNextHelp() {
  BackEnabled = NextEnabled = HelpEnabled = true;
  view_->Changed();
}

void TSysConfigWizardModel::Info(const std::string& Text) {
  UI().MessageBox(window_, Text, Caption, MB_OK | MB_ICONINFORMATION);
}

void TSysConfigWizardModel::AutoNext() {
  if (NextEnabled && !dialing_) Next();
}

void TSysConfigWizardModel::Next() {
  if (dialing_) return;
  // Disabled before any work starts. ShowPage sets the buttons again for a new page; a branch that
  // keeps its page, like the checks for empty digits, has to call EnableBackNextHelp or the user
  // is stuck.
  BackEnabled = NextEnabled = HelpEnabled = false;
  view_->Changed();
  switch (Page) {
    case pgStart: ShowPage(pgDialerMode); break;
    case pgDialerMode:
      // The index comes from the form; -1 for no selection, for example, becomes mode 0 instead of
      // reaching outside the arrays.
      Kind = static_cast<TDialerMode>(KindIndex >= 0 && KindIndex < 3 ? KindIndex : 0);
      ShowPage(pgDevice);
      break;
    case pgDevice:
      // DSL skips the digit pages and the dial test, and the test counts as passed without
      // dialing.
      if (Kind != dmDSL) {
        ShowPage(pgAmtziffer);
        break;
      }
      Settings->InternalSettings()->DialTestOk = true;
      GiveBackPanel();
      StoreDigits();
      SetEndPage(Texts(35), Texts(77), "", "", 1);
      ShowPage(pgEnde);
      break;
    case pgAmtziffer:
      if (OutsideLineChecked && OutsideLineText.empty()) {
        Info(Texts(44));
        EnableBackNextHelp();
        break;
      }
      // An unticked box stores an empty string whatever the edit holds, which also unticks the box
      // on the next visit.
      Amtziffer[Kind] = OutsideLineChecked ? OutsideLineText : "";
      ShowPage(pgPreselection);
      break;
    case pgPreselection:
      if (PreselectionChecked && PreselectionText.empty()) {
        Info(Texts(65));
        EnableBackNextHelp();
        break;
      }
      Preselection[Kind] = PreselectionChecked ? PreselectionText : "";
      ShowPage(pgEinwahltest);
      break;
    case pgEinwahltest: DialTestStep(); break;
    case pgEinwahlGescheitert:
    case pgEnde: Finish(); break;
  }
}

void TSysConfigWizardModel::DialTestStep() {
  if (!DialTest) {
    Settings->InternalSettings()->DialTestOk = true;
    GiveBackPanel();
    StoreDigits();
    SetEndPage(Texts(35), Texts(38), "", "", 1);
    ShowPage(pgEnde);
    // SetEndPage has turned Back and Help off; without a test they are turned on again, so the
    // user can still go back from the end page.
    EnableBackNextHelp();
    return;
  }
  BackEnabled = NextEnabled = HelpEnabled = false;
  view_->Changed();
  if (Aborter->Aborted) return;
  // While dialing, an abort has to end the connection attempt instead of switching pages. The
  // usual handler is put back as soon as Dial returns.
  Aborter->OnAbort = [this] {
    if (Dialer) Dialer->HangUp();
  };
  DialStatusVisible = true;
  GlobalDialerMode = Kind;
  // The dial reads the device and the digits from the store.
  GiveBackPanel();
  StoreDigits();
  WriteLog(log_, Texts(68));
  view_->Changed();
  // Next, Back and AutoNext return at once while this is set, so a click or message handled during
  // Dial cannot change the page or start a second dial.
  dialing_ = true;
  const bool connected = Dialer->Dial("", "");
  dialing_ = false;
  Aborter->OnAbort = [this] { AbortEnd(); };
  if (connected) {
    Settings->InternalSettings()->DialTestOk = true;
    WriteLog(log_, Texts(69));
    SetEndPage(Texts(35), Texts(36), "", "", 1);
    ShowPage(pgEnde);
    return;
  }
  Settings->InternalSettings()->DialTestOk = false;
  // The finish saves nothing after a failed test, but a pass stored by an
  // earlier run must not outlive it: the next start has to run the wizard
  // again. Only this value is written; the rest stays as stored.
  {
    TDialerInternalSettings stored;
    stored.Load();
    stored.DialTestOk = false;
    stored.Save();
  }
  // Fetched before ShowPage, whose redraw shows it on the failed page.
  Dialer->GetErrorText(DialError);
  WriteLog(log_, Texts(70));
  ShowPage(pgEinwahlGescheitert);
  EnableBackNextHelp();
}

// Entries on the page being left are not taken over: only Next stores digits, so coming forward
// again shows the last confirmed ones.
void TSysConfigWizardModel::Back() {
  if (dialing_) return;
  BackEnabled = NextEnabled = false;
  view_->Changed();
  switch (Page) {
    case pgDialerMode: ShowPage(pgStart); break;
    case pgDevice: ShowPage(pgDialerMode); break;
    case pgAmtziffer: ShowPage(pgDevice); break;
    case pgPreselection: ShowPage(pgAmtziffer); break;
    case pgEinwahltest: ShowPage(pgPreselection); break;
    case pgEinwahlGescheitert:
      // Without this reset a later successful test would still end in Finish as cancelled.
      TestFailed = false;
      ShowPage(pgEinwahltest);
      break;
    case pgEnde: ShowPage(pgEinwahltest); break;
    default: break;
  }
}

void TSysConfigWizardModel::Cancel() {
  if (CancelEnabled) Aborter->Execute();
}

void TSysConfigWizardModel::Help() { UI().ShowHelp(HelpContextOf(Page)); }

void TSysConfigWizardModel::StatusChanged() {
  if (Dialer) Dialer->GetStatusText(DialStatus);
  view_->Changed();
}

// An abort does not close the wizard at once: it shows an end page without Cancel, and Next on
// that page calls Finish.
void TSysConfigWizardModel::AbortEnd() {
  SetEndPage(Texts(22), Texts(23), "", Texts(24), 3);
  ShowPage(pgEnde);
}

// Saves only when nothing was aborted and no test failure stands; DialTestOk reaches the store
// here with the other internal settings. Otherwise the dialer is hung up and nothing is saved.
// Both ways return the panel before the form's modal run ends.
void TSysConfigWizardModel::Finish() {
  if (!Aborter->Aborted && !TestFailed) {
    Settings->CommonSettings()->Save();
    GlobalDialerMode = Kind;
    Settings->InternalSettings()->GlobalDialerMode = Kind;
    Settings->InternalSettings()->Save();
    ReturnPanelOnly();
    view_->EndModal(mrStored);
    return;
  }
  if (Dialer) Dialer->HangUp();
  ReturnPanelOnly();
  view_->EndModal(mrCancelled);
}
