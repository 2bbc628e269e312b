#include "mail/server_message_handler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

#include "foundation/dialer_defs.h"
#include "foundation/dialer_msgs.h"
#include "platform/messages/messages.h"
#include "platform/ui/ui.h"
#include "support/capture_log.h"
#include "support/dovecot_process.h"
#include "support/hostile_server.h"
#include "support/mailutils_process.h"
#include "support/memory_watch.h"

using namespace kalvar::test;

namespace {

// The check and delete jobs against a real server; the tests of protocol
// behaviour run against each kind (MailCheckOn), the others against Dovecot.
class MailCheck : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { SetMainThread(); }
  virtual std::string Kind() const { return "Dovecot"; }
  void SetUp() override {
    // Each test program runs one test: only the server it asks for starts.
    static std::map<std::string, std::unique_ptr<MailTestServer>> servers;
    auto& s = servers[Kind()];
    const std::vector<std::pair<std::string, std::string>> users = {{"anna", "geheim"},
                                                                    {"bert", "bert1"},
                                                                    {"cora", "cora1"},
                                                                    {"dora", "dora1"},
                                                                    {"emil", "emil1"}};
    if (!s) {
      if (Kind() == "Dovecot")
        s = std::make_unique<DovecotProcess>(users);
      else
        s = std::make_unique<MailutilsProcess>(users);
    }
    server_ = s.get();
    std::string dir = MakeTempDir("program");
    LoadDialerDefs(WriteFile(dir + "/Default.ini",
                             "[Konstanten]\ncDialDef_CAFile=" + server_->CaFile() + "\n"));
    SetUI(&ui_);
    window_ = AllocateHWnd("MailStateSink", [this](UINT m, WPARAM w, LPARAM l) -> LRESULT {
      if (m == WM_DIALER_MAILSTATE) states_.push_back({static_cast<int>(w), static_cast<int>(l)});
      return 0;
    });
    handler_ = std::make_unique<TServerMessageHandler>(0, &log_);
    handler_->NotifyWindows[1] = window_;
    handler_->OnIsOnline = [this] { return online_; };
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
  }

  std::unique_ptr<TMailServerAccount> Account(const std::string& title, TServerTyp type, bool ssl,
                                              const std::string& user, const std::string& pass) {
    auto a = std::make_unique<TMailServerAccount>();
    a->Title = title;
    a->ServerType = type;
    a->UseSSL = ssl;
    a->Host = "127.0.0.1";
    a->Port = type == IMAP ? (ssl ? server_->ImapsPort() : server_->ImapPort())
                           : (ssl ? server_->Pop3sPort() : server_->Pop3Port());
    a->UserName = server_->LoginName(user);
    a->Password = pass;
    a->Timeout = 10000;
    return a;
  }
  void Run() {
    WaitServingMessages([this] { return handler_->Jobs.empty(); }, 60000, true);
    ProcessMessages();
  }
  std::vector<int> States() const {
    std::vector<int> s;
    for (auto& p : states_) s.push_back(p.first);
    return s;
  }
  std::vector<std::string> Subjects() {
    TServerMessageList copy;
    handler_->CopyMessages(copy);
    std::vector<std::string> s;
    for (int i = 0; i < copy.Count(); ++i) s.push_back(copy.Get(i)->Msg->Subject);
    return s;
  }

  MailTestServer* server_ = nullptr;
  ScriptedUI ui_;
  CaptureLog log_;
  HWND window_ = 0;
  std::unique_ptr<TServerMessageHandler> handler_;
  bool online_ = true;
  std::vector<std::pair<int, int>> states_;
  std::vector<std::string> errors_;
};

class MailCheckOn : public MailCheck, public ::testing::WithParamInterface<std::string> {
 protected:
  std::string Kind() const override { return GetParam(); }
};
INSTANTIATE_TEST_SUITE_P(Servers, MailCheckOn, ::testing::Values("Dovecot", "Mailutils"),
                         [](const auto& info) { return info.param; });

