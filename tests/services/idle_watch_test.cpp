#include "services/idle_watch.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "engine/dialer_all_settings.h"
#include "foundation/log_file_thread.h"
#include "platform/ui/ui.h"
#include "support/fake_online_context.h"

namespace {

using kalvar::test::FakeOnlineContext;

// Answers from a queue (keep when empty) and may let time pass while "shown".
class ScriptedIdleDialog : public TIdleDisconnectDialog {
 public:
  bool Execute(const std::string& IdleText, TUICancel& Cancel) override {
    Shown.push_back(IdleText);
    Tokens.push_back(&Cancel);
    if (WhileShown) WhileShown();
    if (Answers.empty()) return false;
    const bool answer = Answers.front();
    Answers.pop_front();
    return answer;
  }
  std::deque<bool> Answers;
  std::vector<std::string> Shown;
  std::vector<TUICancel*> Tokens;
  std::function<void()> WhileShown;
};

class IdleWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx.now = 0;
    ctx.UseTrafficCounters();
    DebugLogEnabled = true;
    SetIdleDisconnectDialog(&dialog);
    Common().IdleLevel = 500;
    Common().IdleDisconnect = 86400;
  }
  void TearDown() override {
    SetIdleDisconnectDialog(nullptr);
    DebugLogEnabled = false;
  }
  TDialerCommonSettings& Common() { return *ctx.Settings().CommonSettings(); }

  // What the connect jobs and a first pass leave: the idle period starts now,
  // and the counters as they are now are the baseline.
  void Connect(DWORD tick) {
    ctx.now = tick;
    ctx.State().LastTrafficTick = tick;
    TakeTrafficSnapshot(ctx);
  }
  // One while-online pass as far as the idle watch takes part in it.
  void PassAt(DWORD tick) {
    ctx.now = tick;
    WatchIdleConnection(ctx);
    TakeTrafficSnapshot(ctx);
  }

  FakeOnlineContext ctx;
  ScriptedIdleDialog dialog;
};

