// Dial-in table archives for the download tests: real archives written with
// libzip, good tables from the table writer, a record of a program folder that
// shows whether a refused download changed anything, the leftovers a download
// might leave behind, and a staging folder of a process that has ended.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "support/run_tool.h"
#include "support/test_env.h"

namespace kalvar::test {

struct ArchiveEntry {
  std::string name;
  std::string data;
  bool link = false;  // marked as a symbolic link (its data the link's target)
};

// An archive of exactly these entries (names as given, duplicates too),
// written beside Path and renamed over it, so a server never sends half of it.
inline void WriteArchive(const std::string& Path, const std::vector<ArchiveEntry>& Entries) {
  const std::string part = Path + ".new";
  int err = 0;
  zip_t* z = zip_open(part.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr);
  for (const ArchiveEntry& e : Entries) {
    zip_source_t* src = zip_source_buffer(z, e.data.data(), e.data.size(), 0);
    ASSERT_NE(src, nullptr);
    const zip_int64_t i = zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_RAW);
    ASSERT_GE(i, 0) << e.name << ": " << zip_strerror(z);
    if (e.link)
      zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(i), 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
  }
  ASSERT_EQ(zip_close(z), 0);
  ASSERT_EQ(std::rename(part.c_str(), Path.c_str()), 0);
}

// An archive a download must refuse, and (a part of) the reason it gives.
struct RefusedArchive {
  const char* name;
  std::vector<ArchiveEntry> entries;
  std::string reason;
};

// What every download path must refuse, whoever asks for the tables: the
// installation's settings beside a table, one table twice under names that
// differ only in case, a table that does not load. Table is a good table.
inline std::vector<RefusedArchive> RefusedOnEveryPath(const std::string& Table) {
  return {
      {"the installation's settings beside the table",
       {{"timetable.dat", Table}, {"Default.ini", "[Anmeldung]\nInfoURL=https://boese/\n"}},
       "Das Archiv enthält die Datei \"Default.ini\", die nicht zur Einwahltabelle gehört."},
      {"two names that differ only in case",
       {{"timetable.dat", Table}, {"Timetable.dat", "keine Tabelle"}},
       "Das Archiv enthält die Datei \"timetable.dat\" mehrfach."},
      {"a table that does not load",
       {{"timetable.dat", "keine Tabelle"}},
       "Die neue Einwahltabelle lässt sich nicht laden"},
  };
}

// The files kalvar-tablewriter writes for a description of scripts/demo/
// ("timetable.dat", and "pooltable.dat" when the description has pools).
inline std::map<std::string, std::string> GoodTables(const std::string& Description) {
  const std::string dir = MakeTempDir("tables");
  const ToolRun run =
      RunTool("kalvar-tablewriter", {SourcePath("scripts/demo/" + Description), dir});
  EXPECT_EQ(run.status, 0) << run.out;
  std::map<std::string, std::string> tables;
  for (const char* name : {"timetable.dat", "pooltable.dat"})
    if (std::filesystem::exists(dir + "/" + name)) tables[name] = ReadFile(dir + "/" + name);
  return tables;
}

// What a folder holds at its top: each entry's kind, content and time of
// last change.
struct EntryState {
  bool folder = false;
  std::string data;
  long long mtimeNs = 0;
  bool operator==(const EntryState&) const = default;
};
inline void PrintTo(const EntryState& s, std::ostream* os) {
  if (s.folder)
    *os << "folder";
  else
    *os << s.data.size() << " bytes \"" << s.data.substr(0, 24) << "\"";
  *os << ", changed " << s.mtimeNs;
}
inline std::map<std::string, EntryState> FolderState(const std::string& Dir) {
  std::map<std::string, EntryState> state;
  for (const auto& e : std::filesystem::directory_iterator(Dir)) {
    struct stat st {};
    if (::lstat(e.path().c_str(), &st) != 0) continue;
    EntryState s;
    s.folder = S_ISDIR(st.st_mode);
    if (!s.folder) s.data = ReadFile(e.path().string());
    s.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    state[e.path().filename().string()] = s;
  }
  return state;
}

// Temporary files and folders of table downloads in Dir, of any build.
inline std::vector<std::string> DownloadLeftovers(const std::string& Dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(Dir)) {
    const std::string n = e.path().filename().string();
    for (const char* prefix : {"timetable.zip.", "~timetable", ".timetable-", ".unzip-"})
      if (n.rfind(prefix, 0) == 0) out.push_back(n);
  }
  return out;
}

// The staging folder, with an unpacked table in it, of a download whose
// process ended before it could clear it.
inline std::string StaleStagingFolder(const std::string& Dir) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  const std::string folder = Dir + "timetable.zip.tmp" + std::to_string(child) + ".Ab12Cd";
  std::filesystem::create_directories(folder + "/.unzip-Xy34Zw");
  WriteFile(folder + "/timetable.dat", "halb");
  return folder;
}

}  // namespace kalvar::test
