// The installation of a downloaded dial-in table archive on real archives and
// real tables: what it takes, what it refuses without touching the program
// folder, and the staging folders it clears.
#include "services/provider_downloads.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dial_in_table_fixtures.h"
#include "support/program_folder.h"
#include "support/test_env.h"

namespace fs = std::filesystem;
using kalvar::test::ArchiveEntry;
using kalvar::test::DownloadLeftovers;
using kalvar::test::EmptyFolder;
using kalvar::test::FolderState;
using kalvar::test::GoodTables;
using kalvar::test::MakeTempDir;
using kalvar::test::ProgramDir;
using kalvar::test::ReadFile;
using kalvar::test::StaleStagingFolder;
using kalvar::test::WriteArchive;
using kalvar::test::WriteFile;

namespace {

// Shares two sets of table bytes, keyed by file name, between the tests. SetUp fills them, Archive
// packs chosen entries into bytes, and Installed lays down the state that a good download replaces
// and a refused one must leave as it was.
class DialInTableDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    EmptyFolder(ProgramDir());
    modem = GoodTables("timetable-modem.txt");
    isdn = GoodTables("timetable-isdn.txt");
    // The cases depend on this difference: the modem set has a pool table and the ISDN set has
    // none. A fatal assertion here keeps the test body from running on fixtures that no longer
    // fit.
    ASSERT_EQ(modem.count("pooltable.dat"), 1u);
    ASSERT_EQ(isdn.count("pooltable.dat"), 0u);
  }

  // The archive's bytes as they would arrive from the server.
  std::string Archive(const std::vector<ArchiveEntry>& entries) {
    // The archive is built in a temporary folder of its own, so that making it adds nothing to the
    // program folder, whose contents the tests compare.
    const std::string path = MakeTempDir("zip") + "/timetable.zip";
    WriteArchive(path, entries);
    return ReadFile(path);
  }
  // An installation that already has a good table, its pools, its archive
  // and the files a download must never touch.
  void Installed() {
    WriteFile(ProgramDir() + "timetable.dat", modem["timetable.dat"]);
    WriteFile(ProgramDir() + "pooltable.dat", modem["pooltable.dat"]);
    // Plain text is enough for the old archive, since the tests only ask whether these bytes were
    // kept or replaced.
    WriteFile(ProgramDir() + "timetable.zip", "das alte Archiv");
    WriteFile(ProgramDir() + "Default.ini", "[Anmeldung]\nInfoURL=https://127.0.0.1/\n");
    WriteFile(ProgramDir() + "registry.db", "store");
  }

  std::map<std::string, std::string> modem, isdn;
};

