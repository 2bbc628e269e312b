// What the mail check remembers between two checks must stay true to the
// server: a folder that the server has renumbered (new UIDVALIDITY) is read
// afresh, and a delete never reaches a mail by a UID of the old numbering; a
// check that breaks off half-way keeps what the last one found. Against a
// real Dovecot where it can renumber a folder, and small scripted peers on
// loopback where a connection has to break in the middle of a reply.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/dialer_defs.h"
#include "foundation/dialer_msgs.h"
#include "mail/server_message_handler.h"
#include "platform/messages/messages.h"
#include "platform/ui/ui.h"
#include "support/dovecot_process.h"
#include "support/hostile_server.h"

using namespace kalvar::test;

namespace {

class MailCheckState : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { SetMainThread(); }
  // Started on first use: the tests against scripted peers need none.
  DovecotProcess& Dovecot() {
    static std::unique_ptr<DovecotProcess> server;
    if (!server) {
      server = std::make_unique<DovecotProcess>(
          std::vector<std::pair<std::string, std::string>>{{"cora", "cora1"}, {"dora", "dora1"}});
      LoadDialerDefs(WriteFile(MakeTempDir("program") + "/Default.ini",
                               "[Konstanten]\ncDialDef_CAFile=" + server->CaFile() + "\n"));
    }
    return *server;
  }
  void SetUp() override {
    SetUI(&ui_);
    window_ = AllocateHWnd("MailStateSink", [this](UINT m, WPARAM w, LPARAM) -> LRESULT {
      if (m == WM_DIALER_MAILSTATE) states_.push_back(static_cast<int>(w));
      return 0;
    });
    handler_ = std::make_unique<TServerMessageHandler>(0, nullptr);
    handler_->NotifyWindows[1] = window_;
    handler_->OnIsOnline = [] { return true; };
    handler_->OnMailError = [this](int kind, TMailServerAccount*, int code,
                                   const std::exception& e) {
      errors_.push_back(std::to_string(kind) + ":" + std::to_string(code) + ":" + e.what());
      return true;
    };
    ProcessMessages();
    states_.clear();
  }
  void TearDown() override {
    handler_.reset();
    DeallocateHWnd(window_);
    SetUI(nullptr);
  }

  static std::unique_ptr<TMailServerAccount> Account(TServerTyp type, int port,
                                                     const std::string& user,
                                                     const std::string& pass) {
    auto a = std::make_unique<TMailServerAccount>();
    a->Title = "Konto";
    a->ServerType = type;
    a->Host = "127.0.0.1";
    a->Port = port;
    a->UserName = user;
    a->Password = pass;
    a->Timeout = 10000;
    return a;
  }
  void Use(std::unique_ptr<TMailServerAccount> account) {
    TMailServerAccountList accounts;
    accounts.Add(std::move(account));
    handler_->ReplaceAccounts(std::move(accounts));
  }
  // Runs the queued jobs and whatever they queue; the states they posted.
  std::vector<int> Run(const std::function<void()>& Start) {
    states_.clear();
    Start();
    WaitServingMessages([this] { return handler_->Jobs.empty(); }, 60000, true);
    ProcessMessages();
    return states_;
  }
  std::vector<int> Check() {
    return Run([this] { handler_->StartUpdateThread(); });
  }
  // Subject, UID and UIDVALIDITY of each listed mail.
  struct Listed {
    std::string Subject, UID;
    uint32_t Validity;
  };
  std::vector<Listed> List() {
    TServerMessageList copy;
    handler_->CopyMessages(copy);
    std::vector<Listed> out;
    for (int i = 0; i < copy.Count(); ++i)
      out.push_back({copy.Get(i)->Msg->Subject, copy.Get(i)->Msg->UID, copy.Get(i)->UIDValidity});
    return out;
  }

