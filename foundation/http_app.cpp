#include "foundation/http_app.h"

#include <cstring>

#include "foundation/codepage.h"

std::string HTTPEncode(const std::string& Text) {
  static const char kHex[] = "0123456789ABCDEF";
  // The scripts read the bytes of the Windows code page; text that is no
  // UTF-8 already is such bytes and goes as it is.
  const std::string bytes = IsValidUtf8(Text) ? Utf8ToWin1252(Text) : Text;
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 (c != '\0' && std::strchr("@!$'()*-._", c) != nullptr);
    if (plain) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}
