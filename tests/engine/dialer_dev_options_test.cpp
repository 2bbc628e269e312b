/*
 * Drives the controller's device options dialog through a scripted dialog and checks what reaches
 * the registry, the global mode and the window messages. A test fills the fixture's DialogScript,
 * and the installed factory gives the controller a dialog working on that same script. ShowModal
 * then plays the user and returns the scripted result. The script belongs to the fixture, so what
 * the controller handed over can still be read once the call is finished. The last tests need no
 * dialog: they cover the autodial registry values and the report of the device check.
 */
#include "engine/dialer_dev_options.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/dialer_con_control.h"
#include "engine/dialer_ras_connector.h"
#include "engine/dialer_settings.h"
#include "foundation/dialer_defs.h"
#include "foundation/dialer_msgs.h"
#include "foundation/dialer_sync.h"
#include "foundation/reg_hdl.h"
#include "platform/kernel/kernel.h"
#include "platform/messages/messages.h"
#include "platform/registry/registry.h"
#include "platform/shell/shell.h"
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

const char kConfig[] =
    "[devices]\n"
    "ISDN-Adapter=isdn,2\n"
    "Standardmodem=modem\n"
    "PPPoE-Adapter=pppoe\n"
    "[accounts]\n"
    "kunde*=geheim\n"
    "[default]\n"
    "answer=0\nstep=0\nclose=0\nrecv_rate=0\nsend_rate=0\nauth=accounts\n";

using kalvar::test::CaptureLog;

// What the dialog was given and what the "user" does in it.
struct DialogScript {
  int result = IDOK;
  uint8_t mode = dmISDN;
  int32_t chosenOnOk = 0;        // what GetChosenConnector reports
  std::function<void()> onShow;  // the user's edits while the dialog is up
  bool shown = false;
  // Starts at -1, so a controller that passes no choice cannot satisfy a check for index 0.
  int32_t chosenGiven = -1;
  bool onlineSeen = false;
  std::array<std::vector<DialCon_TOptionPage>, 3> pages;
};

class ScriptedDialog;

// Holds a bare pointer to the script, which therefore has to outlive the factory and the dialogs
// it creates.
class ScriptedDialogFactory : public TDialCtrl_DevOptDialogFactory {
 public:
  explicit ScriptedDialogFactory(DialogScript* s) : s_(s) {}
  std::unique_ptr<TDialCtrl_DevOptDialog> Create() override;

 private:
  DialogScript* s_;
};

class ScriptedDialog : public TDialCtrl_DevOptDialog {
 public:
  explicit ScriptedDialog(DialogScript* s) : s_(s) {}
  void SetOnIsOnline(std::function<bool()> f) override { online_ = std::move(f); }
  void SetDevicePanels(const std::array<std::vector<DialCon_TOptionPage>, 3>& p) override {
    s_->pages = p;
  }
  void SetChosenConnector(int32_t i) override { s_->chosenGiven = i; }
  int32_t GetChosenConnector() override { return s_->chosenOnOk; }
  uint8_t CurrentMode() override { return s_->mode; }
  int ShowModal() override {
    s_->shown = true;
    // Calling an empty std::function throws, hence the test first. False therefore means either
    // offline or no callback set.
    s_->onlineSeen = online_ && online_();
    // Runs while the dialog counts as open, after the controller has passed in its data and before
    // it sees the result, so edits made here are what OK has to store and cancel has to drop.
    if (s_->onShow) s_->onShow();
    return s_->result;
  }

 private:
  DialogScript* s_;
  std::function<bool()> online_;
};

// Defined down here because make_unique needs the complete ScriptedDialog.
std::unique_ptr<TDialCtrl_DevOptDialog> ScriptedDialogFactory::Create() {
  return std::make_unique<ScriptedDialog>(s_);
}

std::string BasePath(const std::string& sub) { return cDialDef_BasicPath() + "\\" + sub; }

class DevOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMainThread();
    SetUI(&ui);
    programDir = kalvar::test::MakeDialProgramFolder();
    // A failed assertion leaves SetUp at once. The test body is then skipped, but TearDown still
    // runs, so it has to cope with a half-finished setup.
    ASSERT_TRUE(rasd.Start(kConfig));
    SetDialCtrlDevOptDialogFactory(&dialogs);
    savedMode = GlobalDialerMode;
    TRegistry reg;
    // The three keys hold the settings these tests read back; removing them keeps one test's
    // values out of the next.
    reg.DeleteKey(BasePath("devices"));
    reg.DeleteKey(BasePath("0190Watch"));
    reg.DeleteKey(BasePath("internal"));
  }
  void TearDown() override {
    // The controller goes first, while the window, the service and the UI it worked with still
    // exist.
    ctrl.reset();
    FreeDialerTimer();
    // The factory is a member of the fixture, so the global registration must be gone before the
    // fixture is.
    SetDialCtrlDevOptDialogFactory(nullptr);
    if (window != 0) DeallocateHWnd(window);
    rasd.Stop();
    SetUI(nullptr);
    GlobalDialerMode = savedMode;
    ResetWindowsVersion();
  }
  // Kept out of SetUp so that a test can set the mode and the registry before the controller is
  // constructed.
  void Make() { ctrl = std::make_unique<TDialCtrl_Controller>(&log, nullptr); }
  void SetWatch(bool activated, bool hasBeen) {
    TDialer0190WatchSettings w;
    // Loading first means that Save writes back anything else in the settings as it was.
    w.Load();
    w.Activated = activated;
    w.HasBeenActivated = hasBeen;
    w.Save();
  }
  std::string ActualConClass() {
    // The default text tells a missing value from one stored as empty.
    return RegReadString(HKEY_CURRENT_USER, BasePath("devices\\ActualConClass"), "<none>");
  }
  // The connection window, so that the compression watcher's posts can be seen.
  void WatchCompression() {
    window = AllocateHWnd("TDevOptConWindow", [this](UINT m, WPARAM w, LPARAM) -> LRESULT {
      if (m == WM_DIALER_COMPRESSION) compression.push_back(w);
      return 0;
    });
    ctrl->SetConnectionWindow(window);
    // Delivers and then discards whatever attaching the window posted, so that only later messages
    // are counted.
    ProcessMessages();
    compression.clear();
  }

  std::string programDir;
  RasdProcess rasd;
  ScriptedUI ui;
  CaptureLog log;
  DialogScript script;
  ScriptedDialogFactory dialogs{&script};
  std::unique_ptr<TDialCtrl_Controller> ctrl;
  // This default is what TearDown restores if SetUp stops before saving the real mode.
  TDialerMode savedMode = dmISDN;
  HWND window = 0;
  std::vector<WPARAM> compression;
};

TEST_F(DevOptionsTest, DialogGetsTheConnectorsPagesAndChoiceAndOkStoresTheKind) {
  GlobalDialerMode = dmISDN;
  Make();
  WatchCompression();
  // Removed after Make, so a value found later was written by ShowDeviceOptions and not during
  // construction.
  RegDeleteValuePath(HKEY_CURRENT_USER, BasePath("devices\\ActualConClass"));
  script.mode = dmAnalog;

  EXPECT_EQ(ctrl->ShowDeviceOptions(), IDOK);

  ASSERT_TRUE(script.shown);
  EXPECT_EQ(script.chosenGiven, 0);
  EXPECT_FALSE(script.onlineSeen);
  for (size_t k = 0; k < 3; ++k)
    EXPECT_EQ(script.pages[k].size(), ctrl->Connector->OptionPages[k].size()) << k;
  EXPECT_EQ(GlobalDialerMode, dmAnalog);
  TDialerInternalSettings internal;
  internal.Load();
  EXPECT_EQ(internal.GlobalDialerMode, dmAnalog);
  EXPECT_EQ(ActualConClass(), "Windows DFÜ-Verbindung");
  // The notification is posted, not sent, so it reaches the vector only when the queue is pumped.
  ProcessMessages();
  ASSERT_EQ(compression.size(), 1u);
  EXPECT_EQ(compression[0], ctrl->Connector->IsSoftCompressionOff() ? 1u : 0u);
}

