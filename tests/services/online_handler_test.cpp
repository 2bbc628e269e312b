#include "services/online_handler.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/dialer_common_settings.h"
#include "engine/dialer_pbk_manager.h"
#include "engine/dialer_settings.h"
#include "foundation/dialer_defs.h"
#include "foundation/dialer_exceptions.h"
#include "foundation/dialer_msgs.h"
#include "foundation/log_file_thread.h"
#include "foundation/path_help.h"
#include "foundation/version_hdl.h"
#include "platform/datetime.h"
#include "platform/kernel/kernel.h"
#include "platform/messages/messages.h"
#include "platform/ui/ui.h"
#include "services/provider_requests.h"
#include "support/capture_log.h"
#include "support/provider_process.h"
#include "support/temp_leftovers.h"
#include "support/test_env.h"

using namespace kalvar::test;

namespace {

// The window of the dialer object and of the main window: records what the
// handler posts.
struct Receiver {
  Receiver() {
    handle = AllocateHWnd("TestReceiver", [this](UINT m, WPARAM w, LPARAM) {
      if (m == WM_DIALER_ONLINECMD) commands.push_back(static_cast<int>(w));
      if (m == WM_DIALER_ONLINESTATUS) ++statusPosts;
      return 0;
    });
  }
  ~Receiver() { DeallocateHWnd(handle); }
  int Count(int command) const {
    int n = 0;
    for (int c : commands) n += c == command;
    return n;
  }
  HWND handle = 0;
  std::vector<int> commands;
  int statusPosts = 0;
};

class OnlineHandler : public testing::Test {
 protected:
  void SetUp() override {
    SetMainThread();
    provider = std::make_unique<ProviderProcess>(
        std::vector<std::string>{"--config", SourcePath("scripts/demo/provider.conf")});
    programDir = MakeTempDir("prog") + "/";
    setenv("KALVAR_PROGRAM_DIR", programDir.c_str(), 1);
    const std::string base =
        "http://127.0.0.1:" + std::to_string(provider->HttpPort()) + "/kalvar/";
    WriteFile(programDir + "Default.ini",
              "[Konstanten]\ncDialDef_BasicPath=software\\Norlit Internet\\KalvarTest\n"
              "cDialDef_AuthKey=KalvarDemo1\ncDialDef_ArchivePassword=norlitdemos2004\n"
              "cDialDef_UpdateAppName=KalvarUpdate\n"
              "[Anmeldung]\nProvider=1\nInfoURL=" +
                  base + "\nRegURL=" + base + "\nLoginCountURL=" + base + "\nDialInLogURL=" + base +
                  "\nStartURL=" + base + "start.html\n");
    LoadDialerDefs(programDir + "Default.ini");
    GlobalDialerMode = dmISDN;
    user.ID = "demo";
    user.Passwd = "geheim";
    user.TarifID = "ISDN-Flat";
    RASDef_TRASUserList list;
    auto stored = std::make_unique<RASDef_TRASUser>();
    stored->Assign(&user);
    list.Add(std::move(stored));
    list.SaveUsers(cDialDef_BasicPath());
    SetUI(&ui);
    data.AverageDialTime = 1234;
    data.Number = "0192001";
    data.FullUserName = "demo@norlit";
    data.DialDuration = 4321;
    data.DialinLogText = "t1=10&t2=20";
    data.TrafficCallback = [this](uint32_t& r, uint32_t& s, DWORD& t, float& rr, float& rs) {
      r = received;
      s = sent;
      t = 0;
      rr = rs = 0;
    };
  }
  void TearDown() override {
    handler.reset();
    SetUI(nullptr);
    GlobalDialerMode = dmISDN;
    DebugLogEnabled = false;
  }

  void Make(DWORD pass = 400, DWORD delay = 100) {
    handler = std::make_unique<TDialerOnlineHandler>(receiver.handle, receiver.handle, &log, &user);
    handler->Thread()->SetPassTimes(pass, delay);
  }

