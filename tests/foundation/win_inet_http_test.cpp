// The HTTP client against the local provider server, and the request signing.
#include "foundation/win_inet_http.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/dialer_defs.h"
#include "platform/datetime.h"
#include "platform/kernel/kernel.h"
#include "platform/messages/messages.h"
#include "support/provider_process.h"
#include "support/test_env.h"

namespace kalvar::test {
namespace {

const char* const kKey = "ABCDEFGHIJK";

std::string HeaderValue(const tWinInetHttp& http, const std::string& name) {
  for (const std::string& line : http.ResponseHeaders)
    if (line.rfind(name + ":", 0) == 0)
      return line.substr(line.find_first_not_of(' ', name.size() + 1));
  return "";
}

class HttpClient : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMainThread();
    docDir_ = MakeTempDir("docs");
    doc_ = WriteFile(docDir_ + "/tarif.dat", std::string(5000, 'T'));
    utimbuf times{1100000000, 1100000000};  // Tue, 09 Nov 2004 11:33:20 GMT
    utime(doc_.c_str(), &times);
    server_ = std::make_unique<ProviderProcess>(std::vector<std::string>{
        "--base", "/a/", "--base", "/b/", "--authkey", kKey, "--doc", "tarif.dat=" + doc_});
    http_ = std::make_unique<tWinInetHttp>();
    http_->CAFile = server_->CaFile();
  }
  void TearDown() override {
    http_.reset();
    ResetClock();
  }
  ProviderProcess& Server() { return *server_; }
  tWinInetHttp& Http() { return *http_; }
  std::string Url(const std::string& path) { return server_->HttpUrl(path); }

  std::string docDir_, doc_;
  std::unique_ptr<ProviderProcess> server_;
  std::unique_ptr<tWinInetHttp> http_;
};

TEST_F(HttpClient, GetReadsStatusHeadersBodyAndServerDate) {
  int calls = 0;
  double lastProgress = -1;
  Http().OnProgress = [&](tWinInetHttp* sender) {
    ++calls;
    lastProgress = sender->GetProgress();
    return true;
  };
  Http().Request(Url("/a/servertime"), true);
  ASSERT_EQ(Http().ResultCode, 200) << Http().GetErrorText();
  EXPECT_EQ(Http().StatusText, "OK");
  ASSERT_FALSE(Http().ResponseHeaders.empty());
  EXPECT_EQ(Http().ResponseHeaders[0], "HTTP/1.1 200 OK");
  std::string date = HeaderValue(Http(), "Date");
  EXPECT_EQ(Http().GetResponseText(), date + "\r\n");
  EXPECT_EQ(Http().GetReceiveMax(), static_cast<int32_t>(date.size() + 2));
  EXPECT_EQ(Http().GetReceivePos(), Http().GetReceiveMax());
  EXPECT_EQ(tWinInetHttp::FormatHttpDate(Http().ServerDate), date);
  EXPECT_FALSE(tWinInetHttp::GetServerTimeStamp(false).empty());
  EXPECT_EQ(Http().GetState(), hsIdle);
  EXPECT_FALSE(Http().GetRunning());
  EXPECT_GE(calls, 1);
  EXPECT_EQ(lastProgress, 1.0) << "the handler is called once more after the end";
  EXPECT_EQ(Http().Host, "127.0.0.1");
  EXPECT_EQ(Http().Port, Server().HttpPort());
  EXPECT_EQ(Http().UrlPath, "/a/servertime");
  EXPECT_FALSE(Http().Secure);
}

TEST_F(HttpClient, ReplyWithoutDateClearsTheCapturedServerTime) {
  Http().Request(Url("/a/servertime"), true);
  ASSERT_NE(Http().ServerDate, 0);
  ASSERT_TRUE(Server().AddFault("nodate count=1"));
  Http().Request(Url("/a/servertime"), true);
  EXPECT_EQ(Http().ResultCode, 200);
  EXPECT_EQ(Http().ServerDate, 0);
  EXPECT_EQ(tWinInetHttp::GetServerTimeStamp(false), "");
}

