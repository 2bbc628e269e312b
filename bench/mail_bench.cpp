// What a mail check costs on a large mailbox: the check job's POP3 and IMAP
// steps on 2,000 unseen mails in a Dovecot on loopback, beside a floor that
// sends the same commands with nothing but a socket (POP3: a writer thread
// sends them all while the reader only finds the end of each reply; IMAP: the
// search, then the one fetch over its set). The ratio of a check to its
// floor is what the client itself adds.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/dialer_defs.h"
#include "mail/server_message_handler.h"
#include "support/dovecot_process.h"
#include "support/test_env.h"

using namespace kalvar::test;

namespace {

constexpr int kMails = 2000;

// Seconds per run of each benchmark of this program, for the ratios at its end.
struct Timed {
  double seconds = 0;
  int64_t runs = 0;
  double Mean() const { return runs ? seconds / double(runs) : 0; }
};
Timed g_pop3Check, g_pop3Floor, g_imapCheck, g_imapFloor;

// Times each pass of the benchmark's loop into t.
class Timer {
 public:
  explicit Timer(Timed& t) : t_(t), start_(std::chrono::steady_clock::now()) {}
  ~Timer() {
    t_.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    ++t_.runs;
  }

 private:
  Timed& t_;
  std::chrono::steady_clock::time_point start_;
};

// A header as mail from the wide world carries it: relays, an encoded
// subject and sender, a folded line.
std::string Mail(int n) {
  std::string k = std::to_string(n);
  return "Return-Path: <sender" + k +
         "@example.org>\r\n"
         "Received: from relay.example.org (relay.example.org [192.0.2.7])\r\n"
         "\tby mx.example.net with ESMTPS id " +
         k +
         "\r\n"
         "\tfor <anna@example.net>; Tue, 02 Mar 2004 10:20:30 +0100\r\n"
         "Received: from [198.51.100.4] by relay.example.org; Tue, 02 Mar 2004 10:20:29 +0100\r\n"
         "From: =?ISO-8859-1?Q?J=FCrgen_M=FCller?= <sender" +
         k +
         "@example.org>\r\n"
         "To: Anna <anna@example.net>\r\n"
         "Subject: =?UTF-8?B?R3LDvMOfZSBhdXMgS8O2bG4=?= Nummer " +
         k +
         "\r\n"
         "Date: Tue, 02 Mar 2004 10:20:30 +0100\r\n"
         "Message-ID: <" +
         k +
         ".bench@example.org>\r\n"
         "MIME-Version: 1.0\r\n"
         "Content-Type: text/plain; charset=ISO-8859-1\r\n"
         "Content-Transfer-Encoding: 8bit\r\n"
         "\r\n"
         "Hallo Anna,\r\nein Gru\xDF aus dem Netz.\r\n";
}

DovecotProcess& Server() {
  static std::unique_ptr<DovecotProcess> server;
  if (!server) {
    server = std::make_unique<DovecotProcess>(
        std::vector<std::pair<std::string, std::string>>{{"anna", "geheim"}});
    for (int i = 1; i <= kMails; ++i) server->AddMail("anna", Mail(i));
    std::string dir = MakeTempDir("program");
    LoadDialerDefs(WriteFile(dir + "/Default.ini",
                             "[Konstanten]\ncDialDef_CAFile=" + server->CaFile() + "\n"));
  }
  return *server;
}

TMailServerAccount Account(TServerTyp type) {
  TMailServerAccount a;
  a.Title = "Bench";
  a.ServerType = type;
  a.Host = "127.0.0.1";
  a.Port = type == IMAP ? Server().ImapPort() : Server().Pop3Port();
  a.UserName = "anna";
  a.Password = "geheim";
  a.Timeout = 30000;
  return a;
}

void RunCheck(benchmark::State& state, TServerTyp type) {
  TMailServerAccount account = Account(type);
  TServerMessageHandler_UpdateThread job(true, nullptr);
  for (auto _ : state) {
    Timer timer(type == IMAP ? g_imapCheck : g_pop3Check);
    TServerMessageList list;
    if (type == IMAP)
      job.CheckIMAP4(&account, account, list, "");
    else
      job.CheckPOP3(&account, account, list, "");
    if (list.Count() != kMails) state.SkipWithError("the check did not find every mail");
  }
  state.counters["per_mail_us"] = benchmark::Counter(
      kMails * 1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Pop3Check(benchmark::State& state) { RunCheck(state, POP3); }
void BM_ImapCheck(benchmark::State& state) { RunCheck(state, IMAP); }

// The raw client: lines and literals, nothing decoded.
class RawClient {
 public:
  explicit RawClient(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
      throw std::runtime_error("connect failed");
  }
  ~RawClient() { close(fd_); }
  void Write(const std::string& s) {
    size_t off = 0;
    while (off < s.size()) {
      ssize_t n = send(fd_, s.data() + off, s.size() - off, MSG_NOSIGNAL);
      if (n <= 0) throw std::runtime_error("send failed");
      off += static_cast<size_t>(n);
    }
  }
  std::string Line() {
    for (;;) {
      size_t nl = buf_.find('\n', pos_);
      if (nl != std::string::npos) {
        std::string l = buf_.substr(pos_, nl - pos_);
        pos_ = nl + 1;
        if (!l.empty() && l.back() == '\r') l.pop_back();
        return l;
      }
      Fill();
    }
  }
  void Skip(size_t n) {
    while (buf_.size() - pos_ < n) Fill();
    pos_ += n;
  }
  // Sends Commands from a thread of its own, so that neither side waits for
  // the other however large the replies are.
  std::thread SendAll(std::string Commands) {
    return std::thread([this, c = std::move(Commands)] { Write(c); });
  }

 private:
  void Fill() {
    if (pos_ > 0) {
      buf_.erase(0, pos_);
      pos_ = 0;
    }
    char tmp[65536];
    ssize_t n = recv(fd_, tmp, sizeof tmp, 0);
    if (n <= 0) throw std::runtime_error("connection closed");
    buf_.append(tmp, static_cast<size_t>(n));
  }
  int fd_ = -1;
  std::string buf_;
  size_t pos_ = 0;
};

void BM_Pop3Floor(benchmark::State& state) {
  int port = Server().Pop3Port();
  for (auto _ : state) {
    Timer timer(g_pop3Floor);
    RawClient c(port);
    c.Line();
    c.Write("CAPA\r\n");
    while (c.Line() != ".") {
    }
    c.Write("USER anna\r\nPASS geheim\r\n");
    c.Line();
    c.Line();
    c.Write("STAT\r\n");
    std::string stat = c.Line();
    int n = std::atoi(stat.c_str() + 4);
    if (n != kMails) state.SkipWithError("STAT did not count every mail");
    std::string cmds;
    for (int k = 1; k <= n; ++k) {
      std::string s = std::to_string(k);
      cmds += "TOP " + s + " 0\r\nLIST " + s + "\r\nUIDL " + s + "\r\n";
    }
    cmds += "QUIT\r\n";
    std::thread writer = c.SendAll(std::move(cmds));
    for (int k = 1; k <= n; ++k) {
      if (c.Line().rfind("+OK", 0) != 0) state.SkipWithError("TOP failed");
      while (c.Line() != ".") {
      }
      c.Line();
      c.Line();
    }
    c.Line();
    writer.join();
  }
}

void BM_ImapFloor(benchmark::State& state) {
  int port = Server().ImapPort();
  auto response = [](RawClient& c, const std::string& tag) {
    for (;;) {
      std::string l = c.Line();
      while (!l.empty() && l.back() == '}') {
        size_t open = l.rfind('{');
        c.Skip(std::stoul(l.substr(open + 1)));
        l = c.Line();
      }
      if (l.rfind(tag + " ", 0) == 0) return l;
    }
  };
  for (auto _ : state) {
    Timer timer(g_imapFloor);
    RawClient c(port);
    c.Line();
    c.Write(
        "L1 LOGIN anna geheim\r\nL2 LIST \"\" \"*\"\r\nL3 SELECT \"INBOX\"\r\n"
        "L4 EXAMINE \"INBOX\"\r\n");
    response(c, "L1");
    response(c, "L2");
    response(c, "L3");
    response(c, "L4");
    // The unread mails by one search, then one fetch of all they need.
    c.Write("L5 UID SEARCH UNSEEN\r\n");
    std::vector<unsigned long> uids;
    for (;;) {
      std::string l = c.Line();
      if (l.rfind("* SEARCH", 0) == 0) {
        const char* p = l.c_str() + 8;
        char* end = nullptr;
        for (unsigned long u = std::strtoul(p, &end, 10); end != p;
             p = end, u = std::strtoul(p, &end, 10))
          uids.push_back(u);
      }
      if (l.rfind("L5 ", 0) == 0) break;
    }
    if (uids.size() != kMails) state.SkipWithError("the search did not find every mail");
    std::string set;
    for (size_t i = 0; i < uids.size();) {
      size_t j = i;
      while (j + 1 < uids.size() && uids[j + 1] == uids[j] + 1) ++j;
      set += (set.empty() ? "" : ",") + std::to_string(uids[i]) +
             (j > i ? ":" + std::to_string(uids[j]) : "");
      i = j + 1;
    }
    c.Write("L6 UID FETCH " + set + " (UID FLAGS RFC822.SIZE RFC822.HEADER)\r\nL7 LOGOUT\r\n");
    response(c, "L7");
  }
}

BENCHMARK(BM_Pop3Check)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Pop3Floor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImapCheck)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImapFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

// The ratio of each check to its floor, from the runs above.
void BM_CheckToFloorRatio(benchmark::State& state) {
  for (auto _ : state) {
  }
  if (g_pop3Floor.Mean() > 0)
    state.counters["pop3_ratio"] = g_pop3Check.Mean() / g_pop3Floor.Mean();
  if (g_imapFloor.Mean() > 0)
    state.counters["imap_ratio"] = g_imapCheck.Mean() / g_imapFloor.Mean();
}
BENCHMARK(BM_CheckToFloorRatio)->Iterations(1);

}  // namespace
