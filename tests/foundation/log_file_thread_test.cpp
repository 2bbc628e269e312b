/*
 * Checks the log that several threads share: lines stay whole, each gets its own number, and the
 * lock is free again after a failed write. Threads log through WriteLog, which also accepts a null
 * log; WriteDebugLog depends on the global DebugLogEnabled as well. The threads hold a reference
 * to the log, so they are joined before it is destroyed.
 */
#include "foundation/log_file_thread.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "support/test_env.h"

using namespace kalvar::test;

namespace {

// getline splits at LF and leaves the CR, which the callers therefore expect at the end of each
// line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

}  // namespace

TEST(LogFileThread, LinesOfSeveralThreadsNeverInterleave) {
  const std::string file = MakeTempDir() + "/Dialing.log";
  constexpr int kThreads = 8, kLines = 150;
  // Long lines give threads more chance to cut into each other, and the fixed tail makes a torn
  // line easy to spot.
  const std::string filler(300, '#');
  {
    // The 1200 lines come to more than 360000 bytes, far over the limit of 12000. They still end
    // up in one file, since the limit is applied at creation.
    LogFThread_TFileLog log(file, true, false, 12000);
    log.ShowCounter = true;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        for (int i = 0; i < kLines; ++i)
          WriteLog(&log, "T" + std::to_string(t) + "-" + std::to_string(i) + filler);
      });
    for (auto& th : threads) th.join();
  }
  // Captures the counter, the thread and the thread's line index; the stamp between them is
  // matched only by its form.
  const std::regex head(" *(\\d+):\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d:T(\\d+)-(\\d+)");
  std::set<int> counters;
  // Holds for each thread the index its next line must have; lines of different threads may come
  // in any order.
  std::vector<int> next(kThreads, 0);
  const auto lines = Lines(ReadFile(file));
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
  for (const auto& l : lines) {
    const std::string tail = filler + "\r";
    ASSERT_GT(l.size(), tail.size());
    ASSERT_EQ(l.substr(l.size() - tail.size()), tail) << l;
    const std::string h = l.substr(0, l.size() - tail.size());
    std::smatch m;
    ASSERT_TRUE(std::regex_match(h, m, head)) << l;
    counters.insert(std::stoi(m[1]));
    // Each thread's lines appear in its own order.
    const int t = std::stoi(m[2]);
    EXPECT_EQ(std::stoi(m[3]), next[t]++);
  }
  // Counted under the lock: every number once.
  EXPECT_EQ(counters.size(), static_cast<size_t>(kThreads * kLines));
  // The highest number equals the number of lines, so none was used up without a line.
  EXPECT_EQ(*counters.rbegin(), kThreads * kLines);
}

TEST(LogFileThread, FailedWritesReleaseTheLockAndTouchNoOtherThreadsLine) {
  LogFThread_TFileLog full("/dev/full", false, false, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) WriteLog(&full, "geht verloren");
    });
  for (auto& th : threads) th.join();
  EXPECT_FALSE(full.Locked);
  // ASSERT, since Leave is allowed only after a successful TryEnter.
  ASSERT_TRUE(full.Lock.TryEnter());
  full.Lock.Leave();

  // A log whose file cannot even be opened still takes and leaves its lock.
  LogFThread_TFileLog missing(TestDir() + "/absent/x.log", false, false, 0);
  WriteLog(&missing, "verloren");
  // Tried from another thread, because a lock that lets its owner in again would open here even if
  // it were still held.
  std::thread other([&] {
    EXPECT_TRUE(missing.Lock.TryEnter());
    missing.Lock.Leave();
  });
  other.join();
}

TEST(LogFileThread, DebugLinesOnlyWithTheSwitch) {
  const std::string file = MakeTempDir() + "/d.log";
  LogFThread_TFileLog log(file, true, false, 0);
  log.TimeStampMode = 0;
  // A null log means that logging is off: the call has to return without touching anything.
  WriteLog(nullptr, "nirgends");
  WriteDebugLog(nullptr, "nirgends");
  // The switch is shared by the whole program, so the test sets it itself and turns it off again
  // at the end.
  DebugLogEnabled = false;
  WriteDebugLog(&log, "TKV_Test.Methode: still");
  WriteLog(&log, "Benutzerzeile");
  DebugLogEnabled = true;
  WriteDebugLog(&log, "TKV_Test.Methode: laut");
  DebugLogEnabled = false;
  // Read while the log still exists, so each line must have reached the file by the time its call
  // returned.
  EXPECT_EQ(ReadFile(file), "Benutzerzeile\r\nTKV_Test.Methode: laut\r\n");
}

TEST(LogFileThread, CreationAndDestructionLinesUseTheLock) {
  const std::string file = MakeTempDir() + "/c.log";
  { LogFThread_TFileLog log(file, true, true, 12000); }
  const auto lines = Lines(ReadFile(file));
  ASSERT_EQ(lines.size(), 2u);
  // The pattern starts with a free part for the stamp, as no mode is set and the real clock is
  // used.
  EXPECT_TRUE(
      std::regex_match(lines[0], std::regex(".*:log object created, qorv logfile V1\\.0\r")));
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(".*:log object destroyed\r")));
}
