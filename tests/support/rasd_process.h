// A kalvar-rasd of the test process's own: started with a configuration the
// test writes, listening in the test's private runtime folder (so parallel
// tests never meet), and stopped when the object goes.
#pragma once
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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
  // come up within a few seconds.
  bool Start(const std::string& config = kRasdFastConfig) {
    Stop();
    std::string file = WriteFile(MakeTempDir("rasd") + "/rasd.conf", config);
    std::string program = BinPath("kalvar-rasd");
    std::string opt = "--config";
    char* argv[] = {program.data(), opt.data(), file.data(), nullptr};
    if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
      if (Reachable()) return true;
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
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
  pid_t Pid() const { return pid_; }

  static bool Reachable() {
    std::string path = RasdSocketPath();
    sockaddr_un addr{};
    if (path.empty() || path.size() >= sizeof(addr.sun_path)) return false;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    close(fd);
    return ok;
  }

 private:
  pid_t pid_ = 0;
  bool paused_ = false;
};

}  // namespace kalvar::test
