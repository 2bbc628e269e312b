// The online handler: the provider-side work of a connection of the program's
// own, on one worker thread that sleeps (suspended) while there is no
// connection. Switching online hands it the connection's data; it then sends
// the life sign and the dial-in log, posts command 9, runs the after-connect
// chain once per program run and the while-online passes; switching offline
// sends a last life sign before the thread suspends itself. Results reach the
// program only as posted messages.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "engine/dialer_all_settings.h"
#include "engine/dialer_pbk_manager.h"
#include "platform/threads/threads.h"
#include "platform/ui/ui.h"
#include "services/online_job_context.h"

class Log_TLogObject;

// How the handler's thread loads the HTTP library: tWinInetHttp::LoadWinInet
// unless a test puts a loader of its own in (null restores it), so that the
// path of a library that cannot be loaded can be tried.
using THttpLibraryLoader = BYTE (*)(const std::string& UserAgent);
void SetOnlineHandlerHttpLoader(THttpLibraryLoader Loader);

class TDialerOnlineHandlerThread : public TThread, public TOnlineJobContext {
 public:
  // Raises (text 99) when the HTTP library is not usable.
  TDialerOnlineHandlerThread(HWND CommandWindow, HWND StatusWindow, Log_TLogObject* ConnectionLog,
                             RASDef_TRASUser* RASUser, HWND TariffWindow);
  ~TDialerOnlineHandlerThread() override;

  // Main thread.
  void SwitchThreadToOnline(const TOnlineConnectionData& Data);
  void SwitchThreadToOffline();
  bool Online() const { return FOnline; }
  // The time between two while-online passes (120000 ms) and the rest after
  // the connect before the after-connect chain runs (30000 ms).
  void SetPassTimes(DWORD PassInterval, DWORD JobsDelay);
  // Whether a synchronised call of the thread runs on the main thread now.
  bool MainCallRunning() const { return FMainCallRunning; }
  // Ends the thread without waiting for it; it frees itself when it has
  // ended. For an owner that cannot wait (see ~TDialerOnlineHandler).
  void Abandon();

  // TOnlineJobContext
  bool Active() override;
  bool Terminated() override { return TThread::Terminated(); }
  void SetStatusText(const std::string& Text) override;
  std::string GetStatusText() override;
  void PostCommand(WPARAM Command) override;
  bool ReportProgress(tWinInetHttp* Sender) override;
  bool ReportLifeSignProgress(tWinInetHttp* Sender) override;
  int MessageBox(const std::string& Text, UINT Flags) override;
  void RunOnMainThread(const std::function<void()>& Fn) override;
  TUICancel& Cancel() override { return FCancel; }
  Log_TLogObject* Log() override { return ConnectionLog; }
  TAllSettings& Settings() override { return *FSettings; }
  const RASDef_TRASUser& User() override { return FUser; }
  void ReportNewTariff(const std::string& TariffID) override;
  const TOnlineConnectionData& Connection() override { return FConnection; }
  TOnlineRunState& State() override { return FState; }
  DWORD Tick() override;

  // The tariff id last reported by the tariff check and the account it
  // belongs to (read by the handler on the main thread).
  bool TakeNewTariff(std::string& UserID, std::string& TariffID);

  const HWND CommandWindow;
  const HWND StatusWindow;
  Log_TLogObject* const ConnectionLog;

 protected:
  void Execute() override;

 private:
  void RunConnectJobs();
  void WaitForNextPass();
  void RunOnlineLoop();
  void RunOfflineJobs();
  void PostStatus();
  // Waits on the main thread, serving messages, until the thread has
  // suspended itself (at most TimeoutMs).
  bool WaitUntilSuspended(DWORD TimeoutMs);

  RASDef_TRASUser* const FRASUser;
  const HWND FTariffWindow;
  std::unique_ptr<TAllSettings> FSettings;
  TEvent FWakeUpEvent{true, true};
  std::atomic<bool> FOnline{false};
  // A synchronised call of this thread runs on the main thread.
  std::atomic<bool> FMainCallRunning{false};
  TUICancel FCancel;
  TOnlineConnectionData FConnection;  // written only while the thread is suspended
  RASDef_TRASUser FUser;              // the worker's copy of the account
  TOnlineRunState FState;
  std::atomic<DWORD> FPassInterval{120000};
  std::atomic<DWORD> FJobsDelay{30000};
  std::mutex FLock;  // the status text and the reported tariff
  std::string FStatusText;
  std::string FNewTariffUser, FNewTariff;
  bool FNewTariffPending = false;
};

class TDialerOnlineHandler {
 public:
  // RASUser is the dialer object's record of the current account: read at
  // every switch online, written here (main thread) when the tariff changed.
  TDialerOnlineHandler(HWND CommandWindow, HWND StatusWindow, Log_TLogObject* ConnectionLog,
                       RASDef_TRASUser* RASUser);
  ~TDialerOnlineHandler();
  TDialerOnlineHandler(const TDialerOnlineHandler&) = delete;
  TDialerOnlineHandler& operator=(const TDialerOnlineHandler&) = delete;

  void SwitchToOnline(const TOnlineConnectionData& Data);
  void SwitchToOffline();
  // Command 9 on the main thread: the start page and the autostart programs.
  void OpenStartPage();
  void StartAutoStartPrograms();
  void GetStatusText(std::string& Text);

  HWND Handle() const { return FHandle; }
  TDialerOnlineHandlerThread* Thread() const { return FThread.get(); }

 private:
  LRESULT WndProc(UINT Msg, WPARAM wParam, LPARAM lParam);
  void StoreNewTariff();
  void OpenURLInBrowser(std::string URL, bool AutoBrowserStart);

  RASDef_TRASUser* const FRASUser;
  HWND FHandle = 0;
  std::unique_ptr<TDialerOnlineHandlerThread> FThread;
};
