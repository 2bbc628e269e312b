// kalvar-rasd on real lines, with a stand-in for pppd (helpers/fake_pppd.sh)
// that behaves as pppd with our plugin does: it takes the password from the
// pipe, writes the plugin's status lines, and ends with the status pppd
// would. States, addresses, counters and errors travel through the real
// service to the platform's RAS calls as they would on a real link.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/messages/messages.h"
#include "platform/ras/ras.h"
#include "support/rasd_process.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;
using kalvar::test::ReadFile;
using kalvar::test::WriteFile;

// The notifications of the current dial, as RasDial's notifier hands them
// over on this (the main) thread while the test serves its messages.
struct Events {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<DWORD, DWORD>> seen;  // state, error
};
Events g_events;

void Record(HRASCONN, UINT, DWORD state, DWORD error, DWORD) {
  std::lock_guard<std::mutex> lock(g_events.mutex);
  g_events.seen.emplace_back(state, error);
  g_events.changed.notify_all();
}

bool WaitFor(const std::function<bool()>& done, int seconds = 20) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    WaitAndProcessMessages(10);
  }
  return done();
}

class RealLinesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMainThread();
    root_ = kalvar::test::MakeTempDir("real");
    out_ = root_ + "/out";
    sysfs_ = root_ + "/sys";
    fs::create_directories(out_);
    fs::create_directories(sysfs_ + "/class/net");
    fs::create_directories(root_ + "/dev");
    fs::create_directories(root_ + "/lock");
    plan_ = root_ + "/plan";
    setenv("FAKE_PPPD_PLAN", plan_.c_str(), 1);
    setenv("FAKE_PPPD_OUT", out_.c_str(), 1);
    setenv("FAKE_SYSFS", sysfs_.c_str(), 1);
    const std::string config =
        "[service]\nlines=real\n"
        "[devices]\n"
        "Modem=modem,1,/dev/ttyFake0\n"
        "ISDN=isdn,2,/dev/ttyFake1,/dev/ttyFake2\n"
        "DSL=pppoe,1,veth9\n"
        "[real]\n"
        "pppd=" +
        kalvar::test::SourcePath("tests/rasd/helpers/fake_pppd.sh") + "\nsysfs=" + sysfs_ +
        "\ndev=" + root_ + "/dev\nlock_dir=" + root_ + "/lock\n";
    ASSERT_TRUE(rasd_.Start(config));
    {
      std::lock_guard<std::mutex> lock(g_events.mutex);
      g_events.seen.clear();
    }
  }
  void TearDown() override { rasd_.Stop(); }

  void Entry(const std::string& name, const std::string& device, const std::string& type,
             int channels = 1) {
    RASENTRY e;
    e.szDeviceName = device;
    e.szDeviceType = type;
    e.szLocalPhoneNumber = "0191011";
    e.fIpHeaderCompression = false;
    if (channels > 1) {
      e.subEntries = {{type, device, "0191011"}, {type, device, "0191011"}};
      e.dwDialMode = RASEDM_DialAll;
    }
    ASSERT_EQ(0u, RasSetEntryProperties(nullptr, name, e));
  }
  static RASDIALPARAMS Params(const std::string& entry, const std::string& user,
                              const std::string& password, const std::string& number = "") {
    RASDIALPARAMS p;
    RasSetText(p.szEntryName, entry);
    RasSetText(p.szUserName, user);
    RasSetText(p.szPassword, password);
    RasSetText(p.szPhoneNumber, number);
    return p;
  }
  DWORD DialSync(const RASDIALPARAMS& p, HRASCONN* h) {
    return RasDial(nullptr, nullptr, &p, 0, nullptr, h);
  }
  // The runs of the stand-in so far: pid, its arguments and the password it read.
  struct Run {
    pid_t pid;
    std::vector<std::string> args;
    std::string password;
  };
  std::vector<Run> Runs() {
    std::vector<Run> runs;
    for (const auto& f : fs::directory_iterator(out_)) {
      std::string name = f.path().filename().string();
      if (name.rfind("args.", 0) != 0) continue;
      Run r;
      r.pid = std::stoi(name.substr(5));
      std::string text = ReadFile(f.path().string());
      for (size_t from = 0, nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1)
        r.args.push_back(text.substr(from, nl - from));
      r.password = ReadFile(out_ + "/password." + std::to_string(r.pid));
      runs.push_back(r);
    }
    return runs;
  }
  static bool Alive(pid_t pid) { return kill(pid, 0) == 0; }
  static std::vector<std::pair<DWORD, DWORD>> Seen() {
    std::lock_guard<std::mutex> lock(g_events.mutex);
    return g_events.seen;
  }
  static bool SeenState(DWORD state) {
    for (auto [s, e] : Seen())
      if (s == state || e) return true;
    return false;
  }

  std::string root_, out_, sysfs_, plan_;
  kalvar::test::RasdProcess rasd_;
};

