/*
 * Basic text and file helpers without shared state: trimming, lower-casing, comparison without
 * regard to case, and a test for regular files.
 */
#include "foundation/sys_utils.h"

#include <sys/stat.h>

#include "platform/text_util.h"

std::string Trim(const std::string& s) {
  // Bytes are compared as unsigned, because UTF-8 bytes from 0x80 up could be negative as char and
  // would be trimmed as blanks.
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

std::string LowerCase(const std::string& s) { return AsciiLowerCase(s); }

std::string AnsiLowerCase(const std::string& s) {
  std::string r = s;
  for (size_t i = 0; i < r.size(); ++i) {
    auto c = static_cast<unsigned char>(r[i]);
    if (c >= 'A' && c <= 'Z') {
      r[i] = static_cast<char>(c + 32);
    } else if (c == 0xC3 && i + 1 < r.size()) {
      // U+00C0..U+00DE (but the multiplication sign) are the capitals of U+00E0..U+00FE.
      auto d = static_cast<unsigned char>(r[i + 1]);
      // "Ä" is C3 84 and becomes C3 A4. Text keeps its length, which is why AnsiSameText may
      // compare sizes first.
      if (d >= 0x80 && d <= 0x9E && d != 0x97) r[i + 1] = static_cast<char>(d + 0x20);
      ++i;
    }
  }
  return r;
}

bool SameText(const std::string& a, const std::string& b) { return AsciiSameText(a, b); }

bool AnsiSameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && AnsiLowerCase(a) == AnsiLowerCase(b);
}

bool FileExists(const std::string& name) {
  struct stat st {};
  return !name.empty() && ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
