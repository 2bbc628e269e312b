// The wizard dialer's own rules beside the controller: no alternative number
// after a rejected login, and the end of an attempt whose connection went
// again without the controller telling it so.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/dialer_all_settings.h"
#include "engine/dialer_common_settings.h"
#include "engine/dialer_con_control.h"
#include "engine/dialer_ras_connector.h"
#include "engine/dialer_settings.h"
#include "foundation/dialer_defs.h"
#include "foundation/dialer_msgs.h"
#include "foundation/dialer_sync.h"
#include "platform/messages/messages.h"
#include "platform/ras/ras.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"
#include "services/wizard_dlr.h"
#include "support/capture_log.h"
#include "support/dial_program_folder.h"
#include "support/rasd_process.h"

namespace {

using kalvar::test::CaptureLog;

// In DSL mode the tests log in as "kunde1", which matches the coded account only with the password
// "dslpw"; "falsch" is therefore rejected. Analog dials use the "service" account from the ini.
const char kConfig[] =
    "[devices]\n"
    "Standardmodem=modem\n"
    "PPPoE-Adapter=pppoe\n"
    "[accounts]\n"
    "service=servicepw\n"
    "pre(A*)kunde1@suf=dslpw\n"
    "[default]\n"
    "answer=0\nstep=0\nclose=0\nrecv_rate=0\nsend_rate=0\nauth=accounts\n";

// Runs the dialer with a real controller against a rasd process of its own, in analog mode unless
// a test switches it.
class WizardDialerBehaviourTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMainThread();
    SetUI(&ui);
    kalvar::test::MakeDialProgramFolder();
    ASSERT_TRUE(rasd.Start(kConfig));
    GlobalDialerMode = dmAnalog;
    DialerGlobalModeSettings.SetAmtziffer(dmAnalog, "");
    settings = std::make_unique<TAllSettings>();
    TDefaultIni* ini = settings->DefaultIni();
    ini->UserID = "service";
    ini->Passwort = "servicepw";
    ini->DSLPraefix = "pre";
    ini->DSLSuffix = "@suf";
    ini->Laenderkennungen = {"Deutschland=D"};
    ini->Einwahlnummern = {"D_1=0221", "D_2=0222"};
    settings->CommonSettings()->Land = "Deutschland";
    // Ten attempts and two numbers leave room to dial again, so a count of 1 in the tests means
    // the dialer stopped of its own accord.
    settings->CommonSettings()->DialAttempts = 10;
    ctrl = std::make_unique<TDialCtrl_Controller>(&log, nullptr);
    auto* ras = static_cast<DialCon_TRASConnector*>(ctrl->Connector);
    ras->ModemDevice = "Standardmodem";
    ras->DSLDevice = "PPPoE-Adapter";
    ras->SaveSettings();
    dialer = std::make_unique<WizardDlr_TDialer>(&log, 0, ctrl.get(), settings.get());
  }
  // The dialer holds plain pointers to the controller and the settings, so it goes first. The
  // dialer mode and the registry outlive the fixture and are put back for the next test.
  void TearDown() override {
    dialer.reset();
    ctrl.reset();
    FreeDialerTimer();
    rasd.Stop();
    SetUI(nullptr);
    GlobalDialerMode = dmISDN;
    TRegistry().DeleteKey(cDialDef_BasicPath() + "\\devices");
  }
  // Counts the dial lines in the log, one for each attempt; a DSL dial logs one too, with "D" as
  // its number.
  size_t Attempts() {
    size_t n = 0;
    for (const auto& l : log.Lines())
      if (l.find("(Wartungseinwahl) wählt Nummer") != std::string::npos) ++n;
    return n;
  }

  kalvar::test::RasdProcess rasd;
  ScriptedUI ui;
  CaptureLog log;
  std::unique_ptr<TAllSettings> settings;
  std::unique_ptr<TDialCtrl_Controller> ctrl;
  std::unique_ptr<WizardDlr_TDialer> dialer;
};

TEST_F(WizardDialerBehaviourTest, RejectedLoginIsNotRetriedWhateverTheAllowanceWas) {
  GlobalDialerMode = dmDSL;
  // Leftovers of an earlier dial. Dial must set the allowance to 0 and restart the count: one
  // rejection then gives 1, where adding to the old value would give 3.
  ctrl->Connector->AuthAllowance = 3;
  ctrl->Connector->RejectedLogins = 2;
  EXPECT_FALSE(dialer->Dial("kunde1", "falsch"));
  EXPECT_EQ(ctrl->Connector->AuthAllowance.load(), 0);
  EXPECT_EQ(ctrl->Connector->RejectedLogins.load(), 1);
  EXPECT_EQ(Attempts(), 1u);
  EXPECT_EQ(ctrl->GetConnectionCount(), 0);
}

TEST_F(WizardDialerBehaviourTest, AConnectionThatGoesAgainEndsTheWait) {
  // Someone else registers with the controller once the dial runs, so the
  // wizard dialer hears nothing of its connection's states; another program
  // then ends the line.
  const HWND other = AllocateHWnd("TOtherOwner", [this](UINT m, WPARAM w, LPARAM) -> LRESULT {
    if (m == WM_DIALER_CTRLSTATE && w == DialCon_csConnected) {
      DialCtrl_TOwnConnection own;
      if (ctrl->GetOwnConnectionSnapshot(own)) {
        auto* c = static_cast<DialCon_TRASConnection*>(ctrl->ActualProperties->GetConnection());
        // Ends the line by its RAS handle instead of through the controller, so no hang-up was
        // asked for by the dialer or the controller.
        if (c) RasHangUp(c->RasHandle);
      }
    }
    return 0;
  });
  // Dial keeps this thread until the attempt is over, so the change of window has to be queued
  // beforehand to happen inside it.
  Queue([&] { ctrl->SetNotifyWindow(0, other, nullptr); });
  EXPECT_FALSE(dialer->Dial("kunde1", "geheim"));
  EXPECT_EQ(Attempts(), 1u);  // the next number is not dialed
  // The lost line is reported by the return value alone, without a message box.
  EXPECT_TRUE(ui.Boxes().empty());
  EXPECT_EQ(ctrl->GetConnectionCount(), 0);
  DeallocateHWnd(other);
}

}  // namespace
