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
#include "support/serve_until.h"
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
  std::function<void()> OnExecute;
  void Execute(TDialCtrl_Controller* Controller, HWND) override {
    calls.push_back(Controller);
    mainWindowsBefore.push_back(app->mainArgs.size());
    if (OnExecute) OnExecute();
  }
};

// An activated dialer watch that counts its phone-book checks (which the
// controller runs on the main thread).
class CountingWatch : public TDialCtrl_Watch {
 public:
  explicit CountingWatch(int* checks) : checks_(checks) {}
  bool IsActivated() override { return true; }
  void CheckNewConnection(const std::string&, int32_t, const std::string&) override {}
  void SetPhoneBookState(const TPhoneBookEntryList&, const std::string&) override {}
  void CheckPhoneBook() override { ++*checks_; }

 private:
  int* checks_;
};

class CountingWatchFactory : public TDialCtrl_WatchFactory {
 public:
  CountingWatchFactory() { SetDialCtrlWatchFactory(this); }
  ~CountingWatchFactory() override { SetDialCtrlWatchFactory(nullptr); }
  std::unique_ptr<TDialCtrl_Watch> Create(const TDialCtrl_WatchCallbacks&) override {
    return std::make_unique<CountingWatch>(&checks);
  }
  int checks = 0;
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

  // What the settings check looks at; the defaults pass it.
  struct Settings {
    TDialerMode mode = dmAnalog;
    bool device = true;       // the kind's device chosen
    bool outsideLine = true;  // the kind's outside line stored (none dialled)
    std::string land = "Deutschland", iso = "DE";
    bool dialTestOk = true;
  };

  // Settings that pass the settings check: a configured modem, its outside
  // line, a country and a successful dial test.
  void StoreSettings() { StoreSettings(Settings()); }
  void StoreSettings(const Settings& s) {
    ASSERT_TRUE(rasd.Start());
    TDialerInternalSettings internal;
    internal.Load();
    internal.GlobalDialerMode = s.mode;
    internal.DialTestOk = s.dialTestOk;
    internal.Save();
    TDialerCommonSettings common;
    common.Load();
    common.Land = s.land;
    common.LandISOCode = s.iso;
    common.Save();
    if (s.outsideLine) DialerGlobalModeSettings.SetAmtziffer(s.mode, "");
    GlobalDialerMode = s.mode;
    Log_TLogObject quiet(false);
    TDialCtrl_Controller ctrl(&quiet, nullptr);
    auto* ras = static_cast<DialCon_TRASConnector*>(ctrl.Connector);
    if (s.device) {
      ras->ISDN1Device = s.mode == dmISDN ? "ISDN-Adapter" : "";
      ras->ModemDevice = s.mode == dmAnalog ? "Standardmodem" : "";
      ras->DSLDevice = s.mode == dmDSL ? "PPPoE-Adapter" : "";
    }
    ras->SaveSettings();
    // The start reads the kind from the store, not from this process.
    GlobalDialerMode = dmISDN;
  }

  void SetDialTestOk(bool ok) {
    TDialerInternalSettings internal;
    internal.Load();
    internal.DialTestOk = ok;
    internal.Save();
  }

