// The dial-up networking layer against a real kalvar-rasd of this test process.
#include "platform/ras/ras.h"
#include <algorithm>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/messages/messages.h"
#include "platform/ras/mag_ras_api.h"
#include "platform/ras/mag_ras_con.h"
#include "platform/ras/mag_ras_per.h"
#include "platform/ras/rasd_client.h"
#include "platform/shell/shell.h"
#include "support/rasd_process.h"
#include "support/test_env.h"

using kalvar::test::RasdProcess;

namespace {

using StateList = std::vector<std::pair<DWORD, DWORD>>;  // state, sub-entry

// Serves the message queue until the condition holds or ten seconds passed.
bool PumpUntil(const std::function<bool()>& done) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    WaitAndProcessMessages(20);
  }
  return true;
}

// Polls a condition on the service without the message queue.
bool PollUntil(const std::function<bool()>& done) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

DWORD StatusOf(HRASCONN h, RASCONNSTATUS* st = nullptr) {
  RASCONNSTATUS local;
  return RasGetConnectStatus(h, st ? st : &local);
}

void WriteEntry(const std::string& name, const std::string& device, const std::string& type,
                const std::string& number, std::vector<RASSUBENTRY> subs = {}, DWORD dialMode = 0,
                const std::string& customDial = "") {
  RASENTRY e;
  e.szDeviceName = device;
  e.szDeviceType = type;
  e.szLocalPhoneNumber = number;
  e.subEntries = std::move(subs);
  e.dwDialMode = dialMode;
  e.szCustomDialDll = customDial;
  ASSERT_EQ(0u, RasSetEntryProperties(nullptr, name, e));
}

DWORD DialSync(const std::string& entry, const std::string& user = "",
               const std::string& password = "", HRASCONN* handle = nullptr,
               const std::string& number = "") {
  RASDIALPARAMS p;
  RasSetText(p.szEntryName, entry);
  RasSetText(p.szUserName, user);
  RasSetText(p.szPassword, password);
  RasSetText(p.szPhoneNumber, number);
  HRASCONN h = 0;
  DWORD rc = RasDial(nullptr, nullptr, &p, 0, nullptr, &h);
  if (handle) *handle = h;
  return rc;
}

class RasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMainThread();
    ASSERT_TRUE(rasd_.Start(Config()));
  }
  void TearDown() override { rasd_.Stop(); }
  virtual std::string Config() {
    return std::string(kalvar::test::kRasdFastConfig) +
           "[number 100]\nresult=busy\n"
           "[number 101]\nresult=noanswer\n"
           "[number 102]\nresult=nodialtone\n"
           "[number 103]\nresult=deviceerror\n"
           "[number 104]\nresult=pppfail\n"
           "[number 106]\nauth=accounts\n"
           "[number 107]\nppp_error=720\nppp_reply=Kein IPX\n"
           "[number 200]\ndrop=0.05\n"
           "[number 300]\nclose=400\n"
           "[number 400]\nrecv_rate=1000000\nsend_rate=500000\n"
           "[number 500]\nanswer=600000\n";
  }
  RasdProcess rasd_;
};

TEST_F(RasTest, DialRunsTheFullStateSequenceOnTheMainThread) {
  WriteEntry("Einzel", "ISDN-Adapter", "isdn", "0301234");
  WriteEntry("Turbo", "ISDN-Adapter", "isdn", "0301234",
             {{"isdn", "ISDN-Adapter", "0301234"}, {"isdn", "ISDN-Adapter", "0301234"}},
             RASEDM_DialAll);
  WriteEntry("TurboAus", "ISDN-Adapter", "isdn", "0301234",
             {{"isdn", "ISDN-Adapter", "0301234"}, {"isdn", "ISDN-Adapter", "0301234"}}, 0);
  struct Case {
    const char* entry;
    DWORD subEntry;
    StateList expected;
  } cases[] = {
      {"Einzel",
       1,
       {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 0}, {5, 0}, {14, 0}, {18, 0}, {0x2000, 0}}},
      // With dial mode "dial all" the second channel comes up as a sub-entry of its own.
      {"Turbo",
       0,
       {{0, 1},
        {1, 1},
        {2, 1},
        {3, 1},
        {0, 2},
        {1, 2},
        {2, 2},
        {3, 2},
        {4, 0},
        {5, 0},
        {14, 0},
        {18, 0},
        {22, 1},
        {22, 2},
        {0x2000, 0}}},
      // Two sub-entries without "dial all": one channel only.
      {"TurboAus",
       1,
       {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 0}, {5, 0}, {14, 0}, {18, 0}, {0x2000, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.entry) + " sub-entry " + std::to_string(c.subEntry));
    TMagRasCon con;
    StateList got;
    bool onMain = true;
    HRASCONN evHandle = 0;
    con.SetOnStateEvent([&](TMagRasCon&, const TRasStateEvent& ev) {
      onMain = onMain && IsMainThread();
      got.emplace_back(ev.State, ev.SubEntry);
      evHandle = ev.ConnHandle;
    });
    con.SetEntryName(c.entry);
    con.SetSubEntry(c.subEntry);
    HRASCONN h = 0;
    ASSERT_EQ(0u, con.ConnectEx(&h));
    ASSERT_NE(0u, h);
    ASSERT_TRUE(PumpUntil([&] { return !got.empty() && got.back().first == RASCS_Connected; }));
    EXPECT_EQ(c.expected, got);
    EXPECT_TRUE(onMain);
    EXPECT_EQ(h, evHandle);

    ASSERT_EQ(0u, con.CurrentStatusEx(h));
    EXPECT_EQ(RASCS_Connected, con.ConnectState());
    EXPECT_EQ("0301234", con.ConnectPhoneNr());
    ASSERT_EQ(0u, con.GetIPAddress(h));
    EXPECT_EQ(0u, con.ClientIP().rfind("192.0.2.", 0));
    EXPECT_EQ(0u, con.ServerIP().rfind("198.51.100.", 0));
    ASSERT_EQ(0u, con.GetConnections());
    ASSERT_EQ(1u, con.Connections().size());
    EXPECT_EQ(c.entry, con.Connections()[0].EntryName);
    EXPECT_EQ("ISDN-Adapter", con.Connections()[0].DeviceName);
    EXPECT_EQ("isdn", con.Connections()[0].DeviceType);

    ASSERT_EQ(0u, con.DisconnectEx(h));
    ASSERT_TRUE(PollUntil([&] { return StatusOf(h) == ERROR_INVALID_HANDLE; }));
  }
}

