// The dialing log of a dial names the device the entry was written with.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/dialer_con_control.h"
#include "engine/dialer_ras_connector.h"
#include "engine/dialer_settings.h"
#include "foundation/dialer_defs.h"
#include "foundation/dialer_sync.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"
#include "support/capture_log.h"
#include "support/dial_program_folder.h"
#include "support/rasd_process.h"
#include "support/serve_until.h"
#include "support/test_env.h"

namespace {

TEST(DialLogDevice, TheDialLineNamesTheDeviceOfTheEntry) {
  SetMainThread();
  ScriptedUI ui;
  SetUI(&ui);
  kalvar::test::MakeDialProgramFolder();
  kalvar::test::RasdProcess rasd;
  ASSERT_TRUE(rasd.Start());
  // Analog mode goes with the modem device named below. GlobalDialerMode is a global, so the end
  // of the test puts dmISDN back.
  GlobalDialerMode = dmAnalog;
  DialerGlobalModeSettings.SetAmtziffer(dmAnalog, "");
  kalvar::test::CaptureLog log;
  {
    TDialCtrl_Controller ctrl(&log, nullptr);
    auto* ras = static_cast<DialCon_TRASConnector*>(ctrl.Connector);
    // The device is chosen through the controller's own connector and saved before the dial, so
    // the log line checked below has to carry this very name.
    ras->ModemDevice = "Standardmodem";
    ras->SaveSettings();
    ctrl.Dial("kunde1", "geheim", "12345", false, 0);
    // The wait also ends at DialCon_csError or a later state, so a failed dial doesn't sit out the
    // whole wait; the check after it then tells the two outcomes apart.
    ASSERT_TRUE(kalvar::test::ServeUntil(
        [&] { return ctrl.State == DialCon_csConnected || ctrl.State >= DialCon_csError; }));
    EXPECT_EQ(ctrl.State, DialCon_csConnected);
    EXPECT_TRUE(log.Has("\", Geräteeinstellung \"Standardmodem\" und Verbindungsart \""))
        << log.Lines().size();
    ctrl.DisconnectAll();
  }
  // The controller is gone by now, as its scope has closed, while the log it points to still
  // exists.
  FreeDialerTimer();
  rasd.Stop();
  SetUI(nullptr);
  GlobalDialerMode = dmISDN;
  TRegistry().DeleteKey(cDialDef_BasicPath() + "\\devices");
}

}  // namespace
