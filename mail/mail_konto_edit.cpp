/*
 * Maps account editor input to stored values and widget states. The functions keep no state, so
 * they can be called in any order. Port and time-out text both pass through ParseDecimal, which
 * reports bad input by returning false; each caller then falls back to its own default instead of
 * raising an error.
 */
#include "mail/mail_konto_edit.h"

#include <cctype>
#include <limits>

const char* const cManualMailConfig = "manuelle Konfiguration";

namespace {

// A decimal number as the program's number conversion reads it: leading
// blanks, an optional sign, digits and nothing after them, within 32 bits.
bool ParseDecimal(const std::string& Text, int64_t& Value) {
  size_t i = 0;
  while (i < Text.size() && (Text[i] == ' ' || Text[i] == '\t')) ++i;
  bool negative = false;
  if (i < Text.size() && (Text[i] == '+' || Text[i] == '-')) negative = Text[i++] == '-';
  // Empty text, blanks alone or a lone sign end here.
  if (i == Text.size()) return false;
  int64_t v = 0;
  for (; i < Text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(Text[i]))) return false;
    v = v * 10 + (Text[i] - '0');
    // One above the maximum passes, since "-2147483648" needs 2147483648 before negation; stopping
    // here also keeps long digit runs from overflowing v.
    if (v > int64_t{std::numeric_limits<int32_t>::max()} + 1) return false;
  }
  v = negative ? -v : v;
  if (v > std::numeric_limits<int32_t>::max() || v < std::numeric_limits<int32_t>::min())
    return false;
  Value = v;
  return true;
}

}  // namespace

int32_t MailDefaultPort(TServerTyp Type, bool UseSSL) {
  if (Type == IMAP) return UseSSL ? 993 : 143;
  return UseSSL ? 995 : 110;
}

int32_t MailPortFromText(const std::string& Text) {
  int64_t v = 0;
  return ParseDecimal(Text, v) ? static_cast<int32_t>(v) : 110;
}

int32_t MailTimeoutFromText(const std::string& Text) {
  int64_t v = 0;
  if (!ParseDecimal(Text, v)) return 60000;
  // Cannot overflow 64 bits, as v fits in 32. "2147483" gives 2147483000; "2147484" falls back to
  // 60000.
  v *= 1000;
  // A wrapped product would store a nonsense time-out, possibly a negative one.
  if (v > std::numeric_limits<int32_t>::max() || v < std::numeric_limits<int32_t>::min())
    return 60000;
  return static_cast<int32_t>(v);
}

TMailSSLBox MailSSLBoxFor(TConnections Connections) {
  const bool normal = (Connections & ConnectionNormal) != 0;
  const bool ssl = (Connections & ConnectionSSL) != 0;
  // Equal flags leave the box free and unchecked; SSL alone gives {false, true}, normal alone
  // {false, false}.
  return TMailSSLBox{normal == ssl, ssl && !normal};
}

int MailClientPageFor(TMailClientClass Client) {
  if (Client == nullptr) return -1;
  switch (Client->ParameterKind()) {
    case 1: return 0;
    case 2: return 1;
    case 3: return 2;
    default: return -1;
  }
}

std::vector<std::string> MailServerChooserItems(const TMailServerList& Servers) {
  std::vector<std::string> items;
  for (int i = 0; i < Servers.Count(); ++i) items.push_back(Servers.Get(i)->Name);
  // Stays last, so its index equals Servers.Count().
  items.emplace_back(cManualMailConfig);
  return items;
}

std::string MailServerChooserPrompt() {
  return "Bitte wählen Sie einen E-Mailserver aus der Liste aus und bestätigen Sie mit \"Ok\".";
}
