// The program as a user starts it: real kalvar processes on the offscreen
// platform, each with a program folder in this test's scratch folder.
#include "shell/kalvar_entry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/messages/messages.h"
#include "support/test_env.h"

extern char** environ;

namespace {

using kalvar::test::ReadFile;
using kalvar::test::WriteFile;

// Generous: the sanitizer build starts slowly. No test asserts a duration.
bool WaitUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class Kalvar {
 public:
  Kalvar(const std::string& programDir, std::vector<std::string> args) {
    std::string path = kalvar::test::BinPath("kalvar");
    args.insert(args.begin(), path);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = {"KALVAR_PROGRAM_DIR=" + programDir,
                                    "QT_QPA_PLATFORM=offscreen"};
    for (char** e = environ; *e; ++e) {
      std::string v = *e;
      if (v.rfind("KALVAR_PROGRAM_DIR=", 0) != 0 && v.rfind("QT_QPA_PLATFORM=", 0) != 0)
        env.push_back(v);
    }
    std::vector<char*> envp;
    for (std::string& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    const std::string out = programDir + "output.txt";
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    if (posix_spawn(&pid_, path.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
  }
  ~Kalvar() {
    if (Running()) Signal(SIGKILL);
    Wait();
  }
  bool Started() const { return pid_ > 0; }
  bool Running() {
    if (pid_ <= 0) return false;
    int st = 0;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == 0) return true;
    Record(st);
    return false;
  }
  void Signal(int sig) {
    if (pid_ > 0) kill(pid_, sig);
  }
  // The exit code; -1 when a signal ended it, -2 when it did not end in time.
  int Wait() {
    if (pid_ > 0 && !WaitUntil([this] { return !Running(); })) return -2;
    return status_;
  }

 private:
  void Record(int st) {
    pid_ = -1;
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  pid_t pid_ = -1;
  int status_ = -1;
};

class KalvarProgram : public testing::Test {
 protected:
  void SetUp() override {
    dir = kalvar::test::MakeTempDir("program") + "/";
    WriteFile(dir + "Default.ini", "[Konstanten]\ncDialDef_OrgSetupName=Test\n");
  }
  std::string Log() { return ReadFile(dir + "Dialing.log"); }
  size_t CountInLog(const std::string& text) {
    const std::string log = Log();
    size_t n = 0;
    for (size_t p = log.find(text); p != std::string::npos; p = log.find(text, p + 1)) ++n;
    return n;
  }
  // Running, its hidden main form reachable and its start-up line written.
  bool Ready(size_t starts = 1) {
    return WaitUntil([&] {
      return FindWindow("TKV_HiddenMainForm") != 0 &&
             CountInLog("Programmversion: 1.0.0.1\r\n") >= starts;
    });
  }
  // Ready, and the start has come to rest: the system check has passed and
  // this bare program folder has no set-up, so the start waits in the system
  // configuration wizard.
  bool Settled() {
    return Ready() && WaitUntil([&] {
             return ReadFile(dir + "SetupDialing.log")
                        .find("Die Systemüberprüfung wurde erfolgreich abgeschlossen.") !=
                    std::string::npos;
           });
  }
  std::string Output() { return ReadFile(dir + "output.txt"); }

  std::string dir;
};

TEST_F(KalvarProgram, SecondStartHandsOverToTheFirstAndEnds) {
  Kalvar first(dir, {"-debug"});
  ASSERT_TRUE(first.Started());
  ASSERT_TRUE(Settled()) << Output() << Log();
  const std::string setupLog = ReadFile(dir + "SetupDialing.log");
  const size_t lines = CountInLog("\r\n");

  Kalvar second(dir, {});
  EXPECT_EQ(second.Wait(), 0) << Output();
  ASSERT_TRUE(WaitUntil([&] { return CountInLog("TKV_HiddenMainForm.WMShowInstance:") == 1; }))
      << Log();
  // The second start wrote nothing and emptied nothing: the one new line is
  // the first instance's.
  EXPECT_EQ(CountInLog("\r\n"), lines + 1);
  EXPECT_EQ(ReadFile(dir + "SetupDialing.log"), setupLog);
  EXPECT_TRUE(first.Running());

  first.Signal(SIGTERM);
  EXPECT_EQ(first.Wait(), 0) << Output();
  const std::string log = Log();
  EXPECT_NE(log.find("Betriebssystem: Windows XP\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find(":f*******************************************\r\n"), std::string::npos)
      << log;
  EXPECT_EQ(log.substr(log.size() - 22), "log object destroyed\r\n") << log;
}

TEST_F(KalvarProgram, KilledFirstInstanceDoesNotBlockTheNextStart) {
  {
    Kalvar first(dir, {});
    ASSERT_TRUE(Ready()) << Output();
    first.Signal(SIGKILL);
    EXPECT_EQ(first.Wait(), -1);
  }
  Kalvar next(dir, {});
  ASSERT_TRUE(Ready(2)) << Output();
  // It became the running instance instead of handing over to a dead one.
  EXPECT_TRUE(next.Running());
  next.Signal(SIGTERM);
  EXPECT_EQ(next.Wait(), 0) << Output();
  EXPECT_EQ(CountInLog(":f*******************************************\r\n"), 1u);
}

}  // namespace
