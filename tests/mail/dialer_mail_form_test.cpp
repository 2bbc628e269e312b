/*
 * Runs the mail pop-up's logic without a window: the fixture fills a message handler with two
 * accounts and three messages, and the tests call the logic object as a window would and read its
 * public fields. The handler must be attached and the list built, by MailState or RefreshList,
 * before a row can be looked up or selected. The rows hold copies of the messages, so a change in
 * the handler shows only after the next refresh. The sort order is kept in globals shared by all
 * logic objects, which is why it is reset before each test.
 */
#include "mail/dialer_mail_form.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "mail/mail_client_hdl.h"
#include "platform/datetime.h"
#include "platform/ui/ui.h"

namespace {

// Global because an account is given a client class, not an object, so a test has no client of its
// own to ask.
std::vector<std::string> g_launched;

class RecordingClient : public TMailClient {
 public:
  static constexpr const char* ClassName = "RecordingClient";
  // The call is recorded before the throw, so even a failed launch leaves an entry.
  void Launch(const std::string& UID, const std::string& MessageID, const std::string&,
              const std::string&) override {
    g_launched.push_back(UID + "|" + MessageID);
    if (UID == "boom") throw mchdl_WebmailerException("kaputt");
  }
};

class MailFormLogicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUI(&ui_);
    // These globals outlive a test. Without the reset, the order left by one test would decide the
    // row numbers in the next.
    SortColumn = 0;
    SortAscending = true;
    FirstSort = true;
    g_launched.clear();
    handler_ = std::make_unique<TServerMessageHandler>(0, nullptr);
    linked_ = AddAccount("Zeta", true);
    plain_ = AddAccount("alpha", false);
    // The data gives the columns different orders: by date u3, u1, u2, by size u2, u1, u3. Only
    // the account titles depend on ignoring case, as a plain byte comparison would put "Zeta"
    // before "alpha".
    Mail(linked_, "u1", "bob@x", "Hallo", EncodeDateTime(2004, 3, 1, 10, 0, 0), 300);
    Mail(plain_, "u2", "Anna@x", "zzz", EncodeDateTime(2004, 3, 2, 9, 30, 5), 50);
    Mail(linked_, "u3", "carl@x", "Abc", EncodeDate(2004, 2, 28), 1200);
    logic_.MailHandler = handler_.get();
    // Both callbacks read the fixture's fields when they are called, so a test can go offline
    // later by setting online_.
    logic_.ControllerOnline = [this] { return online_; };
    logic_.OwnAddress = [this] { return address_; };
  }
  // The global must not keep pointing at ui_, which dies with the fixture.
  void TearDown() override { SetUI(nullptr); }

  TMailServerAccount* AddAccount(const std::string& Title, bool Link) {
    auto A = std::make_unique<TMailServerAccount>();
    A->Title = Title;
    A->LinkClient = Link;
    A->ClientClass = MailClientClassOf<RecordingClient>();
    // The list takes over the account; the returned pointer is only borrowed and is of no use once
    // the accounts are replaced.
    return handler_->Accounts.Add(std::move(A));
  }
  void Mail(TMailServerAccount* Account, const std::string& UID, const std::string& From,
            const std::string& Subject, TDateTime Date, int32_t Size) {
    auto* I = new TServerMessageItem;
    I->Account = Account;
    I->Msg->UID = UID;
    I->Msg->MessageID = "<" + UID + "@id>";
    I->Msg->From = From;
    I->Msg->Subject = Subject;
    I->Msg->Date = Date;
    I->Size = Size;
    handler_->Messages->Add(I);
  }
  std::vector<std::string> UIDs() const {
    std::vector<std::string> r;
    for (auto& R : logic_.Rows) r.push_back(R.Item->Msg->UID);
    return r;
  }
  // A row number holds only until the next sort or refresh; -1 means that no row has this UID.
  int RowOf(const std::string& UID) const {
    for (size_t i = 0; i < logic_.Rows.size(); ++i)
      if (logic_.Rows[i].Item->Msg->UID == UID) return static_cast<int>(i);
    return -1;
  }

  ScriptedUI ui_;
  std::unique_ptr<TServerMessageHandler> handler_;
  TMailServerAccount* linked_ = nullptr;
  TMailServerAccount* plain_ = nullptr;
  // Declared after handler_, so it is destroyed first, while the handler it points to still
  // exists.
  TDialer_MailFormLogic logic_;
  bool online_ = true;
  std::string address_ = "10.1.2.3";
};

