/*
 * Fills placeholders in a message from a typed argument list, with numbers in German notation, and
 * builds the exception that carries such a message. Format scans the text once, parsing each
 * placeholder and converting its argument; floating-point types go through FloatText, which lets
 * snprintf do the digits and GermanNumber swap the separators. A placeholder that cannot be filled
 * is copied unchanged. The exception formats its message while it is constructed and then passes
 * it to the log.
 */
#include "foundation/dialer_exceptions.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "foundation/log_file_thread.h"

namespace {

// Numbers as the German system writes them: decimal comma, thousands point.
std::string GermanNumber(std::string s, bool thousands) {
  // Thousands points go in from right to left, so positions still to be visited do not shift:
  // "1234567.89" becomes "1234.567,89", then "1.234.567,89". A leading sign is not counted as a
  // digit, so "-123" gets no point.
  size_t dot = s.find('.');
  if (dot != std::string::npos) s[dot] = ',';
  if (thousands) {
    size_t start = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
    size_t end = dot == std::string::npos ? s.size() : dot;
    for (size_t i = end; i > start + 3; i -= 3) s.insert(i - 3, ".");
  }
  return s;
}

std::string FloatText(char type, double v, int prec) {
  char buf[512];
  // Handled first, because the code below expects digits and, for 'e', an exponent to split off.
  if (!std::isfinite(v)) return std::isnan(v) ? "NAN" : (v < 0 ? "-INF" : "INF");
  switch (type) {
    case 'f':
    case 'n':
      std::snprintf(buf, sizeof buf, "%.*f", prec < 0 ? 2 : std::min(prec, 18), v);
      return GermanNumber(buf, type == 'n');
    case 'e': {
      // Precision counts significant digits here, so one less is asked for after the point:
      // 12345.678 with precision 4 prints as "1.235E+04" and ends as "1,235E+004".
      int p = prec < 0 ? 15 : std::clamp(prec, 1, 18);
      std::snprintf(buf, sizeof buf, "%.*E", p - 1, v);
      std::string s = buf;
      // The exponent has a sign and at least three digits.
      size_t e = s.find('E');
      std::string digits = s.substr(e + 2);
      while (digits.size() < 3) digits = "0" + digits;
      return GermanNumber(s.substr(0, e + 2), false) + digits;
    }
    default: {  // 'g'
      int p = prec < 0 ? 15 : std::clamp(prec, 1, 18);
      std::snprintf(buf, sizeof buf, "%.*G", p, v);
      std::string s = buf;
      size_t e = s.find('E');
      if (e == std::string::npos) return GermanNumber(s, false);
      std::string mant = s.substr(0, e), exp = s.substr(e + 1);
      bool neg = !exp.empty() && exp[0] == '-';
      // The exponent loses its plus sign and leading zeros: "1E+20" becomes "1E20", "1.5E-07"
      // becomes "1,5E-7".
      if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) exp.erase(0, 1);
      while (exp.size() > 1 && exp[0] == '0') exp.erase(0, 1);
      return GermanNumber(mant, false) + "E" + (neg ? "-" : "") + exp;
    }
  }
}

}  // namespace

