// The local provider server, spoken to by plain libcurl: what it records, what
// it serves, and how its fault rules bend the replies.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <string>
#include <vector>

#include "support/provider_process.h"
#include "support/test_env.h"

namespace kalvar::test {
namespace {

// Checks the local provider server from outside with plain libcurl, independent of the program's
// client. Each test starts its own server process, so request records and fault rules don't carry
// over between tests. Fetch performs one request and returns a Reply with curl's result, the HTTP
// status and the raw header and body text; a status of 0 means no response arrived. Tests then
// compare the reply with the configuration, or read the server's record through Requests, whose
// entries are in the order of sending. Fault rules are added to the running server and affect the
// requests that follow.
struct Reply {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string headers, body;
  // The leading CRLF ties the match to the start of a line; the status line comes first, so even
  // the first header has one before it. The name is case-sensitive.
  bool HasHeader(const std::string& name) const {
    return headers.find("\r\n" + name + ":") != std::string::npos;
  }
  std::string Header(const std::string& name) const {
    size_t p = headers.find("\r\n" + name + ": ");
    if (p == std::string::npos) return "";
    // Skips the CRLF before the name and the colon and blank after it, two characters each: for
    // "Date" that is 8 from the match to the value.
    p += name.size() + 4;
    return headers.substr(p, headers.find("\r\n", p) - p);
  }
};

// Serves as write and as header callback. The data has no terminating zero, so the length counts,
// and returning anything but the full byte count would make libcurl abort the transfer.
size_t Append(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// Sends GET unless the method is HEAD or POST, and uses the body for POST only. With an empty ca
// libcurl keeps its default trust store. Redirects are not followed, which is libcurl's default
// and lets the fault test see a 302.
Reply Fetch(const std::string& url, const std::string& method = "GET", const std::string& body = "",
            const std::vector<std::string>& headers = {}, const std::string& ca = "") {
  Reply r;
  CURL* c = curl_easy_init();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Append);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.body);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, Append);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &r.headers);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 60L);
  if (!ca.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, ca.c_str());
  // Asking for no body makes libcurl send HEAD and not wait for the announced content.
  if (method == "HEAD") curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  if (method == "POST") {
    // libcurl keeps the pointer without copying, so the body must live until the transfer is done.
    // The explicit size lets bodies with zero bytes through, which would otherwise end at the
    // first one.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  }
  curl_slist* list = nullptr;
  for (const std::string& h : headers) list = curl_slist_append(list, h.c_str());
  // With no headers the list is null, which leaves libcurl's own headers as they are.
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
  r.code = curl_easy_perform(c);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
  // The handle only refers to the list, so it can be freed only after the transfer.
  curl_slist_free_all(list);
  curl_easy_cleanup(c);
  return r;
}