TEST_F(RasTest, EachLineFailureArrivesAsItsErrorCode) {
  WriteEntry("Modem", "Standardmodem", "modem", "999");
  WriteEntry("DSL", "PPPoE-Adapter", "pppoe", "1");
  struct Case {
    const char* entry;
    const char* number;
    const char* user;
    const char* password;
    DWORD error;
    DWORD failedState;
  } cases[] = {
      {"Modem", "100", "", "", ERROR_LINE_BUSY, RASCS_ConnectDevice},
      {"Modem", "101", "", "", ERROR_NO_ANSWER, RASCS_ConnectDevice},
      {"Modem", "102", "", "", ERROR_NO_DIALTONE, RASCS_ConnectDevice},
      {"Modem", "103", "", "", ERROR_FROM_DEVICE, RASCS_ConnectDevice},
      {"Modem", "104", "", "", ERROR_PPP_LCP_TERMINATED, RASCS_AllDevicesConnected},
      {"DSL", "104", "", "", ERROR_PORT_DISCONNECTED, RASCS_AllDevicesConnected},
      {"Modem", "106", "kunde1", "falsch", ERROR_AUTHENTICATION_FAILURE, RASCS_Authenticate},
      {"Modem", "106", "fremd", "geheim", ERROR_AUTHENTICATION_FAILURE, RASCS_Authenticate},
      {"Modem", "106", "kunde1", "geheim", 0, RASCS_Connected},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.entry) + " " + c.number + " " + c.user);
    HRASCONN h = 0;
    EXPECT_EQ(c.error, DialSync(c.entry, c.user, c.password, &h, c.number));
    ASSERT_NE(0u, h);
    // The failed connection keeps its state and error until it is hung up.
    RASCONNSTATUS st;
    ASSERT_EQ(0u, StatusOf(h, &st));
    EXPECT_EQ(c.failedState, st.rasconnstate);
    EXPECT_EQ(c.error, st.dwError);
    EXPECT_EQ(c.number, st.szPhoneNumber);
    ASSERT_EQ(0u, RasHangUp(h));
    ASSERT_TRUE(PollUntil([&] { return StatusOf(h) == ERROR_INVALID_HANDLE; }));
  }
}

TEST_F(RasTest, ProjectionAndPppResultFollowTheDial) {
  WriteEntry("Modem", "Standardmodem", "modem", "107");
  HRASCONN h = 0;
  ASSERT_EQ(0u, DialSync("Modem", "", "", &h));
  RASPPPLCP lcp;
  ASSERT_EQ(0u, RasGetPPPResult(h, &lcp));
  EXPECT_EQ(720u, lcp.dwError);
  EXPECT_EQ("Kein IPX", lcp.szReplyMessage);
  RasHangUp(h);

  // Before the projection there is none to read.
  ASSERT_EQ(ERROR_LINE_BUSY, DialSync("Modem", "", "", &h, "100"));
  RASPPPIP ip;
  EXPECT_EQ(ERROR_PROJECTION_NOT_COMPLETE, RasGetProjectionInfo(h, &ip));
  RasHangUp(h);
}

