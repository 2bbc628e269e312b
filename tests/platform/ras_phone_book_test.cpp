// The phone book file "rasphone.pbk" through the RAS calls and the entry editor.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/ras/mag_ras_api.h"
#include "platform/ras/mag_ras_con.h"
#include "platform/ras/mag_ras_edt.h"
#include "platform/ras/ras.h"
#include "platform/registry/registry.h"
#include "platform/shell/shell.h"
#include "support/rasd_process.h"
#include "support/test_env.h"

// POSIX leaves this declaration to the program; posix_spawnp below takes it as the child's
// environment.
extern char** environ;

using kalvar::test::ReadFile;
using kalvar::test::WriteFile;

namespace {

class RasPhoneBookTest : public ::testing::Test {
 protected:
  // Each test gets a directory and a service of its own. The variable is set before the service
  // starts, so that the child inherits it and both sides use the same phone book.
  void SetUp() override {
    dir_ = kalvar::test::MakeTempDir("ras");
    setenv("KALVAR_RAS_DIR", dir_.c_str(), 1);
    ASSERT_TRUE(rasd_.Start());
  }
  void TearDown() override {
    rasd_.Stop();
    unsetenv("KALVAR_RAS_DIR");
    // The reported version outlives a single test, so one that changed it would otherwise affect
    // those after it.
    ResetWindowsVersion();
  }
  std::string File() const { return dir_ + "/rasphone.pbk"; }

