#include "mail/server_message_handler.h"

#include <gtest/gtest.h>

#include "foundation/dialer_defs.h"
#include "foundation/dialer_msgs.h"
#include "platform/messages/messages.h"
#include "platform/ui/ui.h"
#include "support/dovecot_process.h"

using namespace kalvar::test;

namespace {

std::string Mail(const std::string& subject) {
  return "From: a@example.org\r\nSubject: " + subject + "\r\nMessage-ID: <" + subject +
         "@example.org>\r\n\r\nText\r\n";
}

class MailCheck : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    SetMainThread();
    server_ = new DovecotProcess({{"anna", "geheim"}, {"bert", "bert1"}});
    std::string dir = MakeTempDir("program");
    LoadDialerDefs(WriteFile(dir + "/Default.ini",
                             "[Konstanten]\ncDialDef_CAFile=" + server_->CaFile() + "\n"));
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    SetUI(&ui_);
    window_ = AllocateHWnd("MailStateSink", [this](UINT m, WPARAM w, LPARAM l) -> LRESULT {
      if (m == WM_DIALER_MAILSTATE) states_.push_back({static_cast<int>(w), static_cast<int>(l)});
      return 0;
    });
    handler_ = std::make_unique<TServerMessageHandler>(0, nullptr);
    handler_->NotifyWindows[1] = window_;
    handler_->OnIsOnline = [this] { return online_; };
    handler_->OnMailError = [this](int kind, TMailServerAccount*, int code, const std::exception& e) {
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

  static std::unique_ptr<TMailServerAccount> Account(const std::string& title, TServerTyp type,
                                                     bool ssl, const std::string& user,
                                                     const std::string& pass) {
    auto a = std::make_unique<TMailServerAccount>();
    a->Title = title;
    a->ServerType = type;
    a->UseSSL = ssl;
    a->Host = "127.0.0.1";
    a->Port = type == IMAP ? (ssl ? server_->ImapsPort() : server_->ImapPort())
                           : (ssl ? server_->Pop3sPort() : server_->Pop3Port());
    a->UserName = user;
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

  static DovecotProcess* server_;
  ScriptedUI ui_;
  HWND window_ = 0;
  std::unique_ptr<TServerMessageHandler> handler_;
  bool online_ = true;
  std::vector<std::pair<int, int>> states_;
  std::vector<std::string> errors_;
};
DovecotProcess* MailCheck::server_ = nullptr;

TEST_F(MailCheck, CheckFindsNewMailAndAStableListIsNoNews) {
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
    copy.Get(i)->MarkedForDelete = copy.Get(i)->Msg->Subject == "p1" || copy.Get(i)->Msg->Subject == "sub";
  states_.clear();
  handler_->DeleteMarked(copy);
  Run();
  EXPECT_EQ(States(), (std::vector<int>{0, 2}));
  EXPECT_EQ(states_.back().second, 2);
  EXPECT_EQ(server_->MailCount("anna"), 2);
  EXPECT_EQ(server_->MailCount("bert", "Ordner"), 0);
  EXPECT_TRUE(errors_.empty());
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

}  // namespace