TEST_F(RasTest, LineDropIsNotifiedAndTheConnectionWaitsForItsHangUp) {
  WriteEntry("Drop", "Standardmodem", "modem", "200");
  WriteEntry("Steady", "ISDN-Adapter", "isdn", "1");
  for (bool byControl : {false, true}) {
    SCOPED_TRACE(byControl ? "dropped by the control interface" : "dropped by the line");
    TMagRasCon con;
    StateList got;
    con.SetOnStateEvent(
        [&](TMagRasCon&, const TRasStateEvent& ev) { got.emplace_back(ev.State, ev.Error); });
    con.SetEntryName(byControl ? "Steady" : "Drop");
    HRASCONN h = 0;
    ASSERT_EQ(0u, con.ConnectEx(&h));
    // The line drops 50 ms after the connect: both states may arrive in one pass.
    auto connected = [&] {
      return std::any_of(got.begin(), got.end(),
                         [](auto& s) { return s.first == RASCS_Connected; });
    };
    ASSERT_TRUE(PumpUntil(connected));
    if (byControl) {
      ASSERT_EQ(0u, RasdControl("drop", {{"handle", std::to_string(h)}, {"error", "629"}}));
    }
    ASSERT_TRUE(PumpUntil([&] { return got.back().first == RASCS_Disconnected; }));
    EXPECT_EQ(byControl ? 629u : 0u, got.back().second);
    RASCONNSTATUS st;
    ASSERT_EQ(0u, StatusOf(h, &st));
    EXPECT_EQ(RASCS_Disconnected, st.rasconnstate);
    ASSERT_EQ(0u, RasHangUp(h));
    ASSERT_TRUE(PollUntil([&] { return StatusOf(h) == ERROR_INVALID_HANDLE; }));
  }
}

TEST_F(RasTest, PortStaysBusyUntilItHasClosed) {
  // The modem has one port: a second dial needs the first one closed.
  WriteEntry("Slow", "Standardmodem", "modem", "300");
  WriteEntry("Fast", "Standardmodem", "modem", "1");
  for (const char* entry : {"Fast", "Slow"}) {
    SCOPED_TRACE(entry);
    HRASCONN h = 0, h2 = 0;
    ASSERT_EQ(0u, DialSync(entry, "", "", &h));
    EXPECT_EQ(ERROR_PORT_ALREADY_OPEN, DialSync("Fast", "", "", &h2));
    EXPECT_EQ(0u, h2);
    ASSERT_EQ(0u, RasHangUp(h));
    if (std::string(entry) == "Slow") {
      // Still closing: the status answers "disconnected", the port is taken.
      RASCONNSTATUS st;
      ASSERT_EQ(0u, StatusOf(h, &st));
      EXPECT_EQ(RASCS_Disconnected, st.rasconnstate);
      EXPECT_EQ(ERROR_PORT_ALREADY_OPEN, DialSync("Fast", "", "", &h2));
    }
    ASSERT_TRUE(PollUntil([&] { return StatusOf(h) == ERROR_INVALID_HANDLE; }));
    ASSERT_EQ(0u, DialSync("Fast", "", "", &h2));
    RasHangUp(h2);
    ASSERT_TRUE(PollUntil([&] { return StatusOf(h2) == ERROR_INVALID_HANDLE; }));
  }
}

TEST_F(RasTest, TheComponentSeesTheLinkGoneOnlyAfterThePortClosed) {
  WriteEntry("Slow", "Standardmodem", "modem", "300");
  TMagRasCon con;
  HRASCONN h = 0;
  ASSERT_EQ(0u, DialSync("Slow", "", "", &h));
  ASSERT_EQ(0u, con.DisconnectEx(h));
  ASSERT_EQ(0u, con.CurrentStatusEx(h));
  EXPECT_EQ(RASCS_Disconnected, con.ConnectState());
  ASSERT_TRUE(PollUntil([&] { return con.CurrentStatusEx(h) == ERROR_INVALID_HANDLE; }));
  // A failed query leaves the invalid-port state behind.
  EXPECT_EQ(ERROR_INVALID_PORT_HANDLE, con.ConnectState());
}

TEST_F(RasTest, ConnectionsOfOtherProgramsAreListedInSystemOrder) {
  WriteEntry("Eigen", "ISDN-Adapter", "isdn", "1");
  HRASCONN own = 0;
  ASSERT_EQ(0u, DialSync("Eigen", "", "", &own));
  RasdMessage reply;
  ASSERT_EQ(
      0u, RasdControl("inject",
                      {{"entry", "Fremd 0190"}, {"device", "Standardmodem"}, {"number", "0190123"}},
                      &reply));
  HRASCONN foreign = static_cast<HRASCONN>(reply.GetNum("handle"));
  std::vector<RASCONN> conns;
  ASSERT_EQ(0u, RasEnumConnections(&conns));
  ASSERT_EQ(2u, conns.size());
  EXPECT_EQ(own, conns[0].hrasconn);
  EXPECT_EQ(foreign, conns[1].hrasconn);
  EXPECT_EQ("Fremd 0190", conns[1].szEntryName);
  EXPECT_EQ("Standardmodem", conns[1].szDeviceName);
  RASCONNSTATUS st;
  ASSERT_EQ(0u, StatusOf(foreign, &st));
  EXPECT_EQ(RASCS_Connected, st.rasconnstate);
  EXPECT_EQ("0190123", st.szPhoneNumber);
  // Anyone may hang it up, as on Windows.
  ASSERT_EQ(0u, RasHangUp(foreign));
  ASSERT_TRUE(PollUntil([&] { return StatusOf(foreign) == ERROR_INVALID_HANDLE; }));
  RasHangUp(own);
}

