// The dialer object against the real line side: a kalvar-rasd of the test's
// own, the controller with its RAS connector, dial-in tables written by
// kalvar-tablewriter, accounts in the registry store, Hooklib's named events
// and the rasautodial tool. The service checks the dial-in user name and the
// password against its account list, so a connection that comes up proves
// what was dialed.
#include "shell/dialer_basis.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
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
#include "foundation/dialer_utils.h"
#include "foundation/reg_hdl.h"
#include "foundation/str_help.h"
#include "foundation/win_inet_http.h"
#include "platform/kernel/kernel.h"
#include "platform/messages/messages.h"
#include "platform/ras/mag_ras_api.h"
#include "platform/ras/ras.h"
#include "platform/ras/rasd_client.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"
#include "shell/dialer_basis_hooks.h"
#include "support/capture_log.h"
#include "support/dial_program_folder.h"
#include "support/rasd_process.h"
#include "support/run_tool.h"
#include "support/test_env.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using kalvar::test::BinPath;
using kalvar::test::CaptureLog;
using kalvar::test::MakeTempDir;
using kalvar::test::RasdProcess;
using kalvar::test::ReadFile;
using kalvar::test::RunTool;
using kalvar::test::WriteFile;

const char kUser[] = "kunde1";
const char kPassword[] = "geheim";
const char kTariff[] = "T";
// Outside-line digits and carrier preselection of ISDN: the connector puts
// both in front of the entry's number.
const char kAmt[] = "0";
const char kPreselection[] = "01033";
const char kDialPrefix[] = "001033";

const char kTooManyAttempts[] = "Zuviele gescheiterte Einwahlversuche. Abbruch.";

// The dial-in user name that the service accepts: the entry's prefix and
// suffix around the coded name with the options of an ISDN dial without a
// known dial time.
std::string FramedUser() { return "nl/" + EncodeUserName(kUser, "00000100") + "@isdn"; }

std::string RasdConfig() {
  return "[devices]\n"
         "ISDN-Adapter=isdn,2\n"
         "Standardmodem=modem\n"
         "PPPoE-Adapter=pppoe\n"
         "[accounts]\n" +
         FramedUser() + "=" + kPassword +
         "\n"
         // The remote side answers after a second, as a line does: the
         // controller reports a state only while the connection is still in
         // it, so the dialer sees "connecting" only when the dial lasts.
         "[default]\n"
         "answer=1000\nstep=0\nclose=0\nrecv_rate=0\nsend_rate=0\nauth=accounts\n"
         // Numbers whose line the test makes fail (with the RAS error of
         // their last three digits) once the dial is under way.
         "[number *676]\nanswer=600000\n"
         "[number *678]\nanswer=600000\n"
         "[number *680]\nresult=nodialtone\n"
         // Lines that are busy at once: their failure can overtake the
         // report that the dial started.
         "[number *611]\nanswer=0\nresult=busy\n"
         "[number *612]\nanswer=0\nresult=busy\n";
}

// One entry of a table description for the table writer.
std::string Entry(const std::string& number, int priority = 1, int order = 0,
                  const std::string& extra = "") {
  return "[entry]\nnumber = " + number + "\ntariff = " + kTariff +
         "\nprefix = nl/\nsuffix = @isdn\npriority = " + std::to_string(priority) +
         "\norder = " + std::to_string(order) + "\n" + extra;
}

// A window of an entry that began a day ago and ends at `to`.
std::string AbsWindowUntil(TDateTime to) {
  return "window = abs\nfrom = " + RASDef_DateTimeToStr(to - 1.0) +
         "\nto = " + RASDef_DateTimeToStr(to) + "\n";
}

// A line of the service: the number it was dialed with.
struct Line {
  HRASCONN handle = 0;
  std::string entry;
  std::string number;
};

std::vector<Line> Lines() {
  std::vector<RASCONN> conns;
  EXPECT_EQ(RasEnumConnections(&conns), 0u);
  std::vector<Line> lines;
  for (const auto& c : conns) {
    RASCONNSTATUS status;
    if (RasGetConnectStatus(c.hrasconn, &status) != 0) continue;
    lines.push_back({c.hrasconn, c.szEntryName, status.szPhoneNumber});
  }
  return lines;
}

// The line of the dial under way fails with the RAS error that the last three
// digits of its number name (676 busy, 678 no answer). The failure comes only
// once the dialer has seen the dial start, as a real line reports it seconds
// later.
void FailLine() {
  for (const auto& l : Lines()) {
    const std::string code = l.number.substr(l.number.size() - 3);
    if (code == "676" || code == "678") {
      ASSERT_EQ(RasdControl("drop", {{"handle", std::to_string(l.handle)}, {"error", code}}), 0u);
    }
  }
}

// Hooklib's side of the hand-over: the two events, created as the library
// creates them while it waits.
struct HooklibEvents {
  HooklibEvents()
      : connect(CreateEvent(false, false, "AutoDialConnect")),
        failed(CreateEvent(false, false, "AutoDialConnectFailed")) {}
  ~HooklibEvents() {
    CloseHandle(connect);
    CloseHandle(failed);
  }
  static bool IsSet(HANDLE ev) { return WaitForSingleObject(ev, 0) == WAIT_OBJECT_0; }
  HANDLE connect;
  HANDLE failed;
};

// What the online handler was asked to do.
struct OnlineRecord {
  std::vector<TDialBas_OnlineData> online;
  int offline = 0;
  int startPages = 0;
  int autoStarts = 0;
};

