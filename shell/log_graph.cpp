/*
 * Keeps a sliding window of values and turns it into pixel columns and label texts. CalcScale
 * derives the scale, the zero row, the inner area and the number of visible values from the public
 * size, limits, spacing and bevel. RowOf, LineRow and Strokes combine these stored results with
 * the current limits and bevel, so CalcScale has to run again after any of those settings change.
 * AddValue feeds the window that Strokes reads. The text functions at the end hold no state.
 */
#include "shell/log_graph.h"

#include <algorithm>
#include <cmath>

// nearbyint follows the current rounding mode, by default to nearest with ties to even: 2.5 gives
// 2 and 3.5 gives 4.
int64_t RoundEven(double Value) { return static_cast<int64_t>(std::nearbyint(Value)); }

TLogGraphCore::TLogGraphCore() { CalcScale(); }

bool TLogGraphCore::CalcScale() {
  const int space = BetweenSpace == 0 ? 1 : BetweenSpace;
  bool narrowed = false;
  // Keeps valuesCount_ within the array. With a spacing of 3, a width of 3002 still gives 1000
  // values, while 3003 would give 1001 and is cut to 3000.
  if (Width / space > kMaxValues) {
    Width = kMaxValues * space;
    narrowed = true;
  }
  // Equal limits would divide by zero; the graph then draws one unit per
  // pixel row instead (no caller sets such limits).
  if (!Framed()) {
    const int span = ValueMax - ValueMin;
    scale_ = static_cast<double>(Height) / (span == 0 ? 1 : span);
    zeroLine_ = ValueMax == 0 ? 0.0 : (static_cast<double>(ValueMax) + 1) * scale_ - 1;
    innerRect_ = {0, 0, Width, Height};
    valuesCount_ = Width / space;
  } else {
    const int span = ValueMax - ValueMin + 1;
    scale_ = static_cast<double>(Height - 2) / (span == 0 ? 1 : span);
    zeroLine_ = (static_cast<double>(ValueMax) + 1) * scale_;
    innerRect_ = {1, 1, Width - 1, Height - 1};
    valuesCount_ = (Width - 2) / space;
  }
  zeroY_ = static_cast<int>(RoundEven(zeroLine_));
  return narrowed;
}

bool TLogGraphCore::AddValue(int64_t Value) {
  if (valuesCount_ <= 0) return false;
  // Only the first valuesCount_ entries take part: with 28 of them, entries 1 to 27 move to 0 to
  // 26 and the new value goes to 27. With a single entry the moved range is empty.
  std::move(values_.begin() + 1, values_.begin() + valuesCount_, values_.begin());
  values_[valuesCount_ - 1] = Value;
  return true;
}

int64_t TLogGraphCore::Newest() const { return valuesCount_ > 0 ? values_[valuesCount_ - 1] : 0; }

int TLogGraphCore::RowOf(int64_t Value) const {
  // Clamped one limit after the other, so that crossed limits cannot fault.
  if (Value > ValueMax) Value = ValueMax;
  if (Value < ValueMin) Value = ValueMin;
  // With the default scale 50 lands on row 26 and -20 on row 62. Without a frame everything sits
  // one row higher, so ValueMax gives row -1 and its stroke, which leaves that row out, begins at
  // row 0.
  const int row = static_cast<int>(RoundEven(static_cast<double>(ValueMax - Value) * scale_));
  return Framed() ? row : row - 1;
}

int TLogGraphCore::LineRow(int LinePos) const {
  // The same formula as in RowOf, so a line at 50 meets the end row of the value 50.
  const int row = static_cast<int>(RoundEven((static_cast<double>(ValueMax) - LinePos) * scale_));
  return Framed() ? row : row - 1;
}

std::vector<TLogGraphStroke> TLogGraphCore::Strokes() const {
  std::vector<TLogGraphStroke> out;
  out.reserve(static_cast<size_t>(std::max(valuesCount_, 0)));
  int x = Framed() ? 1 : 0;
  for (int i = 0; i < valuesCount_; ++i, x += BetweenSpace) {
    // Zero needs its own case because the zero line lies one unit below RowOf(0). At a scale of
    // 6.3 with ValueMax 9 these are rows 63 and 57, and a zero would otherwise be drawn as a bar.
    const int row = values_[i] == 0 ? zeroY_ : RowOf(values_[i]);
    // With the default scale -20 (row 62) fills rows 53 to 61, and 50 (row 26) fills rows 27 to
    // 53.
    if (row > zeroY_)
      out.push_back({x, zeroY_, row - 1});
    else if (row < zeroY_)
      out.push_back({x, row + 1, zeroY_});
    else
      out.push_back({x, zeroY_, zeroY_});
  }
  return out;
}

std::string LogGraphValueText(int64_t Value, int Divisor) {
  // Works in whole tenths and then inserts the point: 5432 / 1024 gives 53 and so "5.3".
  const int64_t tenths = RoundEven(static_cast<double>(Value) / Divisor * 10);
  std::string text = std::to_string(tenths);
  text.insert(text.size() - 1, ".");
  // A single digit leaves nothing before the point, so a zero is put in: ".5" becomes "0.5" and
  // "-.5" becomes "-0.5".
  if (text.size() == 2 || (text.size() == 3 && text[0] == '-')) text.insert(text.size() - 2, "0");
  return text;
}

std::string LogGraphUpperText(int64_t Value, int Divisor, bool DispUpper, bool DispAfter,
                              const std::string& AfterString) {
  if (Divisor == 0 || !DispUpper) return {};
  std::string text = Divisor == 1 ? std::to_string(Value) : LogGraphValueText(Value, Divisor);
  if (DispAfter) {
    if (!AfterString.empty() && AfterString[0] != ' ') text += ' ';
    text += AfterString;
  }
  return text;
}

namespace {

// Removes the last UTF-8 character.
void PopChar(std::string& s) {
  while (!s.empty()) {
    const unsigned char c = static_cast<unsigned char>(s.back());
    s.pop_back();
    // Continuation bytes have the form 10xxxxxx; the loop ends after removing the first byte that
    // is not one, which is the start of the character.
    if ((c & 0xC0) != 0x80) break;
  }
}

}  // namespace

std::string LogGraphShortCaption(const std::string& Caption, int Available,
                                 const std::function<int(const std::string&)>& TextWidth) {
  if (TextWidth(Caption) <= Available) return Caption;
  std::string s = Caption + ".";
  while (s != "." && TextWidth(s) > Available) {
    // The first call takes off the final "." and the second the character before it, so "Abc."
    // becomes "Ab.".
    PopChar(s);
    PopChar(s);
    s += ".";
  }
  // The "." comes off for the trimming and is put back afterwards; a lone "." therefore comes back
  // unchanged, even if it is too wide.
  s.pop_back();
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s + ".";
}

std::string LogGraphShortString(const std::string& Text) {
  size_t chars = 0;
  for (size_t i = 0; i < Text.size(); ++i) {
    if ((static_cast<unsigned char>(Text[i]) & 0xC0) == 0x80) continue;
    // The cut falls on the first byte of the 256th character, so the 255 characters before it stay
    // whole.
    if (++chars > 255) return Text.substr(0, i);
  }
  return Text;
}