TEST_F(RasTest, CountersAdvanceWhileConnectedAndRestartAtAReset) {
  WriteEntry("Flott", "ISDN-Adapter", "isdn", "400");
  HRASCONN h = 0;
  ASSERT_EQ(0u, DialSync("Flott", "", "", &h));
  RAS_STATS s;
  ASSERT_TRUE(
      PollUntil([&] { return RasGetConnectionStatistics(h, &s) == 0 && s.dwBytesRcved > 0; }));
  EXPECT_GT(s.dwBytesXmited, 0u);

  ASSERT_EQ(0u,
            RasdControl("counters",
                        {{"handle", std::to_string(h)}, {"recv", "5000000000"}, {"sent", "7"}}));
  ASSERT_EQ(0u, RasGetConnectionStatistics(h, &s));
  EXPECT_GE(s.dwBytesRcved, 5000000000u);  // beyond 32 bits
  EXPECT_GE(s.dwBytesXmited, 7u);

  TMagRasPer per;
  ASSERT_TRUE(per.TestPerfStats());
  per.SetPortHandles({h});
  ASSERT_TRUE(per.GetPerfStats());
  EXPECT_GE(per.StatsRecv(1), 5000000000u);
  EXPECT_GE(per.StatsRecv(0), per.StatsRecv(1));  // the total holds the connection
  ASSERT_TRUE(per.ResetPerfStats(1));
  ASSERT_TRUE(per.GetPerfStats());
  EXPECT_LT(per.StatsRecv(1), 5000000000u);
  ASSERT_TRUE(PollUntil([&] { return per.GetPerfStats() && per.StatsRecv(1) > 0; }));

  // A connection that has gone still counts in the total.
  ASSERT_EQ(0u, RasHangUp(h));
  ASSERT_TRUE(PollUntil([&] { return StatusOf(h) == ERROR_INVALID_HANDLE; }));
  ASSERT_EQ(0u, RasGetConnectionStatistics(0, &s));
  EXPECT_GE(s.dwBytesRcved, 5000000000u);
  ASSERT_TRUE(per.ResetAllPerfStats());
  EXPECT_EQ(0u, per.StatsRecv(0));
}

TEST_F(RasTest, UnknownHandlesEntriesAndDevicesGetClearErrors) {
  RASCONNSTATUS st;
  EXPECT_EQ(ERROR_INVALID_HANDLE, RasGetConnectStatus(4242, &st));
  EXPECT_EQ(ERROR_INVALID_HANDLE, RasHangUp(4242));
  RAS_STATS s;
  EXPECT_EQ(ERROR_INVALID_HANDLE, RasGetConnectionStatistics(4242, &s));
  EXPECT_EQ(ERROR_CANNOT_FIND_PHONEBOOK_ENTRY, DialSync("Gibt es nicht"));

  RASENTRY e;
  e.szDeviceName = "Kein Gerät";
  e.szDeviceType = "modem";
  EXPECT_EQ(ERROR_DEVICE_DOES_NOT_EXIST, RasSetEntryProperties(nullptr, "X", e));
  EXPECT_EQ(ERROR_CANNOT_FIND_PHONEBOOK_ENTRY, RasGetEntryProperties(nullptr, "X", &e));

  // An entry whose device has gone from the system since it was written.
  WriteEntry("Alt", "Standardmodem", "modem", "1");
  ASSERT_EQ(0u, RasdControl("device", {{"name", "Standardmodem"}, {"channels", "0"}}));
  HRASCONN h = 1;
  EXPECT_EQ(ERROR_DEVICE_DOES_NOT_EXIST, DialSync("Alt", "", "", &h));
  EXPECT_EQ(0u, h);
  std::vector<RASCONN> conns;
  ASSERT_EQ(0u, RasEnumConnections(&conns));
  EXPECT_TRUE(conns.empty());
}