TEST_P(MailCheckOn, CheckFindsNewMailAndAStableListIsNoNews) {
  server_->AddMail("anna", Mail("p1"));
  server_->AddMail("anna", Mail("p2"), "", true);
  server_->AddMail("bert", Mail("seen"), "", true);
  server_->AddMail("bert", Mail("sub"), "Ordner");
  TMailServerAccountList accounts;
  accounts.Add(Account("Pop", POP3, true, "anna", "geheim"));
  accounts.Add(Account("Imap", IMAP, false, "bert", "bert1"));
  handler_->ReplaceAccounts(std::move(accounts));
  handler_->StartUpdateThread();
  Run();
  EXPECT_EQ(States(), (std::vector<int>{0, 1}));
  EXPECT_EQ(states_.back().second, 3);
  TServerMessageList copy;
  handler_->CopyMessages(copy);
  ASSERT_EQ(copy.Count(), 3);
  EXPECT_EQ(copy.Get(2)->Mailbox, "Ordner");
  EXPECT_EQ(copy.Get(2)->Msg->Subject, "sub");
  EXPECT_TRUE(errors_.empty());

  states_.clear();
  server_->AddMail("anna", Mail("p3"));
  handler_->StartUpdateThread();
  handler_->StartUpdateThread();  // queued behind the first
  Run();
  EXPECT_EQ(States(), (std::vector<int>{0, 1, 0, 2}));

  // Marked mails of both accounts are deleted on the servers.
  handler_->CopyMessages(copy);
  for (int i = 0; i < copy.Count(); ++i)
    copy.Get(i)->MarkedForDelete =
        copy.Get(i)->Msg->Subject == "p1" || copy.Get(i)->Msg->Subject == "sub";
  states_.clear();
  handler_->DeleteMarked(copy);
  Run();
  EXPECT_EQ(States(), (std::vector<int>{0, 2}));
  EXPECT_EQ(states_.back().second, 2);
  EXPECT_EQ(server_->MailCount("anna"), 2);
  EXPECT_EQ(server_->MailCount("bert", "Ordner"), 0);
  EXPECT_TRUE(errors_.empty());
}

// The pipelined check must find what the one-at-a-time check finds: the same
// mails, fields and marks, in the same order, over plain and TLS connections,
// on a mailbox long enough that the commands on the way are refilled many
// times and unread mails lie between read and deleted ones.
TEST_P(MailCheckOn, PipelinedCheckFindsWhatTheOneAtATimeCheckFinds) {
  for (int i = 1; i <= 60; ++i) {
    std::string n = std::to_string(i);
    std::string subject = i % 5 == 0   ? "=?ISO-8859-1?Q?Gr=FC=DFe_" + n + "?="
                          : i % 5 == 1 ? "Lang und\r\n gefaltet " + n
                                       : "Nummer " + n;
    // Marked deleted only in the folder: some POP3 servers refuse such mails.
    std::string flags = i % 20 == 0 ? "T" : i % 3 == 0 ? "S" : "";
    server_->AddMailWithFlags(
        "bert",
        "From: =?UTF-8?Q?J=C3=BCrgen?= <j" + n + "@example.org>\r\nSubject: " + subject +
            "\r\nMessage-ID: <" + n +
            "@example.org>\r\nDate: Tue, 02 Mar 2004 10:" + std::to_string(i % 60 + 100).substr(1) +
            ":30 +0100\r\n\r\n" + std::string(i, 'x') + "\r\n",
        i % 10 == 0 ? "Ordner" : "", flags);
  }
  auto check = [&](bool pipelining) {
    TMailServerAccountList accounts;
    accounts.Add(Account("Pop", POP3, false, "bert", "bert1"));
    accounts.Add(Account("PopS", POP3, true, "bert", "bert1"));
    accounts.Add(Account("Imap", IMAP, false, "bert", "bert1"));
    accounts.Add(Account("ImapS", IMAP, true, "bert", "bert1"));
    handler_->ReplaceAccounts(std::move(accounts));
    handler_->Pipelining = pipelining;
    handler_->StartUpdateThread();
    Run();
    std::vector<std::string> found;
    for (int i = 0; i < handler_->Messages->Count(); ++i) {
      const TServerMessageItem* m = handler_->Messages->Get(i);
      std::string flags;
      for (const std::string& f : m->Msg->Flags) flags += f + " ";
      char date[32];
      snprintf(date, sizeof date, "%.8f", m->Msg->Date);
      found.push_back(m->Account->Title + "|" + m->Mailbox + "|" + m->Msg->UID + "|" +
                      m->Msg->MessageID + "|" + m->Msg->From + "|" + m->Msg->FromName + "|" +
                      m->Msg->FromAddress + "|" + m->Msg->Subject + "|" + date + "|" +
                      std::to_string(m->Size) + "|" + flags);
    }
    return found;
  };
  // A first look lets the server settle the mailbox (GNU mailutils writes
  // its status headers into the mails, which changes their sizes).
  check(false);
  std::vector<std::string> pipelined = check(true);
  std::vector<std::string> oneAtATime = check(false);
  EXPECT_TRUE(errors_.empty()) << errors_.front();
  // POP3 lists the inbox, IMAP every unread mail not marked deleted.
  size_t pop = 0, imap = 0;
  for (const std::string& f : pipelined) (f.rfind("Pop", 0) == 0 ? pop : imap)++;
  EXPECT_EQ(pop, 2u * 54);
  EXPECT_EQ(imap, 2u * 38);
  EXPECT_EQ(pipelined, oneAtATime);
  EXPECT_EQ(check(true), pipelined);
}

