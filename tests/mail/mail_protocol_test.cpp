/*
 * Runs the POP3 and IMAP clients against real mail servers, and against bare sockets for refused
 * and silent connections. The MailProtocol tests run once for each server kind: SetUp supplies the
 * server, Setup fills a client's Settings, then come Connect, the commands and Disconnect. What a
 * deletion did is read from the server's own mail count after the session has ended. Failures are
 * told apart by exception type and, for sockets, by Code. The last test needs no connection and
 * parses reply lines alone.
 */
#include "mail/mail_protocol.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "support/dovecot_process.h"
#include "support/mailutils_process.h"

using namespace kalvar::test;

namespace {

std::string Mail(const std::string& subject, const std::string& from, const std::string& body) {
  return "From: " + from + "\r\nTo: anna@example.org\r\nSubject: " + subject + "\r\nMessage-ID: <" +
         body + "@example.org>\r\nDate: Tue, 02 Mar 2004 10:20:30 +0000\r\n\r\n" + body + "\r\n";
}

// The protocol behaviour against each kind of real server.
class MailProtocol : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    // Each test program runs one test: only the server it asks for starts.
    static std::map<std::string, std::unique_ptr<MailTestServer>> servers;
    // The first lookup inserts a null pointer, and the reference lets the code below fill that map
    // entry. The map owns the server, so server_ is just a borrowed pointer and must not be
    // deleted.
    auto& s = servers[GetParam()];
    const std::vector<std::pair<std::string, std::string>> users = {
        {"anna", "geheim"}, {"bert", "pass\"wort"}, {"cora", "cora1"}};
    if (!s) {
      if (GetParam() == "Dovecot")
        s = std::make_unique<DovecotProcess>(users);
      else
        s = std::make_unique<MailutilsProcess>(users);
    }
    server_ = s.get();
  }
  MailTestServer& Server() { return *server_; }
  template <class Client>
  void Setup(Client& c, const std::string& user, const std::string& pass, int port, bool tls) {
    // Nothing connects here, so a test can still change Settings before it calls Connect.
    c.Settings.Host = "127.0.0.1";
    c.Settings.Port = port;
    c.Settings.UserName = Server().LoginName(user);
    c.Settings.Password = pass;
    c.Settings.ReadTimeout = 10000;
    c.Settings.UseTLS = tls;
    c.Settings.CAFile = Server().CaFile();
  }
  MailTestServer* server_ = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Servers, MailProtocol, ::testing::Values("Dovecot", "Mailutils"),
                         [](const auto& info) { return info.param; });

TEST_P(MailProtocol, Pop3ListsReadsHeadersAndDeletesPlainAndOverSsl) {
  Server().AddMail(
      "anna", Mail("=?ISO-8859-1?Q?Gr=FC=DFe?=", "\"M. M\xC3\xBCller\" <mm@example.org>", "eins"));
  // The last argument stores the mail as already read. POP3 has to list it all the same.
  Server().AddMail("anna", Mail("Zweite", "otto@example.org", "zwei"), "", true);
  // Both passes leave the mailbox unchanged, so the TLS pass finds the same two mails. The
  // deletion waits for a session of its own after the loop.
  for (bool tls : {false, true}) {
    SCOPED_TRACE(tls);
    TPOP3Client c;
    Setup(c, "anna", "geheim", tls ? Server().Pop3sPort() : Server().Pop3Port(), tls);
    c.Connect(5000);
    ASSERT_EQ(c.Stat(), 2);
    // Sets make the checks independent of which mail the server numbers first.
    std::set<std::string> subjects, uids;
    for (int k = 1; k <= 2; ++k) {
      TMailHeader h;
      h.ParseHeaders(c.RetrieveHeader(k));
      subjects.insert(h.Subject);
      if (h.Subject != "Zweite") {
        EXPECT_EQ(h.FromName, "M. M\xC3\xBCller");
        EXPECT_EQ(h.FromAddress, "mm@example.org");
        EXPECT_EQ(h.MessageID, "eins@example.org");
        EXPECT_GT(h.Date, 38000.0);
      }
      EXPECT_GT(c.ListSize(k), 100);
      uids.insert(ParseUIDL(c.UIDL(k)));
    }
    // The literal is split because a hex escape takes in every hex digit that follows: \x9F joined
    // to the "e" would be read as one longer escape.
    EXPECT_EQ(subjects, (std::set<std::string>{"Gr\xC3\xBC\xC3\x9F"
                                               "e",
                                               "Zweite"}));
    EXPECT_EQ(uids.size(), 2u);
    EXPECT_EQ(uids.count(""), 0u);
    // An unknown number must not throw here: UIDL hands back the reply line, which ParseUIDL turns
    // into an empty id.
    EXPECT_EQ(ParseUIDL(c.UIDL(7)), "");  // no such mail
    c.Disconnect();
    EXPECT_FALSE(c.Connected());
  }
  TPOP3Client d;
  Setup(d, "anna", "geheim", Server().Pop3Port(), false);
  d.Connect(5000);
  EXPECT_TRUE(d.Delete(1));
  EXPECT_FALSE(d.Delete(9));
  d.Disconnect();
  // A POP3 server removes marked mails when the session ends with QUIT, so the count is taken
  // after Disconnect.
  EXPECT_EQ(Server().MailCount("anna"), 1);
}

