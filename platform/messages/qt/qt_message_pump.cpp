#include "platform/messages/qt/qt_message_pump.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QtGlobal>
#include <exception>

QtMessagePump::QtMessagePump() { SetMessagePump(this); }

QtMessagePump::~QtMessagePump() { SetMessagePump(nullptr); }

void QtMessagePump::Wake() {
  if (wakePending_.exchange(true)) return;
  QMetaObject::invokeMethod(
      &context_,
      [this] {
        wakePending_ = false;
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
      },
      Qt::QueuedConnection);
}

void QtMessagePump::ProcessEvents() { QCoreApplication::processEvents(); }