  // Another mail program deletes the folder and files mails into it again:
  // the server numbers them afresh. First is filed first and takes UID 1 (a
  // session lets the server number it), so that Second gets UID 2.
  void RefileFolder(const std::string& Folder, const std::string& First, bool FirstSeen,
                    const std::string& Second = "") {
    DovecotProcess& d = Dovecot();
    std::filesystem::remove_all(d.MaildirOf(user_, Folder));
    d.AddMail(user_, Mail(First), Folder, FirstSeen);
    TIMAP4Client c;
    c.Settings.Host = "127.0.0.1";
    c.Settings.Port = d.ImapPort();
    c.Settings.UserName = user_;
    c.Settings.Password = user_ + "1";
    c.Settings.ReadTimeout = 10000;
    c.Connect(10000);
    ASSERT_TRUE(c.SelectMailbox(Folder));
    c.Disconnect();
    if (!Second.empty()) d.AddMail(user_, Mail(Second), Folder);
  }

  std::string user_ = "cora";  // the Dovecot user a test works with
  ScriptedUI ui_;
  HWND window_ = 0;
  std::unique_ptr<TServerMessageHandler> handler_;
  std::vector<int> states_;
  std::vector<std::string> errors_;
};

TEST_F(MailCheckState, ARenumberedFolderIsNewsOnlyForMailsNotKnownBefore) {
  Dovecot().AddMail(user_, Mail("alt"), "Ordner");
  Use(Account(IMAP, Dovecot().ImapPort(), user_, user_ + "1"));
  ASSERT_EQ(Check(), (std::vector<int>{0, 1}));
  std::vector<Listed> before = List();
  ASSERT_EQ(before.size(), 1u);
  ASSERT_EQ(before[0].UID, "1");
  ASSERT_NE(before[0].Validity, 0u);

  // The mail known before comes back under another UID: no news.
  RefileFolder("Ordner", "gelesen", true, "alt");
  EXPECT_EQ(Check(), (std::vector<int>{0, 2}));
  std::vector<Listed> refiled = List();
  ASSERT_EQ(refiled.size(), 1u);
  ASSERT_EQ(refiled[0].UID, "2");
  EXPECT_NE(refiled[0].Validity, before[0].Validity);

  // A new mail under the UID the old one had is news all the same.
  RefileFolder("Ordner", "gelesen", true, "neu");
  EXPECT_EQ(Check(), (std::vector<int>{0, 1}));
  std::vector<Listed> after = List();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].Subject, "neu");
  EXPECT_EQ(after[0].UID, "2");
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

TEST_F(MailCheckState, ADeleteNeverReachesAMailByAUidOfAnotherNumbering) {
  user_ = "dora";
  Dovecot().AddMail(user_, Mail("alt"), "Ordner");
  Use(Account(IMAP, Dovecot().ImapPort(), user_, user_ + "1"));
  ASSERT_EQ(Check(), (std::vector<int>{0, 1}));
  TServerMessageList popup;  // what the pop-up shows and the user marks
  handler_->CopyMessages(popup);
  ASSERT_EQ(popup.Count(), 1);
  popup.Get(0)->MarkedForDelete = true;

  // Renumbered after the check: UID 1 is now another mail. The delete is
  // refused with a word why, and a check follows at once.
  RefileFolder("Ordner", "fremd", false);
  EXPECT_EQ(Run([&] { handler_->DeleteMarked(popup); }), (std::vector<int>{0, 2, 0, 1}));
  EXPECT_EQ(Dovecot().MailCount(user_, "Ordner"), 1);
  ASSERT_EQ(List().size(), 1u);
  EXPECT_EQ(List()[0].Subject, "fremd");
  EXPECT_EQ(List()[0].UID, popup.Get(0)->Msg->UID);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0].rfind("1:0:Im Ordner \"Ordner\" wurde nichts gelöscht", 0), 0u)
      << errors_[0];
  EXPECT_NE(errors_[0].find("neu nummeriert"), std::string::npos);
  EXPECT_EQ(errors_[0].find("Bitte überprüfen Sie die E-Mail-Einstellungen"), std::string::npos);

  // The pop-up's old list, marked again after that check: its UID 1 is not
  // the UID 1 the handler now lists.
  errors_.clear();
  EXPECT_EQ(Run([&] { handler_->DeleteMarked(popup); }), (std::vector<int>{0, 2}));
  EXPECT_EQ(Dovecot().MailCount(user_, "Ordner"), 1);
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