  std::string dir_;
  kalvar::test::RasdProcess rasd_;
};

TEST_F(RasPhoneBookTest, EditorRoundTripWithTwoSubEntries) {
  TMagRasEdt edt;
  edt.DeviceName = "ISDN-Adapter";
  edt.DeviceType = "isdn";
  edt.LocalPhoneNumber = "019012345";
  edt.UserName = "A0000001(kunde)@norlit";
  edt.Password = "streng geheim";
  edt.DialMode = RASEDM_DialAll;
  // Both links have the same device and number, so the read also shows that equal ones are kept
  // apart and not merged.
  edt.SubEntries = {{"isdn", "ISDN-Adapter", "019012345"}, {"isdn", "ISDN-Adapter", "019012345"}};
  edt.AutoDialDLL = "/opt/kalvar/libHooklib.so";
  edt.CustomDialDll = edt.AutoDialDLL;
  edt.AutoDialFunc = "AutoDial";
  edt.bModemLights = false;
  edt.bSoftwareCompression = false;
  ASSERT_EQ(0u, edt.PutAllEntryProps("Kalvar-Internet"));

  TMagRasEdt back;
  ASSERT_EQ(0u, back.GetAllEntryProps("kalvar-internet"));  // names compare without case
  EXPECT_EQ("ISDN-Adapter", back.DeviceName);
  EXPECT_EQ("isdn", back.DeviceType);
  // The test sets no port, so this value is filled in along the way. Header compression and the
  // DNS address below were not set either.
  EXPECT_EQ("ISDN1-0", back.DevicePort);
  EXPECT_EQ("019012345", back.LocalPhoneNumber);
  EXPECT_EQ(edt.UserName, back.UserName);
  EXPECT_EQ(RASEDM_DialAll, back.DialMode);
  ASSERT_EQ(2u, back.SubEntries.size());
  EXPECT_EQ("ISDN-Adapter", back.SubEntries[1].szDeviceName);
  EXPECT_EQ(edt.AutoDialDLL, back.AutoDialDLL);
  EXPECT_EQ(edt.AutoDialDLL, back.CustomDialDll);
  EXPECT_EQ("AutoDial", back.AutoDialFunc);
  EXPECT_FALSE(back.bModemLights);
  EXPECT_FALSE(back.bSoftwareCompression);
  EXPECT_TRUE(back.bIpHeaderCompression);
  EXPECT_EQ("0.0.0.0", back.DNSAddress);
  EXPECT_EQ("", back.Password);

  // The password never reaches the file; the file is the user's alone.
  std::string text = ReadFile(File());
  EXPECT_EQ(std::string::npos, text.find("streng geheim"));
  struct stat st {};
  ASSERT_EQ(0, stat(File().c_str(), &st));
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(0600u, st.st_mode & 0777);

  // Back to one link: the second one goes.
  edt.SubEntries.clear();
  edt.DialMode = 0;
  ASSERT_EQ(0u, edt.PutAllEntryProps("Kalvar-Internet"));
  // back still holds the two links of the first read, so this read has to clear them and not just
  // add what it finds.
  ASSERT_EQ(0u, back.GetAllEntryProps("Kalvar-Internet"));
  EXPECT_TRUE(back.SubEntries.empty());
  text = ReadFile(File());
  // Each link has a MEDIA line of its own in the file, so their count is the number of links
  // stored.
  size_t media = 0;
  for (size_t p = text.find("MEDIA="); p != std::string::npos; p = text.find("MEDIA=", p + 1))
    ++media;
  EXPECT_EQ(1u, media);
}

TEST_F(RasPhoneBookTest, WritesKeepForeignLinesAndDirectEdits) {
  // Device and DEVICE are two keys that differ in case: the first holds the device's name, the
  // second its kind, followed by the number and the device's settings. The file also has keys the
  // editor has no field for, and a second entry that must not change.
  WriteFile(File(),
            "[Andere]\nDEVICE=modem\nPhoneNumber=0800\nGeheimnis=42\n\n"
            "[Kalvar-Internet]\nEncoding=1\nUnbekannt=bleibt\nRedialSeconds=77\n\n"
            "MEDIA=rastapi\nPort=COM1\nDevice=Standardmodem\n\nDEVICE=modem\nPhoneNumber=111\n"
            "HwFlowControl=1\nSpeaker=0\n");
  TMagRasEdt edt;
  ASSERT_EQ(0u, edt.GetAllEntryProps("Kalvar-Internet"));
  EXPECT_EQ("111", edt.LocalPhoneNumber);
  EXPECT_EQ(77u, edt.RedialPause);
  // One field changes, but the whole entry is written back, so lines unknown to the editor have to
  // be carried over from the file.
  edt.LocalPhoneNumber = "222";
  ASSERT_EQ(0u, edt.PutAllEntryProps("Kalvar-Internet"));
  std::string text = ReadFile(File());
  for (const char* kept :
       {"[Andere]\nDEVICE=modem\nPhoneNumber=0800\nGeheimnis=42\n", "Unbekannt=bleibt\n",
        "HwFlowControl=1\n", "Speaker=0\n", "PhoneNumber=222\n"})
    EXPECT_NE(std::string::npos, text.find(kept)) << kept;
  // The new number takes the old one's line; a second line beside it would leave two values for
  // one key.
  EXPECT_EQ(std::string::npos, text.find("PhoneNumber=111"));

  // The kind of device changes: the old device's own settings go with it.
  edt.DeviceName = "ISDN-Adapter";
  edt.DeviceType = "isdn";
  ASSERT_EQ(0u, edt.PutAllEntryProps("Kalvar-Internet"));
  text = ReadFile(File());
  EXPECT_EQ(std::string::npos, text.find("HwFlowControl"));
  EXPECT_NE(std::string::npos, text.find("DEVICE=isdn\n"));
  // This line stands in the entry's own part, ahead of MEDIA, so a change of device does not touch
  // it.
  EXPECT_NE(std::string::npos, text.find("Unbekannt=bleibt\n"));
}

TEST_F(RasPhoneBookTest, BrokenSectionsAreReportedAndTheOthersStillRead) {
  // Three sections are broken in different ways: a header without its closing bracket, a line
  // without an equals sign and an empty name. The good ones stand at both ends, so reading has to
  // pick up again at the next header.
  WriteFile(File(),
            "[Gut1]\nMEDIA=rastapi\nDevice=Standardmodem\nDEVICE=modem\nPhoneNumber=1\n\n"
            "[Kaputt\nPhoneNumber=2\n\n"
            "[Halb]\nDEVICE=modem\ndiese Zeile hat kein Gleichheitszeichen\n\n"
            "[]\nPhoneNumber=3\n\n"
            "[Gut2]\nMEDIA=rastapi\nDevice=ISDN-Adapter\nDEVICE=isdn\nPhoneNumber=4\n");
  TMagRasCon con;
  ASSERT_EQ(0u, con.GetPhoneBookEntries());
  EXPECT_EQ((std::vector<std::string>{"Gut1", "Gut2"}), con.PhoneBookEntries());
  // One error per broken section, in the order of the file.
  ASSERT_EQ(3u, con.PhoneBookErrors().size());
  EXPECT_NE(std::string::npos, con.PhoneBookErrors()[0].find("Kaputt"));
  EXPECT_NE(std::string::npos, con.PhoneBookErrors()[1].find("Halb"));

  con.SetEntryName("Gut2");
  ASSERT_EQ(0u, con.GetEntryProps());
  EXPECT_EQ("4", con.LocalPhoneNumber());
  EXPECT_EQ("ISDN-Adapter", con.DeviceName());
  con.SetEntryName("Halb");
  // A damaged entry is told apart from one that does not exist, which gives
  // ERROR_CANNOT_FIND_PHONEBOOK_ENTRY instead.
  EXPECT_EQ(ERROR_CORRUPT_PHONEBOOK, con.GetEntryProps());
  // A broken entry is not overwritten, so nothing of it is lost.
  TMagRasEdt edt;
  edt.DeviceName = "Standardmodem";
  edt.DeviceType = "modem";
  EXPECT_EQ(ERROR_CORRUPT_PHONEBOOK, edt.PutAllEntryProps("Halb"));
  EXPECT_NE(std::string::npos, ReadFile(File()).find("diese Zeile hat kein Gleichheitszeichen"));
}

TEST_F(RasPhoneBookTest, DeleteTakesTheLastOfTwoEntriesOfOneName) {
  // The entry between the two shows that only sections of the given name are removed.
  WriteFile(File(), "[Doppelt]\nUser=erster\n\n[Mitte]\nUser=m\n\n[Doppelt]\nUser=zweiter\n");
  TMagRasCon con;
  con.SetEntryName("Doppelt");
  ASSERT_EQ(0u, con.DeleteEntry());
  std::string text = ReadFile(File());
  EXPECT_NE(std::string::npos, text.find("User=erster"));
  EXPECT_EQ(std::string::npos, text.find("User=zweiter"));
  // The name now stands for the first section, so this call takes it away and the next one finds
  // nothing.
  ASSERT_EQ(0u, con.DeleteEntry());
  EXPECT_EQ(ERROR_CANNOT_FIND_PHONEBOOK_ENTRY, con.DeleteEntry());
  ASSERT_EQ(0u, con.GetPhoneBookEntries());
  EXPECT_EQ((std::vector<std::string>{"Mitte"}), con.PhoneBookEntries());
}

TEST_F(RasPhoneBookTest, ValuesCannotOpenLinesOrSectionsOfTheirOwn) {
  TMagRasEdt edt;
  edt.DeviceName = "Standardmodem";
  edt.DeviceType = "modem";
  // Written as it stands, this value would end its line and open a section Boese with a dial DLL
  // of its own.
  edt.LocalPhoneNumber = "1\n[Boese]\nCustomDialDll=/tmp/x.so";
  EXPECT_EQ(ERROR_INVALID_PARAMETER, edt.PutAllEntryProps("Gut"));
  edt.LocalPhoneNumber = "1";
  // An entry's name can do the same by closing its header early, so it is checked as well as the
  // values.
  EXPECT_EQ(ERROR_INVALID_PARAMETER, edt.PutAllEntryProps("A]\n[B"));
  std::vector<std::string> entries;
  // An empty list shows that both writes were refused before any part of them reached the file.
  ASSERT_EQ(0u, RasEnumEntries(nullptr, &entries));
  EXPECT_TRUE(entries.empty());
}

TEST_F(RasPhoneBookTest, Windows9xExportAndImportRoundTrip) {
  // Set before the lookups, since the functions are found only under a Windows version that has
  // them.
  SetWindowsVersion({false, 4, 10, 2222});
  auto exportFn = reinterpret_cast<TRnaExportEntryFn>(MagRasGetProcAddress("RnaExportEntry"));
  auto importFn = reinterpret_cast<TRnaImportEntryFn>(MagRasGetProcAddress("RnaImportEntry"));
  ASSERT_NE(nullptr, exportFn);
  ASSERT_NE(nullptr, importFn);

  TMagRasEdt edt;
  edt.DeviceName = "ISDN-Adapter";
  edt.DeviceType = "isdn";
  edt.LocalPhoneNumber = "0191777";
  edt.bSoftwareCompression = false;
  edt.DNSAddress = "192.0.2.53";
  ASSERT_EQ(0u, edt.PutAllEntryProps("Kalvar-Internet"));
  std::string dun = dir_ + "/entry.dun";
  ASSERT_EQ(0u, exportFn("Kalvar-Internet", dun));
  std::string text = ReadFile(dun);
  EXPECT_NE(std::string::npos, text.find("Multilink=no"));
  EXPECT_NE(std::string::npos, text.find("Phone_Number=0191777"));

  // The program turns on the bundle in the file and imports it again.
  std::string changed = text;
  // 12 is the length of "Multilink=no". Were the text not found, replace would throw for a
  // position out of range.
  changed.replace(changed.find("Multilink=no"), 12, "Multilink=yes");
  // The Multilink section points from index 0 to the section describing the extra line. The first
  // link stays in the main part of the file, so the import gives two links.
  changed += "[Multilink]\r\n0=Line_0\r\n[Line_0]\r\nName=ISDN-Adapter\r\nPhone_Number=0191777\r\n";
  WriteFile(dun, changed);
  // With the entry deleted, what is read back can only come from the import.
  ASSERT_EQ(0u, RasDeleteEntry(nullptr, "Kalvar-Internet"));
  std::string name;
  ASSERT_EQ(0u, importFn(dun, "Kalvar-Internet", &name));
  EXPECT_EQ("Kalvar-Internet", name);
  TMagRasEdt back;
  ASSERT_EQ(0u, back.GetAllEntryProps("Kalvar-Internet"));
  EXPECT_EQ("0191777", back.LocalPhoneNumber);
  EXPECT_EQ("ISDN-Adapter", back.DeviceName);
  EXPECT_FALSE(back.bSoftwareCompression);
  EXPECT_EQ("192.0.2.53", back.DNSAddress);
  // The test did not set this mode; it comes from the bundle turned on in the file.
  EXPECT_EQ(RASEDM_DialAll, back.DialMode);
  ASSERT_EQ(2u, back.SubEntries.size());
  // The added section has a name and a number but no kind of device, so the import has to work the
  // kind out.
  EXPECT_EQ("isdn", back.SubEntries[1].szDeviceType);

  // Exported again, it carries the second line; a broken file is refused.
  ASSERT_EQ(0u, exportFn("Kalvar-Internet", dun));
  EXPECT_NE(std::string::npos, ReadFile(dun).find("[Line_0]"));
  // A file that exists but lacks the rest of an entry counts as corrupt, while a missing file has
  // its own error.
  WriteFile(dun, "[Phone]\nPhone_Number=1\n");
  EXPECT_EQ(ERROR_CORRUPT_PHONEBOOK, importFn(dun, "X", &name));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, importFn(dir_ + "/fehlt.dun", "X", &name));