TEST_F(MailCheck, OfflineRefusedLoginAndPromptedPasswords) {
  TMailServerAccountList accounts;
  accounts.Add(Account("Ohne", POP3, false, "anna", ""));
  handler_->ReplaceAccounts(std::move(accounts));

  online_ = false;
  handler_->StartUpdateThread();
  Run();
  EXPECT_EQ(States(), (std::vector<int>{0, 4}));
  EXPECT_TRUE(ui_.Inputs().empty());

  // Cancelled prompt: skipped without a message.
  online_ = true;
  states_.clear();
  handler_->StartUpdateThread();
  Run();
  ASSERT_EQ(ui_.Inputs().size(), 1u);
  EXPECT_EQ(ui_.Inputs()[0].caption, "Bitte Passwort für E-Mailkonto Ohne eingeben!");
  EXPECT_TRUE(errors_.empty());

  // A wrong password is reported and asked for again at the next check; the
  // right one is kept for the run.
  ui_.PushInput(true, "falsch");
  handler_->StartUpdateThread();
  Run();
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0].substr(0, 4), "0:0:");
  EXPECT_NE(errors_[0].find("Bitte überprüfen Sie die E-Mail-Einstellungen"), std::string::npos);
  EXPECT_TRUE(handler_->Accounts.Get(0)->AskedPassword.empty());
  ui_.PushInput(true, "geheim");
  handler_->StartUpdateThread();
  handler_->StartUpdateThread();
  Run();
  EXPECT_EQ(ui_.Inputs().size(), 3u);
  EXPECT_EQ(errors_.size(), 1u);
  EXPECT_EQ(handler_->Accounts.Get(0)->AskedPassword, "geheim");
}

TEST_F(MailCheck, UnreachableServerIsASocketErrorAndDestroyEndsAWaitingJob) {
  TMailServerAccountList accounts;
  accounts.Add(Account("Zu", POP3, false, "anna", "geheim"));
  accounts.Get(0)->Port = 1;  // nobody listens there
  handler_->ReplaceAccounts(std::move(accounts));
  handler_->StartUpdateThread();
  Run();
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0].substr(0, 8), "0:10061:");

  // A job waiting on a prompt-free silent server ends when the handler goes.
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(s, 4);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  TMailServerAccountList silent;
  silent.Add(Account("Still", IMAP, true, "bert", "bert1"));
  silent.Get(0)->Port = ntohs(a.sin_port);
  silent.Get(0)->Timeout = 0;
  handler_->ReplaceAccounts(std::move(silent));
  handler_->StartUpdateThread();
  handler_->StartUpdateThread();
  WaitServingMessages([this] { return states_.size() >= 3; }, 5000, true);
  handler_.reset();
  close(s);
}

// Another mail program has marked a mail deleted without expunging it yet:
// the check does not announce it, and deleting our own mail in the same
// folder must not remove it for good.
TEST_P(MailCheckOn, AnotherProgramsDeletedMarksAreNoNewsAndSurviveADelete) {
  server_->AddMail("cora", Mail("ours"), "Ordner");
  server_->AddMailWithFlags("cora", Mail("theirs"), "Ordner", "T");
  TMailServerAccountList accounts;
  accounts.Add(Account("Imap", IMAP, false, "cora", "cora1"));
  handler_->ReplaceAccounts(std::move(accounts));
  handler_->StartUpdateThread();
  Run();
  ASSERT_EQ(Subjects(), std::vector<std::string>{"ours"});

  TServerMessageList copy;
  handler_->CopyMessages(copy);
  copy.Get(0)->MarkedForDelete = true;
  handler_->DeleteMarked(copy);
  Run();
  EXPECT_TRUE(errors_.empty()) << errors_.front();
  EXPECT_TRUE(Subjects().empty());
  if (GetParam() == "Dovecot") {
    // UIDPLUS: only our mail is expunged.
    EXPECT_EQ(server_->MailCount("cora", "Ordner"), 1);
  } else {
    // Without it our mail stays marked beside theirs, and the log says so.
    EXPECT_EQ(server_->MailCount("cora", "Ordner"), 2);
    EXPECT_TRUE(log_.Has("zum Löschen markiert"));
  }
  states_.clear();
  handler_->StartUpdateThread();
  Run();
  EXPECT_EQ(States(), (std::vector<int>{0, 2}));
  EXPECT_TRUE(Subjects().empty());
}

