/*
 * Runs the text helpers and the date conversions on small tables of inputs and exact results,
 * printing the input when a row fails. Dates are checked from text to TDateTime and back, and text
 * that is no valid moment must give 0.
 */
#include "foundation/str_help.h"

#include <gtest/gtest.h>

TEST(StrHelp, ReplaceAllAndReverse) {
  struct {
    const char *text, *search, *replace, *expected;
  } cases[] = {{"aaa", "aa", "b", "ba"},
               {"abc", "", "x", "abc"},
               {"a.b.c", ".", "..", "a..b..c"},  // replaced text is not searched again
               {"ABab", "ab", "x", "ABx"},       // with case
               {"", "a", "b", ""}};
  for (const auto& c : cases)
    EXPECT_EQ(ReplaceAll(c.text, c.search, c.replace), c.expected) << c.text;

  EXPECT_EQ(ReverseString("0190123"), "3210910");
  // The ü takes two bytes in UTF-8, so the reversal has to move whole characters; swapping single
  // bytes would break it.
  EXPECT_EQ(ReverseString("Müller"), "rellüM");
  EXPECT_EQ(ReverseString(""), "");
  EXPECT_EQ(BoolToText(true), "True");
  EXPECT_EQ(BoolToText(false), "False");
}

TEST(StrHelp, CutToken) {
  struct {
    const char *in, *sep, *token, *rest;
  } cases[] = {{"01..02.1999", ".", "01", "02.1999"},
               {"a, b", ", ", "a", "b"},
               {"abc", ".", "abc", "abc"},  // no separator: S unchanged
               {".x", ".", "", "x"},
               {"a.", ".", "a", ""}};
  for (const auto& c : cases) {
    // CutToken returns the token and changes its first argument, so each row works on its own
    // copy. A run of separators goes as one: "01..02.1999" gives "01" and leaves "02.1999".
    std::string s = c.in;
    EXPECT_EQ(CutToken(s, c.sep), c.token) << c.in;
    EXPECT_EQ(s, c.rest) << c.in;
  }
}

TEST(StrHelp, DateTimeTexts) {
  struct {
    const char* text;
    TDateTime expected;
  } cases[] = {
      {"1.2.03 4:05:06", EncodeDateTime(2003, 2, 1, 4, 5, 6)},
      {"  01..02.1999 10:00:00 ", EncodeDateTime(1999, 2, 1, 10, 0, 0)},
      {"1.2.49 0:0:0", EncodeDateTime(2049, 2, 1, 0, 0, 0)},
      {"1.2.50 0:0:0", EncodeDateTime(1950, 2, 1, 0, 0, 0)},
      {"24.12.2004  23:59:59", EncodeDateTime(2004, 12, 24, 23, 59, 59)},
      {"31.2.2004 00:00:00", 0},
      {"1.1.2004 24:00:00", 0},
      {"1.1.2004", 0},
      {"a.b.c d:e:f", 0},
      {"", 0},
  };
  // Two-digit years turn at 50: 49 becomes 2049, 50 becomes 1950.
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(TextToDateTime(c.text), c.expected) << c.text;

  EXPECT_EQ(DateTimeToText(EncodeDateTime(2003, 2, 1, 4, 5, 6)), "01.02.2003 04:05:06");
  const TDateTime t = EncodeDateTime(2010, 11, 30, 23, 0, 9);
  EXPECT_DOUBLE_EQ(TextToDateTime(DateTimeToText(t)), t);
}
