// The dialer object's traffic callback, which the online handler's thread
// calls, on a line that drops while the dial-up service no longer answers.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <memory>
#include <string>

#include "engine/dialer_con_control.h"
#include "engine/dialer_ras_connector.h"
#include "engine/dialer_settings.h"
#include "foundation/dialer_defs.h"
#include "foundation/dialer_sync.h"
#include "platform/kernel/kernel.h"
#include "platform/messages/messages.h"
#include "platform/ras/rasd_client.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"
#include "shell/dialer_basis.h"
#include "support/capture_log.h"
#include "support/dial_program_folder.h"
#include "support/rasd_process.h"
#include "support/serve_until.h"
#include "support/test_env.h"

namespace {

using kalvar::test::CaptureLog;

const char kConfig[] =
    "[devices]\n"
    "Standardmodem=modem\n"
    "[accounts]\n"
    "kunde*=geheim\n"
    "[default]\n"
    "answer=0\nstep=0\nclose=0\nrecv_rate=0\nsend_rate=0\nauth=accounts\n";

class DialerOwnTraffic : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMainThread();
    SetUI(&ui);
    kalvar::test::MakeDialProgramFolder();
    ASSERT_TRUE(rasd.Start(kConfig));
    GlobalDialerMode = dmAnalog;
    DialerGlobalModeSettings.SetAmtziffer(dmAnalog, "");
  }
  void TearDown() override {
    dialer.reset();
    ctrl.reset();
    FreeDialerTimer();
    rasd.Stop();
    unsetenv("KALVAR_RASD");
    SetUI(nullptr);
    GlobalDialerMode = dmISDN;
    TRegistry().DeleteKey(cDialDef_BasicPath() + "\\devices");
  }
  void Make() {
    ctrl = std::make_unique<TDialCtrl_Controller>(&ctrlLog, nullptr);
    auto* ras = static_cast<DialCon_TRASConnector*>(ctrl->Connector);
    ras->ModemDevice = "Standardmodem";
    ras->SaveSettings();
    dialer = std::make_unique<TDialBas_Dialer>(&log, &setupLog, ctrl.get(), nullptr, nullptr,
                                               nullptr, nullptr);
  }
  struct Reading {
    uint32_t received = 0, sent = 0;
    DWORD tick = 0;
    float rateReceive = 0, rateSend = 0;
  };
  Reading Read() {
    Reading r;
    dialer->GetOwnTraffic(r.received, r.sent, r.tick, r.rateReceive, r.rateSend);
    return r;
  }

  kalvar::test::RasdProcess rasd;
  ScriptedUI ui;
  CaptureLog log, setupLog, ctrlLog;
  std::unique_ptr<TDialCtrl_Controller> ctrl;
  std::unique_ptr<TDialBas_Dialer> dialer;
};

TEST_F(DialerOwnTraffic, ALineWhoseCountersCannotBeReadCountsAsIdle) {
  Make();
  ctrl->Dial("kunde1", "geheim", "12345", false, 0);
  ASSERT_TRUE(kalvar::test::ServeUntil(
      [&] { return ctrl->State == DialCon_csConnected || ctrl->State >= DialCon_csError; }));
  ASSERT_EQ(ctrl->State, DialCon_csConnected);
  DialCtrl_TOwnConnection own;
  ASSERT_TRUE(ctrl->GetOwnConnectionSnapshot(own));
  HRASCONN handle = 0;
  {
    DialCon_TListReadGuard lock(*ctrl->Connections);
    handle = static_cast<DialCon_TRASConnection*>(ctrl->Connections->OwnConnection())->RasHandle;
  }
  ASSERT_EQ(RasdControl("counters",
                        {{"handle", std::to_string(handle)}, {"recv", "5000"}, {"sent", "700"}}),
            0u);
  const Reading before = Read();
  EXPECT_EQ(before.received, 5000u);
  EXPECT_EQ(before.sent, 700u);
  EXPECT_NE(before.tick, 0u);

  // The line drops, and the service is gone before the program has taken
  // the drop in: the controller still holds the line as connected, and its
  // counters cannot be read. No service is started on demand either.
  ASSERT_EQ(RasdControl("drop", {{"handle", std::to_string(handle)}}), 0u);
  // Set first: the connector's check would otherwise start a fresh one.
  setenv("KALVAR_RASD", "/bin/false", 1);
  rasd.Stop();
  ASSERT_EQ(ctrl->State, DialCon_csConnected);
  Reading after;
  ASSERT_NO_THROW(after = Read());
  EXPECT_EQ(after.received, 0u);
  EXPECT_EQ(after.sent, 0u);
  EXPECT_EQ(after.tick, 0u);
  // The connector's own check may ask about the service meanwhile; the read
  // shows nothing of its own.
  for (const auto& box : ui.Boxes())
    EXPECT_NE(box.text.find("Überprüfen der Windows DFÜ-Verbindungen"), std::string::npos)
        << box.text;
  // The controller itself still reports the failure to those who ask it.
  DialCon_TTrafficSample s;
  EXPECT_ANY_THROW(ctrl->GetOwnTraffic(s));

  // The service back (without the line): the program takes the drop in and
  // has nothing left to hang up when it ends.
  unsetenv("KALVAR_RASD");
  ASSERT_TRUE(rasd.Start(kConfig));
  ASSERT_TRUE(kalvar::test::ServeUntil([&] { return ctrl->GetConnectionCount() == 0; }));
}

}  // namespace