TEST_F(RasTest, DeviceCatalogueIsReadAfreshOnRequest) {
  TMagRasCon con;
  ASSERT_EQ(0u, con.GetDeviceList());
  EXPECT_EQ((std::vector<std::string>{"ISDN-Adapter", "Standardmodem", "PPPoE-Adapter"}),
            con.DeviceNameList());
  EXPECT_EQ((std::vector<std::string>{"isdn", "modem", "pppoe"}), con.DeviceTypeList());
  ASSERT_EQ(0u, RasdControl("device", {{"name", "Zweitmodem"}, {"type", "modem"}}));
  EXPECT_EQ(3u, con.DeviceNameList().size());  // until it is asked again
  ASSERT_EQ(0u, con.GetDeviceList());
  EXPECT_EQ("Zweitmodem", con.DeviceNameList().back());
}

TEST_F(RasTest, VersionPassesTheChecksOfEveryReportedWindows) {
  struct Case {
    WindowsVersion win;
    const char* version;
  } cases[] = {{{true, 5, 1, 2600}, "5.1.2600"},
               {{true, 4, 0, 1381}, "4.0.1381"},
               {{false, 4, 10, 2222}, "4.10.2222"}};
  for (const auto& c : cases) {
    SetWindowsVersion(c.win);
    TMagRasCon con;
    EXPECT_TRUE(con.TestRAS());
    EXPECT_EQ(c.version, con.DUNVersion());
    EXPECT_FALSE(con.DUNInfo().empty());
  }
  ResetWindowsVersion();
}

TEST_F(RasTest, ADialerThatDiesMidDialLeavesTheServiceConsistent) {
  WriteEntry("Lang", "Standardmodem", "modem", "500");
  std::string rasdial = kalvar::test::BinPath("rasdial");
  char* argv[] = {rasdial.data(), const_cast<char*>("Lang"), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(0, posix_spawn(&pid, rasdial.c_str(), nullptr, nullptr, argv, environ));
  std::vector<RASCONN> conns;
  ASSERT_TRUE(PollUntil([&] { return RasEnumConnections(&conns) == 0 && conns.size() == 1; }));
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  // The dial goes on without its program: still listed, still dialling,
  // its port still taken.
  RASCONNSTATUS st;
  ASSERT_EQ(0u, StatusOf(conns[0].hrasconn, &st));
  EXPECT_EQ(RASCS_ConnectDevice, st.rasconnstate);
  HRASCONN h = 0;
  EXPECT_EQ(ERROR_PORT_ALREADY_OPEN, DialSync("Lang", "", "", &h));
  // A failure then has nobody to hang it up: the service does, and frees the port.
  ASSERT_EQ(0u, RasdControl("drop", {{"handle", std::to_string(conns[0].hrasconn)}}));
  ASSERT_TRUE(PollUntil([&] { return StatusOf(conns[0].hrasconn) == ERROR_INVALID_HANDLE; }));
  ASSERT_EQ(0u, RasdControl("set", {{"answer", "0"}}));
  EXPECT_EQ(0u, DialSync("Lang", "", "", &h));
  RasHangUp(h);
}

// A service that hangs (stopped, its socket still there) ends every wait on
// it with the error of a service that does not answer: a synchronous dial
// waiting for the remote side, a request, and a connect that finds the
// service's backlog full.
TEST_F(RasTest, AStoppedServiceEndsEveryWaitWithItsError) {
  RasdSetReplyTimeout(1000);
  WriteEntry("Lang", "Standardmodem", "modem", "500");
  HRASCONN h = 0;
  auto dial = std::async(std::launch::async, [&] { return DialSync("Lang", "", "", &h); });
  std::vector<RASCONN> conns;
  ASSERT_TRUE(PollUntil([&] { return RasEnumConnections(&conns) == 0 && conns.size() == 1; }));
  rasd_.Pause();
  if (dial.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "the dial still waits for a service that does not answer";
    rasd_.Kill();  // ends the dial's stream, so the dial returns
  }
  EXPECT_EQ(ERROR_RASMAN_CANNOT_INITIALIZE, dial.get());
  EXPECT_EQ(ERROR_RASMAN_CANNOT_INITIALIZE, RasEnumConnections(&conns));

  // Connections nobody accepts fill the backlog; a blocking connect would
  // now wait for ever.
  std::vector<int> stuck;
  const std::string path = RasdSocketPath();
  for (int i = 0; i < 200; ++i) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    stuck.push_back(fd);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) break;
  }
  EXPECT_EQ(ERROR_RASMAN_CANNOT_INITIALIZE, RasEnumConnections(&conns));
  for (int fd : stuck) close(fd);

  // Resumed, it serves again, and the failed dial waits for its hang-up.
  rasd_.Resume();
  EXPECT_EQ(0u, RasEnumConnections(&conns));
  EXPECT_EQ(0u, RasHangUp(h));
  RasdSetReplyTimeout(0);
}

// The connections the service has accepted since its start, by its own count
// (the connection of this control request included).
uint64_t AcceptedConnections() {
  RasdMessage reply;
  EXPECT_EQ(0u, RasdControl("clients", {}, &reply));
  return reply.GetNum("accepted");
}

