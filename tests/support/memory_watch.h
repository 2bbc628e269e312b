// The resident memory of this process (VmRSS of /proc/self/status), and a
// watch that stops a runaway operation before it takes the machine down: when
// the process grows past a bound, or the operation outlives its time, the
// watch calls the given stop once (e.g. a client's Abort), and the test fails
// on Tripped() instead of waiting for the machine's end.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace kalvar::test {

// Resident memory in bytes; 0 when it cannot be read. Reads into a buffer on
// the stack: a watch that reads it every few milliseconds must not itself
// fill the heap (a sanitizer keeps freed blocks resident for a while).
inline uint64_t ResidentBytes() {
  int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[8192];
  ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0) return 0;
  buf[n] = 0;
  const char* p = strstr(buf, "VmRSS:");
  return p ? strtoull(p + 6, nullptr, 10) * 1024 : 0;
}

class MemoryWatch {
 public:
  MemoryWatch(uint64_t maxBytes, std::chrono::milliseconds maxTime, std::function<void()> stop)
      : stop_(std::move(stop)) {
    thread_ = std::thread([this, maxBytes, maxTime] {
      auto end = std::chrono::steady_clock::now() + maxTime;
      while (!done_) {
        uint64_t rss = ResidentBytes();
        if (rss > peak_) peak_ = rss;
        bool tooBig = rss > maxBytes, tooLong = std::chrono::steady_clock::now() > end;
        if (tooBig || tooLong) {
          why_ = tooBig ? "grew past " + std::to_string(maxBytes >> 20) + " MB"
                        : "did not end in " + std::to_string(maxTime.count()) + " ms";
          tripped_ = true;
          stop_();
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  ~MemoryWatch() { Done(); }
  // The operation has ended: the watch stops.
  void Done() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }
  bool Tripped() const { return tripped_; }
  const std::string& Why() const { return why_; }
  uint64_t PeakBytes() const { return peak_; }

 private:
  std::function<void()> stop_;
  std::atomic<bool> done_{false}, tripped_{false};
  std::atomic<uint64_t> peak_{0};
  std::string why_;
  std::thread thread_;
};

}  // namespace kalvar::test
