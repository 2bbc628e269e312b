// The start-up sequence of the hidden main form against a real kalvar-rasd
// and the registry store: uninstall, the system, settings and account checks
// with the forms they lead to, the disconnect dialog before the main window,
// and the watch mode's wait in the tray.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/dialer_common_settings.h"
#include "engine/dialer_con_control.h"
#include "engine/dialer_pbk_manager.h"
#include "engine/dialer_ras_connector.h"
#include "engine/dialer_settings.h"
#include "foundation/dialer_defs.h"
#include "foundation/log_basis_obj.h"
#include "platform/kernel/kernel.h"
#include "platform/messages/messages.h"
#include "platform/ras/ras.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"
#include "shell/kv_hidden_main.h"
#include "shell/shell_fakes.h"
#include "support/dial_program_folder.h"
#include "support/no_web_browser.h"
#include "support/rasd_process.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;
using kalvar::test::FakeApplication;
using kalvar::test::RasdProcess;
using kalvar::test::ReadFile;

const std::string kEndLine = "f*******************************************";

// The report of a failed system check; every answer is the test's.
class ScriptedReport : public TSysCheckReport {
 public:
  std::vector<int> answers;
  int shown = 0;
  int ShowModal(HWND, const TSysInfo&, TSetupImage*) override {
    const int a = shown < static_cast<int>(answers.size()) ? answers[shown] : IDCANCEL;
    ++shown;
    return a;
  }
};

class ScriptedSignUp : public TAnmeldeWizard {
 public:
  std::function<int32_t()> Play;
  int calls = 0;
  int32_t Execute(TSetupImage*, HWND, Log_TLogObject*, TDialCtrl_Controller*, int32_t) override {
    ++calls;
    return Play ? Play() : 2;
  }
};

class ScriptedSysConfig : public TSysConfigWizard {
 public:
  std::function<int32_t()> Play;
  int calls = 0;
  int32_t Execute(TSetupImage*, HWND, Log_TLogObject*, bool, TDialCtrl_Controller*) override {
    ++calls;
    return Play ? Play() : 2;
  }
};

class RecordingTrenne : public TTrenneDlg {
 public:
  std::vector<TDialCtrl_Controller*> calls;
  // How many main windows existed when it ran.
  std::vector<size_t> mainWindowsBefore;
  FakeApplication* app = nullptr;
  void Execute(TDialCtrl_Controller* Controller, HWND) override {
    calls.push_back(Controller);
    mainWindowsBefore.push_back(app->mainArgs.size());
  }
};

void SaveAccount(const std::string& id, const std::string& tariff) {
  RASDef_TRASUserList users;
  auto u = std::make_unique<RASDef_TRASUser>();
  u->ID = id;
  u->TarifID = tariff;
  u->Passwd = "geheim";
  users.Add(std::move(u));
  users.SaveUsers(cDialDef_BasicPath());
}

class StartUp : public testing::Test {
 protected:
  void SetUp() override {
    SetMainThread();
    SetUI(&ui);
    programDir = kalvar::test::MakeDialProgramFolder();
    kalvar::test::WriteFile(programDir + "Default.ini",
                            "[Konstanten]\ncDialDef_OrgSetupName=Test\n");
    TRegistry().DeleteKey(cDialDef_BasicPath());
    app.trenne = &trenne;
    app.report = &report;
    app.signUp = &signUp;
    app.sysConfig = &sysConfig;
    trenne.app = &app;
    // A failed system check is passed over, as the report's hidden OK would.
    report.answers = {IDOK, IDOK, IDOK};
  }
  void TearDown() override {
    form.reset();
    rasd.Stop();
    SetUI(nullptr);
    ResetClock();
    GlobalDialerMode = dmISDN;
    TRegistry().DeleteKey(cDialDef_BasicPath());
  }

  // Settings that pass the settings check: a configured modem, its outside
  // line, a country and a successful dial test.
  void StoreSettings() {
    ASSERT_TRUE(rasd.Start());
    TDialerInternalSettings internal;
    internal.Load();
    internal.GlobalDialerMode = dmAnalog;
    internal.DialTestOk = true;
    internal.Save();
    TDialerCommonSettings common;
    common.Load();
    common.Land = "Deutschland";
    common.LandISOCode = "DE";
    common.Save();
    DialerGlobalModeSettings.SetAmtziffer(dmAnalog, "");
    GlobalDialerMode = dmAnalog;
    Log_TLogObject quiet(false);
    TDialCtrl_Controller ctrl(&quiet, nullptr);
    auto* ras = static_cast<DialCon_TRASConnector*>(ctrl.Connector);
    ras->ModemDevice = "Standardmodem";
    ras->SaveSettings();
  }