// An online handler that, like the real one, reports the connection complete
// (command 9) once it has taken it over.
class RecordingOnlineHandler : public TDialBas_OnlineHandler {
 public:
  RecordingOnlineHandler(OnlineRecord* r, HWND commandWindow) : r_(r), window_(commandWindow) {}
  void SwitchToOnline(const TDialBas_OnlineData& Data) override {
    r_->online.push_back(Data);
    on_ = true;
    PostMessage(window_, WM_DIALER_ONLINECMD, 9, 0);
  }
  // Like the real one: a switch while offline does nothing.
  void SwitchToOffline() override {
    if (on_) ++r_->offline;
    on_ = false;
  }
  void OpenStartPage() override { ++r_->startPages; }
  void StartAutoStartPrograms() override { ++r_->autoStarts; }
  void GetStatusText(std::string& Text) override { Text = "online"; }

 private:
  OnlineRecord* r_;
  HWND window_;
  bool on_ = false;
};

// The services the program installs, as far as a test needs them: the
// re-dial question answered from the test, and an online handler when asked.
class TestServices : public TDialBas_Services {
 public:
  std::unique_ptr<TDialBas_OnlineHandler> CreateOnlineHandler(HWND CommandWindow, HWND,
                                                              Log_TLogObject*,
                                                              RASDef_TRASUser*) override {
    if (!withOnlineHandler) return nullptr;
    return std::make_unique<RecordingOnlineHandler>(&online, CommandWindow);
  }
  int AskRedial() override {
    ++redialQuestions;
    return redialAnswer;
  }
  bool withOnlineHandler = false;
  OnlineRecord online;
  int redialAnswer = 2;
  int redialQuestions = 0;
};

// Another program started with its output in a file; killed if still running
// when the test ends.
class ToolProcess {
 public:
  ~ToolProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool Start(const std::string& tool, std::vector<std::string> args) {
    out_ = MakeTempDir("tool") + "/out.txt";
    std::string program = BinPath(tool);
    std::vector<char*> argv{program.data()};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0;
  }
  bool Ended() {
    if (pid_ <= 0) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    pid_ = 0;
    return true;
  }
  int Status() const { return status_; }
  std::string Output() const { return ReadFile(out_); }

 private:
  pid_t pid_ = 0;
  int status_ = -1;
  std::string out_;
};

// The program folder: one per test process (the program finds its folder
// once), with the password scrambler's key in its "Default.ini".
const std::string& ProgramDir() {
  static const std::string dir = [] {
    std::string d = kalvar::test::MakeDialProgramFolder();
    LoadDialerDefs(WriteFile(d + "Default.ini", "[Konstanten]\ncDialDef_PasswordKey=Xq7!kz\n"));
    return d;
  }();
  return dir;
}

class DialerBasis : public ::testing::Test {
 public:
  void SetUp() override {
    SetMainThread();
    SetUI(&ui);
    ProgramDir();
    fs::remove(ProgramDir() + "timetable.dat");
    fs::remove(ProgramDir() + "pooltable.dat");
    ASSERT_TRUE(rasd.Start(RasdConfig()));
    CreateDialerTimer(false);
    SetDialBasServices(&services);
    GlobalDialerMode = dmISDN;
    DialerGlobalModeSettings.SetAmtziffer(dmISDN, kAmt);
    DialerGlobalModeSettings.SetPreselection(dmISDN, kPreselection);
    StoreUser(kPassword);
    CommonSettings([](TDialerCommonSettings& s) { s.AskUserBeforeAutodial = false; });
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
    ResetClock();
    GlobalDialerMode = dmISDN;
    TRegistry().DeleteKey(cDialDef_BasicPath());
  }

  static void StoreUser(const std::string& password) {
    RASDef_TRASUserList users;
    auto u = std::make_unique<RASDef_TRASUser>();
    u->ID = kUser;
    u->Passwd = password;
    u->TarifID = kTariff;
    users.Add(std::move(u));
    users.SaveUsers(cDialDef_BasicPath());
    RASDef_TRASUserList::SaveLastUser(cDialDef_BasicPath(), kUser);
  }

  static void CommonSettings(const std::function<void(TDialerCommonSettings&)>& change) {
    TDialerCommonSettings s;
    s.Load();
    change(s);
    s.Save();
  }

  void WriteTables(const std::string& entries, int threshold = 0) {
    const std::string description =
        "[timetable]\nversion = 01.03.2004 12:30:00\nthreshold = " + std::to_string(threshold) +
        "\n" + entries;
    const std::string desc = WriteFile(MakeTempDir("table") + "/table.txt", description);
    ASSERT_EQ(RunTool("kalvar-tablewriter", {desc, ProgramDir()}).status, 0) << description;
  }

  // The controller with every kind's device, and the dialer object on it,
  // initialised as the main window does.
  void Make() {
    ctrl = std::make_unique<TDialCtrl_Controller>(&ctrlLog, nullptr);
    auto* ras = static_cast<DialCon_TRASConnector*>(ctrl->Connector);
    ras->ISDN1Device = "ISDN-Adapter";
    ras->ISDN2Device = "ISDN-Adapter";
    ras->ModemDevice = "Standardmodem";
    ras->DSLDevice = "PPPoE-Adapter";
    ras->SaveSettings();
    dialer = std::make_unique<TDialBas_Dialer>(&log, &setupLog, ctrl.get(), nullptr, nullptr,
                                               nullptr, nullptr);
    TDialBas_InitRecord r;
    r.OnButtons = [this](uint32_t bits) {
      buttons.emplace_back(dialer->Dialing, bits);
      if (onButtons) onButtons(bits);
    };
    r.OnState = [this](uint8_t s) {
      states.emplace_back(s, dialer->Dialing);
      if (onState) onState(s);
    };
    r.MainWindow = mainWindow;
    dialer->Init(r);
    ProcessMessages();
    log.Clear();
  }

