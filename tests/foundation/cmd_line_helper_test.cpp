/*
 * Checks how an argument list is split into switches and the values that follow them, and how
 * reads fall back to a default. Most cases share one parser built from an explicit list; the last
 * test parses the arguments of the running process.
 */
#include "foundation/cmd_line_helper.h"

#include <gtest/gtest.h>

TEST(CmdLineHelper, SwitchesAndTheirValues) {
  CmdH_TCmdLineParser p({"/opt/kalvar/kalvar", "-TrafficMultiplier", "8", "-debug", "x", "y",
                         "/autodial", "", "-n", "abc", "-big", "99999999999", "-neg", "-3",
                         "-last"});
  EXPECT_EQ(p.Args.size(), 15u);
  EXPECT_EQ(p.Args[0], "/opt/kalvar/kalvar");
  EXPECT_EQ(p.SwitchCount, 7);  // "-3" begins with the switch character too
  EXPECT_EQ(p.SwitchChars, std::set<char>{'-'});

  // The index is a position in Args and the count runs up to the next switch. For debug at 3 the
  // values are arguments 4 to 7, the empty one included, which makes 4. Both are -1 for an unknown
  // switch.
  struct Case {
    const char* name;
    int index, count;
  } switches[] = {{"trafficmultiplier", 1, 1},
                  {"DEBUG", 3, 4},
                  {"autodial", -1, -1},
                  {"n", 8, 1},
                  {"last", 14, 0},
                  {"", -1, -1}};
  for (const auto& c : switches) {
    EXPECT_EQ(p.IndexOfSwitch(c.name), c.index) << c.name;
    EXPECT_EQ(p.HasSwitch(c.name), c.index >= 0) << c.name;
    EXPECT_EQ(p.SwitchValueCount(c.name), c.count) << c.name;
  }

  EXPECT_EQ(p.SwitchValue("debug", "d", 1), "x");
  EXPECT_EQ(p.SwitchValue("debug", "d", 3), "/autodial");
  // Offset 6 would land on "abc", but debug owns just 4 values, so the default is returned.
  EXPECT_EQ(p.SwitchValue("debug", "d", 6), "d");
  EXPECT_EQ(p.SwitchValue("last", "d", 1), "d");
  EXPECT_EQ(p.SwitchValue("missing", "d", 1), "d");
  EXPECT_EQ(p.SwitchValue("debug", "d", -9), "d");

  struct IntCase {
    const char* name;
    int offset;
    int32_t expected;
  } ints[] = {
      {"trafficmultiplier", 1, 8},
      {"n", 1, 1},     // not a number
      {"big", 1, 1},   // beyond 32 bits
      {"neg", 1, 1},   // the next argument is a switch
      {"last", 1, 1},  // no value
      {"missing", 1, 1},
      {"debug", 4, 1},  // the empty argument
  };
  for (const auto& c : ints) EXPECT_EQ(p.SwitchIntValue(c.name, 1, c.offset), c.expected) << c.name;
  // The largest 32-bit value still converts; one more gives the default.
  EXPECT_EQ(CmdH_TCmdLineParser({"k", "-t", "2147483647"}).SwitchIntValue("t", 1), 2147483647);
  EXPECT_EQ(CmdH_TCmdLineParser({"k", "-t", "2147483648"}).SwitchIntValue("t", 1), 1);
  EXPECT_EQ(CmdH_TCmdLineParser({"k", "-t", "+12"}).SwitchIntValue("t", 1), 12);
}

TEST(CmdLineHelper, ReadsTheProcessCommandLine) {
  CmdH_TCmdLineParser p;
  ASSERT_FALSE(p.Args.empty());
  EXPECT_NE(p.Args[0].find("test_foundation_cmd_line_helper"), std::string::npos);
  p.Parse();
  EXPECT_NE(p.Args[0].find("test_foundation_cmd_line_helper"), std::string::npos);
}
