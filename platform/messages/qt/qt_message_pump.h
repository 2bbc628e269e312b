// Drives the platform's message queue from the Qt event loop: while an object
// of this class lives, whatever is queued for the main thread (posts, sends
// and Synchronize calls from any thread) runs from the Qt event loop, and
// ProcessMessages also runs the pending Qt events. Create it on the main thread
// after the QCoreApplication.
#pragma once
#include <QObject>
#include <QTimer>
#include <atomic>

#include "platform/messages/messages.h"

class QtMessagePump : public MessagePump {
 public:
  QtMessagePump();
  ~QtMessagePump() override;
  QtMessagePump(const QtMessagePump&) = delete;
  QtMessagePump& operator=(const QtMessagePump&) = delete;

  void Wake() override;
  void ProcessEvents() override;
  void WakeAt(MainClock::time_point at) override;

 private:
  static void Dispatch();
  void Arm();
  // The queued calls are bound to this object: they die with it.
  QObject context_;
  // The main thread's own timer for the next QueueAt call.
  QTimer alarm_;
  MainClock::time_point alarmAt_ = MainClock::time_point::max();
  // One queued call at a time is enough: it runs everything pending.
  std::atomic<bool> wakePending_{false};
};