  // A new start of the program: the last one's form is gone, the scripted
  // forms count afresh.
  void Restart(std::vector<std::string> args = {}) {
    form.reset();
    ui.Clear();
    Run(std::move(args));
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

// Each thing the settings check asks for, missing, brings the system
// configuration wizard (cancelled here, which ends the program without a word);
// with all of it the start goes on to the account check.
TEST_F(StartUp, SettingsCheckRunsTheConfigurationWizardForWhatIsMissing) {
  struct Case {
    const char* name;
    bool store;  // false: the store is empty, as at the first start
    Settings settings;
    bool wizard;
  };
  auto with = [](auto change) {
    Settings s;
    change(s);
    return s;
  };
  const Case cases[] = {
      {"first start", false, {}, true},
      {"modem with its outside line", true, {}, false},
      {"ISDN with its outside line", true, with([](Settings& s) { s.mode = dmISDN; }), false},
      {"ISDN without an outside line", true, with([](Settings& s) {
         s.mode = dmISDN;
         s.outsideLine = false;
       }),
       true},
      {"modem without an outside line", true, with([](Settings& s) { s.outsideLine = false; }),
       true},
      {"DSL needs no outside line", true, with([](Settings& s) {
         s.mode = dmDSL;
         s.outsideLine = false;
       }),
       false},
      {"DSL without its device", true, with([](Settings& s) {
         s.mode = dmDSL;
         s.device = false;
       }),
       true},
      {"modem without its device", true, with([](Settings& s) { s.device = false; }), true},
      {"no country", true, with([](Settings& s) { s.land = ""; }), true},
      {"no country code", true, with([](Settings& s) { s.iso = ""; }), true},
      {"dial test failed", true, with([](Settings& s) { s.dialTestOk = false; }), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TRegistry().DeleteKey(cDialDef_BasicPath());
    sysConfig.calls = signUp.calls = 0;
    trenne.calls.clear();
    if (c.store)
      StoreSettings(c.settings);
    else
      ASSERT_TRUE(rasd.Start());
    Restart();
    EXPECT_EQ(sysConfig.calls, c.wizard ? 1 : 0);
    // No account is stored: a passed settings check goes on to the sign-up.
    EXPECT_EQ(signUp.calls, c.wizard ? 0 : 1);
    EXPECT_TRUE(form->Closed());
    EXPECT_EQ(form->Controller, nullptr);
    EXPECT_TRUE(app.mainArgs.empty());
    EXPECT_EQ(trenne.calls.size(), 1u);
    for (const ScriptedUI::Box& b : ui.Boxes()) ADD_FAILURE() << b.text;
  }
}

// A finished wizard has the settings checked again: the start goes on once they
// pass, and the wizard comes back while they still fail.
TEST_F(StartUp, FinishedConfigurationWizardHasTheSettingsCheckedAgain) {
  StoreSettings({.dialTestOk = false});
  int runs = 0;
  // The first run leaves the dial test failed; the second passes it.
  sysConfig.Play = [&] {
    if (++runs == 2) SetDialTestOk(true);
    return 1;
  };
  Run();
  EXPECT_EQ(sysConfig.calls, 2);
  EXPECT_EQ(signUp.calls, 1);
  EXPECT_TRUE(form->Closed());
}

// The sign-up's dial-in failed: the program ends, and the next start runs the
// system configuration wizard before anything else; once that passes the dial
// test again, the sign-up follows.
TEST_F(StartUp, SignUpAskingForTheConfigurationBringsTheWizardBackAtTheNextStart) {
  StoreSettings();
  signUp.Play = [] { return 5; };
  Run();
  EXPECT_EQ(sysConfig.calls, 0);
  EXPECT_EQ(signUp.calls, 1);
  EXPECT_TRUE(form->Closed());
  EXPECT_TRUE(app.mainArgs.empty());
  for (const ScriptedUI::Box& b : ui.Boxes()) ADD_FAILURE() << b.text;

  sysConfig.Play = [this] {
    EXPECT_EQ(signUp.calls, 1);
    SetDialTestOk(true);
    return 1;
  };
  signUp.Play = nullptr;
  Restart();
  EXPECT_EQ(sysConfig.calls, 1);
  EXPECT_EQ(signUp.calls, 2);
}

// Without an account that the last user names and that has a tariff, the
// sign-up wizard runs; with one, the main window.
TEST_F(StartUp, AccountCheckRunsTheSignUpWithoutAUsableAccount) {
  struct Case {
    const char* name;
    const char* account;  // null: none stored
    const char* tariff;
    const char* lastUser;  // null: none stored
    bool signUp;
  };
  const Case cases[] = {
      {"no account", nullptr, "", nullptr, true},
      {"no last user", "kunde1", "ISDN-Flat", nullptr, true},
      {"last user not among the accounts", "kunde1", "ISDN-Flat", "kunde2", true},
      {"account without tariff", "kunde1", "", "kunde1", true},
      {"usable account", "kunde1", "ISDN-Flat", "kunde1", false},
  };
  StoreSettings();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TRegistry().DeleteKey(cDialDef_BasicPath() + "\\users");
    TRegistry().DeleteKey(cDialDef_BasicPath() + "\\LastUser");
    if (c.account) SaveAccount(c.account, c.tariff);
    if (c.lastUser) RASDef_TRASUserList::SaveLastUser(cDialDef_BasicPath(), c.lastUser);
    signUp.calls = 0;
    app.mainArgs.clear();
    Restart();
    EXPECT_EQ(signUp.calls, c.signUp ? 1 : 0);
    EXPECT_EQ(app.mainArgs.size(), c.signUp ? 0u : 1u);
    EXPECT_EQ(sysConfig.calls, 0);
  }
}

// The dialer watch stays held while the start-up still checks, and runs once
// the start has passed: the main window's run sees its phone-book checks.
TEST_F(StartUp, PassedStartReleasesTheDialerWatch) {
  CountingWatchFactory watches;
  StoreSettings();
  SaveAccount("kunde1", "ISDN-Flat");
  RASDef_TRASUserList::SaveLastUser(cDialDef_BasicPath(), "kunde1");
  // Eleven of the controller's one-second ticks start a pass of the watch.
  auto elevenSeconds = [this] {
    for (int i = 0; i < 11; ++i) PostMessage(form->Controller->Handle(), WM_DIALER_CTRLTIMER, 0, 0);
    ProcessMessages();
  };
  bool heldAtDisconnect = false;
  trenne.OnExecute = [&] {
    elevenSeconds();
    heldAtDisconnect = form->Controller->Watcher->Suspended() && watches.checks == 0;
  };
  bool ranInMainWindow = false;
  app.OnMainWindowModal = [&] {
    elevenSeconds();
    ranInMainWindow = kalvar::test::ServeUntil([&] { return watches.checks == 1; });
  };
  Run();
  ASSERT_EQ(app.mainArgs.size(), 1u);
  EXPECT_TRUE(heldAtDisconnect);
  EXPECT_TRUE(ranInMainWindow);
  EXPECT_EQ(watches.checks, 1);
}

}  // namespace