TEST_F(MailFormLogicTest, RowsShowTheCopiesAndTheFirstListIsNewestFirst) {
  logic_.MailState(2);
  ASSERT_EQ(UIDs(), (std::vector<std::string>{"u2", "u1", "u3"}));
  const auto& R = logic_.Rows[0];
  EXPECT_EQ(R.Caption, "alpha");
  EXPECT_EQ(R.SubItems[0], "Anna@x");
  EXPECT_EQ(R.SubItems[1], "zzz");
  EXPECT_EQ(R.SubItems[2], "02.03.2004 09:30:05");
  EXPECT_EQ(R.SubItems[3], "50");
  // A date without a time of day is shown without "00:00:00".
  EXPECT_EQ(logic_.Rows[2].SubItems[2], "28.02.2004");
  EXPECT_EQ(SortColumn, 3);
  EXPECT_FALSE(SortAscending);
  // The copies are the form's own: the handler's list is untouched.
  EXPECT_NE(logic_.Rows[0].Item, handler_->Messages->Get(1));

  // Clicking the sorted column reverses it; another column starts ascending.
  struct Step {
    // Column 0 is the caption and column n is SubItems[n-1], so 3 is the date and 4 the size.
    int Column;
    std::vector<std::string> Order;
    bool Ascending;
  };
  // The steps build on each other: the second click on column 1 reverses it only because the first
  // one made it the sorted column.
  const Step steps[] = {
      {3, {"u3", "u1", "u2"}, true},
      {1, {"u2", "u1", "u3"}, true},  // "Anna" before "bob" regardless of case
      {1, {"u3", "u1", "u2"}, false},
      {4, {"u2", "u1", "u3"}, true},
      {0, {"u2", "u1", "u3"}, true},  // "alpha" before "Zeta"; equal captions keep order
      {2, {"u3", "u1", "u2"}, true},
  };
  for (const auto& S : steps) {
    logic_.ColumnClick(S.Column);
    EXPECT_EQ(UIDs(), S.Order) << "column " << S.Column;
    EXPECT_EQ(SortAscending, S.Ascending);
    EXPECT_EQ(SortColumn, S.Column);
  }
  // The order outlives the window: a later list keeps it.
  TDialer_MailFormLogic other;
  other.MailHandler = handler_.get();
  other.RefreshList();
  // Were the new object to count as a first list again, this would be back at 3, descending.
  EXPECT_EQ(SortColumn, 2);
  EXPECT_TRUE(SortAscending);
}

TEST_F(MailFormLogicTest, StatesSetTextBusyAndNotification) {
  struct Case {
    WPARAM State;
    const char* Text;
    bool Busy;
    bool Notify;
  };
  // State 9 is unknown and must change nothing. It follows a 0, so the text and the busy flag left
  // by that state show that they were kept.
  const Case cases[] = {{0, "Aktualisiere...", true, false}, {1, "Neue E-Mails!", false, true},
                        {2, "StandBy", false, false},        {3, "Online", false, false},
                        {0, "Aktualisiere...", true, false}, {9, "Aktualisiere...", true, false},
                        {4, "Offline", false, false}};
  for (const auto& C : cases) {
    EXPECT_EQ(logic_.MailState(C.State), C.Notify) << C.State;
    EXPECT_EQ(logic_.StatusText, C.Text) << C.State;
    EXPECT_EQ(logic_.Busy, C.Busy) << C.State;
    EXPECT_EQ(logic_.Rows.size(), 3u);
  }
  // This suppresses only the notification; the status text still changes.
  handler_->ShowWindow = false;
  EXPECT_FALSE(logic_.MailState(1));
  EXPECT_EQ(logic_.StatusText, "Neue E-Mails!");

  TDialer_MailFormLogic none;  // no handler: nothing changes
  EXPECT_FALSE(none.MailState(1));
  EXPECT_EQ(none.StatusText, "StandBy");
  EXPECT_TRUE(none.Rows.empty());
}

