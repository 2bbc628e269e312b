/*
 * Carries out the provider-side jobs of a connection on one worker thread and applies their
 * results on the main thread. The handler object owns the worker and a hidden message window. The
 * worker goes through connect jobs, a pause, the online passes and a closing life sign, then
 * suspends itself until the next switch online resumes it. Going offline clears FOnline first,
 * then cancels and wakes, so a worker that wakes up already sees the new state. The main thread
 * writes the connection data and the account copy only while the worker is suspended; status text
 * and reported tariff cross between the threads under FLock.
 */
#include "services/online_handler.h"

#include <cstdlib>

#include "engine/dialer_pbk_manager.h"
#include "engine/dialer_settings.h"
#include "foundation/dialer_defs.h"
#include "foundation/dialer_exceptions.h"
#include "foundation/dialer_msgs.h"
#include "foundation/dialer_utils.h"
#include "foundation/http_app.h"
#include "foundation/log_file_thread.h"
#include "foundation/str_help.h"
#include "foundation/sys_utils.h"
#include "foundation/text_db_client.h"
#include "foundation/version_hdl.h"
#include "foundation/win_inet_http.h"
#include "platform/kernel/kernel.h"
#include "platform/messages/messages.h"
#include "platform/shell/shell.h"
#include "services/after_connect_jobs.h"
#include "services/faq.h"
#include "services/idle_watch.h"
#include "services/provider_requests.h"

