// The RAS connector against a real kalvar-rasd: its own dial program folder,
// the service started with the test's configuration, a window that records
// what the connector posts, and the connection list the connector fills.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/dialer_ras_connector.h"
#include "engine/dialer_settings.h"
#include "foundation/dialer_defs.h"
#include "foundation/dialer_msgs.h"
#include "foundation/log_file_thread.h"
#include "platform/kernel/kernel.h"
#include "platform/messages/messages.h"
#include "platform/registry/registry.h"
#include "platform/shell/shell.h"
#include "platform/ui/ui.h"
#include "support/capture_log.h"
#include "support/dial_program_folder.h"
#include "support/rasd_process.h"
#include "support/serve_until.h"

namespace kalvar::test {

// The service's configuration the connector tests dial with: two ISDN
// adapters, a modem and (with withDsl) a PPPoE adapter, the accounts "kunde*"
// with "geheim", a remote side that answers after answerMs, then extra.
inline std::string RasdDialConfig(int answerMs, const std::string& extra = "",
                                  bool withDsl = true) {
  std::string c = "[devices]\nISDN-Adapter=isdn,2\nZweiter-ISDN=isdn,1\nStandardmodem=modem\n";
  if (withDsl) c += "PPPoE-Adapter=pppoe\n";
  c += "[accounts]\nkunde*=geheim\n[default]\nanswer=" + std::to_string(answerMs) +
       "\nstep=0\nclose=0\nrecv_rate=0\nsend_rate=0\nauth=accounts\n";
  return c + extra;
}

class RasConnectorFixture : public ::testing::Test {
 protected:
  using Msg = std::tuple<UINT, WPARAM, LPARAM>;

  // Starts the service and makes the window and the list (not the connector).
  void StartLine(const std::string& config, const std::string& windowClass) {
    SetMainThread();
    SetUI(&ui);
    unsetenv("KALVAR_WINVER");
    programDir = MakeDialProgramFolder();
    ASSERT_TRUE(rasd.Start(config));
    wnd = AllocateHWnd(windowClass, [this](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      got.emplace_back(msg, w, l);
      return 0;
    });
    list = std::make_unique<DialCon_TConnectionList>(wnd, &log);
  }
  void TearDown() override {
    con.reset();
    list.reset();
    DeallocateHWnd(wnd);
    rasd.Stop();
    SetUI(nullptr);
    ResetClock();
    ResetWindowsVersion();
    DebugLogEnabled = false;
    GlobalDialerMode = dmISDN;
    TRegistry().DeleteKey(cDialDef_BasicPath() + "\\devices");
  }
  void MakeConnector() {
    con = std::make_unique<DialCon_TRASConnector>(list.get(), &log, wnd);
    Until([&] { return con->Initialized.load(); });
  }
  // Waits for done() while the main thread's queue is handed out.
  static void Until(const std::function<bool()>& done) {
    ASSERT_TRUE(kalvar::test::ServeUntil(done));
  }
  DialCon_TRASConnection* Own() {
    return static_cast<DialCon_TRASConnection*>(list->OwnConnection());
  }
  HRASCONN OwnHandle() {
    DialCon_TListReadGuard lock(*list);
    auto* c = Own();
    return c ? c->RasHandle.load() : 0;
  }
  DialCon_TConnectionState OwnState() {
    DialCon_TListReadGuard lock(*list);
    auto* c = Own();
    return c ? c->State.load() : DialCon_csUnknown;
  }
  bool GotState(int state) {
    for (const auto& m : got)
      if (std::get<0>(m) == WM_DIALER_CONNSTATE && static_cast<int>(std::get<1>(m)) == state)
        return true;
    return false;
  }
  // Dials as "kunde1" and waits for the dial's final state.
  void DialAndWaitForTheEnd(const std::string& number, bool turbo = false) {
    con->CreateConnection("kunde1", "geheim", number, turbo, 0);
    Until([&] {
      const auto s = OwnState();
      return s == DialCon_csConnected || s == DialCon_csConnectedTurbo || s >= DialCon_csError;
    });
  }

  std::string programDir;
  RasdProcess rasd;
  ScriptedUI ui;
  CaptureLog log;
  HWND wnd = 0;
  std::unique_ptr<DialCon_TConnectionList> list;
  std::unique_ptr<DialCon_TRASConnector> con;
  std::vector<Msg> got;
};

}  // namespace kalvar::test
