#include "foundation/dialer_sync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/messages/messages.h"

namespace {

constexpr UINT kCtrlTimer = WM_USER + 4;      // 1028
constexpr UINT kTrafficTick = WM_USER + 19;   // 1043
constexpr UINT kLedTick = WM_USER + 22;       // 1046
constexpr UINT kTariffChange = WM_USER + 14;  // 1038

class DialerTimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMainThread();
    SetClock({[this] { return tick; }, [this] { return now; }});
    wnd = AllocateHWnd("TDialerTimerTest", [this](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      got.emplace_back(msg, static_cast<int32_t>(w));
      EXPECT_EQ(l, 0);
      if (onMessage) onMessage(msg, static_cast<int32_t>(w));
      return 0;
    });
  }
  void TearDown() override {
    DeallocateHWnd(wnd);
    ResetClock();
  }
  // Ticks every 50 ms for the given time; returns what arrived meanwhile.
  std::vector<std::pair<UINT, int32_t>> Run(TDialerTimer& t, int ms) {
    got.clear();
    for (int i = 0; i < ms / 50; ++i) {
      tick += 50;
      t.Tick();
    }
    return std::move(got);
  }

  DWORD tick = 0;  // just after system start: no event may depend on a large tick
  double now = 38000.5;
  HWND wnd = 0;
  std::vector<std::pair<UINT, int32_t>> got;
  std::function<void(UINT, int32_t)> onMessage;
};

using Fired = std::vector<std::pair<UINT, int32_t>>;

}  // namespace

TEST_F(DialerTimerTest, IntervalsBelowTheTickAreRefused) {
  TDialerTimer t(false);
  EXPECT_EQ(t.AddEvent(49, kCtrlTimer, wnd, false, true), 0);
  EXPECT_EQ(Run(t, 500), Fired{});
  const int32_t id = t.AddEvent(50, kCtrlTimer, wnd, false, true);
  EXPECT_GE(id, 1);
  EXPECT_LE(id, 9999);
  ASSERT_NE(t.FindEvent(id), nullptr);
  EXPECT_EQ(t.FindEvent(id)->Message, kCtrlTimer);
}

TEST_F(DialerTimerTest, FirstFiringWithAndWithoutDelay) {
  TDialerTimer t(false);
  const int32_t ctrl = t.AddEvent(1000, kCtrlTimer, wnd, false, true);
  const int32_t traffic = t.AddEvent(1000, kTrafficTick, wnd, true, true);
  // Without delay at the first tick; the handler ran inside the tick.
  tick += 50;
  t.Tick();
  EXPECT_EQ(got, (Fired{{kCtrlTimer, ctrl}}));
  // With delay only when more than the interval has passed (strictly).
  EXPECT_EQ(Run(t, 950), Fired{});
  EXPECT_EQ(Run(t, 50), (Fired{{kTrafficTick, traffic}}));
  EXPECT_EQ(Run(t, 50), (Fired{{kCtrlTimer, ctrl}}));
  EXPECT_EQ(Run(t, 1000), (Fired{{kTrafficTick, traffic}}));
}

TEST_F(DialerTimerTest, PeriodIsTheIntervalBroughtUpToTheTick) {
  TDialerTimer t(false);
  // Due once more than the interval has passed, so the period is the next
  // multiple of the 50 ms tick above the interval.
  struct {
    int32_t interval, period;
  } cases[] = {{60, 100}, {50, 100}, {100, 150}, {1000, 1050}};
  for (const auto& c : cases) {
    const int32_t id = t.AddEvent(c.interval, kLedTick, wnd, true, true);
    EXPECT_EQ(Run(t, 10500).size(), static_cast<size_t>(10500 / c.period)) << c.interval;
    t.RemoveEvent(id);
  }
  // Across the wrap of the 32-bit tick the period stays the same.
  tick = 0xFFFFFFFFu - 2000;
  const int32_t id = t.AddEvent(60, kLedTick, wnd, true, true);
  EXPECT_EQ(Run(t, 5000).size(), 50u);  // every 100 ms
  t.RemoveEvent(id);
}

