/*
 * Builds an ini object from lines held in memory and checks typed reads, lookups that ignore case,
 * defaults for missing names, section order, and a write that later reads can see.
 */
#include "foundation/m_ini_file.h"

#include <gtest/gtest.h>

TEST(MIniFile, ReadsTheGivenLines) {
  TMIniFile ini({"[diverses]", "multi=1", "DialerSpeedNumber=0x2", "extend=31.12.2004 23:00:00",
                 "[pool_str1]", "nummer=\"0192,0193\""});
  EXPECT_EQ(ini.FileName(), "");
  EXPECT_TRUE(ini.ReadBool("diverses", "multi", false));
  // The 0x prefix is read as hexadecimal, so 0x2 gives 2.
  EXPECT_EQ(ini.ReadInteger("Diverses", "dialerspeednumber", 0), 2);
  EXPECT_EQ(ini.ReadString("diverses", "extend", ""), "31.12.2004 23:00:00");
  EXPECT_EQ(ini.ReadString("diverses", "missing", "def"), "def");
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"diverses", "pool_str1"}));
  ini.WriteString("diverses", "freebie", "1");
  ini.UpdateFile();  // no file: nothing to write
  EXPECT_EQ(ini.ReadString("diverses", "freebie", ""), "1");
}
