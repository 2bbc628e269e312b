// Ending the child processes the tests start (services, mail servers).
#pragma once
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

namespace kalvar::test {

// SIGTERM, then up to graceMs for the child to go, then SIGKILL: a child that
// hangs in its exit (a leak check under load, a stuck server) cannot hold the
// test for ever. Sets pid to -1.
inline void StopChild(pid_t& pid, int graceMs) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int waited = 0; waited < graceMs; waited += 10) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      pid = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

}  // namespace kalvar::test