HRASCONN InjectForeign(const std::string& number) {
  RasdMessage reply;
  EXPECT_EQ(0u, RasdControl("inject",
                            {{"entry", "Fremd"}, {"number", number}, {"device", "ISDN-Adapter"}},
                            &reply));
  return static_cast<HRASCONN>(reply.GetNum("handle"));
}

// The connector asks for the list and the counters every second: those
// questions go over one connection that stays open, not one each.
TEST_F(RasTest, QuestionsEverySecondShareOneConnection) {
  const HRASCONN h = InjectForeign("0301234");
  std::vector<RASCONN> conns;
  ASSERT_EQ(0u, RasEnumConnections(&conns));  // opens the kept connection
  const uint64_t before = AcceptedConnections();
  TMagRasPer per;
  for (int second = 0; second < 50; ++second) {
    ASSERT_EQ(0u, RasEnumConnections(&conns));
    ASSERT_EQ(1u, conns.size());
    RAS_STATS total, own;
    ASSERT_EQ(0u, RasGetConnectionStatistics(0, &total));
    ASSERT_EQ(0u, RasGetConnectionStatistics(h, &own));
    ASSERT_TRUE(per.GetPerfStats());
  }
  EXPECT_EQ(before + 1, AcceptedConnections()) << "the questions opened connections of their own";
}

// Threads that ask at once never get each other's replies.
TEST_F(RasTest, ThreadsAskingAtOnceGetTheirOwnReplies) {
  const std::vector<std::string> numbers = {"0301", "0302", "0303"};
  std::vector<HRASCONN> handles;
  for (const auto& n : numbers) handles.push_back(InjectForeign(n));
  std::atomic<int> wrong{0};
  std::vector<std::thread> askers;
  for (size_t t = 0; t < 8; ++t)
    askers.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) {
        const size_t k = (t + static_cast<size_t>(i)) % numbers.size();
        RASCONNSTATUS st;
        std::vector<RASCONN> conns;
        if (RasGetConnectStatus(handles[k], &st) != 0 || st.szPhoneNumber != numbers[k] ||
            RasEnumConnections(&conns) != 0 || conns.size() != numbers.size())
          ++wrong;
      }
    });
  for (auto& t : askers) t.join();
  EXPECT_EQ(0, wrong.load());
}

// A service that ended (stopped, killed, shut down) and was started again
// answers the next question: the kept connection to the old one is not used.
TEST_F(RasTest, AKeptConnectionFollowsTheServiceThatRunsNow) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    std::vector<RASDEVINFO> devices;
    ASSERT_EQ(0u, RasEnumDevices(&devices));
    switch (round) {
      case 0: rasd_.Stop(); break;
      case 1: rasd_.Kill(); break;
      default: ASSERT_EQ(0u, RasdControl("shutdown", {})); rasd_.Stop();
    }
    const std::string device = "Neu" + std::to_string(round);
    ASSERT_TRUE(rasd_.Start(Config() + "[devices]\n" + device + "=modem\n"));
    ASSERT_EQ(0u, RasEnumDevices(&devices));
    EXPECT_TRUE(std::any_of(devices.begin(), devices.end(), [&](const RASDEVINFO& d) {
      return d.szDeviceName == device;
    })) << "the answer came from the service that ended";
  }
}

TEST_F(RasTest, EntryWithACustomDialLibraryIsDialledThroughIt) {
  std::string log = kalvar::test::TestDir() + "/customdial.log";
  setenv("RAS_TEST_DIAL_LOG", log.c_str(), 1);
  WriteEntry("Eigen", "ISDN-Adapter", "isdn", "1", {}, 0,
             kalvar::test::BinPath("libras_test_dial.so"));
  TMagRasCon con;
  StateList got;
  con.SetOnStateEvent(
      [&](TMagRasCon&, const TRasStateEvent& ev) { got.emplace_back(ev.State, ev.Error); });
  con.SetEntryName("Eigen");
  con.SetUserName("kunde7");
  HRASCONN h = 0;
  ASSERT_EQ(0u, con.ConnectEx(&h));
  // The library's own dial passes the notifier through.
  ASSERT_TRUE(PumpUntil([&] { return !got.empty() && got.back().first == RASCS_Connected; }));
  EXPECT_EQ("RasCustomDial Eigen user=kunde7 options=0\n", kalvar::test::ReadFile(log));
  RasHangUp(h);

  // With the custom-dial option the system dials itself.
  RASDIALEXTENSIONS ext;
  ext.dwfOptions = RDEOPT_CustomDial;
  RASDIALPARAMS p;
  RasSetText(p.szEntryName, "Eigen");
  ASSERT_TRUE(PollUntil([&] { return StatusOf(h) == ERROR_INVALID_HANDLE; }));
  ASSERT_EQ(0u, RasDial(&ext, nullptr, &p, 0, nullptr, &h));
  EXPECT_EQ("RasCustomDial Eigen user=kunde7 options=0\n", kalvar::test::ReadFile(log));
  RasHangUp(h);

  // A library that cannot be loaded fails the dial.
  WriteEntry("Kaputt", "ISDN-Adapter", "isdn", "1", {}, 0, kalvar::test::TestDir() + "/fehlt.so");
  RasSetText(p.szEntryName, "Kaputt");
  EXPECT_EQ(ERROR_CANNOT_DO_CUSTOMDIAL, RasDial(nullptr, nullptr, &p, 0, nullptr, &h));
  unsetenv("RAS_TEST_DIAL_LOG");
}