TEST_F(HttpClient, QueryGoesOutExactlyAsWritten) {
  Http().Request(Url("/a/servertime?user=a%20b+c&x=%7e~&e=%C3%A4&empty="), false);
  ASSERT_EQ(Http().ResultCode, 200);
  EXPECT_EQ(Http().ExtraInfo, "?user=a%20b+c&x=%7e~&e=%C3%A4&empty=");
  std::vector<RecordedRequest> reqs = Server().Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].line, "GET /a/servertime?user=a%20b+c&x=%7e~&e=%C3%A4&empty= HTTP/1.1");
  // Nothing the request did not ask for.
  EXPECT_FALSE(reqs[0].HasHeader("Accept"));
  EXPECT_FALSE(reqs[0].HasHeader("Authorization"));
}

TEST_F(HttpClient, TwoRequestsReuseTheConnectionWhileHostAndUserStay) {
  Http().Request(Url("/a/servertime"), false);
  Http().Request(Url("/b/servertime"), false);
  // Another host name for the same server is another connection.
  Http().Request("http://localhost:" + std::to_string(Server().HttpPort()) + "/a/servertime",
                 false);
  std::vector<RecordedRequest> reqs = Server().Requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].remotePort, reqs[1].remotePort);
  EXPECT_NE(reqs[1].remotePort, reqs[2].remotePort);
}

