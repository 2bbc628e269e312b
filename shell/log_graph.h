// The traffic graph's data and arithmetic without any drawing: the most recent
// values, the scale, the rows of the value lines and the texts. The widget
// TLogGraph (forms/log_graph.h) keeps one of these and paints what it says.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum TBevelCut { bvNone = 0, bvLowered = 1, bvRaised = 2, bvSpace = 3 };
enum TViewStyle { vsGraph = 0, vsLabels = 1 };

struct TLogGraphRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  bool operator==(const TLogGraphRect&) const = default;
};

// One column of the graph: the pixels from Top to Bottom (both included) at X.
struct TLogGraphStroke {
  int X = 0;
  int Top = 0;
  int Bottom = 0;
  bool operator==(const TLogGraphStroke&) const = default;
};

class TLogGraphCore {
 public:
  static constexpr int kMaxValues = 1000;

  // The defaults of a new graph; the scale is computed for Width by Height.
  TLogGraphCore();

  int ValueMax = 100;
  int ValueMin = -20;
  uint8_t BetweenSpace = 3;
  TBevelCut Bevel = bvRaised;
  int Width = 3 * 29 + 1;
  int Height = 65;

  // Recomputes the scale for Width by Height; first narrows Width to
  // kMaxValues * BetweenSpace when more values than that would fit, and
  // returns whether it did (the control then takes the new width).
  bool CalcScale();

  // Shifts the shown values one place towards the oldest and stores Value as
  // the newest; false (nothing stored) while no value fits.
  bool AddValue(int64_t Value);

  int ValuesCount() const { return valuesCount_; }
  double Scale() const { return scale_; }
  double ZeroLine() const { return zeroLine_; }
  int ZeroY() const { return zeroY_; }
  const TLogGraphRect& InnerRect() const { return innerRect_; }
  const std::array<int64_t, kMaxValues>& Values() const { return values_; }
  // The newest value shown (0 while none fits).
  int64_t Newest() const;

  bool Framed() const { return Bevel != bvNone; }
  // The row of a value's line end: clamped to [ValueMin, ValueMax].
  int RowOf(int64_t Value) const;
  // The row of the reference line at LinePos (not clamped).
  int LineRow(int LinePos) const;
  // One stroke per shown value, oldest at the left: a line from ZeroY towards
  // the value's row, that row itself left out, or the single pixel at ZeroY
  // for a value on the zero line.
  std::vector<TLogGraphStroke> Strokes() const;

 private:
  std::array<int64_t, kMaxValues> values_{};
  double scale_ = 0;
  double zeroLine_ = 0;
  int zeroY_ = 0;
  int valuesCount_ = 0;
  TLogGraphRect innerRect_;
};

// Rounded to the nearest integer, halves to the even neighbour.
int64_t RoundEven(double Value);

// Value / Divisor with one decimal and "." as the separator ("5.3", "0.5",
// "-0.5", "53.0"). Divisor must not be 0.
std::string LogGraphValueText(int64_t Value, int Divisor);

// The text above the graph: nothing for Divisor 0 or without DispUpper; the
// value (plain digits for Divisor 1), then with DispAfter the unit text, set
// off by a blank unless it starts with one.
std::string LogGraphUpperText(int64_t Value, int Divisor, bool DispUpper, bool DispAfter,
                              const std::string& AfterString);

// A caption cut down until TextWidth says it fits into Available pixels:
// "." appended, then the last two characters replaced by "." again and again,
// until it fits or only "." is left; blanks before the final "." removed.
std::string LogGraphShortCaption(const std::string& Caption, int Available,
                                 const std::function<int(const std::string&)>& TextWidth);

// At most 255 characters of a unit text (a UTF-8 string cut at a character).
std::string LogGraphShortString(const std::string& Text);
