// The dialer object's message side and what it keeps for the next start:
// states in the order they happened, the online handler's commands, the free
// lamp, the mail check's online and offline posts, the mail errors, the line
// speeds stored at close, the authentication retries per connection kind and
// the dials without the user. Against a kalvar-rasd of the test's own, with
// the controller and its RAS connector.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/dialer_common_settings.h"
#include "engine/dialer_con_control.h"
#include "engine/dialer_pbk_manager.h"
#include "engine/dialer_ras_connector.h"
#include "engine/dialer_settings.h"
#include "foundation/dialer_defs.h"
#include "foundation/dialer_msgs.h"
#include "foundation/dialer_sync.h"
#include "mail/mail_notification_form.h"
#include "mail/mail_server.h"
#include "mail/server_message_handler.h"
#include "platform/kernel/kernel.h"
#include "platform/messages/messages.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"
#include "shell/dialer_basis.h"
#include "shell/dialer_basis_hooks.h"
#include "support/capture_log.h"
#include "support/dial_program_folder.h"
#include "support/rasd_process.h"
#include "support/run_tool.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;
using kalvar::test::CaptureLog;
using kalvar::test::MakeTempDir;
using kalvar::test::RasdProcess;
using kalvar::test::RunTool;
using kalvar::test::WriteFile;

const char kUser[] = "kunde1";
const char kPassword[] = "geheim";

const char kRasdConfig[] =
    "[devices]\n"
    "ISDN-Adapter=isdn,2\n"
    "Standardmodem=modem\n"
    "PPPoE-Adapter=pppoe\n"
    "[accounts]\n"
    "*=geheim\n"
    "[default]\n"
    "answer=0\nstep=0\nclose=0\nrecv_rate=0\nsend_rate=0\nauth=accounts\n";

// Once per test process: the program finds its folder once.
const std::string& ProgramDir() {
  static const std::string dir = [] {
    std::string d = kalvar::test::MakeDialProgramFolder();
    LoadDialerDefs(WriteFile(d + "Default.ini", "[Konstanten]\ncDialDef_PasswordKey=Xq7!kz\n"));
    return d;
  }();
  return dir;
}

// What the online handler was asked to do; like the real one it reports the
// connection complete once it has taken it over.
struct OnlineRecord {
  int online = 0;
  int startPages = 0;
  int autoStarts = 0;
};

class RecordingOnlineHandler : public TDialBas_OnlineHandler {
 public:
  RecordingOnlineHandler(OnlineRecord* r, HWND commandWindow) : r_(r), window_(commandWindow) {}
  void SwitchToOnline(const TDialBas_OnlineData&) override {
    ++r_->online;
    PostMessage(window_, WM_DIALER_ONLINECMD, 9, 0);
  }
  void SwitchToOffline() override {}
  void OpenStartPage() override { ++r_->startPages; }
  void StartAutoStartPrograms() override { ++r_->autoStarts; }
  void GetStatusText(std::string& Text) override { Text.clear(); }

 private:
  OnlineRecord* r_;
  HWND window_;
};

class TestServices : public TDialBas_Services {
 public:
  std::unique_ptr<TDialBas_OnlineHandler> CreateOnlineHandler(HWND CommandWindow, HWND,
                                                              Log_TLogObject*,
                                                              RASDef_TRASUser*) override {
    return std::make_unique<RecordingOnlineHandler>(&online, CommandWindow);
  }
  bool FAQAvailable() override { return faq; }
  OnlineRecord online;
  bool faq = false;
};

// The mail pop-up as far as the dialer object sees it: a window that records
// the mail states it is told.
class RecordingMailForm : public TMailNotificationForm {
 public:
  RecordingMailForm() {
    wnd_ = AllocateHWnd("TDialer_MailForm", [this](UINT m, WPARAM w, LPARAM) -> LRESULT {
      if (m == WM_DIALER_MAILSTATE) states.push_back(static_cast<int>(w));
      return 0;
    });
  }
  ~RecordingMailForm() override { DeallocateHWnd(wnd_); }
  void SetMailHandler(TServerMessageHandler* Handler, TDialCtrl_Controller* Ctrl) override {
    MailHandler = Handler;
    Controller = Ctrl;
  }
  void ShowNotification() override {}
  HWND Handle() const override { return wnd_; }
  std::vector<int> states;