// The callers make a client object per job. A job to the server of the job
// before, with its credentials, goes over that job's connection; nothing else
// of the earlier job (credentials, headers, method and body, body limit,
// redirect rule) reaches the later one.
TEST_F(HttpClient, AJobOfItsOwnReusesTheConnectionOfTheOneBeforeAndNothingElse) {
  const std::string withUser =
      "http://kunde:geheim@127.0.0.1:" + std::to_string(Server().HttpPort());
  const std::string time = Url("/a/servertime"), doc = Url("/a/tarif.dat");
  using Setup = std::function<void(tWinInetHttp&)>;
  const Setup plain = [](tWinInetHttp&) {};
  const auto redirectOnce = [this] {
    ASSERT_TRUE(
        Server().AddFault("match=/a/ status=302 location=" + Url("/b/servertime") + " count=1"));
  };
  struct Case {
    const char* name;
    std::string firstUrl;
    Setup first;
    std::string secondUrl;
    Setup second;
    bool sameConnection;
    int32_t secondResult;
    std::function<void(tWinInetHttp&, const RecordedRequest&)> check;
  };
  const Case cases[] = {
      {"credentials", withUser + "/a/servertime", plain, time, plain, false, 200,
       [](tWinInetHttp&, const RecordedRequest& r) { EXPECT_FALSE(r.HasHeader("Authorization")); }},
      {"the same credentials", withUser + "/a/servertime", plain, withUser + "/b/servertime", plain,
       true, 200,
       [](tWinInetHttp&, const RecordedRequest& r) {
         EXPECT_EQ(r.Header("Authorization"), "Basic a3VuZGU6Z2VoZWlt");
       }},
      {"headers and media types", time,
       [](tWinInetHttp& h) {
         h.RequestHeaders = {"X-Kalvar: eins"};
         h.AcceptTypes = {"text/plain"};
       },
       time, plain, true, 200,
       [](tWinInetHttp&, const RecordedRequest& r) {
         EXPECT_FALSE(r.HasHeader("X-Kalvar"));
         EXPECT_FALSE(r.HasHeader("Accept"));
       }},
      {"method and body", time,
       [](tWinInetHttp& h) {
         h.Method = "POST";
         h.SetRequestData(std::string(3000, 'p'));
       },
       time, plain, true, 200,
       [](tWinInetHttp&, const RecordedRequest& r) {
         EXPECT_EQ(r.method, "GET");
         EXPECT_EQ(r.body, "");
         EXPECT_FALSE(r.HasHeader("Content-Length"));
       }},
      {"a larger body limit", doc, plain, doc, [](tWinInetHttp& h) { h.MaxResponseSize = 4999; },
       true, ERROR_HTTP_INVALID_SERVER_RESPONSE,
       [](tWinInetHttp& h, const RecordedRequest&) { EXPECT_EQ(h.ResponseData, ""); }},
      {"a smaller body limit", time, [](tWinInetHttp& h) { h.MaxResponseSize = 5000; }, doc, plain,
       true, 200,
       [](tWinInetHttp& h, const RecordedRequest&) {
         EXPECT_EQ(h.ResponseData, std::string(5000, 'T'));
       }},
      {"no automatic redirect", time,
       [&](tWinInetHttp& h) {
         redirectOnce();
         h.RequestFlags |= INTERNET_FLAG_NO_AUTO_REDIRECT;
       },
       time, [&](tWinInetHttp&) { redirectOnce(); }, true, 200,
       [](tWinInetHttp& h, const RecordedRequest& r) {
         EXPECT_EQ(r.path, "/b/servertime");
         EXPECT_FALSE(h.GetRedirectUrl().empty());
       }},
      {"an automatic redirect", time, [&](tWinInetHttp&) { redirectOnce(); }, time,
       [&](tWinInetHttp& h) {
         redirectOnce();
         h.RequestFlags |= INTERNET_FLAG_NO_AUTO_REDIRECT;
       },
       true, 302,
       [](tWinInetHttp&, const RecordedRequest& r) { EXPECT_EQ(r.path, "/a/servertime"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = Server().Requests().size();
    {
      tWinInetHttp first;
      c.first(first);
      first.Request(c.firstUrl, false);
      ASSERT_LT(first.ResultCode, 400) << first.GetErrorText();
    }
    tWinInetHttp second;
    c.second(second);
    second.Request(c.secondUrl, false);
    EXPECT_EQ(second.ResultCode, c.secondResult) << second.GetErrorText();
    const std::vector<RecordedRequest> reqs = Server().Requests();
    ASSERT_GE(reqs.size(), before + 2);
    EXPECT_EQ(c.sameConnection, reqs[before].remotePort == reqs.back().remotePort);
    c.check(second, reqs.back());
  }
}

TEST_F(HttpClient, CredentialsComeFromEachRequestsOwnUrl) {
  int port = Server().HttpPort();
  Http().Request("http://kunde:ge%40heim@127.0.0.1:" + std::to_string(port) + "/a/servertime",
                 false);
  ASSERT_EQ(Http().ResultCode, 200);
  EXPECT_EQ(Http().UserName, "kunde");
  EXPECT_EQ(Http().Password, "ge@heim");
  Http().Request(Url("/a/servertime"), false);
  ASSERT_EQ(Http().ResultCode, 200);
  EXPECT_EQ(Http().UserName, "");
  std::vector<RecordedRequest> reqs = Server().Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].Header("Authorization"), "Basic a3VuZGU6Z2VAaGVpbQ==");
  EXPECT_FALSE(reqs[1].HasHeader("Authorization"));
}

TEST_F(HttpClient, PostBodiesArriveIntactInOneCallOrStreamed) {
  Http().Method = "POST";
  Http().RequestHeaders = {"Content-Type: application/x-www-form-urlencoded"};
  const int headerLength = 47 + 2 + 2;
  struct {
    size_t size;
    int32_t sendMax;
  } cases[] = {
      {1023, 1023 + headerLength + 256},
      {1024, static_cast<int32_t>((1024 + headerLength + 256) * 1.2 + 0.5)},
      {70000, static_cast<int32_t>((70000 + headerLength + 256) * 1.2 + 0.5)},
  };
  size_t n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    std::string body;
    for (size_t i = 0; i < c.size; ++i) body += static_cast<char>((i * 31 + c.size) % 256);
    Http().SetRequestData(body);
    Http().Request(Url("/a/servertime"), false);
    ASSERT_EQ(Http().ResultCode, 200) << Http().GetErrorText();
    EXPECT_EQ(Http().GetSendMax(), c.sendMax);
    EXPECT_EQ(Http().GetSendPos(), static_cast<int32_t>(c.size));
    std::vector<RecordedRequest> reqs = Server().Requests();
    ASSERT_EQ(reqs.size(), ++n);
    EXPECT_EQ(reqs.back().method, "POST");
    EXPECT_EQ(reqs.back().body, body);
    EXPECT_FALSE(reqs.back().HasHeader("Expect"));
  }
  // Without a Content-Type of its own the request carries none.
  Http().RequestHeaders.clear();
  Http().SetRequestData("a=1");
  Http().Request(Url("/a/servertime"), false);
  EXPECT_FALSE(Server().Requests().back().HasHeader("Content-Type"));
}