  // A hang detector, not a measurement.
  static void Until(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < until) WaitServingMessages(done, 50, true);
    ASSERT_TRUE(done());
  }

  bool SawState(uint8_t s) const {
    return std::any_of(states.begin(), states.end(), [s](const auto& p) { return p.first == s; });
  }

  // The user's connect, until the connection is complete.
  void ConnectAndWait() {
    dialer->Connect();
    // Or until the dial has failed for good.
    Until([&] {
      return (SawState(DialCon_csConnected) && log.Has("Verbindung hergestellt")) ||
             !ui.Boxes().empty() ||
             ((SawState(DialCon_csError) || SawState(DialCon_csFatalError)) && !dialer->Dialing &&
              ctrl->GetConnectionCount() == 0);
    });
    ASSERT_TRUE(ui.Boxes().empty()) << ui.Boxes().front().text;
    ASSERT_EQ(ctrl->State, DialCon_csConnected);
  }

  int LinesWith(const std::string& part) {
    int n = 0;
    for (const auto& l : log.Lines()) n += l.find(part) != std::string::npos;
    return n;
  }

  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const auto& b : ui.Boxes()) texts.push_back(b.text);
    return texts;
  }

  RasdProcess rasd;
  ScriptedUI ui;
  CaptureLog log, setupLog, ctrlLog;
  TestServices services;
  HWND mainWindow = 0;
  std::vector<UINT> mainGot;
  std::unique_ptr<TDialCtrl_Controller> ctrl;
  std::unique_ptr<TDialBas_Dialer> dialer;
  // What the main window was told: (Dialing, bits) and (state, Dialing).
  std::vector<std::pair<bool, uint32_t>> buttons;
  std::vector<std::pair<uint8_t, bool>> states;
  std::function<void(uint8_t)> onState;
  std::function<void(uint32_t)> onButtons;
};

// ---------------------------------------------------------------------------
// Connect and dial

TEST_F(DialerBasis, ConnectDialsTheFramedCodedUserWithTheOutsideLineDigits) {
  WriteTables(Entry("0192001"));
  Make();
  ConnectAndWait();

  // Only the framed coded name with the stored password gets past the
  // service's account check; the number carries the ISDN prefixes.
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].number, std::string(kDialPrefix) + "0192001");
  EXPECT_EQ(lines[0].entry, cDialDef_NorlitEntryName());
  EXPECT_EQ(dialer->CodedUserName, FramedUser());
  EXPECT_TRUE(
      log.Has("Benutzer kunde1 (Tarif T) wählt Nummer 0010330192001 im Wahlversuch Nr. 1 "
              "von 10."));

  // Dialing from state 1 until state 2; the main window's callback follows
  // each state the controller reports to the dialer's window.
  ASSERT_FALSE(states.empty());
  EXPECT_NE(
      std::find(states.begin(), states.end(), std::make_pair(uint8_t(DialCon_csConnecting), true)),
      states.end());
  EXPECT_EQ(states.back(), std::make_pair(uint8_t(DialCon_csConnected), false));
  EXPECT_FALSE(dialer->Dialing);
  EXPECT_EQ(dialer->StatusText, "Verbindung hergestellt");
  EXPECT_NE(std::find(mainGot.begin(), mainGot.end(), UINT(WM_DIALER_STATUS)), mainGot.end());
  // Connected: options back, Turbo still locked.
  EXPECT_TRUE(dialer->Buttons & DialBas_btOptions);
  EXPECT_FALSE(dialer->Buttons & DialBas_btTurbo);

  dialer->Disconnect();
  Until([&] { return Lines().empty() && log.Has("Verbindung getrennt."); });
  EXPECT_EQ(dialer->CodedUserName, "");
  EXPECT_TRUE(dialer->Buttons & DialBas_btOptions);
  EXPECT_TRUE(dialer->Buttons & DialBas_btTurbo);
}

TEST_F(DialerBasis, TypedPasswordServesTheRunWithoutBeingStored) {
  StoreUser("");
  WriteTables(Entry("0192001"));
  Make();
  ui.PushInput(true, kPassword);
  ConnectAndWait();
  ASSERT_EQ(ui.Inputs().size(), 1u);
  EXPECT_TRUE(ui.Inputs()[0].password);
  EXPECT_EQ(ui.Inputs()[0].prompt, kUser);
  RASDef_TRASUserList stored;
  stored.LoadUsers(cDialDef_BasicPath());
  ASSERT_NE(stored.FindUser(kUser), nullptr);
  EXPECT_EQ(stored.FindUser(kUser)->Passwd, "");
}

TEST_F(DialerBasis, ConnectStopsBeforeTheDialWhenAStepFails) {
  const struct {
    const char* name;
    std::function<void(DialerBasis&)> prepare;
    const char* box;     // the start of the box text; "" for no box
    const char* logged;  // a line of the dialing log; "" for none at all
  } cases[] = {
      {"password prompt cancelled",
       [](DialerBasis& t) {
         StoreUser("");
         t.ui.PushInput(false);
       },
       "", ""},
      {"no table", [](DialerBasis&) { fs::remove(ProgramDir() + "timetable.dat"); },
       "Es konnte keine Einwahltabelle geladen werden.",
       "Einwahltabelle konnte nicht gefunden werden. Dateiname: "},
      {"no entry for the tariff",
       [](DialerBasis& t) { t.WriteTables("[entry]\nnumber = 0192001\ntariff = Anderer\n"); },
       "Bei der Auswertung der Einwahlnummerntabelle ist ein Fehler aufgetreten: ",
       "Fehler beim Auswerten der Zeitentabelle. Beachten Sie die Logdatei. - "},
      {"no current user",
       [](DialerBasis&) { RASDef_TRASUserList::SaveLastUser(cDialDef_BasicPath(), ""); },
       "Es konnte kein Benutzername gefunden werden.", "Es ist kein aktiver Benutzer definiert."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreUser(kPassword);
    WriteTables(Entry("0192001"));
    c.prepare(*this);
    Make();
    ui.Clear();
    dialer->Connect();
    ProcessMessages();
    EXPECT_TRUE(Lines().empty());
    EXPECT_FALSE(dialer->Dialing);
    EXPECT_FALSE(ctrlLog.Has("Einwahl wird initiiert"));
    const auto boxes = BoxTexts();
    if (*c.box) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].rfind(c.box, 0), 0u) << boxes[0];
      EXPECT_TRUE(log.Has(c.logged));
    } else {
      EXPECT_TRUE(boxes.empty());
      EXPECT_TRUE(log.Lines().empty()) << log.Lines().front();
    }
    dialer.reset();
    ctrl.reset();
  }
}

