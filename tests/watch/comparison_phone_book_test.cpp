/*
 * Checks how the comparison phone book is created, saved and read back through ComparisonPBK.lst
 * in the program folder. The tests share that folder and file, so each one first removes or writes
 * the file to start from a known state.
 */
#include "watch/comparison_phone_book.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/test_env.h"

namespace {

using kalvar::test::MakeTempDir;
using kalvar::test::ReadFile;
using kalvar::test::WriteFile;

// The folder is made and the variable set on the first call only, so a test calls this before it
// constructs a phone book.
const std::string& ProgramDir() {
  static const std::string dir = [] {
    std::string d = MakeTempDir("prog") + "/";
    setenv("KALVAR_PROGRAM_DIR", d.c_str(), 1);
    return d;
  }();
  return dir;
}

TEST(ComparisonPhoneBookTest, CreatedFromCurrentStateThenSavedWhenFreed) {
  const std::string file = ProgramDir() + "ComparisonPBK.lst";
  std::filesystem::remove(file);
  TPhoneBookEntryList now;
  now.Add("A", "0221 1");
  now.Add("B", "");
  {
    TComparisonPhoneBook s(now, "A");
    EXPECT_TRUE(s.Contains("A"));
    EXPECT_FALSE(s.Contains("a"));
    EXPECT_EQ(s.GetDefaultDialer(), "A");
    EXPECT_EQ(
        ReadFile(file),
        "[CPBF_DefaultDialer]\r\nDefault_Dialer=A\r\n\r\n[Eintrag_0]\r\nName=A\r\nNumber=0221 "
        "1\r\n\r\n[Eintrag_1]\r\nName=B\r\nNumber=\r\n\r\n");
    // These changes reach the file when the block ends and s is destroyed; the next object reads
    // them back.
    s.Entries.Delete(0);
    s.SetDefaultDialer("Ü");
  }
  // The existing file wins over the current state.
  TComparisonPhoneBook again(now, "A");
  EXPECT_EQ(again.GetDefaultDialer(), "Ü");
  ASSERT_EQ(again.Entries.Count(), 1);
  EXPECT_EQ(again.Entries.Items(0).EntryName, "B");
}

TEST(ComparisonPhoneBookTest, EntrySectionsAreThoseContainingTheTag) {
  const std::string file = ProgramDir() + "ComparisonPBK.lst";
  // The tag may stand anywhere in a section name, so [xEintrag_0] counts and [Other] does not.
  // Entries keep the file's order: 7 comes before 0.
  WriteFile(file,
            "[Eintrag_7]\nName=First\nNumber=1\n[Other]\nName=No\n[xEintrag_0]\nName=Second\n"
            "[CPBF_DefaultDialer]\nDefault_Dialer=D\n");
  TComparisonPhoneBook s(TPhoneBookEntryList{}, "ignored");
  EXPECT_EQ(s.DefaultDialer, "D");
  ASSERT_EQ(s.Entries.Count(), 2);
  EXPECT_EQ(s.Entries.Items(0).EntryName, "First");
  EXPECT_EQ(s.Entries.Items(1).EntryName, "Second");
  EXPECT_EQ(s.Entries.Items(1).PhoneNumber, "");
  // Without entry sections every entry of the phone book is unknown.
  WriteFile(file, "[CPBF_DefaultDialer]\nDefault_Dialer=D\n");
  TComparisonPhoneBook empty(TPhoneBookEntryList{}, "");
  EXPECT_EQ(empty.Entries.Count(), 0);
}

}  // namespace