TEST_F(DialInTableDownload, GoodArchiveReplacesTheTablesAndThenTheArchive) {
  struct Case {
    const char* name;
    std::vector<ArchiveEntry> entries;
    bool pool;
  } cases[] = {
      {"table with pools",
       {{"timetable.dat", modem["timetable.dat"]}, {"pooltable.dat", modem["pooltable.dat"]}},
       true},
      // An older pool table must not be read with a table that has none.
      {"table without pools", {{"timetable.dat", isdn["timetable.dat"]}}, false},
      // Archives made on Windows spell the names as they like.
      {"names in other case", {{"TimeTable.DAT", isdn["timetable.dat"]}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmptyFolder(ProgramDir());
    // Every round starts with the modem table and its pools in place, so the cases without pools
    // can show that Install removes an existing pooltable.dat.
    Installed();
    const std::string body = Archive(c.entries);
    std::string reason;
    {
      // The inner block ends the object's life before the folder is examined. The leftovers check
      // below therefore covers what the destructor clears away as well as what Install does.
      TDialInTableDownload download(ProgramDir(), body);
      EXPECT_EQ(download.ArchiveName(), ProgramDir() + "timetable.zip");
      EXPECT_TRUE(download.Install(reason)) << reason;
    }
    // The table is the first entry in each case above, so its bytes are the expected ones even
    // where the archive spells the name differently.
    EXPECT_EQ(ReadFile(ProgramDir() + "timetable.dat"), c.entries[0].data);
    EXPECT_EQ(fs::exists(ProgramDir() + "pooltable.dat"), c.pool);
    if (c.pool) {
      EXPECT_EQ(ReadFile(ProgramDir() + "pooltable.dat"), modem["pooltable.dat"]);
    }
    // The stored archive must be the downloaded bytes themselves, not a repacked copy.
    EXPECT_EQ(ReadFile(ProgramDir() + "timetable.zip"), body);
    // On a file system that tells case apart, TimeTable.DAT would be a second file. The table has
    // to land under the lower-case name that the program folder already uses.
    EXPECT_FALSE(fs::exists(ProgramDir() + "TimeTable.DAT"));
    EXPECT_TRUE(DownloadLeftovers(ProgramDir()).empty());
  }
}

TEST_F(DialInTableDownload, RefusedArchiveChangesNothing) {
  const std::string table = modem["timetable.dat"];
  // This folder is the target of the absolute name and of the link. It must still be empty after
  // every case.
  const std::string outside = MakeTempDir("outside");
  struct Case {
    const char* name;
    std::vector<ArchiveEntry> entries;
    // Holds a part of the expected message, searched for with find. In the line-break case the
    // name has 203 characters: x, CR, LF and 200 times y. The message keeps 120 of them, x, two
    // question marks and 117 times y, and then adds three dots.
    std::string reason;
  } cases[] = {
      {"the installation's settings beside the table",
       {{"timetable.dat", table}, {"Default.ini", "[Anmeldung]\nInfoURL=https://boese/\n"}},
       "Das Archiv enthält die Datei \"Default.ini\", die nicht zur Einwahltabelle gehört."},
      {"the registry store",
       {{"registry.db", "boese"}, {"timetable.dat", table}},
       "\"registry.db\", die nicht zur Einwahltabelle gehört."},
      {"the program itself",
       {{"timetable.dat", table}, {"kalvar", "#!/bin/sh\n"}},
       "\"kalvar\", die nicht zur Einwahltabelle gehört."},
      {"a table in a folder",
       {{"neu/timetable.dat", table}},
       "\"neu/timetable.dat\", die nicht zur Einwahltabelle gehört."},
      // The name goes to the log and the end page: it must not forge a line there.
      {"a name with a line break",
       {{"timetable.dat", table}, {"x\r\n" + std::string(200, 'y'), "z"}},
       "Das Archiv enthält die Datei \"x??" + std::string(117, 'y') + "...\", die nicht"},
      {"two names that differ only in case",
       {{"timetable.dat", table}, {"TIMETABLE.DAT", isdn["timetable.dat"]}},
       "Das Archiv enthält die Datei \"timetable.dat\" mehrfach."},
      {"a name that climbs out",
       {{"../timetable.dat", table}},
       "Das Archiv enthält den unzulässigen Pfad \"../timetable.dat\"."},
      {"an absolute name", {{outside + "/timetable.dat", table}}, "unzulässigen Pfad"},
      {"a Windows path that climbs out", {{"..\\timetable.dat", table}}, "unzulässigen Pfad"},
      {"the table as a link",
       {{"timetable.dat", outside + "/timetable.dat", true}},
       "Das Archiv konnte nicht entpackt werden"},
      {"pools without a table",
       {{"pooltable.dat", modem["pooltable.dat"]}},
       "Das Archiv enthält keine Datei \"timetable.dat\"."},
      {"a table the engine cannot load",
       {{"timetable.dat", "keine Tabelle"}},
       "Die neue Einwahltabelle lässt sich nicht laden: "},
      {"a table cut short",
       {{"timetable.dat", table.substr(0, table.size() / 2)}},
       "Die neue Einwahltabelle lässt sich nicht laden: "},
      {"pools the engine cannot load",
       {{"timetable.dat", isdn["timetable.dat"]}, {"pooltable.dat", "keine Pools"}},
       "Die neue Einwahltabelle lässt sich nicht laden: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmptyFolder(ProgramDir());
    Installed();
    // Taken after Installed and before the download object exists, so a staging folder left behind
    // would count as a difference too.
    const auto before = FolderState(ProgramDir());
    const std::string body = Archive(c.entries);
    std::string reason;
    {
      TDialInTableDownload download(ProgramDir(), body);
      EXPECT_FALSE(download.Install(reason));
    }
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    // Compared after the block has ended, when the object has already cleared its staging folder.
    EXPECT_EQ(FolderState(ProgramDir()), before);
    EXPECT_TRUE(fs::is_empty(outside));
    // ProgramDir ends with a slash, so the first parent_path only drops that slash and the second
    // goes up one folder: "/a/prog/" gives "/a/prog" and then "/a". A "../timetable.dat" resolved
    // against the program folder would land there.
    EXPECT_FALSE(fs::exists(fs::path(ProgramDir()).parent_path().parent_path() / "timetable.dat"));
  }
  // Not an archive at all.
  const auto before = FolderState(ProgramDir());
  std::string reason;
  // The temporary object is gone when this check ends, so the comparison below also sees the
  // folder after its destructor.
  EXPECT_FALSE(TDialInTableDownload(ProgramDir(), "kaputt").Install(reason));
  EXPECT_EQ(reason, "Die heruntergeladene Datei ist kein gültiges Archiv.");
  EXPECT_EQ(FolderState(ProgramDir()), before);
}

TEST_F(DialInTableDownload, StagingFoldersOfEndedProcessesAreSwept) {
  Installed();
  const std::string stale = StaleStagingFolder(ProgramDir());
  // A download of a process that still runs.
  const std::string running =
      ProgramDir() + "timetable.zip.tmp" + std::to_string(getppid()) + ".Ef56Gh";
  // The folder name carries the id of the parent process after ".tmp". The parent is alive while
  // this test runs, so the sweep must take the folder for one in use.
  fs::create_directory(running);
  {
    // Install is not called here. The constructor alone already makes a staging folder, which is
    // the second of the two leftovers counted below.
    TDialInTableDownload download(ProgramDir(),
                                  Archive({{"timetable.dat", isdn["timetable.dat"]}}));
    RemoveStaleDialInTableFiles(ProgramDir());
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::is_directory(running));
    // This process's own download stays too.
    EXPECT_EQ(DownloadLeftovers(ProgramDir()).size(), 2u);
  }
  // The destructor removes only its own folder; that of the other running process stays.
  EXPECT_EQ(DownloadLeftovers(ProgramDir()),
            std::vector<std::string>{fs::path(running).filename().string()});
  EXPECT_EQ(ReadFile(ProgramDir() + "timetable.dat"), modem["timetable.dat"]);
}

}  // namespace