TEST_F(RasTest, WindowNotifierGetsTheStatesAsMessages) {
  WriteEntry("Fenster", "ISDN-Adapter", "isdn", "1");
  StateList got;
  HWND wnd = AllocateHWnd("TRasTestWindow", [&](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    if (msg == WM_RASDIALEVENT) got.emplace_back(static_cast<DWORD>(w), static_cast<DWORD>(l));
    return 0;
  });
  RASDIALPARAMS p;
  RasSetText(p.szEntryName, "Fenster");
  RasSetText(p.szPhoneNumber, "100");
  HRASCONN h = 0;
  ASSERT_EQ(0u, RasDial(nullptr, nullptr, &p, RASDIALHWND_NOTIFIER,
                        reinterpret_cast<void*>(uintptr_t{wnd}), &h));
  ASSERT_TRUE(PumpUntil([&] { return !got.empty() && got.back().second != 0; }));
  EXPECT_EQ((StateList{{0, 0}, {1, 0}, {2, 0}, {2, ERROR_LINE_BUSY}}), got);
  RasHangUp(h);
  DeallocateHWnd(wnd);
}

// No service and none to start: calls fail with a RAS code instead of hanging.
TEST(RasNoService, CallsFailWithARasCode) {
  setenv("KALVAR_RASD", (kalvar::test::TestDir() + "/kein-rasd").c_str(), 1);
  std::vector<RASCONN> conns;
  EXPECT_EQ(ERROR_RASMAN_CANNOT_INITIALIZE, RasEnumConnections(&conns));
  std::vector<RASDEVINFO> devices;
  EXPECT_EQ(ERROR_RASMAN_CANNOT_INITIALIZE, RasEnumDevices(&devices));
  TMagRasCon con;
  EXPECT_FALSE(con.TestRAS());
  EXPECT_EQ("", con.DUNVersion());
  EXPECT_EQ(ERROR_RASMAN_CANNOT_INITIALIZE, con.GetDeviceList());
  unsetenv("KALVAR_RASD");
}

// The first call starts the service beside the platform library, also where
// a killed one left its socket file behind.
TEST(RasOnDemand, FirstCallStartsTheService) {
  RasdProcess killed;
  ASSERT_TRUE(killed.Start());
  killed.Kill();
  ASSERT_FALSE(RasdProcess::Reachable());
  std::vector<std::thread> callers;
  std::vector<DWORD> results(4, 99);
  for (size_t i = 0; i < results.size(); ++i)
    callers.emplace_back([&, i] {
      std::vector<RASDEVINFO> devices;
      results[i] = RasEnumDevices(&devices);
    });
  for (auto& t : callers) t.join();
  for (DWORD rc : results) EXPECT_EQ(0u, rc);
  EXPECT_TRUE(RasdProcess::Reachable());
  EXPECT_EQ(0u, RasdControl("shutdown", {}));
  EXPECT_TRUE(PollUntil([] { return !RasdProcess::Reachable(); }));
}

// Starts of the service that meet: programs and threads starting it at once
// where none runs, a service that holds the runtime folder without
// listening, and calls while a service is restarted under them, stopped,
// killed or shut down, with a test's own start racing their starts.
class RasStartRace : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::getenv("XDG_RUNTIME_DIR");
    setenv("XDG_RUNTIME_DIR", kalvar::test::MakeTempDir("run").c_str(), 1);
  }
  void TearDown() override {
    // What the calls started on demand ends with the test.
    RasdProcess::AskToShutDown();
    setenv("XDG_RUNTIME_DIR", saved_.c_str(), 1);
  }

  static pid_t SpawnRasdial() {
    std::string rasdial = kalvar::test::BinPath("rasdial");
    char* argv[] = {rasdial.data(), nullptr};
    // Its list ("Keine Verbindungen") is of no interest here.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, rasdial.c_str(), &quiet, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&quiet);
    return rc == 0 ? pid : 0;
  }
  static int ExitStatus(pid_t pid) {
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string saved_;
};

