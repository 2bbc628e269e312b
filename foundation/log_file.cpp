/*
 * Prepares the log file once at construction, then reopens it for each line through the base
 * class's LogLine. IsOpen and fd_ change together, and Write does nothing while the file is
 * closed.
 */
#include "foundation/log_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "foundation/file_hdl.h"

LogF_TFileLog::LogF_TFileLog(const std::string& fileName, bool overwrite, bool logCreation,
                             int32_t maxSize, Deferred)
    : Log_TLogObject(logCreation, Deferred{}), FileName(fileName), MaxSize(maxSize) {
  // Moving the large file away comes first, so that the check below finds no file and creates an
  // empty one. One backup is kept; an older one is removed.
  if (MaxSize > 0 && GetFileSizeByName(FileName) > MaxSize) {
    std::string bak = FileName + ".bak";
    std::remove(bak.c_str());
    std::rename(FileName.c_str(), bak.c_str());
  }
  if (overwrite || ::access(FileName.c_str(), F_OK) != 0) {
    int fd = ::open(FileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
  }
}

LogF_TFileLog::LogF_TFileLog(const std::string& fileName, bool overwrite, bool logCreation,
                             int32_t maxSize)
    : LogF_TFileLog(fileName, overwrite, logCreation, maxSize, Deferred{}) {
  LogCreated();
}

LogF_TFileLog::~LogF_TFileLog() {
  LogDestroyed();
  if (fd_ >= 0) ::close(fd_);
}

void LogF_TFileLog::Open() {
  if (IsOpen) return;
  // Without O_CREAT, a file deleted while the program runs is not created again.
  fd_ = ::open(FileName.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  IsOpen = fd_ >= 0;
}

void LogF_TFileLog::Close() {
  if (!IsOpen) return;
  ::close(fd_);
  fd_ = -1;
  IsOpen = false;
}

void LogF_TFileLog::Write(const std::string& text) {
  if (!IsOpen) return;
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The virtual Close lets a derived class release what it holds for the line.
      Close();
      return;
    }
    done += static_cast<size_t>(n);
  }
}
