/*
 * Independent helpers for replacing, splitting and reversing strings and for turning date-times
 * into text and back. TextToDateTime combines the others' work: it trims the text, lets CutToken
 * take one field after another off the front, checks each with ToInt and encodes the result.
 */
#include "foundation/str_help.h"
#include "foundation/sys_utils.h"

#include <cstdio>

#include "foundation/codepage.h"

std::string ReplaceAll(const std::string& text, const std::string& search,
                       const std::string& replace) {
  // An empty search text would be found at the same position forever.
  if (search.empty()) return text;
  std::string out;
  size_t pos = 0;
  // The search goes on behind the hit, so replacing "aa" by "b" in "aaa" gives "ba".
  for (size_t hit; (hit = text.find(search, pos)) != std::string::npos; pos = hit + search.size()) {
    out.append(text, pos, hit - pos);
    out += replace;
  }
  out.append(text, pos, std::string::npos);
  return out;
}

std::string BoolToText(bool value) { return value ? "True" : "False"; }

std::string DateTimeToText(TDateTime value) {
  int y, mo, d, h, mi, s, ms;
  DecodeDateTime(value, y, mo, d, h, mi, s, ms);
  char buf[64];
  // Pads with zeros, as in "05.03.2024 07:08:09"; milliseconds are dropped.
  std::snprintf(buf, sizeof buf, "%.2d.%.2d.%.4d %.2d:%.2d:%.2d", d, mo, y, h, mi, s);
  return buf;
}

std::string CutToken(std::string& s, const std::string& separator) {
  size_t p = separator.empty() ? std::string::npos : s.find(separator);
  if (p == std::string::npos) return s;
  std::string token = s.substr(0, p);
  // Further separators go too: cutting "1...2" at "." returns "1" and leaves "2".
  s.erase(0, p + separator.size());
  while (s.compare(0, separator.size(), separator) == 0) s.erase(0, separator.size());
  return token;
}

namespace {

// A decimal integer with an optional sign and nothing else.
bool ToInt(const std::string& s, int& out) {
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  if (i >= s.size()) return false;
  long long v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
    // Checked after each digit, so v cannot overflow however long the text is. The limit holds for
    // the magnitude, which also refuses -2147483648.
    if (v > 0x7FFFFFFF) return false;
  }
  out = static_cast<int>(neg ? -v : v);
  return true;
}

}  // namespace

TDateTime TextToDateTime(const std::string& text) {
  std::string s = Trim(text);
  if (s.empty()) return 0;
  int day, month, year, hour, minute, second;
  // The left-to-right order of || is essential, since each cut shortens s for the next. "24.12.99
  // 18:30:05" yields 24, 12, 99, 18, 30 and leaves "05"; the year then becomes 1999.
  if (!ToInt(CutToken(s, "."), day) || !ToInt(CutToken(s, "."), month) ||
      !ToInt(CutToken(s, " "), year) || !ToInt(CutToken(s, ":"), hour) ||
      !ToInt(CutToken(s, ":"), minute) || !ToInt(s, second))
    return 0;
  if (year >= 0 && year < 50)
    year += 2000;
  else if (year >= 50 && year < 100)
    year += 1900;
  TDateTime date, time;
  if (!TryEncodeDate(year, month, day, date) || !TryEncodeTime(hour, minute, second, 0, time))
    return 0;
  return date + time;
}

std::string ReverseString(const std::string& s) {
  // Without valid UTF-8 there are no characters to keep whole, so the bytes are reversed.
  if (!IsValidUtf8(s)) return std::string(s.rbegin(), s.rend());
  std::string out;
  out.reserve(s.size());
  size_t end = s.size();
  while (end > 0) {
    // Walks back over continuation bytes to the lead byte, then copies the character in its
    // original byte order.
    size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    out.append(s, start, end - start);
    end = start;
  }
  return out;
}