TEST_F(DialerBasis, DialOptionsFollowTheKindAndTheAverageDialTime) {
  Make();
  const struct {
    TDialerMode mode;
    int32_t dialTime;  // the one stored dial time of that kind; 0 for none
    int32_t threshold;
    const char* options;
  } cases[] = {
      {dmDSL, 0, 45, "00000110"},     {dmDSL, 30, 45, "00000110"},   {dmISDN, 30, 45, "00000101"},
      {dmISDN, 45, 45, "00000101"},   {dmISDN, 46, 45, "00000100"},  {dmISDN, 0, 45, "00000100"},
      {dmAnalog, 12, 45, "00000101"}, {dmAnalog, 12, 0, "00000100"},
  };
  for (const auto& c : cases) {
    GlobalDialerMode = c.mode;
    for (int32_t i = 0; i < 11; ++i) ctrl->Connector->WriteDialTime(i, -1);
    if (c.dialTime) ctrl->Connector->WriteDialTime(0, c.dialTime);
    dialer->DialInTable->DialTimeThreshold = c.threshold;
    EXPECT_EQ(dialer->BuildDialOptions(), c.options)
        << int(c.mode) << " " << c.dialTime << " " << c.threshold;
  }
}

TEST_F(DialerBasis, TurboOnlyForIsdn) {
  Make();
  for (TDialerMode mode : {dmISDN, dmAnalog, dmDSL}) {
    GlobalDialerMode = mode;
    dialer->SetTurbo(true);
    EXPECT_EQ(dialer->Turbo, mode == dmISDN) << int(mode);
    EXPECT_EQ((dialer->Buttons & DialBas_btTurboOn) != 0, mode == dmISDN) << int(mode);
    dialer->SetTurbo(false);
    EXPECT_FALSE(dialer->Buttons & DialBas_btTurboOn);
  }
}

// ---------------------------------------------------------------------------
// State messages and re-dial

