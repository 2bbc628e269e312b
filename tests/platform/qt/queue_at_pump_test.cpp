#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <chrono>

#include "platform/messages/qt/qt_message_pump.h"

namespace {

// The Qt loop ends its own wait for a call queued for a time: nothing else
// posts or wakes it.
TEST(QtMessagePumpQueueAt, TheQtLoopRunsACallAtItsTime) {
  static int argc = 1;
  static char name[] = "test_platform_qt_queue_at_pump";
  static char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  QtMessagePump pump;
  QTimer::singleShot(20000, &app, [] { QCoreApplication::exit(1); });  // a safety net only
  int ran = 0;
  QueueAt(MainClock::now() + std::chrono::milliseconds(30), [&] {
    ++ran;
    // One queued from a call queued earlier is armed as well.
    QueueAt(MainClock::now() + std::chrono::milliseconds(30), [&] {
      ++ran;
      QCoreApplication::quit();
    });
  });
  EXPECT_EQ(app.exec(), 0);
  EXPECT_EQ(ran, 2);
}

}  // namespace
