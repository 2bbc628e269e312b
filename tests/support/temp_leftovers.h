// The temporary files that writers killed mid-write leave behind, for the
// tests of the writers that clear them: one of a process that is gone and one
// of a process that still runs (whose write is in progress and must stay).
#pragma once
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace kalvar::test {

// The id of a process that has ended and been reaped.
inline pid_t GonePid() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  int status = 0;
  waitpid(pid, &status, 0);
  return pid;
}

// A process that runs until this object goes.
class LiveProcess {
 public:
  LiveProcess() : pid_(fork()) {
    if (pid_ == 0) {
      for (;;) pause();
    }
  }
  ~LiveProcess() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  LiveProcess(const LiveProcess&) = delete;
  LiveProcess& operator=(const LiveProcess&) = delete;
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_;
};

// Target's temporary name as a writer with process Pid makes it.
inline std::string TempNameOf(const std::string& target, pid_t pid,
                              const std::string& suffix = ".Ab3dE9") {
  return target + ".tmp" + std::to_string(pid) + suffix;
}

inline bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace kalvar::test