 private:
  HWND wnd_ = 0;
};

class DialerMessages : public ::testing::Test {
 public:
  void SetUp() override {
    SetMainThread();
    SetUI(&ui);
    ProgramDir();
    fs::remove(ProgramDir() + "timetable.dat");
    fs::remove(ProgramDir() + "pooltable.dat");
    ASSERT_TRUE(rasd.Start(kRasdConfig));
    CreateDialerTimer(false);
    SetDialBasServices(&services);
    GlobalDialerMode = dmAnalog;
    DialerGlobalModeSettings.SetAmtziffer(dmAnalog, "");
    DialerGlobalModeSettings.SetPreselection(dmAnalog, "");
    RASDef_TRASUserList users;
    auto u = std::make_unique<RASDef_TRASUser>();
    u->ID = kUser;
    u->Passwd = kPassword;
    u->TarifID = "T";
    users.Add(std::move(u));
    users.SaveUsers(cDialDef_BasicPath());
    RASDef_TRASUserList::SaveLastUser(cDialDef_BasicPath(), kUser);
    mainWindow = AllocateHWnd("TKV_DialerForm", [this](UINT m, WPARAM, LPARAM) -> LRESULT {
      mainGot.push_back(m);
      return 0;
    });
  }

  void TearDown() override {
    dialer.reset();
    ctrl.reset();
    FreeDialerTimer();
    DeallocateHWnd(mainWindow);
    rasd.Stop();
    SetDialBasServices(nullptr);
    SetUI(nullptr);
    GlobalDialerMode = dmISDN;
    GlobalSpeedDown = GlobalSpeedUp = 0;
    TRegistry().DeleteKey(cDialDef_BasicPath());
  }

  static void WriteTables() {
    const std::string desc = WriteFile(MakeTempDir("table") + "/table.txt",
                                       "[timetable]\nversion = 01.03.2004 12:30:00\n"
                                       "[entry]\nnumber = 0192001\ntariff = T\npriority = 1\n"
                                       "setting = freebie=1\n");
    ASSERT_EQ(RunTool("kalvar-tablewriter", {desc, ProgramDir()}).status, 0);
  }

  // The controller and the dialer object on it, initialised as the main
  // window does.
  void Make(TMailNotificationForm* mailForm = nullptr) {
    ctrl = std::make_unique<TDialCtrl_Controller>(&ctrlLog, nullptr);
    auto* ras = static_cast<DialCon_TRASConnector*>(ctrl->Connector);
    ras->ISDN1Device = "ISDN-Adapter";
    ras->ISDN2Device = "ISDN-Adapter";
    ras->ModemDevice = "Standardmodem";
    ras->DSLDevice = "PPPoE-Adapter";
    ras->SaveSettings();
    dialer = std::make_unique<TDialBas_Dialer>(&log, &setupLog, ctrl.get(), nullptr, nullptr,
                                               nullptr, mailForm);
    TDialBas_InitRecord r;
    r.OnButtons = [this](uint32_t bits) { buttons = bits; };
    r.OnState = [this](uint8_t s) { states.push_back(s); };
    r.OnFreebie = [this](bool f) { freebies.push_back(f); };
    r.MainWindow = mainWindow;
    dialer->Init(r);
    ProcessMessages();
    log.Clear();
    states.clear();
    freebies.clear();
    mainGot.clear();
  }

  // A hang detector, not a measurement.
  static void Until(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < until) WaitServingMessages(done, 50, true);
    ASSERT_TRUE(done());
  }

  bool MainGot(UINT msg) const {
    for (UINT m : mainGot)
      if (m == msg) return true;
    return false;
  }

  RasdProcess rasd;
  ScriptedUI ui;
  CaptureLog log, setupLog, ctrlLog;
  TestServices services;
  HWND mainWindow = 0;
  std::vector<UINT> mainGot;
  std::unique_ptr<TDialCtrl_Controller> ctrl;
  std::unique_ptr<TDialBas_Dialer> dialer;
  uint32_t buttons = 0;
  std::vector<uint8_t> states;
  std::vector<bool> freebies;
};