TEST_F(DialerTimerTest, DisableRemoveAndUnknownIdentifiers) {
  TDialerTimer t(false);
  const int32_t off = t.AddEvent(100, kCtrlTimer, wnd, false, false);
  const int32_t on = t.AddEvent(100, kTrafficTick, wnd, false, true);
  EXPECT_EQ(Run(t, 50), (Fired{{kTrafficTick, on}}));
  t.DisableEvent(on);
  EXPECT_EQ(Run(t, 1000), Fired{});
  ASSERT_NE(t.FindEvent(on), nullptr);  // still in the list
  EXPECT_FALSE(t.FindEvent(on)->Enabled);
  t.FindEvent(off)->Enabled = true;
  EXPECT_EQ(Run(t, 50), (Fired{{kCtrlTimer, off}}));

  const int32_t unknown = (off % 9999) + 1 == on ? (on % 9999) + 1 : (off % 9999) + 1;
  t.DisableEvent(unknown);
  t.RemoveEvent(unknown);
  EXPECT_EQ(Run(t, 150), (Fired{{kCtrlTimer, off}}));
  t.RemoveEvent(off);
  EXPECT_EQ(t.FindEvent(off), nullptr);
  EXPECT_NE(t.FindEvent(on), nullptr);
  EXPECT_EQ(Run(t, 500), Fired{});
}

TEST_F(DialerTimerTest, OneShotFiresOnceAtItsTime) {
  TDialerTimer t(false);
  const int32_t past = t.AddOneShot(kTariffChange, wnd, now - 1.0);
  const int32_t later = t.AddOneShot(kTariffChange, wnd, now + 1.0 / 24);  // in one hour
  EXPECT_EQ(Run(t, 50), (Fired{{kTariffChange, past}}));
  EXPECT_EQ(Run(t, 500), Fired{});
  ASSERT_NE(t.FindEvent(past), nullptr);  // stays, disabled, until its owner removes it
  EXPECT_FALSE(t.FindEvent(past)->Enabled);
  now += 1.0 / 24;
  EXPECT_EQ(Run(t, 500), (Fired{{kTariffChange, later}}));
}

TEST_F(DialerTimerTest, IdentifiersAreUniqueUntilAllAreTaken) {
  TDialerTimer t(false);
  std::set<int32_t> ids;
  for (int i = 0; i < 9999; ++i) {
    const int32_t id = i % 2 ? t.AddEvent(1000, kCtrlTimer, wnd, true, false)
                             : t.AddOneShot(kTariffChange, wnd, now + 1);
    ASSERT_GE(id, 1);
    ASSERT_LE(id, 9999);
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 9999u);
  EXPECT_EQ(t.AddEvent(1000, kCtrlTimer, wnd, true, true), 0);
  EXPECT_EQ(t.AddOneShot(kTariffChange, wnd, now), 0);
  EXPECT_EQ(t.NewEventID(), 0);
  // A freed identifier can be handed out again.
  t.RemoveEvent(1234);
  EXPECT_EQ(t.NewEventID(), 1234);
}

TEST_F(DialerTimerTest, HandlersMayChangeTheListOrFreeTheService) {
  CreateDialerTimer(false);
  ASSERT_NE(DialerTimer, nullptr);
  const int32_t first = DialerTimer->AddEvent(100, kCtrlTimer, wnd, false, true);
  DialerTimer->AddEvent(100, kTrafficTick, wnd, false, true);
  int32_t added = 0;
  onMessage = [&](UINT msg, int32_t id) {
    if (msg == kCtrlTimer) {
      DialerTimer->RemoveEvent(id);
      added = DialerTimer->AddEvent(100, kLedTick, wnd, false, true);
    }
    if (msg == kLedTick) FreeDialerTimer();
  };
  tick += 50;
  DialerTimer->Tick();
  EXPECT_EQ(got.size(), 2u);
  EXPECT_EQ(DialerTimer->FindEvent(first), nullptr);
  ASSERT_NE(added, 0);
  tick += 50;
  DialerTimer->Tick();  // the new event fires and its handler frees the service
  EXPECT_EQ(DialerTimer, nullptr);
  FreeDialerTimer();
}

