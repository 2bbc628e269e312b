// The HTTP client against servers that do not play fair: endless bodies and
// headers, absurd lengths, garbage and trickles. Each request ends with a
// clean result code while the process stays small.
#include <gtest/gtest.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

// Lengths that disagree leave the end of the body unknown: the reply is
// refused as a whole. Repeating one length is no disagreement.
TEST_F(HostileHttp, DifferingContentLengthsAreRefused) {
  struct Case {
    const char* lengths;  // the Content-Length lines
    bool refused;
  };
  const Case cases[] = {
      {"Content-Length: 5\r\nContent-Length: 7\r\n", true},
      {"Content-Length: 7\r\nContent-Length: 5\r\n", true},
      {"Content-Length: 5, 7\r\n", true},
      {"Content-Length: 5\r\nContent-Length: 5, 7\r\n", true},
      {"Content-Length: 5x\r\n", true},
      {"Content-Length: 5\r\nContent-Length: 5\r\n", false},
      {"Content-Length: 5, 5\r\n", false},
      {"Content-Length: 5\r\n", false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.lengths);
    HostileServer server(hostile::Http([&](HostileConnection& c, const std::string&) {
      c.Send(Head(std::string(k.lengths) + "Connection: close\r\n") + "hello, world");
    }));
    tWinInetHttp http;
    Get(server, http, false);
    if (k.refused) {
      EXPECT_EQ(http.ResultCode, ERROR_HTTP_INVALID_SERVER_RESPONSE) << http.GetErrorText();
      EXPECT_TRUE(http.ResponseData.empty());
    } else {
      EXPECT_EQ(http.ResultCode, 200) << http.GetErrorText();
      EXPECT_EQ(http.ResponseData, "hello");
    }
  }
}

// A body that comes without its length grows up to its bound and no further:
// one just under the bound does not hold nearly twice its size.
TEST_F(HostileHttp, ABodyNeverTakesMoreRoomThanItsBound) {
  const size_t size = 700000;
  const std::string block(64 * 1024, 'q');
  struct Case {
    const char* name;
    std::string head;
    bool chunked;
  };
  const Case cases[] = {
      {"until the end of the connection", Head("Connection: close\r\n"), false},
      {"in chunks", Head("Transfer-Encoding: chunked\r\n"), true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    HostileServer server(hostile::Http([&](HostileConnection& c, const std::string&) {
      if (!c.Send(k.head)) return;
      for (size_t sent = 0; sent < size;) {
        const size_t n = std::min(block.size(), size - sent);
        const std::string piece = block.substr(0, n);
        char len[32];
        std::snprintf(len, sizeof len, "%zx\r\n", n);
        if (!c.Send(k.chunked ? len + piece + "\r\n" : piece)) return;
        sent += n;
      }
      if (k.chunked) c.Send("0\r\n\r\n");
    }));
    tWinInetHttp http;
    for (size_t bound : {size, size + 1, size + size / 3}) {
      http.MaxResponseSize = bound;
      Get(server, http, false);
      ASSERT_EQ(http.ResultCode, 200) << bound << ": " << http.GetErrorText();
      EXPECT_EQ(http.ResponseData.size(), size);
      EXPECT_LE(http.ResponseData.capacity(), bound);
    }
    // One byte less and the request ends at its bound.
    http.MaxResponseSize = size - 1;
    Get(server, http, false);
    EXPECT_EQ(http.ResultCode, ERROR_HTTP_INVALID_SERVER_RESPONSE);
    EXPECT_TRUE(http.ResponseData.empty());
  }
}

// The server closes a connection it kept open just as the next job sends its
// request on it, or once it has read that request: the request goes again,
// body and all, on a new connection.
TEST_F(HostileHttp, AKeptConnectionClosedAtTheNextRequestIsOpenedAnew) {
  for (const bool readsTheWholeRequest : {false, true}) {
    SCOPED_TRACE(readsTheWholeRequest ? "after the request" : "at the request line");
    std::atomic<int> connections{0};
    // One request: its head, then its body (the bodies sent here are lines);
    // the body's size, or -1 when the client went.
    auto readRequest = [](HostileConnection& c) -> long {
      std::string line;
      size_t length = 0;
      if (!c.ReadLine(line)) return -1;
      while (c.ReadLine(line) && !line.empty())
        if (strncasecmp(line.c_str(), "Content-Length:", 15) == 0)
          length = std::strtoul(line.c_str() + 15, nullptr, 10);
      size_t got = 0;
      while (got < length && c.ReadLine(line)) got += line.size() + 1;
      return static_cast<long>(got);
    };
    HostileServer server([&](HostileConnection& c) {
      const bool first = ++connections == 1;
      const long got = readRequest(c);
      if (first) {
        c.Send(Head("Content-Length: 2\r\n") + "ok");
        std::string line;
        if (readsTheWholeRequest)
          readRequest(c);
        else
          c.ReadLine(line);
        return;  // the next request is left unanswered
      }
      const std::string reply = std::to_string(got);
      c.Send(Head("Content-Length: " + std::to_string(reply.size()) + "\r\nConnection: close\r\n") +
             reply);
    });
    {
      tWinInetHttp http;
      Get(server, http);
      ASSERT_EQ(http.ResultCode, 200) << http.GetErrorText();
    }
    tWinInetHttp http;
    http.Method = "POST";
    // Streamed (beyond 1 KiB), and long enough to be still on its way when
    // the server's end of the connection arrives.
    std::string body;
    for (int i = 0; i < 200; ++i) body += std::string(999, 'x') + "\n";
    http.SetRequestData(body);
    Get(server, http);
    EXPECT_EQ(http.ResultCode, 200) << http.GetErrorText();
    EXPECT_EQ(http.GetResponseText(), "200000");
    EXPECT_EQ(connections.load(), 2);
    const std::vector<std::string> lines = server.Received();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "POST /x HTTP/1.1"), 2)
        << "the second job did not start on the kept connection";
  }
}

}  // namespace
}  // namespace kalvar::test
