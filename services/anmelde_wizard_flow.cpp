/*
 * Runs the sign-up wizard as a set of numbered pages, with currentPage_ deciding what each press
 * of Weiter does. ShowPage sets the buttons, the aborter's options and the panel of a page. Weiter
 * runs the dial-in and the provider steps of the exchange, which call back into this object to
 * show the next page. Those steps process messages while they run, so busy_ and finished_ keep a
 * second Weiter out. FirstShow has to come first because it creates the settings, the exchange and
 * the dialer that the steps use. Finish stores the account if the sign-up succeeded, drops the
 * session ID and closes the form.
 */
#include "services/anmelde_wizard_flow.h"

#include <strings.h>

#include "engine/dialer_all_settings.h"
#include "foundation/dialer_defs.h"
#include "foundation/dialer_msgs.h"
#include "foundation/dialer_rtf_handler.h"
#include "foundation/ini_files.h"
#include "foundation/log_file_thread.h"
#include "foundation/path_help.h"
#include "foundation/text_db_client.h"
#include "foundation/win_inet_http.h"
#include "platform/kernel/kernel.h"
#include "platform/messages/messages.h"
#include "platform/ui/ui.h"
#include "services/provider_requests.h"
#include "services/wizard_dlr.h"

namespace {

const TTextDBLookup GetText(87);

// The two sets differ only in optAsk: with it a cancel is put to the user first, without it the
// abort goes ahead at once.
constexpr int kNoQuestion = abort_TAborter::optAbort | abort_TAborter::optOnAbort;  // 10
constexpr int kQuestion = abort_TAborter::optAsk | kNoQuestion;                     // 14

// The labels of the pages and their texts; the welcome is chosen apart.
const struct {
  const char* name;
  int text;
} kLabels[] = {
    {"Label6", 15},    {"Label3", 17},         {"TDBLabel28", 21}, {"TDBLabel22", 22},
    {"TDBLabel54", 3}, {"LB_KundenFrage", 66}, {"TDBLabel35", 60}, {"Label11", 97},
    {"TDBLabel2", 99}, {"TDBLabel30", 100},    {"TDBLabel51", 2},
};

}  // namespace

TAnmeldeWizardFlow::TAnmeldeWizardFlow(TAnmeldeWizardView& View, Log_TLogObject* Log,
                                       TDialCtrl_Controller* Controller)
    : view_(View), log_(Log), controller_(Controller), aborter_(0) {
  // The window exists before FirstShow creates the dialer, so a status message without a dialer is
  // dropped. The automatic step goes through Weiter and so meets the same guards as a click.
  handle_ = AllocateHWnd(kWindowClass, [this](UINT Msg, WPARAM, LPARAM) -> LRESULT {
    if (Msg == WM_DIALER_CONNSTATUS && dialer_) {
      std::string text;
      dialer_->GetStatusText(text);
      view_.SetEinwahlText(text);
    } else if (Msg == WM_DIALER_AUTONEXT) {
      Weiter();
    }
    return 0;
  });
  aborter_.Window = handle_;
  // A static initialiser runs once per process, so further wizard objects do not load the library
  // again.
  static const bool loaded = [] {
    tWinInetHttp::LoadWinInet(ProgramVersionText());
    return true;
  }();
  (void)loaded;
}

TAnmeldeWizardFlow::~TAnmeldeWizardFlow() {
  // The window goes first: its handler uses dialer_ and this object, so no message may reach it
  // once they are being torn down.
  DeallocateHWnd(handle_);
  dialer_.reset();
}

// Reads Default.ini anew on each call, so it also works without settings_.
std::string TAnmeldeWizardFlow::Expanded(int TextID) const {
  const TMemIniFile ini(GetProgramFileName("Default.ini"));
  std::string result;
  ExpandTemplate(GetText(TextID), result, FelderVariables(&ini));
  return result;
}

// The settings must exist before the exchange and the dialer, which both receive them. ShowPage
// comes last and replaces the aborter options set here with those of the first page.
void TAnmeldeWizardFlow::FirstShow() {
  if (!firstShow_) return;
  firstShow_ = false;
  aborter_.Options = abort_TAborter::optAsk | abort_TAborter::optAbort;
  aborter_.CloseAllowed = true;
  aborter_.OnAbort = [this] { AbortEnd(); };
  settings_ = std::make_unique<TAllSettings>();
  userList_.LoadUsers(cDialDef_BasicPath());
  exchange_ = std::make_unique<TAnmeldeExchange>(*this, log_, *settings_, aborter_, user_);
  view_.SetLabel("LB_Willkommen", Expanded(settings_->DefaultIni()->Neukunde ? 1 : 108));
  for (const auto& l : kLabels) view_.SetLabel(l.name, Expanded(l.text));
  dialer_ = std::make_unique<WizardDlr_TDialer>(log_, handle_, controller_, settings_.get());
  ShowPage(settings_->InternalSettings()->SessionID.empty() ? 0 : 1);
}

