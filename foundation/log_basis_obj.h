// The log object: a line prefix (counter, time stamp, heap figures, fixed
// prefix) in front of each line, and the operations that file logs fill in.
#pragma once
#include <cstdint>
#include <string>

class Log_TLogObject {
 public:
  // With logCreation, the first line is "log object created, qorv logfile V1.0"
  // and the last one, written on destruction, "log object destroyed".
  explicit Log_TLogObject(bool logCreation);
  virtual ~Log_TLogObject();
  Log_TLogObject(const Log_TLogObject&) = delete;
  Log_TLogObject& operator=(const Log_TLogObject&) = delete;

  uint32_t StartTick;   // multimedia-timer milliseconds at creation
  int32_t Counter = 0;  // line counter
  bool ShowCounter = false;
  int32_t TimeStampMode = 3;  // 1 elapsed, 2 time of day, 3 date and time, else none
  bool ShowHeap = false;
  std::string Prefix;
  bool LogCreation;

  virtual void WritePrefix();
  virtual void Open() {}
  virtual void Close() {}
  // Writes Text as it is (no line end).
  virtual void Write(const std::string& text);
  // Writes Text followed by CR LF.
  virtual void WriteLn(const std::string& text);
  // One line: Open, WritePrefix, WriteLn, Close.
  void LogLine(const std::string& text);

 protected:
  // For derived classes: a construction that leaves the creation line to the
  // most derived constructor (LogCreated), because only there the derived
  // Open/Write are in place.
  struct Deferred {};
  Log_TLogObject(bool logCreation, Deferred);
  // Writes the creation line when LogCreation.
  void LogCreated();
  // Closes and writes the destruction line (once): every destructor of the
  // family calls it, and the most derived one does the work while its own
  // Open/Write/Close are still in place.
  void LogDestroyed();

 private:
  bool destroyedLogged_ = false;
};