TEST_F(DevOptionsTest, OnlyOkStoresTheConnectorsOptionsKindAndChoice) {
  for (int result : {IDCANCEL, IDOK}) {
    SCOPED_TRACE(result);
    GlobalDialerMode = dmISDN;
    SetWatch(true, false);
    Make();
    RegDeleteValuePath(HKEY_CURRENT_USER, BasePath("devices\\ActualConClass"));
    RegDeleteValuePath(HKEY_CURRENT_USER, BasePath("internal\\GlobalDialerMode"));
    // The cast is unchecked and relies on the controller's current connector being the RAS one.
    auto* ras = static_cast<DialCon_TRASConnector*>(ctrl->Connector);
    ras->ModemDevice = "Standardmodem";
    // Stores the baseline that the cancel round must find again.
    ras->SaveSettings();
    script.result = result;
    script.mode = dmDSL;
    // What the options form would hand the connector.
    script.onShow = [ras] { ras->ModemDevice = "Geändertes Modem"; };

    EXPECT_EQ(ctrl->ShowDeviceOptions(), result);

    // Rereads the stored settings. Without this the cancel round would still see the edit that
    // onShow made in memory.
    ras->LoadSettings();
    TDialer0190WatchSettings w;
    w.Load();
    if (result == IDCANCEL) {
      EXPECT_EQ(ras->ModemDevice, "Standardmodem");
      EXPECT_EQ(GlobalDialerMode, dmISDN);
      // The value was deleted above, so the default of -1 proves that cancel wrote nothing.
      EXPECT_EQ(RegReadInteger(HKEY_CURRENT_USER, BasePath("internal\\GlobalDialerMode"), -1), -1);
      EXPECT_EQ(ActualConClass(), "<none>");
      EXPECT_TRUE(w.Activated);
      EXPECT_FALSE(w.HasBeenActivated);
    } else {
      EXPECT_EQ(ras->ModemDevice, "Geändertes Modem");
      EXPECT_EQ(GlobalDialerMode, dmDSL);
      EXPECT_EQ(RegReadInteger(HKEY_CURRENT_USER, BasePath("internal\\GlobalDialerMode"), -1),
                dmDSL);
      EXPECT_EQ(ActualConClass(), "Windows DFÜ-Verbindung");
      EXPECT_FALSE(w.Activated);
      EXPECT_TRUE(w.HasBeenActivated);
    }
    // Make builds the new controller before assigning it, so without this reset two would exist at
    // once in the second round.
    ctrl.reset();
  }
}

// Entering DSL copies Activated into HasBeenActivated and switches Activated off; leaving DSL
// copies HasBeenActivated back and keeps it. ISDN to DSL with true/false thus gives false/true,
// and going back from there gives true/true. Changes that don't cross the DSL boundary touch
// neither flag.
TEST_F(DevOptionsTest, DialerWatchFollowsTheConnectionKind) {
  struct Case {
    TDialerMode from, to;
    bool activated, hasBeen;        // before
    bool expActivated, expHasBeen;  // after
  };
  const Case cases[] = {
      {dmISDN, dmDSL, true, false, false, true},      // off, and remembered
      {dmAnalog, dmDSL, false, true, false, false},   // remembers that it was off
      {dmDSL, dmISDN, false, true, true, true},       // back on: it was on before
      {dmDSL, dmAnalog, false, false, false, false},  // stays off: it was off
      {dmDSL, dmISDN, true, false, false, false},     // restores the remembered state
      {dmISDN, dmAnalog, true, false, true, false},   // left alone
      {dmAnalog, dmISDN, false, true, false, true},   // left alone
      {dmDSL, dmDSL, true, false, true, false},       // left alone
  };
  // One controller serves all rows, so the old kind has to be taken from GlobalDialerMode at the
  // time of the call.
  Make();
  for (const Case& c : cases) {
    GlobalDialerMode = c.from;
    SetWatch(c.activated, c.hasBeen);
    script.mode = c.to;
    ASSERT_EQ(ctrl->ShowDeviceOptions(), IDOK);
    TDialer0190WatchSettings w;
    w.Load();
    EXPECT_EQ(w.Activated, c.expActivated) << int(c.from) << "->" << int(c.to);
    EXPECT_EQ(w.HasBeenActivated, c.expHasBeen) << int(c.from) << "->" << int(c.to);
    EXPECT_EQ(GlobalDialerMode, c.to);
  }
}

