#include "platform/messages/qt/qt_message_pump.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QtGlobal>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>

QtMessagePump::QtMessagePump() {
  // A precise single shot never fires before its time, so a due QueueAt call
  // costs the main thread exactly one wake.
  alarm_.setSingleShot(true);
  alarm_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&alarm_, &QTimer::timeout, &context_, [this] {
    if (MainClock::now() < alarmAt_)
      Arm();  // a timer of coarser clock than ours: the rest of the way
    else
      Dispatch();
  });
  SetMessagePump(this);
}

QtMessagePump::~QtMessagePump() { SetMessagePump(nullptr); }

void QtMessagePump::Dispatch() {
  // Exceptions must not cross the Qt event loop: a failing handler is
  // reported and the rest of the queue still runs.
  for (;;) {
    try {
      DispatchMessages();
      return;
    } catch (const std::exception& e) {
      qWarning("Unhandled exception in a message handler: %s", e.what());
    } catch (...) {
      qWarning("Unhandled exception in a message handler");
    }
  }
}

void QtMessagePump::Wake() {
  if (wakePending_.exchange(true)) return;
  QMetaObject::invokeMethod(
      &context_,
      [this] {
        wakePending_ = false;
        Dispatch();
      },
      Qt::QueuedConnection);
}

void QtMessagePump::WakeAt(MainClock::time_point at) {
  alarmAt_ = at;
  if (at == MainClock::time_point::max()) {
    alarm_.stop();
    return;
  }
  Arm();
}

void QtMessagePump::Arm() {
  const auto left = alarmAt_ - MainClock::now();
  // Rounded up: the alarm comes at or after the time, never before it.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  alarm_.start(static_cast<int>(std::clamp<int64_t>(ms, 0, 24 * 3600 * 1000)));
}

void QtMessagePump::ProcessEvents() { QCoreApplication::processEvents(); }