TEST_F(HttpClient, HeadAnd204AndNotModifiedHaveNoBody) {
  Http().Method = "HEAD";
  Http().Request(Url("/a/servertime"), false);
  EXPECT_EQ(Http().ResultCode, 200);
  EXPECT_TRUE(Http().ResponseData.empty());
  EXPECT_EQ(Http().GetReceiveMax(), 31);

  Http().Method = "GET";
  ASSERT_TRUE(Server().AddFault("match=servertime status=204 count=1"));
  Http().Request(Url("/a/servertime"), false);
  EXPECT_EQ(Http().ResultCode, 204);
  EXPECT_TRUE(Http().ResponseData.empty());

  // The file dates from 9 Nov 2004 11:33:20 GMT.
  Http().SetIfModifiedSince(EncodeDateTime(2004, 11, 9, 11, 33, 20));
  Http().Request(Url("/b/tarif.dat"), false);
  EXPECT_EQ(Http().ResultCode, 304);
  EXPECT_EQ(Http().StatusText, "Not Modified");
  EXPECT_TRUE(Http().ResponseData.empty());
  EXPECT_EQ(Server().Requests().back().Header("If-Modified-Since"),
            "Tue, 09 Nov 2004 11:33:20 GMT");
  Http().RequestHeaders = {"If-Modified-Since: Tue, 09 Nov 2004 11:33:19 GMT"};
  Http().Request(Url("/b/tarif.dat"), false);
  EXPECT_EQ(Http().ResultCode, 200);
  EXPECT_EQ(Http().ResponseData, std::string(5000, 'T'));
}

TEST_F(HttpClient, RedirectIsFollowedUnlessTheFlagSaysNo) {
  std::string target = Url("/b/servertime");
  ASSERT_TRUE(Server().AddFault("match=/a/ status=302 location=" + target + " count=1"));
  Http().Request(Url("/a/servertime"), true);
  EXPECT_EQ(Http().ResultCode, 200);
  EXPECT_EQ(Http().GetRedirectUrl(), target);
  EXPECT_EQ(Http().ResponseHeaders[0], "HTTP/1.1 200 OK");
  EXPECT_EQ(HeaderValue(Http(), "Location"), "");
  EXPECT_EQ(Server().Requests().size(), 2u);

  ASSERT_TRUE(Server().AddFault("match=/a/ status=302 location=/b/elsewhere count=1"));
  Http().RequestFlags |= INTERNET_FLAG_NO_AUTO_REDIRECT;
  Http().Request(Url("/a/servertime"), false);
  EXPECT_EQ(Http().ResultCode, 302);
  EXPECT_EQ(Http().StatusText, "Found");
  EXPECT_EQ(HeaderValue(Http(), "Location"), "/b/elsewhere");
  EXPECT_EQ(Server().Requests().size(), 3u);
}

TEST_F(HttpClient, StalledReplyTimesOutButATrickleDoesNot) {
  Http().TimeOut = 700;
  for (const char* stall : {"stall=60000", "stallbody=60000"}) {
    SCOPED_TRACE(stall);
    ASSERT_TRUE(Server().ClearFaults());
    ASSERT_TRUE(Server().AddFault(std::string("match=servertime count=1 ") + stall));
    Http().Request(Url("/a/servertime"), false);
    EXPECT_EQ(Http().ResultCode, ERROR_INTERNET_TIMEOUT);
    EXPECT_EQ(Http().GetErrorText(),
              "Zeitüberschreitung: Der Server hat nicht rechtzeitig geantwortet.");
  }
  // 31 bytes, 3 at a time every 250 ms: far longer than the time-out in all,
  // but never idle for as long.
  ASSERT_TRUE(Server().ClearFaults());
  ASSERT_TRUE(Server().AddFault("match=servertime count=1 trickle=3/250"));
  Http().Request(Url("/a/servertime"), false);
  EXPECT_EQ(Http().ResultCode, 200);
  EXPECT_EQ(Http().ResponseData.size(), 31u);
}

