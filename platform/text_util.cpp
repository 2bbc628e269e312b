/*
 * Compares, lowers and trims text byte by byte, independent of the locale, returning new strings.
 */
#include "platform/text_util.h"

namespace {

constexpr char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr std::string_view kWhitespace = " \t\r\n";

}  // namespace

std::string AsciiLowerCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = LowerAscii(c);
  return r;
}

bool AsciiSameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

std::string TrimWhitespace(std::string_view s) {
  const size_t b = s.find_first_not_of(kWhitespace);
  if (b == std::string_view::npos) return std::string();
  // A last match exists here because b was found: " a b " gives b = 1, last = 3, length 3.
  return std::string(s.substr(b, s.find_last_not_of(kWhitespace) - b + 1));
}
