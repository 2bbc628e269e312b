// kalvar-rasd against peers that misbehave: a program that still holds a
// handle from before a restart, a client that sends requests and never reads
// the replies, lines beyond the bound, and control values that do not fit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/ras/ras.h"
#include "platform/ras/rasd_client.h"
#include "platform/ras/rasd_protocol.h"
#include "support/rasd_process.h"

using kalvar::test::RasdProcess;

namespace {

HRASCONN Inject() {
  RasdMessage reply;
  EXPECT_EQ(0u,
            RasdControl("inject",
                        {{"entry", "Fremd"}, {"number", "0190123"}, {"device", "Standardmodem"}},
                        &reply));
  return static_cast<HRASCONN>(reply.GetNum("handle"));
}

// A raw connection to the service, as a hostile program of the same user
// would make it.
class RawClient {
 public:
  RawClient() {
    const std::string path = RasdSocketPath();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~RawClient() {
    if (fd_ >= 0) close(fd_);
  }
  bool Connected() const { return fd_ >= 0; }

  // Writes all of data unless the service closes the connection first (or
  // stops taking it for seconds); the bytes written.
  size_t Write(const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
      ssize_t w = send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
      if (w > 0) {
        done += static_cast<size_t>(w);
        continue;
      }
      if (w < 0 && errno != EAGAIN && errno != EINTR) break;
      pollfd p{fd_, POLLOUT, 0};
      if (poll(&p, 1, 5000) <= 0) break;
    }
    return done;
  }

  // Reads until the service closes the connection (true) or stays silent for
  // five seconds (false); what arrived goes to *text.
  bool ReadToEnd(std::string* text) {
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 5000) <= 0) return false;
      char buf[65536];
      ssize_t r = read(fd_, buf, sizeof buf);
      if (r > 0) {
        text->append(buf, static_cast<size_t>(r));
        continue;
      }
      if (r < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      return true;  // end of stream, or reset
    }
  }

 private:
  int fd_ = -1;
};

size_t CountLines(const std::string& text, const std::string& start) {
  size_t n = 0;
  for (size_t p = 0; p < text.size();) {
    size_t nl = text.find('\n', p);
    if (nl == std::string::npos) break;
    if (text.compare(p, start.size(), start) == 0) ++n;
    p = nl + 1;
  }
  return n;
}

long ResidentKiB(pid_t pid) {
  std::string status = kalvar::test::ReadFile("/proc/" + std::to_string(pid) + "/status");
  size_t p = status.find("VmRSS:");
  return p == std::string::npos ? -1 : std::stol(status.substr(p + 6));
}

bool PollUntilGone(HRASCONN h) {
  for (int i = 0; i < 1000; ++i) {
    RASCONNSTATUS st;
    if (RasGetConnectStatus(h, &st) == ERROR_INVALID_HANDLE) return true;
    usleep(10 * 1000);
  }
  return false;
}

class RasdTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(rasd_.Start()); }
  void TearDown() override { rasd_.Stop(); }
  RasdProcess rasd_;
};

// After a restart (a crash or an orderly end) a handle that a program kept
// from before must not name the new run's connection: it is refused.
TEST_F(RasdTest, HandlesOfAnEarlierRunAreRefused) {
  std::vector<HRASCONN> earlier;
  for (int run = 0; run < 4; ++run) {
    SCOPED_TRACE(run);
    const HRASCONN h = Inject();
    ASSERT_NE(0u, h);
    for (HRASCONN old : earlier) {
      EXPECT_NE(old, h);
      RASCONNSTATUS st;
      EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), RasGetConnectStatus(old, &st));
      EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), RasHangUp(old));
    }
    RASCONNSTATUS st;
    EXPECT_EQ(0u, RasGetConnectStatus(h, &st));
    // A handle 2^32 above a live one names no connection either.
    RasdMessage req("status");
    req.Add("handle", uint64_t{h} + (uint64_t{1} << 32));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), RasdCall(req));
    earlier.push_back(h);
    if (run % 2)
      rasd_.Kill();
    else
      rasd_.Stop();
    ASSERT_TRUE(rasd_.Start());
  }
}