std::string Format(const std::string& fmt, const TFormatArgs& args) {
  std::string out;
  size_t next = 0;  // the next argument
  size_t i = 0;
  while (i < fmt.size()) {
    if (fmt[i] != '%') {
      out += fmt[i++];
      continue;
    }
    const size_t start = i++;
    if (i < fmt.size() && fmt[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    bool bad = false;
    // Reads a number or "*" (from the list); -1 when none is written.
    auto number = [&](long long& value) {
      value = -1;
      if (i < fmt.size() && fmt[i] == '*') {
        ++i;
        // A "*" uses up an argument, which must be a signed integer: "%*d" with {5, 42} gives 42
        // padded to five places.
        if (next < args.size() && args[next].kind() == TFormatArg::Kind::Int) {
          value = args[next++].AsInt();
        } else {
          bad = true;
        }
        return;
      }
      if (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
        value = 0;
        while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
          // Further digits are read but dropped, which holds a written number to 999999 at most
          // and rules out overflow.
          if (value < 100000) value = value * 10 + (fmt[i] - '0');
          ++i;
        }
      }
    };
    long long width, prec = -1;
    number(width);
    if (i < fmt.size() && fmt[i] == ':' && !bad) {  // what was read is an index
      ++i;
      if (width < 0)
        bad = true;
      else
        next = static_cast<size_t>(width);
      number(width);
    }
    bool left = false;
    if (i < fmt.size() && fmt[i] == '-' && width < 0) {
      left = true;
      ++i;
      number(width);
    }
    if (i < fmt.size() && fmt[i] == '.') {
      ++i;
      number(prec);
      // A point without digits means precision 0, as does a negative "*"; -1 is left to mean that
      // no precision was given.
      if (prec < 0) prec = 0;
    }
    char type =
        i < fmt.size() ? static_cast<char>(std::tolower(static_cast<unsigned char>(fmt[i]))) : 0;
    if (type) ++i;
    std::string text;
    if (!bad && next < args.size()) {
      const TFormatArg& a = args[next];
      const bool integral = a.kind() == TFormatArg::Kind::Int || a.kind() == TFormatArg::Kind::UInt;
      const bool numeric = integral || a.kind() == TFormatArg::Kind::Float;
      char buf[64];
      switch (type) {
        case 'd':
        case 'u':
        case 'x':
          if (!integral) {
            bad = true;
            break;
          }
          if (type == 'd' && a.kind() == TFormatArg::Kind::Int) {
            long long v = a.AsInt();
            // The magnitude is computed unsigned, since negating the smallest long long would
            // overflow. The sign follows after the zeros, so -5 with precision 3 gives "-005".
            std::snprintf(buf, sizeof buf, "%llu",
                          v < 0 ? 0ULL - static_cast<unsigned long long>(v)
                                : static_cast<unsigned long long>(v));
            text = buf;
            if (prec > static_cast<long long>(text.size())) text.insert(0, prec - text.size(), '0');
            if (v < 0) text = "-" + text;
          } else {
            unsigned long long v = a.AsUInt();
            // Negative 32-bit values show their 32-bit pattern instead of a sign-extended 64-bit
            // one: -1 gives 4294967295 for u and FFFFFFFF for x.
            if (type == 'u' && a.kind() == TFormatArg::Kind::Int)
              v = static_cast<uint32_t>(a.AsInt());
            if (type == 'x' && a.kind() == TFormatArg::Kind::Int && a.AsInt() < 0 &&
                a.AsInt() >= INT32_MIN)
              v = static_cast<uint32_t>(a.AsInt());
            std::snprintf(buf, sizeof buf, type == 'x' ? "%llX" : "%llu", v);
            text = buf;
            if (prec > static_cast<long long>(text.size())) text.insert(0, prec - text.size(), '0');
          }
          break;
        case 'e':
        case 'f':
        case 'g':
        case 'n':
          if (!numeric) {
            bad = true;
            break;
          }
          text = FloatText(type,
                           a.kind() == TFormatArg::Kind::Float ? a.AsFloat()
                           : a.kind() == TFormatArg::Kind::Int ? static_cast<double>(a.AsInt())
                                                               : static_cast<double>(a.AsUInt()),
                           static_cast<int>(prec));
          break;
        case 's':
          if (a.kind() != TFormatArg::Kind::Text) {
            bad = true;
            break;
          }
          text = a.AsText();
          // Precision counts bytes: "Grün" with precision 3 would end inside the two-byte "ü", so
          // the cut moves back and leaves "Gr".
          if (prec >= 0 && static_cast<size_t>(prec) < text.size()) {
            // Never cut a character of the UTF-8 text in two.
            size_t cut = static_cast<size_t>(prec);
            while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
            text.resize(cut);
          }
          break;
        default: bad = true;
      }
    } else {
      bad = true;
    }
    if (bad) {
      out.append(fmt, start, i - start);
      continue;
    }
    // Only a filled placeholder uses up its argument; after a mismatch the next one tries the same
    // argument, so "%d %s" with {"a"} gives "%d a".
    ++next;
    if (width > static_cast<long long>(text.size())) {
      std::string pad(static_cast<size_t>(width) - text.size(), ' ');
      text = left ? text + pad : pad + text;
    }
    out += text;
  }
  return out;
}

// The base class gets an empty text because what() is overridden to return message_.
DialEx_EException::DialEx_EException(const std::string& msg, int32_t code, const TFormatArgs& args,
                                     Log_TLogObject* log)
    : std::runtime_error(""), ErrorCode(code), message_(Format(msg, args)) {
  WriteLog(log, message_);
}