TEST_F(DialerBasis, FailedAttemptsEndTheDialAndAnswerAWaitingHooklib) {
  const struct {
    const char* name;
    std::string entries;
    int32_t attempts;
    const char* box;         // start of the one box
    int dials;               // attempts logged
    const char* numbers[2];  // dialed first and second, when there are two
  } cases[] = {
      {"busy and no answer",
       Entry("0192676") + Entry("0192678", 1, 5),
       3,
       kTooManyAttempts,
       3,
       {"0010330192676", "0010330192678"}},
      {"one attempt allowed", Entry("0192676"), 1, kTooManyAttempts, 1, {}},
      // A store that holds fewer than one still lets the user dial once.
      {"none stored", Entry("0192676"), 0, kTooManyAttempts, 1, {}},
      {"no dial tone", Entry("0192680"), 10, "Ein Fehler ist aufgetreten: \r\n680 - ", 1, {}},
      {"busy at once",
       Entry("0192611") + Entry("0192612", 1, 5),
       2,
       kTooManyAttempts,
       2,
       {"0010330192611", "0010330192612"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteTables(c.entries);
    CommonSettings([&](TDialerCommonSettings& s) { s.DialAttempts = c.attempts; });
    Make();
    HooklibEvents events;
    onState = [](uint8_t s) {
      if (s == DialCon_csConnecting) FailLine();
    };
    PostMessage(dialer->Handle(), dialer->AutoConnectMessage, 0, 0);
    Until([&] {
      return !ui.Boxes().empty() && !dialer->Dialing && ctrl->IsIdle() &&
             ctrl->GetConnectionCount() == 0;
    });
    ProcessMessages();
    onState = nullptr;

    EXPECT_TRUE(HooklibEvents::IsSet(events.failed));
    EXPECT_FALSE(HooklibEvents::IsSet(events.connect));
    EXPECT_FALSE(dialer->AutoDialPending);
    EXPECT_TRUE(Lines().empty());
    const auto boxes = BoxTexts();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind(c.box, 0), 0u) << boxes[0];
    EXPECT_EQ(LinesWith("im Wahlversuch Nr."), c.dials);
    const std::string of = " von " + std::to_string(std::max(1, c.attempts)) + ".";
    EXPECT_TRUE(log.Has("im Wahlversuch Nr. " + std::to_string(c.dials) + of));
    EXPECT_EQ(log.Has(kTooManyAttempts), std::string(c.box) == kTooManyAttempts);
    if (c.dials > 1) {
      // Each failure picked the entry not yet used.
      EXPECT_TRUE(log.Has("Nummer " + std::string(c.numbers[0]) + " im Wahlversuch Nr. 1"));
      EXPECT_TRUE(log.Has("Nummer " + std::string(c.numbers[1]) + " im Wahlversuch Nr. 2"));
    }
    // While the dial ran, the main window showed disconnect, never connect.
    for (const auto& [dialing, bits] : buttons)
      if (dialing) {
        EXPECT_FALSE(bits & DialBas_btConnect) << bits;
        EXPECT_TRUE(bits & DialBas_btDisconnect) << bits;
      }
    // Ended: options and Turbo back, connect follows the controller again.
    EXPECT_TRUE(dialer->Buttons & DialBas_btOptions);
    EXPECT_TRUE(dialer->Buttons & DialBas_btTurbo);
    ASSERT_FALSE(buttons.empty());
    EXPECT_TRUE(buttons.back().second & DialBas_btConnect);
    dialer.reset();
    ctrl.reset();
    ui.Clear();
    log.Clear();
    buttons.clear();
    states.clear();
  }
}

TEST_F(DialerBasis, AFailureThatOvertakesTheDialStartStillLeadsToTheNextEntry) {
  // The controller drops a state report the connection has already left: a
  // line that fails at once may report "failed, try another" without the dial
  // ever having been reported as started.
  WriteTables(Entry("0192676") + Entry("0192678", 1, 5));
  CommonSettings([](TDialerCommonSettings& s) { s.DialAttempts = 2; });
  Make();
  dialer->Connect();
  ASSERT_FALSE(dialer->Dialing);
  dialer->NewControllerState(DialCon_csError);
  EXPECT_TRUE(log.Has("Nummer 0010330192678 im Wahlversuch Nr. 2"));
  EXPECT_TRUE(dialer->Dialing);
  dialer->Disconnect();
  Until([&] { return ctrl->GetConnectionCount() == 0; });
}

// "Verbinden" is shown enabled exactly while a click on it is taken: never
// while the last line is still on its way down, and a click as soon as it is
// shown enabled after "Trennen" dials.
TEST_F(DialerBasis, ConnectIsEnabledOnlyWhileAClickIsTakenAndTakenRightAfterTrennen) {
  WriteTables(Entry("0192001"));
  Make();
  std::vector<std::string> ignoredWhileShown;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    states.clear();
    log.Clear();
    bool clicked = false, clickRan = false, dialed = false;
    bool trennen = false;
    onButtons = [&](uint32_t bits) {
      if (!(bits & DialBas_btConnect)) return;
      // What Connect would find now.
      if (dialer->Dialing || !ctrl->IsIdle())
        ignoredWhileShown.push_back("state " + std::to_string(ctrl->State) + ", summary " +
                                    std::to_string(ctrl->Summary));
      if (!trennen || clicked) return;
      clicked = true;
      Queue([&] {
        dialer->Connect();
        dialed = LinesWith("im Wahlversuch Nr.") == 2;
        clickRan = true;
      });
    };
    ConnectAndWait();
    trennen = true;
    dialer->Disconnect();
    Until([&] { return clickRan; });
    onButtons = nullptr;
    EXPECT_TRUE(dialed);
    EXPECT_TRUE(ui.Boxes().empty());
    Until([&] { return ctrl->State == DialCon_csConnected || !ui.Boxes().empty(); });
    ASSERT_TRUE(ui.Boxes().empty()) << ui.Boxes().front().text;
    dialer->Disconnect();
    Until([&] { return ctrl->GetConnectionCount() == 0; });
    ProcessMessages();
  }
  EXPECT_TRUE(ignoredWhileShown.empty()) << ignoredWhileShown.front();
}

// Quitting while the own line is up or being dialed hangs it up the way
// "Trennen" does: the hang-up reaches the log and a program waiting for its
// autodial request is released at once, not at the end of its own wait.
TEST_F(DialerBasis, QuittingHangsUpTheOwnLineTheWayTrennenDoes) {
  const struct {
    const char* name;
    std::string entries;
    bool requestWaits;  // Hooklib's request came while the dial ran
  } cases[] = {
      {"connected", Entry("0192001"), false},
      {"dialing for a waiting request", Entry("0192676"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteTables(c.entries);
    Make();
    HooklibEvents events;
    if (c.requestWaits) {
      PostMessage(dialer->Handle(), dialer->AutoConnectMessage, 0, 0);
      Until([&] { return SawState(DialCon_csConnecting) && Lines().size() == 1; });
      ASSERT_TRUE(dialer->AutoDialPending);
    } else {
      ConnectAndWait();
      ASSERT_TRUE(HooklibEvents::IsSet(events.connect));
    }
    log.Clear();

    dialer.reset();
    EXPECT_TRUE(log.Has("Verbindung getrennt."));
    EXPECT_TRUE(Lines().empty());
    // As after "Trennen": with no dial under way the end of the line tells
    // whoever still waits that no connection comes.
    EXPECT_TRUE(HooklibEvents::IsSet(events.failed));
    EXPECT_FALSE(HooklibEvents::IsSet(events.connect));
    // No other program's connection: nothing to ask.
    EXPECT_TRUE(ui.Boxes().empty());
    ctrl.reset();
    states.clear();
  }
}

// ---------------------------------------------------------------------------
// Tariff change

TEST_F(DialerBasis, TariffChangeKeepsTheNumberWhileItIsStillRankedBest) {
  const TDateTime end = std::floor((RealNowLocal() + 1.0 / 24) * 86400.0) / 86400.0;
  WriteTables(Entry("0192001", 1, 0, AbsWindowUntil(end)) + Entry("0192002", 1, 5));
  Make();
  ConnectAndWait();
  // The next check is due when the entry's window ends.
  ASSERT_NE(dialer->TariffTimerID, 0);
  auto* ev = dynamic_cast<TDialerTimerOneShot*>(DialerTimer->FindEvent(dialer->TariffTimerID));
  ASSERT_NE(ev, nullptr);
  EXPECT_NEAR(ev->FireAt, end, 1.0 / 86400);

  // A new table (from the online handler) that still ranks the number best.
  PostMessage(dialer->Handle(), WM_DIALER_ONLINECMD, 1, 0);
  ProcessMessages();
  EXPECT_TRUE(log.Has("Es wird geprüft, ob die bestehende Verbindung noch die günstigste ist."));
  EXPECT_TRUE(
      log.Has("Einwahlnummer bleibt bestehen, keine Umwahl erforderlich. Nächste Überprüfung: " +
              DateTimeToText(end) + "."));
  EXPECT_NE(dialer->TariffTimerID, 0);

  // One without any change time: no further check.
  WriteTables(Entry("0192001") + Entry("0192002", 1, 5));
  log.Clear();
  PostMessage(dialer->Handle(), WM_DIALER_ONLINECMD, 1, 0);
  ProcessMessages();
  EXPECT_TRUE(
      log.Has("Einwahlnummer bleibt bestehen, keine Umwahl erforderlich. Nächste Überprüfung: "
              "** nicht notwendig **."));
  EXPECT_EQ(dialer->TariffTimerID, 0);

  EXPECT_EQ(services.redialQuestions, 0);
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].number, std::string(kDialPrefix) + "0192001");
  EXPECT_EQ(ctrl->State, DialCon_csConnected);
}

