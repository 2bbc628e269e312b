/*
 * Carries the main window's connection from the wish to dial to the hang-up. Connect asks for the
 * password, ranks the tariffs, picks an entry and dials it; the controller answers with messages
 * to handle_, which WndProc passes to NewControllerState. An error there leads through Redial back
 * to PickEntry and Dial, until a line stands or the attempts are used up. While online, Rerank
 * checks at each tariff change whether the number still fits. Init must run before a dial, since
 * it registers handle_ with the controller. Dialing, AutoDialPending and ConnectionInfo link these
 * steps.
 */
#include "shell/dialer_basis.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include "engine/dialer_common_settings.h"
#include "engine/dialer_con_control.h"
#include "engine/dialer_pbk_manager.h"
#include "engine/dialer_settings.h"
#include "foundation/dialer_defs.h"
#include "foundation/dialer_exceptions.h"
#include "foundation/dialer_msgs.h"
#include "foundation/dialer_sync.h"
#include "foundation/dialer_utils.h"
#include "foundation/log_file_thread.h"
#include "foundation/path_help.h"
#include "foundation/str_help.h"
#include "foundation/text_db_client.h"
#include "foundation/win_inet_http.h"
#include "mail/server_message_handler.h"
#include "platform/kernel/kernel.h"
#include "platform/messages/messages.h"
#include "platform/ui/ui.h"
#include "shell/dialer_basis_hooks.h"
#include "shell/dialer_wizards.h"
#include "shell/kalvar_entry.h"
#include "shell/umwahl_dlg.h"

