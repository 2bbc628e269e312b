/*
 * Runs the wizard dialer with a real controller against a rasd process, whose configuration
 * decides which numbers are busy and which logins pass. The dialer turns the ini's lines for the
 * chosen country into a number list, then dials along it until a line connects, the attempts run
 * out, the dial is refused or the user cancels. The tests judge this by the return value, the dial
 * lines in the log, the message boxes and the error text. The settings may change between dials,
 * but the controller and the dialer have to be made before the first one.
 */
#include "services/wizard_dlr.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/dialer_all_settings.h"
#include "engine/dialer_common_settings.h"
#include "engine/dialer_con_control.h"
#include "engine/dialer_connection.h"
#include "engine/dialer_ras_connector.h"
#include "engine/dialer_settings.h"
#include "foundation/dialer_defs.h"
#include "foundation/dialer_msgs.h"
#include "foundation/dialer_sync.h"
#include "foundation/dialer_utils.h"
#include "foundation/log_file_thread.h"
#include "foundation/reg_hdl.h"
#include "platform/kernel/kernel.h"
#include "platform/messages/messages.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"
#include "support/capture_log.h"
#include "support/dial_program_folder.h"
#include "support/rasd_process.h"
#include "support/test_env.h"

namespace fs = std::filesystem;
using kalvar::test::BinPath;
using kalvar::test::MakeTempDir;
using kalvar::test::RasdProcess;

namespace {

using kalvar::test::CaptureLog;

// Numbers starting 0111 are busy, 0222 connect; the DSL account is the
// coded name of "kunde1" between the provider's prefix and suffix.
const char kConfig[] =
    "[devices]\n"
    "Standardmodem=modem\n"
    "PPPoE-Adapter=pppoe\n"
    "[accounts]\n"
    "service=servicepw\n"
    "pre(A*)kunde1@suf=dslpw\n"
    "[default]\n"
    "answer=0\nstep=0\nclose=0\nrecv_rate=0\nsend_rate=0\nauth=accounts\n"
    "[number 0111*]\n"
    "result=busy\n";

// SetUp leaves the controller and the dialer unmade, so that a test can first choose the mode, the
// numbers and whether devices are configured; it then calls Make.
class WizardDialerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMainThread();
    SetUI(&ui);
    programDir = kalvar::test::MakeDialProgramFolder();
    ASSERT_TRUE(rasd.Start(kConfig));
    // Stands in for the wizard's status display and counts the status messages posted or sent to
    // it.
    status = AllocateHWnd("TWizardStatus", [this](UINT m, WPARAM, LPARAM) -> LRESULT {
      if (m == WM_DIALER_CONNSTATUS) ++statusTexts;
      return 0;
    });
    GlobalDialerMode = dmAnalog;
    DialerGlobalModeSettings.SetAmtziffer(dmAnalog, "");
    settings = std::make_unique<TAllSettings>();
    TDefaultIni* ini = settings->DefaultIni();
    ini->UserID = "service";
    ini->Passwort = "servicepw";
    ini->DSLPraefix = "pre";
    ini->DSLSuffix = "@suf";
    // Maps a country to the letters its number lines start with: "Deutschland" gives D, which
    // selects "D_1=0222" but not "A_1=02".
    ini->Laenderkennungen = {"Österreich=A", "Deutschland=D"};
    settings->CommonSettings()->Land = "Deutschland";
    settings->CommonSettings()->DialAttempts = 10;
  }
  // The dialer refers to the controller, the settings and the status window, so it is released
  // before them. Mode, clock, UI and the devices key are shared by the whole process or kept in
  // the registry and would otherwise reach the next test.
  void TearDown() override {
    dialer.reset();
    ctrl.reset();
    FreeDialerTimer();
    DeallocateHWnd(status);
    rasd.Stop();
    SetUI(nullptr);
    ResetClock();
    GlobalDialerMode = dmISDN;
    TRegistry().DeleteKey(cDialDef_BasicPath() + "\\devices");
  }
  // Without devices the controller counts as not fully configured and refuses to dial.
  void Make(bool withDevice = true) {
    ctrl = std::make_unique<TDialCtrl_Controller>(&log, nullptr);
    if (withDevice) {
      auto* ras = static_cast<DialCon_TRASConnector*>(ctrl->Connector);
      ras->ModemDevice = "Standardmodem";
      ras->DSLDevice = "PPPoE-Adapter";
      ras->SaveSettings();
    }
    dialer = std::make_unique<WizardDlr_TDialer>(&log, status, ctrl.get(), settings.get());
  }
  // Replaces both lists, so leaving out the levels also clears those of an earlier call. The
  // dialer reads them when it builds its list, so this works before or after Make.
  void Numbers(std::vector<std::string> lines, std::vector<std::string> levels = {}) {
    settings->DefaultIni()->Einwahlnummern = std::move(lines);
    settings->DefaultIni()->SubLevel = std::move(levels);
  }
  // Reads the dialed numbers from the log in order. From "wählt Nummer 0222 im Wahlversuch" it
  // skips the 7 characters of "Nummer " and takes the text up to the next space, "0222".
  std::vector<std::string> Dialed() {
    std::vector<std::string> r;
    for (const auto& l : log.With("(Wartungseinwahl) wählt Nummer ")) {
      const size_t p = l.find("Nummer ") + 7;
      r.push_back(l.substr(p, l.find(' ', p) - p));
    }
    return r;
  }
  std::string Error() {
    std::string t;
    dialer->GetErrorText(t);
    return t;
  }

  std::string programDir;
  RasdProcess rasd;
  ScriptedUI ui;
  CaptureLog log;
  HWND status = 0;
  int statusTexts = 0;
  std::unique_ptr<TAllSettings> settings;
  std::unique_ptr<TDialCtrl_Controller> ctrl;
  std::unique_ptr<WizardDlr_TDialer> dialer;
};