TEST_P(MailProtocol, ImapListsFoldersFlagsHeadersAndDeletes) {
  Server().AddMail("bert", Mail("Oben", "a@example.org", "oben"), "", true);
  Server().AddMail("bert", Mail("Unten", "b@example.org", "unten"), "Sub");
  // A name with a quote comes as a literal from some servers, at the end of
  // its line.
  Server().AddMail("bert", Mail("Alt", "c@example.org", "alt"), "Rechnungen \"alt\"");
  for (bool tls : {false, true}) {
    SCOPED_TRACE(tls);
    TIMAP4Client c;
    // This password contains a quote, so the login also checks that the client passes such
    // characters on correctly.
    Setup(c, "bert", "pass\"wort", tls ? Server().ImapsPort() : Server().ImapPort(), tls);
    c.Connect(5000);
    std::vector<std::string> boxes = c.ListMailboxes();
    ASSERT_EQ(std::set<std::string>(boxes.begin(), boxes.end()),
              (std::set<std::string>{"INBOX", "Sub", "Rechnungen \"alt\""}));
    int n = -1;
    ASSERT_TRUE(c.SelectMailbox("INBOX"));
    ASSERT_TRUE(c.ExamineMailbox("INBOX", n));
    EXPECT_EQ(n, 1);
    std::vector<std::string> flags;
    c.FetchFlags(1, flags);
    EXPECT_TRUE(std::count(flags.begin(), flags.end(), "\\Seen")) << flags.size();
    ASSERT_TRUE(c.SelectMailbox("Sub"));
    ASSERT_TRUE(c.ExamineMailbox("Sub", n));
    EXPECT_EQ(n, 1);
    // The vector still holds \Seen from the INBOX mail. The next check passes only if FetchFlags
    // drops the old entries.
    c.FetchFlags(1, flags);
    EXPECT_FALSE(std::count(flags.begin(), flags.end(), "\\Seen"));
    std::string raw, uid;
    int32_t size = 0;
    c.FetchHeader(1, raw);
    TMailHeader h;
    h.ParseHeaders(raw);
    EXPECT_EQ(h.Subject, "Unten");
    c.FetchSize(1, size);
    // The size covers the body too, so it must exceed the header text alone.
    EXPECT_GT(size, static_cast<int32_t>(raw.size()));
    c.FetchUID(1, uid);
    EXPECT_FALSE(uid.empty());
    // Reading the header leaves the mail unread.
    c.FetchFlags(1, flags);
    EXPECT_FALSE(std::count(flags.begin(), flags.end(), "\\Seen"));
    ASSERT_TRUE(c.SelectMailbox("Rechnungen \"alt\""));
    c.FetchHeader(1, raw);
    h.ParseHeaders(raw);
    EXPECT_EQ(h.Subject, "Alt");
    EXPECT_FALSE(c.SelectMailbox("Gibt \"es\" nicht"));
    c.Disconnect();
  }
  TIMAP4Client d;
  Setup(d, "bert", "pass\"wort", Server().ImapPort(), false);
  d.Connect(5000);
  // UIDs and the expunge apply to the selected mailbox, so this has to come first.
  ASSERT_TRUE(d.SelectMailbox("Sub"));
  std::string uid;
  d.FetchUID(1, uid);
  // Anything beyond a bare id is refused with false. The search below then finds just the one uid
  // that was marked properly.
  EXPECT_FALSE(d.UIDStoreDeleted(uid + " +FLAGS (\\Seen)"));
  EXPECT_TRUE(d.UIDStoreDeleted(uid));
  std::vector<std::string> marked;
  ASSERT_TRUE(d.SearchDeleted(marked));
  EXPECT_EQ(marked, std::vector<std::string>{uid});
  EXPECT_TRUE(d.Expunge());
  d.Disconnect();
  EXPECT_EQ(Server().MailCount("bert", "Sub"), 0);
}

