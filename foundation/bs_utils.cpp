#include "foundation/bs_utils.h"

#include "platform/shell/shell.h"

TWinVersion GetOSVersion() {
  const WindowsVersion v = GetWindowsVersion();
  if (!v.nt) {
    if (v.major < 5 && v.minor == 0) return wvWin95;
    if (v.major < 5 && v.minor == 10) return wvWin98;
    return wvWinME;
  }
  if (v.major < 4) return wvNT351;
  if (v.major == 4) return wvNT4;
  // From 5 on only the minor version tells the versions apart (6.0 reads as
  // Windows 2000, 6.1 as Windows XP), as the program has always done.
  if (v.minor == 0) return wvWin2000;
  if (v.minor == 2) return wvWin2003Server;
  return wvWinXP;
}

std::string GetOSVersionName() {
  switch (GetOSVersion()) {
    case wvWin95: return "Win95";
    case wvWin98: return "Win98";
    case wvNT351: return "NT351";
    case wvNT4: return "NT4";
    case wvWin2000: return "Win2000";
    case wvWinME: return "WinME";
    case wvWinXP: return "WinXP";
    case wvWin2003Server: return "Win2003Server";
    default: return "";
  }
}