  void Run(std::vector<std::string> args = {}) {
    args.insert(args.begin(), "/opt/kalvar/kalvar");
    form = std::make_unique<TKV_HiddenMainForm>(app, args);
    form->FormShow();
  }

  std::string Log() { return ReadFile(programDir + "Dialing.log"); }
  bool Stored(const std::string& key, const std::string& value) {
    TRegistry reg;
    return reg.OpenKey(cDialDef_BasicPath() + "\\" + key, false) && reg.ValueExists(value);
  }

  std::string programDir;
  ScriptedUI ui;
  FakeApplication app;
  RasdProcess rasd;
  ScriptedReport report;
  ScriptedSignUp signUp;
  ScriptedSysConfig sysConfig;
  RecordingTrenne trenne;
  std::unique_ptr<TKV_HiddenMainForm> form;
};

TEST_F(StartUp, UninstallDeletesTheEntryAndRunsNothingElse) {
  ASSERT_TRUE(rasd.Start());
  {
    std::ofstream pbk(std::string(getenv("KALVAR_RAS_DIR")) + "/rasphone.pbk");
    pbk << "[" << cDialDef_NorlitEntryName()
        << "]\nPhoneNumber=0191011\n\n[Andere]\nPhoneNumber=1\n";
  }
  Run({"-uninstall"});
  EXPECT_TRUE(form->Closed());
  const std::string pbk = ReadFile(std::string(getenv("KALVAR_RAS_DIR")) + "/rasphone.pbk");
  EXPECT_EQ(pbk.find("[" + cDialDef_NorlitEntryName() + "]"), std::string::npos);
  EXPECT_NE(pbk.find("[Andere]"), std::string::npos);
  EXPECT_EQ(form->Controller, nullptr);
  EXPECT_EQ(report.shown, 0);
  EXPECT_TRUE(app.mainArgs.empty());
  EXPECT_EQ(Log().find("Programmversion"), std::string::npos);
}

TEST_F(StartUp, FailedSystemCheckShowsTheReportUntilCancelled) {
  // Without a web browser the check fails on every machine.
  kalvar::test::NoWebBrowser noBrowser;
  report.answers = {IDRETRY, IDCANCEL};
  Run();
  EXPECT_EQ(report.shown, 2);
  EXPECT_TRUE(form->Closed());
  for (const ScriptedUI::Box& b : ui.Boxes()) ADD_FAILURE() << b.text;
  EXPECT_TRUE(app.mainArgs.empty());
  EXPECT_TRUE(trenne.calls.empty());
}

