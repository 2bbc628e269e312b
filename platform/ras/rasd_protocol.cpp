/*
 * Turns messages into single lines of text and back, and cuts a received byte stream into such
 * lines. Encode escapes the verb and both halves of a field, so a raw TAB or equals sign in a line
 * is structure, and Decode can split first and unescape afterwards. RasdLineReader gathers what
 * Feed brings until Next finds a line feed. Numbers travel as decimal text and are parsed
 * strictly, so a malformed one reads like a missing one.
 */
#include "platform/ras/rasd_protocol.h"

#include <cstdlib>

#include "platform/kernel/kernel.h"

RasdMessage& RasdMessage::Add(const std::string& key, const std::string& value) {
  fields.emplace_back(key, value);
  return *this;
}

RasdMessage& RasdMessage::Add(const std::string& key, uint64_t value) {
  return Add(key, std::to_string(value));
}

bool RasdMessage::Has(const std::string& key) const {
  for (const auto& f : fields)
    if (f.first == key) return true;
  return false;
}

std::string RasdMessage::Get(const std::string& key, const std::string& def) const {
  for (const auto& f : fields)
    if (f.first == key) return f.second;
  return def;
}

namespace {
// Digits only: strtoull would take a sign ("-1" as the largest value),
// blanks and an overflow clamped to the maximum.
bool ParseDecimal(const std::string& s, uint64_t max, uint64_t* value) {
  // UINT64_MAX has 20 digits, so a longer text is refused before any arithmetic, even one padded
  // with zeros.
  if (s.empty() || s.size() > 20) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    const uint64_t d = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, as the product would wrap. With v at 1844674407370955161 a next
    // digit 5 gives exactly UINT64_MAX and passes; for a 6 the bound drops to 1844674407370955160
    // and the number is refused.
    if (v > (UINT64_MAX - d) / 10) return false;
    v = v * 10 + d;
  }
  if (v > max) return false;
  *value = v;
  return true;
}
}  // namespace

uint64_t RasdMessage::GetNum(const std::string& key, uint64_t def) const {
  uint64_t v = def;
  // The first field with the key decides: if its value does not parse, def is returned even when a
  // later field of that name would.
  for (const auto& f : fields)
    if (f.first == key) return ParseDecimal(f.second, UINT64_MAX, &v) ? v : def;
  return def;
}

bool RasdMessage::TryGetNum(const std::string& key, uint64_t max, uint64_t* value) const {
  for (const auto& f : fields)
    if (f.first == key) return ParseDecimal(f.second, max, value);
  return false;
}

std::vector<std::string> RasdMessage::All(const std::string& key) const {
  std::vector<std::string> out;
  for (const auto& f : fields)
    if (f.first == key) out.push_back(f.second);
  return out;
}

std::string RasdEscape(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  static const char hex[] = "0123456789ABCDEF";
  for (unsigned char c : value) {
    if (c == '%' || c == '\t' || c == '\n' || c == '\r' || c == '=') {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

namespace {
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
}  // namespace

std::string RasdUnescape(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    // A percent sign without two hex digits after it is kept as plain text, so "50%" comes back
    // unchanged while "%3D" becomes "=".
    if (value[i] == '%' && i + 2 < value.size()) {
      int hi = HexValue(value[i + 1]), lo = HexValue(value[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += value[i];
  }
  return out;
}

std::string RasdMessage::Encode() const {
  std::string line = RasdEscape(verb);
  for (const auto& f : fields) {
    line += '\t';
    line += RasdEscape(f.first);
    line += '=';
    line += RasdEscape(f.second);
  }
  return line;
}

bool RasdMessage::Decode(const std::string& line, RasdMessage* msg) {
  msg->verb.clear();
  msg->fields.clear();
  size_t start = 0;
  bool first = true;
  while (start <= line.size()) {
    size_t tab = line.find('\t', start);
    std::string part =
        line.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
    if (first) {
      if (part.empty()) return false;
      msg->verb = RasdUnescape(part);
      first = false;
    } else {
      // Escaping leaves no raw equals sign in a key or value, so the first one is the separator. A
      // trailing TAB yields an empty last part and fails here.
      size_t eq = part.find('=');
      if (eq == std::string::npos) return false;
      msg->fields.emplace_back(RasdUnescape(part.substr(0, eq)), RasdUnescape(part.substr(eq + 1)));
    }
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return !first;
}

std::string RasdRuntimeFile(const std::string& name) {
  std::string dir = PrivateRuntimeDir();
  if (dir.empty()) return "";
  if (dir.back() != '/') dir += '/';
  return dir + name;
}

std::string RasdSocketPath() { return RasdRuntimeFile("rasd.sock"); }

bool RasdLineReader::Next(std::string* line) {
  if (overlong_) return false;
  size_t nl = buffer_.find('\n', scanned_);
  if (nl == std::string::npos || nl > kRasdMaxLine) {
    // Remembers that these bytes hold no usable line feed, so a line that arrives in many small
    // reads is not searched from its start each time.
    scanned_ = buffer_.size();
    if (buffer_.size() > kRasdMaxLine) {
      overlong_ = true;
      buffer_.clear();
      scanned_ = 0;
    }
    return false;
  }
  line->assign(buffer_, 0, nl);
  if (!line->empty() && line->back() == '\r') line->pop_back();
  buffer_.erase(0, nl + 1);
  scanned_ = 0;
  return true;
}
