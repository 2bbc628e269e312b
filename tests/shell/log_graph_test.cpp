/*
 * Pins the arithmetic of the scrolling log graph and the texts beside it. After a change to size,
 * limits or bevel the tests call CalcScale, which derives the scale, zero row and number of
 * visible values; AddValue and Strokes then work from those results. The text helpers are checked
 * separately, through tables of inputs and expected strings.
 */
#include "shell/log_graph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace {

TEST(LogGraphCore, DefaultsAndScaleWithAndWithoutFrame) {
  TLogGraphCore g;
  EXPECT_EQ(g.Width, 88);
  EXPECT_EQ(g.Height, 65);
  // Each value takes 3 pixels of width: the frame leaves 86 of 88, room for 28 values, while the
  // bare 88 pixels below hold 29.
  EXPECT_EQ(g.ValuesCount(), 28);
  // With a frame the inner height is divided by max - min + 1, without one by max - min, hence 121
  // here and 120 below.
  EXPECT_DOUBLE_EQ(g.Scale(), 63.0 / 121);
  EXPECT_EQ(g.ZeroY(), 53);  // 101 * 63/121 = 52.59
  EXPECT_EQ(g.InnerRect(), (TLogGraphRect{1, 1, 87, 64}));

  g.Bevel = bvNone;
  g.CalcScale();
  EXPECT_EQ(g.ValuesCount(), 29);
  EXPECT_DOUBLE_EQ(g.Scale(), 65.0 / 120);
  EXPECT_EQ(g.ZeroY(), 54);  // 101 * 65/120 - 1 = 53.71
  EXPECT_EQ(g.InnerRect(), (TLogGraphRect{0, 0, 88, 65}));

  // The send graph: zero at the top edge.
  g.ValueMax = 0;
  g.ValueMin = -8;
  g.CalcScale();
  EXPECT_EQ(g.ZeroY(), 0);
}

TEST(LogGraphCore, HalvesRoundToTheEvenRow) {
  TLogGraphCore g;
  g.Height = 7;
  g.ValueMax = 1;
  g.ValueMin = -2;
  // The frame leaves 5 of the 7 rows, shared by 1 - (-2) + 1 = 4 steps.
  g.CalcScale();                // scale 5/4
  EXPECT_EQ(g.ZeroY(), 2);      // 2.5
  EXPECT_EQ(g.RowOf(-1), 2);    // 2.5
  EXPECT_EQ(g.RowOf(-2), 4);    // 3.75
  EXPECT_EQ(g.LineRow(-3), 5);  // 5.0, below ValueMin: not clamped
}

TEST(LogGraphCore, StrokesRunFromTheZeroRowAndClampTheValues) {
  TLogGraphCore g;  // framed, zero row 53
  for (int64_t v :
       {int64_t{50}, int64_t{-20}, int64_t{1000}, int64_t{-1000}, int64_t{0}, int64_t{100}})
    g.AddValue(v);
  const std::vector<TLogGraphStroke> s = g.Strokes();
  ASSERT_EQ(s.size(), 28u);
  EXPECT_EQ(s[0], (TLogGraphStroke{1, 53, 53}));  // the zeros the graph starts with
  // Six values were added to 28 slots, so they fill the last six, from index 22 on.
  const int n = 22;
  EXPECT_EQ(s[n + 0], (TLogGraphStroke{1 + 3 * (n + 0), 27, 53}));  // 50: row 26 left out
  EXPECT_EQ(s[n + 1], (TLogGraphStroke{1 + 3 * (n + 1), 53, 61}));  // -20: row 62 left out
  EXPECT_EQ(s[n + 2], (TLogGraphStroke{1 + 3 * (n + 2), 1, 53}));   // drawn as 100
  EXPECT_EQ(s[n + 3], (TLogGraphStroke{1 + 3 * (n + 3), 53, 61}));  // drawn as -20
  EXPECT_EQ(s[n + 4], (TLogGraphStroke{1 + 3 * (n + 4), 53, 53}));  // one pixel
  EXPECT_EQ(s[n + 5], (TLogGraphStroke{1 + 3 * (n + 5), 1, 53}));

  TLogGraphCore bare;  // without a frame the rows move up by one
  bare.Bevel = bvNone;
  bare.CalcScale();
  bare.AddValue(100);
  bare.AddValue(-20);
  const std::vector<TLogGraphStroke> b = bare.Strokes();
  // Value 100 belongs to row -1 and -20 to row 64; leaving out the value's own row gives the ends
  // 0 and 63.
  EXPECT_EQ(b[27], (TLogGraphStroke{81, 0, 54}));
  EXPECT_EQ(b[28], (TLogGraphStroke{84, 54, 63}));
}

TEST(LogGraphCore, NewValuesPushTheOldestOut) {
  TLogGraphCore g;
  for (int v = 1; v <= 30; ++v) EXPECT_TRUE(g.AddValue(v));
  std::vector<int64_t> shown(g.Values().begin(), g.Values().begin() + g.ValuesCount());
  std::vector<int64_t> want(28);
  // Thirty values pass through 28 slots, so 1 and 2 drop out and 3 is the oldest left.
  std::iota(want.begin(), want.end(), 3);
  EXPECT_EQ(shown, want);
  EXPECT_EQ(g.Newest(), 30);
  EXPECT_EQ(g.Values()[28], 0);  // nothing beyond the shown values

  TLogGraphCore narrow;  // too narrow for one value
  // The frame leaves 2 pixels, less than the 3 one value needs, so AddValue refuses and Newest
  // stays 0.
  narrow.Width = 4;
  narrow.CalcScale();
  EXPECT_EQ(narrow.ValuesCount(), 0);
  EXPECT_FALSE(narrow.AddValue(7));
  EXPECT_EQ(narrow.Newest(), 0);
  EXPECT_TRUE(narrow.Strokes().empty());
}

