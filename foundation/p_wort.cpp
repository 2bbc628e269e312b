#include "foundation/p_wort.h"

#include <cstdint>

// The scrambler adds the repeating key (plus half the key's length) to every
// byte, modulo 256. Stored as a registry text, such a result would be cut at
// a byte 0, which arises for some passwords and keys, and the form was never
// meant for texts over 255 bytes. Those texts get an escaped form instead:
//
//   0x01 (one or more times)  0x02  stuffed(plain scrambled bytes)
//
// where stuffing writes 0x00 as 0x01 0x01 and 0x01 as 0x01 0x02, and the run
// of 0x01 in front is as long as needed to make the whole form longer than 255
// bytes. Every text of at most 255 bytes whose plain form has no byte 0 keeps
// exactly the plain form, so passwords stored earlier read back unchanged; no
// plain form is longer than 255 bytes, so a stored text longer than that which
// has the escaped shape can only be an escaped form.

namespace {

constexpr uint8_t kEscape = 0x01;
constexpr uint8_t kStart = 0x02;
constexpr size_t kPlainLimit = 255;

std::string AddKey(const std::string& key, const std::string& text, int sign) {
  const size_t n = key.size();
  const unsigned h = static_cast<unsigned>(n / 2);
  std::string out(text.size(), '\0');
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned k = static_cast<uint8_t>(key[i % n]) + h;
    unsigned b = static_cast<uint8_t>(text[i]);
    out[i] = static_cast<char>(static_cast<uint8_t>(sign > 0 ? b + k : b - k));
  }
  return out;
}

std::string Escape(const std::string& plain) {
  std::string stuffed;
  stuffed.reserve(plain.size() + 16);
  for (char c : plain) {
    auto b = static_cast<uint8_t>(c);
    if (b == 0x00 || b == kEscape) {
      stuffed += static_cast<char>(kEscape);
      stuffed += static_cast<char>(b == 0x00 ? 0x01 : 0x02);
    } else {
      stuffed += c;
    }
  }
  size_t pad = stuffed.size() + 1 >= kPlainLimit ? 1 : kPlainLimit - stuffed.size();
  std::string out(pad, static_cast<char>(kEscape));
  out += static_cast<char>(kStart);
  out += stuffed;
  return out;
}

// The plain scrambled bytes of an escaped form; false when the text does not
// have the escaped shape.
bool Unescape(const std::string& stored, std::string& plain) {
  if (stored.size() <= kPlainLimit || static_cast<uint8_t>(stored[0]) != kEscape) return false;
  size_t i = 0;
  while (i < stored.size() && static_cast<uint8_t>(stored[i]) == kEscape) ++i;
  if (i >= stored.size() || static_cast<uint8_t>(stored[i]) != kStart) return false;
  std::string out;
  out.reserve(stored.size() - i);
  for (++i; i < stored.size(); ++i) {
    auto b = static_cast<uint8_t>(stored[i]);
    if (b == 0x00) return false;
    if (b != kEscape) {
      out += static_cast<char>(b);
      continue;
    }
    if (++i >= stored.size()) return false;
    auto e = static_cast<uint8_t>(stored[i]);
    if (e == 0x01)
      out += '\0';
    else if (e == 0x02)
      out += static_cast<char>(kEscape);
    else
      return false;
  }
  plain = std::move(out);
  return true;
}

}  // namespace

std::string ScramblePassword(const std::string& Key, const std::string& Text) {
  if (Key.empty() || Text.empty()) return {};
  std::string plain = AddKey(Key, Text, +1);
  if (Text.size() <= kPlainLimit && plain.find('\0') == std::string::npos) return plain;
  return Escape(plain);
}

std::string UnscramblePassword(const std::string& Key, const std::string& Text) {
  if (Key.empty() || Text.empty()) return {};
  std::string plain;
  if (Unescape(Text, plain)) return AddKey(Key, plain, -1);
  return AddKey(Key, Text, -1);
}