namespace {

const TTextDBLookup GetText(84);

// The handler's own message: the tariff check found another tariff id.
constexpr UINT WM_ONLINE_NEWTARIFF = WM_USER + 300;

// Every request of the handler counts here; each 101st call adds a dot.
std::atomic<int32_t> ProgressCounter{0};

std::atomic<THttpLibraryLoader> HttpLoader{nullptr};

// How long a switch waits for a thread that still finishes its last requests.
constexpr DWORD kWindDownWait = 60000;

bool IsWebAddress(const std::string& url) {
  const std::string head = LowerCase(url.substr(0, 8));
  return head.rfind("http://", 0) == 0 || head.rfind("https://", 0) == 0;
}

// The file name part of a path (after the last "/" or "\").
std::string FileNamePart(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void SetOnlineHandlerHttpLoader(THttpLibraryLoader Loader) { HttpLoader = Loader; }

// ---------------------------------------------------------------------------
// The thread

TDialerOnlineHandlerThread::TDialerOnlineHandlerThread(HWND CommandWindow, HWND StatusWindow,
                                                       Log_TLogObject* ConnectionLog,
                                                       RASDef_TRASUser* RASUser, HWND TariffWindow)
    : TThread(true),
      CommandWindow(CommandWindow),
      StatusWindow(StatusWindow),
      ConnectionLog(ConnectionLog),
      FRASUser(RASUser),
      FTariffWindow(TariffWindow),
      FSettings(std::make_unique<TAllSettings>()) {
  // The loader is read once, here, so a replacement counts only for threads constructed later.
  // Loading in the constructor lets a failure reach the creator as an exception instead of
  // appearing inside the worker.
  const THttpLibraryLoader load = HttpLoader.load();
  if ((load ? load : &tWinInetHttp::LoadWinInet)(GetFileVersionString("/proc/self/exe")) == 0)
    throw DialEx_EException("%s", 0, {GetText(99)});
}

TDialerOnlineHandlerThread::~TDialerOnlineHandlerThread() {
  // Freed by itself after Abandon: it has already ended.
  if (GetCurrentThreadId() == ThreadID()) return;
  // Terminate comes before Resume: a suspended worker then wakes, finds the flag and leaves
  // Execute without starting another round. Cancel and the event do the same for a worker that is
  // busy or pausing. WaitFor has to be last, because the members that the worker uses are
  // destroyed right afterwards.
  TThread::Terminate();
  FCancel.Cancel();
  FWakeUpEvent.SetEvent();
  Resume();
  WaitFor();
}

// Meant for the moment when the worker is blocked in RunOnMainThread: it cannot end before that
// call returns, so FreeOnTerminate is set in time even though it comes last. No Resume is needed,
// as the worker is waiting and not suspended.
void TDialerOnlineHandlerThread::Abandon() {
  FOnline = false;
  TThread::Terminate();
  FCancel.Cancel();
  FWakeUpEvent.SetEvent();
  FreeOnTerminate = true;
}

void TDialerOnlineHandlerThread::SetPassTimes(DWORD PassInterval, DWORD JobsDelay) {
  FPassInterval = PassInterval;
  FJobsDelay = JobsDelay;
}

// False means that the time ran out. A finished thread counts as well, since it will never suspend
// again. Messages are served meanwhile because the worker may itself need the main thread for a
// synchronised call.
bool TDialerOnlineHandlerThread::WaitUntilSuspended(DWORD TimeoutMs) {
  return WaitServingMessages([this] { return Suspended() || Finished(); }, TimeoutMs, true);
}

void TDialerOnlineHandlerThread::SwitchThreadToOnline(const TOnlineConnectionData& Data) {
  // Still online (the second channel), or the previous connection's last
  // requests still run: those the new connection waits for, then it gets its
  // own jobs.
  if (!Suspended() && (FOnline || !WaitUntilSuspended(kWindDownWait))) {
    WriteDebugLog(ConnectionLog,
                  "Fehler: OnlineHandler-Thread nicht suspended beim Aufruf von "
                  "SwitchThreadToOnline. Resume nicht aufgerufen.");
    return;
  }
  // From here to Resume the worker is suspended, so these fields need no lock. The account is
  // copied so that later changes to the main thread's record do not reach the worker in the middle
  // of a connection.
  FConnection = Data;
  if (FRASUser) FUser.Assign(FRASUser);
  FState.IdleDisconnectDone = false;
  // The last switch offline left this cancelled; without the reset the new connection's message
  // boxes would start out cancelled.
  FCancel.Reset();
  SetStatusText(GetText(93));
  // Must be set before Resume: the worker tests it as soon as it wakes and would otherwise send
  // only the offline life sign and suspend again.
  FOnline = true;
  Resume();
}

void TDialerOnlineHandlerThread::SwitchThreadToOffline() {
  if (!FOnline) {
    // Already offline; a thread that still ends its jobs is left to do so.
    return;
  }
  FOnline = false;
  FCancel.Cancel();
  FWakeUpEvent.SetEvent();
  // Called from inside a form that the thread is waiting for (a line drop
  // while the update dialog is open): the thread goes on once that form has
  // returned, so waiting here could never end.
  if (FMainCallRunning) return;
  // A worker that is still busy after this wait is left to finish; the next switch online waits
  // for it again before it hands over new data.
  WaitUntilSuspended(kWindDownWait);
}

// One turn of the loop serves one connection. If the line drops during the connect jobs, the pause
// returns at once, the online loop is skipped and the offline life sign still goes out.
// Termination skips that sign too.
void TDialerOnlineHandlerThread::Execute() {
  while (!TThread::Terminated()) {
    if (FOnline && !TThread::Terminated()) RunConnectJobs();
    WaitForNextPass();
    if (FOnline && !TThread::Terminated()) RunOnlineLoop();
    if (!TThread::Terminated()) RunOfflineJobs();
    if (!TThread::Terminated()) Suspend();
  }
}

void TDialerOnlineHandlerThread::RunConnectJobs() {
  // Loaded anew for each connection, so settings stored since the last one take effect.
  FSettings->CommonSettings()->Load();
  FSettings->InternalSettings()->Load();
  FState.LastTrafficTick = FState.ConnectTick = Tick();
  tWinInetHttp::SetInternetOnline();
  if (Active()) SendLifeSign(*this, true);
  if (Active()) SendDialinLog(*this);
  // Posted only after the life sign and the dial-in log, and not at all if the line went down
  // while they were being sent.
  if (FOnline) PostCommand(9);
}

void TDialerOnlineHandlerThread::WaitForNextPass() {
  if (!Active()) return;
  // The event stays set until it is reset, so a wake-up from an earlier switch would end this
  // pause at once.
  FWakeUpEvent.ResetEvent();
  if (!Active()) return;  // a switch offline between the check and the reset
  // With the default delay of 30000 ms, connect jobs that took 12000 ms leave a wait of 18000 ms,
  // and jobs that took 35000 ms leave none. The unsigned subtraction stays right when the tick
  // counter wraps round.
  if (!FState.JobsDone) {
    // The rest of the delay after the connect; slow connect jobs leave none.
    const DWORD elapsed = Tick() - FState.ConnectTick;
    const DWORD delay = FJobsDelay;
    if (elapsed < delay) FWakeUpEvent.WaitFor(delay - elapsed);
    FState.JobsPending = true;
    return;
  }
  FWakeUpEvent.WaitFor(FPassInterval);
}

void TDialerOnlineHandlerThread::RunOnlineLoop() {
  // Each job may take long, so the state is tested again between them and a dropped line ends the
  // pass early.
  while (Active()) {
    if (FState.JobsPending) {
      RunAfterConnectJobs(*this);
    } else {
      CheckFAQOnceADay(*this);
      if (Active()) WatchIdleConnection(*this);
      if (Active()) SendLifeSign(*this, true);
      TakeTrafficSnapshot(*this);
    }
    WaitForNextPass();
  }
}

void TDialerOnlineHandlerThread::RunOfflineJobs() { SendLifeSign(*this, false); }

bool TDialerOnlineHandlerThread::Active() { return FOnline && !TThread::Terminated(); }

DWORD TDialerOnlineHandlerThread::Tick() { return GetTickCount(); }

void TDialerOnlineHandlerThread::PostStatus() {
  PostMessage(StatusWindow, WM_DIALER_ONLINESTATUS, 0, 0);
}

void TDialerOnlineHandlerThread::SetStatusText(const std::string& Text) {
  {
    std::lock_guard<std::mutex> g(FLock);
    FStatusText = Text;
  }
  // Posted after the lock is released. The message carries no text; the receiver fetches it with
  // GetStatusText. An empty text clears the line silently and also stops the progress dots.
  if (!Text.empty()) PostStatus();
}

std::string TDialerOnlineHandlerThread::GetStatusText() {
  std::lock_guard<std::mutex> g(FLock);
  return FStatusText;
}

void TDialerOnlineHandlerThread::PostCommand(WPARAM Command) {
  PostMessage(CommandWindow, WM_DIALER_ONLINECMD, Command, 0);
}

bool TDialerOnlineHandlerThread::ReportLifeSignProgress(tWinInetHttp*) {
  // While the status text is empty the counter is not set back, so the first call after a new text
  // adds its dot at once.
  if (++ProgressCounter > 100) {
    bool post = false;
    {
      std::lock_guard<std::mutex> g(FLock);
      if (!FStatusText.empty()) {
        FStatusText += ".";
        ProgressCounter = 0;
        post = true;
      }
    }
    if (post) PostStatus();
  }
  return !TThread::Terminated();
}

// Unlike the life sign's callback, this one also ends a request when the line is given up. The
// life sign's must go on then, because the last sign is sent with FOnline already false.
bool TDialerOnlineHandlerThread::ReportProgress(tWinInetHttp* Sender) {
  return ReportLifeSignProgress(Sender) && FOnline;
}

int TDialerOnlineHandlerThread::MessageBox(const std::string& Text, UINT Flags) {
  // Tied to FCancel, so that a switch offline or the thread's end does not have to wait for the
  // user's answer.
  return UI().CancellableMessageBox(0, Text, GetText(29), Flags | MB_SETFOREGROUND, FCancel);
}

void TDialerOnlineHandlerThread::RunOnMainThread(const std::function<void()>& Fn) {
  Synchronize([&] {
    // Set inside the synchronised call, so it is true only while Fn occupies the main thread. It
    // must be cleared on an exception too, or later switches offline would no longer wait for the
    // worker.
    FMainCallRunning = true;
    try {
      Fn();
    } catch (...) {
      FMainCallRunning = false;
      throw;
    }
    FMainCallRunning = false;
  });
}

void TDialerOnlineHandlerThread::ReportNewTariff(const std::string& TariffID) {
  FUser.TarifID = TariffID;
  {
    // User and tariff are stored as a pair, so the main thread cannot read one without the other.
    // A second report before the first is fetched replaces it; the message left over then finds
    // nothing pending.
    std::lock_guard<std::mutex> g(FLock);
    FNewTariffUser = FUser.ID;
    FNewTariff = TariffID;
    FNewTariffPending = true;
  }
  PostMessage(FTariffWindow, WM_ONLINE_NEWTARIFF, 0, 0);
}

bool TDialerOnlineHandlerThread::TakeNewTariff(std::string& UserID, std::string& TariffID) {
  std::lock_guard<std::mutex> g(FLock);
  if (!FNewTariffPending) return false;
  FNewTariffPending = false;
  UserID = FNewTariffUser;
  TariffID = FNewTariff;
  return true;
}

// ---------------------------------------------------------------------------
// The handler

TDialerOnlineHandler::TDialerOnlineHandler(HWND CommandWindow, HWND StatusWindow,
                                           Log_TLogObject* ConnectionLog, RASDef_TRASUser* RASUser)
    : FRASUser(RASUser) {
  // The window comes first because the worker needs its handle. If the worker's constructor
  // throws, this object's destructor does not run, so the window is released by hand.
  FHandle = AllocateHWnd("TDialerOnlineHandler",
                         [this](UINT m, WPARAM w, LPARAM l) { return WndProc(m, w, l); });
  try {
    FThread = std::make_unique<TDialerOnlineHandlerThread>(CommandWindow, StatusWindow,
                                                           ConnectionLog, RASUser, FHandle);
  } catch (...) {
    DeallocateHWnd(FHandle);
    throw;
  }
  // Shorter passes for the tests of the whole program.
  if (const char* env = std::getenv("KALVAR_ONLINE_PASS_MS"); env && *env) {
    const long pass = std::strtol(env, nullptr, 10);
    // The delay keeps the default ratio of a quarter: a pass of 2000 ms gives 500 ms. Values
    // outside 1 to 120000 leave the defaults in place.
    if (pass > 0 && pass <= 120000)
      FThread->SetPassTimes(static_cast<DWORD>(pass), static_cast<DWORD>(pass / 4));
  }
}

TDialerOnlineHandler::~TDialerOnlineHandler() {
  SwitchToOffline();
  if (FThread->MainCallRunning()) {
    // The handler goes while a form of its thread is open below us (the
    // program ends from inside that form): the thread cannot end before the
    // form has returned, so it is left to free itself then.
    FThread.release()->Abandon();
  }
  // Does nothing after a release. Otherwise it waits for the worker's end, and only then may the
  // window go to which the worker posts.
  FThread.reset();
  DeallocateHWnd(FHandle);
}

void TDialerOnlineHandler::SwitchToOnline(const TOnlineConnectionData& Data) {
  FThread->SwitchThreadToOnline(Data);
}

void TDialerOnlineHandler::SwitchToOffline() { FThread->SwitchThreadToOffline(); }

void TDialerOnlineHandler::GetStatusText(std::string& Text) { Text = FThread->GetStatusText(); }

LRESULT TDialerOnlineHandler::WndProc(UINT Msg, WPARAM, LPARAM) {
  if (Msg == WM_ONLINE_NEWTARIFF) StoreNewTariff();
  return 0;
}

void TDialerOnlineHandler::StoreNewTariff() {
  std::string user, tariff;
  if (!FThread->TakeNewTariff(user, tariff)) return;
  // The account may have been changed meanwhile: only its own record changes.
  if (FRASUser && FRASUser->ID == user) FRASUser->TarifID = tariff;
  // The stored list is read afresh and only this account's tariff is changed in it. An account
  // that is no longer stored is not added again.
  RASDef_TRASUserList list;
  list.LoadUsers(cDialDef_BasicPath());
  if (RASDef_TRASUser* stored = list.FindUser(user)) {
    stored->TarifID = tariff;
    list.SaveUsers(cDialDef_BasicPath());
  }
}

void TDialerOnlineHandler::OpenStartPage() {
  TDialerCommonSettings common;
  common.Load();
  if (common.StartURL.empty()) {
    common.StartURL = FThread->Settings().DefaultIni()->StartURL;
    common.Save();
  }
  OpenURLInBrowser(common.StartURL, common.AutoBrowserStart);
  FThread->SetStatusText("");
}

void TDialerOnlineHandler::OpenURLInBrowser(std::string URL, bool AutoBrowserStart) {
  const TDefaultIni& ini = *FThread->Settings().DefaultIni();
  const TOnlineConnectionData& c = FThread->Connection();
  // Only the provider's own start page gets the connection data; an address that the user entered
  // is opened unchanged.
  if (ini.ExtendedStartURLInfo && URL == ini.StartURL)
    URL += "?multilink=" + std::to_string(c.MultiLink) +
           "&dialtime=" + std::to_string(c.AverageDialTime) +
           "&tarifid=" + HTTPEncode(FRASUser ? FRASUser->TarifID : FThread->User().TarifID);
  if (!AutoBrowserStart) return;
  const std::string browser = ExtractProgramPath(GetDefaultBrowserCommand());
  if (browser.empty()) return;
  // Only web addresses go to the browser, as one argument of its own.
  if (!IsWebAddress(URL)) {
    WriteLog(FThread->ConnectionLog, "Die Startseite ist keine Web-Adresse: " + URL);
    return;
  }
  FThread->SetStatusText(GetText(36));
  StartProcessArgv({browser, URL}, "", nullptr, false);
}

void TDialerOnlineHandler::StartAutoStartPrograms() {
  TDialerCommonSettings common;
  common.Load();
  TKV_AutoStartEntryList& list = common.AutoStart;
  if (list.Count() == 0) return;
  FThread->SetStatusText("Starte Anwenderprogramme");
  for (int i = 0; i < list.Count(); ++i) {
    TKV_AutoStartEntry* e = list[i];
    const TDateTime now = Now();
    // Mode 1 starts at every call, mode 0 once per calendar day: the cast drops the time of day,
    // so 45000.9 followed by 45001.1 is due, but 45001.1 followed by 45001.8 is not.
    const bool due = e->Mode == 1 || (e->Mode == 0 && static_cast<int64_t>(now) >
                                                          static_cast<int64_t>(e->LastExecuted));
    if (!due) continue;
    std::vector<std::string> argv{e->Path};
    for (std::string& a : SplitArguments(e->CmdLine)) argv.push_back(std::move(a));
    const std::string name = FileNamePart(e->Path);
    if (StartProcessArgv(argv, "", nullptr, false)) {
      // Noted only on success, so a daily program that failed to start is tried again at the next
      // call.
      e->LastExecuted = now;
      WriteLog(FThread->ConnectionLog,
               Format("Programm %s gestartet um %s.", {name, DateTimeToText(now)}));
    } else {
      const std::string text =
          Format("Beim Versuch, das Programm %s zu starten, ist ein Fehler aufgetreten!", {name});
      WriteLog(FThread->ConnectionLog, text);
      UI().MessageBox(0, text, GetText(29), MB_OK | MB_ICONEXCLAMATION | MB_SETFOREGROUND);
    }
  }
  list.SaveToRegistry(SettingsKeyPath("common") + "\\autostart");
}