// ------------------------------------------------------------ pages

void TAnmeldeWizardFlow::AskBeforeCancel() {
  aborter_.Options = kQuestion;
  aborter_.Question = GetText(68);
  aborter_.Caption = GetText(69);
}

// A page without a case of its own keeps the buttons and aborter options of the page before it.
void TAnmeldeWizardFlow::ShowPage(int Page) {
  currentPage_ = Page;
  switch (Page) {
    case 0:
    case 1:
      view_.SetButtons(false, true, 1, true);
      aborter_.Options = kNoQuestion;
      break;
    case 2:
      view_.SetButtons(true, true, 1, true);
      AskBeforeCancel();
      break;
    case 3:
    case 9:
      view_.SetButtons(false, false, 0, true);
      AskBeforeCancel();
      break;
    case 10:
      view_.SetButtons(false, true, 1, true);
      AskBeforeCancel();
      break;
    case 12:
      view_.SetButtons(false, true, 3, true);
      AskBeforeCancel();
      view_.ShowAccount(user_.ID, user_.Passwd);
      break;
    // Kind 0 keeps the caption of the Next button, so the one chosen by SetEndPage survives when
    // it is called before this page is shown.
    case 13: view_.SetButtons(false, true, 0, false); break;
    default: break;
  }
  view_.ShowPanel(Page);
  // The settings are tested because this public method can be called before FirstShow. The focus
  // is set once the panel is visible.
  if (Page == 2 && settings_ && !settings_->DefaultIni()->Neukunde) view_.FocusUserEntry();
}

// Fills the end page but does not switch to it; the caller follows with ShowPage(13).
void TAnmeldeWizardFlow::SetEndPage(const std::string& Title, const std::string& Text,
                                    const std::string& ErrorHeading, const std::string& ErrorText,
                                    int NextKind) {
  view_.SetButtons(false, true, NextKind, false);
  view_.SetLabel("LBEndeTitel", Title);
  view_.SetLabel("LBEndeTitel2", "");
  view_.SetLabel("LBEndeText", Text);
  view_.SetLabel("LBEnde_Fehlerueberschrift", ErrorHeading);
  view_.SetLabel("LBEnde_Fehlertext", ErrorText);
}

void TAnmeldeWizardFlow::AbortEnd() {
  SetEndPage(GetText(76), GetText(86), "", GetText(78), 3);
  ShowPage(13);
}

// Leaves Options alone, so the current page still decides whether a cancel asks.
void TAnmeldeWizardFlow::RestoreAbortQuestion() {
  aborter_.OnAbort = [this] { AbortEnd(); };
  aborter_.Question = GetText(68);
  aborter_.Caption = GetText(69);
}

void TAnmeldeWizardFlow::SetEinwahlText(const std::string& Text) { view_.SetEinwahlText(Text); }
void TAnmeldeWizardFlow::SetProgressPosition(int Position) { view_.SetProgressPosition(Position); }
void TAnmeldeWizardFlow::ProcessMessages() { view_.ProcessMessages(); }
// InitPause is an upper bound: with its default of 3000 a request for 5000 sleeps 3000 ms, and one
// for 1000 sleeps 1000 ms.
void TAnmeldeWizardFlow::Pause(DWORD Milliseconds) { Sleep(std::min(Milliseconds, InitPause)); }

// ------------------------------------------------------------ buttons

