// The POP3 and IMAP clients against servers that do not play fair: endless
// lines and replies, huge literals, lines without end, trickles, garbage and
// numbers beyond every range. Each ends in a clean error of its group, and the
// process stays small while it lasts.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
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

// Drives TPOP3Client and TIMAP4Client against scripted servers and compares how a run ends with
// what the case expects. Most cases are a hook on one command: it answers and returns true, or
// returns false so that the stock server script answers instead. SetupClient points a client at
// the port of a server that is already built, and Guarded turns whatever the run throws into an
// Outcome. Beside the outcome, some tests compare the commands the server received or the mails
// the client read. State a hook refers to is declared before the server, so that it is destroyed
// after it.
constexpr uint64_t kMemoryBound = 100ull << 20;

template <class Client>
void SetupClient(Client& c, int port) {
  c.Settings.Host = "127.0.0.1";
  c.Settings.Port = port;
  c.Settings.UserName = "anna";
  c.Settings.Password = "geheim";
  // Lets a server that falls silent end as TimedOut long before the 30 s watch in Guarded would.
  // The deadline tests set their own values after this call, so it must come first.
  c.Settings.ReadTimeout = 2000;
}

// What a client run against a server ended with.
enum class Outcome { Ok, Limit, Protocol, Temporary, TimedOut, Socket, Silent, Other };

// Other has no case of its own and falls to the default, as would an enumerator added without a
// line here.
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

// Googletest prints a value through its stream operator, so a failed comparison of outcomes reads
// "limit error" instead of a bare number.
std::ostream& operator<<(std::ostream& os, Outcome o) { return os << Name(o); }

