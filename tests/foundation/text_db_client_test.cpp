/*
 * Looks up texts by directory and number, and runs the table compiler as a separate program on
 * good and bad input. A lookup adds the directory's base, the text number and the global
 * TextIdOffset into one index of the string table, and an index without a text gives an empty
 * string. The expected texts hold for an offset of zero, so a test that changes the offset has to
 * put it back.
 */
#include "foundation/text_db_client.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "resources/string_table.h"
#include "support/test_env.h"

extern char** environ;

namespace {

using kalvar::test::BinPath;
using kalvar::test::MakeTempDir;
using kalvar::test::ReadFile;
using kalvar::test::SourcePath;
using kalvar::test::WriteFile;

// Sets the language offset for one test and puts it back.
struct OffsetGuard {
  // The old value is taken before the new one is set, and the destructor restores it however the
  // scope ends. Later tests in the same process depend on that.
  explicit OffsetGuard(int32_t v) : saved(TextIdOffset) { TextIdOffset = v; }
  ~OffsetGuard() { TextIdOffset = saved; }
  int32_t saved;
};

TEST(TextDBClient, DirectoryTableIsCompleteAndUnknownDirectoriesStartAtZero) {
  const std::pair<int, int> table[] = {
      {50, 1013}, {63, 0},   {64, 515},  {66, 0},   {67, 253}, {68, 489}, {69, 512}, {70, 514},
      {71, 487},  {72, 621}, {73, 877},  {74, 894}, {75, 976}, {76, 987}, {77, 989}, {78, 991},
      {79, 995},  {80, 998}, {81, 1004}, {82, 204}, {83, 217}, {84, 518}, {85, 632}, {86, 651},
      {87, 5},    {88, 510}, {89, 621},  {90, 627}, {91, 254}, {92, 995}};
  for (auto [dir, base] : table) EXPECT_EQ(GetTextDirBase(dir), base) << "directory " << dir;
  // A base of 0 does not mark a directory as unknown, since the listed directories 63 and 66 have
  // it too.
  for (int dir : {-1, -90, 0, 12, 34, 47, 49, 65, 93, 1000})
    EXPECT_EQ(GetTextDirBase(dir), 0) << "directory " << dir;
}

TEST(TextDBClient, LooksUpByBasePlusText) {
  struct Case {
    int dir, text;
    const char* expected;
  } cases[] = {
      // A directory missing from the table reads from the start of the table.
      {12, 5, "Herzlich Willkommen zur Anmeldung"},
      {87, 0, "Herzlich Willkommen zur Anmeldung"},
      {90, 4, "Bitte Passwort eingeben!"},
      // Text 0 is a real text: the first of its directory.
      {90, 0, "Ok"},
      {66, 0, "Der Standard-Telefonbucheintrag wurde geändert!"},
      {63, 0, "Der Standard-Telefonbucheintrag wurde geändert!"},
      {50, 0, "Update gefunden!"},
      // Directories that share their base share their texts.
      {89, 3, "Interner Fehler. Die Liste wählbarer Nummern ist leer!"},
      {86, 676 - 563, "Leitung besetzt"},
      {86, 35, "Verbunden/Online"},
      // Blanks at the ends and line breaks survive the table's escapes.
      {87, 9, " &Weiter >"},
      {83, 23, "Ein Fehler ist aufgetreten: "},
      {82, 7, "Nur bei der ersten Einwahl eines Tages\nBei jeder Einwahl"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetDBText(c.dir, c.text), c.expected) << c.dir << "/" << c.text;
    EXPECT_TRUE(DBTextExists(c.dir, c.text)) << c.dir << "/" << c.text;
  }
  // Directory 90 starts at 627, so its text 4 above and the direct index 631 must be the same
  // entry.
  EXPECT_EQ(StringTableEntry(631), std::string("Bitte Passwort eingeben!"));
  // With 1037 entries the last index is 1036. Directory 50 starts at 1013, so text 23 is the last
  // it can reach and text 24 already lies behind the table.
  EXPECT_EQ(StringTableSize(), 1037);
}

TEST(TextDBClient, UnusedAndOutOfRangeIndexesAreEmptyAndReportedMissing) {
  struct Case {
    int dir, text;
  } cases[] = {
      {66, 2},           // an unused index inside a directory
      {86, 640 - 563},   // a RAS error whose text the table leaves to the system
      {73, 0},           // a directory without texts
      {12, -6},          // before the table
      {50, 24},          // after the table
      {50, 2147483647},  // would wrap around in 32 bits
      {12, -2147483647 - 1},
  };
  // Both functions must agree on each miss. The sum 1013 + 2147483647 does not fit a 32-bit int,
  // so the index has to be formed or checked in a wider type.
  for (const Case& c : cases) {
    EXPECT_EQ(GetDBText(c.dir, c.text), "") << c.dir << "/" << c.text;
    EXPECT_FALSE(DBTextExists(c.dir, c.text)) << c.dir << "/" << c.text;
  }
}

TEST(TextDBClient, LanguageOffsetIsAddedToEveryIndex) {
  // With the offset at 1, text 3 of directory 90 reads index 627 + 3 + 1 = 631, the entry that
  // text 4 names without an offset. The free function and the bound lookup must both add it.
  OffsetGuard offset(1);
  EXPECT_EQ(GetDBText(90, 3), "Bitte Passwort eingeben!");
  TTextDBLookup lookup(90);
  EXPECT_EQ(lookup(3), "Bitte Passwort eingeben!");
}

TEST(TextDBClient, ModuleLookupIsBoundToItsDirectory) {
  TTextDBLookup dialer(83);
  TTextDBLookup unknown(12);
  EXPECT_EQ(dialer.DirID(), 83);
  EXPECT_EQ(dialer(22), "Verbindung getrennt.");
  EXPECT_EQ(dialer.GetText(22), GetDBText(83, 22));  // again, from the kept base
  EXPECT_EQ(unknown(5), "Herzlich Willkommen zur Anmeldung");
  // 217 + 1000 = 1217 is past the table's end, so the bound lookup gives an empty text just as
  // GetDBText does.
  EXPECT_EQ(dialer(1000), "");
}

// Every text that a form or message shows is there and not empty.
TEST(TextDBClient, EveryShownTextResolves) {
  std::istringstream in(ReadFile(SourcePath("tests/foundation/cited_texts.txt")));
  std::string line;
  int pairs = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    // A line holds one directory and then its text numbers; the inner loop stops when no further
    // number can be read.
    std::istringstream fields(line);
    int dir, text;
    fields >> dir;
    while (fields >> text) {
      ++pairs;
      EXPECT_TRUE(DBTextExists(dir, text)) << "text " << text << " of directory " << dir;
      EXPECT_FALSE(GetDBText(dir, text).empty()) << "text " << text << " of directory " << dir;
    }
  }
  // With no pair read, the loops above would check nothing and the test would still pass.
  EXPECT_GT(pairs, 0) << "the list of shown texts was not read";
}