const char* const kConnects =
    "password geheim\n"
    "line phase 2 status=0\n"
    "chat chat:  Dec 17 23:01:25 CONNECT 57600\n"
    "chat exit 0\n"
    "line phase 4 status=0\n"
    "line phase 5 status=0\n"
    "line phase 7 status=0\n"
    "iface ppp7 1234 567\n"
    "line ip-up 10.0.0.2 10.0.0.1 192.0.2.53 192.0.2.54 ppp7 status=0\n"
    "hold\n";

TEST_F(RealLinesTest, AModemLinkComesUpReportsItsFiguresAndHangsUpCleanly) {
  Entry("Echt", "Modem", "modem");
  WriteFile(plan_, kConnects);
  RASDIALPARAMS p = Params("Echt", "demo", "geheim");
  HRASCONN h = 0;
  ASSERT_EQ(0u, RasDial(nullptr, nullptr, &p, RASDIALFUNC1_NOTIFIER,
                        reinterpret_cast<void*>(&Record), &h));
  ASSERT_TRUE(WaitFor([] { return SeenState(RASCS_Connected); }));
  const std::vector<std::pair<DWORD, DWORD>> expected = {
      {RASCS_OpenPort, 0},        {RASCS_PortOpened, 0},          {RASCS_ConnectDevice, 0},
      {RASCS_DeviceConnected, 0}, {RASCS_AllDevicesConnected, 0}, {RASCS_Authenticate, 0},
      {RASCS_Authenticated, 0},   {RASCS_Projected, 0},           {RASCS_Connected, 0}};
  EXPECT_EQ(expected, Seen());

  RASPPPIP ip;
  ASSERT_EQ(0u, RasGetProjectionInfo(h, &ip));
  EXPECT_EQ("10.0.0.2", ip.szIpAddress);
  EXPECT_EQ("10.0.0.1", ip.szServerIpAddress);
  RAS_STATS stats;
  ASSERT_EQ(0u, RasGetConnectionStatistics(h, &stats));
  EXPECT_EQ(1234u, stats.dwBytesRcved);
  EXPECT_EQ(567u, stats.dwBytesXmited);
  WriteFile(sysfs_ + "/class/net/ppp7/statistics/rx_bytes", "99999\n");
  ASSERT_EQ(0u, RasGetConnectionStatistics(h, &stats));
  EXPECT_EQ(99999u, stats.dwBytesRcved);

  // pppd got the agreed command line; the password came through the pipe,
  // whole and without a line end, and is nowhere on the command line.
  std::vector<Run> runs = Runs();
  ASSERT_EQ(1u, runs.size());
  const std::vector<std::string> head(
      runs[0].args.begin(), runs[0].args.begin() + std::min<size_t>(11, runs[0].args.size()));
  EXPECT_EQ((std::vector<std::string>{"call", "kalvar-modem", "/dev/ttyFake0", "115200", "user",
                                      "demo", "passwordfd", "3", "status-fd", "4", "nodetach"}),
            head);
  EXPECT_NE(runs[0].args.end(), std::find(runs[0].args.begin(), runs[0].args.end(), "novj"));
  EXPECT_EQ("geheim", runs[0].password);
  for (const auto& a : runs[0].args) EXPECT_EQ(std::string::npos, a.find("geheim"));

  // The port is taken while the link lives.
  HRASCONN second = 0;
  EXPECT_EQ(static_cast<DWORD>(ERROR_PORT_ALREADY_OPEN), DialSync(p, &second));

  ASSERT_EQ(0u, RasHangUp(h));
  RASCONNSTATUS st;
  EXPECT_TRUE(WaitFor([&] { return RasGetConnectStatus(h, &st) == ERROR_INVALID_HANDLE; }));
  EXPECT_FALSE(Alive(runs[0].pid));
  EXPECT_FALSE(fs::exists(sysfs_ + "/class/net/ppp7"));
  // The total keeps what the closed link carried.
  RAS_STATS total;
  ASSERT_EQ(0u, RasGetConnectionStatistics(0, &total));
  EXPECT_EQ(99999u, total.dwBytesRcved);
}