void TAnmeldeWizardFlow::Weiter() {
  // The steps process messages: a second Weiter (or an automatic one) that
  // arrives meanwhile must not start another step.
  if (busy_ || finished_ || !exchange_) return;
  view_.SetButtons(false, false, 0, false);
  busy_ = true;
  switch (currentPage_) {
    case 0:
    case 10: ShowPage(2); break;
    case 1:
      // Set before the dial-in, so closing the form after a failed attempt also drops the session.
      sessionTried_ = true;
      if (exchange_->DialIn(*dialer_, view_.UserEntry(), view_.PasswordEntry()))
        exchange_->SessionSetup();
      break;
    case 2: {
      // Copied once, so that the dial-in and the check use the same data even if the fields change
      // while messages are processed.
      const std::string user = view_.UserEntry(), password = view_.PasswordEntry();
      if (user.empty() || password.empty()) {
        UI().MessageBox(handle_, GetText(109), GetText(106), MB_OK | MB_ICONINFORMATION);
        // Page 2 stays open, so the buttons disabled above are switched on again here; kind 0
        // keeps the caption.
        view_.SetButtons(true, true, 0, true);
      } else if (exchange_->DialIn(*dialer_, user, password)) {
        exchange_->AccessDataCheck(user, password, view_.SavePasswordTicked());
      }
      break;
    }
    case 12:
    case 13:
      // Must be cleared before the call, since Finish does not close the form while busy_ is set.
      busy_ = false;
      Finish();
      return;
    default: break;
  }
  busy_ = false;
  if (finishPending_) Finish();
}

// Page 2 is the only one that offers Zurück; ShowPage(0) then enables the buttons again.
void TAnmeldeWizardFlow::Zurueck() {
  view_.SetButtons(false, false, 0, currentPage_ != 13);
  if (currentPage_ == 2) ShowPage(0);
}

void TAnmeldeWizardFlow::Abbrechen() { aborter_.Execute(); }

void TAnmeldeWizardFlow::Hilfe() { UI().ShowHelp(currentPage_ == 2 ? 13 : 5); }

// ------------------------------------------------------------ finish

void TAnmeldeWizardFlow::ClearSession() {
  TDialerInternalSettings internal;
  internal.Load();
  internal.SessionID.clear();
  internal.Save();
}

void TAnmeldeWizardFlow::Finish() {
  if (finished_) return;
  if (busy_) {
    // The end page can appear while a step still waits for the provider
    // (a cancel); the form closes once that step has returned.
    finishPending_ = true;
    return;
  }
  finished_ = true;
  if (aborter_.Aborted) WriteLog(log_, GetText(111));
  int modalResult = 3;
  // Modal result 4 stands for a stored account; an aborted or failed sign-up leaves the user list
  // untouched and gives 3.
  if (!aborter_.Aborted && !exchange_->Failed) {
    StoreAccount();
    modalResult = 4;
  }
  ClearSession();
  view_.CloseModal(modalResult);
}

// A prepared session that was not tried stays stored for the next run. Setting finished_ turns a
// late Weiter into a no-op.
void TAnmeldeWizardFlow::Closed() {
  if (!finished_ && sessionTried_) ClearSession();
  finished_ = true;
}

void TAnmeldeWizardFlow::StoreAccount() {
  // Pages 12 and 13 each have their own tick box, so the page on which the wizard ended decides
  // which one counts.
  const bool savePassword = (currentPage_ == 13 && view_.SavePasswordTicked()) ||
                            (currentPage_ == 12 && view_.ShowAccSavePasswordTicked());
  // Without the tick an empty password is stored, which also erases one saved earlier for this
  // user.
  const std::string password = savePassword ? user_.Passwd : "";
  bool found = false;
  for (int i = 0; i < userList_.Count(); ++i) {
    RASDef_TRASUser* u = userList_.Items(i);
    // IDs match regardless of case, so "Abc" updates an entry "abc" and keeps its spelling. The
    // loop goes on after a match, so duplicates are updated too.
    if (strcasecmp(u->ID.c_str(), user_.ID.c_str()) != 0) continue;
    u->Passwd = password;
    u->TarifID = user_.TarifID;
    found = true;
  }
  if (!found) {
    auto u = std::make_unique<RASDef_TRASUser>();
    u->ID = user_.ID;
    u->Passwd = password;
    u->TarifID = user_.TarifID;
    userList_.Add(std::move(u));
  }
  userList_.SaveUsers(cDialDef_BasicPath());
  RASDef_TRASUserList::SaveNewUser(cDialDef_BasicPath(), user_.ID);
}

// Maps 4 to 1, 3 to 2 and other values to 3. A wanted rerun turns any result but success into 5:
// modal result 3 then gives 5, while 4 still gives 1.
int32_t TAnmeldeWizardFlow::ExecuteResult(int ModalResult, bool RerunSystemWizard) {
  int32_t result = ModalResult == 4 ? 1 : ModalResult == 3 ? 2 : 3;
  if (result != 1 && RerunSystemWizard) result = 5;
  return result;
}

int32_t TAnmeldeWizardFlow::ExecuteResult(int ModalResult) const {
  return ExecuteResult(ModalResult, exchange_ && exchange_->RerunSystemWizard);
}
