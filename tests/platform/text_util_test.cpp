#include "platform/text_util.h"

#include <gtest/gtest.h>

#include <string>

// Only the 26 ASCII capitals change; UTF-8 and stray bytes pass intact, so a
// name's umlauts never turn into another text.
TEST(TextUtil, AsciiLowerCaseAndSameText) {
  struct {
    std::string a, b;
    bool same;
  } cases[] = {
      {"Standardmodem", "STANDARDMODEM", true},
      {"Gerät", "GERäT", true},
      {"Gerät", "GERÄT", false},
      {"abc", "abcd", false},
      {"", "", true},
      {"", "a", false},
      {"@[\\]^_", "`{|}~\x7f", false},
      {std::string("a\0b", 3), std::string("A\0B", 3), true},
      {std::string("a\0b", 3), std::string("A\0c", 3), false},
      {"\xC4\xC3", "\xE4\xC3", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AsciiSameText(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(AsciiSameText(c.b, c.a), c.same) << c.b << " / " << c.a;
  }
  EXPECT_EQ(AsciiLowerCase("ISDN-Gerät ÄÖÜ AZ@[`{ \xC4\xFF"), "isdn-gerät ÄÖÜ az@[`{ \xC4\xFF");
  EXPECT_EQ(AsciiLowerCase(""), "");
}

// Blanks, tabs and line ends go; other control bytes are part of the value.
TEST(TextUtil, TrimWhitespace) {
  struct {
    std::string in, out;
  } cases[] = {
      {" \t\r\n key = a b \r\n", "key = a b"},
      {"\vx\f", "\vx\f"},
      {std::string("\0x", 2), std::string("\0x", 2)},
      {"\xA0x", "\xA0x"},
      {" \t\r\n", ""},
      {"", ""},
      {"x", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(TrimWhitespace(c.in), c.out) << c.in;
}