TEST_P(MailProtocol, FailuresFallIntoTheirGroups) {
  {
    TPOP3Client c;
    Setup(c, "anna", "falsch", Server().Pop3Port(), false);
    EXPECT_THROW(c.Connect(5000), EMailProtocolError);
    EXPECT_FALSE(c.Connected());
  }
  {
    TIMAP4Client c;
    Setup(c, "bert", "falsch", Server().ImapsPort(), true);
    EXPECT_THROW(c.Connect(5000), EMailProtocolError);
  }
  {
    // A line break in the password would smuggle in a second command.
    TPOP3Client c;
    Setup(c, "anna", "x\r\nDELE 1", Server().Pop3Port(), false);
    EXPECT_THROW(c.Connect(5000), EMailProtocolError);
  }
  {
    // A server that the trusted CAs do not vouch for fails like a closed port.
    TIMAP4Client c;
    Setup(c, "bert", "pass\"wort", Server().ImapsPort(), true);
    c.Settings.CAFile = "";
    EXPECT_THROW(c.Connect(5000), EMailSocketError);
  }
  {
    TPOP3Client c;
    Setup(c, "anna", "geheim", Server().Pop3Port(), true);  // TLS against the plain port
    // Only the common base type is checked, which leaves open the group this failure falls into.
    EXPECT_THROW(c.Connect(5000), EMailError);
  }
  {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, which getsockname then reads back. Closing the
    // socket leaves a number where a connection is refused.
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    close(s);  // nobody listens there any more
    TPOP3Client c;
    Setup(c, "anna", "geheim", ntohs(a.sin_port), false);
    try {
      c.Connect(5000);
      FAIL();
    } catch (const EMailSocketError& e) {
      // A refused connection carries 10061; a read that times out carries 10060, as the silent
      // peer test shows.
      EXPECT_EQ(e.Code, 10061);
    }
  }
}

// GNU mailutils' pop3d holds the mailbox of a session: a second session is
// told "[IN-USE]", which is no wrong password.
TEST(MailutilsPop3, ASecondSessionMeetsAMailboxInUse) {
  MailutilsProcess server(std::vector<std::pair<std::string, std::string>>{{"anna", "geheim"}});
  server.AddMail("anna", Mail("Eins", "a@example.org", "eins"));
  auto setup = [&](TPOP3Client& c) {
    c.Settings.Host = "127.0.0.1";
    c.Settings.Port = server.Pop3Port();
    c.Settings.UserName = server.LoginName("anna");
    c.Settings.Password = "geheim";
    c.Settings.ReadTimeout = 10000;
  };
  TPOP3Client first, second;
  setup(first);
  setup(second);
  // The first session has to hold the mailbox before the second tries to log in.
  first.Connect(5000);
  try {
    second.Connect(5000);
    FAIL() << "a second session got in";
  } catch (const EMailTemporaryError& e) {
    EXPECT_NE(std::string(e.what()).find("[IN-USE]"), std::string::npos) << e.what();
  }
  first.Disconnect();
  // The same client object is used again, so a failed Connect must leave it able to connect anew.
  second.Connect(5000);
  EXPECT_EQ(second.Stat(), 1);
  second.Disconnect();
}

// A peer that accepts and then says nothing.
class SilentPeer {
 public:
  SilentPeer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // There is no accept call: the kernel completes the handshake for queued connections, and the
    // client then waits for a greeting that never comes. A backlog of 4 has room for the three
    // connections of the test below.
    listen(fd_, 4);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~SilentPeer() { close(fd_); }
  int Port() const { return port_; }

 private:
  int fd_, port_;
};

TEST(MailSocket, ReadTimeOutAndAbortEndAWaitOnASilentServer) {
  SilentPeer peer;
  {
    TPOP3Client c;
    c.Settings.Host = "127.0.0.1";
    c.Settings.Port = peer.Port();
    // This limit must end the wait for the greeting, long before the 5000 given to Connect.
    c.Settings.ReadTimeout = 200;
    try {
      c.Connect(5000);
      FAIL();
    } catch (const EMailSocketError& e) {
      EXPECT_EQ(e.Code, 10060);
    }
  }
  for (bool tls : {false, true}) {
    TIMAP4Client c;
    c.Settings.Host = "127.0.0.1";
    c.Settings.Port = peer.Port();
    c.Settings.UseTLS = tls;
    c.Settings.ReadTimeout = 0;  // no idle time-out
    // Connected has to turn true while Connect is still waiting, or Abort would never be called.
    // In the TLS pass that means before the TLS handshake is done, since this peer sends nothing.
    // The extra 50 ms give Connect time to settle into its wait.
    std::thread aborter([&c] {
      while (!c.Connected()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      c.Abort();
    });
    EXPECT_THROW(c.Connect(0), EMailSocketError);
    // The thread holds a reference to c, so it must end before c goes out of scope.
    aborter.join();
  }
}

// A leading +OK in either case is dropped, then the mail number, and the rest is trimmed: "  +ok 3
// x y " loses "+ok" and "3" and leaves "x y". A single word is taken as the id itself, while an
// error reply or a bare +OK gives an empty one.
TEST(ParseUIDLTest, TakesTheIdOutOfTheReplyLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"+OK 1 000001a2b", "000001a2b"},
      {"1 abc", "abc"},
      {"  +ok 3 x y ", "x y"},
      {"-ERR no such message", ""},
      {"-err", ""},
      {"+OK", ""},
      {"solo", "solo"},
  };
  for (const auto& [line, id] : cases) EXPECT_EQ(ParseUIDL(line), id) << line;
}

}  // namespace