TEST_F(HttpClient, CancelInTheProgressHandlerGives12017) {
  ASSERT_TRUE(Server().AddFault("match=servertime stall=60000 count=1"));
  int calls = 0, callsAfterCancel = 0;
  bool cancelled = false;
  Http().OnProgress = [&](tWinInetHttp*) {
    ++calls;
    if (cancelled) ++callsAfterCancel;
    if (calls == 5) cancelled = true;
    return !cancelled;
  };
  Http().Request(Url("/a/servertime"), false);
  EXPECT_EQ(Http().ResultCode, ERROR_INTERNET_OPERATION_CANCELLED);
  EXPECT_EQ(Http().GetErrorText(), "Der Vorgang wurde abgebrochen.");
  EXPECT_EQ(callsAfterCancel, 1) << "no further asking once cancelled, one call after the end";
  // The client serves the next request.
  ASSERT_TRUE(Server().ClearFaults());
  Http().OnProgress = nullptr;
  Http().Request(Url("/a/servertime"), false);
  EXPECT_EQ(Http().ResultCode, 200);
}

TEST_F(HttpClient, ClosedPortGives12029) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);  // bound, never listened: nothing accepts on it
  Http().Request("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/a/servertime",
                 false);
  EXPECT_EQ(Http().ResultCode, ERROR_INTERNET_CANNOT_CONNECT);
  EXPECT_EQ(Http().GetErrorText(), "Es konnte keine Verbindung zum Server hergestellt werden.");
}