TEST_F(MailFormLogicTest, TimerFadesHidesOrKeepsTheWindow) {
  logic_.FormShow({});
  EXPECT_EQ(logic_.TimerInterval, 5000);
  EXPECT_TRUE(logic_.TimerEnabled);

  // Fading: first tick starts the fade, then 255 steps, then hide.
  EXPECT_EQ(logic_.TimerTimer(), TDialer_MailFormLogic::TimerResult::None);
  EXPECT_TRUE(logic_.Fading);
  EXPECT_EQ(logic_.TimerInterval, 10);
  // Each tick takes 1 off the opacity: 255 - 100 = 155.
  for (int i = 0; i < 100; ++i) logic_.TimerTimer();
  EXPECT_EQ(logic_.Alpha, 155);
  // A mouse move stops the fade and keeps the window 10 s more.
  logic_.Restart();
  EXPECT_EQ(logic_.Alpha, 255);
  EXPECT_FALSE(logic_.Fading);
  EXPECT_EQ(logic_.TimerInterval, 10000);
  // This tick only starts the fade again, so it is not counted below.
  logic_.TimerTimer();
  int ticks = 0;
  while (logic_.TimerTimer() == TDialer_MailFormLogic::TimerResult::None && ticks < 1000) ++ticks;
  // 255 ticks bring the opacity from 255 to 0, and the one after them returns Hide. The limit of
  // 1000 ends the loop if Hide never comes.
  EXPECT_EQ(ticks, 255);
  EXPECT_EQ(logic_.Alpha, 0);
  EXPECT_FALSE(logic_.TimerEnabled);

  // Without fading the window goes at once; with HideWindow off, never.
  logic_.FormShow({});
  handler_->Fadeout = false;
  EXPECT_EQ(logic_.TimerTimer(), TDialer_MailFormLogic::TimerResult::Hide);
  handler_->Fadeout = true;
  logic_.CanFade = false;
  EXPECT_EQ(logic_.TimerTimer(), TDialer_MailFormLogic::TimerResult::Hide);
  handler_->HideWindow = false;
  // 300 ticks are more than a whole fade needs, so a fade started by mistake would show in the
  // opacity.
  for (int i = 0; i < 300; ++i)
    EXPECT_EQ(logic_.TimerTimer(), TDialer_MailFormLogic::TimerResult::None);
  EXPECT_EQ(logic_.Alpha, 255);
}

TEST_F(MailFormLogicTest, ButtonsFollowReachSelectionAndLinkedClient) {
  logic_.MailState(2);
  // Newest first puts u2 in row 0 and u1 in row 1. Nothing below sorts again, so the numbers stay
  // valid.
  int linkedRow = RowOf("u1"), plainRow = RowOf("u2");
  struct Case {
    bool Online, AllowDial;
    std::vector<int> Sel;
    bool Launching;
    bool Update, Delete, Client;
  };
  // Updating and deleting need a connection or leave to dial; starting the client needs a real
  // connection. A launch in progress blocks only the client button.
  const Case cases[] = {
      {true, false, {}, false, true, false, false},
      {true, false, {linkedRow}, false, true, true, true},
      {true, false, {plainRow}, false, true, true, false},
      {true, false, {linkedRow, plainRow}, false, true, true, false},
      {true, false, {linkedRow}, true, true, true, false},
      {false, true, {linkedRow}, false, true, true, false},
      {false, false, {linkedRow}, false, false, false, false},
  };
  for (const auto& C : cases) {
    online_ = C.Online;
    handler_->AllowDial = C.AllowDial;
    logic_.Launching = C.Launching;
    logic_.UpdateButtons(C.Sel);
    EXPECT_EQ(logic_.UpdateEnabled, C.Update);
    EXPECT_EQ(logic_.DeleteEnabled, C.Delete);
    EXPECT_EQ(logic_.ClientStartEnabled, C.Client);
  }
  // No active account: nothing to update or delete.
  online_ = true;
  logic_.Launching = false;
  // An inactive account still lets its client be started, as the last check shows.
  linked_->Active = plain_->Active = false;
  logic_.UpdateButtons({linkedRow});
  EXPECT_FALSE(logic_.UpdateEnabled);
  EXPECT_FALSE(logic_.DeleteEnabled);
  EXPECT_TRUE(logic_.ClientStartEnabled);
}