// A scripted POP3 or IMAP server with three unread mails; the connection
// whose number is DropOn breaks when the client sends a command that holds
// Trigger: the server sends Partial and closes (or, with Refuse, answers
// the command with an IMAP "NO" and goes on).
struct DropScript {
  std::string Trigger, Partial;
  bool Refuse = false;
};

HostileServer::Script Pop3Peer(std::atomic<int>& connections, int DropOn, DropScript drop) {
  return [&connections, DropOn, drop](HostileConnection& c) {
    const bool dropping = ++connections == DropOn;
    if (!c.Send("+OK POP3\r\n")) return;
    std::string line;
    while (c.ReadLine(line)) {
      if (dropping && line.find(drop.Trigger) != std::string::npos) {
        c.Send(drop.Partial);
        return;
      }
      std::string w = hostile::UpperWord(line);
      std::string arg = line.size() > w.size() + 1 ? line.substr(w.size() + 1) : "";
      std::string reply;
      if (w == "QUIT") {
        c.Send("+OK\r\n");
        return;
      } else if (w == "STAT") {
        reply = "+OK 3 300\r\n";
      } else if (w == "LIST") {
        reply = "+OK " + arg + " 100\r\n";
      } else if (w == "UIDL") {
        reply = "+OK " + arg + " id-" + arg + "\r\n";
      } else if (w == "TOP") {
        std::string k = arg.substr(0, arg.find(' '));
        reply =
            "+OK\r\n" + Mail("m" + k).substr(0, Mail("m" + k).find("\r\n\r\n") + 2) + "\r\n.\r\n";
      } else if (w == "USER" || w == "PASS" || w == "DELE") {
        reply = "+OK\r\n";
      } else {
        reply = "-ERR\r\n";
      }
      if (!c.Send(reply)) return;
    }
  };
}

// What the check's one fetch brings of mail k.
std::string ImapMailLine(int k) {
  const std::string n = std::to_string(k);
  const std::string h = Mail("m" + n).substr(0, Mail("m" + n).find("\r\n\r\n") + 4);
  return "* " + n + " FETCH (UID " + n + " FLAGS () RFC822.SIZE 100 RFC822.HEADER {" +
         std::to_string(h.size()) + "}\r\n" + h + ")\r\n";
}

HostileServer::Script ImapPeer(std::atomic<int>& connections, int DropOn, DropScript drop) {
  return [&connections, DropOn, drop](HostileConnection& c) {
    const bool dropping = ++connections == DropOn;
    if (!c.Send("* OK IMAP\r\n")) return;
    std::string line;
    while (c.ReadLine(line)) {
      size_t sp = line.find(' ');
      std::string tag = line.substr(0, sp);
      std::string cmd = sp == std::string::npos ? "" : line.substr(sp + 1);
      if (dropping && cmd.find(drop.Trigger) != std::string::npos) {
        if (!drop.Refuse) {
          c.Send(drop.Partial);
          return;
        }
        if (!c.Send(tag + " NO not now\r\n")) return;
        continue;
      }
      std::string w = hostile::UpperWord(cmd);
      std::string reply;
      if (w == "LOGOUT") {
        c.Send("* BYE\r\n" + tag + " OK\r\n");
        return;
      } else if (w == "LIST") {
        reply = "* LIST () \"/\" INBOX\r\n";
      } else if (w == "SELECT" || w == "EXAMINE") {
        reply = "* 3 EXISTS\r\n* OK [UIDVALIDITY 7] UIDs valid\r\n";
      } else if (w == "UID" && cmd.find("SEARCH") != std::string::npos) {
        reply = "* SEARCH 1 2 3\r\n";
      } else if (w == "UID" && cmd.find("FETCH") != std::string::npos) {
        for (int k = 1; k <= 3; ++k) reply += ImapMailLine(k);
      } else if (w == "FETCH") {
        std::string k = cmd.substr(6, cmd.find(' ', 6) - 6);
        if (cmd.find("RFC822.HEADER") != std::string::npos) {
          std::string h = Mail("m" + k).substr(0, Mail("m" + k).find("\r\n\r\n") + 4);
          reply = "* " + k + " FETCH (RFC822.HEADER {" + std::to_string(h.size()) + "}\r\n" + h +
                  ")\r\n";
        } else if (cmd.find("RFC822.SIZE") != std::string::npos) {
          reply = "* " + k + " FETCH (RFC822.SIZE 100)\r\n";
        } else if (cmd.find("UID") != std::string::npos) {
          reply = "* " + k + " FETCH (UID " + k + ")\r\n";
        } else {
          reply = "* " + k + " FETCH (FLAGS ())\r\n";
        }
      }
      if (!c.Send(reply + tag + " OK\r\n")) return;
    }
  };
}