TEST_F(HttpClient, BadUrlsSendNothing) {
  Http().Request(Url("/a/servertime"), false);
  ASSERT_EQ(Http().ResultCode, 200);
  struct {
    std::string url;
    int32_t code;
  } cases[] = {
      {"ftp://127.0.0.1:" + std::to_string(Server().HttpPort()) + "/a/servertime",
       ERROR_INTERNET_UNRECOGNIZED_SCHEME},
      {"gopher://127.0.0.1/a", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
      {"127.0.0.1/a/servertime", ERROR_INTERNET_INVALID_URL},
      {"http://", ERROR_INTERNET_INVALID_URL},
      {"", ERROR_INTERNET_INVALID_URL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    Http().Request(c.url, false);
    EXPECT_EQ(Http().ResultCode, c.code);
    EXPECT_FALSE(Http().GetErrorText().empty());
  }
  EXPECT_EQ(Server().Requests().size(), 1u);
}

TEST_F(HttpClient, HttpsChecksTheCertificate) {
  Http().Request(Server().HttpsUrl("/a/servertime"), false);
  EXPECT_EQ(Http().ResultCode, 200) << Http().GetErrorText();
  EXPECT_TRUE(Http().Secure);
  EXPECT_EQ(Server().Requests().back().scheme, "https");

  // Not trusted without the CA.
  tWinInetHttp untrusting;
  untrusting.Request(Server().HttpsUrl("/a/servertime"), false);
  EXPECT_EQ(untrusting.ResultCode, ERROR_INTERNET_INVALID_CA);

  // The installation's CA bundle.
  std::string ini = WriteFile(docDir_ + "/Default.ini",
                              "[Konstanten]\ncDialDef_CAFile=" + Server().CaFile() + "\n");
  LoadDialerDefs(ini);
  tWinInetHttp installed;
  installed.Request(Server().HttpsUrl("/a/servertime"), false);
  EXPECT_EQ(installed.ResultCode, 200) << installed.GetErrorText();
  LoadDialerDefs(docDir_ + "/none.ini");
}

TEST_F(HttpClient, SignedUrlIsAcceptedByTheServer) {
  Http().Request(Url("/a/servertime"), true);
  ASSERT_FALSE(tWinInetHttp::GetServerTimeStamp(false).empty());
  std::string url = tWinInetHttp::SignUrl(Url("/a/checksession?sessionid=4711&"), kKey);
  Http().Request(url, false);
  RecordedRequest r = Server().Requests().back();
  EXPECT_NE(r.target.find("sessionid=4711&time=5"), std::string::npos) << r.target;
  EXPECT_EQ(r.auth, "valid");
}

// ---------------------------------------------------------------------------
// Signing: the captured server date comes from a real reply whose Date header
// the server is told to send; the tick is injected.

class Signing : public HttpClient {
 protected:
  void Capture(const std::string& date, DWORD atTick) {
    tick_ = atTick;
    SetClock(Clock{[this] { return tick_.load(); }, nullptr});
    ASSERT_TRUE(Server().AddFault(date.empty() ? "match=servertime nodate count=1"
                                               : "match=servertime count=1 date=\"" + date + "\""));
    Http().Request(Url("/a/servertime"), true);
    ASSERT_EQ(Http().ResultCode, 200);
  }
  std::atomic<DWORD> tick_{0};
};

TEST_F(Signing, UrlsAreByteExact) {
  struct {
    const char* date;  // "" = none captured
    DWORD captureTick, tickNow;
    const char* url;
    const char* signedUrl;
  } cases[] = {
      {"", 1000, 1000, "http://h/a/tarifinfo?", "http://h/a/tarifinfo?&auth=MKTjgjCI"},
      {"", 1000, 1000, "http://h/a/checksession?sessionid=81&",
       "http://h/a/checksession?sessionid=81&&auth=q/t+D0f4"},
      {"Sun, 14 Mar 2004 09:05:07 GMT", 5000, 5999, "http://h/a/checksession?sessionid=42&",
       "http://h/a/checksession?sessionid=42&time=520040314090507&auth=5oK7ai3D"},
      {"Sun, 14 Mar 2004 09:05:07 GMT", 5000, 13000, "http://h/a/tarifinfo?",
       "http://h/a/tarifinfo?time=520040314090515&auth=8BuscBQ9"},
      {"Fri, 31 Dec 2004 23:59:59 GMT", 7, 7, "http://h/a/checksession?sessionid=63&",
       "http://h/a/checksession?sessionid=63&time=520041231235959&auth=V9TgI/+J"},
      // Across midnight and the year end.
      {"Fri, 31 Dec 2004 23:59:58 GMT", 100, 5100, "http://h/a/tarifinfo?",
       "http://h/a/tarifinfo?time=520050101000003&auth=krwf4pZI"},
      // Across the leap day, a day and a second later.
      {"Sat, 28 Feb 2004 23:59:59 GMT", 100, 100 + 86401000, "http://h/a/tarifinfo?",
       "http://h/a/tarifinfo?time=520040301000000&auth=RgmxjDUl"},
      // The tick wraps at 2^32 between capture and signing: 8.096 s pass.
      {"Sun, 14 Mar 2004 09:05:07 GMT", 0xFFFFF000u, 0x00000FA0u, "http://h/a/tarifinfo?",
       "http://h/a/tarifinfo?time=520040314090515&auth=8BuscBQ9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url + std::string(" at ") + c.date);
    Capture(c.date, c.captureTick);
    tick_ = c.tickNow;
    EXPECT_EQ(tWinInetHttp::SignUrl(c.url, kKey), c.signedUrl);
  }
}

TEST_F(Signing, VariantsOfKeyFormatAndTime) {
  Capture("Sun, 14 Mar 2004 09:05:07 GMT", 50);
  EXPECT_EQ(tWinInetHttp::GetServerTimeStamp(false), "520040314090507");
  // No key: only the time pair.
  EXPECT_EQ(tWinInetHttp::SignUrl("http://h/x?a=1", ""), "http://h/x?a=1time=520040314090507");
  EXPECT_EQ(tWinInetHttp::SignUrl("http://h/x?a=1", "", "&", "t", "s"),
            "http://h/x?a=1&t=520040314090507");
  // Upper-case hexadecimal, full length.
  EXPECT_EQ(tWinInetHttp::SignUrl("http://h/a/tarifinfo?", kKey, "", "time", "auth", 16, 32),
            "http://h/a/tarifinfo?time=520040314090507&auth=392C9B15674639BA7F66475B189D1B8C");
  // The installation's key.
  LoadDialerDefs(WriteFile(docDir_ + "/Default.ini",
                           "[Konstanten]\ncDialDef_AuthKey=" + std::string(kKey) + "\n"));
  EXPECT_EQ(tWinInetHttp::SignUrl("http://h/a/tarifinfo?"),
            tWinInetHttp::SignUrl("http://h/a/tarifinfo?", kKey));
  LoadDialerDefs(docDir_ + "/none.ini");
  // Local time: an hour east of Greenwich in March.
  std::string oldTz = getenv("TZ") ? getenv("TZ") : "";
  setenv("TZ", "CET-1", 1);
  tzset();
  EXPECT_EQ(tWinInetHttp::SignUrl("http://h/a/tarifinfo?", kKey, "", "time", "auth", 64, 8, true),
            "http://h/a/tarifinfo?time=520040314100507&auth=8TpQPI1/");
  if (oldTz.empty())
    unsetenv("TZ");
  else
    setenv("TZ", oldTz.c_str(), 1);
  tzset();
}

// ---------------------------------------------------------------------------
// Routines without a server

TEST(HttpRoutines, FormatHttpDate) {
  struct {
    TDateTime value;
    const char* text;
  } cases[] = {
      {EncodeDateTime(1994, 11, 6, 8, 49, 37), "Sun, 06 Nov 1994 08:49:37 GMT"},
      {0, "Sat, 30 Dec 1899 00:00:00 GMT"},
      {EncodeDateTime(2004, 2, 29, 23, 59, 59), "Sun, 29 Feb 2004 23:59:59 GMT"},
      {EncodeDateTime(2010, 7, 1, 12, 0, 0), "Thu, 01 Jul 2010 12:00:00 GMT"},
  };
  for (const auto& c : cases) EXPECT_EQ(tWinInetHttp::FormatHttpDate(c.value), c.text);
}

TEST(HttpRoutines, CanonicalizeUrlEscapesUnsafeCharacters) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"http://host/a b?x=1&y=2", "http://host/a%20b?x=1&y=2"},
      {"100% <sicher> \"ja\"", "100%25%20%3Csicher%3E%20%22ja%22"},
      {"schon%20kodiert", "schon%20kodiert"},
      {"M\xc3\xbcller|{x}^`\\", "M%C3%BCller%7C%7Bx%7D%5E%60%5C"},
      {"tab\tnl\n", "tab%09nl%0A"},
  };
  for (const auto& c : cases) EXPECT_EQ(tWinInetHttp::CanonicalizeUrl(c.in), c.out) << c.in;
}

