/*
 * Builds each log line from an optional prefix and the text, and sends it through virtual
 * operations. LogLine calls Open, WritePrefix, WriteLn and Close in this order, and all output
 * ends in Write. Here Write discards its text, so output needs a derived class.
 */
#include "foundation/log_basis_obj.h"

#include <malloc.h>

#include <cinttypes>
#include <cstdio>

#include "platform/datetime.h"
#include "platform/kernel/kernel.h"

Log_TLogObject::Log_TLogObject(bool logCreation, Deferred)
    : StartTick(timeGetTime()), LogCreation(logCreation) {}

Log_TLogObject::Log_TLogObject(bool logCreation) : Log_TLogObject(logCreation, Deferred{}) {
  LogCreated();
}

Log_TLogObject::~Log_TLogObject() { LogDestroyed(); }

void Log_TLogObject::LogCreated() {
  if (LogCreation) LogLine("log object created, qorv logfile V1.0");
}

void Log_TLogObject::LogDestroyed() {
  if (destroyedLogged_) return;
  // Set first, so the calls from the base destructors that follow return at once.
  destroyedLogged_ = true;
  Close();
  if (LogCreation) LogLine("log object destroyed");
}

void Log_TLogObject::Write(const std::string&) {}

void Log_TLogObject::WriteLn(const std::string& text) { Write(text + "\r\n"); }

void Log_TLogObject::LogLine(const std::string& text) {
  Open();
  WritePrefix();
  WriteLn(text);
  Close();
}

void Log_TLogObject::WritePrefix() {
  char buf[128];
  if (ShowCounter) {
    // The counter advances just while it is shown.
    ++Counter;
    std::snprintf(buf, sizeof buf, "%5d:", static_cast<int>(Counter));
    Write(buf);
  }
  switch (TimeStampMode) {
    case 1: {
      // Unsigned subtraction stays right when the tick counter wraps past 32 bits. 125250 ms
      // appears as " 2.05,250:".
      uint32_t t = timeGetTime() - StartTick;
      std::snprintf(buf, sizeof buf, "%2u.%.2u,%.3u:", t / 60000u, (t / 1000u) % 60u, t % 1000u);
      Write(buf);
      break;
    }
    case 2:
    case 3: {
      int y, mo, d, h, mi, s, ms;
      DecodeDateTime(Now(), y, mo, d, h, mi, s, ms);
      // The German system formats: short date and long time.
      if (TimeStampMode == 2)
        std::snprintf(buf, sizeof buf, "%.2d:%.2d:%.2d:", h, mi, s);
      else
        std::snprintf(buf, sizeof buf, "%.2d.%.2d.%.4d %.2d:%.2d:%.2d:", d, mo, y, h, mi, s);
      Write(buf);
      break;
    }
    default: break;
  }
  if (ShowHeap) {
    // Blocks mapped separately are not part of arena, so hblkhd is added to both the total and the
    // allocated figure.
    struct mallinfo2 mi = mallinfo2();
    std::snprintf(buf, sizeof buf, "SP%zu.AL%zu.FR%zu:", mi.arena + mi.hblkhd,
                  mi.uordblks + mi.hblkhd, mi.fordblks);
    Write(buf);
  }
  if (!Prefix.empty()) Write(Prefix + ":");
}
