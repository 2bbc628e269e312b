// Bytes of a fuzz input as a file that the code under test opens by name: an
// anonymous memory file, named through /proc/self/fd (no disk, no clean-up).
#pragma once
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

class FuzzMemFile {
 public:
  FuzzMemFile(const uint8_t* data, size_t size) {
    fd_ = memfd_create("fuzz", MFD_CLOEXEC);
    if (fd_ < 0) abort();
    for (size_t done = 0; done < size;) {
      ssize_t w = write(fd_, data + done, size - done);
      if (w <= 0) abort();
      done += static_cast<size_t>(w);
    }
  }
  ~FuzzMemFile() { close(fd_); }
  FuzzMemFile(const FuzzMemFile&) = delete;
  FuzzMemFile& operator=(const FuzzMemFile&) = delete;

  std::string Path() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  int fd_ = -1;
};