TEST(HttpRoutines, LevelOnlineStateAndErrorTexts) {
  EXPECT_EQ(tWinInetHttp::LoadWinInet("Kalvar 1.0"), 3);
  EXPECT_EQ(tWinInetHttp::WinInetLevel(), 3);
  tWinInetHttp::SetInternetOffline();
  EXPECT_EQ(tWinInetHttp::InternetConnectedState(), INTERNET_STATE_DISCONNECTED_BY_USER);
  tWinInetHttp::SetInternetOnline();
  EXPECT_EQ(tWinInetHttp::InternetConnectedState(), INTERNET_STATE_CONNECTED);

  tWinInetHttp http;
  http.StatusText = "Not Found";
  EXPECT_EQ(http.GetErrorText(404), "Not Found");
  EXPECT_EQ(http.GetErrorText(12005), "Die Internetadresse ist ungültig.");
  EXPECT_EQ(http.GetErrorText(12006), "Das Protokoll der Internetadresse wird nicht unterstützt.");
  EXPECT_NE(http.GetErrorText(600).find("keine Anfrage"), std::string::npos);
  EXPECT_NE(http.GetErrorText(600), "Not Found");
  EXPECT_NE(http.GetErrorText(12345).find("12345"), std::string::npos);
}

}  // namespace
}  // namespace kalvar::test