TEST_F(WizardDialerTest, NumberListKeepsTheCountrysLinesOrderedByLevel) {
  Make();
  struct Case {
    const char* what;
    std::string land;
    // A level names its number by the key: "D_1=1" puts D_1 on level 1. A number without a level
    // counts as level 0, so D_b=0 and the unlevelled D_d come first, in file order, then D_c=1,
    // then D_a and D_e on level 2.
    std::vector<std::string> numbers, levels, expected;
  } cases[] = {
      {"only the country's lines, file order",
       "Deutschland",
       {"D_1=01", "A_1=02", "D_2=03", "d_3=04"},
       {},
       {"01", "03", "04"}},
      {"unlevelled before level 1",
       "Deutschland",
       {"D_1=01", "D_2=02", "A_1=03"},
       {"D_1=1"},
       {"02", "01"}},
      {"levels ascend, file order within one",
       "Deutschland",
       {"D_a=01", "D_b=02", "D_c=03", "D_d=04", "D_e=05"},
       {"D_a=2", "D_b=0", "D_c=1", "D_e=2"},
       {"02", "04", "03", "01", "05"}},
      {"no name before the underscore, no underscore, other prefix",
       "Deutschland",
       {"_1=01", "D1=02", "DE_1=03", "D_=04"},
       {},
       {"04"}},
      {"a level that is no number goes with level 0",
       "Deutschland",
       {"D_1=01", "D_2=02", "D_3=03"},
       {"D_1=1", "D_2=x"},
       {"02", "03", "01"}},
      {"country not listed", "Schweiz", {"D_1=01", "_1=02"}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    settings->CommonSettings()->Land = c.land;
    Numbers(c.numbers, c.levels);
    EXPECT_EQ(dialer->BuildNumberList(), !c.expected.empty());
    // One dialer goes through all the cases, so each build must replace the previous list, also
    // with an empty one when the country is unknown.
    EXPECT_EQ(dialer->NumberList, c.expected);
  }

  // DSL needs no list: its number is built by the connector.
  GlobalDialerMode = dmDSL;
  // An empty list is a success here, while in analog mode it means failure.
  EXPECT_TRUE(dialer->BuildNumberList());
  EXPECT_TRUE(dialer->NumberList.empty());
  EXPECT_EQ(dialer->NextNumber(), "D");
}

TEST_F(WizardDialerTest, BusyNumberIsFollowedByTheNextAndASecondDialContinues) {
  Numbers({"D_1=0111", "D_2=0222", "D_3=0223"});
  Make();
  EXPECT_TRUE(dialer->Dial("kunde1", "geheim"));
  // The busy 0111 was the first attempt and the connected 0222 the second.
  EXPECT_EQ(dialer->AttemptCount, 2);
  EXPECT_EQ(Dialed(), (std::vector<std::string>{"0111", "0222"}));
  EXPECT_EQ(
      log.With("Benutzer kunde1 (Wartungseinwahl) wählt Nummer 0222 im Wahlversuch Nr. 2 von 10.")
          .size(),
      1u);
  EXPECT_TRUE(ctrl->IsOnline());
  EXPECT_FALSE(Error().empty());  // the busy line's error stays readable
  std::string text;
  dialer->GetStatusText(text);
  EXPECT_FALSE(text.empty());
  EXPECT_GT(statusTexts, 0);
  EXPECT_TRUE(ui.Boxes().empty());

  // Already online: nothing is dialed, nothing logged.
  EXPECT_TRUE(dialer->Dial("kunde1", "geheim"));
  EXPECT_EQ(log.With("wählt Nummer").size(), 2u);

  dialer->HangUp();
  EXPECT_FALSE(ctrl->IsOnline());
  EXPECT_EQ(Error(), "Der Vorgang wurde durch den Benutzer abgebrochen.");
  // Leaves only the next dial's lines for Dialed to find.
  log.Clear();
  EXPECT_TRUE(dialer->Dial("kunde1", "geheim"));
  // The list goes on after 0222 instead of starting again at 0111, while the attempt count starts
  // anew at 1 and the cancel text is gone.
  EXPECT_EQ(Dialed(), (std::vector<std::string>{"0223"}));
  EXPECT_EQ(dialer->AttemptCount, 1);
  EXPECT_TRUE(Error().empty());
}

TEST_F(WizardDialerTest, FailuresEndTheDialWithFalse) {
  // No numbers for the country.
  settings->CommonSettings()->Land = "Schweiz";
  Numbers({"D_1=0222"});
  Make();
  EXPECT_FALSE(dialer->Dial("kunde1", "geheim"));
  ASSERT_EQ(ui.Boxes().size(), 1u);
  const std::string noNumbers =
      "Die Programmkonfiguration ist fehlerhaft: Es stehen keine Einwahlnummern für die "
      "Wartungseinwahl zur Verfügung.";
  EXPECT_EQ(ui.Boxes()[0].text, noNumbers);
  EXPECT_EQ(log.With(noNumbers).size(), 1u);
  EXPECT_TRUE(Dialed().empty());

  // Attempts used up while numbers remain busy.
  ui.Clear();
  settings->CommonSettings()->Land = "Deutschland";
  settings->CommonSettings()->DialAttempts = 3;
  Numbers({"D_1=01110", "D_2=01111"});
  EXPECT_FALSE(dialer->Dial("kunde1", "geheim"));
  // Both numbers match the busy pattern 0111*. With two numbers and three attempts the list wraps
  // round to its first entry, and the limit ends the dial, not the end of the list.
  EXPECT_EQ(Dialed(), (std::vector<std::string>{"01110", "01111", "01110"}));
  ASSERT_EQ(ui.Boxes().size(), 1u);
  EXPECT_EQ(ui.Boxes()[0].text, "Die Wartungseinwahl ist gescheitert: Zuviele Versuche.");
  EXPECT_EQ(ui.Boxes()[0].flags, MB_OK | MB_ICONWARNING);
  EXPECT_EQ(log.With("Zuviele Versuche").size(), 1u);
  EXPECT_FALSE(Error().empty());
  EXPECT_EQ(ctrl->GetConnectionCount(), 0);
}

TEST_F(WizardDialerTest, RefusedDialIsShownAndLogged) {
  Numbers({"D_1=0222", "D_2=0223"});
  Make(false);  // no device: the configuration is incomplete
  EXPECT_FALSE(dialer->Dial("kunde1", "geheim"));
  const std::string refused =
      "Die Konfiguration ist nicht vollständig! Bitte überprüfen Sie die Einstellungen.";
  ASSERT_EQ(ui.Boxes().size(), 1u);
  EXPECT_EQ(ui.Boxes()[0].text, refused);
  EXPECT_FALSE(log.With(refused).empty());
  // The refusal uses up one attempt and ends the dial; 0223 is not tried.
  EXPECT_EQ(dialer->AttemptCount, 1);
}

TEST_F(WizardDialerTest, DslDialsTheCodedUserWithTheGivenPassword) {
  GlobalDialerMode = dmDSL;
  Make();
  // The account only matches "pre" + coded name + "@suf" with the password given.
  EXPECT_TRUE(dialer->Dial("kunde1", "dslpw"));
  EXPECT_EQ(Dialed(), (std::vector<std::string>{"D"}));
  EXPECT_EQ(ctrl->Connector->AuthAllowance, 0);
  // Needed before the next check: while online, Dial returns true without dialing, and the wrong
  // password would go unnoticed.
  dialer->HangUp();
  EXPECT_FALSE(dialer->Dial("kunde1", "falsch"));
  EXPECT_FALSE(Error().empty());
  EXPECT_EQ(ctrl->GetConnectionCount(), 0);
}

TEST_F(WizardDialerTest, CancelDuringTheDialEndsItWithTheCancelText) {
  // A slow answer, so the cancel lands while the line is being dialed.
  ASSERT_TRUE(rasd.Start(std::string(kConfig) + "[number 0333*]\nanswer=3000\n"));
  Numbers({"D_1=0333", "D_2=0222"});
  Make();
  Queue([this] { dialer->HangUp(); });
  EXPECT_FALSE(dialer->Dial("kunde1", "geheim"));
  // 0222 would have connected, so its absence shows that the cancel ends the whole dial and not
  // just the current attempt.
  EXPECT_EQ(Dialed(), (std::vector<std::string>{"0333"}));
  EXPECT_FALSE(ctrl->IsOnline());
  EXPECT_EQ(ctrl->GetConnectionCount(), 0);
  EXPECT_EQ(Error(), "Der Vorgang wurde durch den Benutzer abgebrochen.");
}

}  // namespace