// What pppd and chat report reaches the dialling program as its RAS code.
TEST_F(RealLinesTest, FailedDialsReachTheClientWithTheirCodes) {
  Entry("Echt", "Modem", "modem");
  struct Case {
    const char* what;
    const char* plan;
    DWORD error;
  };
  const Case cases[] = {
      {"busy", "line phase 2 status=0\nchat exit 4\nexit 8\n", ERROR_LINE_BUSY},
      {"no dial tone", "line phase 2 status=0\nchat exit 6\nexit 8\n", ERROR_NO_DIALTONE},
      {"wrong password", "line phase 2 status=0\nchat exit 0\nline phase 5 status=0\npassword x\n",
       ERROR_AUTHENTICATION_FAILURE},
      {"peer never speaks PPP",
       "line phase 4 status=0\nline phase 10 status=10\nline phase 0 status=16\nexit 16\n",
       ERROR_PPP_TIMEOUT},
      {"not in group dip", "say pppd: using the noauth option requires root privilege\nexit 2\n",
       649},
      {"tty not allowed", "say Failed to open /dev/ttyFake0: Permission denied\nexit 7\n", 649},
      {"tty missing", "say Failed to open /dev/ttyFake0: No such file or directory\nexit 7\n",
       ERROR_PORT_NOT_AVAILABLE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(plan_, c.plan);
    RASDIALPARAMS p = Params("Echt", "demo", "geheim");
    HRASCONN h = 0;
    EXPECT_EQ(c.error, DialSync(p, &h));
    ASSERT_NE(0u, h);
    RASCONNSTATUS st;
    ASSERT_EQ(0u, RasGetConnectStatus(h, &st));
    EXPECT_EQ(c.error, st.dwError);
    ASSERT_EQ(0u, RasHangUp(h));
    EXPECT_TRUE(WaitFor([&] { return RasGetConnectStatus(h, &st) == ERROR_INVALID_HANDLE; }));
  }
  // A user refused for want of rights learns which groups give them.
  std::string text;
  ASSERT_EQ(0u, RasGetErrorString(649, &text));
  EXPECT_NE(std::string::npos, text.find("\"dip\"")) << text;
  EXPECT_NE(std::string::npos, text.find("\"dialout\"")) << text;
}

// A line the far end ends is reported as dropped at once, with the reason,
// while pppd may still take its time to exit (here: until the hang-up).
TEST_F(RealLinesTest, ALineThePeerEndsIsDropped) {
  Entry("Echt", "DSL", "pppoe");
  const std::string go = root_ + "/go";
  WriteFile(plan_, std::string(kConnects).replace(std::string(kConnects).find("hold"), 4,
                                                  "waitfile " + go +
                                                      "\nline phase 9 status=0\n"
                                                      "line ip-down status=0\nhold"));
  RASDIALPARAMS p = Params("Echt", "demo", "geheim", "Provider-DSL");
  HRASCONN h = 0;
  ASSERT_EQ(0u, RasDial(nullptr, nullptr, &p, RASDIALFUNC1_NOTIFIER,
                        reinterpret_cast<void*>(&Record), &h));
  ASSERT_TRUE(WaitFor([] { return SeenState(RASCS_Connected); }));
  std::vector<Run> runs = Runs();
  ASSERT_EQ(1u, runs.size());
  const auto& a = runs[0].args;
  ASSERT_GE(a.size(), 5u);
  EXPECT_EQ((std::vector<std::string>{"call", "kalvar-pppoe", "nic-veth9", "rp_pppoe_service",
                                      "Provider-DSL"}),
            std::vector<std::string>(a.begin(), a.begin() + 5));
  WriteFile(go, "");
  ASSERT_TRUE(WaitFor([] { return SeenState(RASCS_Disconnected); }));
  EXPECT_EQ((std::pair<DWORD, DWORD>{RASCS_Disconnected, ERROR_REMOTE_DISCONNECTION}),
            Seen().back());
  RASCONNSTATUS st;
  ASSERT_EQ(0u, RasGetConnectStatus(h, &st));
  EXPECT_EQ(static_cast<DWORD>(RASCS_Disconnected), st.rasconnstate);
  ASSERT_EQ(0u, RasHangUp(h));
  EXPECT_TRUE(WaitFor([&] { return RasGetConnectStatus(h, &st) == ERROR_INVALID_HANDLE; }));
}

// Values that could smuggle an option or a modem command are refused before
// any pppd runs.
TEST_F(RealLinesTest, HostileDialValuesAreRefusedWithoutRunningPppd) {
  Entry("Echt", "Modem", "modem");
  Entry("Dsl", "DSL", "pppoe");
  WriteFile(plan_, kConnects);
  struct Case {
    RASDIALPARAMS p;
    DWORD error;
  };
  const Case cases[] = {
      {Params("Echt", "demo", "geheim", "123\nATH"), ERROR_BAD_PHONE_NUMBER},
      {Params("Echt", "demo", "geheim", "123' ATH"), ERROR_BAD_PHONE_NUMBER},
      {Params("Echt", "demo nodetach", "geheim"), ERROR_WRONG_INFO_SPECIFIED},
      {Params("Echt", "-demo", "geheim"), ERROR_WRONG_INFO_SPECIFIED},
      {Params("Echt", "demo", "geheim\n"), ERROR_WRONG_INFO_SPECIFIED},
      {Params("Dsl", "demo", "geheim", "svc nodetach"), ERROR_WRONG_INFO_SPECIFIED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.p.szUserName + std::string("|") + c.p.szPhoneNumber);
    HRASCONN h = 0;
    EXPECT_EQ(c.error, DialSync(c.p, &h));
    EXPECT_EQ(0u, h);
  }
  EXPECT_TRUE(Runs().empty());
}

// Two ISDN channels: one pppd each on the same bundle; the second joins once
// the first is up, and a hang-up ends both.
TEST_F(RealLinesTest, TwoChannelsBundleAndEndTogether) {
  Entry("Turbo", "ISDN", "isdn", 2);
  WriteFile(plan_, kConnects);
  RASDIALPARAMS p = Params("Turbo", "demo", "geheim");
  HRASCONN h = 0;
  ASSERT_EQ(0u, RasDial(nullptr, nullptr, &p, RASDIALFUNC1_NOTIFIER,
                        reinterpret_cast<void*>(&Record), &h));
  ASSERT_TRUE(WaitFor([] { return SeenState(RASCS_Connected); }));
  std::vector<std::pair<DWORD, DWORD>> seen = Seen();
  ASSERT_GE(seen.size(), 3u);
  using Events = std::vector<std::pair<DWORD, DWORD>>;
  const Events last3(seen.end() - 3, seen.end());
  const Events bundled = {
      {RASCS_SubEntryConnected, 0}, {RASCS_SubEntryConnected, 0}, {RASCS_Connected, 0}};
  EXPECT_EQ(bundled, last3);
  std::vector<Run> runs = Runs();
  ASSERT_EQ(2u, runs.size());
  std::vector<std::string> ttys;
  for (const auto& r : runs) {
    ASSERT_GE(r.args.size(), 3u);
    ttys.push_back(r.args[2]);
    auto m = std::find(r.args.begin(), r.args.end(), "multilink");
    ASSERT_NE(r.args.end(), m);
    ASSERT_LT(m + 2, r.args.end());
    EXPECT_EQ("endpoint", *(m + 1));
    EXPECT_EQ(*(std::find(runs[0].args.begin(), runs[0].args.end(), "endpoint") + 1), *(m + 2));
  }
  std::sort(ttys.begin(), ttys.end());
  EXPECT_EQ((std::vector<std::string>{"/dev/ttyFake1", "/dev/ttyFake2"}), ttys);
  ASSERT_EQ(0u, RasHangUp(h));
  RASCONNSTATUS st;
  EXPECT_TRUE(WaitFor([&] { return RasGetConnectStatus(h, &st) == ERROR_INVALID_HANDLE; }));
  for (const auto& r : runs) EXPECT_FALSE(Alive(r.pid));
}

// The service that ends takes its links with it.
TEST_F(RealLinesTest, NoPppdOutlivesTheService) {
  Entry("Echt", "Modem", "modem");
  WriteFile(plan_, kConnects);
  RASDIALPARAMS p = Params("Echt", "demo", "geheim");
  HRASCONN h = 0;
  ASSERT_EQ(0u, DialSync(p, &h));
  std::vector<Run> runs = Runs();
  ASSERT_EQ(1u, runs.size());
  ASSERT_TRUE(Alive(runs[0].pid));
  rasd_.Stop();
  EXPECT_TRUE(WaitFor([&] { return !Alive(runs[0].pid); }));
}

}  // namespace