// Formats a time as an HTTP date in GMT; 1100000000 gives "Tue, 09 Nov 2004 11:33:20 GMT". Day and
// month names come from strftime and are English only in the C locale.
std::string HttpDateOf(time_t t) {
  char buf[64];
  struct tm tm;
  gmtime_r(&t, &tm);
  strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

TEST(ProviderServer, RecordsRequestsExactlyAsSent) {
  ProviderProcess srv({"--base", "/a/"});
  // The length 14 covers ten printable characters and four raw bytes. The zero byte is appended
  // separately as a string of length one, because a plain literal would end there; the body has 18
  // bytes in all.
  std::string body("x=1&y=%41+\x01\x7f\x80\xff", 14);
  body += std::string(1, '\0') + "end";
  Reply post = Fetch(srv.HttpUrl("/a/servertime?q=%20a+b&empty=&x=%7e"), "POST", body,
                     {"X-Test: eins zwei", "Content-Type: application/x-www-form-urlencoded"});
  ASSERT_EQ(post.code, CURLE_OK);
  Reply get = Fetch(srv.HttpsUrl("/a/servertime"), "GET", "", {}, srv.CaFile());
  ASSERT_EQ(get.code, CURLE_OK) << "the generated CA must verify the server for 127.0.0.1";

  std::vector<RecordedRequest> reqs = srv.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  // The target must be recorded undecoded: "%20", "+", the empty parameter and the lower-case
  // "%7e" stay as sent.
  EXPECT_EQ(reqs[0].line, "POST /a/servertime?q=%20a+b&empty=&x=%7e HTTP/1.1");
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].scheme, "http");
  EXPECT_EQ(reqs[0].body, body);
  // The header was sent as "X-Test", so the record's lookup must ignore case.
  EXPECT_EQ(reqs[0].Header("x-test"), "eins zwei");
  EXPECT_FALSE(reqs[0].HasHeader("REMOTE_ADDR"));
  EXPECT_EQ(reqs[1].scheme, "https");
  EXPECT_EQ(reqs[1].target, "/a/servertime");
  // Recorded bodies may hold passwords.
  struct stat st;
  ASSERT_EQ(stat((srv.Dir() + "/requests.jsonl").c_str(), &st), 0);
  // The mask drops the file type bits; what remains must be read and write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(ProviderServer, RecordsLargeFormsAndMultipartFields) {
  ProviderProcess srv;
  std::string form = "mailtext=" + std::string(20000, 'x');
  Reply r = Fetch(srv.HttpUrl("/upload"), "POST", form,
                  {"Content-Type: application/x-www-form-urlencoded"});
  // Only the transfer is checked, not the HTTP status, since the test is about the record; an
  // error status would still give CURLE_OK.
  EXPECT_EQ(r.code, CURLE_OK);

  CURL* c = curl_easy_init();
  curl_mime* mime = curl_mime_init(c);
  curl_mimepart* part = curl_mime_addpart(mime);
  curl_mime_name(part, "subject");
  curl_mime_data(part, "Protokoll", CURL_ZERO_TERMINATED);
  part = curl_mime_addpart(mime);
  curl_mime_name(part, "log");
  // The file name turns this part into a file upload, while "subject" stays a plain field.
  curl_mime_filename(part, "Dialing.log");
  curl_mime_data(part, "Zeile 1\r\nZeile 2\r\n", CURL_ZERO_TERMINATED);
  std::string url = srv.HttpUrl("/upload");
  std::string ignored;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_MIMEPOST, mime);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Append);
  // Without a callback libcurl would print the reply to standard output.
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &ignored);
  EXPECT_EQ(curl_easy_perform(c), CURLE_OK);
  // The form must outlive the transfer, because the handle only points to it.
  curl_mime_free(mime);
  curl_easy_cleanup(c);

  std::vector<RecordedRequest> reqs = srv.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].body, form);
  ASSERT_EQ(reqs[1].parts.size(), 2u);
  // The parts were sent as subject, log but are recorded as log, subject, so the indexes here
  // don't follow the order of sending.
  EXPECT_EQ(reqs[1].parts[0].name, "log");
  EXPECT_EQ(reqs[1].parts[0].fileName, "Dialing.log");
  EXPECT_EQ(reqs[1].parts[0].content, "Zeile 1\r\nZeile 2\r\n");
  EXPECT_EQ(reqs[1].parts[1].name, "subject");
  EXPECT_EQ(reqs[1].parts[1].content, "Protokoll");
}

TEST(ProviderServer, HttpsAnswersForLocalhostAndRejectsUntrustedClients) {
  ProviderProcess srv;
  std::string url = "https://localhost:" + std::to_string(srv.HttpsPort()) + "/servertime";
  EXPECT_EQ(Fetch(url, "GET", "", {}, srv.CaFile()).status, 200);
  // Without the generated CA the certificate is not trusted.
  EXPECT_EQ(Fetch(url).code, CURLE_PEER_FAILED_VERIFICATION);
}

