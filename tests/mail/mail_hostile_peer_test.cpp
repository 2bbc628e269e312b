// The POP3 and IMAP clients against servers that do not play fair: endless
// lines and replies, huge literals, lines without end, trickles, garbage and
// numbers beyond every range. Each ends in a clean error of its group, and the
// process stays small while it lasts.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "mail/mail_protocol.h"
#include "support/hostile_server.h"
#include "support/memory_watch.h"

using namespace kalvar::test;

namespace {

constexpr uint64_t kMemoryBound = 100ull << 20;

template <class Client>
void SetupClient(Client& c, int port) {
  c.Settings.Host = "127.0.0.1";
  c.Settings.Port = port;
  c.Settings.UserName = "anna";
  c.Settings.Password = "geheim";
  c.Settings.ReadTimeout = 2000;
}

// What a client run against a server ended with.
enum class Outcome { Ok, Limit, Protocol, Temporary, TimedOut, Socket, Silent, Other };

const char* Name(Outcome o) {
  switch (o) {
    case Outcome::Ok: return "no error";
    case Outcome::Limit: return "limit error";
    case Outcome::Protocol: return "protocol error";
    case Outcome::Temporary: return "temporary error";
    case Outcome::TimedOut: return "time-out";
    case Outcome::Socket: return "socket error";
    case Outcome::Silent: return "closed connection";
    default: return "another exception";
  }
}

std::ostream& operator<<(std::ostream& os, Outcome o) { return os << Name(o); }

// Runs Body against the client under a watch that aborts it when the process
// grows past the bound or the run outlives 30 s.
template <class Client>
Outcome Guarded(Client& c, const std::function<void()>& Body, std::string* what = nullptr) {
  MemoryWatch watch(2 * kMemoryBound, std::chrono::seconds(30), [&c] { c.Abort(); });
  Outcome o = Outcome::Ok;
  try {
    Body();
  } catch (const EMailLimitError& e) {
    o = Outcome::Limit;
    if (what) *what = e.what();
  } catch (const EMailProtocolError& e) {
    o = Outcome::Protocol;
    if (what) *what = e.what();
  } catch (const EMailTemporaryError& e) {
    o = Outcome::Temporary;
    if (what) *what = e.what();
  } catch (const EMailSocketError& e) {
    o = e.Code == 10060 ? Outcome::TimedOut : Outcome::Socket;
    if (what) *what = e.what();
  } catch (const EMailSilentError&) {
    o = Outcome::Silent;
  } catch (const std::exception& e) {
    o = Outcome::Other;
    if (what) *what = e.what();
  }
  watch.Done();
  EXPECT_FALSE(watch.Tripped()) << "the client " << watch.Why();
  EXPECT_LT(ResidentBytes(), kMemoryBound);

  return o;
}

std::string Repeat(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// ---------------------------------------------------------------------------
// POP3

// A POP3 check of one mailbox: what the check job asks of a server.
void Pop3Check(TPOP3Client& c) {
  c.Connect(2000);
  int n = c.Stat();
  for (int k = 1; k <= n && k <= 3; ++k) {
    TMailHeader h;
    h.ParseHeaders(c.RetrieveHeader(k));
    c.ListSize(k);
    c.UIDL(k);
  }
  c.Disconnect();
}

TEST(HostilePop3, EndlessOversizedAndMalformedRepliesEndCleanly) {
  using hostile::Pop3Hook;
  struct Case {
    const char* name;
    Pop3Hook hook;
    Outcome expected;
  };
  auto on = [](const std::string& word, std::function<void(HostileConnection&)> act) -> Pop3Hook {
    return [word, act](HostileConnection& c, const std::string& cmd) {
      if (hostile::UpperWord(cmd) != word) return false;
      act(c);
      return true;
    };
  };
  const std::string junk = Repeat("X-Junk: " + std::string(70, 'j') + "\r\n", 200);
  const Case cases[] = {
      {"an endless greeting line",
       [](HostileConnection& c, const std::string& cmd) {
         if (!cmd.empty()) return false;
         c.Send("+OK ");
         c.SendForever(std::string(8192, 'a'));
         return true;
       },
       Outcome::Limit},
      {"an endless header",
       on("TOP",
          [&](HostileConnection& c) {
            c.Send("+OK\r\n");
            c.SendForever(junk);
          }),
       Outcome::Limit},
      {"an endless capability list",
       on("CAPA",
          [&](HostileConnection& c) {
            c.Send("+OK\r\n");
            c.SendForever("TOP\r\nUIDL\r\n");
          }),
       Outcome::Limit},
      {"a line without end",
       on("STAT", [](HostileConnection& c) { c.SendForever(std::string(8192, '9')); }),
       Outcome::Limit},
      {"garbage",
       on("USER",
          [](HostileConnection& c) {
            // Every byte but the line feed.
            std::string g;
            for (int i = 0; i < 4096; ++i) g += static_cast<char>(i % 256 == '\n' ? 0 : i % 256);
            c.SendForever(g);
          }),
       Outcome::Limit},
      {"a line that stops half way",
       on("STAT",
          [](HostileConnection& c) {
            c.Send("+OK 1");
            c.Silence();
          }),
       Outcome::TimedOut},
      {"a mail count beyond any integer",
       on("STAT", [](HostileConnection& c) { c.Send("+OK 99999999999999999999999 1\r\n"); }),
       Outcome::Protocol},
      {"a negative mail count", on("STAT", [](HostileConnection& c) { c.Send("+OK -5 1\r\n"); }),
       Outcome::Protocol},
      {"a size beyond 32 bits",
       on("LIST", [](HostileConnection& c) { c.Send("+OK 1 4294967296\r\n"); }), Outcome::Protocol},
      {"a size that is no number",
       on("LIST", [](HostileConnection& c) { c.Send("+OK 1 12abc\r\n"); }), Outcome::Protocol},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    HostileServer server(hostile::Pop3(k.hook));
    TPOP3Client c;
    SetupClient(c, server.Port());
    std::string what;
    Outcome o = Guarded(
        c, [&] { Pop3Check(c); }, &what);
    EXPECT_EQ(o, k.expected) << what;
    // Beyond a bound the rest cannot be read: the connection is dropped.
    if (o == Outcome::Limit) {
      EXPECT_FALSE(c.Connected());
    }
  }
}

TEST(HostilePop3, ResponseCodesOfABusyMailboxAreTemporary) {
  const std::pair<const char*, Outcome> cases[] = {
      {"-ERR [IN-USE] Mailbox locked by another session", Outcome::Temporary},
      {"-ERR [SYS/TEMP] Try again later", Outcome::Temporary},
      {"-ERR [LOGIN-DELAY] Not so often", Outcome::Temporary},
      {"-ERR [AUTH] Authentication failed", Outcome::Protocol},
      {"-ERR [SYS/PERM] Mailbox gone", Outcome::Protocol},
      {"-ERR Wrong password", Outcome::Protocol},
  };
  for (const auto& [reply, expected] : cases) {
    SCOPED_TRACE(reply);
    HostileServer server(
        hostile::Pop3([reply = std::string(reply)](HostileConnection& c, const std::string& cmd) {
          if (hostile::UpperWord(cmd) != "PASS") return false;
          c.Send(reply + "\r\n");
          return true;
        }));
    TPOP3Client c;
    SetupClient(c, server.Port());
    std::string what;
    EXPECT_EQ(Guarded(
                  c, [&] { c.Connect(2000); }, &what),
              expected)
        << what;
  }
}

// A server that says in its CAPA answer that it reads UTF-8 replaces raw
// 8-bit header text by a placeholder unless the client enables UTF-8 first.
TEST(HostilePop3, Utf8IsEnabledWhereTheServerOffersIt) {
  for (bool offered : {true, false}) {
    SCOPED_TRACE(offered);
    bool enabled = false;
    HostileServer server(hostile::Pop3([&](HostileConnection& c, const std::string& cmd) {
      std::string w = hostile::UpperWord(cmd);
      if (w == "CAPA") {
        c.Send(std::string("+OK\r\nTOP\r\nUIDL\r\n") + (offered ? "UTF8 USER\r\n" : "") + ".\r\n");
      } else if (w == "UTF8") {
        enabled = true;
        c.Send("+OK UTF8 enabled\r\n");
      } else if (w == "TOP") {
        c.Send(std::string("+OK\r\nFrom: a@example.org\r\nSubject: ") +
               (enabled ? "Gr\xC3\xBC\xC3\x9F"
                          "e"
                        : "Cannot display Unicode content") +
               "\r\n\r\n.\r\n");
      } else {
        return false;
      }
      return true;
    }));
    TPOP3Client c;
    SetupClient(c, server.Port());
    c.Connect(2000);
    EXPECT_EQ(c.HasCapability("UTF8"), offered);
    TMailHeader h;
    h.ParseHeaders(c.RetrieveHeader(1));
    c.Disconnect();
    std::vector<std::string> sent = server.Received();
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[0], "CAPA");
    if (offered) {
      EXPECT_EQ(sent[1], "UTF8") << "enabled before the log-in";
      EXPECT_EQ(h.Subject,
                "Gr\xC3\xBC\xC3\x9F"
                "e");
    } else {
      EXPECT_EQ(sent[1], "USER anna");
    }
  }
}

// ---------------------------------------------------------------------------
// IMAP

void ImapCheck(TIMAP4Client& c) {
  c.Connect(2000);
  for (const std::string& box : c.ListMailboxes()) {
    int t = 0;
    if (!c.SelectMailbox(box) || !c.ExamineMailbox(box, t)) continue;
    for (int k = 1; k <= t && k <= 3; ++k) {
      std::vector<std::string> flags;
      std::string header, uid;
      int32_t size;
      c.FetchFlags(k, flags);
      c.FetchHeader(k, header);
      c.FetchSize(k, size);
      c.FetchUID(k, uid);
    }
  }
  c.Disconnect();
}

TEST(HostileImap, EndlessOversizedAndMalformedResponsesEndCleanly) {
  using hostile::ImapHook;
  // Answers the command whose text contains Part with Act.
  auto on = [](const std::string& part,
               std::function<void(HostileConnection&, const std::string& tag)> act) -> ImapHook {
    return [part, act](HostileConnection& c, const std::string& tag, const std::string& cmd) {
      if (cmd.find(part) == std::string::npos) return false;
      act(c, tag);
      return true;
    };
  };
  struct Case {
    const char* name;
    ImapHook hook;
    Outcome expected;
  };
  const Case cases[] = {
      {"an endless list of mailboxes",
       on("LIST",
          [](HostileConnection& c, const std::string&) {
            c.SendForever(Repeat("* LIST () \"/\" Ordner\r\n", 100));
          }),
       Outcome::Limit},
      {"endless empty untagged lines",
       on("SELECT",
          [](HostileConnection& c, const std::string&) { c.SendForever(Repeat("*\r\n", 2000)); }),
       Outcome::Limit},
      {"a literal of 4 GiB",
       on("RFC822.HEADER",
          [](HostileConnection& c, const std::string&) {
            c.Send("* 1 FETCH (RFC822.HEADER {4294967296}\r\n");
            c.SendForever(std::string(8192, 'h'));
          }),
       Outcome::Limit},
      {"a literal size beyond any integer",
       on("RFC822.HEADER",
          [](HostileConnection& c, const std::string&) {
            c.Send("* 1 FETCH (RFC822.HEADER {99999999999999999999999}\r\n");
            c.SendForever(std::string(8192, 'h'));
          }),
       Outcome::Limit},
      {"endless literals",
       on("LIST",
          [](HostileConnection& c, const std::string&) {
            c.Send("* LIST () \"/\" {5}\r\n");
            c.SendForever("Inbox {5}\r\n");
          }),
       Outcome::Limit},
      {"an endless line",
       on("LOGIN",
          [](HostileConnection& c, const std::string&) {
            c.Send("* OK ");
            c.SendForever(std::string(8192, 'x'));
          }),
       Outcome::Limit},
      {"a size beyond 32 bits",
       on("RFC822.SIZE",
          [](HostileConnection& c, const std::string& tag) {
            c.Send("* 1 FETCH (RFC822.SIZE 4294967296)\r\n" + tag + " OK\r\n");
          }),
       Outcome::Protocol},
      {"a message count beyond 32 bits",
       on("EXAMINE",
          [](HostileConnection& c, const std::string& tag) {
            c.Send("* 4294967296 EXISTS\r\n" + tag + " OK\r\n");
          }),
       Outcome::Protocol},
      {"a UID that is no number",
       on("(UID)",
          [](HostileConnection& c, const std::string& tag) {
            c.Send("* 1 FETCH (UID 12x)\r\n" + tag + " OK\r\n");
          }),
       Outcome::Protocol},
      {"a line that stops half way",
       on("EXAMINE",
          [](HostileConnection& c, const std::string&) {
            c.Send("* 1 EXI");
            c.Silence();
          }),
       Outcome::TimedOut},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    HostileServer server(hostile::Imap(k.hook));
    TIMAP4Client c;
    SetupClient(c, server.Port());
    std::string what;
    Outcome o = Guarded(
        c, [&] { ImapCheck(c); }, &what);
    EXPECT_EQ(o, k.expected) << what;
  }
}

TEST(HostileImap, ALiteralAtTheEndOfALineDoesNotSwallowTheNextResponse) {
  HostileServer server(
      hostile::Imap([](HostileConnection& c, const std::string& tag, const std::string& cmd) {
        if (hostile::UpperWord(cmd) != "LIST") return false;
        c.Send(
            "* LIST (\\NoInferiors) \"/\" {16}\r\nRechnungen \"alt\"\r\n"
            "* LIST () \"/\" {5}\r\nInbox\r\n"
            "* LIST () \"/\" Other\r\n" +
            tag + " OK LIST done\r\n");
        return true;
      }));
  TIMAP4Client c;
  SetupClient(c, server.Port());
  std::vector<std::string> boxes;
  Outcome o = Guarded(c, [&] {
    c.Connect(2000);
    boxes = c.ListMailboxes();
    c.Disconnect();
  });
  EXPECT_EQ(o, Outcome::Ok);
  EXPECT_EQ(boxes, (std::vector<std::string>{"Rechnungen \"alt\"", "Inbox", "Other"}));
}

TEST(HostileImap, BusyOrUnavailableServerIsTemporary) {
  const std::pair<const char*, Outcome> cases[] = {
      {"NO [UNAVAILABLE] Mailbox backend down", Outcome::Temporary},
      {"NO [INUSE] Mailbox in use", Outcome::Temporary},
      {"NO [AUTHENTICATIONFAILED] Wrong password", Outcome::Protocol},
  };
  for (const auto& [reply, expected] : cases) {
    SCOPED_TRACE(reply);
    HostileServer server(
        hostile::Imap([reply = std::string(reply)](HostileConnection& c, const std::string& tag,
                                                   const std::string& cmd) {
          if (hostile::UpperWord(cmd) != "LOGIN") return false;
          c.Send(tag + " " + reply + "\r\n");
          return true;
        }));
    TIMAP4Client c;
    SetupClient(c, server.Port());
    EXPECT_EQ(Guarded(c, [&] { c.Connect(2000); }), expected);
  }
}

// ---------------------------------------------------------------------------
// Both

// A reply that trickles in, never idle for long, ends at the exchange's
// deadline instead of running on for hours below the line bound.
TEST(HostilePeers, ATrickleEndsAtTheReplyDeadline) {
  for (bool imap : {false, true}) {
    SCOPED_TRACE(imap ? "IMAP" : "POP3");
    HostileServer server([imap](HostileConnection& c) {
      c.Send(imap ? "* OK " : "+OK ");
      c.TrickleForever("slow", 20);
    });
    std::string what;
    Outcome o;
    if (imap) {
      TIMAP4Client c;
      SetupClient(c, server.Port());
      c.Settings.ReplyDeadline = 600;
      o = Guarded(
          c, [&] { c.Connect(2000); }, &what);
    } else {
      TPOP3Client c;
      SetupClient(c, server.Port());
      c.Settings.ReplyDeadline = 600;
      o = Guarded(
          c, [&] { c.Connect(2000); }, &what);
    }
    EXPECT_EQ(o, Outcome::TimedOut) << Name(o) << ": " << what;
  }
}

// A connection made elsewhere is bounded as one the client opens: a peer
// that never greets, with no idle time-out to end the wait, is left at the
// exchange's deadline.
TEST(HostilePeers, ASilentPeerOfAConnectionHandedOverEndsAtTheDeadline) {
  for (bool imap : {false, true}) {
    SCOPED_TRACE(imap ? "IMAP" : "POP3");
    HostileServer server([](HostileConnection& c) { c.Silence(); });
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(server.Port()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    std::string what;
    Outcome o;
    if (imap) {
      TIMAP4Client c;
      SetupClient(c, server.Port());
      c.Settings.ReadTimeout = 0;
      c.Settings.ReplyDeadline = 600;
      o = Guarded(
          c, [&] { c.ConnectOn(fd); }, &what);
    } else {
      TPOP3Client c;
      SetupClient(c, server.Port());
      c.Settings.ReadTimeout = 0;
      c.Settings.ReplyDeadline = 600;
      o = Guarded(
          c, [&] { c.ConnectOn(fd); }, &what);
    }
    EXPECT_EQ(o, Outcome::TimedOut) << Name(o) << ": " << what;
  }
}

}  // namespace
