// Calls queued for a time on the main thread: they run from the main thread's
// own waits and cost no wake of the event loop beyond the one at their time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/messages/messages.h"

namespace {

using namespace std::chrono_literals;

// Records what the layer asks of an event loop and runs nothing itself, so
// the layer's own waits drive the queue.
class CountingPump : public MessagePump {
 public:
  CountingPump() { SetMessagePump(this); }
  ~CountingPump() override { SetMessagePump(nullptr); }
  void Wake() override { ++wakes; }
  void ProcessEvents() override {}
  void WakeAt(MainClock::time_point at) override { armed.push_back(at); }

  std::atomic<int> wakes{0};
  std::vector<MainClock::time_point> armed;
};

class QueueAtTest : public ::testing::Test {
 protected:
  void SetUp() override { SetMainThread(); }
  void TearDown() override {
    for (uint64_t id : cleanup) CancelQueuedAt(id);
    ProcessMessages();
  }
  std::vector<uint64_t> cleanup;
};

TEST_F(QueueAtTest, RunsOnTheMainThreadOnceDueAndNotBefore) {
  std::vector<int> ran;
  DWORD thread = 0;
  const uint64_t later = QueueAt(MainClock::now() + 1h, [&] { ran.push_back(2); });
  cleanup.push_back(later);
  std::thread([&] {
    QueueAt(MainClock::now(), [&] {
      ran.push_back(1);
      thread = GetCurrentThreadId();
    });
  }).join();
  ProcessMessages();
  EXPECT_EQ(ran, std::vector<int>{1});
  EXPECT_EQ(thread, GetCurrentThreadId());

  EXPECT_TRUE(CancelQueuedAt(later));
  EXPECT_FALSE(CancelQueuedAt(later));
  EXPECT_FALSE(CancelQueuedAt(0));
}

// The waits of the main thread end when a queued call becomes due; nothing
// else is posted that could end them.
TEST_F(QueueAtTest, MainThreadWaitsEndAtTheDueTime) {
  bool ran = false;
  bool laterRan = false;
  QueueAt(MainClock::now() + 20ms, [&] { ran = true; });
  // Due long before the wait's own end, which would run both.
  const uint64_t later = QueueAt(MainClock::now() + 30s, [&] { laterRan = true; });
  cleanup.push_back(later);
  EXPECT_TRUE(WaitAndProcessMessages(60000));
  EXPECT_TRUE(ran);
  EXPECT_FALSE(laterRan);

  ran = false;
  QueueAt(MainClock::now() + 20ms, [&] { ran = true; });
  EXPECT_TRUE(WaitServingMessages([&] { return ran; }, 60000, true));

  // A wait that serves only sends leaves the queued call alone.
  ran = false;
  cleanup.push_back(QueueAt(MainClock::now(), [&] { ran = true; }));
  EXPECT_FALSE(WaitServingMessages([&] { return ran; }, 30, false));
  ProcessMessages();
  EXPECT_TRUE(ran);
}

TEST_F(QueueAtTest, ThePumpIsToldTheEarliestTimeAndWokenOnlyFromOtherThreads) {
  CountingPump pump;
  ProcessMessages();  // what installing the pump queued
  const int wakesBefore = pump.wakes;
  const auto now = MainClock::now();

  const uint64_t late = QueueAt(now + 2h, [] {});
  cleanup.push_back(late);
  ASSERT_FALSE(pump.armed.empty());
  EXPECT_EQ(pump.armed.back(), now + 2h);
  const uint64_t early = QueueAt(now + 1h, [] {});
  cleanup.push_back(early);
  EXPECT_EQ(pump.armed.back(), now + 1h);
  EXPECT_TRUE(CancelQueuedAt(early));
  EXPECT_EQ(pump.armed.back(), now + 2h);
  EXPECT_TRUE(CancelQueuedAt(late));
  EXPECT_EQ(pump.armed.back(), MainClock::time_point::max());
  EXPECT_EQ(pump.wakes, wakesBefore);

  // A due call queued and run on the main thread costs no wake of the loop.
  bool ran = false;
  QueueAt(MainClock::now(), [&] { ran = true; });
  DispatchMessages();
  EXPECT_TRUE(ran);
  EXPECT_EQ(pump.wakes, wakesBefore);
  EXPECT_EQ(pump.armed.back(), MainClock::time_point::max());

  // From another thread the pump is woken, and the main thread arms it.
  const size_t armedBefore = pump.armed.size();
  std::thread([&] { cleanup.push_back(QueueAt(now + 3h, [] {})); }).join();
  EXPECT_GT(pump.wakes, wakesBefore);
  EXPECT_EQ(pump.armed.size(), armedBefore);
  DispatchMessages();
  EXPECT_EQ(pump.armed.back(), now + 3h);
}

}  // namespace
