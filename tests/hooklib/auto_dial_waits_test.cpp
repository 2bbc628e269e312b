// The hook library's two waits, measured in the system tick that the test
// hands out: up to 10 s for a program it started to publish its window, up to
// 120 s for the program's answer. The library runs in this process, beside a
// stand-in for the program (fake_kalvar) in a program folder of its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/ras/ras.h"
#include "platform/registry/registry.h"
#include "support/test_env.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using kalvar::test::BinPath;
using kalvar::test::ReadFile;
using kalvar::test::WriteFile;

const char kCommonKey[] = "software\\Norlit Internet\\KalvarHook\\common";

bool WaitFor(const std::function<bool()>& done) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

int32_t CurrentHandle() {
  TRegistry reg;
  if (!reg.OpenKey(kCommonKey, false) || !reg.ValueExists("CurrentHandle")) return 0;
  return reg.ReadInteger("CurrentHandle");
}

// The tick of the thread that calls the library follows a plan, one value per
// look; every other thread sees it stand still.
class PlannedTick {
 public:
  explicit PlannedTick(std::vector<DWORD> plan) : plan_(std::move(plan)) {
    SetClock({[this] { return Look(); }, nullptr});
  }
  ~PlannedTick() { ResetClock(); }
  void Caller(std::thread::id id) {
    std::lock_guard<std::mutex> lk(m_);
    caller_ = id;
  }
  std::vector<DWORD> Looks() {
    std::lock_guard<std::mutex> lk(m_);
    return looks_;
  }

 private:
  DWORD Look() {
    std::lock_guard<std::mutex> lk(m_);
    if (std::this_thread::get_id() != caller_) return plan_.front();
    // Beyond any limit once the plan is used up.
    const DWORD v = looks_.size() < plan_.size() ? plan_[looks_.size()] : plan_.front() + 100000000;
    looks_.push_back(v);
    return v;
  }
  std::mutex m_;
  std::vector<DWORD> plan_;
  std::vector<DWORD> looks_;
  std::thread::id caller_;
};

class HooklibWaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = kalvar::test::MakeTempDir("prog") + "/";
    fs::copy_file(BinPath("libHooklib.so"), folder_ + "libHooklib.so");
    fs::create_symlink(BinPath("libkalvar-platform.so"), folder_ + "libkalvar-platform.so");
    WriteFile(folder_ + "Default.ini",
              "[Konstanten]\ncDialDef_BasicPath=software\\Norlit Internet\\KalvarHook\n");
    fs::copy_file(BinPath("fake_kalvar"), folder_ + "kalvar");
    fs::permissions(folder_ + "kalvar", fs::perms::owner_all);
    std::string error;
    HINSTANCE lib = RasLoadEntryLibrary(folder_ + "libHooklib.so", &error);
    ASSERT_NE(lib, nullptr) << error;
    autoDial_ = reinterpret_cast<RasAutoDialFn>(RasGetLibraryProc(lib, "AutoDial"));
    ASSERT_NE(autoDial_, nullptr);
  }
  void TearDown() override {
    const std::string pid = ReadFile(folder_ + "fake.pid");
    if (!pid.empty()) {
      const pid_t p = static_cast<pid_t>(std::stol(pid));
      kill(p, SIGKILL);
      waitpid(p, nullptr, 0);
    }
    unsetenv("FAKE_KALVAR_MODE");
  }
  // AutoDial on a thread of its own, whose looks at the tick follow the plan.
  DWORD AutoDialWith(PlannedTick& tick) {
    DWORD ret = 0;
    std::thread t([&] {
      tick.Caller(std::this_thread::get_id());
      autoDial_(0, "Kalvar-Internet", 0, &ret);
    });
    t.join();
    return ret;
  }

  std::string folder_;
  RasAutoDialFn autoDial_ = nullptr;
};

TEST_F(HooklibWaitTest, AStartedProgramHasTenSecondsToPublishItsWindow) {
  setenv("FAKE_KALVAR_MODE", "nohandle", 1);
  const DWORD t = 7000000;
  PlannedTick tick({t, t + 9999, t + 10000});
  EXPECT_EQ(AutoDialWith(tick), 777u);
  EXPECT_EQ(tick.Looks(), (std::vector<DWORD>{t, t + 9999, t + 10000}));
  EXPECT_TRUE(WaitFor(
      [&] { return ReadFile(folder_ + "fake.log").find("|-autodial") != std::string::npos; }));
}

TEST_F(HooklibWaitTest, TheProgramsAnswerIsAwaitedForTwoMinutes) {
  // The program runs already and leaves the request unanswered.
  setenv("FAKE_KALVAR_MODE", "silent", 1);
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kCommonKey, true));
    reg.WriteInteger("CurrentHandle", 0);
  }
  std::string program = folder_ + "kalvar";
  char* argv[] = {program.data(), nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ), 0);
  ASSERT_TRUE(WaitFor([] { return CurrentHandle() != 0; }));
  const DWORD t = 8000000;
  PlannedTick tick({t, t + 60000, t + 119999, t + 120000});
  EXPECT_EQ(AutoDialWith(tick), 777u);
  EXPECT_EQ(tick.Looks(), (std::vector<DWORD>{t, t + 60000, t + 119999, t + 120000}));
  EXPECT_TRUE(
      WaitFor([&] { return ReadFile(folder_ + "fake.log").find("request") != std::string::npos; }));
}

}  // namespace