// Runs Body against the client under a watch that aborts it when the process
// grows past the bound or the run outlives 30 s.
template <class Client>
Outcome Guarded(Client& c, const std::function<void()>& Body, std::string* what = nullptr) {
  // Two bounds apply: the watch aborts a running client only at 200 MiB, while the check after the
  // run demands less than 100 MiB. An abort may itself surface as one of the exceptions below, so
  // the outcome alone does not prove a good run; the check of Tripped does.
  MemoryWatch watch(2 * kMemoryBound, std::chrono::seconds(30), [&c] { c.Abort(); });
  Outcome o = Outcome::Ok;
  try {
    Body();
  } catch (const EMailLimitError& e) {
    // Handlers are tried from top to bottom, so the one for std::exception has to stay last, or it
    // would take the mail errors derived from it and report them as Other.
    o = Outcome::Limit;
    if (what) *what = e.what();
  } catch (const EMailProtocolError& e) {
    o = Outcome::Protocol;
    if (what) *what = e.what();
  } catch (const EMailTemporaryError& e) {
    o = Outcome::Temporary;
    if (what) *what = e.what();
  } catch (const EMailSocketError& e) {
    // Time-outs arrive as socket errors and are told apart by their code alone. Without this split
    // the stalled, trickling and silent servers could not be distinguished from a connection that
    // broke.
    o = e.Code == 10060 ? Outcome::TimedOut : Outcome::Socket;
    if (what) *what = e.what();
  } catch (const EMailSilentError&) {
    // Leaves what untouched, so a failure message for this outcome shows no text.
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
  // The commands sent here are the ones the cases hook: connecting brings the greeting, CAPA and
  // USER, then come STAT, TOP and LIST. A case on a command that is never sent would end as Ok and
  // fail its expectation.
  c.Connect(2000);
  int n = c.Stat();
  // At most three mails are asked for, so a server that claims a huge count cannot stretch the
  // run.
  for (int k = 1; k <= n && k <= 3; ++k) {
    TMailHeader h;
    h.ParseHeaders(c.RetrieveHeader(k));
    c.ListSize(k);
    c.UIDL(k);
  }
  // Not reached when a call above throws, so a test that then finds the client unconnected knows
  // that the client closed the connection itself.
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
    // The word and the action are captured by copy because the hook outlives the call that made
    // it. The actions themselves may refer to locals of the test, which live longer than the
    // servers.
    return [word, act](HostileConnection& c, const std::string& cmd) {
      if (hostile::UpperWord(cmd) != word) return false;
      act(c);
      return true;
    };
  };
  // Each line has 8 + 70 + 2 = 80 bytes, so the block is 16,000 bytes of well-formed header. No
  // single line is too long; only a bound on the whole reply can end it.
  const std::string junk = Repeat("X-Junk: " + std::string(70, 'j') + "\r\n", 200);
  // The expected group depends on what is broken. Input that never ends is a Limit, since the
  // client has to stop reading; a complete line with an impossible value is a Protocol error. The
  // size 4294967296 is 2^32, which would turn into 0 if it were cut to 32 bits, so a wrapped value
  // would pass as an empty mail.
  const Case cases[] = {
      {"an endless greeting line",
       [](HostileConnection& c, const std::string& cmd) {
         // The hook is called with an empty command for the greeting, before the client has sent
         // anything. Returning false for the rest leaves the later commands to the stock script.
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
            // Runs 16 times through all byte values, with the line feed replaced by a zero byte.
            // Carriage returns stay in, so a client that took a lone one for the end of a line
            // would not reach the line bound.
            for (int i = 0; i < 4096; ++i) g += static_cast<char>(i % 256 == '\n' ? 0 : i % 256);
            c.SendForever(g);
          }),
       Outcome::Limit},
      {"a line that stops half way",
       on("STAT",
          [](HostileConnection& c) {
            // The digit is a valid count as far as it goes, but the line has no end. The client
            // must wait for the rest and time out, not take it for one mail.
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
    // Server and client are new for each case, so a connection dropped in one cannot influence the
    // next.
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
  // The code in brackets decides, not the -ERR they all share nor the text behind it. AUTH,
  // SYS/PERM and a refusal without a code stay Protocol errors, so that a wrong password is not
  // taken for something that passes by itself.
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
    // The init-capture gives the hook a std::string of its own. The table holds plain character
    // pointers, and two of those could not be joined with + when the line end is added.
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
    // Set only when the client really sends UTF8, and read when TOP is answered. The subject
    // therefore shows whether the command came before the header was fetched.
    bool enabled = false;
    HostileServer server(hostile::Pop3([&](HostileConnection& c, const std::string& cmd) {
      std::string w = hostile::UpperWord(cmd);
      if (w == "CAPA") {
        // The capability line carries an argument, "UTF8 USER", yet HasCapability is asked for
        // "UTF8" alone, so the match has to be on the first word of the line.
        c.Send(std::string("+OK\r\nTOP\r\nUIDL\r\n") + (offered ? "UTF8 USER\r\n" : "") + ".\r\n");
      } else if (w == "UTF8") {
        enabled = true;
        c.Send("+OK UTF8 enabled\r\n");
      } else if (w == "TOP") {
        // The literal is split before the "e" because a hex escape takes every hex digit that
        // follows: "\x9Fe" would be read as one escape too large for a char. The expected subject
        // below is split for the same reason.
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
    // Stops the test here if too few commands came, since the lines below index into the list.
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

// The Nth word of a line (0: the first).
std::string Word(const std::string& line, size_t n) {
  size_t begin = 0;
  for (; n > 0 && begin != std::string::npos; --n) {
    begin = line.find(' ', begin);
    if (begin != std::string::npos) ++begin;
  }
  if (begin == std::string::npos) return "";
  return line.substr(begin, line.find(' ', begin) - begin);
}

// A POP3 server with Mails mails whose CAPA answer offers PIPELINING or not.
// Before it answers a command it looks whether the next one is already there:
// a client that sends before it has its answer is noted.
struct PipelinePeer {
  bool pipelining = false;
  int mails = 0;
  int refuseTop = 0;  // this mail's TOP is refused (0: none)
  std::atomic<int> early{0};

  HostileServer::Script Script() {
    return hostile::Pop3([this](HostileConnection& c, const std::string& cmd) {
      if (cmd.empty()) return false;
      // The look must come before the answer goes out. Afterwards a client that waits properly may
      // already have sent its next command, and it would be counted as early.
      if (c.HasWaiting(50)) ++early;
      const std::string w = hostile::UpperWord(cmd);
      const std::string k = Word(cmd, 1);
      if (w == "CAPA") {
        c.Send(std::string("+OK\r\nTOP\r\nUSER\r\nUIDL\r\n") +
               (pipelining ? "PIPELINING\r\n" : "") + ".\r\n");
      } else if (w == "STAT") {
        c.Send("+OK " + std::to_string(mails) + " 9999\r\n");
      } else if (w == "TOP") {
        // Mails are numbered from 1, so a refuseTop of 0 matches none. The subject and the size in
        // LIST are both derived from the mail's number, mail 3 being "Mail 3" with 1003 bytes, so
        // an answer given to the wrong mail shows in the result.
        c.Send(k == std::to_string(refuseTop)
                   ? "-ERR no such mail\r\n"
                   : "+OK\r\nFrom: a@example.org\r\nSubject: Mail " + k + "\r\n\r\n.\r\n");
      } else if (w == "LIST") {
        c.Send("+OK " + k + " " + std::to_string(1000 + std::stoi(k)) + "\r\n");
      } else {
        return false;  // USER, PASS, UIDL ("uid-k") and QUIT as usual
      }
      return true;
    });
  }
};

// RFC 2449: a client may send a command before the answer to the one before
// has come only to a server that offers PIPELINING; one that does still gets
// every command, and every answer goes with its own mail.
TEST(HostilePop3, CommandsGoAheadOfTheirAnswersOnlyWhereTheServerOffersIt) {
  struct Case {
    const char* name;
    bool pipelining;
    int mails;
    int refuseTop;
  } cases[] = {
      {"without PIPELINING", false, 4, 0},
      {"without PIPELINING, a refused header", false, 4, 3},
      // More mails than the client keeps on the way at once.
      {"with PIPELINING", true, 150, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    PipelinePeer peer;
    peer.pipelining = k.pipelining;
    peer.mails = k.mails;
    peer.refuseTop = k.refuseTop;
    HostileServer server(peer.Script());
    TPOP3Client c;
    SetupClient(c, server.Port());
    std::vector<std::string> got;
    std::string what;
    Outcome o = Guarded(
        c,
        [&] {
          c.Connect(2000);
          try {
            // The callback notes every part of a mail's answers in one string, in the order of the
            // calls. Comparing the list then checks the order of the mails and the pairing of
            // header, size and UIDL at once.
            c.ReadMails(c.Stat(), [&](int n, TPOP3Client::MailAnswers& a) {
              TMailHeader h;
              h.ParseHeaders(a.Header);
              got.push_back(std::to_string(n) + " " + h.Subject + " " + std::to_string(a.Size) +
                            " " + ParseUIDL(a.UIDLLine));
            });
          } catch (...) {
            // QUIT is part of the expected commands even after a refused header, so the session is
            // closed properly before the error goes on to Guarded.
            c.Disconnect();
            throw;
          }
          c.Disconnect();
        },
        &what);
    // With the third of four headers refused, two mails are delivered: four commands up to STAT,
    // three for each of the two mails, then "TOP 3 0" and QUIT, twelve in all. No LIST or UIDL for
    // mail 3 may appear, as nothing was sent ahead.
    const int read = k.refuseTop ? k.refuseTop - 1 : k.mails;
    EXPECT_EQ(o, k.refuseTop ? Outcome::Protocol : Outcome::Ok) << what;
    std::vector<std::string> wanted;
    std::vector<std::string> commands = {"CAPA", "USER anna", "PASS geheim", "STAT"};
    for (int n = 1; n <= read; ++n) {
      const std::string m = std::to_string(n);
      wanted.push_back(m + " Mail " + m + " " + std::to_string(1000 + n) + " uid-" + m);
      // Only TOP takes a second argument, the number of body lines; 0 asks for the header alone.
      for (const char* cmd : {"TOP ", "LIST ", "UIDL "})
        commands.push_back(cmd + m + (cmd[0] == 'T' ? " 0" : ""));
    }
    EXPECT_EQ(got, wanted);
    std::vector<std::string> received = server.Received();
    if (k.refuseTop) {
      commands.push_back("TOP " + std::to_string(k.refuseTop) + " 0");
    }
    commands.push_back("QUIT");
    EXPECT_EQ(received, commands);
    if (k.pipelining)
      EXPECT_GT(peer.early.load(), 0) << "the commands went one at a time";
    else
      EXPECT_EQ(peer.early.load(), 0) << "a command came before the answer to the one before";
  }
}

// ---------------------------------------------------------------------------
// IMAP

void ImapCheck(TIMAP4Client& c) {
  c.Connect(2000);
  for (const std::string& box : c.ListMailboxes()) {
    int t = 0;
    // A mailbox that cannot be selected or examined is passed over without an error, so a hook on
    // these commands must make the client throw for its case to show anything.
    if (!c.SelectMailbox(box) || !c.ExamineMailbox(box, t)) continue;
    for (int k = 1; k <= t && k <= 3; ++k) {
      std::vector<std::string> flags;
      std::string header, uid;
      int32_t size;
      // Each item is fetched by a command of its own, which lets a case hook the header, the size
      // or the UID separately.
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
    // Looks for the text anywhere in the command, not just in its first word, because the FETCH
    // commands differ only in the item they ask for. The tag is passed on so that an action can
    // finish its reply.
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
  // Unlike a number in an ordinary field, a literal's size beyond every integer counts as a Limit:
  // it announces more data than the client will take. Cases that expect a Protocol error complete
  // the reply with a tagged OK, so that the bad value is what fails and not a time-out.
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
            // 4294967296 is 2^32 and would be 0 in 32 bits. A client that cut it down would see an
            // empty literal and read the bytes behind it as the rest of the line.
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
            // Each "Inbox" fills the 5 bytes announced before it, and the " {5}" behind it opens
            // the next literal. Every piece is small and valid, but the response never ends, so
            // the bound has to cover the sum of the pieces.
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
        // The first name is 10 + 1 + 5 = 16 bytes long with its quotes, which are part of the name
        // and must survive. The line end behind a literal closes the response; a client that went
        // on to the next line for the rest would lose "Inbox" or "Other".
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

// What an IMAP check reads of every mailbox: per mail its number, subject,
// header length, size and UID; the last mailbox's UIDVALIDITY in Validity.
std::vector<std::string> ImapRead(TIMAP4Client& c, uint32_t* Validity = nullptr) {
  std::vector<std::string> got;
  c.Connect(2000);
  for (const std::string& box : c.ListMailboxes()) {
    int t = 0;
    // Validity is overwritten for each mailbox and left alone when none is examined, so the caller
    // sets it beforehand.
    if (!c.SelectMailbox(box) || !c.ExamineMailbox(box, t, Validity)) continue;
    c.ReadMails(
        t, [](const std::vector<std::string>&) { return true; },
        [&](int k, TIMAP4Client::MailAnswers& a) {
          TMailHeader h;
          h.ParseHeaders(a.Header);
          got.push_back(std::to_string(k) + " " + h.Subject + " " +
                        std::to_string(a.Header.size()) + " " + std::to_string(a.Size) + " " +
                        a.UID);
        });
  }
  c.Disconnect();
  return got;
}

// Untagged lines of 1000 bytes, Count of them.
std::string Filler(size_t Count) { return Repeat("* OK " + std::string(993, 'f') + "\r\n", Count); }

// A header of exactly Size bytes with the subject Subject.
std::string HeaderOf(size_t Size, const std::string& Subject) {
  // Size must be at least the length of head plus 4 for the closing blank line, or the unsigned
  // subtraction wraps. For 200 and "small", head has 44 bytes, which leaves 152 bytes of padding.
  std::string head = "From: a@example.org\r\nSubject: " + Subject + "\r\nX-Pad: ";
  return head + std::string(Size - head.size() - 4, 'p') + "\r\n\r\n";
}

// The literal's length is taken from the header itself and so is always right. The size reported
// for mail K, 5000 + K, is independent of it, so a mix-up of the two lengths would show.
std::string FetchLine(int K, const std::string& Header) {
  return "* " + std::to_string(K) + " FETCH (UID " + std::to_string(K) + " FLAGS () RFC822.SIZE " +
         std::to_string(5000 + K) + " RFC822.HEADER {" + std::to_string(Header.size()) + "}\r\n" +
         Header + ")\r\n";
}

// The tag of the command after the one tagged Tag.
std::string NextTag(const std::string& Tag) {
  // Turns "C7" into "C8". This holds only while the client numbers its tags one by one without
  // leading zeros; otherwise an answer sent ahead would carry a tag the client never uses.
  return "C" + std::to_string(std::stoi(Tag.substr(1)) + 1);
}

// Every response is bounded by what its own command may bring, not by what
// came before it nor by what has come after it already: a server that answers
// the next command right behind the last one, or sends a header of the
// largest size with more at once behind it, is read in full.
TEST(HostileImap, EachReplyIsBoundedByItsOwnCommand) {
  using hostile::ImapHook;
  // 900 lines of 1000 bytes are 900,000 bytes. One such block fits into an ordinary reply and two
  // do not, which both this test and the next one build on.
  const std::string fill = Filler(900);  // most of what a reply may bring
  const std::string big = HeaderOf(kMailMaxHeader, "big");
  const std::string small = HeaderOf(200, "small");
  struct Case {
    const char* name;
    ImapHook hook;
    std::vector<std::string> mails;
    uint32_t validity;
  };
  // Remembers that the answer to EXAMINE went out together with the one to SELECT, so that the
  // hook sends no second one. It is reset before each case.
  auto examineAnswered = std::make_shared<std::atomic<bool>>(false);
  const Case cases[] = {
      {"the next command's answer right behind",
       [&](HostileConnection& c, const std::string& tag, const std::string& cmd) {
         const std::string w = hostile::UpperWord(cmd);
         if (w == "EXAMINE" && *examineAnswered) return true;  // answered already
         if (w != "SELECT") return false;
         // Sends both replies in one go, about 1.8 MB, the second under the tag the client will
         // use next. The client must charge the second block to EXAMINE, although it may already
         // be there while SELECT is being read. The UIDVALIDITY of 7 stands only in the second
         // reply and proves that it was read.
         c.Send(fill + "* 1 EXISTS\r\n" + tag + " OK [READ-WRITE] done\r\n" + fill +
                "* 1 EXISTS\r\n* OK [UIDVALIDITY 7] UIDs valid\r\n" + NextTag(tag) +
                " OK [READ-ONLY] done\r\n");
         *examineAnswered = true;
         return true;
       },
       {"1 hostile 41 120 1"},
       7},
      {"a header of the largest size with the next mail at once behind",
       [&](HostileConnection& c, const std::string& tag, const std::string& cmd) {
         const std::string w = hostile::UpperWord(cmd);
         if (w == "SELECT" || w == "EXAMINE") {
           c.Send("* 2 EXISTS\r\n" + tag + " OK done\r\n");
         } else if (w == "UID" && cmd.find("SEARCH") != std::string::npos) {
           c.Send("* SEARCH 1 2\r\n" + tag + " OK done\r\n");
         } else if (w == "UID" && cmd.find("FETCH") != std::string::npos) {
           // The small mail lies directly behind a header that uses up its bound exactly. Bytes
           // that merely arrived along with the big one must not count against it.
           c.Send(FetchLine(1, big) + FetchLine(2, small) + tag + " OK done\r\n");
         } else {
           return false;
         }
         return true;
       },
       {"1 big " + std::to_string(kMailMaxHeader) + " 5001 1", "2 small 200 5002 2"},
       0},
      {"a mailbox list longer than other replies may be",
       [&](HostileConnection& c, const std::string& tag, const std::string& cmd) {
         if (hostile::UpperWord(cmd) != "LIST") return false;
         // The same two blocks are refused after SELECT in the next test, so LIST has to have a
         // larger bound of its own.
         c.Send(fill + fill + "* LIST () \"/\" INBOX\r\n" + tag + " OK done\r\n");
         return true;
       },
       {"1 hostile 41 120 1"},
       0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    *examineAnswered = false;
    HostileServer server(hostile::Imap(k.hook));
    TIMAP4Client c;
    SetupClient(c, server.Port());
    std::vector<std::string> got;
    uint32_t validity = 0;
    std::string what;
    EXPECT_EQ(Guarded(
                  c, [&] { got = ImapRead(c, &validity); }, &what),
              Outcome::Ok)
        << what;
    EXPECT_EQ(got, k.mails);
    EXPECT_EQ(validity, k.validity);
  }
}

// A response beyond what its own command may bring is refused as beyond a
// bound, and the connection is dropped, whatever bounds other commands have.
TEST(HostileImap, AReplyBeyondItsOwnBoundIsRefused) {
  using hostile::ImapHook;
  auto on = [](const std::string& word, const std::string& part,
               std::function<std::string(const std::string& tag)> answer) -> ImapHook {
    return [=](HostileConnection& c, const std::string& tag, const std::string& cmd) {
      // Both conditions must hold. An empty part is found in every command, so those cases go by
      // the word alone.
      if (hostile::UpperWord(cmd) != word || cmd.find(part) == std::string::npos) return false;
      c.Send(answer(tag));
      return true;
    };
  };
  const std::string fill = Filler(900);
  const std::pair<const char*, ImapHook> cases[] = {
      {"a header one byte beyond its bound",
       on("UID", "FETCH",
          [](const std::string& tag) {
            // One byte more than the size that the test above expects to be read in full; together
            // they pin the bound from both sides.
            return FetchLine(1, HeaderOf(kMailMaxHeader + 1, "big")) + tag + " OK done\r\n";
          })},
      {"a literal beyond its command's bound, though a header may be larger",
       on("SELECT", "",
          [](const std::string& tag) {
            // The literal is as long as it says and the reply is complete, so only its size can be
            // the reason for the refusal.
            return "* OK [ALERT] {" + std::to_string(kMailMaxLine + 1) + "}\r\n" +
                   std::string(kMailMaxLine + 1, 'a') + "\r\n* 1 EXISTS\r\n" + tag + " OK done\r\n";
          })},
      {"two answers' worth without the tagged line between",
       on("SELECT", "",
          [&](const std::string& tag) {
            return fill + fill + "* 1 EXISTS\r\n" + tag + " OK done\r\n";
          })},
      {"more mails than were asked for",
       on("UID", "FETCH",
          [](const std::string& tag) {
            // Each header stays 1000 bytes below the bound for a single one. The stock mailbox
            // holds one mail, so the reply as a whole exceeds what a fetch of one mail may bring.
            const std::string h = HeaderOf(kMailMaxHeader - 1000, "more");
            return FetchLine(1, h) + FetchLine(2, h) + FetchLine(3, h) + tag + " OK done\r\n";
          })},
  };
  for (const auto& [name, hook] : cases) {
    SCOPED_TRACE(name);
    HostileServer server(hostile::Imap(hook));
    TIMAP4Client c;
    SetupClient(c, server.Port());
    std::string what;
    EXPECT_EQ(Guarded(
                  c, [&] { ImapRead(c); }, &what),
              Outcome::Limit)
        << what;
    // ImapRead does not get to its Disconnect when it throws, so the client must have dropped the
    // connection itself.
    EXPECT_FALSE(c.Connected());
  }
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
          // Only LOGIN is answered here, with the client's own tag, as the refusal would otherwise
          // not count as the end of that command.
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
    // The script takes the connection directly, as no command is ever reached: the greeting begins
    // and never ends.
    HostileServer server([imap](HostileConnection& c) {
      c.Send(imap ? "* OK " : "+OK ");
      c.TrickleForever("slow", 20);
    });
    std::string what;
    Outcome o;
    if (imap) {
      TIMAP4Client c;
      SetupClient(c, server.Port());
      // Bytes keep coming, so the idle time-out of 2000 starts anew each time and cannot end the
      // wait. Only the deadline for the whole reply does.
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
    // The connection must stand before the client gets it, as ConnectOn is to meet a peer that is
    // connected but silent, not a failed connect.
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    std::string what;
    Outcome o;
    if (imap) {
      TIMAP4Client c;
      SetupClient(c, server.Port());
      // Zero switches the idle time-out off, which leaves the deadline as the only thing that can
      // end the wait. If ConnectOn did not apply it, the watch in Guarded would abort the run
      // after 30 s and the test would fail.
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