// The second of three checks breaks off half-way: it keeps the mails of the
// first, says what went wrong, and the third, whole again, finds no news.
TEST_F(MailCheckState, ACheckBrokenOffHalfWayKeepsWhatTheLastOneFound) {
  struct Case {
    const char* name;
    TServerTyp type;
    DropScript drop;
    std::string error;  // what the second check reports ("" nothing)
  };
  const std::string cut =
      "0:10054:Socket Error # 10054\r\nThe server closed the connection in the "
      "middle of a reply";
  const Case cases[] = {
      {"a POP3 header cut off after a line",
       POP3,
       {"TOP 2", "+OK\r\nFrom: a@example.org\r\n"},
       cut},
      {"a POP3 UIDL line cut off", POP3, {"UIDL 2", "+OK 2 id-"}, cut},
      {"a POP3 server gone before it answers", POP3, {"TOP 2", ""}, ""},
      {"an IMAP literal cut off",
       IMAP,
       {"UID FETCH",
        ImapMailLine(1) +
            "* 2 FETCH (UID 2 FLAGS () RFC822.SIZE 100 RFC822.HEADER {60}\r\nFrom: a@"},
       cut},
      {"an IMAP response without its tagged line",
       IMAP,
       {"UID FETCH", ImapMailLine(1) + ImapMailLine(2)},
       cut},
      {"an IMAP server gone after saying goodbye",
       IMAP,
       {"UID FETCH", ImapMailLine(1) + "* BYE going down\r\n"},
       ""},
      {"an IMAP search cut off", IMAP, {"UID SEARCH", "* SEARCH 1 2"}, cut},
      {"an IMAP fetch refused: the rest of the mailbox is skipped",
       IMAP,
       {"UID FETCH", "", true},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> connections{0};
    HostileServer peer(c.type == POP3 ? Pop3Peer(connections, 2, c.drop)
                                      : ImapPeer(connections, 2, c.drop));
    Use(Account(c.type, peer.Port(), "anna", "geheim"));
    // One command at a time: the peer has read all the client sent when it
    // closes (a close with unread data would reset the connection).
    handler_->Pipelining = false;
    errors_.clear();
    ASSERT_EQ(Check(), (std::vector<int>{0, 1}));
    const std::vector<Listed> first = List();
    ASSERT_EQ(first.size(), 3u);

    EXPECT_EQ(Check(), (std::vector<int>{0, 2}));
    EXPECT_EQ(List().size(), 3u);
    if (c.error.empty())
      EXPECT_TRUE(errors_.empty()) << errors_.front();
    else
      EXPECT_EQ(errors_, std::vector<std::string>{c.error + "\n\rBitte überprüfen Sie die "
                                                            "E-Mail-Einstellungen, insbesondere "
                                                            "Benutzernamen, Passwort und die "
                                                            "Servereinstellungen!"});

    EXPECT_EQ(Check(), (std::vector<int>{0, 2})) << "old mails are no news";
    const std::vector<Listed> third = List();
    ASSERT_EQ(third.size(), 3u);
    for (size_t i = 0; i < third.size(); ++i) {
      EXPECT_EQ(third[i].Subject, first[i].Subject);
      EXPECT_EQ(third[i].UID, first[i].UID);
    }
  }
}

// POP3 removes the mails marked with DELE only at a QUIT the server answers:
// a session that breaks before leaves every mail on the server, and so in
// the list, where the next check finds it again as no news.
TEST_F(MailCheckState, APop3DeleteCountsOnlyWhenTheServerHasAnsweredQuit) {
  std::atomic<int> connections{0};
  HostileServer peer(Pop3Peer(connections, 2, {"QUIT", ""}));
  Use(Account(POP3, peer.Port(), "anna", "geheim"));
  ASSERT_EQ(Check(), (std::vector<int>{0, 1}));
  TServerMessageList popup;
  handler_->CopyMessages(popup);
  ASSERT_EQ(popup.Count(), 3);
  popup.Get(1)->MarkedForDelete = true;
  EXPECT_EQ(Run([&] { handler_->DeleteMarked(popup); }), (std::vector<int>{0, 2}));
  EXPECT_EQ(List().size(), 3u);
  EXPECT_EQ(Check(), (std::vector<int>{0, 2}));
  EXPECT_EQ(List().size(), 3u);

  // Answered, the same delete takes the mail off the list.
  EXPECT_EQ(Run([&] { handler_->DeleteMarked(popup); }), (std::vector<int>{0, 2}));
  const std::vector<Listed> left = List();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].Subject, "m1");
  EXPECT_EQ(left[1].Subject, "m3");
  const std::vector<std::string> sent = peer.Received();
  EXPECT_NE(std::find(sent.begin(), sent.end(), "DELE 2"), sent.end());
}

}  // namespace

