// The HTTP client against servers that do not play fair: endless bodies and
// headers, absurd lengths, garbage and trickles. Each request ends with a
// clean result code while the process stays small.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

#include "foundation/win_inet_http.h"
#include "platform/messages/messages.h"
#include "support/hostile_server.h"
#include "support/memory_watch.h"

namespace kalvar::test {
namespace {

constexpr uint64_t kMemoryBound = 100ull << 20;

class HostileHttp : public ::testing::Test {
 protected:
  void SetUp() override { SetMainThread(); }

  // One GET against the server under a watch that cancels it when the
  // process grows past twice the bound or the request outlives 30 s; after
  // it, the process is below the bound.
  void Get(HostileServer& server, tWinInetHttp& http, bool small = true) {
    std::atomic<bool> stop{false};
    http.OnProgress = [&stop](tWinInetHttp*) { return !stop; };
    MemoryWatch watch(2 * kMemoryBound, std::chrono::seconds(30), [&stop] { stop = true; });
    http.Request("http://127.0.0.1:" + std::to_string(server.Port()) + "/x", false);
    watch.Done();
    EXPECT_FALSE(watch.Tripped()) << "the request " << watch.Why();
    if (small) {
      EXPECT_LT(ResidentBytes(), kMemoryBound);
    }
  }
};

std::string Head(const std::string& extra) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n" + extra + "\r\n";
}

TEST_F(HostileHttp, EndlessOversizedAndMalformedRepliesEndCleanly) {
  const std::string block(64 * 1024, 'b');
  struct Case {
    const char* name;
    hostile::HttpHook reply;
  };
  const Case cases[] = {
      {"an endless body",
       [&](HostileConnection& c, const std::string&) {
         c.Send(Head("Connection: close\r\n"));
         c.SendForever(block);
       }},
      {"an endless chunked body",
       [&](HostileConnection& c, const std::string&) {
         c.Send(Head("Transfer-Encoding: chunked\r\n"));
         c.SendForever("10000\r\n" + block + "\r\n");
       }},
      {"a length of 10 GiB",
       [&](HostileConnection& c, const std::string&) {
         c.Send(Head("Content-Length: 10737418240\r\n"));
         c.SendForever(block);
       }},
      {"endless header lines",
       [&](HostileConnection& c, const std::string&) {
         c.Send("HTTP/1.1 200 OK\r\n");
         c.SendForever("X-Junk: " + std::string(200, 'j') + "\r\n");
       }},
      {"garbage",
       [&](HostileConnection& c, const std::string&) {
         c.Send("\x16\x03\x01 no HTTP here \x7f\r\n\r\n");
         c.SendForever(std::string(4096, '\xee'));
       }},
      {"a short line of garbage",
       [&](HostileConnection& c, const std::string&) { c.Send("garbage\r\n\r\n"); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    HostileServer server(hostile::Http(k.reply));
    tWinInetHttp http;
    Get(server, http);
    EXPECT_EQ(http.ResultCode, ERROR_HTTP_INVALID_SERVER_RESPONSE) << http.GetErrorText();
    EXPECT_TRUE(http.ResponseData.empty());
    EXPECT_EQ(http.GetErrorText(), "Der Server hat eine ungültige Antwort gesendet.");
  }
}

// The bound is the caller's: a download that expects more says so; the
// default keeps what the provider's scripts send.
TEST_F(HostileHttp, TheBodyBoundIsSetPerRequest) {
  const size_t big = kHttpDefaultResponseLimit + 1024 * 1024;
  HostileServer server(hostile::Http([&](HostileConnection& c, const std::string&) {
    c.Send(Head("Content-Length: " + std::to_string(big) + "\r\n"));
    const std::string block(64 * 1024, 'z');
    for (size_t sent = 0; sent < big && c.Send(block); sent += block.size()) {
    }
  }));
  tWinInetHttp http;
  Get(server, http);
  EXPECT_EQ(http.ResultCode, ERROR_HTTP_INVALID_SERVER_RESPONSE);
  EXPECT_TRUE(http.ResponseData.empty());

  http.MaxResponseSize = big;
  Get(server, http, false);
  EXPECT_EQ(http.ResultCode, 200);
  EXPECT_EQ(http.ResponseData.size(), big);

  http.MaxResponseSize = big - 1;
  Get(server, http, false);
  EXPECT_EQ(http.ResultCode, ERROR_HTTP_INVALID_SERVER_RESPONSE);
}

// A body that trickles in is never idle for the time-out, and ends at the
// request's overall deadline.
TEST_F(HostileHttp, ATrickleEndsAtTheOverallDeadline) {
  HostileServer server(hostile::Http([](HostileConnection& c, const std::string&) {
    c.Send(Head("Content-Length: 1000000\r\n"));
    c.TrickleForever("slow", 20);
  }));
  tWinInetHttp http;
  http.TimeOut = 5000;
  http.TotalTimeOut = 700;
  Get(server, http);
  EXPECT_EQ(http.ResultCode, ERROR_INTERNET_TIMEOUT);
}

}  // namespace
}  // namespace kalvar::test