TEST_F(DialerTimerTest, TicksByItselfOnTheMainThread) {
  ResetClock();  // the beat is real time
  CreateDialerTimer();
  const int32_t id = DialerTimer->AddEvent(50, kCtrlTimer, wnd, false, true);
  for (int i = 0; i < 200 && got.size() < 3; ++i) WaitAndProcessMessages(100);
  EXPECT_GE(got.size(), 3u);
  EXPECT_EQ(got[0], (std::pair<UINT, int32_t>(kCtrlTimer, id)));
  FreeDialerTimer();
  // A beat still queued finds the service gone.
  got.clear();
  for (int i = 0; i < 3; ++i) WaitAndProcessMessages(60);
  EXPECT_TRUE(got.empty());
}

// The beat wakes only where MsUntilDue says: driven that way on the injected
// clock, every event fires at the same grid point as with a tick every 50 ms.
TEST_F(DialerTimerTest, SleepingUntilDueKeepsEveryFiringOnTheGrid) {
  using Timed = std::vector<std::pair<DWORD, UINT>>;
  const double msDay = 86400000.0;
  const DWORD tick0 = 1000000;
  const double now0 = now;
  auto setUp = [&](TDialerTimer& t) {
    tick = tick0;
    now = now0;
    t.AddEvent(1000, kCtrlTimer, wnd, false, true);
    t.AddEvent(3000, kTrafficTick, wnd, true, true);
    t.AddEvent(60, kLedTick, wnd, true, false);  // disabled: never wakes the beat
    t.AddOneShot(kTariffChange, wnd, now + 777 / msDay);
    t.AddOneShot(kTariffChange, wnd, now + 1);  // tomorrow
  };
  auto timed = [&] {
    Timed out;
    for (const auto& g : got) out.emplace_back(tick - tick0, g.first);
    got.clear();
    return out;
  };
  const DWORD span = 10000;

  Timed everyTick;
  {
    TDialerTimer t(false);
    setUp(t);
    got.clear();
    while (tick - tick0 < span) {
      tick += 50;
      now += 50 / msDay;
      t.Tick();
      for (const auto& f : timed()) everyTick.push_back(f);
    }
  }
  Timed sleeping;
  int wakeups = 0;
  {
    TDialerTimer t(false);
    setUp(t);
    got.clear();
    for (;;) {
      const int64_t ms = t.MsUntilDue();
      ASSERT_GE(ms, 0) << "the one-shot of tomorrow keeps something pending";
      // The first grid point at or after the due time, at least the next one.
      const DWORD step = static_cast<DWORD>(std::max<int64_t>(1, (ms + 49) / 50) * 50);
      if (tick - tick0 + step > span) break;
      tick += step;
      now += step / msDay;
      t.Tick();
      ++wakeups;
      for (const auto& f : timed()) sleeping.push_back(f);
    }
  }
  EXPECT_EQ(sleeping, everyTick);
  std::set<DWORD> firingPoints;
  for (const auto& f : everyTick) firingPoints.insert(f.first);
  ASSERT_FALSE(firingPoints.empty());
  // Besides the firings only the far one-shot's look at the clock.
  EXPECT_LE(wakeups, static_cast<int>(firingPoints.size() + span / TDialerTimer::OneShotRecheck));
}

TEST_F(DialerTimerTest, BeatSleepsWhileNothingIsDue) {
  ResetClock();  // the beat is real time
  CreateDialerTimer();
  // Nothing registered, then only a disabled event: no tick at all.
  WaitAndProcessMessages(300);
  const int32_t id = DialerTimer->AddEvent(200, kCtrlTimer, wnd, true, false);
  WaitAndProcessMessages(300);
  EXPECT_EQ(DialerTimer->BeatCount(), 0u);
  // Enabled behind the service's back and announced: the beat wakes for it,
  // and then only around its firings, not every 50 ms.
  DialerTimer->FindEvent(id)->Enabled = true;
  DialerTimer->EventChanged();
  for (int i = 0; i < 200 && got.size() < 3; ++i) WaitAndProcessMessages(50);
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ(got[0], (std::pair<UINT, int32_t>(kCtrlTimer, id)));
  EXPECT_LE(DialerTimer->BeatCount(), 2 * got.size());
  FreeDialerTimer();
}