// The timer fires when the entry's window ends (by the program's clock); the
// entry left is another one, so the user is asked.
TEST_F(DialerBasis, TariffChangeToAnotherNumberAsksTheUser) {
  TDateTime now = 0;
  for (int answer : {2, 1}) {
    SCOPED_TRACE(answer);
    now = RealNowLocal();
    SetClock({nullptr, [&now] { return now; }});
    const TDateTime end = std::floor((now + 1.0 / 24) * 86400.0) / 86400.0;
    WriteTables(Entry("0192001", 1, 0, AbsWindowUntil(end)) + Entry("0192002", 1, 5));
    Make();
    ConnectAndWait();
    ASSERT_EQ(Lines().at(0).number, std::string(kDialPrefix) + "0192001");
    services.redialAnswer = answer;
    services.redialQuestions = 0;
    log.Clear();
    states.clear();

    now = end + 1.0 / 1440;
    DialerTimer->Tick();
    if (answer == 1) {
      Until([&] { return SawState(DialCon_csConnected) && log.Has("Verbindung hergestellt"); });
    } else {
      ProcessMessages();
    }

    EXPECT_EQ(services.redialQuestions, 1);
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    if (answer == 1) {
      EXPECT_TRUE(
          log.Has("Benutzer hat Umwahl bestätigt. Umwahl wird initiiert. Nächste Überprüfung: "));
      EXPECT_TRUE(log.Has("Verbindung getrennt."));
      EXPECT_TRUE(log.Has("wählt Nummer 0010330192002 im Wahlversuch Nr. 1 von 10."));
      EXPECT_EQ(lines[0].number, std::string(kDialPrefix) + "0192002");
    } else {
      EXPECT_TRUE(
          log.Has("Benutzer hat Umwahl abgelehnt. Verbindung bleibt bestehen. Diese Verbindung "
                  "ist nicht die günstigste! Die automatische Verbindungsprüfung ist bis zur "
                  "nächsten Einwahl deaktiviert."));
      EXPECT_EQ(lines[0].number, std::string(kDialPrefix) + "0192001");
      EXPECT_EQ(dialer->TariffTimerID, 0);
      EXPECT_FALSE(log.Has("wählt Nummer"));
    }
    EXPECT_EQ(ctrl->State, DialCon_csConnected);
    dialer.reset();
    ctrl.reset();
    Until([] { return Lines().empty(); });
    ResetClock();
    states.clear();
  }
}

// ---------------------------------------------------------------------------
// Autodial hand-over

// Hooklib inside rasautodial, as another program's request for a connection
// makes the system load it: it finds this process by its semaphore and the
// published window, posts the registered message and waits for the events.
TEST_F(DialerBasis, AutodialRequestRightAfterAHangUpWaitsForTheLineToBeFree) {
  // Down, but still on its way out of the list: the controller would refuse
  // a dial with a box, and the requester would wait for nothing.
  WriteTables(Entry("0192001"));
  CommonSettings([](TDialerCommonSettings& s) { s.AskUserBeforeAutodial = false; });
  Make();
  ConnectAndWait();
  ASSERT_EQ(ctrl->GetConnectionCount(), 1);
  ctrl->State = DialCon_csDisconnected;
  PostMessage(dialer->Handle(), dialer->AutoConnectMessage, 0, 0);
  ProcessMessages();
  EXPECT_TRUE(ui.Boxes().empty());
  EXPECT_EQ(LinesWith("im Wahlversuch Nr."), 1);

  // Once the line has gone, the request is answered with a dial.
  ctrl->State = DialCon_csConnected;
  ctrl->Disconnect();
  Until([&] { return LinesWith("im Wahlversuch Nr.") == 2 && SawState(DialCon_csConnected); });
  EXPECT_TRUE(ui.Boxes().empty());
  EXPECT_TRUE(dialer->AutoDialPending || log.Has("Verbindung hergestellt"));
  dialer->Disconnect();
  Until([&] { return ctrl->GetConnectionCount() == 0; });
}