// Servers that send without end, announce absurd literals or numbers beyond
// every range fail their own account with a clean error; the check goes on
// with the next account, finds its mail and says so.
TEST_F(MailCheck, HostileServersFailOnlyTheirOwnAccounts) {
  auto imapAnswering = [](const std::string& item, std::string reply) {
    return hostile::Imap(
        [item, reply](HostileConnection& c, const std::string&, const std::string& cmd) {
          if (cmd.find(item) == std::string::npos) return false;
          c.Send(reply);
          c.SendForever(std::string(8192, 'x'));
          return true;
        });
  };
  HostileServer absurdNumber(
      imapAnswering("RFC822.HEADER", "* 1 FETCH (RFC822.HEADER {99999999999999999999999}\r\n"));
  HostileServer hugeLiteral(
      imapAnswering("RFC822.HEADER", "* 1 FETCH (RFC822.HEADER {4294967296}\r\n"));
  HostileServer endlessList(imapAnswering("LIST", "* LIST () \"/\" INBOX\r\n* LIST () \"/\" "));
  HostileServer endlessHeader(hostile::Pop3([](HostileConnection& c, const std::string& cmd) {
    if (hostile::UpperWord(cmd) != "TOP") return false;
    c.Send("+OK\r\n");
    c.SendForever("X-Junk: " + std::string(100, 'j') + "\r\n");
    return true;
  }));
  server_->AddMail("dora", Mail("echt"));
  TMailServerAccountList accounts;
  for (HostileServer* h : {&absurdNumber, &hugeLiteral, &endlessList, &endlessHeader}) {
    accounts.Add(Account("Feind", h == &endlessHeader ? POP3 : IMAP, false, "x", "y"));
    accounts.Get(accounts.Count() - 1)->Port = h->Port();
  }
  accounts.Add(Account("Echt", POP3, false, "dora", "dora1"));
  handler_->ReplaceAccounts(std::move(accounts));
  MemoryWatch watch(200ull << 20, std::chrono::seconds(60), [] {
    fprintf(stderr, "the check ran away\n");
    std::abort();
  });
  handler_->StartUpdateThread();
  Run();
  watch.Done();
  EXPECT_LT(ResidentBytes(), 100ull << 20);
  ASSERT_EQ(errors_.size(), 4u);
  for (const std::string& e : errors_) EXPECT_EQ(e.substr(0, 4), "0:0:") << e;
  EXPECT_EQ(States(), (std::vector<int>{0, 1}));
  EXPECT_EQ(Subjects(), std::vector<std::string>{"echt"});
}

class MailCheckMailutils : public MailCheck {
 protected:
  std::string Kind() const override { return "Mailutils"; }
};

// A POP3 mailbox that another session holds ("[IN-USE]") is a passing
// condition: the password stays, the mails of the last check stay listed
// (and are not announced again), no error box, a line in the log.
TEST_F(MailCheckMailutils, ABusyMailboxKeepsItsMailsAndThePassword) {
  server_->AddMail("emil", Mail("m1"));
  server_->AddMail("emil", Mail("m2"));
  TMailServerAccountList accounts;
  accounts.Add(Account("Pop", POP3, false, "emil", ""));
  handler_->ReplaceAccounts(std::move(accounts));
  ui_.PushInput(true, "emil1");
  handler_->StartUpdateThread();
  Run();
  ASSERT_EQ(States(), (std::vector<int>{0, 1}));
  ASSERT_EQ(Subjects().size(), 2u);

  TPOP3Client holder;
  holder.Settings.Host = "127.0.0.1";
  holder.Settings.Port = server_->Pop3Port();
  holder.Settings.UserName = server_->LoginName("emil");
  holder.Settings.Password = "emil1";
  holder.Settings.ReadTimeout = 10000;
  holder.Connect(5000);
  states_.clear();
  handler_->StartUpdateThread();
  Run();
  EXPECT_EQ(States(), (std::vector<int>{0, 2}));
  EXPECT_EQ(Subjects().size(), 2u);
  EXPECT_TRUE(errors_.empty()) << errors_.front();
  EXPECT_EQ(handler_->Accounts.Get(0)->AskedPassword, "emil1");
  EXPECT_TRUE(log_.Has("[IN-USE]"));

  holder.Disconnect();
  states_.clear();
  handler_->StartUpdateThread();
  Run();
  EXPECT_EQ(States(), (std::vector<int>{0, 2})) << "the same mails are no news";
  EXPECT_EQ(Subjects().size(), 2u);
  EXPECT_EQ(ui_.Inputs().size(), 1u) << "asked once";
}

}  // namespace