// ---------------------------------------------------------------------------
// States in the order they happened

// The line's worker posts "disconnecting" and then sends "disconnected"
// while the main thread is busy in a wait that serves sent messages only:
// the sent state is handled first, the posted one comes after it.
TEST_F(DialerMessages, AStateOvertakenByASentOneIsNotShownAfterIt) {
  Make();
  PostMessage(dialer->Handle(), WM_DIALER_CTRLSTATE, DialCon_csConnecting, 0);
  PostMessage(dialer->Handle(), WM_DIALER_CTRLSTATE, DialCon_csConnected, 0);
  ProcessMessages();
  ASSERT_EQ(states, (std::vector<uint8_t>{DialCon_csConnecting, DialCon_csConnected}));

  std::atomic<bool> sent{false};
  std::thread line([&] {
    PostMessage(dialer->Handle(), WM_DIALER_CTRLSTATE, DialCon_csDisconnecting, 0);
    SendMessage(dialer->Handle(), WM_DIALER_CTRLSTATE, DialCon_csDisconnected, 0);
    sent = true;
    WakeWaiters();
  });
  // Busy, as in a hang-up's wait: sent messages are served, posted ones wait.
  EXPECT_TRUE(WaitServingMessages([&] { return sent.load(); }, 60000, false));
  line.join();
  ProcessMessages();

  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.back(), DialCon_csDisconnected);
  // The late "disconnecting" did not lock the options and Turbo again.
  EXPECT_TRUE(buttons & DialBas_btOptions);
  EXPECT_TRUE(buttons & DialBas_btTurbo);
  EXPECT_TRUE(dialer->Buttons & DialBas_btOptions);
}

// A state whose action waits (here the box of a fatal error, which serves
// the queue as a modal loop does) while the line goes down: the window ends
// with the line's last state, not with the one that waited.
TEST_F(DialerMessages, AStateWhoseActionWaitedIsNotShownAfterNewerOnes) {
  Make();
  PostMessage(dialer->Handle(), WM_DIALER_CTRLSTATE, DialCon_csConnecting, 0);
  ProcessMessages();
  ui.OnMessageBox = [&](const ScriptedUI::Box&) {
    PostMessage(dialer->Handle(), WM_DIALER_CTRLSTATE, DialCon_csDisconnecting, 0);
    PostMessage(dialer->Handle(), WM_DIALER_CTRLSTATE, DialCon_csDisconnected, 0);
    ProcessMessages();
    return IDOK;
  };
  PostMessage(dialer->Handle(), WM_DIALER_CTRLSTATE, DialCon_csFatalError, 0);
  ProcessMessages();
  ui.OnMessageBox = nullptr;
  ASSERT_EQ(ui.Boxes().size(), 1u);
  EXPECT_EQ(ui.Boxes()[0].text.rfind("Ein Fehler ist aufgetreten: ", 0), 0u);
  EXPECT_EQ(states, (std::vector<uint8_t>{DialCon_csConnecting, DialCon_csDisconnecting,
                                          DialCon_csDisconnected}));
}

// ---------------------------------------------------------------------------
// The online handler's commands, the free lamp, the mail check's posts