namespace {

const TTextDBLookup GetText(83);

constexpr char kAutoConnectMessageName[] = "norlit-kalvar-autoconnectmsg";
constexpr char kMailErrorCaption[] = "Norlit Kalvar - Fehlermeldung";

void WarningBox(HWND owner, const std::string& text) {
  UI().MessageBox(owner, text, KalvarApplicationTitle, MB_OK | MB_ICONWARNING);
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction and destruction

TDialBas_Dialer::TDialBas_Dialer(Log_TLogObject* DialingLog, Log_TLogObject* SetupLog,
                                 TDialCtrl_Controller* Controller, TSetupImage* SetupImage,
                                 TAnmeldeWizard* SignUpWizardClass, TTrenneDlg* DisconnectDlgClass,
                                 TMailNotificationForm* MailForm)
    : DialingLog(DialingLog),
      SetupLog(SetupLog),
      Controller(Controller),
      SetupImage(SetupImage),
      SignUpWizardClass(SignUpWizardClass),
      DisconnectDlgClass(DisconnectDlgClass),
      MailForm(MailForm) {
  handle_ = AllocateHWnd("TDialBas_Dialer", [this](UINT Msg, WPARAM wParam, LPARAM lParam) {
    return WndProc(Msg, wParam, lParam);
  });
  CommonSettings = std::make_unique<TDialerCommonSettings>();
  CommonSettings->Load();
  DefaultIni = std::make_unique<TDefaultIni>();
  DefaultIni->LoadFromFile(GetProgramFileName("Default.ini"));
  DialInTable = std::make_unique<RASDef_TConnectionList>();
  UserList = std::make_unique<RASDef_TRASUserList>();
  UserList->LoadUsers(cDialDef_BasicPath());
  CurrentUser = std::make_unique<RASDef_TRASUser>();
  std::string last;
  RASDef_TRASUserList::LoadLastUser(cDialDef_BasicPath(), last);
  // CurrentUser is a copy, so that reloading UserList later does not leave it pointing into a
  // freed list. If the last user is unknown, its ID stays empty and AskPassword refuses to dial.
  if (RASDef_TRASUser* u = UserList->FindUser(last)) CurrentUser->Assign(u);
  SetDialing(false);
  Turbo = AutoDialPending = MailDial = false;
  // The number is handed out at run time and is the same for every process that registers this
  // name, so WndProc compares it in its default branch instead of using a case label.
  AutoConnectMessage = RegisterWindowMessage(kAutoConnectMessageName);
  // An empty entry stands in until the first PickEntry, because CurrentNumber and others use the
  // pointer without a check.
  ConnectionInfo = std::make_unique<RASDef_TConnectionInfo>();
  MailHandler = std::make_unique<TServerMessageHandler>(0, DialingLog);
  MailHandler->OnMailError = [this](int Kind, TMailServerAccount* Account, int Code,
                                    const std::exception& E) {
    return MailError(Kind, Account ? Account->Name : std::string(), Code, E.what()) != 0;
  };
  // "this->" is needed: the plain name would mean the constructor's parameter, which is gone when
  // the callback runs.
  MailHandler->OnIsOnline = [this] { return this->Controller && this->Controller->IsOnline(); };
  MailHandler->OnIsIdle = [this] { return this->Controller && this->Controller->IsIdle(); };
  MailHandler->DialerWindow = handle_;
  if (MailForm) {
    MailForm->SetMailHandler(MailHandler.get(), Controller);
    MailHandler->NotifyWindows[0] = MailForm->Handle();
  }
}

// Goes down in two stages. With closing_ set, WndProc still takes the hang-up's state messages but
// no request that could start a dial; with destroying_ set it takes nothing, and only then are the
// members freed. The window goes last, after the controller has dropped its handle.
TDialBas_Dialer::~TDialBas_Dialer() {
  // The main window is going: nothing more is shown, and no new dial starts.
  closing_ = true;
  record_ = TDialBas_InitRecord();
  if (Controller) {
    // The own connection goes the way the user's "Trennen" takes it: its
    // state messages still reach this object, so the hang-up is logged, the
    // online handler and the mail jobs end, and a waiting Hooklib is
    // answered at once instead of at the end of its own wait.
    SetDialing(false);
    try {
      Controller->Disconnect();
    } catch (const std::exception& E) {
      WriteLog(DialingLog, E.what());
    }
    // What the controller posted on the way down.
    ProcessMessages();
    // Normally the disconnected state has answered and cleared the request by now; this covers the
    // case that it did not arrive.
    if (AutoDialPending) NotifyHookLibrary(false);
    AutoDialPending = MailDial = false;
  }
  // What follows processes messages as well; none of them may reach a half
  // destroyed object.
  destroying_ = true;
  try {
    if (Controller && Controller->GetConnectionCount() > 0 &&
        UI().MessageBox(handle_, GetText(0), KalvarApplicationTitle, MB_YESNO | MB_ICONQUESTION) ==
            IDYES)
      Controller->DisconnectAll();
  } catch (const std::exception& E) {
    WriteLog(DialingLog, E.what());
  }
  // The member is already null while the delete runs, so BeforeDisconnect, should it be called
  // meanwhile, skips the handler. The mail handler below goes the same way, after the form has let
  // go of it.
  if (TDialBas_OnlineHandler* h = OnlineHandler.release()) delete h;
  if (MailForm) MailForm->SetMailHandler(nullptr, Controller);
  if (TServerMessageHandler* m = MailHandler.release()) delete m;
  ConnectionInfo.reset();
  // Without a user nothing is written, so the stored last user is not replaced by an empty one.
  if (!CurrentUser->ID.empty()) {
    try {
      RASDef_TRASUserList::SaveLastUser(cDialDef_BasicPath(), CurrentUser->ID);
    } catch (const std::exception& E) {
      WriteLog(DialingLog, E.what());
    }
  }
  UserList.reset();
  CurrentUser.reset();
  DialInTable.reset();
  DefaultIni.reset();
  CommonSettings.reset();
  try {
    TRegHandle().SetCurrentHandle(0);
  } catch (const std::exception& E) {
    WriteLog(DialingLog, E.what());
  }
  // Another object, such as a wizard's dialer, may have registered its own window since; that
  // registration is left alone.
  if (Controller && Controller->NotifyWindow == handle_) Controller->ClearNotifyWindow();
  DeallocateHWnd(handle_);
  handle_ = 0;
}

// The order matters: the controller must know handle_ and the online handler must exist before the
// automatic dial near the end, or its messages and its connect jobs would have nowhere to go.
void TDialBas_Dialer::Init(const TDialBas_InitRecord& Record) {
  record_ = Record;
  SetButtons(Record.Buttons);
  TDialerInternalSettings internal;
  internal.Load();
  // Stored values above 3 are cut, so a 7 is taken as 3; SaveState later writes back the values
  // then in force.
  GlobalSpeedDown = internal.GlobalSpeedDown > 3 ? 3 : internal.GlobalSpeedDown;
  GlobalSpeedUp = internal.GlobalSpeedUp > 3 ? 3 : internal.GlobalSpeedUp;
  Controller->SetNotifyWindow(record_.MainWindow, handle_, [this] { return BeforeDisconnect(); });
  OnlineHandler = DialBasServices().CreateOnlineHandler(handle_, record_.MainWindow, DialingLog,
                                                        CurrentUser.get());
  MailHandler->NotifyWindows[1] = record_.MainWindow;
  uint32_t bits = Buttons;
  bits = DialBasServices().FAQAvailable() ? (bits | DialBas_btFAQ) : (bits & ~DialBas_btFAQ);
  // With the error code passed in, a path that cannot be read counts as missing help instead of
  // throwing.
  std::error_code ec;
  bits = std::filesystem::exists(GetProgramFileName("help/index.html"), ec)
             ? (bits | DialBas_btHelp)
             : (bits & ~DialBas_btHelp);
  bits |= DialBas_btTurbo;
  bits = Turbo ? (bits | DialBas_btTurboOn) : (bits & ~DialBas_btTurboOn);
  SetButtons(bits);
  if (record_.OnSummary) record_.OnSummary(Controller->Summary);
  // Overtaken compares against this value, so it starts from the controller's real state; a line
  // may already be up when the program starts.
  lastState_ = Controller->State;
  if (record_.OnState) record_.OnState(Controller->State);
  PostToMainWindow(WM_DIALER_USERNAME, 0, 0);
  SetFreebie(false, true);
  if (CommonSettings->AutoDialOnStart && !record_.WatcherMode && !record_.AutoDialMode) Connect();
  try {
    TRegHandle().SetCurrentHandle(handle_);
  } catch (const std::exception& E) {
    WriteLog(DialingLog, E.what());
  }
}

void TDialBas_Dialer::SaveState() {
  try {
    TDialerInternalSettings internal;
    // Loads before saving, so that the settings not touched here keep their stored values.
    internal.Load();
    internal.GlobalSpeedDown = GlobalSpeedDown;
    internal.GlobalSpeedUp = GlobalSpeedUp;
    internal.Save();
  } catch (const std::exception& E) {
    WriteLog(DialingLog, E.what());
  }
  // From here on no callback and no post reaches the main window; messages that still arrive
  // change only this object.
  record_ = TDialBas_InitRecord();
  Controller->SetConnectionWindow(0);
}

// ---------------------------------------------------------------------------
// Small helpers

void TDialBas_Dialer::SetButtons(uint32_t Bits) {
  // Buttons keeps the bits as they were asked for. The change made for a running dial goes only
  // into the copy shown, so that it vanishes by itself when Dialing ends.
  Buttons = Bits;
  // While a dial runs the controller's bits may say "nothing connected" (the
  // list is empty between two attempts); the user must still be able to stop
  // the dial and must not start another.
  uint32_t shown = Bits;
  if (Dialing) shown = (shown & ~DialBas_btConnect) | DialBas_btDisconnect;
  if (record_.OnButtons) record_.OnButtons(shown);
}

void TDialBas_Dialer::SetDialing(bool Value) {
  Dialing = Value;
  // With the dial over, states are checked for their order again by Overtaken.
  if (!Value) dialRequested_ = false;
  // The shown bits depend on Dialing, so the same bits have to be sent out again.
  SetButtons(Buttons);
}

void TDialBas_Dialer::PostToMainWindow(UINT Msg, WPARAM wParam, LPARAM lParam) {
  // Before Init and after SaveState there is no main window and the message is dropped.
  if (record_.MainWindow) PostMessage(record_.MainWindow, Msg, wParam, lParam);
}

void TDialBas_Dialer::PostStatus(const std::string& Text) {
  // The message carries no text, so StatusText must be set before it is posted.
  StatusText = Text;
  PostToMainWindow(WM_DIALER_STATUS, 0, 0);
}

std::string TDialBas_Dialer::CurrentNumber() const { return ConnectionInfo->GetNumber(); }

void TDialBas_Dialer::RemoveTariffTimer() {
  // Also called when no timer runs; the zero ID makes a second call harmless.
  if (TariffTimerID != 0 && DialerTimer) DialerTimer->RemoveEvent(TariffTimerID);
  TariffTimerID = 0;
}

void TDialBas_Dialer::SetTariffTimer() {
  RemoveTariffTimer();
  // With no further change ahead, no timer is set. Otherwise the old one has just been removed, so
  // at most one tariff event is pending.
  if (DialerTimer && DialInTable->NextChange < TH_Never)
    TariffTimerID =
        DialerTimer->AddOneShot(WM_DIALER_TARIFFCHANGE, handle_, DialInTable->NextChange);
}

std::string TDialBas_Dialer::GetErrorText(int32_t Code) {
  // Codes 1 to 12 lie at texts 10 to 21, so code 5 reads text 14; other codes give an empty
  // string.
  if (Code < 1 || Code > 12) return std::string();
  return GetText(9 + Code);
}

// ---------------------------------------------------------------------------
// The road of a dial

void TDialBas_Dialer::Connect() {
  if (DebugLogEnabled && Dialing) PostStatus("fDialing ist True!");
  // One dial at a time: a second click, a mail request or Hooklib's request ends here while a dial
  // runs or the controller is busy.
  if (closing_ || Dialing || !Controller->IsIdle()) return;
  std::string number;
  // The steps run in this order and the first that returns false ends the dial before the
  // controller is asked for anything. Rank must precede PickEntry, which takes its entry from the
  // ranking.
  if (AskPassword() && Rank() && PickEntry(number)) Dial(number);
}

bool TDialBas_Dialer::AskPassword() {
  if (CurrentUser->ID.empty()) {
    WriteLog(DialingLog, GetErrorText(1));
    WarningBox(handle_, GetText(1));
    return false;
  }
  // Read anew from the store instead of using UserList, so that a password changed or removed
  // since the start counts at once.
  RASDef_TRASUserList fresh;
  fresh.LoadUsers(cDialDef_BasicPath());
  const RASDef_TRASUser* stored = fresh.FindUser(CurrentUser->ID);
  const std::string password = stored ? stored->Passwd : std::string();
  if (!password.empty()) {
    CurrentUser->Passwd = password;
    return true;
  }
  const std::string typed = UI().PasswordPrompt(CurrentUser->ID, "");
  if (typed.empty()) return false;
  // A typed password is kept in CurrentUser only. As the store still has none, the next Connect
  // asks again, while redials within this dial reuse it.
  CurrentUser->Passwd = typed;
  return true;
}

bool TDialBas_Dialer::Rank() {
  // A new ranking starts a new count, so a redial after a tariff change has the full number of
  // attempts again.
  AttemptCount = 0;
  if (DialCon_TConnector* c = Controller->Connector) {
    c->ResetAttempts();
    c->AuthAllowance = GlobalDialerMode == dmDSL ? 2 : 1;
  }
  std::string message;
  // Filled in both cases: with the reason when loading fails, with details for the debug log when
  // it succeeds.
  if (!DialInTable->LoadDialInTables(message)) {
    WriteLog(DialingLog, message);
    WarningBox(handle_, GetText(2));
    return false;
  }
  WriteDebugLog(DialingLog, " ");
  WriteDebugLog(DialingLog, message);
  try {
    // The program's clock, the one the tariff timer fires by: at the change the
    // ranking must already see the new time window.
    DialInTable->SelectCandidates(CurrentUser->TarifID, Turbo, Now(),
                                  static_cast<TDialerMode>(GlobalDialerMode));
  } catch (const DialEx_EException& E) {
    WriteLog(DialingLog, GetErrorText(3) + " - " + E.Message());
    WarningBox(handle_, GetText(3) + E.Message());
    return false;
  }
  return true;
}

// Takes the next entry from the ranking Rank made and leaves it in ConnectionInfo, which Dial,
// SwitchOnline and ConnectionComplete read. An exception and a missing entry both return false but
// show different texts.
bool TDialBas_Dialer::PickEntry(std::string& Number) {
  RASDef_TConnectionInfo* entry = nullptr;
  try {
    entry = DialInTable->PickConnection();
  } catch (const std::exception&) {
    WriteLog(DialingLog, GetErrorText(6));
    WarningBox(handle_, GetText(4));
    return false;
  }
  if (!entry) {
    WriteLog(DialingLog, GetErrorText(7));
    WarningBox(handle_, GetText(5));
    return false;
  }
  Number = entry->Number;
  // Copied, because the entry belongs to DialInTable, whose lists Rank loads again while a
  // connection may still be using it.
  std::unique_ptr<RASDef_TConnectionInfo> copy = entry->Create();
  copy->Assign(*entry);
  ConnectionInfo = std::move(copy);
  return true;
}

// Builds the eight flags that EncodeUserName works into the user name. DSL gives "00000110"; ISDN
// or analog with an average dial time of 4 and a threshold of 5 gives "00000101", with a threshold
// of 3 "00000100".
std::string TDialBas_Dialer::BuildDialOptions() {
  std::string options = "00000000";
  options[5] = '1';
  if (GlobalDialerMode == dmDSL) options[6] = '1';
  if (GlobalDialerMode == dmISDN || GlobalDialerMode == dmAnalog) {
    int32_t average = 0;
    try {
      average = Controller->ActualProperties->AverageDialTime();
    } catch (const std::exception&) {
      average = 0;
    }
    // An average of 0 means there is no value, or reading it failed; it must not count as a fast
    // dial.
    if (average > 0 && average <= DialInTable->DialTimeThreshold) options[7] = '1';
  }
  return options;
}

// Expects ConnectionInfo to hold the entry that Number came from. Connect, Redial and Rerank all
// come through here, so the limit on attempts holds for each of them.
void TDialBas_Dialer::Dial(const std::string& Number) {
  // A stored number below one (the page refuses it, an older store may hold
  // it) would let no dial start at all.
  const int32_t allowed = std::max<int32_t>(1, CommonSettings->DialAttempts);
  // With three allowed attempts the fourth call finds AttemptCount at 3 and stops here.
  if (AttemptCount >= allowed) {
    WriteLog(DialingLog, GetErrorText(5));
    WarningBox(handle_, GetErrorText(5));
    SetDialing(false);
    PostStatus("");
    SetButtons(Buttons | DialBas_btTurbo | DialBas_btOptions);
    if (AutoDialPending) NotifyHookLibrary(false);
    // Answered: the state 5 of the last attempt came while the dial still ran
    // and left the request standing, so the user's next dial would be taken
    // for Hooklib's and open no start page.
    AutoDialPending = MailDial = false;
    return;
  }
  ++AttemptCount;
  try {
    const std::string options = BuildDialOptions();
    CodedUserName = ConnectionInfo->UserPrefix + EncodeUserName(CurrentUser->ID, options) +
                    ConnectionInfo->UserSuffix;
    std::string numberText;
    if (GlobalDialerMode == dmDSL) {
      numberText = "(DSL-Verbindung über " + ConnectionInfo->UserPrefix + ")";
    } else {
      const TDialerMode mode = static_cast<TDialerMode>(GlobalDialerMode);
      // The prefixes are added for the log only; the controller is given the plain number.
      numberText = DialerGlobalModeSettings.GetAmtziffer(mode) +
                   DialerGlobalModeSettings.GetPreselection(mode) + Number;
    }
    std::string line = Format(GetText(6), {CurrentUser->ID, CurrentUser->TarifID, numberText,
                                           std::to_string(AttemptCount), std::to_string(allowed)});
    const bool bundling = Turbo && GlobalDialerMode == dmISDN;
    if (bundling) line += " " + GetText(7);
    WriteLog(DialingLog, line);
    WriteDebugLog(DialingLog, "modifizierter Benutzername: " + CodedUserName);
    SetButtons(Buttons & ~DialBas_btConnect);
    Controller->Dial(CodedUserName, CurrentUser->Passwd, Number, bundling, handle_);
    // Reached only when the controller took the dial without an exception. It marks the states to
    // come as our own, so that NewControllerState does not discard them as stale.
    dialRequested_ = true;
  } catch (const std::exception& E) {
    WriteLog(DialingLog, E.what());
    WarningBox(handle_, E.what());
    SetDialing(false);
    NotifyHookLibrary(false);
    // Nothing was dialed: the connect button follows the controller again.
    SetButtons((Buttons & ~0xFu) | Controller->StateBits);
  }
}

void TDialBas_Dialer::Disconnect() {
  // Must come before the hang-up: Redial goes on to the next number while Dialing is set, and the
  // disconnected state answers Hooklib only when it is not.
  SetDialing(false);
  try {
    Controller->DisconnectSelect();
  } catch (const std::exception& E) {
    UI().MessageBox(handle_, GetText(9) + "\n\r" + E.what(), KalvarApplicationTitle, MB_OK);
  }
}

void TDialBas_Dialer::SetTurbo(bool On) {
  // In other modes the wish is dropped. Without a line it is only remembered, for the ranking and
  // the next dial; on a standing line the second channel is added or removed at once.
  Turbo = On && GlobalDialerMode == dmISDN;
  try {
    if (Turbo) {
      SetButtons(Buttons | DialBas_btTurboOn);
      if (Controller->State == DialCon_csConnected) Controller->AddChannel();
    } else {
      SetButtons(Buttons & ~DialBas_btTurboOn);
      if (Controller->State == DialCon_csConnectedTurbo) Controller->RemoveChannel();
    }
  } catch (const std::exception& E) {
    WriteLog(DialingLog, E.what());
    WarningBox(handle_, E.what());
  }
}

// ---------------------------------------------------------------------------
// What the main window shows

void TDialBas_Dialer::GetTrafficTotals(DialCon_TTrafficSample& Sample) {
  Controller->GetTrafficTotals(Sample);
}

void TDialBas_Dialer::GetOwnTraffic(uint32_t& Received, uint32_t& Sent, DWORD& Tick,
                                    float& RateReceive, float& RateSend) {
  DialCon_TTrafficSample s;
  // Called on the online handler's thread: a counter read that fails (the
  // line has just gone) must not end that thread. The drop itself reaches us
  // through the state messages; until then the line counts as idle.
  try {
    Controller->GetOwnTraffic(s);
  } catch (const std::exception& E) {
    s = DialCon_TTrafficSample{};
    WriteDebugLog(DialingLog, std::string("TDialBas_Dialer.GetOwnTraffic: ") + E.what());
  }
  Received = s.BytesReceived;
  Sent = s.BytesSent;
  Tick = s.Tick;
  RateReceive = s.RateReceive;
  RateSend = s.RateSend;
}

void TDialBas_Dialer::GetUserName(std::string& Name) { Name = CurrentUser ? CurrentUser->ID : ""; }

void TDialBas_Dialer::GetConnectionStatusText(std::string& Text) {
  Controller->GetStatusText(Text);
}

void TDialBas_Dialer::GetOnlineStatusText(std::string& Text) {
  Text.clear();
  if (OnlineHandler) OnlineHandler->GetStatusText(Text);
}

bool TDialBas_Dialer::BeforeDisconnect() {
  // The controller gets this method as a callback through SetNotifyWindow. Both pointers can be
  // null, for instance in the destructor once the handlers have been released.
  if (OnlineHandler) OnlineHandler->SwitchToOffline();
  if (MailHandler) MailHandler->AbortThreads();
  return true;
}

// Kind 1 stands for deleting, anything else for fetching. The result is 1 in every case, so the
// mail handler's callback gets true.
int32_t TDialBas_Dialer::MailError(int32_t Kind, const std::string& Account, int32_t Code,
                                   const std::string& Message) {
  const std::string start =
      Kind == 1 ? "Beim Löschen der E-Mail von Konto " : "Beim Abruf der E-Mails von Konto ";
  const std::string text = start + Account + " ist ein Fehler aufgetreten: \n\r" + Message;
  WriteLog(DialingLog, text + " (Fehlernummer: " + std::to_string(Code) + ")");
  UI().MessageBox(handle_, text, kMailErrorCaption, MB_OK);
  return 1;
}

void TDialBas_Dialer::ShowMailWindow() {
  if (MailForm) MailForm->ShowNotification();
}

void TDialBas_Dialer::ShowFAQ() {
  const int32_t result = DialBasServices().ShowFAQ();
  if (result == 0) return;
  WarningBox(handle_, DialBasServices().FAQErrorText(result));
  // After a failure the button stays off until the online handler's command 8 or the options form
  // checks the availability again.
  SetButtons(Buttons & ~DialBas_btFAQ);
}

void TDialBas_Dialer::ShowConfiguration(TDialer_OptionenForm* OptionsForm,
                                        const std::string& Caption) {
  const TDialBas_ConfigurationResult r =
      DialBasServices().ShowConfiguration(*this, OptionsForm, Caption);
  // The wizards behind the form may have registered their own windows.
  Controller->SetNotifyWindow(record_.MainWindow, handle_, [this] { return BeforeDisconnect(); });
  // Asks about hanging up only when the connection came up while the form was open, not when the
  // user was online before.
  if (!r.WasOnline && Controller->IsOnline() && DisconnectDlgClass)
    DisconnectDlgClass->Execute(Controller, handle_);
  if (!r.UserChanged) return;
  UserList->LoadUsers(cDialDef_BasicPath());
  std::string newUser;
  RASDef_TRASUserList::LoadNewUser(cDialDef_BasicPath(), newUser);
  // If the new user is not in the list, the current one stays and is saved again as the last user.
  if (RASDef_TRASUser* u = UserList->FindUser(newUser)) CurrentUser->Assign(u);
  RASDef_TRASUserList::SaveLastUser(cDialDef_BasicPath(), CurrentUser->ID);
  PostToMainWindow(WM_DIALER_USERNAME, 0, 0);
  // The ranking depends on the user's tariff, so a standing connection must be judged again;
  // without one Rerank returns at once.
  Rerank(CurrentNumber());
}

int32_t TDialBas_Dialer::ChangeConnectionKind() { return Controller->ShowDeviceOptions(); }

int32_t TDialBas_Dialer::ShowOptions(TDialer_OptionenForm* OptionsForm) {
  const int32_t result = DialBasServices().ShowOptions(*this, OptionsForm);
  // The pages stored what the user chose; the next dial goes by it.
  try {
    CommonSettings->Load();
  } catch (const std::exception& E) {
    WriteLog(DialingLog, E.what());
  }
  SetButtons(DialBasServices().FAQAvailable() ? (Buttons | DialBas_btFAQ)
                                              : (Buttons & ~DialBas_btFAQ));
  return result;
}

// Moves each display level up quickly and down slowly, so that the scale does not jump about. The
// counters are members, since a decision takes several calls.
void TDialBas_Dialer::AdaptTrafficScale(const DialCon_TTrafficSample& Sample, uint8_t& RecvLevel,
                                        uint8_t& SendLevel) {
  // With a limit of 100 for the current level, a rate of 106 counts towards a rise and 104 resets
  // that count; five such samples in a row raise the level. It falls after 60 samples below the
  // next lower level's limit. Index 3 is read as well, so levels needs four entries.
  auto step = [](float rate, const int32_t* levels, uint8_t& level, int32_t& up, int32_t& down) {
    if (level < 3 && rate > levels[level] * 1.05) {
      ++up;
      down = 0;
      if (up >= 5) {
        ++level;
        up = 0;
      }
      return;
    }
    up = 0;
    if (level > 0 && levels[level - 1] > rate) {
      // A nearly idle line, at most 5 percent of the current limit, leaves the down count as it
      // is: a pause in the traffic does not shrink the scale.
      if (rate <= levels[level] * 0.05) return;
      ++down;
      up = 0;
      if (down >= 60) {
        --level;
        down = 0;
      }
    } else {
      down = 0;
    }
  };
  // The levels are used as indexes below, so a caller's larger value is cut first.
  if (RecvLevel > 3) RecvLevel = 3;
  if (SendLevel > 3) SendLevel = 3;
  step(Sample.RateReceive, RecvLevels, RecvLevel, RecvUpCount, RecvDownCount);
  step(Sample.RateSend, SendLevels, SendLevel, SendUpCount, SendDownCount);
}

// ---------------------------------------------------------------------------
// The message side

LRESULT TDialBas_Dialer::WndProc(UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (destroying_) return 0;
  // While the program ends only the hang-up's messages count: no re-rank,
  // no start page, no dial.
  if (closing_ && (Msg == WM_DIALER_TARIFFCHANGE || Msg == WM_DIALER_ONLINECMD ||
                   Msg == WM_DIALER_DIAL || Msg == WM_DIALER_HANGUP))
    return 0;
  switch (Msg) {
    case WM_DIALER_CTRLFLAGS:
      // The controller owns the lowest four bits and the rest belong to this object: 0x35 with a
      // new value of 0x2 becomes 0x32.
      SetButtons((Buttons & ~0xFu) | static_cast<uint32_t>(wParam));
      // A request from Hooklib that came while the old connection was leaving the list is taken up
      // now that a dial would be accepted.
      if (autoDialDeferred_ && (wParam & DialCtrl_sbListEmpty)) {
        autoDialDeferred_ = false;
        AnswerAutoDialRequest();
      }
      return 0;
    case WM_DIALER_CTRLSTATE: NewControllerState(static_cast<uint8_t>(wParam)); return 0;
    case WM_DIALER_CONNSUMMARY:
      if (record_.OnSummary) record_.OnSummary(static_cast<uint8_t>(wParam));
      return 0;
    case WM_DIALER_TARIFFCHANGE:
      WriteDebugLog(DialingLog, "Ein RankingEvent ist eingetreten.");
      Rerank(CurrentNumber());
      return 0;
    case WM_DIALER_ONLINECMD: OnlineCommand(wParam); return 0;
    case WM_DIALER_CMDDONE:
      // Only a failed command matters here: it ends the dial and answers Hooklib, as no state
      // message may follow. Success shows in the states.
      if (lParam == 0) {
        AutoDialPending = MailDial = false;
        SetDialing(false);
        NotifyHookLibrary(false);
        SetButtons(Buttons);
      }
      return 0;
    case WM_DIALER_DIAL:
      // Marks the dial as one for mail, so that ConnectionComplete opens no start page.
      if (wParam == 1) MailDial = true;
      Connect();
      return 0;
    case WM_DIALER_HANGUP: Disconnect(); return 0;
    default:
      // A zero means that registering the name failed; without the test a plain message 0 would be
      // taken for a dial request.
      if (AutoConnectMessage != 0 && Msg == AutoConnectMessage) HandleAutoDialRequest();
      return 0;
  }
}

// Tells whether a state message comes too late to matter: after "disconnected" (5) a delayed
// "disconnecting" (4) or "connected" (2) is old news and would put the buttons and jobs back into
// a state that has passed.
bool TDialBas_Dialer::Overtaken(uint8_t State) const {
  // A line goes 1, 2/3, 4, 5; only a new dial (1) or the evaluation of an
  // error (6, 7) follows its end.
  switch (State) {
    case DialCon_csConnecting:
      return lastState_ == DialCon_csConnected || lastState_ == DialCon_csConnectedTurbo ||
             lastState_ == DialCon_csDisconnecting;
    case DialCon_csConnected:
    case DialCon_csConnectedTurbo:
      return lastState_ == DialCon_csDisconnecting || lastState_ == DialCon_csDisconnected;
    case DialCon_csDisconnecting: return lastState_ == DialCon_csDisconnected;
    // The end of a line and the error states are never held to be stale, so the clean-up tied to
    // them is not skipped.
    default: return false;
  }
}

// Turns one controller state into flags, buttons, mail and online jobs, and shows it last. It can
// be entered again while it waits, because Redial's hang-up and the message box process messages.
void TDialBas_Dialer::NewControllerState(uint8_t State) {
  // Our own dial's states are never stale: a dial that connects at once may
  // report "connected" right after the "disconnected" of the line before.
  if (!dialRequested_ && Overtaken(State)) {
    WriteDebugLog(DialingLog, "Veraltete Zustandsmeldung verworfen: " + std::to_string(State));
    return;
  }
  // Without this, Dialing would still be false when an error arrives, and Redial would give up
  // instead of trying the next number. The inner call clears dialRequested_, so it happens once
  // per dial.
  if (dialRequested_ && State != DialCon_csConnecting && State != DialCon_csDisconnected &&
      State != DialCon_csUnknown && !Dialing) {
    // Our dial went on without its state 1 reaching us: it runs all the same.
    NewControllerState(DialCon_csConnecting);
  }
  lastState_ = State;
  // Numbers each state in order of arrival. If state 7 waits in a box while 8 is handled and
  // shown, 7 finds shownSerial_ at 8 afterwards and is not shown over it.
  const uint32_t serial = ++stateSerial_;
  switch (State) {
    case DialCon_csConnecting:
      // The new line has reported itself; from here on the order of states is reliable and checked
      // again.
      dialRequested_ = false;
      SetDialing(true);
      SetButtons(Buttons & ~(DialBas_btTurbo | DialBas_btOptions));
      break;
    case DialCon_csConnected:
    case DialCon_csConnectedTurbo:
      SetTariffTimer();
      SwitchOnline(State);
      SetDialing(false);
      if (MailForm) PostMessage(MailForm->Handle(), WM_DIALER_MAILSTATE, 3, 0);
      PostMessage(MailHandler->Handle(), WM_DIALER_MAILSTATE, 3, 0);
      SetButtons(Buttons | DialBas_btOptions);
      break;
    case DialCon_csDisconnecting:
      SetButtons(Buttons & ~(DialBas_btTurbo | DialBas_btOptions));
      if (!Dialing && MailForm) PostMessage(MailForm->Handle(), WM_DIALER_MAILSTATE, 4, 0);
      break;
    case DialCon_csDisconnected:
      // A line that dropped: the handler ends its jobs with the last life
      // sign, so that the next connection gets its own.
      if (OnlineHandler) OnlineHandler->SwitchToOffline();
      RemoveTariffTimer();
      SetFreebie(false, true);
      // While a dial runs, this is only the end of one failed attempt and another number may
      // follow. Hooklib is therefore told nothing yet, and its request stays open.
      if (!Dialing) {
        SetButtons(Buttons | DialBas_btTurbo | DialBas_btOptions);
        NotifyHookLibrary(false);
        AutoDialPending = MailDial = false;
        if (MailForm) PostMessage(MailForm->Handle(), WM_DIALER_MAILSTATE, 4, 0);
        PostMessage(MailHandler->Handle(), WM_DIALER_MAILSTATE, 4, 0);
      }
      WriteLog(DialingLog, GetText(22));
      CodedUserName.clear();
      break;
    case DialCon_csError: Redial(); break;
    case DialCon_csFatalError: {
      if (OnlineHandler) OnlineHandler->SwitchToOffline();
      // Unlike a plain error, this one tries no other number: the dial is over and Hooklib gets
      // its answer at once.
      SetDialing(false);
      AutoDialPending = MailDial = false;
      NotifyHookLibrary(false);
      SetButtons(Buttons | DialBas_btTurbo | DialBas_btOptions);
      SetFreebie(false, true);
      std::string error;
      Controller->ActualProperties->GetErrorText(error);
      WarningBox(handle_, GetText(23) + "\r\n" + error);
      break;
    }
    default: break;
  }
  // The action may have waited (a hang-up, a box) while newer states came
  // and were shown: this one is history by now.
  if (serial < shownSerial_) return;
  shownSerial_ = serial;
  if (!destroying_ && record_.OnState) record_.OnState(State);
}

void TDialBas_Dialer::SwitchOnline(uint8_t State) {
  // The completion is posted, not called, so that the rest of the connected state,
  // SetDialing(false) among it, runs before ConnectionComplete.
  if (!OnlineHandler) {
    // Without an online handler there are no connect jobs to wait for: the
    // connection is complete as soon as it is up.
    PostMessage(handle_, WM_DIALER_ONLINECMD, 9, 0);
    return;
  }
  TDialBas_OnlineData d;
  d.MultiLink = State == DialCon_csConnectedTurbo ? 1 : 0;
  try {
    d.AverageDialTime = Controller->ActualProperties->AverageDialTime();
  } catch (const std::exception&) {
    // A missing average is no reason to give up a connection that already stands.
    d.AverageDialTime = 0;
  }
  d.Number = CurrentNumber();
  d.TrafficCallback = [this](uint32_t& R, uint32_t& S, DWORD& T, float& RR, float& RS) {
    GetOwnTraffic(R, S, T, RR, RS);
  };
  d.NoClockMessage = ConnectionInfo->GetNoMessageOnTimeError();
  d.FullUserName = CodedUserName;
  DialCtrl_TOwnConnection own;
  // If the connection has gone again by now, the duration and the log text keep their initial
  // values.
  if (Controller->GetOwnConnectionSnapshot(own)) {
    d.DialDuration = own.AuthDuration;
    d.DialinLogText = own.DialInLogQuery;
  }
  d.TableVersion = DialInTable->TableVersion;
  OnlineHandler->SwitchToOnline(d);
}

// Hangs up the failed attempt and dials the next entry of the same ranking. AttemptCount runs on,
// so Dial still stops at the limit.
void TDialBas_Dialer::Redial() {
  SetButtons(Buttons & ~(DialBas_btTurbo | DialBas_btOptions));
  try {
    Controller->Disconnect();
  } catch (const std::exception& E) {
    WriteLog(DialingLog, E.what());
  }
  // The hang-up processes messages: the user may have cancelled meanwhile, which clears Dialing,
  // or the program may be ending.
  if (destroying_ || !Dialing) return;
  PostStatus("Eine alternative Verbindung wird aufgebaut...");
  std::string number;
  if (PickEntry(number)) {
    Dial(number);
  } else {
    // No further entry: the dial ends here.
    SetDialing(false);
    SetButtons(Buttons | DialBas_btTurbo | DialBas_btOptions);
    if (AutoDialPending) NotifyHookLibrary(false);
    AutoDialPending = MailDial = false;
  }
}

// Carries out the numbered commands sent as WM_DIALER_ONLINECMD. Number 9 finishes a connection
// and also comes from SwitchOnline when there is no online handler.
void TDialBas_Dialer::OnlineCommand(WPARAM Command) {
  switch (Command) {
    case 1: Rerank(CurrentNumber()); break;
    case 3: SetFreebie(false, false); break;
    // Hangs up the own connection directly; the method Disconnect would go through
    // DisconnectSelect.
    case 5: try { Controller->Disconnect();
      } catch (const std::exception& E) {
        WriteLog(DialingLog, E.what());
      }
      break;
    case 7: PostToMainWindow(WM_CLOSE, 0, 0); break;
    case 8:
      SetButtons(DialBasServices().FAQAvailable() ? (Buttons | DialBas_btFAQ)
                                                  : (Buttons & ~DialBas_btFAQ));
      break;
    case 9: ConnectionComplete(); break;
    default: break;
  }
}

void TDialBas_Dialer::ConnectionComplete() {
  SetFreebie(ConnectionInfo->GetFreebie(), false);
  // Hooklib is answered before anything else is opened, so that the program waiting for the line
  // can go on.
  NotifyHookLibrary(true);
  // The start page and the autostart programs belong to a dial the user asked for. MailDial stays
  // set until the line ends or fails.
  if (AutoDialPending || MailDial) {
    AutoDialPending = false;
  } else if (OnlineHandler) {
    OnlineHandler->OpenStartPage();
    OnlineHandler->StartAutoStartPrograms();
  }
  StatusText = GetText(24);
  WriteLog(DialingLog, StatusText);
  PostToMainWindow(WM_DIALER_STATUS, 0, 0);
  // Loaded again so that a choice made since the program started counts for this connection.
  CommonSettings->Load();
  if (CommonSettings->MinAfterDial) PostToMainWindow(WM_DIALER_MINIMIZE, 0, 0);
}

// Ranks anew for a standing connection and keeps the line if its number is still among the
// candidates; otherwise the user decides about dialing again. Returns false only when the user
// chose to redial, true in all other cases.
bool TDialBas_Dialer::Rerank(const std::string& Number) {
  DialCtrl_TOwnConnection own;
  if (!Controller->GetOwnConnectionSnapshot(own)) return true;
  RemoveTariffTimer();
  WriteLog(DialingLog, GetText(30));
  SetFreebie(false, true);
  if (!Rank()) return true;
  RASDef_TConnectionInfo* entry = DialInTable->FindEntryByNumber(Number);
  const TDateTime next = DialInTable->NextChange;
  // A value of 1000000 or more is no real date but stands for no further change, so a fixed text
  // is logged instead.
  const std::string nextText = next < 1000000.0 ? DateTimeToText(next) : GetText(34);
  if (entry) {
    WriteLog(DialingLog, Format(GetText(33), {nextText}));
    std::unique_ptr<RASDef_TConnectionInfo> copy = entry->Create();
    copy->Assign(*entry);
    ConnectionInfo = std::move(copy);
    // The timer was removed above and is set again only if the number still fits. After a refusal
    // it stays off until the next connected state, so the question does not come back at every
    // change.
    SetTariffTimer();
    SetFreebie(ConnectionInfo->GetFreebie(), false);
    return true;
  }
  if (DialBasServices().AskRedial() == kUmwahlDlgUmwaehlen) {
    WriteLog(DialingLog, Format(GetText(31), {nextText}));
    try {
      Controller->Disconnect();
    } catch (const std::exception& E) {
      WriteLog(DialingLog, E.what());
    }
    std::string number;
    // The object may have begun to go down while the hang-up processed messages.
    if (!destroying_ && PickEntry(number)) Dial(number);
    return false;
  }
  WriteLog(DialingLog, GetText(32));
  return true;
}

void TDialBas_Dialer::HandleAutoDialRequest() {
  // Logged here and not in AnswerAutoDialRequest, which runs a second time for a deferred request.
  WriteLog(DialingLog, "AutoDial von DLL");
  AnswerAutoDialRequest();
}

void TDialBas_Dialer::AnswerAutoDialRequest() {
  if (closing_) {
    // The program is ending: no connection will come.
    NotifyHookLibrary(false);
    return;
  }
  // An idle controller leads to a new dial and a running dial takes the request along; when a line
  // already stands, nothing is done here.
  if (!Dialing && Controller->IsIdle()) {
    if (Controller->GetConnectionCount() > 0) {
      // The last connection is down but still on its way out of the list; the
      // controller would refuse a dial now. The request is answered once the
      // list is empty (WM_DIALER_CTRLFLAGS).
      autoDialDeferred_ = true;
      return;
    }
    DialBasServices().BringToFront();
    CommonSettings->Load();
    // A refusal has to reach both sides: WinInet is set offline and Hooklib gets its failure, or
    // it would go on waiting.
    if (CommonSettings->AskUserBeforeAutodial &&
        UI().MessageBox(handle_, GetText(26), GetText(27),
                        MB_YESNO | MB_ICONQUESTION | MB_SYSTEMMODAL) != IDYES) {
      WriteLog(DialingLog, GetText(29));
      tWinInetHttp::SetInternetOffline();
      NotifyHookLibrary(false);
      return;
    }
    // Set before Connect, so that the end of this dial, good or bad, is known to be Hooklib's.
    AutoDialPending = true;
    WriteLog(DialingLog, GetText(28));
    Connect();
  } else if (Dialing) {
    // No second dial: the result of the running one answers the request, and ConnectionComplete
    // then leaves out the start page.
    AutoDialPending = true;
  }
}

// Wakes Hooklib through one of two named events, one for success and one for failure. The names
// are shared with the library, so they must change on both sides together.
bool TDialBas_Dialer::NotifyHookLibrary(bool Success) {
  WriteDebugLog(DialingLog, std::string("Benachrichtige DLL. Ergebnis der Einwahl: ") +
                                (Success ? "True" : "False"));
  HANDLE ev = OpenEvent(Success ? "AutoDialConnect" : "AutoDialConnectFailed");
  // OpenEvent finds existing events only. None means that nobody is waiting, which is the usual
  // case for a dial the user started.
  if (!ev) return false;
  SetEvent(ev);
  CloseHandle(ev);
  return true;
}

void TDialBas_Dialer::SetFreebie(bool Flag, bool LogIt) {
  if (record_.OnFreebie) record_.OnFreebie(Flag);
  // LogIt counts only together with a set Flag: the calls with false and true just switch the
  // display off and write nothing.
  if (LogIt && Flag) WriteLog(DialingLog, GetText(25));
}
