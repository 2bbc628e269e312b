// The mail check handler's rules around its jobs: whose mails a mark reaches,
// the online notice while a job runs, the order of its two windows, and the
// interval that is set again unchanged. Against a real Dovecot and the
// program's timer service driven by the test.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/dialer_defs.h"
#include "foundation/dialer_msgs.h"
#include "foundation/dialer_sync.h"
#include "mail/server_message_handler.h"
#include "platform/kernel/kernel.h"
#include "platform/messages/messages.h"
#include "platform/ui/ui.h"
#include "support/dovecot_process.h"

using namespace kalvar::test;

namespace {

class MailHandlerBehaviour : public ::testing::Test {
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
    SetClock({[this] { return now_; }, nullptr});
    CreateDialerTimer(false);
    window_ = AllocateHWnd("MailStateSink", [this](UINT m, WPARAM w, LPARAM) -> LRESULT {
      if (m == WM_DIALER_MAILSTATE) states_.push_back(static_cast<int>(w));
      return 0;
    });
    handler_ = std::make_unique<TServerMessageHandler>(0, nullptr);
    handler_->NotifyWindows[1] = window_;
    handler_->OnIsOnline = [] { return true; };
    handler_->OnMailError = [](int, TMailServerAccount*, int, const std::exception&) {
      return true;
    };
    ProcessMessages();
    states_.clear();
  }
  void TearDown() override {
    handler_.reset();
    FreeDialerTimer();
    DeallocateHWnd(window_);
    if (silent_ >= 0) close(silent_);
    ResetClock();
    SetUI(nullptr);
  }
  static std::unique_ptr<TMailServerAccount> Imap(const std::string& title, const std::string& user,
                                                  const std::string& pass) {
    auto a = std::make_unique<TMailServerAccount>();
    a->Title = title;
    a->ServerType = IMAP;
    a->Host = "127.0.0.1";
    a->Port = server_->ImapPort();
    a->UserName = user;
    a->Password = pass;
    a->Timeout = 10000;
    return a;
  }
  // An account whose server accepts and then never says a word: a check of
  // it runs until it is stopped.
  std::unique_ptr<TMailServerAccount> Silent() {
    silent_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(silent_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(silent_, 4);
    socklen_t len = sizeof a;
    getsockname(silent_, reinterpret_cast<sockaddr*>(&a), &len);
    auto acc = Imap("Still", "bert", "bert1");
    acc->Port = ntohs(a.sin_port);
    acc->Timeout = 0;
    return acc;
  }
  void Run() {
    WaitServingMessages([this] { return handler_->Jobs.empty(); }, 60000, true);
    ProcessMessages();
  }
  // One beat of the timer service, the given time after the last.
  void Beat(DWORD ms = TDialerTimer::TickInterval) {
    now_ += ms;
    DialerTimer->Tick();
  }

  static DovecotProcess* server_;
  ScriptedUI ui_;
  DWORD now_ = 3000000;
  HWND window_ = 0;
  int silent_ = -1;
  std::unique_ptr<TServerMessageHandler> handler_;
  std::vector<int> states_;
};
DovecotProcess* MailHandlerBehaviour::server_ = nullptr;

TEST_F(MailHandlerBehaviour, AMarkReachesAnotherAccountsMailOnlyWithTheSameUser) {
  // The first mail of each inbox: the same UID in both accounts, on the same host.
  server_->AddMail("anna", Mail("anna1"));
  server_->AddMail("bert", Mail("bert1"));
  TMailServerAccountList accounts;
  accounts.Add(Imap("Anna", "anna", "geheim"));
  accounts.Add(Imap("Bert", "bert", "bert1"));
  handler_->ReplaceAccounts(std::move(accounts));
  handler_->StartUpdateThread();
  Run();
  TServerMessageList copy;
  handler_->CopyMessages(copy);
  ASSERT_EQ(copy.Count(), 2);
  ASSERT_EQ(copy.Get(0)->Msg->UID, copy.Get(1)->Msg->UID);
  for (int i = 0; i < copy.Count(); ++i)
    copy.Get(i)->MarkedForDelete = copy.Get(i)->Msg->Subject == "anna1";
  handler_->DeleteMarked(copy);
  Run();
  EXPECT_EQ(server_->MailCount("anna"), 0);
  EXPECT_EQ(server_->MailCount("bert"), 1);
  handler_->CopyMessages(copy);
  ASSERT_EQ(copy.Count(), 1);
  EXPECT_EQ(copy.Get(0)->Msg->Subject, "bert1");
}

TEST_F(MailHandlerBehaviour, OnlineNoticeStartsNoSecondCheckWhileOneRuns) {
  TMailServerAccountList accounts;
  accounts.Add(Silent());
  handler_->ReplaceAccounts(std::move(accounts));
  handler_->SetInterval(900);
  Beat();  // the interval's first firing: a check that never ends by itself
  ASSERT_EQ(handler_->Jobs.size(), 1u);
  PostMessage(handler_->Handle(), WM_DIALER_MAILSTATE, 3, 0);
  ProcessMessages();
  Beat();
  Beat(60000);
  EXPECT_EQ(handler_->Jobs.size(), 1u);

  // Idle, the same notice brings the next check forward to the next beat.
  handler_->AbortThreads();
  Run();
  PostMessage(handler_->Handle(), WM_DIALER_MAILSTATE, 3, 0);
  ProcessMessages();
  EXPECT_TRUE(handler_->Jobs.empty());
  Beat();
  EXPECT_EQ(handler_->Jobs.size(), 1u);
}

TEST_F(MailHandlerBehaviour, ThePopUpHearsOfAStateBeforeTheMainWindow) {
  std::vector<std::pair<char, int>> heard;
  const HWND popup = AllocateHWnd("PopUpSink", [&](UINT m, WPARAM w, LPARAM) -> LRESULT {
    if (m == WM_DIALER_MAILSTATE) heard.emplace_back('p', static_cast<int>(w));
    return 0;
  });
  const HWND main = AllocateHWnd("MainSink", [&](UINT m, WPARAM w, LPARAM) -> LRESULT {
    if (m == WM_DIALER_MAILSTATE) heard.emplace_back('m', static_cast<int>(w));
    return 0;
  });
  handler_->NotifyWindows[0] = popup;
  handler_->NotifyWindows[1] = main;
  handler_->Notify(1);
  handler_->Notify(2);
  ProcessMessages();
  EXPECT_EQ(heard, (std::vector<std::pair<char, int>>{{'p', 1}, {'m', 1}, {'p', 2}, {'m', 2}}));
  handler_->NotifyWindows[0] = 0;
  handler_->NotifyWindows[1] = window_;
  DeallocateHWnd(popup);
  DeallocateHWnd(main);
}

TEST_F(MailHandlerBehaviour, TheSameIntervalAgainKeepsTheTimerRunning) {
  handler_->SetInterval(900);
  const int32_t id = handler_->TimerID;
  ASSERT_NE(id, 0);
  Beat();  // the first firing: a check of no account
  Run();
  EXPECT_EQ(states_, (std::vector<int>{0, 2}));
  states_.clear();
  Beat(100000);
  handler_->SetInterval(900);
  EXPECT_EQ(handler_->TimerID, id);
  Beat();
  Run();
  EXPECT_TRUE(states_.empty());
}

}  // namespace