// The table compiler refuses what would put a broken table into the program.
int RunGenerator(const std::string& input, const std::string& output) {
  // The strings behind argv must outlive the spawn call, and the list has to end with a null
  // pointer.
  std::string exe = BinPath("kalvar_string_table_gen");
  std::vector<char*> argv = {exe.data(), const_cast<char*>(input.c_str()),
                             const_cast<char*>(output.c_str()), nullptr};
  pid_t pid;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 2 of the child goes to /dev/null, which keeps the messages of expected refusals out
  // of the test log.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal gives -1, which differs from both exit codes the tests expect, 0 and
  // 1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(StringTableCompiler, RefusesMalformedTables) {
  std::string dir = MakeTempDir("gen");
  struct Case {
    const char* name;
    std::string table;
  } cases[] = {
      {"duplicate index", "1\tA\n1\tB\n"},
      {"no tab", "1 A\n"},
      {"index not a number", "x1\tA\n"},
      {"negative index", "-1\tA\n"},
      {"unknown escape", "1\tA\\q\n"},
      {"backslash at the end", "1\tA\\\n"},
      {"not UTF-8",
       "1\tStra\xDF"
       "e\n"},
  };
  // The exit code must be exactly 1, so a crash or a program that did not start does not count as
  // a refusal.
  for (const Case& c : cases) {
    std::string in = WriteFile(dir + "/bad.txt", c.table);
    EXPECT_EQ(RunGenerator(in, dir + "/bad.cpp"), 1) << c.name;
  }
}

TEST(StringTableCompiler, WritesEscapedEntriesAndMarksGaps) {
  std::string dir = MakeTempDir("gen");
  // Entry 0 uses each known escape and ends in \s, because a plain blank at the end would be easy
  // to lose. The carriage return before the line feed must not get into the text.
  std::string in = WriteFile(dir + "/t.txt", "# comment\n\n0\t\\sA\\tB\\n\"C\"\\\\\\s\r\n3\tÄß\n");
  ASSERT_EQ(RunGenerator(in, dir + "/t.cpp"), 0);
  std::string cpp = ReadFile(dir + "/t.cpp");
  // The size is the highest index plus one, 3 + 1 = 4, and the unused indexes 1 and 2 become null
  // pointers.
  EXPECT_NE(cpp.find("kSize = 4;"), std::string::npos) << cpp;
  EXPECT_NE(cpp.find(R"(" A\011B\012\"C\"\\ ")"), std::string::npos) << cpp;
  EXPECT_NE(cpp.find(R"(/* 1 */ nullptr)"), std::string::npos) << cpp;
  // Bytes outside ASCII are written as octal escapes: Ä is C3 84, thus \303\204. Three digits end
  // an octal escape, so the next character cannot be drawn into it.
  EXPECT_NE(cpp.find(R"("\303\204\303\237")"), std::string::npos) << cpp;
}

}  // namespace
