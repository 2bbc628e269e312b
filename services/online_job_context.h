// What the jobs of the online handler work with: the data of the connection
// handed over at the switch online, the thread's run-time state, and the
// handler's services (status line, progress, boxes, the main thread). The
// online handler's thread implements it; tests give their own.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "engine/dialer_all_settings.h"
#include "engine/dialer_pbk_manager.h"
#include "platform/datetime.h"
#include "platform/win_types.h"

class Log_TLogObject;
class TUICancel;
class tWinInetHttp;

// The connection's data, as the dialer object hands them over.
struct TOnlineConnectionData {
  uint8_t MultiLink = 0;  // 1 when connected on two channels
  int32_t AverageDialTime = 0;
  std::string Number;
  // The own connection's byte counters, sample tick and rates.
  std::function<void(uint32_t& Received, uint32_t& Sent, DWORD& Tick, float& RateReceive,
                     float& RateSend)>
      TrafficCallback;
  bool NoClockMessage = false;
  std::string FullUserName;
  uint32_t DialDuration = 0;
  std::string DialinLogText;  // a query fragment
  TDateTime TableVersion = 0;
};

// The thread's run-time state that the jobs share. Counters are unsigned and
// their differences taken modulo 2^32: a line counter that wraps between two
// passes is traffic, not a negative amount.
struct TOnlineRunState {
  uint32_t BytesReceived = 0;
  uint32_t BytesSent = 0;
  uint32_t TrafficTotal = 0;          // Received + Sent, modulo 2^32
  uint32_t PreviousTrafficTotal = 0;  // the total at the end of the previous pass
  DWORD LastTrafficTick = 0;          // the connect or the last pass with traffic
  bool IdleDisconnectDone = false;
  DWORD ConnectTick = 0;
  bool JobsPending = false;
  bool JobsDone = false;
  int32_t UpdateResult = 0;
};

class TOnlineJobContext {
 public:
  virtual ~TOnlineJobContext() = default;

  // Whether the jobs go on: online and not terminated.
  virtual bool Active() = 0;
  // Online and not terminated is not asked: the final life sign runs after the
  // switch offline and stops only when the thread ends.
  virtual bool Terminated() = 0;
  // Sets the status line and tells the main window (WM_DIALER_ONLINESTATUS);
  // an empty text is set without a message.
  virtual void SetStatusText(const std::string& Text) = 0;
  virtual std::string GetStatusText() = 0;
  // Posts WM_DIALER_ONLINECMD with the command to the dialer object.
  virtual void PostCommand(WPARAM Command) = 0;
  // The progress callback of the jobs' requests (false cancels: offline or
  // ended) and that of the life sign (false only when ended).
  virtual bool ReportProgress(tWinInetHttp* Sender) = 0;
  virtual bool ReportLifeSignProgress(tWinInetHttp* Sender) = 0;
  // A system message box of the jobs: no owner, brought to the foreground,
  // the caption "Norlit Kalvar" (text 29); a switch offline ends it with its
  // cancelling answer (ClosedAnswer of the button set).
  virtual int MessageBox(const std::string& Text, UINT Flags) = 0;
  // Runs fn on the main thread and waits for it (the forms of the jobs).
  virtual void RunOnMainThread(const std::function<void()>& Fn) = 0;
  // The token that a switch offline cancels: forms shown for the jobs close
  // with their cancelling answer when it fires.
  virtual TUICancel& Cancel() = 0;

  virtual Log_TLogObject* Log() = 0;
  virtual TAllSettings& Settings() = 0;
  // A copy of the account taken at the switch online; the jobs never write
  // the dialer object's record.
  virtual const RASDef_TRASUser& User() = 0;
  // The tariff check found another tariff id: the copy takes it at once; the
  // dialer object's record and the registry's account list are written on the
  // main thread.
  virtual void ReportNewTariff(const std::string& TariffID) = 0;
  virtual const TOnlineConnectionData& Connection() = 0;
  virtual TOnlineRunState& State() = 0;
  // The tick count (injectable in tests).
  virtual DWORD Tick() = 0;
};