TEST_F(StartUp, ChecksThatNeedAMissingFormEndTheStartWithAMessage) {
  struct Case {
    const char* name;
    bool settings;  // the settings check passes
    const char* says;
  };
  const Case cases[] = {
      {"settings", false,
       "Systemkonfigurations-Assistent ist in dieser Programmversion nicht enthalten"},
      {"account", true, "Anmelde-Assistent ist in dieser Programmversion nicht enthalten"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui.Clear();
    form.reset();
    app.mainArgs.clear();
    app.sysConfig = nullptr;
    app.signUp = nullptr;
    fs::remove(programDir + "Dialing.log");
    if (c.settings)
      StoreSettings();
    else
      ASSERT_TRUE(rasd.Start());
    Run();
    EXPECT_TRUE(form->Closed());
    for (const ScriptedUI::Box& b : ui.Boxes()) SCOPED_TRACE(b.text);
    ASSERT_EQ(ui.Boxes().size(), 1u) << ui.Boxes()[0].text;
    EXPECT_NE(ui.Boxes()[0].text.find(c.says), std::string::npos) << ui.Boxes()[0].text;
    EXPECT_NE(Log().find(c.says), std::string::npos);
    EXPECT_TRUE(app.mainArgs.empty());
    // The controller existed: the disconnect dialog had its chance.
    EXPECT_FALSE(trenne.calls.empty());
  }
}

TEST_F(StartUp, SignUpResultsDecideTheStart) {
  StoreSettings();
  // 5: the system configuration must run again at the next start.
  signUp.Play = [] { return 5; };
  Run();
  EXPECT_TRUE(app.mainArgs.empty());
  TDialerInternalSettings internal;
  internal.Load();
  EXPECT_FALSE(internal.DialTestOk);

  // 1: the new account becomes the last user and the main window runs; the
  // disconnect dialog comes before it, and a wizard ends the watch mode.
  internal.DialTestOk = true;
  internal.Save();
  form.reset();
  trenne.calls.clear();
  trenne.mainWindowsBefore.clear();
  signUp.calls = 0;
  signUp.Play = [] {
    SaveAccount("kunde1", "ISDN-Flat");
    RASDef_TRASUserList::SaveNewUser(cDialDef_BasicPath(), "kunde1");
    return 1;
  };
  Run({"-watchermode", "-autodial"});
  EXPECT_EQ(signUp.calls, 1);
  std::string last;
  RASDef_TRASUserList::LoadLastUser(cDialDef_BasicPath(), last);
  EXPECT_EQ(last, "kunde1");
  ASSERT_EQ(app.mainArgs.size(), 1u);
  EXPECT_FALSE(app.mainArgs[0].WatcherMode);
  EXPECT_TRUE(app.mainArgs[0].AutoDialMode);
  EXPECT_NE(app.mainArgs[0].Controller, nullptr);
  EXPECT_EQ(app.mainArgs[0].TrayIcon, form->TrayIcon.get());
  ASSERT_EQ(trenne.calls.size(), 1u);
  EXPECT_EQ(trenne.calls[0], app.mainArgs[0].Controller);
  EXPECT_EQ(trenne.mainWindowsBefore[0], 0u);
  EXPECT_EQ(app.splashShows, 0);
  EXPECT_TRUE(form->Closed());
  EXPECT_EQ(form->Controller, nullptr);
  EXPECT_EQ(form->DialerForm, nullptr);
}

TEST_F(StartUp, WatchModeWaitsInTheTrayUntilTheSplashIsRestoredOrTheProgramEnds) {
  StoreSettings();
  SaveAccount("kunde1", "ISDN-Flat");
  RASDef_TRASUserList::SaveLastUser(cDialDef_BasicPath(), "kunde1");
  // Every look at the tick is a second later: the splash time passes at once.
  DWORD tick = 1000;
  SetClock({[&tick] { return tick += 1000; }, nullptr});
  int modalRuns = 0;
  bool trayFormWasMain = false;
  app.OnMainWindowModal = [&] {
    ++modalRuns;
    trayFormWasMain = form->TrayIcon->Form == app.mainWindow;
  };

  // The watch mode survives only a start without report or wizard; the wait
  // itself is the main window's step.
  auto runMainWindow = [this] {
    form = std::make_unique<TKV_HiddenMainForm>(
        app, std::vector<std::string>{"/opt/kalvar/kalvar", "-watchermode"});
    form->Controller =
        std::make_unique<TDialCtrl_Controller>(form->DialingLog.get(), form->TrayIcon.get());
    form->RunMainWindow();
  };

  // Once the splash screen has gone to the tray, a click on the tray icon
  // restores it: the main window runs, restorable from the tray.
  app.OnSplashHidden = [this] { Queue([this] { app.tray->OnClick(); }); };
  runMainWindow();
  EXPECT_EQ(app.splashShows, 2);
  ASSERT_EQ(app.mainArgs.size(), 1u);
  EXPECT_TRUE(app.mainArgs[0].WatcherMode);
  EXPECT_EQ(modalRuns, 1);
  EXPECT_TRUE(trayFormWasMain);

  // "Beenden" in the tray menu while it waits ends the program: no main
  // window runs, and the log gets its closing line.
  form.reset();
  modalRuns = 0;
  app.splashShows = 0;
  app.OnSplashHidden = [this] { Queue([this] { app.tray->items[0].onClick(); }); };
  runMainWindow();
  EXPECT_TRUE(form->Closed());
  EXPECT_EQ(app.splashShows, 1);
  EXPECT_EQ(modalRuns, 0);
  form.reset();
  const std::string log = Log();
  ASSERT_GE(log.size(), kEndLine.size() + 2);
  EXPECT_EQ(log.substr(log.size() - kEndLine.size() - 2), kEndLine + "\r\n");
}

}  // namespace