TEST_F(DialerMessages, OnlineCommandsActOnTheWindowAndTheButtons) {
  const struct {
    const char* name;
    WPARAM command;
    bool faq;        // what the FAQ check answers
    bool close;      // WM_CLOSE reaches the main window
    int freebieOff;  // times the free lamp was switched off
    bool faqBit;     // the FAQ button afterwards
  } cases[] = {
      {"3 not free of charge", 3, false, false, 1, false},
      {"7 the program ends", 7, false, true, 0, false},
      {"8 after a FAQ download", 8, true, false, 0, true},
      {"8 without FAQ pages", 8, false, false, 0, false},
      {"unknown", 42, true, false, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Make();
    services.faq = c.faq;
    dialer->SetButtons(dialer->Buttons & ~DialBas_btFAQ);
    PostMessage(dialer->Handle(), WM_DIALER_ONLINECMD, c.command, 0);
    ProcessMessages();
    EXPECT_EQ(MainGot(WM_CLOSE), c.close);
    int off = 0;
    for (bool f : freebies) off += !f;
    EXPECT_EQ(off, c.freebieOff);
    EXPECT_EQ((buttons & DialBas_btFAQ) != 0, c.faqBit);
    EXPECT_TRUE(log.Lines().empty()) << log.Lines().front();
    dialer.reset();
    ctrl.reset();
    services.faq = false;
  }
}

TEST_F(DialerMessages, FreebieReachesTheLampAndTheLogOnlyWhenAskedTo) {
  Make();
  const struct {
    bool flag, logIt, logged;
  } cases[] = {
      {true, true, true}, {true, false, false}, {false, true, false}, {false, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.flag) + std::to_string(c.logIt));
    freebies.clear();
    log.Clear();
    dialer->SetFreebie(c.flag, c.logIt);
    EXPECT_EQ(freebies, std::vector<bool>{c.flag});
    EXPECT_EQ(log.HasLine("Die gegenwärtige Verbindung ist in der Einwahltabelle als kostenlos "
                          "markiert."),
              c.logged);
    EXPECT_EQ(log.Lines().size(), c.logged ? 1u : 0u);
  }
}

// Online (3) and offline (4) reach the mail pop-up from the dialer object;
// online also makes the mail check's interval tick due at once.
TEST_F(DialerMessages, MailCheckLearnsOnlineAndOfflineFromTheStates) {
  const struct {
    const char* name;
    std::vector<uint8_t> states;
    std::vector<int> toForm;
    bool checkDue;  // the mail check's tick was made due
  } cases[] = {
      {"connected", {DialCon_csConnecting, DialCon_csConnected}, {3}, true},
      {"connected with Turbo", {DialCon_csConnecting, DialCon_csConnectedTurbo}, {3}, true},
      {"hung up",
       {DialCon_csConnecting, DialCon_csConnected, DialCon_csDisconnecting, DialCon_csDisconnected},
       {3, 4, 4},
       true},
      // While a dial runs, its attempts' ends are no offline.
      {"an attempt ends",
       {DialCon_csConnecting, DialCon_csDisconnecting, DialCon_csDisconnected},
       {},
       false},
      {"a line that drops", {DialCon_csDisconnected}, {4}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingMailForm form;
    Make(&form);
    dialer->MailHandler->SetInterval(600);
    auto* tick =
        dynamic_cast<TDialerTimerEvent*>(DialerTimer->FindEvent(dialer->MailHandler->TimerID));
    ASSERT_NE(tick, nullptr);
    tick->LastFire = 12345;
    for (uint8_t s : c.states) {
      PostMessage(dialer->Handle(), WM_DIALER_CTRLSTATE, s, 0);
      ProcessMessages();
    }
    EXPECT_EQ(form.states, c.toForm);
    EXPECT_EQ(tick->LastFire == 0, c.checkDue);
    dialer.reset();
    ctrl.reset();
  }
}

// ---------------------------------------------------------------------------
// Mail errors

TEST_F(DialerMessages, MailErrorsAreLoggedWithTheirNumberAndShownWithout) {
  Make();
  const struct {
    int kind;
    const char* start;
  } cases[] = {{0, "Beim Abruf der E-Mails von Konto "}, {1, "Beim Löschen der E-Mail von Konto "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    ui.Clear();
    log.Clear();
    TMailServerAccount account;
    account.Name = "Privat";
    ASSERT_TRUE(dialer->MailHandler->OnMailError);
    EXPECT_TRUE(dialer->MailHandler->OnMailError(c.kind, &account, 10061,
                                                 std::runtime_error("Verbindung abgelehnt")));
    const std::string text =
        std::string(c.start) + "Privat ist ein Fehler aufgetreten: \n\rVerbindung abgelehnt";
    EXPECT_EQ(log.Lines(), std::vector<std::string>{text + " (Fehlernummer: 10061)"});
    ASSERT_EQ(ui.Boxes().size(), 1u);
    EXPECT_EQ(ui.Boxes()[0].text, text);
    EXPECT_EQ(ui.Boxes()[0].caption, "Norlit Kalvar - Fehlermeldung");
    EXPECT_EQ(ui.Boxes()[0].flags & 0xF, static_cast<UINT>(MB_OK));
  }
}

// ---------------------------------------------------------------------------
// What is kept for the next start

TEST_F(DialerMessages, LineSpeedsAreTakenAtStartAndStoredBackAtClose) {
  const struct {
    uint8_t storedDown, storedUp;  // in the store at start
    uint8_t down, up;              // the levels at start
  } cases[] = {{2, 1, 2, 1}, {0, 3, 0, 3}, {7, 9, 3, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.storedDown) + "/" + std::to_string(c.storedUp));
    TDialerInternalSettings stored;
    stored.Load();
    stored.GlobalSpeedDown = c.storedDown;
    stored.GlobalSpeedUp = c.storedUp;
    stored.Save();
    GlobalSpeedDown = GlobalSpeedUp = 0;
    Make();
    EXPECT_EQ(GlobalSpeedDown, c.down);
    EXPECT_EQ(GlobalSpeedUp, c.up);
    // The scale moved while the line ran.
    GlobalSpeedDown = static_cast<uint8_t>(3 - c.down);
    GlobalSpeedUp = static_cast<uint8_t>(3 - c.up);
    dialer->SaveState();
    TDialerInternalSettings after;
    after.Load();
    EXPECT_EQ(after.GlobalSpeedDown, 3 - c.down);
    EXPECT_EQ(after.GlobalSpeedUp, 3 - c.up);
    dialer.reset();
    ctrl.reset();
  }
}

// ---------------------------------------------------------------------------
// The road of a dial

// A DSL line is given a second try after a refused log-in, the others one.
TEST_F(DialerMessages, AuthenticationRetriesFollowTheConnectionKind) {
  const struct {
    TDialerMode mode;
    int32_t allowance;
  } cases[] = {{dmISDN, 1}, {dmAnalog, 1}, {dmDSL, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.mode));
    GlobalDialerMode = c.mode;
    Make();
    ctrl->Connector->AuthAllowance = 0;
    ui.Clear();
    // No table: the ranking stops after the connector was prepared.
    dialer->Connect();
    EXPECT_EQ(ctrl->Connector->AuthAllowance, c.allowance);
    ASSERT_EQ(ui.Boxes().size(), 1u);
    EXPECT_EQ(ui.Boxes()[0].text.rfind("Es konnte keine Einwahltabelle geladen werden.", 0), 0u);
    dialer.reset();
    ctrl.reset();
  }
}

