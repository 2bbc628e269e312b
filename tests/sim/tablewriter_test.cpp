// kalvar-tablewriter refuses a description whose date-times the program could
// never read back, and then leaves no table behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/run_tool.h"
#include "support/test_env.h"

namespace {

using kalvar::test::MakeTempDir;
using kalvar::test::RunTool;
using kalvar::test::WriteFile;

// Builds a small table description with a chosen version and end time, runs kalvar-tablewriter on
// it and checks the exit status and whether a table was written. Both values are passed as text,
// so numbers and words such as "nan" reach the tool unchanged.
std::string Description(const std::string& version, const std::string& to) {
  return "[timetable]\nversion = " + version +
         "\n[entry]\nnumber = 0191011\ntariff = T1\nwindow = abs\nfrom = 01.01.2024 00:00:00\nto "
         "= " +
         to + "\n";
}

TEST(TableWriter, RefusesDateTimesBeyondTheCalendar) {
  struct Case {
    const char* version;
    const char* to;
    int status;
  };
  // Day number 2958465 is 31.12.9999 and the fraction .5 is noon, so the next whole number is the
  // first one refused.
  const Case cases[] = {
      {"45000", "01.01.2030 00:00:00", 0},
      {"45000", "2958465.5", 0},  // 31.12.9999 12:00
      {"45000", "1e15", 1},
      {"45000", "-1e15", 1},
      {"45000", "2958466", 1},
      {"45000", "nan", 1},
      {"45000", "inf", 1},
      {"9.3e18", "01.01.2030 00:00:00", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " / " + c.to);
    // A new directory per case, so a table from an earlier case can't be mistaken for this one's.
    const std::string dir = MakeTempDir("tables");
    const std::string desc = WriteFile(dir + "/table.txt", Description(c.version, c.to));
    EXPECT_EQ(RunTool("kalvar-tablewriter", {desc, dir}).status, c.status);
    EXPECT_EQ(std::filesystem::exists(dir + "/timetable.dat"), c.status == 0);
  }
}

}  // namespace