namespace {

// An IMAP server with Count mails in its inbox, every 500th of them read,
// that answers the check's search and fetch the way the protocol allows
// (the items of a mail in the server's own order).
HostileServer::Script ImapMailbox(int Count) {
  return [Count](HostileConnection& c) {
    if (!c.Send("* OK IMAP\r\n")) return;
    std::string line;
    while (c.ReadLine(line)) {
      size_t sp = line.find(' ');
      std::string tag = line.substr(0, sp);
      std::string cmd = sp == std::string::npos ? "" : line.substr(sp + 1);
      std::string w = hostile::UpperWord(cmd);
      std::string reply;
      auto seen = [](int k) { return k % 500 == 0; };
      if (w == "LOGOUT") {
        c.Send("* BYE\r\n" + tag + " OK\r\n");
        return;
      } else if (w == "LIST") {
        reply = "* LIST () \"/\" INBOX\r\n";
      } else if (w == "SELECT" || w == "EXAMINE") {
        reply = "* " + std::to_string(Count) + " EXISTS\r\n* OK [UIDVALIDITY 9] UIDs valid\r\n";
      } else if (w == "UID" && cmd.find("SEARCH") != std::string::npos) {
        reply = "* SEARCH";
        for (int k = 1; k <= Count; ++k)
          if (!seen(k)) reply += " " + std::to_string(k + 100);
        reply += "\r\n";
      } else if (w == "UID" && cmd.find("FETCH") != std::string::npos) {
        for (int k = 1; k <= Count; ++k) {
          if (seen(k)) continue;
          const std::string n = std::to_string(k);
          const std::string h = "Subject: m" + n + "\r\nMessage-ID: <m" + n + "@x>\r\n\r\n";
          reply += "* " + n + " FETCH (RFC822.SIZE " + std::to_string(100 + k) + " UID " +
                   std::to_string(k + 100) + " RFC822.HEADER {" + std::to_string(h.size()) +
                   "}\r\n" + h + " FLAGS (\\Recent))\r\n";
        }
      }
      if (!c.Send(reply + tag + " OK\r\n")) return;
    }
  };
}

}  // namespace

// The check asks an IMAP mailbox with the same few commands whether it holds
// three mails or two thousand, and lists every unread one with its own data.
TEST_F(MailCheckState, AnImapCheckSendsAsManyCommandsForManyMailsAsForFew) {
  std::vector<std::string> commandsOfFew;
  for (int count : {3, 2000}) {
    SCOPED_TRACE(count);
    HostileServer peer(ImapMailbox(count));
    Use(Account(IMAP, peer.Port(), "anna", "geheim"));
    ASSERT_EQ(Check(), (std::vector<int>{0, 1}));
    ASSERT_TRUE(errors_.empty()) << errors_.front();
    TServerMessageList copy;
    handler_->CopyMessages(copy);
    ASSERT_EQ(copy.Count(), count - count / 500);
    for (int i = 0; i < copy.Count(); ++i) {
      const int k = i + 1 + i / 499;  // every 500th is read and not listed
      const TServerMessageItem* m = copy.Get(i);
      ASSERT_EQ(m->Msg->Subject, "m" + std::to_string(k));
      ASSERT_EQ(m->Msg->UID, std::to_string(k + 100));
      ASSERT_EQ(m->Size, 100 + k);
      ASSERT_EQ(m->UIDValidity, 9u);
    }
    // The commands without their tags.
    std::vector<std::string> commands;
    for (const std::string& l : peer.Received()) commands.push_back(l.substr(l.find(' ') + 1));
    if (commandsOfFew.empty()) {
      commandsOfFew = commands;
      continue;
    }
    // The same commands, apart from the sets of UIDs they name.
    auto verbs = [](const std::vector<std::string>& cs) {
      std::vector<std::string> out;
      for (const std::string& c : cs) out.push_back(c.substr(0, c.find(' ', c.find(' ') + 1)));
      return out;
    };
    EXPECT_EQ(verbs(commands), verbs(commandsOfFew));
  }
}