// Only the user's own dial opens the start page and the autostart programs;
// a dial for the mail check does not.
TEST_F(DialerMessages, OnlyTheUsersDialOpensTheStartPageAndTheAutostartPrograms) {
  WriteTables();
  Make();
  const struct {
    const char* name;
    std::function<void()> dial;
    int opened;
  } cases[] = {
      {"the mail check's dial", [&] { PostMessage(dialer->Handle(), WM_DIALER_DIAL, 1, 0); }, 0},
      {"the user's dial", [&] { dialer->Connect(); }, 1},
      {"a dial message without the mail check",
       [&] { PostMessage(dialer->Handle(), WM_DIALER_DIAL, 0, 0); }, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    services.online = OnlineRecord();
    log.Clear();
    c.dial();
    Until([&] { return log.Has("Verbindung hergestellt") || !ui.Boxes().empty(); });
    ASSERT_TRUE(ui.Boxes().empty()) << ui.Boxes().front().text;
    EXPECT_EQ(services.online.online, 1);
    EXPECT_EQ(services.online.startPages, c.opened);
    EXPECT_EQ(services.online.autoStarts, c.opened);
    // The entry is marked free of charge: the lamp comes on once complete.
    ASSERT_FALSE(freebies.empty());
    EXPECT_TRUE(freebies.back());
    EXPECT_FALSE(dialer->MailDial && c.opened);
    dialer->Disconnect();
    Until([&] { return ctrl->GetConnectionCount() == 0 && !dialer->MailDial; });
    ProcessMessages();
  }
}

}  // namespace