TEST_F(IdleWatchTest, ActivityIsTwiceTheLevelMeasuredAcrossCounterWraps) {
  struct Case {
    const char* name;
    int32_t level;
    uint32_t received0, sent0;  // at the previous pass
    uint32_t received1, sent1;  // at this pass
    bool activity;
    uint32_t logged;  // the amount in the debug line when activity
  };
  const Case cases[] = {
      {"just below twice the level", 500, 100, 100, 1099, 100, false, 0},
      {"exactly twice the level", 500, 100, 100, 1000, 200, true, 1000},
      {"both directions together", 500, 0, 0, 600, 400, true, 1000},
      {"nothing moved", 500, 7, 7, 7, 7, false, 0},
      // The counter passes 2^32: the bytes across the wrap are the amount.
      {"wrap past 2^32", 500, 0xFFFFFE00u, 0, 0x1E8, 0, true, 1000},
      {"wrap past 2^32, too little", 500, 0xFFFFFE00u, 0, 0x1E7, 0, false, 0},
      // Totals beyond 2^31 are ordinary numbers, not negative ones.
      {"total passes 2^31", 500, 0x7FFFFE00u, 0, 0x800001E8u, 0, true, 1000},
      {"total passes 2^31, too little", 500, 0x7FFFFE00u, 0, 0x800001E7u, 0, false, 0},
      // Received plus sent exceeds 2^32.
      {"sum of the counters wraps", 500, 0xC0000000u, 0x40000000u, 0xC0000000u, 0x400003E8u, true,
       1000},
      // A counter that starts again lower looks like a wrap: a large amount.
      {"counter restarted lower", 500, 5000, 0, 100, 0, true, 0xFFFFECDCu},
      // Twice the largest level does not fit 32 bits; nothing overflows.
      {"largest level", INT32_MAX, 0, 0, 1000, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ctx.Reset();
    Common().IdleLevel = c.level;
    ctx.received = c.received0;
    ctx.sent = c.sent0;
    Connect(1000);
    ctx.received = c.received1;
    ctx.sent = c.sent1;
    PassAt(121000);
    EXPECT_EQ(ctx.State().LastTrafficTick, c.activity ? 121000u : 1000u);
    EXPECT_EQ(ctx.State().BytesReceived, c.received1);
    EXPECT_EQ(ctx.State().BytesSent, c.sent1);
    EXPECT_EQ(ctx.State().PreviousTrafficTotal, c.received1 + c.sent1);
    EXPECT_EQ(ctx.log.Has("Traffic erkannt"), c.activity);
    if (c.activity) {
      EXPECT_EQ(ctx.log.Lines(),
                std::vector<std::string>{"Traffic erkannt: " + std::to_string(c.logged)});
    }
    EXPECT_TRUE(dialog.Shown.empty());
  }
}

TEST_F(IdleWatchTest, CountdownAfterTheIdleTimeKeptStartsANewPeriodDisconnectOnlyOnce) {
  // Also across the wrap of the 32-bit tick.
  for (DWORD start : {DWORD{5000}, DWORD{0xFFFF0000u}}) {
    SCOPED_TRACE(start);
    ctx.Reset();
    dialog = ScriptedIdleDialog{};
    Common().IdleDisconnect = 90;
    Connect(start);
    // Idle, but not yet 90 s.
    PassAt(start + 89999);
    EXPECT_TRUE(dialog.Shown.empty());
    // 90 s: the countdown, with whole minutes (90 div 60).
    dialog.Answers = {false};
    DWORD answered = 0;
    dialog.WhileShown = [&] {
      *ctx.now += 15000;  // the user takes 15 s to answer
      answered = *ctx.now;
    };
    PassAt(start + 90000);
    ASSERT_EQ(dialog.Shown, std::vector<std::string>{"1 min"});
    EXPECT_EQ(ctx.mainThreadRuns, 1);
    EXPECT_EQ(dialog.Tokens.front(), &ctx.cancel);
    EXPECT_TRUE(ctx.posted.empty());
    // Kept: the new period runs from the answer.
    EXPECT_EQ(ctx.State().LastTrafficTick, answered);
    dialog.WhileShown = nullptr;
    PassAt(answered + 89999);
    EXPECT_EQ(dialog.Shown.size(), 1u);
    dialog.Answers = {true};
    PassAt(answered + 90000);
    ASSERT_EQ(dialog.Shown.size(), 2u);
    EXPECT_EQ(ctx.posted, std::vector<WPARAM>{5});
    EXPECT_TRUE(ctx.State().IdleDisconnectDone);
    EXPECT_TRUE(ctx.log.Has(
        "Verbindung seit 1 min ohne Datenaufkommen. Automatische Trennung wird eingeleitet..."));
    // The hang-up takes its time: no second countdown, no second command.
    PassAt(answered + 300000);
    PassAt(answered + 900000);
    EXPECT_EQ(dialog.Shown.size(), 2u);
    EXPECT_EQ(ctx.posted.size(), 1u);
  }
}

TEST_F(IdleWatchTest, NoIdlePeriodBeforeTheConnectTick) {
  // Without the connect's tick there is no idle period to count.
  Common().IdleDisconnect = 90;
  ctx.now = 1000000;
  TakeTrafficSnapshot(ctx);
  PassAt(5000000);
  EXPECT_TRUE(dialog.Shown.empty());
}

TEST_F(IdleWatchTest, WithoutTrafficCallbackNothingHappens) {
  Common().IdleDisconnect = 0;
  ctx.connection.TrafficCallback = nullptr;
  ctx.State().LastTrafficTick = 1;
  ctx.State().PreviousTrafficTotal = 1234;
  PassAt(10000000);
  EXPECT_TRUE(dialog.Shown.empty());
  EXPECT_EQ(ctx.mainThreadRuns, 0);
  EXPECT_TRUE(ctx.posted.empty());
  EXPECT_EQ(ctx.State().LastTrafficTick, 1u);
  // The snapshot of a pass without callback is 0.
  EXPECT_EQ(ctx.State().PreviousTrafficTotal, 0u);
}

TEST_F(IdleWatchTest, WithoutAnInstalledDialogTheConnectionIsKept) {
  SetIdleDisconnectDialog(nullptr);
  EXPECT_FALSE(IdleDisconnectDialogInstalled());
  Common().IdleDisconnect = 60;
  Connect(1000);
  PassAt(61000);
  EXPECT_TRUE(ctx.posted.empty());
  EXPECT_FALSE(ctx.State().IdleDisconnectDone);
  EXPECT_EQ(ctx.State().LastTrafficTick, 61000u);
  SetIdleDisconnectDialog(&dialog);
  EXPECT_TRUE(IdleDisconnectDialogInstalled());
}

TEST(IdleDisconnectCountdownTest, ShowsTwentyTwiceThenCountsToZeroAndEnds) {
  TIdleDisconnectCountdown c;
  std::vector<int32_t> shown{c.Shown()};
  bool over = false;
  int ticks = 0;
  while (!over && ticks < 100) {
    over = c.Tick();
    ++ticks;
    shown.push_back(c.Shown());
  }
  std::vector<int32_t> expected{20, 20};
  for (int32_t s = 19; s >= 0; --s) expected.push_back(s);
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(ticks, 21);
  EXPECT_EQ(IdleDisconnectText("1 min", 20),
            "Die Verbindung befindet sich seit 1 min im Leerlauf. Automatische Trennung in 20 s.");
  EXPECT_EQ(IdleDisconnectCaption(), "Norlit Kalvar - automatische Trennung");
}

}  // namespace
