// Which Windows version the program runs on (as the platform reports it).
#pragma once
#include <string>

enum TWinVersion {
  wvUnknown = 0,  // the version could not be determined
  wvWin95 = 1,
  wvWin98 = 2,
  wvNT351 = 3,
  wvNT4 = 4,
  wvWin2000 = 5,
  wvWinME = 6,
  wvWinXP = 7,
  wvWin2003Server = 8,
};

TWinVersion GetOSVersion();
// "Win95", "Win98", "NT351", "NT4", "Win2000", "WinME", "WinXP",
// "Win2003Server", empty when not determined.
std::string GetOSVersionName();