TEST_F(RasStartRace, ManyProgramsStartingAtOnceAllReachTheService) {
  ASSERT_FALSE(RasdProcess::Reachable());
  std::atomic<bool> go{false};
  std::vector<DWORD> results(16, 99);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < results.size(); ++i)
    threads.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      std::vector<RASDEVINFO> devices;
      results[i] = RasEnumDevices(&devices);
    });
  std::vector<pid_t> programs;
  for (int i = 0; i < 8; ++i) programs.push_back(SpawnRasdial());
  go = true;
  for (auto& t : threads) t.join();
  for (DWORD rc : results) EXPECT_EQ(0u, rc);
  for (pid_t pid : programs) EXPECT_EQ(0, ExitStatus(pid));
}

// A service that has the runtime folder's lock but no socket (one on its way
// out, or one coming up) makes a start lose; the call waits for it to listen
// or go, and then starts the next one; it fails in the end when the folder
// stays held.
TEST_F(RasStartRace, ACallWaitsOutAServiceThatHoldsTheFolderWithoutListening) {
  auto call = [] {
    return std::async(std::launch::async, [] {
      std::vector<RASDEVINFO> devices;
      return RasEnumDevices(&devices);
    });
  };
  int held = open(RasdRuntimeFile("rasd.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(0, flock(held, LOCK_EX | LOCK_NB));
  EXPECT_EQ(ERROR_RASMAN_CANNOT_INITIALIZE, call().get());

  auto waiting = call();
  // Long enough for the call to have lost a start or more.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  close(held);
  EXPECT_EQ(0u, waiting.get());
}

// The service lives on after the program that started it; a pipe that the
// program had open (and that someone reads until it closes) must not live on
// with it.
TEST_F(RasStartRace, TheStartedServiceKeepsNoneOfTheProgramsDescriptors) {
  int fds[2];
  ASSERT_EQ(0, pipe(fds));  // inherited by whatever this process starts
  std::vector<RASDEVINFO> devices;
  ASSERT_EQ(0u, RasEnumDevices(&devices));
  close(fds[1]);
  pollfd p{fds[0], POLLIN, 0};
  ASSERT_EQ(1, poll(&p, 1, 10000)) << "the service holds the pipe";
  char c;
  EXPECT_EQ(0, read(fds[0], &c, 1));
  close(fds[0]);
}

TEST_F(RasStartRace, CallsRacingRestartsReachTheServiceThatRuns) {
  std::mutex failedLock;
  std::vector<std::string> failed;
  std::atomic<bool> anyFailed{false};
  auto fail = [&](const std::string& what) {
    std::lock_guard<std::mutex> guard(failedLock);
    failed.push_back(what);
    anyFailed = true;
  };
  // The callers end with the test, however it ends.
  std::atomic<bool> stop{false};
  std::vector<std::thread> callers;
  struct Join {
    std::atomic<bool>& stop;
    std::vector<std::thread>& threads;
    ~Join() {
      stop = true;
      for (auto& t : threads) t.join();
    }
  } join{stop, callers};
  for (int i = 0; i < 6; ++i)
    callers.emplace_back([&, i] {
      while (!stop) {
        std::vector<RASDEVINFO> devices;
        std::vector<RASCONN> conns;
        std::string version;
        const DWORD rc = i % 3 == 0   ? RasEnumDevices(&devices)
                         : i % 3 == 1 ? RasEnumConnections(&conns)
                                      : RasGetVersion(&version, nullptr);
        if (rc) fail("call " + std::to_string(i) + ": " + std::to_string(rc));
      }
    });
  // Programs of their own start it too, under the starter's lock.
  callers.emplace_back([&] {
    while (!stop)
      if (int status = ExitStatus(SpawnRasdial()); status != 0)
        fail("rasdial: " + std::to_string(status));
  });

  RasdProcess rasd;
  for (int round = 0; round < 6 && !anyFailed; ++round) {
    SCOPED_TRACE(round);
    // By now the callers have started one on demand; this start must take
    // over, with its own lines.
    ASSERT_TRUE(PollUntil([] { return RasdProcess::Reachable(); }));
    const std::string device = "Runde" + std::to_string(round);
    ASSERT_TRUE(rasd.Start(std::string(kalvar::test::kRasdFastConfig) + "[devices]\n" + device +
                           "=modem\n"));
    std::vector<RASDEVINFO> devices;
    ASSERT_EQ(0u, RasEnumDevices(&devices));
    EXPECT_TRUE(std::any_of(devices.begin(), devices.end(), [&](const RASDEVINFO& d) {
      return d.szDeviceName == device;
    })) << "another service than the one started serves";
    switch (round % 3) {
      case 0: rasd.Stop(); break;
      case 1: rasd.Kill(); break;  // its socket file stays behind
      default: EXPECT_EQ(0u, RasdControl("shutdown", {})); rasd.Stop();
    }
  }
  stop = true;
  for (auto& t : callers) t.join();
  callers.clear();
  EXPECT_TRUE(failed.empty()) << failed.size() << " failed, the first: " << failed.front();
}

}  // namespace
