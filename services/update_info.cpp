/*
 * Parses the update information text in memory. ReadUpdateInfo looks up each key with
 * UpdateInfoValue, which scans the text from the start every time, and converts the build with
 * ParseUpdateBuild.
 */
#include "services/update_info.h"

#include <cctype>
#include <charconv>

#include "foundation/sys_utils.h"

std::optional<std::string> UpdateInfoValue(const std::string& Text, const std::string& Name) {
  const std::string key = LowerCase(Name);
  size_t pos = 0;
  while (pos < Text.size()) {
    size_t end = Text.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = Text.size();
    const size_t eq = Text.find('=', pos);
    // Without a '=' eq is npos and fails the first test; a '=' on a later line fails it too.
    // Blanks before the '=' belong to the name, so "build =5" does not match "build".
    if (eq < end && eq - pos == key.size() && LowerCase(Text.substr(pos, eq - pos)) == key)
      return Text.substr(eq + 1, end - eq - 1);
    pos = end + 1;
  }
  return std::nullopt;
}

std::optional<int32_t> ParseUpdateBuild(const std::string& Text) {
  size_t b = 0, e = Text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(Text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(Text[e - 1]))) --e;
  const char* first = Text.data() + b;
  const char* last = Text.data() + e;
  // from_chars accepts a minus but no plus sign, so the plus is skipped by hand.
  if (first != last && *first == '+') ++first;
  int32_t v = 0;
  auto r = std::from_chars(first, last, v);
  if (first == last || r.ec != std::errc() || r.ptr != last) return std::nullopt;
  return v;
}

TUpdateInfo ReadUpdateInfo(const std::string& Text) {
  TUpdateInfo info;
  if (std::optional<std::string> build = UpdateInfoValue(Text, "build")) {
    std::optional<int32_t> number = ParseUpdateBuild(*build);
    if (!number) return info;
    info.Build = *number;
  }
  if (std::optional<std::string> f = UpdateInfoValue(Text, "forceupdate")) info.Forced = *f == "1";
  if (std::optional<std::string> r = UpdateInfoValue(Text, "updatefile")) info.UpdateFile = *r;
  return info;
}
