// Drives the platform's message queue from the Qt event loop: while an object
// of this class lives, whatever is queued for the main thread (posts, sends
// and Synchronize calls from any thread) runs from the Qt event loop, and
// ProcessMessages also runs the pending Qt events. Create it on the main thread
// after the QCoreApplication.
#pragma once
#include <QObject>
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

 private:
  // The queued calls are bound to this object: they die with it.
  QObject context_;
  // One queued call at a time is enough: it runs everything pending.
  std::atomic<bool> wakePending_{false};
};
