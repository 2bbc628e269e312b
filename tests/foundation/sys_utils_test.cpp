#include "foundation/sys_utils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/test_env.h"

namespace {

std::string Bytes(const char* s, size_t n) { return std::string(s, n); }

}  // namespace

// SameText knows the ASCII letters only; AnsiSameText also the Latin-1 letters
// of UTF-8 text, as AnsiLowerCase lowers them.
TEST(SysUtils, SameTextAndAnsiSameText) {
  struct {
    std::string a, b;
    bool same, ansiSame;
  } cases[] = {
      {"Standardmodem", "STANDARDMODEM", true, true},
      {"ISDN-Gerät Ä", "isdn-gerät ä", false, true},
      {"Gerät", "GERäT", true, true},  // the umlaut is equal already
      {"Gerät", "GERÄT", false, true},
      {"ÀÉÎÕÜÞ", "àéîõüþ", false, true},
      {"Straße", "STRASSE", false, false},  // no capital of ß, and not as long
      {"Straße", "STRAßE", true, true},
      {"\xE1\xBA\x9E", "ß", false, false},  // the capital sharp s is no Latin-1 letter
      {"×", "÷", false, false},             // 0x20 apart, but signs, not letters
      {"abc", "abcd", false, false},
      {"abcd", "ABC", false, false},
      {"", "", true, true},
      {"", "a", false, false},
      {"0190-123_4.5", "0190-123_4.5", true, true},
      {"@[\\]^_", "`{|}~\x7f", false, false},  // the bytes 32 above the capitals
      {"1", "Q", false, false},
      {Bytes("a\0b", 3), Bytes("A\0B", 3), true, true},
      {Bytes("a\0b", 3), Bytes("A\0c", 3), false, false},  // the whole string counts, not up to NUL
      // Not UTF-8: Windows-1252 umlauts and stray bytes pass as they are.
      {"\xC4", "\xE4", false, false},
      {"\x80", "\xA0", false, false},
      {"a\xC3", "A\xC3", true, true},                  // a lead byte at the very end
      {"\xC3\xC3\x84", "\xC3\xC3\xA4", false, false},  // the second 0xC3 is no lead byte
      {"\xC3\x84\xC3", "\xC3\xA4\xC3", false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SameText(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(SameText(c.b, c.a), c.same) << c.b << " / " << c.a;
    EXPECT_EQ(AnsiSameText(c.a, c.b), c.ansiSame) << c.a << " / " << c.b;
    EXPECT_EQ(AnsiSameText(c.b, c.a), c.ansiSame) << c.b << " / " << c.a;
  }
}

TEST(SysUtils, LowerCaseAndAnsiLowerCase) {
  struct {
    std::string in, lower, ansiLower;
  } cases[] = {
      {"ISDN-Gerät Ä", "isdn-gerät Ä", "isdn-gerät ä"},
      {"ÀÖ×ØÞß", "ÀÖ×ØÞß", "àö×øþß"},
      {"AZ@[`{", "az@[`{", "az@[`{"},
      {"", "", ""},
      {"\xC4\xD6 \xC3", "\xC4\xD6 \xC3", "\xC4\xD6 \xC3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LowerCase(c.in), c.lower) << c.in;
    EXPECT_EQ(AnsiLowerCase(c.in), c.ansiLower) << c.in;
  }
}

TEST(SysUtils, TrimRemovesEveryControlByteButKeepsTheInside) {
  struct {
    std::string in, out;
  } cases[] = {
      {" \t\r\n a b \v\f", "a b"},
      {Bytes("\0\x01x\x1F", 4), "x"},
      {"\xA0x\xA0", "\xA0x\xA0"},  // a no-break space byte is no blank
      {"   ", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Trim(c.in), c.out) << c.in;
}

TEST(SysUtils, FileExistsOnlyForFiles) {
  const std::string dir = kalvar::test::MakeTempDir();
  const std::string file = dir + "/Default.ini";
  std::ofstream(file) << "[Konstanten]\n";
  ASSERT_EQ(::symlink(file.c_str(), (dir + "/link").c_str()), 0);
  ASSERT_EQ(::symlink((dir + "/gone").c_str(), (dir + "/dangling").c_str()), 0);
  ASSERT_EQ(::mkdir((dir + "/folder").c_str(), 0700), 0);

  EXPECT_TRUE(FileExists(file));
  EXPECT_TRUE(FileExists(dir + "/link"));
  EXPECT_FALSE(FileExists(dir + "/dangling"));
  EXPECT_FALSE(FileExists(dir + "/folder"));
  EXPECT_FALSE(FileExists(dir + "/gone"));
  EXPECT_FALSE(FileExists(file + "/x"));
  EXPECT_FALSE(FileExists(""));
  std::filesystem::remove_all(dir);
}
