/*
 * Turns a tariff text from the server into INI lines held in memory, with the tariff ID as section
 * name, and looks up short names in them.
 */
#include "services/tariff_descriptions.h"

#include <vector>

#include "foundation/codepage.h"

namespace {

// The server may send CR LF, LF or CR line ends.
std::vector<std::string> TextLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string cur;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(cur);
      cur.clear();
      // CR LF counts as one line end; otherwise each such line would be followed by an empty one.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

}  // namespace

void TTariffDescriptions::LoadFromText(const std::string& text) {
  std::string utf8 = FileTextToUtf8(text);
  // A byte order mark left in place would stick to the first line and spoil a section header
  // there.
  if (utf8.compare(0, 3, "\xEF\xBB\xBF") == 0) utf8.erase(0, 3);
  ini_.SetStrings(TextLines(utf8));
}

std::string TTariffDescriptions::GetShortName(const std::string& tariffId) const {
  // An unknown ID gives an empty string.
  return ini_.ReadString(tariffId, "Kurzbezeichner", "");
}