TEST(ProviderServer, ServerTimeBodyAndDateHeaderCarryTheServersClock) {
  ProviderProcess srv({"--base", "/kalvar/"});
  // The clock may pass a second during the request, so the times before and after it are both
  // accepted.
  time_t before = time(nullptr);
  Reply r = Fetch(srv.HttpUrl("/kalvar/servertime"));
  time_t after = time(nullptr);
  ASSERT_EQ(r.status, 200);
  std::string first = r.body.substr(0, r.body.find("\r\n"));
  EXPECT_EQ(first, r.Header("Date"));
  EXPECT_TRUE(first == HttpDateOf(before) || first == HttpDateOf(after)) << first;

  // The skew is in seconds, here one day back, and must move the body and the Date header
  // together.
  ASSERT_TRUE(srv.AddFault("match=servertime skew=-86400"));
  r = Fetch(srv.HttpUrl("/kalvar/servertime"));
  first = r.body.substr(0, r.body.find("\r\n"));
  EXPECT_EQ(first, r.Header("Date"));
  EXPECT_TRUE(first == HttpDateOf(before - 86400) || first == HttpDateOf(time(nullptr) - 86400))
      << first;
  // Outside every base path there is no script.
  EXPECT_EQ(Fetch(srv.HttpUrl("/servertime")).status, 404);
}

TEST(ProviderServer, FaultRulesBendTheReplies) {
  // Two bases, so a rule that matches one can be shown to leave the other alone.
  ProviderProcess srv({"--base", "/a/", "--base", "/b/"});
  // A null body means the script's own reply is expected, while an empty string means the body
  // must be empty. A rule that only changes the status or a header keeps the script's body; refuse
  // gives 503 with neither body nor Date.
  struct Case {
    const char* rule;
    const char* path;
    long status;
    bool date;
    const char* body;  // nullptr: the script's own
    const char* header;
    const char* headerValue;
  } cases[] = {
      {"match=/a/ status=302 location=/b/servertime count=1", "/a/servertime", 302, true, nullptr,
       "Location", "/b/servertime"},
      {"match=/a/ nodate count=1", "/a/servertime", 200, false, nullptr, nullptr, nullptr},
      {"match=/a/ empty count=1", "/a/servertime", 200, true, "", nullptr, nullptr},
      {"match=/a/ status=401 header=\"X-RPC-Status: 17\" body=\"nein\" count=1", "/a/servertime",
       401, true, "nein", "X-RPC-Status", "17"},
      {"match=/a/ date=\"Fri, 31 Dec 2004 23:59:58 GMT\" count=1", "/a/servertime", 200, true,
       nullptr, "Date", "Fri, 31 Dec 2004 23:59:58 GMT"},
      {"match=/b/ refuse count=1", "/b/servertime", 503, false, "", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    ASSERT_TRUE(srv.AddFault(c.rule));
    Reply r = Fetch(srv.HttpUrl(c.path));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.HasHeader("Date"), c.date);
    if (c.body) {
      EXPECT_EQ(r.body, c.body);
    } else {
      // The script's reply ends with a date line, and " GMT" plus CRLF are its last six
      // characters.
      EXPECT_EQ(r.body.substr(r.body.size() - 6), " GMT\r\n");
    }
    if (c.header) {
      EXPECT_EQ(r.Header(c.header), c.headerValue);
    }
    // count=1: the next request gets the plain reply again.
    EXPECT_EQ(Fetch(srv.HttpUrl(c.path)).status, 200);
  }
  // A rule without a count stays until the rules are cleared; the other base answers.
  ASSERT_TRUE(srv.AddFault("match=/a/ refuse"));
  EXPECT_EQ(Fetch(srv.HttpUrl("/a/servertime")).status, 503);
  EXPECT_EQ(Fetch(srv.HttpUrl("/a/servertime")).status, 503);
  EXPECT_EQ(Fetch(srv.HttpUrl("/b/servertime")).status, 200);
  ASSERT_TRUE(srv.ClearFaults());
  EXPECT_EQ(Fetch(srv.HttpUrl("/a/servertime")).status, 200);
  // A rule with an unknown word is refused by the server, and AddFault reports that as false.
  EXPECT_FALSE(srv.AddFault("match=/a/ explode"));
}

