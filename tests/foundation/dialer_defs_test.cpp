/*
 * Checks the constants taken from the [Konstanten] section of an ini file, the texts for the
 * connection types and the window handle published in the registry. The constants are one set for
 * the whole process: a getter fills it on first use, and LoadDialerDefs replaces it from the file
 * it is given. The tests therefore load their own file before they look, and what one test loads
 * stays in force for the next. The registry test joins both halves, because the key it reads lies
 * below the loaded base path.
 */
#include "foundation/dialer_defs.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/registry/registry.h"
#include "support/test_env.h"

using namespace kalvar::test;

// First in this file: the constants are read once per process, from the
// "Default.ini" of the program folder.
TEST(DialerDefs, ReadOnFirstUseFromTheProgramFolder) {
  const std::string dir = MakeTempDir("prog");
  WriteFile(dir + "/Default.ini", "[Konstanten]\r\ncDialDef_UpdateAppName=KalvarUpdate\r\n");
  ::setenv("KALVAR_PROGRAM_DIR", dir.c_str(), 1);
  // No load call comes before this getter: the access itself reads the file, so the folder
  // variable has to be set by now.
  EXPECT_EQ(cDialDef_UpdateAppName(), "KalvarUpdate");
  EXPECT_TRUE(DefaultIniHasConstants());
  // Read once: a change of the file is not seen any more.
  WriteFile(dir + "/Default.ini", "[Konstanten]\r\ncDialDef_UpdateAppName=Other\r\n");
  // An explicit init after the first use must not read again either; the old name has to survive
  // it.
  InitDialerDefs();
  EXPECT_EQ(cDialDef_UpdateAppName(), "KalvarUpdate");
  ::unsetenv("KALVAR_PROGRAM_DIR");
}

TEST(DialerDefs, MissingFileOrSectionGivesTheDefaults) {
  const std::string dir = MakeTempDir();
  // WriteFile returns the path it wrote, so the list holds two paths: one of a file never created,
  // one of a file with only a foreign section.
  for (const std::string& file :
       {dir + "/missing.ini", WriteFile(dir + "/other.ini", "[Felder]\nprovider=Norlit\n")}) {
    LoadDialerDefs(file);
    EXPECT_FALSE(DefaultIniHasConstants());
    EXPECT_EQ(cDialDef_OrgSetupName(), "OrgSetupName not found!");
    EXPECT_EQ(cDialDef_UpdateAppName(), "UpdateAppName not found");
    EXPECT_EQ(cDialDef_BasicPath(), "software\\Norlit Internet\\Kalvar");
    EXPECT_EQ(cDialDef_NorlitEntryName(), "Kalvar-Internet");
    EXPECT_EQ(DefaultEntryName(), "Kalvar-Internet");
    EXPECT_EQ(cDialDef_AuthKey(), "");
    EXPECT_EQ(cDialDef_PasswordKey(), "");
    EXPECT_EQ(cDialDef_ArchivePassword(), "");
    EXPECT_EQ(cDialDef_CAFile(), "");
    EXPECT_EQ(cDialDef_UpdateCAFile(), "");
  }
}

TEST(DialerDefs, ReadsEveryConstantAndTheInstallationSecrets) {
  const std::string dir = MakeTempDir();
  const std::string file = WriteFile(dir + "/Default.ini",
                                     "[Konstanten]\r\n"
                                     "cDialDef_OrgSetupName=NorlitSetup\r\n"
                                     "cDialDef_UpdateAppName=KalvarUpd\r\n"
                                     "cDialDef_BasicPath=software\\Test\\K\xE4lvar\r\n"
                                     "cDialDef_NorlitEntryName=Norlit Zugang\r\n"
                                     "cDialDef_AuthKey=abcdefghijk\r\n"
                                     "cDialDef_PasswordKey=123456\r\n"
                                     "cDialDef_ArchivePassword=archivpasswort1\r\n"
                                     "cDialDef_CAFile=certs/ca.pem\r\n"
                                     "cDialDef_UpdateCAFile=certs/update-ca.pem\r\n");
  LoadDialerDefs(file);
  EXPECT_TRUE(DefaultIniHasConstants());
  EXPECT_EQ(cDialDef_OrgSetupName(), "NorlitSetup");
  EXPECT_EQ(cDialDef_UpdateAppName(), "KalvarUpd");
  EXPECT_EQ(cDialDef_BasicPath(), "software\\Test\\Kälvar");
  EXPECT_EQ(cDialDef_NorlitEntryName(), "Norlit Zugang");
  // The default entry name follows the configured entry name and is no constant of its own.
  EXPECT_EQ(DefaultEntryName(), "Norlit Zugang");
  EXPECT_EQ(cDialDef_AuthKey(), "abcdefghijk");
  EXPECT_EQ(cDialDef_PasswordKey(), "123456");
  EXPECT_EQ(cDialDef_ArchivePassword(), "archivpasswort1");
  // A relative certificate path is resolved against the folder of the ini file, not the working
  // directory.
  EXPECT_EQ(cDialDef_CAFile(), dir + "/certs/ca.pem");
  EXPECT_EQ(cDialDef_UpdateCAFile(), dir + "/certs/update-ca.pem");

  LoadDialerDefs(WriteFile(dir + "/abs.ini",
                           "[Konstanten]\ncDialDef_CAFile=/etc/ca.pem\n"
                           "cDialDef_UpdateCAFile=/etc/update-ca.pem\n"));
  EXPECT_EQ(cDialDef_CAFile(), "/etc/ca.pem");
  EXPECT_EQ(cDialDef_UpdateCAFile(), "/etc/update-ca.pem");
}

TEST(DialerDefs, ConnectionTypeNames) {
  struct {
    int mode;
    const char* name;
  } cases[] = {{dmISDN, "ISDN-Verbindung"},
               {dmAnalog, "analoge Modemverbindung"},
               {dmDSL, "DSL-Verbindung"},
               {3, "Verbindungsart unbekannt"},
               {-1, "Verbindungsart unbekannt"}};
  for (const auto& c : cases) EXPECT_EQ(GetConnectionTypeName(c.mode), c.name) << c.mode;
}

TEST(DialerDefs, RegHandlePublishesTheWindowBelowTheBasePath) {
  const std::string dir = MakeTempDir();
  for (const char* base : {"software\\Norlit Internet\\Kalvar", "software\\Other\\"}) {
    LoadDialerDefs(
        WriteFile(dir + "/d.ini", std::string("[Konstanten]\ncDialDef_BasicPath=") + base + "\n"));
    std::string key = base;
    // The base path may end in a backslash or not: "software\Other\" and "software\Other" both
    // have to lead to "software\Other\common".
    if (key.back() != '\\') key += '\\';
    key += "common";

    TRegHandle h;
    h.SetCurrentHandle(0x8000ABCDu);
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(key)) << key;
    EXPECT_EQ(reg.GetDataType("CurrentHandle"), TRegDataType::rdInteger);
    // The value has its top bit set and would be -2147439667 as a signed 32-bit number, so the
    // comparison is made unsigned.
    EXPECT_EQ(static_cast<uint32_t>(reg.ReadInteger("CurrentHandle")), 0x8000ABCDu);
    reg.CloseKey();
    // Zero is written as a value; the key and its entry stay readable afterwards.
    h.SetCurrentHandle(0);
    ASSERT_TRUE(reg.OpenKeyReadOnly(key));
    EXPECT_EQ(reg.ReadInteger("CurrentHandle"), 0);
  }
  // Loading a file that does not exist puts the defaults back, so the last base path does not leak
  // into later tests.
  LoadDialerDefs(dir + "/missing.ini");
}