  // Serves the main thread until the condition holds (at most 30 s).
  bool Until(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  std::vector<RecordedRequest> With(const std::string& path) {
    std::vector<RecordedRequest> out;
    for (const RecordedRequest& r : provider->Requests())
      if (r.target.find(path) != std::string::npos) out.push_back(r);
    return out;
  }
  size_t Count(const std::string& path) { return With(path).size(); }
  // What the server saw and the log, for a failed step.
  std::string Seen() {
    std::string out = "\n--- requests:";
    for (const RecordedRequest& r : provider->Requests()) out += "\n" + r.method + " " + r.target;
    out += "\n--- log:";
    for (const std::string& l : log.Lines()) out += "\n" + l;
    return out;
  }

  std::unique_ptr<ProviderProcess> provider;
  std::string programDir;
  RASDef_TRASUser user;
  ScriptedUI ui;
  CaptureLog log;
  Receiver receiver;
  TOnlineConnectionData data;
  std::atomic<uint32_t> received{0}, sent{0};
  std::unique_ptr<TDialerOnlineHandler> handler;
};

std::string Version() { return ProgramVersionText(); }

// The query without its "&rand=" value, which must be a number 0..999999.
std::string WithoutRand(const std::string& target) {
  static const std::regex rand("&rand=([0-9]{1,6})$");
  std::smatch m;
  if (!std::regex_search(target, m, rand)) return "no rand in " + target;
  return target.substr(0, static_cast<size_t>(m.position(0)));
}

}  // namespace

TEST_F(OnlineHandler, ConnectJobsPassesChainOnceAndTheFinalLifeSign) {
  Make();
  handler->SwitchToOnline(data);
  ASSERT_TRUE(Until([&] { return receiver.Count(9) == 1; }));
  std::string status;
  handler->GetStatusText(status);
  EXPECT_EQ(status.rfind("Kontaktiere Norlit Server", 0), 0u) << status;
  EXPECT_GE(receiver.statusPosts, 1);

  // Life sign first, byte for byte, then the dial-in log.
  std::vector<RecordedRequest> life = With("LoginCount.html");
  ASSERT_EQ(life.size(), 1u);
  EXPECT_EQ(WithoutRand(life[0].target),
            "/kalvar/LoginCount.html?produktid=ISDN-Flat&provider=1&user=demo&ver=" + Version() +
                "&dialtime=1234&trafficup=0&trafficdown=0&radiustime=4321&nummer=0192001&multi=0");
  std::vector<RecordedRequest> dialin = With("DialinLog.html");
  ASSERT_EQ(dialin.size(), 1u);
  EXPECT_EQ(WithoutRand(dialin[0].target),
            "/kalvar/DialinLog.html?provider=1&ver=" + Version() +
                "&winver=WinXP&fu=demo@norlit&nr=0192001&t1=10&t2=20");
  EXPECT_LT(life[0].seq, dialin[0].seq);

  // The after-connect chain, then passes with a life sign each that reports
  // the traffic of the pass before.
  ASSERT_TRUE(Until([&] { return Count("servertime") == 1; })) << Seen();
  received = 5000;
  sent = 700;
  ASSERT_TRUE(Until([&] { return Count("trafficup=700&trafficdown=5000") >= 1; }));
  EXPECT_NE(With("LoginCount.html").back().target.find("&rand="), std::string::npos);
  std::vector<RecordedRequest> lives = With("LoginCount.html");
  std::set<std::string> rands;
  for (const auto& r : lives) rands.insert(r.target.substr(r.target.find("&rand=")));
  EXPECT_GT(rands.size(), 1u);

  // The second channel: the data of the first switch stay.
  DebugLogEnabled = true;
  TOnlineConnectionData turbo = data;
  turbo.MultiLink = 1;
  handler->SwitchToOnline(turbo);
  EXPECT_TRUE(log.Has("nicht suspended beim Aufruf von SwitchThreadToOnline"));
  EXPECT_EQ(handler->Thread()->Connection().MultiLink, 0);

  // Offline: the last life sign says so, and the thread rests.
  handler->SwitchToOffline();
  EXPECT_TRUE(handler->Thread()->Suspended());
  lives = With("LoginCount.html");
  EXPECT_NE(lives.back().target.find("&alive=false&rand="), std::string::npos)
      << lives.back().target;
  const size_t before = provider->Requests().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_EQ(provider->Requests().size(), before);

  // The next connection gets its connect jobs, not the chain a second time.
  handler->SwitchToOnline(data);
  ASSERT_TRUE(Until([&] { return receiver.Count(9) == 2 && Count("DialinLog.html") == 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_EQ(Count("servertime"), 1u);
  handler->SwitchToOffline();
}

TEST_F(OnlineHandler, DslReportsItsFullUserName) {
  GlobalDialerMode = dmDSL;
  Make(60000, 60000);
  handler->SwitchToOnline(data);
  ASSERT_TRUE(Until([&] { return receiver.Count(9) == 1; }));
  ASSERT_EQ(Count("/DSLLoginCount.html"), 1u);
  EXPECT_EQ(Count("/LoginCount.html"), 0u);
  const std::string life = WithoutRand(With("DSLLoginCount.html")[0].target);
  EXPECT_NE(life.find("&radiustime=4321&nummer=dsl&fulluser=demo@norlit"), std::string::npos)
      << life;
  EXPECT_EQ(life.find("multi"), std::string::npos);
  EXPECT_NE(With("DialinLog.html")[0].target.find("&nr=dsl&t1=10"), std::string::npos);
  handler->SwitchToOffline();
  EXPECT_NE(With("DSLLoginCount.html").back().target.find("&alive=false"), std::string::npos);
}

TEST_F(OnlineHandler, SlowConnectJobsStillRunTheChain) {
  // The connect jobs take longer than the rest the chain waits for.
  ASSERT_TRUE(provider->AddFault("match=LoginCount.html stall=600 count=1"));
  Make(60000, 200);
  handler->SwitchToOnline(data);
  EXPECT_TRUE(Until([&] { return Count("servertime") == 1; })) << Seen();
  handler->SwitchToOffline();
}

TEST_F(OnlineHandler, SwitchOfflineEndsTheBoxTheJobsWaitFor) {
  // The server's clock is 10 minutes ahead: the clock check asks, nobody answers.
  ASSERT_TRUE(provider->AddFault("match=servertime skew=600"));
  std::atomic<bool> asked{false};
  ui.OnMessageBox = [&](const ScriptedUI::Box&) {
    asked = true;
    return ScriptedUI::kHoldUntilCancelled;
  };
  Make(60000, 50);
  handler->SwitchToOnline(data);
  ASSERT_TRUE(Until([&] { return asked.load(); }));
  handler->SwitchToOffline();
  EXPECT_TRUE(handler->Thread()->Suspended());
  EXPECT_NE(With("LoginCount.html").back().target.find("&alive=false"), std::string::npos);
  // Ended, not answered: nothing was posted for the chain.
  for (int c : receiver.commands) EXPECT_EQ(c, 9);
}

TEST_F(OnlineHandler, NewTariffIsStoredByTheMainThread) {
  user.TarifID = "Alt-Tarif";
  Make(60000, 50);
  handler->SwitchToOnline(data);
  ASSERT_TRUE(Until([&] { return user.TarifID == "ISDN-Flat"; }));
  RASDef_TRASUserList list;
  list.LoadUsers(cDialDef_BasicPath());
  ASSERT_NE(list.FindUser("demo"), nullptr);
  EXPECT_EQ(list.FindUser("demo")->TarifID, "ISDN-Flat");
  handler->SwitchToOffline();
}

TEST_F(OnlineHandler, SwitchOfflineDuringTheConnectJobsSkipsTheRest) {
  // The life sign of the connect is slow; the connection goes meanwhile.
  ASSERT_TRUE(provider->AddFault("match=LoginCount.html stall=5000 count=1"));
  Make(60000, 60000);
  handler->SwitchToOnline(data);
  ASSERT_TRUE(Until([&] { return Count("LoginCount.html") == 1; })) << Seen();
  handler->SwitchToOffline();
  EXPECT_TRUE(handler->Thread()->Suspended());
  ProcessMessages();
  EXPECT_EQ(receiver.Count(9), 0);
  EXPECT_EQ(Count("DialinLog.html"), 0u) << Seen();
  const std::vector<RecordedRequest> lives = With("LoginCount.html");
  ASSERT_EQ(lives.size(), 2u) << Seen();
  EXPECT_EQ(lives[0].target.find("&alive=false"), std::string::npos);
  EXPECT_NE(lives[1].target.find("&alive=false&rand="), std::string::npos);
}

TEST_F(OnlineHandler, ANewConnectionMayBeCountedDownAgain) {
  Make(60000, 60000);
  // The connection before was hung up for idleness.
  handler->Thread()->State().IdleDisconnectDone = true;
  handler->SwitchToOnline(data);
  ASSERT_TRUE(Until([&] { return receiver.Count(9) == 1; }));
  handler->SwitchToOffline();
  EXPECT_FALSE(handler->Thread()->State().IdleDisconnectDone);
}

// Without a usable HTTP library there is no handler: making it fails with the
// message that the program cannot run, and nothing of it is left running or
// behind -- no request, no message, no window.
TEST_F(OnlineHandler, WithoutTheHttpLibraryTheHandlerIsRefusedAndNothingRuns) {
  SetOnlineHandlerHttpLoader([](const std::string&) -> BYTE { return 0; });
  std::string message = "no exception";
  try {
    Make();
  } catch (const DialEx_EException& e) {
    message = e.what();
  }
  SetOnlineHandlerHttpLoader(nullptr);
  EXPECT_EQ(message,
            "Die Systemdatei \"WinInet.DLL\" kann nicht gefunden werden! Programm kann nicht "
            "ausgeführt werden!");
  EXPECT_EQ(handler, nullptr);
  EXPECT_EQ(FindWindow("TDialerOnlineHandler"), 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ProcessMessages();
  EXPECT_TRUE(receiver.commands.empty());
  EXPECT_EQ(receiver.statusPosts, 0);
  EXPECT_TRUE(provider->Requests().empty()) << Seen();
  EXPECT_TRUE(log.Lines().empty()) << Seen();

  // The library back, the handler is made as usual.
  Make();
  EXPECT_NE(FindWindow("TDialerOnlineHandler"), 0u);
}

TEST_F(OnlineHandler, EveryHundredAndFirstProgressCallAddsADot) {
  Make();
  TDialerOnlineHandlerThread* thread = handler->Thread();
  // Offline: the jobs' requests are cancelled, the life sign's are not.
  EXPECT_FALSE(thread->ReportProgress(nullptr));
  EXPECT_TRUE(thread->ReportLifeSignProgress(nullptr));
  // Without a status text the calls count but show nothing.
  thread->SetStatusText("");
  for (int i = 0; i < 150; ++i) thread->ReportLifeSignProgress(nullptr);
  EXPECT_EQ(thread->GetStatusText(), "");
  ProcessMessages();
  EXPECT_EQ(receiver.statusPosts, 0);

  thread->SetStatusText("Prüfe");
  thread->ReportProgress(nullptr);  // the count is past 100 already
  EXPECT_EQ(thread->GetStatusText(), "Prüfe.");
  for (int i = 0; i < 100; ++i) thread->ReportProgress(nullptr);
  EXPECT_EQ(thread->GetStatusText(), "Prüfe.");
  thread->ReportLifeSignProgress(nullptr);
  EXPECT_EQ(thread->GetStatusText(), "Prüfe..");
  ProcessMessages();
  EXPECT_EQ(receiver.statusPosts, 3);  // the text and each dot
}

namespace {

// A program of the autostart list or the browser: writes the arguments it got
// to NAME.args in its folder.
std::string FakeProgram(const std::string& dir, const std::string& name) {
  const std::string path = dir + "/" + name;
  WriteFile(path, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + path + ".args.tmp'\n/bin/mv '" + path +
                      ".args.tmp' '" + path + ".args'\n");
  chmod(path.c_str(), 0700);
  return path;
}

// What the program at path was started with; "-" when it did not run (waits
// at most 20 s for a program that was started).
std::string StartedWith(const std::string& path, bool expectStart = true) {
  const std::string file = path + ".args";
  for (int i = 0; expectStart && i < 2000 && !std::filesystem::exists(file); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!std::filesystem::exists(file)) return "-";
  const std::string args = ReadFile(file);
  std::filesystem::remove(file);
  return args;
}

class OnlineHandlerStart : public OnlineHandler {
 protected:
  void SetUp() override {
    OnlineHandler::SetUp();
    bin = MakeTempDir("bin");
    browser = FakeProgram(bin, "browser");
    for (const char* name : {"BROWSER", "PATH"})
      if (const char* v = getenv(name)) saved.emplace_back(name, v);
    // No desktop tools: the browser is the one of $BROWSER.
    setenv("PATH", MakeTempDir("nopath").c_str(), 1);
    setenv("BROWSER", browser.c_str(), 1);
  }
  void TearDown() override {
    OnlineHandler::TearDown();
    unsetenv("BROWSER");
    for (const auto& [name, value] : saved) setenv(name.c_str(), value.c_str(), 1);
    ResetClock();
  }
  void Common(const std::function<void(TDialerCommonSettings&)>& change) {
    TDialerCommonSettings common;
    common.Load();
    change(common);
    common.Save();
  }
  std::string bin, browser;
  std::vector<std::pair<std::string, std::string>> saved;
};

}  // namespace

TEST_F(OnlineHandlerStart, StartPageOpensInTheBrowserOnlyWhenAsked) {
  const std::string start =
      "http://127.0.0.1:" + std::to_string(provider->HttpPort()) + "/kalvar/start.html";
  WriteFile(programDir + "Default.ini",
            ReadFile(programDir + "Default.ini") + "ExtendedStartURLInfo=1\n");
  Make(60000, 60000);
  handler->SwitchToOnline(data);
  ASSERT_TRUE(Until([&] { return receiver.Count(9) == 1; }));
  struct Case {
    const char* name;
    std::string stored;  // the user's start page
    bool autoBrowser;
    std::string opened;  // "-": the browser is not started
  } cases[] = {
      {"none stored: the provider's, with the connection's data", "", true,
       start + "?multilink=0&dialtime=1234&tarifid=ISDN-Flat\n"},
      {"the user's own page, as it is", "https://example.org/meine", true,
       "https://example.org/meine\n"},
      {"no automatic browser start", "", false, "-"},
      {"no web address", "file:///etc/passwd", true, "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Common([&](TDialerCommonSettings& s) {
      s.StartURL = c.stored;
      s.AutoBrowserStart = c.autoBrowser;
    });
    handler->Thread()->SetStatusText("Kontaktiere Norlit Server");
    ProcessMessages();
    const int posts = receiver.statusPosts;
    handler->OpenStartPage();
    ProcessMessages();
    // "Starte Browser" is shown just before the browser starts.
    EXPECT_EQ(receiver.statusPosts - posts, c.opened == "-" ? 0 : 1);
    EXPECT_EQ(StartedWith(browser, c.opened != "-"), c.opened);
    std::string status = "x";
    handler->GetStatusText(status);
    EXPECT_EQ(status, "");
    TDialerCommonSettings after;
    after.Load();
    EXPECT_EQ(after.StartURL, c.stored.empty() ? start : c.stored);
  }
  handler->SwitchToOffline();
}

TEST_F(OnlineHandlerStart, AutostartProgramsRunInOrderOncePerDayOrEveryTime) {
  // A dial-in at 00:01; the first program of the day ran at 23:59 the day before.
  const TDateTime midnight = EncodeDateTime(2026, 3, 10, 0, 0, 0);
  SetClock({nullptr, [midnight] { return midnight + 1.0 / (24 * 60); }});
  struct Entry {
    std::string name, cmdLine;
    uint8_t mode;
    TDateTime last;
  } entries[] = {
      {"jedesmal", "eins \"zwei drei\"", 1, midnight - 1.0 / 24},
      {"gestern", "", 0, midnight - 1.0 / (24 * 60)},
      {"fehlt", "", 1, 0},
      {"heute", "", 0, midnight + 0.5 / (24 * 60)},
      {"nie", "-x", 0, 0},
  };
  Common([&](TDialerCommonSettings& s) {
    for (const Entry& e : entries) {
      auto entry = std::make_unique<TKV_AutoStartEntry>();
      entry->Path = e.name == "fehlt" ? bin + "/fehlt" : FakeProgram(bin, e.name);
      entry->CmdLine = e.cmdLine;
      entry->Mode = e.mode;
      entry->LastExecuted = e.last;
      s.AutoStart.Add(std::move(entry));
    }
  });
  Make();
  handler->StartAutoStartPrograms();
  EXPECT_EQ(StartedWith(bin + "/jedesmal"), "eins\nzwei drei\n");
  EXPECT_EQ(StartedWith(bin + "/gestern"), "\n");  // printf's one line for no arguments
  EXPECT_EQ(StartedWith(bin + "/nie"), "-x\n");
  EXPECT_EQ(StartedWith(bin + "/heute", false), "-");
  std::string status;
  handler->GetStatusText(status);
  EXPECT_EQ(status, "Starte Anwenderprogramme");
  // In the list's order; the one that is missing is reported, the rest still run.
  std::vector<std::string> started;
  for (const std::string& line : log.Lines())
    if (line.find("Programm ") != std::string::npos) started.push_back(line);
  ASSERT_EQ(started.size(), 4u);
  EXPECT_NE(started[0].find("Programm jedesmal gestartet um 10.03.2026 00:01:00."),
            std::string::npos);
  EXPECT_NE(started[1].find("Programm gestern gestartet"), std::string::npos);
  EXPECT_NE(started[2].find("das Programm fehlt zu starten"), std::string::npos);
  EXPECT_NE(started[3].find("Programm nie gestartet"), std::string::npos);
  ASSERT_EQ(ui.Boxes().size(), 1u);
  EXPECT_EQ(ui.Boxes()[0].text,
            "Beim Versuch, das Programm fehlt zu starten, ist ein Fehler aufgetreten!");
  EXPECT_EQ(ui.Boxes()[0].caption, "Norlit Kalvar");
  EXPECT_EQ(ui.Boxes()[0].flags & 0xFF, MB_OK | MB_ICONEXCLAMATION);

  // The start times are kept; the missing one keeps its old one.
  TDialerCommonSettings after;
  after.Load();
  ASSERT_EQ(after.AutoStart.Count(), 5);
  const TDateTime now = midnight + 1.0 / (24 * 60);
  EXPECT_DOUBLE_EQ(after.AutoStart[0]->LastExecuted, now);
  EXPECT_DOUBLE_EQ(after.AutoStart[1]->LastExecuted, now);
  EXPECT_DOUBLE_EQ(after.AutoStart[2]->LastExecuted, 0);
  EXPECT_DOUBLE_EQ(after.AutoStart[3]->LastExecuted, entries[3].last);

  // A second dial-in the same day: only the one for every dial-in.
  log.Clear();
  handler->StartAutoStartPrograms();
  EXPECT_EQ(StartedWith(bin + "/jedesmal"), "eins\nzwei drei\n");
  started.clear();
  for (const std::string& line : log.Lines())
    if (line.find("gestartet um") != std::string::npos) started.push_back(line);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_NE(started[0].find("Programm jedesmal gestartet"), std::string::npos);
}

TEST_F(OnlineHandlerStart, NoAutostartProgramsNoStatus) {
  Make();
  handler->StartAutoStartPrograms();
  std::string status = "x";
  handler->GetStatusText(status);
  EXPECT_EQ(status, "");
  ProcessMessages();
  EXPECT_EQ(receiver.statusPosts, 0);
}

TEST(ProviderRequests, BaseUrlsAreTriedInOrder) {
  ProviderProcess provider;
  auto client = CreateProviderHttpClient(nullptr);
  client->TimeOut = 5000;
  const std::string good = "http://127.0.0.1:" + std::to_string(provider.HttpPort()) + "/";
  // Nothing listens on port 1: refused at once.
  const std::vector<std::string> list = {"http://127.0.0.1:1/a", "http://127.0.0.1:1/b/",
                                         good.substr(0, good.size() - 1)};
  int index = -9;
  std::string url;
  EXPECT_TRUE(RequestFromURLListIndex(*client, list, index, false, "", "servertime", url));
  EXPECT_EQ(index, 2);
  EXPECT_EQ(url, good + "servertime");

  // 304 is an answer too: the next server is not asked.
  ASSERT_TRUE(provider.AddFault("match=servertime status=304 count=1"));
  const size_t before = provider.Requests().size();
  EXPECT_TRUE(RequestFromURLListIndex(*client, {good, good}, index, false, "", "servertime", url));
  EXPECT_EQ(index, 0);
  EXPECT_EQ(client->ResultCode, 304);
  EXPECT_EQ(provider.Requests().size(), before + 1);

  // No server answers: no URL, the last result stays; an empty list asks nobody.
  EXPECT_FALSE(
      RequestFromURLListIndex(*client, {"http://127.0.0.1:1/"}, index, false, "", "x", url));
  EXPECT_EQ(index, -1);
  EXPECT_EQ(url, "");
  EXPECT_GE(client->ResultCode, 300);
  auto fresh = CreateProviderHttpClient(nullptr);
  EXPECT_FALSE(RequestFromURLList(*fresh, {}, false, "", "x", url));
  EXPECT_EQ(fresh->ResultCode, 0);
}

TEST(ProviderRequests, DebugFilesOnlyWithTheSwitchAndWithoutPasswords) {
  const std::string dir = MakeTempDir("dump") + "/";
  setenv("KALVAR_PROGRAM_DIR", dir.c_str(), 1);
  HttpDebugEnabled = false;
  WriteHttpDebugFile("a", "x.txt");
  EXPECT_FALSE(std::filesystem::exists(dir + "x.txt"));
  HttpDebugEnabled = true;
  WriteHttpDebugFile(
      std::string("URL: u\n\rBody: \n\rusername=demo&passwort=geheim\r\npasswd=geheim2"), "x.txt");
  EXPECT_EQ(ReadFile(dir + "x.txt"),
            "URL: u\r\n\r\nBody: \r\n\r\nusername=demo&passwort=***\r\npasswd=***\r\n");
  struct stat st {};
  ASSERT_EQ(stat((dir + "x.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Every line ends in CR LF, also a text of one character.
  WriteHttpDebugFile("a", "y.txt");
  HttpDebugEnabled = false;
  EXPECT_EQ(ReadFile(dir + "y.txt"), "a\r\n");
}

TEST(ProviderRequests, DumpsHideAPasswordInEveryForm) {
  setenv("KALVAR_PROGRAM_DIR", (MakeTempDir("dumpsecret") + "/").c_str(), 0);
  const std::string dir = GetProgramFileName("");
  const std::pair<std::string, std::string> cases[] = {
      {"passwd=ge heim&1", "passwd=***"},
      {"username=demo&passwort=ge+heim%261", "username=demo&passwort=***"},
      {"/tarifinfo?user=demo&PW=ge+heim%261&rand=5", "/tarifinfo?user=demo&PW=***"},
      {"Password=ge heim&1\r\nuser=demo&x=1", "Password=***\r\nuser=demo&x=1"},
      {"passwort=&user=demo", "passwort=***"},
  };
  HttpDebugEnabled = true;
  for (const auto& [text, dumped] : cases) {
    WriteHttpDebugFile(text, "secret.txt");
    EXPECT_EQ(ReadFile(dir + "secret.txt"), dumped + "\r\n") << text;
  }
  HttpDebugEnabled = false;
}

// A run killed mid-dump leaves the temporary file; the next dump of that name
// clears it, but not the one another running process is writing.
TEST(ProviderRequests, DumpClearsTemporaryFilesOfGoneProcesses) {
  // The program folder stays what it was first taken to be in this process.
  setenv("KALVAR_PROGRAM_DIR", (MakeTempDir("dumptmp") + "/").c_str(), 0);
  const std::string dir = GetProgramFileName("");
  const pid_t gone = kalvar::test::GonePid();
  kalvar::test::LiveProcess live;
  const std::string stale[] = {kalvar::test::TempNameOf(dir + "x.txt", gone),
                               kalvar::test::TempNameOf(dir + "x.txt", gone, "-17")};
  const std::string kept = kalvar::test::TempNameOf(dir + "x.txt", live.Pid());
  for (const std::string& f : stale) WriteFile(f, "alt");
  WriteFile(kept, "alt");
  HttpDebugEnabled = true;
  WriteHttpDebugFile("neu", "x.txt");
  HttpDebugEnabled = false;
  EXPECT_EQ(ReadFile(dir + "x.txt"), "neu\r\n");
  for (const std::string& f : stale) EXPECT_FALSE(kalvar::test::Exists(f)) << f;
  EXPECT_TRUE(kalvar::test::Exists(kept));
  // The dump's own temporary file went into place.
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().string();
    EXPECT_TRUE(name.rfind(dir + "x.txt.tmp", 0) != 0 || name == kept) << name;
  }
}
