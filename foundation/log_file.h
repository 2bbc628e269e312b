// A log written to a file: each line opens the file for appending, writes and
// closes it again. A file larger than MaxSize at creation is moved to its
// ".bak" first. No operation reports a failure: a line that cannot be written
// is lost.
#pragma once
#include <cstdint>
#include <string>

#include "foundation/log_basis_obj.h"

class LogF_TFileLog : public Log_TLogObject {
 public:
  // Overwrite starts the file empty; MaxSize <= 0 means no size rule.
  LogF_TFileLog(const std::string& fileName, bool overwrite, bool logCreation, int32_t maxSize);
  ~LogF_TFileLog() override;

  std::string FileName;
  bool IsOpen = false;
  int32_t MaxSize;

  void Open() override;
  void Close() override;
  void Write(const std::string& text) override;

 protected:
  LogF_TFileLog(const std::string& fileName, bool overwrite, bool logCreation, int32_t maxSize,
                Deferred);

 private:
  int fd_ = -1;
};