TEST(LogGraphCore, AWideControlNarrowsToTheValuesKept) {
  TLogGraphCore g;
  g.Bevel = bvNone;
  g.BetweenSpace = 2;
  g.Width = 4000;
  // At 2 pixels per value 4000 would show 2000 values, but 1000 is the limit, so Width itself
  // shrinks to 2000. The result reports that change; the second call below finds nothing to alter.
  EXPECT_TRUE(g.CalcScale());
  EXPECT_EQ(g.Width, 2000);
  EXPECT_EQ(g.ValuesCount(), 1000);
  for (int v = 0; v < 1500; ++v) g.AddValue(v);
  EXPECT_EQ(g.Values()[0], 500);
  EXPECT_EQ(g.Newest(), 1499);
  EXPECT_FALSE(g.CalcScale());
}

TEST(LogGraphCore, EqualLimitsDoNotDivideByZero) {
  TLogGraphCore g;
  g.Bevel = bvNone;
  g.ValueMax = g.ValueMin = 5;
  g.CalcScale();
  EXPECT_TRUE(std::isfinite(g.Scale()));
  g.Bevel = bvRaised;
  // The framed divisor has the extra 1, so it reaches zero only when the maximum lies one below
  // the minimum.
  g.ValueMax = 4;  // max - min + 1 == 0
  g.CalcScale();
  EXPECT_TRUE(std::isfinite(g.Scale()));
  g.AddValue(3);
  EXPECT_EQ(g.Strokes().size(), static_cast<size_t>(g.ValuesCount()));
}

TEST(LogGraphTexts, ValueText) {
  const struct {
    int64_t value;
    int divisor;
    const char* want;
  } cases[] = {
      {53, 10, "5.3"},  {5, 10, "0.5"},
      {-5, 10, "-0.5"}, {0, 10, "0.0"},
      {53, 1, "53.0"},  {-53, 10, "-5.3"},
      {25, 100, "0.2"},  // 2.5 tenths: to even
      {35, 100, "0.4"}, {1234567, 1000, "1234.6"},
  };
  // One decimal is always shown, and the sign survives a whole part of zero, as in -0.5.
  for (const auto& c : cases) EXPECT_EQ(LogGraphValueText(c.value, c.divisor), c.want) << c.value;
}

TEST(LogGraphTexts, UpperText) {
  const struct {
    int64_t value;
    int divisor;
    bool upper, after;
    const char* unit;
    const char* want;
  } cases[] = {
      {53, 10, true, true, "kB/s", "5.3 kB/s"}, {53, 1, true, true, "kB/s", "53 kB/s"},
      {53, 1, true, true, " kB/s", "53 kB/s"},  {53, 1, true, true, "", "53"},
      {53, 1, true, false, "kB/s", "53"},       {53, 0, true, true, "kB/s", ""},
      {53, 1, false, true, "kB/s", ""},         {-8, 1, true, true, "kB/s", "-8 kB/s"},
  };
  // A divisor of 1 prints the whole number without a decimal, and a divisor of 0 gives no text. A
  // unit gets exactly one blank before it, whether or not it brings its own.
  for (const auto& c : cases)
    EXPECT_EQ(LogGraphUpperText(c.value, c.divisor, c.upper, c.after, c.unit), c.want)
        << c.value << "/" << c.divisor << " '" << c.unit << "'";
}

TEST(LogGraphTexts, CaptionsAreCutToFitAndNeverEndInABlankBeforeTheDot) {
  // One pixel per character.
  auto chars = [](const std::string& s) {
    int n = 0;
    // UTF-8 continuation bytes are not counted, so "ö" measures as one character.
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
  };
  const struct {
    const char* caption;
    int available;
    const char* want;
  } cases[] = {
      {"Hallo Welt", 10, "Hallo Welt"}, {"Hallo Welt", 9, "Hallo We."}, {"Hallo Welt", 7, "Hallo."},
      {"Hallo Welt", 0, "."},           {"Größenänderung", 5, "Größ."}, {"A  B", 3, "A."},
  };
  // The dot counts towards the width: at 7, six characters remain, "Hallo ", and dropping the
  // blank gives "Hallo.".
  for (const auto& c : cases)
    EXPECT_EQ(LogGraphShortCaption(c.caption, c.available, chars), c.want)
        << c.caption << " in " << c.available;
}

TEST(LogGraphTexts, UnitTextKeepsAtMost255Characters) {
  EXPECT_EQ(LogGraphShortString(std::string(300, 'a')), std::string(255, 'a'));
  const std::string umlauts = [] {
    std::string s;
    for (int i = 0; i < 300; ++i) s += "ä";
    return s;
  }();
  // The limit counts characters, not bytes: 255 umlauts of two bytes each are kept.
  EXPECT_EQ(LogGraphShortString(umlauts).size(), 255u * 2);
  EXPECT_EQ(LogGraphShortString("kB/s"), "kB/s");
}

}  // namespace
