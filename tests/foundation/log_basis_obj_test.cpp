/*
 * Checks the layout of log lines with a log that writes into a string. The string also gets "<"
 * for each opening and ">" for each closing, so the order of the calls can be compared along with
 * the text. FixedClock stands in for tick and date and has to be set before a log is made, because
 * elapsed time counts from the log's creation.
 */
#include "foundation/log_basis_obj.h"

#include <gtest/gtest.h>

#include <regex>

#include "platform/datetime.h"
#include "platform/kernel/kernel.h"

namespace {

// Records what the log writes, with the operations in between.
class MemoryLog : public Log_TLogObject {
 public:
  explicit MemoryLog(bool logCreation, std::string* sink = nullptr)
      : Log_TLogObject(logCreation, Deferred{}), sink_(sink ? sink : &out) {
    // Called here because virtual calls made in the base constructor would not yet reach the
    // overrides of this class.
    LogCreated();
  }
  // For the same reason the closing line is written here, while the overrides and the string still
  // exist.
  ~MemoryLog() override { LogDestroyed(); }
  void Open() override { *sink_ += "<"; }
  void Close() override { *sink_ += ">"; }
  void Write(const std::string& text) override { *sink_ += text; }
  std::string out;

 private:
  // Points to the log's own string or to the caller's, which is needed to see what the destructor
  // writes.
  std::string* sink_;
};

struct FixedClock {
  DWORD tick = 5000;
  double now = EncodeDateTime(2004, 2, 1, 4, 5, 6);
  // The lambdas hold this object's address, so it must stay in place until ResetClock.
  FixedClock() {
    SetClock({[this] { return tick; }, [this] { return now; }});
  }
  ~FixedClock() { ResetClock(); }
};

}  // namespace

TEST(LogBasisObj, PrefixPartsInTheirOrder) {
  FixedClock clock;
  struct Case {
    int mode;
    bool counter, heap;
    std::string prefix;
    std::string expected;  // a pattern of one line
  } cases[] = {
      {3, false, false, "", "<01\\.02\\.2004 04:05:06:Text\r\n>"},
      {2, false, false, "", "<04:05:06:Text\r\n>"},
      {1, false, false, "", "< 1\\.01,234:Text\r\n>"},
      {0, false, false, "", "<Text\r\n>"},
      {7, true, false, "DLG", "<    1:DLG:Text\r\n>"},
      {3, true, true, "P", "<    1:01\\.02\\.2004 04:05:06:SP\\d+\\.AL\\d+\\.FR\\d+:P:Text\r\n>"},
  };
  for (const auto& c : cases) {
    // The start tick for the new log. 61234 ms later is 1 minute, 1 second and 234 ms, shown as "
    // 1.01,234".
    clock.tick = 5000;
    MemoryLog log(false);
    clock.tick = 5000 + 61234;
    log.TimeStampMode = c.mode;
    log.ShowCounter = c.counter;
    log.ShowHeap = c.heap;
    log.Prefix = c.prefix;
    log.LogLine("Text");
    EXPECT_TRUE(std::regex_match(log.out, std::regex(c.expected))) << c.mode << ": " << log.out;
  }
}

TEST(LogBasisObj, CounterCountsLinesAndElapsedTimeWraps) {
  FixedClock clock;
  // 256 ms before the wrap and 256 after it make 512, which comes out right only with unsigned
  // 32-bit subtraction.
  clock.tick = 0xFFFFFF00u;
  MemoryLog log(false);
  log.ShowCounter = true;
  log.TimeStampMode = 1;
  clock.tick = 0x100;  // 512 ms later, across the wrap of the tick
  log.LogLine("a");
  log.LogLine("b");
  EXPECT_EQ(log.out, "<    1: 0.00,512:a\r\n><    2: 0.00,512:b\r\n>");
  EXPECT_EQ(log.Counter, 2);
}

TEST(LogBasisObj, CreationAndDestructionLinesOnlyWhenAsked) {
  FixedClock clock;
  for (bool logCreation : {true, false}) {
    std::string out;
    {
      MemoryLog log(logCreation, &out);
      // Set after creation, so the creation line still has date and time while the later lines
      // have none.
      log.TimeStampMode = 0;
      log.LogLine("x");
    }
    // The destructor closes first, then writes its line.
    EXPECT_EQ(out, logCreation ? "<01.02.2004 04:05:06:log object created, qorv logfile V1.0\r\n>"
                                 "<x\r\n>><log object destroyed\r\n>"
                               : "<x\r\n>>");
  }
}