TEST_F(MailFormLogicTest, DeleteAsksAndMarksOnlyTheSelectedCopies) {
  logic_.MailState(2);
  int r1 = RowOf("u1"), r3 = RowOf("u3");
  // The answer must be queued before the click that asks the question.
  ui_.PushAnswer(IDNO);
  logic_.DeleteClick({r1, r3});
  ASSERT_EQ(ui_.Boxes().size(), 1u);
  const auto B = ui_.Boxes()[0];
  EXPECT_EQ(B.text,
            "Sollen die ausgewählten E-Mails wirklich endgültig vom Server gelöscht werden?");
  EXPECT_EQ(B.caption, "Löschen bestätigen");
  EXPECT_EQ(B.flags, MB_YESNO | MB_ICONQUESTION | MB_SYSTEMMODAL);
  EXPECT_TRUE(handler_->Jobs.empty());
  // The copies are marked although the answer was No; what the No prevents is the delete job.
  for (auto& R : logic_.Rows)
    EXPECT_EQ(R.Item->MarkedForDelete, R.Item->Msg->UID != "u2") << R.Item->Msg->UID;
  for (int i = 0; i < handler_->Messages->Count(); ++i)
    EXPECT_FALSE(handler_->Messages->Get(i)->MarkedForDelete);

  // Nothing selected: no question.
  ui_.Clear();
  // An empty selection still clears the marks left from the call before.
  logic_.DeleteClick({});
  EXPECT_TRUE(ui_.Boxes().empty());
  for (auto& R : logic_.Rows) EXPECT_FALSE(R.Item->MarkedForDelete);
}

TEST_F(MailFormLogicTest, OpeningAMailStartsTheAccountsProgramOnce) {
  logic_.MailState(2);
  // With several rows, the first one in the list counts.
  std::vector<int> sel = {RowOf("u3"), RowOf("u1")};
  // The selection is {2, 1}, since u1 stands above u3. Starting u1 shows that the lowest row
  // counts, not the first number passed.
  logic_.Launch(sel);
  ASSERT_EQ(g_launched.size(), 1u);
  EXPECT_EQ(g_launched[0], sel[0] < sel[1] ? "u3|<u3@id>" : "u1|<u1@id>");
  EXPECT_FALSE(logic_.Launching);

  // An account without a linked program starts nothing.
  g_launched.clear();
  logic_.Launch({RowOf("u2")});
  EXPECT_TRUE(g_launched.empty());

  // A launcher's error passes on, and the window can launch again.
  Mail(linked_, "boom", "x", "y", 1.0, 1);
  // The new message gets a row only through this refresh.
  logic_.RefreshList();
  // Enables the client button first, so that the last check shows it was restored after the
  // exception.
  logic_.UpdateButtons({RowOf("boom")});
  EXPECT_THROW(logic_.Launch({RowOf("boom")}), mchdl_WebmailerException);
  EXPECT_FALSE(logic_.Launching);
  EXPECT_TRUE(logic_.ClientStartEnabled);
}

TEST_F(MailFormLogicTest, CopiesOfReplacedAccountsAreNotUsed) {
  logic_.MailState(2);
  int row = RowOf("u1");
  TMailServerAccountList fresh;
  auto A = std::make_unique<TMailServerAccount>();
  A->Title = "neu";
  fresh.Add(std::move(A));
  // No refresh follows, so the row number found above still fits the old copies.
  handler_->ReplaceAccounts(std::move(fresh));
  // The form still holds copies whose account is gone.
  logic_.UpdateButtons({row});
  EXPECT_FALSE(logic_.ClientStartEnabled);
  // Launch has to check the account itself and cannot rely on the disabled button.
  logic_.Launch({row});
  EXPECT_TRUE(g_launched.empty());
}

}  // namespace