  // On the NT family the functions are not there.
  SetWindowsVersion({true, 5, 1, 2600});
  EXPECT_EQ(nullptr, MagRasGetProcAddress("RnaExportEntry"));
}

TEST_F(RasPhoneBookTest, DefaultEntryLivesWhereTheReportedWindowsKeepsIt) {
  ASSERT_TRUE(MagLoadRasApi());  // an installed dial-up networking has its keys
  struct Case {
    WindowsVersion win;
    HKEY root;
    const char* key;
    const char* value;
  } cases[] = {
      {{true, 5, 1, 2600},
       HKEY_LOCAL_MACHINE,
       "Software\\Microsoft\\RAS AutoDial\\Default",
       "DefaultInternet"},
      {{true, 5, 0, 2195}, HKEY_CURRENT_USER, "RemoteAccess", "InternetProfile"},
      {{false, 4, 10, 2222}, HKEY_CURRENT_USER, "RemoteAccess", "InternetProfile"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    SetWindowsVersion(c.win);
    ASSERT_TRUE(MagRasSetDefaultEntry("Kalvar-Internet"));
    EXPECT_EQ("Kalvar-Internet", MagRasGetDefaultEntry());
    // The registry is read directly as well, since a setter and getter that shared a wrong place
    // would still agree with each other.
    TRegistry reg(KEY_READ);
    reg.RootKey = c.root;
    ASSERT_TRUE(reg.OpenKeyReadOnly(c.key));
    EXPECT_EQ("Kalvar-Internet", reg.ReadString(c.value));
    // An empty name clears the default and still counts as success.
    ASSERT_TRUE(MagRasSetDefaultEntry(""));
    EXPECT_EQ("", MagRasGetDefaultEntry());
  }
  // Without the key nothing is written and nothing is read.
  SetWindowsVersion({true, 5, 1, 2600});
  // The loop left the key in place, so it is removed here; the setter then has to fail and not
  // create it again.
  ASSERT_EQ(ERROR_SUCCESS, RegDeleteTree(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\RAS AutoDial"));
  EXPECT_FALSE(MagRasSetDefaultEntry("X"));
  EXPECT_EQ("", MagRasGetDefaultEntry());
}

TEST_F(RasPhoneBookTest, ConcurrentWritersLoseNoEntry) {
  std::vector<std::thread> writers;
  // Each thread reads the file, adds its own entry and writes it back. Unless that whole sequence
  // is locked, one writer would put back an old state and drop an entry added meanwhile.
  for (int i = 0; i < 8; ++i)
    writers.emplace_back([i] {
      TMagRasEdt edt;
      edt.DeviceName = "Standardmodem";
      edt.DeviceType = "modem";
      edt.LocalPhoneNumber = std::to_string(i);
      EXPECT_EQ(0u, edt.PutAllEntryProps("Eintrag" + std::to_string(i)));
    });
  for (auto& t : writers) t.join();
  std::vector<std::string> entries;
  ASSERT_EQ(0u, RasEnumEntries(nullptr, &entries));
  EXPECT_EQ(8u, entries.size());
}

// Files as other editors and hostile hands leave them: lone CR line ends are
// line ends; a line beyond the bound makes its entry broken (the phone
// book's own error, not a failure on the way to the service); a file beyond
// the bound is not loaded at all.
TEST_F(RasPhoneBookTest, OddLineEndsAndOversizedValuesAndFiles) {
  // The first entry uses lone CRs throughout; the second mixes CRLF, LF and CR, and its last line
  // has no line end at all but still counts.
  WriteFile(File(),
            "[Alt]\rMEDIA=rastapi\rDevice=Standardmodem\rDEVICE=modem\rPhoneNumber=0191\r\r"
            "[Gemischt]\r\nUser=kunde\nMEDIA=rastapi\rDevice=ISDN-Adapter\r\nPhoneNumber=0192");
  RASENTRY e;
  ASSERT_EQ(0u, RasGetEntryProperties(nullptr, "Alt", &e));
  EXPECT_EQ("0191", e.szLocalPhoneNumber);
  EXPECT_EQ("Standardmodem", e.szDeviceName);
  ASSERT_EQ(0u, RasGetEntryProperties(nullptr, "Gemischt", &e));
  EXPECT_EQ("kunde", e.szUserName);
  EXPECT_EQ("0192", e.szLocalPhoneNumber);

  // Long enough to pass the bound for one line, while the file as a whole stays far below its own
  // bound.
  const std::string huge(70000, '7');
  WriteFile(File(),
            "[Gut]\nMEDIA=rastapi\nDevice=Standardmodem\nDEVICE=modem\nPhoneNumber=0191\n\n"
            "[Riesig]\nMEDIA=rastapi\nDevice=Standardmodem\nDEVICE=modem\nPhoneNumber=" +
                huge + "\n");
  EXPECT_EQ(ERROR_CORRUPT_PHONEBOOK, RasGetEntryProperties(nullptr, "Riesig", &e));
  RASDIALPARAMS p;
  RasSetText(p.szEntryName, "Riesig");
  HRASCONN h = 0;
  // Dialling has to give the same error as reading the entry, so a caller can tell a damaged phone
  // book from a failed connection.
  EXPECT_EQ(ERROR_CORRUPT_PHONEBOOK, RasDial(nullptr, nullptr, &p, 0, nullptr, &h));
  std::vector<std::string> entries, broken;
  ASSERT_EQ(0u, RasEnumEntries(nullptr, &entries, &broken));
  EXPECT_EQ(std::vector<std::string>{"Gut"}, entries);
  ASSERT_EQ(1u, broken.size());
  EXPECT_NE(std::string::npos, broken[0].find("zu lang"));

  // Grows the file to one byte more than 16 MiB by adding zero bytes. Even the good entry at its
  // start is then not listed.
  ASSERT_EQ(0, ::truncate(File().c_str(), 16 * 1024 * 1024 + 1));
  EXPECT_EQ(ERROR_CANNOT_LOAD_PHONEBOOK, RasEnumEntries(nullptr, &entries));
}

// A writer killed mid-write leaves its temporary file; the next write takes
// away those of processes that are gone and leaves a live writer's alone.
TEST_F(RasPhoneBookTest, TheNextWriteRemovesTempFilesOfDeadWriters) {
  pid_t dead = 0;
  char* argv[] = {const_cast<char*>("true"), nullptr};
  ASSERT_EQ(0, posix_spawnp(&dead, "true", nullptr, nullptr, argv, environ));
  int status = 0;
  // The child has to be reaped: one that has ended but was not waited for still holds its process
  // id and would look alive.
  waitpid(dead, &status, 0);
  const std::string stale = File() + ".tmp" + std::to_string(dead);
  // The parent process serves as the live writer, since it is normally still there waiting for
  // this test to end.
  const std::string live = File() + ".tmp" + std::to_string(getppid());
  WriteFile(stale, "[Halb geschrieben]\n");
  WriteFile(live, "[Wird gerade geschrieben]\n");
  TMagRasEdt edt;
  edt.DeviceName = "Standardmodem";
  edt.DeviceType = "modem";
  edt.LocalPhoneNumber = "0191";
  // The clearing is part of an ordinary write; nothing else here asks for it.
  ASSERT_EQ(0u, edt.PutAllEntryProps("Neu"));
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(live));
}

}  // namespace