TEST_F(DialerBasis, AutodialRequestOfAnotherProgramIsAnswered) {
  HANDLE running = CreateSemaphore(0, 1, "KalvarSemaphore");
  ASSERT_NE(running, HANDLE(0));
  RASENTRY e;
  e.szDeviceName = "ISDN-Adapter";
  e.szDeviceType = "isdn";
  e.szLocalPhoneNumber = "1";
  e.szAutodialDll = ProgramDir() + "libHooklib.so";
  e.szAutodialFunc = "AutoDial";
  ASSERT_EQ(RasSetEntryProperties(nullptr, cDialDef_NorlitEntryName(), e), 0u);
  ASSERT_TRUE(MagLoadRasApi());
  ASSERT_TRUE(MagRasSetDefaultEntry(cDialDef_NorlitEntryName()));
  WriteTables(Entry("0192001"));

  const struct {
    const char* name;
    bool ask;
    int answer;
    int status;
    const char* result;
  } cases[] = {
      {"dialed at once", false, 0, 0, "AutoDial: TRUE, Ergebnis 0"},
      {"user agrees", true, IDYES, 0, "AutoDial: TRUE, Ergebnis 0"},
      {"user declines", true, IDNO, 1, "AutoDial: TRUE, Ergebnis 777"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CommonSettings([&](TDialerCommonSettings& s) { s.AskUserBeforeAutodial = c.ask; });
    Make();
    if (c.ask) ui.PushAnswer(c.answer);
    tWinInetHttp::SetInternetOnline();
    ToolProcess tool;
    ASSERT_TRUE(tool.Start("rasautodial", {"www.example.org"}));
    Until([&] { return tool.Ended(); });
    EXPECT_EQ(tool.Status(), c.status) << tool.Output();
    EXPECT_NE(tool.Output().find(c.result), std::string::npos) << tool.Output();
    EXPECT_TRUE(log.Has("AutoDial von DLL"));
    if (c.ask) {
      const auto boxes = ui.Boxes();
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, "Soll eine Internetverbindung aufgebaut werden?");
      EXPECT_EQ(boxes[0].caption, "Norlit Kalvar Autodial");
      EXPECT_EQ(boxes[0].owner, dialer->Handle());
      EXPECT_EQ(boxes[0].flags & (MB_YESNO | MB_ICONQUESTION | MB_SYSTEMMODAL),
                MB_YESNO | MB_ICONQUESTION | MB_SYSTEMMODAL);
    } else {
      EXPECT_TRUE(ui.Boxes().empty());
    }
    if (c.answer == IDNO) {
      EXPECT_TRUE(log.Has("Autodial-Anfrage erhalten. Wurde vom Benutzer abgelehnt."));
      EXPECT_EQ(tWinInetHttp::InternetConnectedState(), INTERNET_STATE_DISCONNECTED_BY_USER);
      EXPECT_TRUE(Lines().empty());
      EXPECT_FALSE(log.Has("wählt Nummer"));
    } else {
      // Answered once the connection was complete; not the user's own dial,
      // so the request is settled.
      EXPECT_TRUE(log.Has("Autodial-Anfrage erhalten. Wird ausgeführt."));
      EXPECT_TRUE(log.Has("Verbindung hergestellt"));
      EXPECT_EQ(ctrl->State, DialCon_csConnected);
      EXPECT_FALSE(dialer->AutoDialPending);
      EXPECT_EQ(tWinInetHttp::InternetConnectedState(), INTERNET_STATE_CONNECTED);
    }
    dialer.reset();
    ctrl.reset();
    Until([] { return Lines().empty(); });
    ui.Clear();
    states.clear();
  }
  CloseHandle(running);
}

TEST_F(DialerBasis, OnlineHandlerTakesOverAndOpensTheStartPageOnlyForTheUsersDial) {
  services.withOnlineHandler = true;
  WriteTables(Entry("0192001"));
  Make();

  // The user's own dial: the online handler gets the connection and, once it
  // reports it complete, opens the start page and the autostart programs.
  ConnectAndWait();
  ASSERT_EQ(services.online.online.size(), 1u);
  const TDialBas_OnlineData& d = services.online.online[0];
  EXPECT_FALSE(d.MultiLink);
  EXPECT_EQ(d.Number, "0192001");
  EXPECT_EQ(d.FullUserName, FramedUser());
  EXPECT_EQ(d.TableVersion, EncodeDateTime(2004, 3, 1, 12, 30, 0));
  EXPECT_NE(d.DialinLogText.find("&type=RAS&"), std::string::npos) << d.DialinLogText;
  EXPECT_EQ(services.online.startPages, 1);
  EXPECT_EQ(services.online.autoStarts, 1);
  std::string text;
  dialer->GetOnlineStatusText(text);
  EXPECT_EQ(text, "online");

  // The hang-up switches the handler off first.
  dialer->Disconnect();
  Until([&] { return ctrl->GetConnectionCount() == 0; });
  EXPECT_EQ(services.online.offline, 1);
  ProcessMessages();

  // A line that drops switches it off too, so that the next connection is
  // handed over afresh.
  states.clear();
  log.Clear();
  ConnectAndWait();
  ASSERT_EQ(services.online.online.size(), 2u);
  states.clear();
  for (const auto& l : Lines())
    ASSERT_EQ(RasdControl("drop", {{"handle", std::to_string(l.handle)}, {"error", "629"}}), 0u);
  Until([&] { return SawState(DialCon_csDisconnected) && ctrl->GetConnectionCount() == 0; });
  EXPECT_EQ(services.online.offline, 2);
  ProcessMessages();
  states.clear();
  log.Clear();
  ConnectAndWait();
  EXPECT_EQ(services.online.online.size(), 3u);
  dialer->Disconnect();
  Until([&] { return ctrl->GetConnectionCount() == 0; });
  EXPECT_EQ(services.online.offline, 3);
  ProcessMessages();
  EXPECT_EQ(services.online.startPages, 3);
  const int pagesBefore = services.online.startPages;
  const int autoStartsBefore = services.online.autoStarts;

  // A request that arrives while the user's dial runs is answered by that
  // dial, and the start page stays closed.
  HooklibEvents events;
  onState = [&](uint8_t s) {
    if (s == DialCon_csConnecting) SendMessage(dialer->Handle(), dialer->AutoConnectMessage, 0, 0);
  };
  states.clear();
  log.Clear();
  ConnectAndWait();
  onState = nullptr;
  EXPECT_TRUE(HooklibEvents::IsSet(events.connect));
  EXPECT_FALSE(HooklibEvents::IsSet(events.failed));
  EXPECT_FALSE(dialer->AutoDialPending);
  EXPECT_FALSE(log.Has("Autodial-Anfrage erhalten."));
  EXPECT_EQ(services.online.startPages, pagesBefore);
  EXPECT_EQ(services.online.autoStarts, autoStartsBefore);

  // Online and not dialing: the request gets no answer at all.
  log.Clear();
  PostMessage(dialer->Handle(), dialer->AutoConnectMessage, 0, 0);
  ProcessMessages();
  EXPECT_TRUE(log.Has("AutoDial von DLL"));
  EXPECT_FALSE(HooklibEvents::IsSet(events.connect));
  EXPECT_FALSE(HooklibEvents::IsSet(events.failed));
  EXPECT_FALSE(dialer->AutoDialPending);
  EXPECT_EQ(Lines().size(), 1u);
  EXPECT_TRUE(ui.Boxes().empty());
}

