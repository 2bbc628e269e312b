// What the running timer service costs: a due event wakes the main thread
// once, from its own wait, and no other thread at all.
#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "foundation/dialer_sync.h"
#include "platform/kernel/kernel.h"
#include "platform/messages/messages.h"

namespace {

constexpr UINT kTrafficTick = WM_USER + 19;  // 1043
constexpr UINT kLedTick = WM_USER + 22;      // 1046

// Counts the wakes of the event loop that other threads ask for (a post of
// the main thread to itself wakes no thread) and runs nothing itself: the
// layer's own waits drive the queue, as they do inside Qt's.
class CountingPump : public MessagePump {
 public:
  CountingPump() { SetMessagePump(this); }
  ~CountingPump() override { SetMessagePump(nullptr); }
  void Wake() override {
    if (!IsMainThread()) ++wakes;
  }
  void ProcessEvents() override {}
  void WakeAt(MainClock::time_point) override { ++alarms; }

  std::atomic<int> wakes{0};
  int alarms = 0;
};

int ThreadCount() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

TEST(DialerTimerWakes, DueEventsWakeOnlyTheMainThreadAndOnlyWhenDue) {
  SetMainThread();
  ResetClock();  // real time: the service plans on the steady clock
  std::vector<UINT> got;
  const HWND wnd = AllocateHWnd("TDialerTimerWakesTest", [&](UINT msg, WPARAM, LPARAM) -> LRESULT {
    got.push_back(msg);
    return 0;
  });
  CountingPump pump;
  ProcessMessages();  // what installing the pump queued
  const int wakesBefore = pump.wakes;

  const int threads = ThreadCount();
  CreateDialerTimer();
  EXPECT_EQ(ThreadCount(), threads) << "the service ticks without a thread of its own";
  DialerTimer->AddEvent(60, kLedTick, wnd, true, true);
  DialerTimer->AddEvent(1000, kTrafficTick, wnd, true, false);  // disabled: never due

  for (int i = 0; i < 400 && got.size() < 6; ++i) WaitAndProcessMessages(50);
  ASSERT_GE(got.size(), 6u);
  for (UINT m : got) EXPECT_EQ(m, kLedTick);
  // Every tick fired something: none between due points, none for the
  // disabled event; the loop was told each next time once, woken for none.
  const uint64_t beats = DialerTimer->BeatCount();
  EXPECT_LE(beats, got.size() + 1);
  EXPECT_EQ(pump.wakes, wakesBefore) << "a firing came through another thread";
  EXPECT_LE(static_cast<uint64_t>(pump.alarms), 2 * beats + 3);

  FreeDialerTimer();
  // Nothing of the service stays queued.
  const size_t fired = got.size();
  for (int i = 0; i < 3; ++i) WaitAndProcessMessages(60);
  EXPECT_EQ(got.size(), fired);
  DeallocateHWnd(wnd);
}

}  // namespace
