// The update information file "<program>.upi" that the update servers publish:
// "name=value" lines (names without regard to case, the first line of a name
// counts) with the keys "build" (the offered build, a decimal number),
// "forceupdate" ("1": compulsory) and "updatefile" (the installer's name).
#pragma once
#include <cstdint>
#include <optional>
#include <string>

struct TUpdateInfo {
  int32_t Build = 0;
  bool Forced = false;
  std::string UpdateFile;
};

// The keys as the updater reads them: a "build" that is no 32-bit decimal
// number ends the reading, so the offer counts as build 0 and the other keys
// keep their defaults.
TUpdateInfo ReadUpdateInfo(const std::string& Text);

// The value of the first line whose name is Name; none when no line has it.
std::optional<std::string> UpdateInfoValue(const std::string& Text, const std::string& Name);

// A decimal number of 32 bits with an optional sign, blanks around it allowed.
std::optional<int32_t> ParseUpdateBuild(const std::string& Text);