// ---------------------------------------------------------------------------
// DSL graph scale

TEST(DialerBasisScale, TrafficScaleStepsUpFastAndDownSlowly) {
  SetMainThread();
  struct Run {
    int count;
    float recv, send;
    uint8_t recvLevel, sendLevel;  // expected after the run
  };
  const struct {
    const char* name;
    uint8_t recvStart, sendStart;
    std::vector<Run> runs;
  } cases[] = {
      {"steady 200 kB/s from level 0",
       0,
       0,
       {{4, 200, 0, 0, 0},
        {1, 200, 0, 1, 0},
        {4, 200, 0, 1, 0},
        {1, 200, 0, 2, 0},
        {100, 200, 0, 2, 0}}},
      {"never above 3",
       0,
       0,
       {{14, 5000, 500, 2, 2}, {1, 5000, 500, 3, 3}, {100, 5000, 500, 3, 3}}},
      {"a sample at the level breaks the rise",
       0,
       0,
       {{4, 200, 0, 0, 0}, {1, 96, 0, 0, 0}, {4, 200, 0, 0, 0}, {1, 200, 0, 1, 0}}},
      {"sixty samples below the lower level",
       2,
       2,
       {{59, 100, 20, 2, 2}, {1, 100, 20, 1, 1}, {100, 100, 20, 1, 1}}},
      {"near-idle samples neither count nor reset",
       2,
       0,
       {{30, 100, 0, 2, 0}, {50, 12, 0, 2, 0}, {29, 100, 0, 2, 0}, {1, 100, 0, 1, 0}}},
      {"a sample at the lower level resets the count",
       2,
       0,
       {{59, 100, 0, 2, 0}, {1, 128, 0, 2, 0}, {59, 100, 0, 2, 0}, {1, 100, 0, 1, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TDialBas_Dialer dialer(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    uint8_t recv = c.recvStart, send = c.sendStart;
    int sample = 0;
    for (const auto& r : c.runs) {
      DialCon_TTrafficSample s;
      s.RateReceive = r.recv;
      s.RateSend = r.send;
      for (int i = 0; i < r.count; ++i) dialer.AdaptTrafficScale(s, recv, send);
      sample += r.count;
      EXPECT_EQ(recv, r.recvLevel) << "after sample " << sample;
      EXPECT_EQ(send, r.sendLevel) << "after sample " << sample;
    }
  }
}

// ---------------------------------------------------------------------------
// Destruction

TEST_F(DialerBasis, DestructionHangsUpAndAsksAboutOtherProgramsConnections) {
  WriteTables(Entry("0192001"));
  for (int answer : {IDNO, IDYES}) {
    SCOPED_TRACE(answer);
    Make();
    ConnectAndWait();
    RasdMessage reply;
    ASSERT_EQ(
        RasdControl("inject",
                    {{"entry", "Fremd"}, {"number", "019012345"}, {"device", "Standardmodem"}},
                    &reply),
        0u);
    Until([&] { return ctrl->GetConnectionCount() == 2; });
    EXPECT_EQ(
        RegReadInteger(HKEY_CURRENT_USER, cDialDef_BasicPath() + "\\common\\CurrentHandle", 0),
        static_cast<int32_t>(dialer->Handle()));
    RASDef_TRASUserList::SaveLastUser(cDialDef_BasicPath(), "");
    ui.PushAnswer(answer);

    dialer.reset();
    const auto boxes = ui.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Es gibt noch aktive Verbindungen. Sollen diese getrennt werden?");
    EXPECT_EQ(boxes[0].flags & MB_YESNO, MB_YESNO);
    // The own connection is gone in any case; the other one only on Yes.
    const auto lines = Lines();
    if (answer == IDNO) {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].entry, "Fremd");
      RasHangUp(lines[0].handle);
    } else {
      EXPECT_TRUE(lines.empty());
    }
    EXPECT_EQ(
        RegReadInteger(HKEY_CURRENT_USER, cDialDef_BasicPath() + "\\common\\CurrentHandle", -1), 0);
    std::string last;
    RASDef_TRASUserList::LoadLastUser(cDialDef_BasicPath(), last);
    EXPECT_EQ(last, kUser);
    ctrl.reset();
    Until([] { return Lines().empty(); });
    ui.Clear();
    states.clear();
  }
}

}  // namespace
