/*
 * Checks how the platform flag and the version numbers given to SetWindowsVersion turn into a
 * TWinVersion and its name. The set version outlasts a single call, so the test resets it before
 * it finishes.
 */
#include "foundation/bs_utils.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/shell/shell.h"

TEST(BSUtils, VersionByPlatformAndNumbers) {
  ::unsetenv("KALVAR_WINVER");
  // The numbers alone do not decide: 4.0 is Win95 without the nt flag and NT4 with it.
  struct {
    bool nt;
    DWORD major, minor;
    TWinVersion version;
    const char* name;
  } cases[] = {
      {false, 4, 0, wvWin95, "Win95"},
      {false, 4, 10, wvWin98, "Win98"},
      {false, 4, 90, wvWinME, "WinME"},
      {true, 3, 51, wvNT351, "NT351"},
      {true, 4, 0, wvNT4, "NT4"},
      {true, 5, 0, wvWin2000, "Win2000"},
      {true, 5, 1, wvWinXP, "WinXP"},
      {true, 5, 2, wvWin2003Server, "Win2003Server"},
      // Only the minor version counts from 5 on.
      {true, 6, 0, wvWin2000, "Win2000"},
      {true, 6, 1, wvWinXP, "WinXP"},
  };
  for (const auto& c : cases) {
    WindowsVersion v;
    v.nt = c.nt, v.major = c.major, v.minor = c.minor;
    SetWindowsVersion(v);
    EXPECT_EQ(GetOSVersion(), c.version) << c.name;
    EXPECT_EQ(GetOSVersionName(), c.name);
  }
  ResetWindowsVersion();
  EXPECT_EQ(GetOSVersionName(), "WinXP");  // the platform's default
}
