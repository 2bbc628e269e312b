// The online handler as its jobs see it, without its thread: plain fields the
// test sets and reads, records of what the jobs asked for, and the jobs' boxes
// through the installed user interface (ScriptedUI in the tests).
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/dialer_all_settings.h"
#include "engine/dialer_pbk_manager.h"
#include "foundation/text_db_client.h"
#include "platform/kernel/kernel.h"
#include "platform/ui/ui.h"
#include "services/online_job_context.h"
#include "support/capture_log.h"

namespace kalvar::test {

class FakeOnlineContext : public TOnlineJobContext {
 public:
  // Online until the test switches offline (a hang-up from another thread).
  std::atomic<bool> active{true};
  // The tick the jobs see; unset, the real tick count.
  std::optional<DWORD> now;
  // The line's byte counters that UseTrafficCounters reports.
  uint32_t received = 0;
  uint32_t sent = 0;

  std::vector<WPARAM> posted;
  std::string status;                    // the status line as it stands
  std::vector<std::string> statusTexts;  // every text set but the empty one
  std::vector<std::string> reportedTariffs;
  int mainThreadRuns = 0;

  TUICancel cancel;
  CaptureLog log;
  TAllSettings settings;
  RASDef_TRASUser user;
  TOnlineConnectionData connection;
  TOnlineRunState state;

  // The connection's traffic callback reports the counters above at the
  // current tick.
  void UseTrafficCounters() {
    connection.TrafficCallback = [this](uint32_t& r, uint32_t& s, DWORD& tick, float& rateR,
                                        float& rateS) {
      r = received;
      s = sent;
      tick = Tick();
      rateR = rateS = 0;
    };
  }
  // A fresh connection: nothing recorded, counters and run state at zero.
  void Reset() {
    received = sent = 0;
    posted.clear();
    status.clear();
    statusTexts.clear();
    reportedTariffs.clear();
    mainThreadRuns = 0;
    log.Clear();
    state = {};
  }

  bool Active() override { return active; }
  bool Terminated() override { return false; }
  void SetStatusText(const std::string& Text) override {
    status = Text;
    if (!Text.empty()) statusTexts.push_back(Text);
  }
  std::string GetStatusText() override { return status; }
  void PostCommand(WPARAM Command) override { posted.push_back(Command); }
  bool ReportProgress(tWinInetHttp*) override { return active; }
  bool ReportLifeSignProgress(tWinInetHttp*) override { return true; }
  // As the handler shows them: no owner, in the foreground, the program's
  // caption, ended by a switch offline.
  int MessageBox(const std::string& Text, UINT Flags) override {
    return UI().CancellableMessageBox(0, Text, GetDBText(84, 29), Flags | MB_SETFOREGROUND, cancel);
  }
  // The test's thread is the main thread.
  void RunOnMainThread(const std::function<void()>& Fn) override {
    ++mainThreadRuns;
    Fn();
  }
  TUICancel& Cancel() override { return cancel; }
  Log_TLogObject* Log() override { return &log; }
  TAllSettings& Settings() override { return settings; }
  const RASDef_TRASUser& User() override { return user; }
  void ReportNewTariff(const std::string& TariffID) override {
    reportedTariffs.push_back(TariffID);
    user.TarifID = TariffID;
  }
  const TOnlineConnectionData& Connection() override { return connection; }
  TOnlineRunState& State() override { return state; }
  DWORD Tick() override { return now ? *now : GetTickCount(); }
};

}  // namespace kalvar::test
