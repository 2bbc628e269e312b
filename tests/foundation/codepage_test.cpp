/*
 * Checks the conversion between Windows-1252 and UTF-8 in both directions, the test for
 * well-formed UTF-8, and the choice between the two encodings when the text of a file is read.
 */
#include "foundation/codepage.h"

#include <gtest/gtest.h>

TEST(Codepage, EveryByteSurvivesTheRoundTrip) {
  std::string all;
  // Covers the bytes that Windows-1252 leaves unassigned, such as 0x81; they have to survive as
  // well.
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  const std::string utf8 = Win1252ToUtf8(all);
  EXPECT_TRUE(IsValidUtf8(utf8));
  EXPECT_EQ(Utf8ToWin1252(utf8), all);
}

TEST(Codepage, ConvertsTheCodePageCharacters) {
  EXPECT_EQ(Win1252ToUtf8("L\xE4nder \x80 \x84x\x93"), "Länder € „x“");
  EXPECT_EQ(Utf8ToWin1252("Länder € „x“ ß"), "L\xE4nder \x80 \x84x\x93 \xDF");
  // Not in the code page, or no character at all: a question mark each.
  EXPECT_EQ(Utf8ToWin1252("a日b"), "a?b");
  // The literal is split because b is a hex digit and would otherwise become part of the \xFF
  // escape.
  EXPECT_EQ(Utf8ToWin1252("a\xFF"
                          "b"),
            "a?b");
}

TEST(Codepage, RecognisesWellFormedUtf8Only) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain ascii", true},
      {"Länder €", true},
      {"\xF0\x9F\x98\x80", true},   // U+1F600
      {"L\xE4nder", false},         // Windows-1252
      {"\xC0\x80", false},          // overlong NUL
      {"\xE0\x80\xAF", false},      // overlong "/"
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xE2\x82", false},          // cut off
      {"\x80", false},              // lone continuation byte
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidUtf8(c.text), c.valid) << c.text;
}

TEST(Codepage, FileTextIsUtf8WhenValidElseCodePage) {
  EXPECT_EQ(FileTextToUtf8("Länder"), "Länder");
  // 0xE4 opens a three-byte sequence in UTF-8, but n cannot continue it, so the text is taken as
  // Windows-1252.
  EXPECT_EQ(FileTextToUtf8("L\xE4nder"), "Länder");
}
