/*
 * Checks that one TAllSettings gathers the common settings, the internal settings and the program
 * folder's Default.ini when it is built, and picks up later changes to them on Reload. The folder
 * and the registry store are set first, since the object reads both as it is constructed.
 */
#include "engine/dialer_all_settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "foundation/reg_hdl.h"
#include "platform/registry/registry.h"
#include "support/test_env.h"

namespace {

using kalvar::test::MakeTempDir;
using kalvar::test::WriteFile;

const std::string kBase = "software\\Norlit Internet\\Kalvar";

TEST(AllSettings, LoadsTheRegistryAndTheProgramFoldersDefaultIni) {
  // The program folder is fixed at its first use in this process.
  std::string programDir = MakeTempDir("prog");
  setenv("KALVAR_PROGRAM_DIR", programDir.c_str(), 1);
  RegSetStorePath(MakeTempDir("reg") + "/registry.db");
  LoadDialerDefs(programDir + "/Default.ini");

  RegWriteString(HKEY_CURRENT_USER, kBase + "\\common\\Land", "Deutschland");
  RegWriteInteger(HKEY_CURRENT_USER, kBase + "\\internal\\GlobalDialerMode", 2);
  {
    TAllSettings all;
    EXPECT_EQ(all.CommonSettings()->Land, "Deutschland");
    // Nothing wrote this value, so true is the default for a missing one, just as false is for
    // DialTestOk below.
    EXPECT_TRUE(all.CommonSettings()->AskUserBeforeAutodial);
    EXPECT_EQ(all.InternalSettings()->GlobalDialerMode, 2);
    EXPECT_FALSE(all.InternalSettings()->DialTestOk);
    // No "Default.ini" yet: the file's fields stay cleared.
    EXPECT_FALSE(all.DefaultIni()->Neukunde);
    EXPECT_EQ(all.DefaultIni()->Provider, "");

    WriteFile(programDir + "/Default.ini", "[Anmeldung]\nProvider=7\nUserID=kunde\n");
    RegWriteString(HKEY_CURRENT_USER, kBase + "\\common\\Land", "Schweiz");
    all.Reload();
    EXPECT_EQ(all.CommonSettings()->Land, "Schweiz");
    EXPECT_EQ(all.DefaultIni()->Provider, "7");
    EXPECT_EQ(all.DefaultIni()->UserID, "kunde");
    // The ini written above has no line for Neukunde, yet it is set after the reload, so it
    // follows from what else was loaded.
    EXPECT_TRUE(all.DefaultIni()->Neukunde);
  }
  unsetenv("KALVAR_PROGRAM_DIR");
}

}  // namespace