// Started on demand, the service ends once nothing has needed it for a while:
// no request and no connection. A connection keeps it, whoever holds it; a
// client connection that stays open without asking anything does not (this
// process keeps one open for its questions).
TEST_F(RasdTest, AnUnusedServiceEndsOnItsOwn) {
  rasd_.Stop();
  ASSERT_TRUE(rasd_.Start(std::string("[service]\nidle_exit=1\n") + kalvar::test::kRasdFastConfig));
  const HRASCONN h = Inject();
  ASSERT_NE(0u, h);
  int status = -1;
  EXPECT_FALSE(rasd_.WaitForExit(3000, &status)) << "ended while a connection was up";
  std::vector<RASCONN> conns;
  ASSERT_EQ(0u, RasEnumConnections(&conns));
  RawClient silent;
  ASSERT_TRUE(silent.Connected());
  ASSERT_EQ(0u, RasHangUp(h));
  ASSERT_TRUE(PollUntilGone(h));
  ASSERT_EQ(0u, RasEnumConnections(&conns));
  ASSERT_TRUE(rasd_.WaitForExit(15000, &status)) << "still running with nothing to do";
  EXPECT_EQ(0, status);
  EXPECT_FALSE(RasdProcess::Reachable());
}

// A client that keeps asking and never reads is dropped once its replies
// pile up; the service stays small and serves the others.
TEST_F(RasdTest, AClientThatDoesNotReadIsDropped) {
  // Under the address sanitizer freed blocks stay resident in its quarantine
  // (256 MB by default): with a small one, what is resident is what the
  // service holds.
  const char* asan = std::getenv("ASAN_OPTIONS");
  setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":quarantine_size_mb=4").c_str(), 1);
  rasd_.Stop();
  ASSERT_TRUE(rasd_.Start());
  RawClient greedy;
  ASSERT_TRUE(greedy.Connected());
  std::string requests;
  const size_t count = 40000;  // about 10 MB of port lists
  for (size_t i = 0; i < count; ++i) requests += "ports\n";
  const size_t written = greedy.Write(requests);
  std::string replies;
  EXPECT_TRUE(greedy.ReadToEnd(&replies)) << "the service kept the client";
  EXPECT_LT(CountLines(replies, "ok"), written / 6);
  EXPECT_LT(ResidentKiB(rasd_.Pid()), 100 * 1024);
  std::vector<RASDEVINFO> devices;
  EXPECT_EQ(0u, RasEnumDevices(&devices));
}

// A line beyond the bound ends the connection, whichever way it was cut into
// reads; the client refuses to send one at all.
TEST_F(RasdTest, LinesBeyondTheBoundEndTheConnection) {
  RawClient raw;
  ASSERT_TRUE(raw.Connected());
  raw.Write("info\tx=" + std::string(kRasdMaxLine, 'x') + "\ninfo\n");
  std::string replies;
  EXPECT_TRUE(raw.ReadToEnd(&replies));
  EXPECT_EQ(0u, CountLines(replies, "ok"));
  EXPECT_EQ(0u, CountLines(replies, "err"));

  RasdMessage big("info");
  big.Add("x", std::string(kRasdMaxLine, 'x'));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), RasdCall(big));
  EXPECT_EQ(0u, RasdCall(RasdMessage("info")));
}

TEST_F(RasdTest, ControlValuesThatDoNotFitAreRefused) {
  for (const char* drop : {"nan", "NAN", "inf", "-1", "86401", "1e999", ""}) {
    SCOPED_TRACE(drop);
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), RasdControl("set", {{"drop", drop}}));
  }
  EXPECT_EQ(0u, RasdControl("set", {{"drop", "0.5"}}));
  for (const char* channels : {"4294967297", "18446744073709551617", "-1", "31", " 2", "2x"}) {
    SCOPED_TRACE(channels);
    EXPECT_EQ(
        static_cast<DWORD>(ERROR_INVALID_PARAMETER),
        RasdControl("device", {{"name", "Zusatz"}, {"type", "isdn"}, {"channels", channels}}));
  }
  std::vector<RASDEVINFO> devices;
  ASSERT_EQ(0u, RasEnumDevices(&devices));
  for (const auto& d : devices) EXPECT_NE("Zusatz", d.szDeviceName);
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER),
            RasdControl("counters", {{"recv", "18446744073709551615"}}));

  // The configuration file takes the same values as the control.
  rasd_.Stop();
  EXPECT_FALSE(rasd_.Start(std::string(kalvar::test::kRasdFastConfig) + "[number 1]\ndrop=nan\n"));
  EXPECT_FALSE(rasd_.Start("[devices]\nModem=modem,4294967297\n"));
}

}  // namespace
