// A kalvar-rasd of the test process's own: started with a configuration the
// test writes, listening in the test's private runtime folder (so parallel
// tests never meet), and stopped when the object goes.
#pragma once
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/ras/rasd_protocol.h"
#include "support/child_process.h"
#include "support/test_env.h"

extern char** environ;

namespace kalvar::test {

// A configuration with no delays: every number answers at once.
inline const char* const kRasdFastConfig =
    "[devices]\n"
    "ISDN-Adapter=isdn,2\n"
    "Standardmodem=modem\n"
    "PPPoE-Adapter=pppoe\n"
    "[accounts]\n"
    "kunde*=geheim\n"
    "[default]\n"
    "answer=0\nstep=0\nclose=0\nrecv_rate=0\nsend_rate=0\n";

class RasdProcess {
 public:
  RasdProcess() = default;
  ~RasdProcess() { Stop(); }
  RasdProcess(const RasdProcess&) = delete;
  RasdProcess& operator=(const RasdProcess&) = delete;

  // Starts the service with this configuration text; false when it does not
  // come up within half a minute (a start under load may take a while). A
  // service that a program under test started on demand in the meantime
  // (with the configuration it finds) is asked to end, so that the one
  // serving is this one, with this text.
  bool Start(const std::string& config = kRasdFastConfig) {
    Stop();
    std::string file = WriteFile(MakeTempDir("rasd") + "/rasd.conf", config);
    std::string program = BinPath("kalvar-rasd");
    std::string opt = "--config";
    char* argv[] = {program.data(), opt.data(), file.data(), nullptr};
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
      if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
      int status = 0;
      while (std::chrono::steady_clock::now() < until) {
        if (ServingPid() == pid_) return true;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
          pid_ = 0;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (pid_ != 0) {
        std::fprintf(stderr, "kalvar-rasd did not come up\n");
        return false;
      }
      // Status 3: another one holds the runtime folder.
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 3) {
        std::fprintf(stderr, "kalvar-rasd ended at its start (status %d)\n", status);
        return false;
      }
      AskToShutDown();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // Ends the service (SIGTERM; a paused one is resumed first) and waits for
  // it, at most half a minute (its leak check may take a while under load).
  void Stop() {
    if (pid_ <= 0) return;
    Resume();
    StopChild(pid_, 30000);
  }

  // Kills it without a chance to tidy up.
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
    paused_ = false;
  }

  // Stops and resumes the service (SIGSTOP, SIGCONT): a service that hangs
  // with its socket still open.
  void Pause() {
    if (pid_ > 0 && kill(pid_, SIGSTOP) == 0) paused_ = true;
  }
  // Only a paused service gets SIGCONT: one that is ending may be stopped by
  // its leak checker, which a stray SIGCONT would leave waiting for ever.
  void Resume() {
    if (pid_ > 0 && paused_) kill(pid_, SIGCONT);
    paused_ = false;
  }

  bool Running() const { return pid_ > 0; }
  // Waits up to ms for the service to end on its own; true with its exit
  // status when it did.
  bool WaitForExit(int ms, int* exitStatus) {
    for (int waited = 0; pid_ > 0 && waited <= ms; waited += 20) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        *exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
      }
      usleep(20 * 1000);
    }
    return false;
  }
  pid_t Pid() const { return pid_; }

  static bool Reachable() {
    int fd = ConnectRaw();
    if (fd >= 0) close(fd);
    return fd >= 0;
  }

  // The process that listens on the socket, as the kernel recorded it; 0
  // when none does.
  static pid_t ServingPid() {
    int fd = ConnectRaw();
    if (fd < 0) return 0;
    ucred cred{};
    socklen_t len = sizeof cred;
    pid_t pid = getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 ? cred.pid : 0;
    close(fd);
    return pid;
  }

  // Asks whatever service listens to end, without starting one on demand as
  // a RAS call would.
  static void AskToShutDown() {
    int fd = ConnectRaw();
    if (fd < 0) return;
    const std::string line = RasdMessage("ctl").Add("do", "shutdown").Encode() + "\n";
    timeval limit{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size())) {
      char reply[256];
      (void)!read(fd, reply, sizeof reply);
    }
    close(fd);
  }

 private:
  static int ConnectRaw() {
    std::string path = RasdSocketPath();
    sockaddr_un addr{};
    if (path.empty() || path.size() >= sizeof(addr.sun_path)) return -1;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // A paused service with a full backlog would hold the connect for ever.
    timeval limit{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) return fd;
    close(fd);
    return -1;
  }

  pid_t pid_ = 0;
  bool paused_ = false;
};

}  // namespace kalvar::test