TEST_F(DevOptionsTest, WithoutADialogNothingHappens) {
  EXPECT_TRUE(DialCtrlDevOptDialogFactoryInstalled());
  SetDialCtrlDevOptDialogFactory(nullptr);
  EXPECT_FALSE(DialCtrlDevOptDialogFactoryInstalled());
  GlobalDialerMode = dmISDN;
  Make();
  // With no factory installed the call reports a cancel and leaves the mode alone.
  EXPECT_EQ(ctrl->ShowDeviceOptions(), IDCANCEL);
  EXPECT_EQ(GlobalDialerMode, dmISDN);
}

TEST_F(DevOptionsTest, AutodialSwitchesPerWindowsVersion) {
  // The two values run in opposite directions: on XP, switching autodial off leaves 0 here and 1
  // in LoginSessionDisable. On NT 4 and 98 the second value stays absent and reads as -1.
  const std::string enable =
      "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\EnableAutodial";
  const std::string login = "Software\\Microsoft\\RAS Autodial\\Control\\LoginSessionDisable";
  struct Case {
    WindowsVersion v;
    bool writesLogin;
  };
  const Case cases[] = {
      {{true, 5, 1, 2600}, true},     // XP
      {{true, 5, 0, 2195}, true},     // 2000
      {{true, 4, 0, 1381}, false},    // NT 4
      {{false, 4, 10, 2222}, false},  // 98
  };
  for (const Case& c : cases) {
    SetWindowsVersion(c.v);
    for (bool on : {true, false}) {
      // Both values are cleared before each call, so a leftover from the previous round cannot
      // pass for a fresh write.
      RegDeleteValuePath(HKEY_CURRENT_USER, enable);
      RegDeleteValuePath(HKEY_CURRENT_USER, login);
      DialCtrl_SetAutodialEnabled(on);
      EXPECT_EQ(RegReadInteger(HKEY_CURRENT_USER, enable, -1), on ? 1 : 0)
          << c.v.major << "." << c.v.minor;
      EXPECT_EQ(RegReadInteger(HKEY_CURRENT_USER, login, -1), c.writesLogin ? (on ? 0 : 1) : -1)
          << c.v.major << "." << c.v.minor;
      EXPECT_EQ(DialCtrl_GetAutodialEnabled(), on);
    }
  }
  // A value that is no Boolean reads as off.
  RegWriteInteger(HKEY_CURRENT_USER, enable, 7);
  EXPECT_FALSE(DialCtrl_GetAutodialEnabled());
  // A missing value reads as off too.
  RegDeleteValuePath(HKEY_CURRENT_USER, enable);
  EXPECT_FALSE(DialCtrl_GetAutodialEnabled());
}

TEST_F(DevOptionsTest, CheckDevicesHeadsTheRasCheck) {
  Make();
  // The entry already present must survive, since the check appends to the report and doesn't
  // clear it.
  std::vector<std::string> report{"davor"};
  const bool ok = ctrl->CheckDevices(report, &log);
  // Guards the iterator arithmetic below, which needs at least five entries.
  ASSERT_GE(report.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(report.begin(), report.begin() + 5),
            (std::vector<std::string>{"davor", "--- Überprüfung der Verbindungsgeräte ---", " ",
                                      "1. Systemprüfung für Windows DFÜ-Verbindung", " "}));
  // After the existing entry and four heading lines, the rest must equal what the connector class
  // reports by itself, and the result must be the same.
  std::vector<std::string> plain;
  EXPECT_EQ(ok, DialCon_TRASConnector::ClassSystemCheck(&plain, nullptr));
  EXPECT_EQ(std::vector<std::string>(report.begin() + 5, report.end()), plain);
  EXPECT_TRUE(ok);
}

TEST_F(DevOptionsTest, CheckDevicesReportsAFailedCheck) {
  // Starts the service again with a configuration whose dun_version makes the system check fail.
  ASSERT_TRUE(rasd.Start("[service]\ndun_version=4.10.1537\n[devices]\nModem=modem\n"));
  std::vector<std::string> report;
  EXPECT_FALSE(DialCtrl_CheckDevices(report, &log));
  // The whole report is compared, so nothing may follow the failure and its closing blank entry.
  EXPECT_EQ(report, (std::vector<std::string>{
                        "--- Überprüfung der Verbindungsgeräte ---", " ",
                        "1. Systemprüfung für Windows DFÜ-Verbindung", " ", "** Fehler **",
                        "Das DFÜ-Netzwerk Update 1.3 ist NICHT installiert.", " "}));
}

}  // namespace
