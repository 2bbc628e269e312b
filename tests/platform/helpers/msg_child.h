// Starts a helper program of the build as a child process with a pipe on its
// standard output, so a test can read what the child reports line by line and
// end it the hard way.
#pragma once
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/test_env.h"

extern char** environ;

namespace kalvar::test {

class MsgChild {
 public:
  explicit MsgChild(const std::vector<std::string>& args) {
    std::string path = BinPath("msg_peer");
    std::vector<char*> argv;
    argv.push_back(path.data());
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addclose(&fa, fds[1]);
    if (posix_spawn(&pid_, path.c_str(), &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    out_ = fdopen(fds[0], "r");
  }
  ~MsgChild() {
    Kill();
    if (out_) fclose(out_);
  }
  bool Started() const { return pid_ > 0 && out_; }
  // The next line the child wrote, without its line end; "" at its end.
  std::string ReadLine() {
    std::string line;
    int c;
    while (out_ && (c = fgetc(out_)) != EOF && c != '\n') line += static_cast<char>(c);
    return line;
  }
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    Wait();
  }
  // The exit code, -1 when it did not end normally.
  int Wait() {
    if (pid_ <= 0) return status_;
    int st = 0;
    waitpid(pid_, &st, 0);
    pid_ = -1;
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return status_;
  }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  int status_ = -1;
};

}  // namespace kalvar::test