// The fetch's reply as a server may give it: a mail's items over two lines,
// the mails out of order, a line about a mail not asked for, a mail sent
// twice, a UID not searched for. Each mail is read from all its lines, its
// header from the first line that carries one, and listed in message order.
TEST_F(MailCheckState, AnImapFetchIsReadFromAllTheLinesOfEachMail) {
  auto header = [](const std::string& From, const std::string& Subject) {
    return "From: " + From + "\r\nSubject: " + Subject + "\r\n\r\n";
  };
  auto literal = [](const std::string& Text) {
    return "{" + std::to_string(Text.size()) + "}\r\n" + Text;
  };
  const std::string lines[] = {
      "* 3 FETCH (UID 13 FLAGS () RFC822.SIZE 103 RFC822.HEADER " +
          literal(header("Carl <carl@example.org>", "drei")) + ")",
      "* 1 FETCH (UID 11 FLAGS (\\Recent))",
      "* 9 FETCH (FLAGS (\\Seen))",
      "* 1 FETCH (RFC822.SIZE 101 RFC822.HEADER " +
          literal(header("Anna <anna@example.org>", "eins")) + ")",
      "* 2 FETCH (UID 12 FLAGS () RFC822.SIZE 102 RFC822.HEADER " +
          literal(header("Bert <bert@example.org>", "zwei")) + ")",
      "* 2 FETCH (RFC822.HEADER " + literal(header("Eve <eve@example.org>", "falsch")) + ")",
      "* 4 FETCH (UID 99 FLAGS () RFC822.SIZE 104 RFC822.HEADER " +
          literal(header("Dora <dora@example.org>", "vier")) + ")",
  };
  std::string fetch;
  for (const std::string& l : lines) fetch += l + "\r\n";
  HostileServer peer(
      hostile::Imap([&fetch](HostileConnection& c, const std::string& tag, const std::string& cmd) {
        const std::string w = hostile::UpperWord(cmd);
        std::string reply;
        if (w == "SELECT" || w == "EXAMINE")
          reply = "* 4 EXISTS\r\n* OK [UIDVALIDITY 9] UIDs valid\r\n";
        else if (w == "UID" && cmd.find("SEARCH") != std::string::npos)
          reply = "* SEARCH 11 12 13 14\r\n";
        else if (w == "UID" && cmd.find("FETCH") != std::string::npos)
          reply = fetch;
        else
          return false;
        c.Send(reply + tag + " OK\r\n");
        return true;
      }));
  Use(Account(IMAP, peer.Port(), "anna", "geheim"));
  ASSERT_EQ(Check(), (std::vector<int>{0, 1}));
  ASSERT_TRUE(errors_.empty()) << errors_.front();
  TServerMessageList copy;
  handler_->CopyMessages(copy);
  std::vector<std::string> got;
  for (int i = 0; i < copy.Count(); ++i) {
    const TServerMessageItem* m = copy.Get(i);
    got.push_back(m->Msg->UID + " " + std::to_string(m->Size) + " " + m->Msg->Subject + " " +
                  m->Msg->FromName + " " + m->Msg->FromAddress);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"11 101 eins Anna anna@example.org",
                                           "12 102 zwei Bert bert@example.org",
                                           "13 103 drei Carl carl@example.org"}));
}
