/*
 * Guards the file log with a lock that Open takes and Close releases, with owner_ telling whether
 * the calling thread still holds it.
 */
#include "foundation/log_file_thread.h"

std::atomic<bool> DebugLogEnabled{false};

LogFThread_TFileLog::LogFThread_TFileLog(const std::string& fileName, bool overwrite,
                                         bool logCreation, int32_t maxSize)
    : LogF_TFileLog(fileName, overwrite, logCreation, maxSize, Deferred{}) {
  LogCreated();
}

LogFThread_TFileLog::~LogFThread_TFileLog() { LogDestroyed(); }

void LogFThread_TFileLog::Open() {
  Lock.Enter();
  owner_ = std::this_thread::get_id();
  Locked = true;
  // If the file cannot be opened the lock stays held; Close still releases it, since it goes by
  // owner_.
  LogF_TFileLog::Open();
}

void LogFThread_TFileLog::Close() {
  if (!Mine()) return;
  LogF_TFileLog::Close();
  // Both fields are reset before Leave, as the next thread may set them right after it.
  Locked = false;
  owner_ = std::thread::id();
  Lock.Leave();
}

void LogFThread_TFileLog::Write(const std::string& text) {
  if (Mine()) LogF_TFileLog::Write(text);
}

void WriteLog(Log_TLogObject* log, const std::string& text) {
  if (log) log->LogLine(text);
}

void WriteDebugLog(Log_TLogObject* log, const std::string& text) {
  if (DebugLogEnabled) WriteLog(log, text);
}
