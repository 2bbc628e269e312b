// The file log that several threads share, and the two routines through which
// the system writes its log lines.
#pragma once
#include <atomic>
#include <string>
#include <thread>

#include "foundation/log_file.h"
#include "platform/threads/threads.h"

// Holds its lock from Open to Close of each line, so lines of different
// threads never interleave and the counter is counted under the lock.
class LogFThread_TFileLog : public LogF_TFileLog {
 public:
  LogFThread_TFileLog(const std::string& fileName, bool overwrite, bool logCreation,
                      int32_t maxSize);
  ~LogFThread_TFileLog() override;

  TCriticalSection Lock;
  // True while a thread holds Lock through Open.
  std::atomic<bool> Locked{false};

  void Open() override;
  void Close() override;
  // Writes only for the thread that holds Lock.
  void Write(const std::string& text) override;

 private:
  // Which thread holds Lock. A failed write closes the file and lets the lock
  // go at once; the rest of that line, and the Close at its end, must then
  // neither write into nor close the file that another thread has opened
  // meanwhile, nor leave a lock they no longer hold.
  std::atomic<std::thread::id> owner_{};
  bool Mine() const { return owner_.load() == std::this_thread::get_id(); }
};

// The verbose lines (class and method name first) and the creation and
// destruction lines of the logs are written only while this is on.
extern std::atomic<bool> DebugLogEnabled;

// Writes Text as one line when Log is given.
void WriteLog(Log_TLogObject* log, const std::string& text);
// As WriteLog, but only while DebugLogEnabled.
void WriteDebugLog(Log_TLogObject* log, const std::string& text);