TEST(ProviderServer, ServesDocumentsWithModificationDates) {
  std::string docDir = MakeTempDir("docs");
  std::string content;
  // Since 7 and 256 have no common factor, the content runs through all 256 byte values, zero and
  // line ends included, so a text conversion or an early end would show.
  for (int i = 0; i < 300000; ++i) content += static_cast<char>(i * 7 % 256);
  std::string file = WriteFile(docDir + "/tarif.dat", content);
  time_t mtime = 1100000000;  // 9 Nov 2004
  utimbuf times{mtime, mtime};
  // The date must be set before the request, as the server takes Last-Modified from the file.
  ASSERT_EQ(utime(file.c_str(), &times), 0);
  // The file uses the option names without dashes, as key = value with "#" for comments. A doc
  // entry maps a path below the base to a local file.
  std::string config = WriteFile(docDir + "/provider.conf",
                                 "# documents\nbase = /info/\ndoc = de/tarif.dat=" + file + "\n");
  ProviderProcess srv({"--config", config});

  Reply full = Fetch(srv.HttpUrl("/info/de/tarif.dat"));
  EXPECT_EQ(full.status, 200);
  EXPECT_EQ(full.body, content);
  EXPECT_EQ(full.Header("Last-Modified"), HttpDateOf(mtime));

  Reply head = Fetch(srv.HttpUrl("/info/de/tarif.dat"), "HEAD");
  EXPECT_EQ(head.status, 200);
  // HEAD announces the full length, as GET would, but sends no content.
  EXPECT_EQ(head.Header("Content-Length"), std::to_string(content.size()));
  EXPECT_TRUE(head.body.empty());

  // An equal or later date gives 304 without a body; a date one second before the file's gives the
  // whole file again.
  struct {
    time_t since;
    long status;
  } cases[] = {{mtime, 304}, {mtime + 3600, 304}, {mtime - 1, 200}};
  for (const auto& c : cases) {
    Reply r = Fetch(srv.HttpUrl("/info/de/tarif.dat"), "GET", "",
                    {"If-Modified-Since: " + HttpDateOf(c.since)});
    EXPECT_EQ(r.status, c.status) << HttpDateOf(c.since);
    EXPECT_EQ(r.body.size(), c.status == 200 ? content.size() : 0u);
  }
  EXPECT_EQ(Fetch(srv.HttpUrl("/info/tarif.dat")).status, 404);
}

TEST(ProviderServer, ChecksSignaturesWithItsKey) {
  ProviderProcess srv({"--authkey", "ABCDEFGHIJK", "--base", "/a/"});
  // Reference values: MD5 over the query without '&' and '=' plus the key, Base64.
  const char* targets[] = {
      "/a/checksession?sessionid=81&&auth=q/t+D0f4",
      "/a/checksession?sessionid=63&time=520041231235959&auth=V9TgI/+J",
      "/a/tarifinfo?&auth=MKTjgjCI",
      "/a/tarifinfo?&auth=MKTjgjCJ",
      "/a/servertime",
  };
  // The replies are dropped, because the server's verdict on each signature is in its record.
  for (const char* t : targets) Fetch(srv.HttpUrl(t));
  std::vector<RecordedRequest> reqs = srv.Requests();
  ASSERT_EQ(reqs.size(), 5u);
  EXPECT_EQ(reqs[0].auth, "valid");
  EXPECT_EQ(reqs[1].auth, "valid");
  EXPECT_EQ(reqs[2].auth, "valid");
  // This target differs from the one before only in the last character of auth. A request without
  // auth is recorded as "none", not as "invalid".
  EXPECT_EQ(reqs[3].auth, "invalid");
  EXPECT_EQ(reqs[4].auth, "none");
}

}  // namespace
}  // namespace kalvar::test
