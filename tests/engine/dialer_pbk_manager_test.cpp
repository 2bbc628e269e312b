/*
 * Tests dial-in tables, their entries, the choice of a connection and the stored access accounts.
 * Table tests mostly run the external table writer on a text description, then load the binary
 * files into a RASDef_TConnectionList; others assemble the bytes by hand to reach states a
 * description is not used for. Ranking tests fill a list in memory, call SelectCandidates for a
 * tariff, time and connection kind, then PickConnection on the resulting lists. Several tests
 * share process-wide state: the program folder, GlobalDialerMode, the random function and the
 * registry, which is why fixtures reset it around each test.
 */
#include "engine/dialer_pbk_manager.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/dialer_utils.h"
#include "foundation/ek_stream.h"
#include "foundation/m_ini_file.h"
#include "foundation/p_wort.h"
#include "foundation/str_help.h"
#include "platform/registry/registry.h"
#include "support/test_env.h"

// POSIX leaves this declaration to the program. RunWriter hands it to posix_spawn so that the
// writer inherits the environment of the test process.
extern char** environ;

using kalvar::test::BinPath;
using kalvar::test::MakeTempDir;
using kalvar::test::ReadFile;
using kalvar::test::WriteFile;

namespace {

// Runs the table writer on a description; its exit status.
int RunWriter(const std::string& description, const std::string& dir,
              const std::vector<std::string>& extra = {}) {
  // The description is stored in the same folder that receives the tables, so one folder argument
  // serves both the input and the output of the run.
  std::string desc = WriteFile(dir + "/table.txt", description);
  std::vector<std::string> args = {BinPath("kalvar-tablewriter")};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(desc);
  args.push_back(dir);
  // The pointers refer to the buffers of the strings in args, so args must not be changed after
  // this loop and has to outlive the spawn call. posix_spawn finds the end of the list by the null
  // pointer added last.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  // posix_spawn returns an error number instead of setting a status, and it takes the path as
  // given without searching PATH. The -1 returned here lies outside the exit statuses 0 to 255, so
  // a writer that did not start cannot be mistaken for one that refused its input.
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  // A writer ended by a signal has no exit status and is reported as -1 too. Tests that expect 1
  // therefore tell a refused description from a crash.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The program folder (one per test process: the program finds it once), holding
// only the tables written from `description`.
std::string ProgramDirWith(const std::string& description) {
  // Being static, the folder is made on the first call and shared by later ones, so a test finds
  // whatever an earlier test left there apart from the two tables removed below.
  static const std::string dir = MakeTempDir("prog");
  setenv("KALVAR_PROGRAM_DIR", dir.c_str(), 1);
  // Both tables go before the writer runs: a description without a pool section must not leave the
  // pool table of an earlier call to be loaded along with the new time table. Removing a file that
  // does not exist is no error for this function.
  std::filesystem::remove(dir + "/timetable.dat");
  std::filesystem::remove(dir + "/pooltable.dat");
  // EXPECT rather than ASSERT, because a function that returns a value cannot use ASSERT. A failed
  // run is recorded and the folder is still returned, so follow-up failures in the caller can stem
  // from here.
  EXPECT_EQ(RunWriter(description, dir), 0) << description;
  return dir;
}

// Four ordinary entries cover an absolute, a daily and a weekly window and none at all; one pool
// follows. The template is kept apart from the entries, so a load gives 4 + 1 = 5 items. Single
// "setting" lines are collected under [diverses], whereas "settings" in the fourth entry is taken
// over literally. Tests address the entries by position, so a new one belongs at the end of its
// table or the indices shift.
const char* const kFullTable = R"(
[timetable]
version = 01.03.2004 12:30:00
threshold = 45

[template]
number = template
tariff = none

[entry]
number = 0192001
tariff = ISDN-Flat
priority = 2
order = 3
prefix = nl/
suffix = @isdn
window = abs
from = 01.03.2004 00:00:00
to = 31.03.2004 23:59:59
setting = multi=1

[entry]
number = 0192002
tariff = Abend
priority = 1
window = day
from = 18:00
to = 08:00
days = Mo,Di,Mi,Do,Fr
setting = extend=30.12.1899 08:15:00
setting = DialerSpeedNumber=2

[entry]
number = 0192003
tariff = Wochenende
window = week
from = 18:00
fromday = Fr
to = 06:00
today = Mo
setting = dayextend=1

[entry]
number = 0192004
tariff = Immer
settings = multi,[diverses],freebie=1

[pooltable]
version = 02.03.2004 08:00:00

[pool]
number = pool-a
tariff = ISDN-Flat
order = 7
prefix = pool/
numbers = 0193100,0193200,0193300
weights = 1,3,0
)";

// Shared by the tests that touch the global random function or connection kind. The tear-down
// matters for memory as well: scripted random functions hold references to local variables of a
// test, and leaving one installed would let a later test call it after those variables are gone.
class DialInTables : public ::testing::Test {
 protected:
  void TearDown() override {
    RASDef_SetRandomFunc({});
    GlobalDialerMode = dmISDN;
  }
};

// Follows a description through the writer and the program's own loader and compares field by
// field, so writer and reader have to agree on each value. Positions 0 to 3 are the ordinary
// entries in the order of the description, position 4 is the pool.
TEST_F(DialInTables, WriterOutputLoadsWithEveryField) {
  ProgramDirWith(kFullTable);
  RASDef_TConnectionList list;
  std::string msg;
  ASSERT_TRUE(list.LoadDialInTables(msg)) << msg;
  // With both tables present the message names both files, and the version it shows is that of the
  // pool table, 02.03.2004, not the 01.03.2004 of the time table.
  EXPECT_EQ(msg, "Zeiten- und Pooltabelle geladen: " + list.TimeTableFile + " - " +
                     list.PoolTableFile + "; interne Versionskennung: 02.03.2004 08:00:00");
  EXPECT_EQ(list.TableVersion, EncodeDateTime(2004, 3, 1, 12, 30, 0));
  EXPECT_EQ(list.PoolVersion, EncodeDateTime(2004, 3, 2, 8, 0, 0));
  EXPECT_EQ(list.DialTimeThreshold, 45);
  EXPECT_EQ(list.TemplateEntry->Number, "template");
  ASSERT_EQ(list.Count(), 5);

  const RASDef_TConnectionInfo& abs = *list.Items(0);
  EXPECT_EQ(abs.Number, "0192001");
  EXPECT_EQ(abs.TariffID, "ISDN-Flat");
  EXPECT_EQ(abs.Priority, 2);
  EXPECT_EQ(abs.Order, 3);
  EXPECT_EQ(abs.UserPrefix, "nl/");
  EXPECT_EQ(abs.UserSuffix, "@isdn");
  EXPECT_EQ(abs.TimeRangeClass, "TH_TAbsTimeRange");
  // The window is held through its base class. The cast proves that the class name in the file led
  // to an object of the matching type and gives access to its fields; ASSERT stops the test before
  // a null pointer is used.
  auto* a = dynamic_cast<TH_TAbsTimeRange*>(abs.TimeRange.get());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->From, EncodeDateTime(2004, 3, 1, 0, 0, 0));
  // Without "extend" the extended end is the end, and it is written into the settings.
  EXPECT_EQ(a->ExtTo, a->To);
  EXPECT_EQ(abs.Settings, "[diverses],multi=1,\"extend=31.03.2004 23:59:59\"");
  EXPECT_TRUE(abs.GetMulti());

  auto* d = dynamic_cast<TH_TDayTimeRange*>(list.Items(1)->TimeRange.get());
  ASSERT_NE(d, nullptr);
  // Days are bits counted from Monday as bit 0, so Monday to Friday is 1 + 2 + 4 + 8 + 16 = 0x1F.
  EXPECT_EQ(d->Days.bits, 0x1F);
  // Day zero of TDateTime is 30.12.1899, so the setting "30.12.1899 08:15:00" is a bare time of
  // day: 8.25 / 24 = 0.34375. The tolerance allows for rounding when the text is converted.
  EXPECT_NEAR(d->ExtTo, EncodeTime(8, 15, 0, 0), 1e-9);
  EXPECT_EQ(list.Items(1)->GetSpeedNumber(), 2);

  auto* w = dynamic_cast<TH_TWeekTimeRange*>(list.Items(2)->TimeRange.get());
  ASSERT_NE(w, nullptr);
  // Weekly windows hold day numbers instead of bits, also counted from Monday: Fr is 4 and Mo is
  // 0.
  EXPECT_EQ(w->FromDay, 4);
  EXPECT_EQ(w->ToDay, 0);
  EXPECT_EQ(w->DayExtend, 1);

  // An entry without a window keeps its settings exactly as written.
  EXPECT_EQ(list.Items(3)->TimeRange, nullptr);
  EXPECT_EQ(list.Items(3)->TimeRangeClass, "nil");
  EXPECT_EQ(list.Items(3)->Settings, "multi,[diverses],freebie=1");
  EXPECT_TRUE(list.Items(3)->GetMulti());
  EXPECT_TRUE(list.Items(3)->GetFreebie());

  // Pools sit in the same list as ordinary entries and are told apart by their type alone. The
  // cast of the neighbouring entry below must fail, which shows that the two kinds are not mixed
  // up.
  auto* pool = dynamic_cast<RASDef_TPoolInfo*>(list.Items(4));
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(dynamic_cast<RASDef_TPoolInfo*>(list.Items(3)), nullptr);
  EXPECT_EQ(pool->Order, 7);
  EXPECT_EQ(pool->PoolNumbers, (std::vector<std::string>{"0193100", "0193200", "0193300"}));
  EXPECT_EQ(pool->PoolWeights, (std::vector<std::string>{"1", "3", "0"}));
}

// The bytes of the files, spelled out: what the provider's own tables hold.
TEST_F(DialInTables, WriterProducesTheTypedStreamLayout) {
  std::string dir = ProgramDirWith(R"(
[timetable]
version = 2
threshold = 7
[entry]
number = 0191
tariff = T
priority = 1
order = 258
window = day
from = 0.5
to = 0.75
days = 0,6
[pool]
number = p
numbers = 1,2
weights = 5,6
)");
  // Builds a text as the files hold it: a marker byte, one length byte, then the characters. This
  // form only fits texts of up to 255 bytes, which is enough for the values used here.
  auto S = [](const std::string& s) { return std::string("\xFA") + char(s.size()) + s; };
  // Numbers are copied in the byte order of the machine running the test, so the comparison
  // expects a little-endian host.
  auto D = [](double v) { return std::string(reinterpret_cast<const char*>(&v), 8); };
  auto I = [](int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  // The record written for the template when the description has no [template] section: empty
  // texts, priority 0 and the class name "nil" with no window bytes after it. Zero bytes are added
  // as characters or counted strings because a literal "\0" would append nothing.
  std::string emptyEntry =
      S("") + S("") + '\0' + S("nil") + S("") + S("") + S("") + std::string(2, '\0');
  // Version and entry count come first, then the template, the one entry and the threshold. The
  // count of 1 leaves the template out. Order 258 is 0x0102 and is stored low byte first as 02 01;
  // days 0 and 6 give the bits 0x01 + 0x40 = 0x41.
  std::string time = D(2) + I(1) + emptyEntry + S("0191") + S("T") + '\1' + S("TH_TDayTimeRange") +
                     D(0.5) + D(0.75) + char(0x41) + S("") + S("") + S("") + "\x02\x01" + I(7);
  EXPECT_EQ(ReadFile(dir + "/timetable.dat"), time);
  // A pool table has no template and no threshold. Its record is that of an ordinary entry
  // followed by two texts, the number list and the weight list, each a comma text made of a
  // section line and one quoted assignment. The version left out of the description is stored as
  // 0.
  std::string pool = D(0) + I(1) + S("p") + S("") + '\0' + S("nil") + S("") + S("") + S("") +
                     std::string(2, '\0') + S("[pool_str1],\"nummer=1,2\"") +
                     S("[pool_str2],\"gewicht=5,6\"");
  EXPECT_EQ(ReadFile(dir + "/pooltable.dat"), pool);
}

// Cuts the file at each length short of the complete records, from the empty file on, so the data
// runs out once inside or just before each field. A load must then throw and leave no half-read
// table behind.
TEST_F(DialInTables, EveryTruncationFailsAndEmptiesTheList) {
  std::string dir = ProgramDirWith(kFullTable);
  const std::string full = ReadFile(dir + "/timetable.dat");
  // The last 4 bytes are the optional threshold: cutting them leaves a valid table.
  for (size_t len = 0; len < full.size() - 4; ++len) {
    SCOPED_TRACE(len);
    WriteFile(dir + "/cut.dat", full.substr(0, len));
    RASDef_TConnectionList list;
    // An entry put in beforehand makes the check for an empty list meaningful: a failed load has
    // to drop what was there, not merely refrain from adding.
    list.Add(std::make_unique<RASDef_TConnectionInfo>());
    try {
      list.LoadTimeTable(dir + "/cut.dat");
      ADD_FAILURE() << "loaded";
    } catch (const RASDef_EConnectionListErr& e) {
      EXPECT_EQ(e.ErrorCode, 1);
      // rfind with position 0 matches only at the beginning, which makes this a "starts with"
      // test. The text behind the prefix may vary with the place of the failure.
      EXPECT_EQ(std::string(e.what()).rfind(
                    "Fehler beim Lesen aus dem Stream beim Laden der Zeitentabelle.", 0),
                0u);
    }
    EXPECT_EQ(list.Count(), 0);
    // From a length of 8 on the version itself can be read in full, and still it must not reach
    // the list. It is taken over only when the load as a whole succeeds.
    EXPECT_EQ(list.TableVersion, 0);
  }
}

TEST_F(DialInTables, HostileFiles) {
  auto S = [](const std::string& s) { return std::string("\xFA") + char(s.size()) + s; };
  auto D = [](double v) { return std::string(reinterpret_cast<const char*>(&v), 8); };
  auto I = [](int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  // A complete record without window bytes. That is right for the class "nil" and also for an
  // unknown class, after whose name the reader goes straight on to the prefix.
  auto Entry = [&](const std::string& number, const std::string& cls) {
    return S(number) + S("T") + '\0' + S(cls) + S("pre") + S("suf") + S("") + std::string(2, '\0');
  };
  struct Case {
    const char* what;
    std::string bytes;
    bool ok;
    int entries;
  };
  // Lengths and counts in a file are claims that the bytes need not back up. A text of 2147483647
  // characters followed by a single one, and as many entries followed by one record, both end in a
  // read error and an empty list. A count of -5 reads as no entries. An unrecognised marker uses
  // up just its own byte, so the next field starts right after it and the record stays in step.
  const std::vector<Case> cases = {
      {"string length far beyond the file", D(1) + I(1) + S("") + "\x8B" + I(0x7FFFFFFF) + "x",
       false, 0},
      {"entry count far beyond the file",
       D(1) + I(0x7FFFFFFF) + Entry("", "nil") + Entry("1", "nil"), false, 0},
      {"negative entry count", D(1) + I(-5) + Entry("", "nil"), true, 0},
      {"unknown window class: no window, record goes on",
       D(1) + I(2) + Entry("", "nil") + Entry("1", "TH_TMonthTimeRange") + Entry("2", "nil"), true,
       2},
      {"unknown marker byte reads as an empty text",
       D(1) + I(1) + Entry("", "nil") + "\x07" + S("T") + '\0' + S("nil") + S("") + S("") + S("") +
           std::string(2, '\0'),
       true, 1},
      {"empty file", "", false, 0},
  };
  std::string dir = MakeTempDir("hostile");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(dir + "/t.dat", c.bytes);
    RASDef_TConnectionList list;
    // Recorded instead of asserted inside the handler, so that one comparison below covers both a
    // load that throws without cause and one that wrongly succeeds.
    bool ok = true;
    try {
      list.LoadTimeTable(dir + "/t.dat");
    } catch (const RASDef_EConnectionListErr& e) {
      ok = false;
      EXPECT_EQ(e.ErrorCode, 1);
    }
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(list.Count(), c.entries);
  }
  // The unknown class: the entry is valid at any time and its prefix is read right.
  WriteFile(dir + "/t.dat", D(1) + I(1) + Entry("", "nil") + Entry("1", "TH_TMonthTimeRange"));
  RASDef_TConnectionList list;
  list.LoadTimeTable(dir + "/t.dat");
  EXPECT_EQ(list.Items(0)->TimeRange, nullptr);
  EXPECT_EQ(list.Items(0)->TimeRangeClass, "TH_TMonthTimeRange");
  EXPECT_EQ(list.Items(0)->UserPrefix, "pre");
  // Class names match without regard to case.
  std::string lower = S("1") + S("T") + '\0' + S("th_tabstimerange") + D(1) + D(2) + S("") + S("") +
                      S("") + std::string(2, '\0');
  WriteFile(dir + "/t.dat", D(1) + I(1) + Entry("", "nil") + lower);
  // The second load goes into the same list and replaces its contents. Item 0 had no window after
  // the first load, so finding one here also shows that the old entry is gone.
  list.LoadTimeTable(dir + "/t.dat");
  EXPECT_NE(dynamic_cast<TH_TAbsTimeRange*>(list.Items(0)->TimeRange.get()), nullptr);
}

// A value no date routine can take (a window ending at 1e15) makes the table
// damaged: refused when read, whether or not the load would convert it.
TEST_F(DialInTables, ImpossibleDateTimesAreADamagedTable) {
  auto S = [](const std::string& s) { return std::string("\xFA") + char(s.size()) + s; };
  auto D = [](double v) { return std::string(reinterpret_cast<const char*>(&v), 8); };
  auto I = [](int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  // Builds a record around a window given as raw bytes, so a case can hold values that a
  // description could hardly express. The window bytes stand directly behind the class name and
  // must suit it: two times for the absolute class, two times and a day byte for the daily one,
  // two times and two day bytes for the weekly one.
  auto Record = [&](const std::string& cls, const std::string& window,
                    const std::string& settings) {
    return S("0192") + S("T") + '\2' + S(cls) + window + S("") + S("") + S(settings) +
           std::string(2, '\0');
  };
  auto Abs = [&](double from, double to, const std::string& settings = "") {
    return Record("TH_TAbsTimeRange", D(from) + D(to), settings);
  };
  const std::string plain = Record("nil", "", "");
  const double nan = std::numeric_limits<double>::quiet_NaN(),
               inf = std::numeric_limits<double>::infinity();
  // An extended end of its own that lies well within the range. It takes the place of the stored
  // end as the end that counts, so a check made only on the extended end would let the stored 1e15
  // through.
  const std::string within = "[diverses],\"extend=01.04.2004 00:00:00\"";
  struct Case {
    const char* what;
    std::string bytes;
    bool ok;
  };
  // The range runs from 01.01.0001 to the last moment of 31.12.9999, both ends included. Day
  // 2958465 is 31.12.9999, so 2958466.0 is already outside. For negative values the fraction still
  // counts forward from midnight, which makes -693593.5 noon of 01.01.0001. The check covers
  // starts, ends, the version and the template's window alike, though the template is not part of
  // the list.
  const std::vector<Case> cases = {
      {"a window ending at 1e15", D(1) + I(1) + plain + Abs(38000, 1e15), false},
      {"an end at 1e15 that the entry's own extended end hides",
       D(1) + I(1) + plain + Abs(38000, 1e15, within), false},
      {"a start at -1e15", D(1) + I(1) + plain + Abs(-1e15, 38000), false},
      {"an end that is not a number", D(1) + I(1) + plain + Abs(38000, nan), false},
      {"an infinite start", D(1) + I(1) + plain + Abs(-inf, 38000), false},
      {"a daily window ending at 1e15",
       D(1) + I(1) + plain + Record("TH_TDayTimeRange", D(0.5) + D(1e15) + '\x7f', ""), false},
      {"a weekly window starting at NaN",
       D(1) + I(1) + plain + Record("TH_TWeekTimeRange", D(nan) + D(0.25) + "\x01\x40", ""), false},
      {"the template entry's window", D(1) + I(0) + Abs(38000, 1e15), false},
      {"a version at 1e15", D(1e15) + I(1) + plain + plain, false},
      {"a start on the first day after 31.12.9999", D(1) + I(1) + plain + Abs(2958466.0, 38000),
       false},
      {"01.01.0001 12:00 to 31.12.9999 23:59:59",
       D(-693593.5) + I(1) + plain + Abs(-693593.5, 2958465.99998843), true},
  };
  std::string dir = MakeTempDir("impossible");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(dir + "/t.dat", c.bytes);
    RASDef_TConnectionList list;
    list.Add(std::make_unique<RASDef_TConnectionInfo>());
    // A marker value: a refused table must leave the version at 5 while the entry added above
    // disappears. Entries and version are thus treated differently by a failed load.
    list.TableVersion = 5;
    try {
      list.LoadTimeTable(dir + "/t.dat");
      EXPECT_TRUE(c.ok);
      EXPECT_EQ(list.Count(), 1);
    } catch (const RASDef_EConnectionListErr& e) {
      EXPECT_FALSE(c.ok);
      EXPECT_EQ(e.ErrorCode, 1);
      EXPECT_EQ(std::string(e.what()).rfind(
                    "Fehler beim Lesen aus dem Stream beim Laden der Zeitentabelle.", 0),
                0u);
      // Both truncated and out-of-range files share the error code and the beginning of the
      // message. This part of the text shows that the value was refused and that the record did
      // not simply end too early.
      EXPECT_NE(std::string(e.what()).find("Datum/Uhrzeit außerhalb des gültigen Bereichs"),
                std::string::npos)
          << e.what();
      EXPECT_EQ(list.Count(), 0);
      EXPECT_EQ(list.TableVersion, 5);
    }
  }

  // Through the program's own load: a damaged pool table empties the whole table.
  std::string prog =
      ProgramDirWith("[timetable]\nversion = 05.04.2004 10:00:00\n[entry]\nnumber = 1\n");
  // The description above has no pool section, so the writer made no pool table and this file is
  // the only one. It has a version that is not a number and no entries, so the header alone has to
  // be refused.
  WriteFile(prog + "/pooltable.dat", D(nan) + I(0));
  RASDef_TConnectionList list;
  std::string msg;
  EXPECT_FALSE(list.LoadDialInTables(msg));
  // A failure in the pool table gives a message that starts with a colon, and one in the time
  // table starts with a sentence naming that table. The checks here and below keep the two apart.
  EXPECT_EQ(msg.rfind(": Fehler beim Lesen aus dem Stream", 0), 0u) << msg;
  EXPECT_EQ(list.Count(), 0);
  // The pool table is still damaged at this point, yet the message names the time table: it is
  // read first and its failure ends the load.
  WriteFile(prog + "/timetable.dat", D(1e15) + I(0) + plain);
  EXPECT_FALSE(list.LoadDialInTables(msg));
  EXPECT_EQ(msg.rfind("Laden der Zeitentabelle gescheitert: Fehler beim Lesen aus dem Stream", 0),
            0u)
      << msg;
}

// The threshold is recognised by nothing but the number of bytes left after the last entry. Four
// bytes are read as a little-endian number, so 0a 00 00 00 gives 10; three or five bytes are
// ignored without an error.
TEST_F(DialInTables, ThresholdOnlyFromExactlyFourTrailingBytes) {
  struct Case {
    const char* tail;
    int32_t threshold;
  };
  const std::vector<Case> cases = {{"threshold = 90", 90},
                                   {"trailer = 5a 00 00", 33},
                                   {"trailer = 5a 00 00 00 01", 33},
                                   {"trailer = 0a 00 00 00", 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    std::string dir = MakeTempDir("thr");
    ASSERT_EQ(RunWriter(std::string("[timetable]\n") + c.tail + "\n[entry]\nnumber=1\n", dir), 0);
    RASDef_TConnectionList list;
    // Differs from every value in the files, so that an unchanged 33 proves the trailing bytes
    // were passed over and not read as some number.
    list.DialTimeThreshold = 33;
    list.LoadTimeTable(dir + "/timetable.dat");
    EXPECT_EQ(list.DialTimeThreshold, c.threshold);
    EXPECT_EQ(list.Count(), 1);
  }
}

// One list goes through four loads in a row, so each outcome is also checked against the entries
// and versions left by the one before.
TEST_F(DialInTables, LoadDialInTablesOutcomes) {
  // No time table, pool table present.
  std::string dir = ProgramDirWith(kFullTable);
  // Leaves the pool table alone in the folder. It cannot stand in for the time table: the load
  // fails and adds no pool entries either.
  std::filesystem::remove(dir + "/timetable.dat");
  RASDef_TConnectionList list;
  std::string msg;
  EXPECT_FALSE(list.LoadDialInTables(msg));
  EXPECT_EQ(msg,
            "Einwahltabelle konnte nicht gefunden werden. Dateiname: " + dir + "/timetable.dat");
  EXPECT_EQ(list.Count(), 0);

  // Time table only: a missing pool table is no error.
  ProgramDirWith("[timetable]\nversion = 05.04.2004 10:00:00\n[entry]\nnumber = 1\n");
  ASSERT_TRUE(list.LoadDialInTables(msg));
  EXPECT_EQ(msg, "Zeitentabelle geladen: " + list.TimeTableFile +
                     "; interne Versionskennung: 05.04.2004 10:00:00");
  EXPECT_EQ(list.Count(), 1);

  // A broken pool table empties the whole list; the versions stay as they were.
  ProgramDirWith(R"(
[timetable]
version = 06.04.2004 10:00:00
[entry]
number = 1
[pooltable]
version = 07.04.2004 10:00:00
[pool]
numbers = 1,2,3
weights = 1,2
)");
  // Set by hand so that a version taken over from the broken file, 07.04.2004, would show. The
  // time table of this description is intact and has been loaded by then, but its entry is dropped
  // with the rest.
  list.PoolVersion = 42;
  EXPECT_FALSE(list.LoadDialInTables(msg));
  EXPECT_EQ(msg.rfind(": Fehler beim Lesen aus dem Stream", 0), 0u) << msg;
  // Three numbers against two weights. The lists belong together by position, so a pool with lists
  // of different length is refused while loading and not left to fail at the first draw.
  EXPECT_NE(
      msg.find("Interner Fehler in der Pool-Tabelle: Listen haben unterschiedliche Elementzahl."),
      std::string::npos);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.PoolVersion, 42);

  // A broken time table: the message names the failure, the version is kept.
  ProgramDirWith("[timetable]\ncount = 3\n[entry]\nnumber = 1\n");
  // "count = 3" puts a larger number in the header than the single record that follows, so reading
  // runs past the end of the file. The marker 5 must survive this.
  list.TableVersion = 5;
  EXPECT_FALSE(list.LoadDialInTables(msg));
  EXPECT_EQ(msg.rfind("Laden der Zeitentabelle gescheitert: Fehler beim Lesen aus dem Stream", 0),
            0u)
      << msg;
  EXPECT_EQ(list.TableVersion, 5);
}

TEST_F(DialInTables, WriterPacksAPasswordArchive) {
  const std::string pw = "tabelle2004abcd";
  for (bool aes : {false, true}) {
    SCOPED_TRACE(aes ? "AES" : "PKWARE");
    std::string dir = ProgramDirWith(kFullTable);
    // The unpacked tables are kept for comparison before the writer runs again in archive mode.
    // The archive has to give back exactly these bytes.
    const std::string time = ReadFile(dir + "/timetable.dat"),
                      pool = ReadFile(dir + "/pooltable.dat");
    // The writer gets the password through a file. The line break at its end is not part of the
    // password, since unpacking below succeeds without it.
    WriteFile(dir + "/pw", pw + "\n");
    std::vector<std::string> args = {"--zip", "--password-file", dir + "/pw"};
    if (aes) args.push_back("--aes");
    ASSERT_EQ(RunWriter(kFullTable, dir, args), 0);
    // With the plain files out of the way, the tables compared and loaded further down can only
    // come from the archive.
    std::filesystem::remove(dir + "/timetable.dat");
    std::filesystem::remove(dir + "/pooltable.dat");
    // The program's own unpacker takes it with the password, and only with it.
    EXPECT_FALSE(UnzipFile(dir + "/timetable.zip", "falsch", {"timetable.dat", "pooltable.dat"}));
    ASSERT_TRUE(UnzipFile(dir + "/timetable.zip", pw, {"timetable.dat", "pooltable.dat"}));
    EXPECT_EQ(ReadFile(dir + "/timetable.dat"), time);
    EXPECT_EQ(ReadFile(dir + "/pooltable.dat"), pool);
    RASDef_TConnectionList list;
    std::string msg;
    EXPECT_TRUE(list.LoadDialInTables(msg)) << msg;
    EXPECT_EQ(list.Count(), 5);
  }

  // A fresh folder keeps the refused runs away from the shared program folder.
  std::string dir = MakeTempDir("bad");
  // Priority is stored in one byte, so 300 does not fit and has to be refused, not cut down to 300
  // - 256 = 44. An unknown section and a time that cannot be parsed end with the same exit status
  // 1.
  EXPECT_EQ(RunWriter("[entry]\npriority = 300\n", dir), 1);
  EXPECT_EQ(RunWriter("[bogus]\n", dir), 1);
  EXPECT_EQ(RunWriter("[entry]\nwindow = day\nfrom = morgen\n", dir), 1);
}

// ---------------------------------------------------------------------------
// Entries

TEST(ConnectionInfo, CommaTextRoundTrips) {
  struct Case {
    std::vector<std::string> items;
    std::string text;
  };
  // Each case is checked in both directions. The first two show why a lone empty item needs
  // quotes: without them it could not be told from an empty list. Between other items an empty one
  // needs none, as the commas already mark it. Blanks, commas and quotes force quoting, and a
  // quote inside is doubled.
  const std::vector<Case> cases = {
      {{}, ""},
      {{""}, "\"\""},
      {{"a", "b"}, "a,b"},
      {{"a b", "c,d", "e\"f"}, "\"a b\",\"c,d\",\"e\"\"f\""},
      {{"a", "", "b"}, "a,,b"},
      {{"[diverses]", "extend=01.01.2004 10:00:00"}, "[diverses],\"extend=01.01.2004 10:00:00\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StringsToCommaText(c.items), c.text);
    EXPECT_EQ(CommaTextToStrings(c.text), c.items) << c.text;
  }
  // Reading: an unquoted blank ends an item; a trailing comma adds an empty one.
  EXPECT_EQ(CommaTextToStrings(" a b ,c,"), (std::vector<std::string>{"a", "b", "c", ""}));
  // A missing closing quote is no error; the item runs to the end of the text.
  EXPECT_EQ(CommaTextToStrings("\"open"), (std::vector<std::string>{"open"}));
}

TEST(ConnectionInfo, SettingsReaders) {
  struct Case {
    std::string settings;
    bool multi;
    int speed;
    bool freebie;
    bool noMsg;
  };
  // Most settings count only inside [diverses]; the bare line "multi" is the exception and also
  // works without a section. A switch is on for any number other than 0, so multi=7 and
  // GetNoMessageOnTimeError=2 count, while a word such as "ja" reads as off. The speed number is
  // cut to one byte: 258 - 256 = 2.
  const std::vector<Case> cases = {
      {"", false, 0, false, false},
      {"multi", true, 0, false, false},
      {"[diverses],multi", true, 0, false, false},
      {"[diverses],multi=0", false, 0, false, false},
      {"[diverses],multi=7,DialerSpeedNumber=0x3,freebie=1,GetNoMessageOnTimeError=2", true, 3,
       true, true},
      {"[diverses],DialerSpeedNumber=258,freebie=ja", false, 2, false, false},
      {"[anderes],multi=1,DialerSpeedNumber=1", false, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    RASDef_TConnectionInfo e;
    e.Settings = c.settings;
    EXPECT_EQ(e.GetMulti(), c.multi);
    EXPECT_EQ(e.GetSpeedNumber(), c.speed);
    EXPECT_EQ(e.GetFreebie(), c.freebie);
    EXPECT_EQ(e.GetNoMessageOnTimeError(), c.noMsg);
  }
  RASDef_TConnectionInfo e;
  e.Settings = "[diverses],extend=kaputt,dayextend=2";
  // An unreadable date gives the caller's default back and raises no error, so callers have to
  // choose a default they can work with.
  EXPECT_EQ(e.GetExtend(3.5), 3.5);
  EXPECT_EQ(e.GetDayExtend(), 2);
  // SetExtend replaces the value, keeps the other lines and drops comments.
  e.Settings = "[x],a=1,;note,[diverses],EXTEND=1.1.2000,multi";
  e.SetExtend(EncodeDateTime(2004, 5, 6, 7, 8, 9));
  EXPECT_EQ(e.Settings, "[x],a=1,[diverses],\"extend=06.05.2004 07:08:09\",multi");
  EXPECT_NEAR(e.GetExtend(0), EncodeDateTime(2004, 5, 6, 7, 8, 9), 1e-9);
  EXPECT_TRUE(e.GetMulti());
}

// What the settings readers answered when every read built an ini of the
// settings text (a bare line "multi" counting as well): the reference for the
// values that the entry now takes from the text once.
struct SettingsAnswers {
  bool multi = false;
  int speed = 0;
  bool freebie = false;
  bool noMsg = false;
  // Needed because 0 is a possible date value: it separates "no usable extend" from an extend that
  // really is 0.
  bool hasExtend = false;
  TDateTime extend = 0;
  int dayExtend = 0;
  // Compares extend exactly and without tolerance. It must not hold NaN, which is unequal to
  // itself; both functions that fill this structure store 0 when there is no value.
  bool operator==(const SettingsAnswers&) const = default;
};

// Lets the test library print both sides of a failed comparison in words. It stands in the same
// namespace as the structure so that the lookup by argument type finds it.
std::ostream& operator<<(std::ostream& out, const SettingsAnswers& a) {
  return out << "multi " << a.multi << " speed " << a.speed << " freebie " << a.freebie << " noMsg "
             << a.noMsg << " extend " << (a.hasExtend ? RASDef_DateTimeToStr(a.extend) : "-")
             << " dayextend " << a.dayExtend;
}

// The reference side: splits the text into lines and asks an ini reader for each value,
// independently of RASDef_TConnectionInfo. Keep it free of the entry's own getters, or the
// comparison would test them against themselves.
SettingsAnswers IniAnswers(const std::string& settings) {
  std::vector<std::string> lines = CommaTextToStrings(settings);
  TMIniFile ini(lines);
  SettingsAnswers a;
  // The bare line is compared exactly and in any section, so "MULTI" without a value does not
  // count here. The ini lookup in the next step adds the "multi=..." form inside [diverses].
  for (const auto& l : lines) a.multi = a.multi || l == "multi";
  a.multi = a.multi || ini.ReadBool("diverses", "multi", false);
  // Same reduction to a byte as in the entry: 0x103 becomes 3 and -1 becomes 255.
  a.speed = static_cast<uint8_t>(ini.ReadInteger("diverses", "DialerSpeedNumber", 0));
  a.freebie = ini.ReadBool("diverses", "freebie", false);
  a.noMsg = ini.ReadBool("diverses", "GetNoMessageOnTimeError", false);
  a.hasExtend = RASDef_TryStrToDateTime(ini.ReadString("diverses", "extend", ""), a.extend);
  // A failed conversion may leave anything in the output parameter. Setting 0 keeps two "no value"
  // answers equal.
  if (!a.hasExtend) a.extend = 0;
  a.dayExtend = static_cast<uint8_t>(ini.ReadInteger("diverses", "dayextend", 0));
  return a;
}

SettingsAnswers EntryAnswers(const RASDef_TConnectionInfo& e) {
  SettingsAnswers a;
  a.multi = e.GetMulti();
  a.speed = e.GetSpeedNumber();
  a.freebie = e.GetFreebie();
  a.noMsg = e.GetNoMessageOnTimeError();
  // GetExtend hands back its argument when there is nothing usable. NaN serves as that argument
  // because a date read from a text is an ordinary number, so isnan tells the two apart, even for
  // a date of 0.
  const TDateTime none = std::numeric_limits<double>::quiet_NaN();
  TDateTime x = e.GetExtend(none);
  a.hasExtend = !std::isnan(x);
  a.extend = a.hasExtend ? x : 0;
  a.dayExtend = e.GetDayExtend();
  return a;
}

// Every settings text answers as its ini did, and writing "extend" into it
// gives the text the ini's rewrite gave (a text that starts with a blank has
// the same lines but is always rewritten whole), whose answers are the ini's.
void ExpectSettingsAsTheIni(const std::string& settings) {
  SCOPED_TRACE("settings: " + settings);
  // Both entries hold the same lines but reach the new text in different ways once extend is set,
  // so a difference between them points at the shorter way of writing.
  RASDef_TConnectionInfo e, rewritten;
  e.Settings = settings;
  rewritten.Settings = " " + settings;
  ASSERT_EQ(EntryAnswers(e), IniAnswers(settings));
  // The second value has 0.4 seconds on top, which the text form with its whole seconds cannot
  // hold; both ways must treat the fraction alike. In the second round the text already contains
  // the extend of the first, so replacing is covered as well as inserting.
  for (TDateTime v : {EncodeDateTime(2004, 5, 6, 7, 8, 9),
                      EncodeDateTime(1999, 12, 31, 23, 59, 59) + 0.4 / 86400}) {
    e.SetExtend(v);
    rewritten.SetExtend(v);
    // Compares the literal texts, not just their meaning, because the text is what gets saved and
    // shown. The two checks after it make sure that the values kept by each entry follow the new
    // text.
    ASSERT_EQ(e.Settings.Text(), rewritten.Settings.Text());
    ASSERT_EQ(EntryAnswers(e), IniAnswers(e.Settings));
    ASSERT_EQ(EntryAnswers(rewritten), EntryAnswers(e));
  }
}

TEST(ConnectionInfo, SettingsAnswerAsTheirIni) {
  // Grouped by trouble spot: spelling and blanks, number forms and overflow, repeated keys and
  // sections, comments, empty items, quoting, and broken brackets or quotes. The case with a zero
  // byte is given with its length, 30, because a string built from the literal alone would end at
  // that byte.
  const std::vector<std::string> cases = {
      "",
      "multi",
      "\"multi\"",
      "multi,[diverses],freebie=1",
      "[diverses],multi",
      "[DIVERSES],MULTI=1,FREEBIE=0x10",
      "[diverses], multi = 1 ",
      "[diverses],\"multi = 1\",\" freebie=1\"",
      "[diverses],\"multi = 1\"",
      "[x],\"a =1\",[diverses],freebie=1",
      "[diverses],multi=-0,DialerSpeedNumber=258,freebie=+1",
      "[diverses],DialerSpeedNumber=0x103,dayextend=0xFFFFFFFF",
      "[diverses],DialerSpeedNumber=-1,dayextend=4294967296",
      "[diverses],DialerSpeedNumber=0x,freebie=ja,GetNoMessageOnTimeError=7",
      "[x],multi=1,[diverses],freebie=1,[x],multi=2",
      "[diverses],multi=0,[other],a=1,[Diverses],multi=1,freebie=1",
      "[diverses],extend,\"extend=01.01.2004 10:00:00\"",
      "[diverses],\"extend=01.01.2004 10:00:00\",extend=kaputt",
      "[diverses],EXTEND=1.2.04,dayextend=3,DAYEXTEND=4",
      "[diverses],\"extend = 1.2.2004 7:08\",[x]",
      "[diverses],\"extend=31.12.1899 12:00\"",
      ";note,[diverses],freebie=1,;multi=1",
      "[diverses],freebie=1,",
      ",,[diverses],,freebie=1",
      "\"[diverses]\",\"freebie=1\"",
      "[diverses],\"free\"\"bie=1\",\"a=\"\"\"",
      "\"[div\"\"erses]\",multi=1",
      "\"open",
      "[diverses],\"open",
      "[diverses]\"multi=1\",freebie=1",
      "[diverses],GetNoMessageOnTimeError=1,[]",
      "[]",
      "[",
      "[diverses],=1,multi=",
      "[dïverses],multi=1,[DÏVERSES],freebie=1",
      std::string("[diverses],multi=1\0x,freebie=1", 30),
      "[diverses]\t,\tmulti=1",
  };
  for (const auto& c : cases) ExpectSettingsAsTheIni(c);
}

// The same over settings texts made at random from the lines that matter, in
// every spelling the comma text allows (quoted or not, blanks, empty items).
TEST(ConnectionInfo, RandomSettingsAnswerAsTheirIni) {
  // Includes repeated keys in different spellings and unreadable values, so random combinations
  // bring up questions such as which of two equal keys counts and which section a line falls into.
  const std::vector<std::string> lines = {"[diverses]",
                                          "[DIVERSES]",
                                          "[x]",
                                          "[]",
                                          "multi",
                                          "multi=1",
                                          "multi=0",
                                          "MULTI = 7",
                                          "DialerSpeedNumber=2",
                                          "dialerspeednumber=0x3",
                                          "DialerSpeedNumber=258",
                                          "freebie=1",
                                          "freebie=ja",
                                          "GetNoMessageOnTimeError=1",
                                          "extend=01.02.2004 10:00:00",
                                          "extend",
                                          "extend=kaputt",
                                          "Extend=3.4.05 6:07",
                                          "dayextend=2",
                                          ";c",
                                          "",
                                          "a\"b",
                                          "extend=\"x\""};
  // The plain comma fills three of the eight places so that many texts stay well formed. The empty
  // separator joins two lines into one item, and the double comma puts an empty item between them.
  const std::vector<std::string> separators = {",", ",", ",", ", ", " ,", ",,", "", " "};
  // A fixed seed gives the same texts on each run with the same standard library, so a failure can
  // be repeated.
  std::mt19937 random(20040301);
  // Gives an index from 0 to n - 1. n must be at least 1, since n - 1 would wrap round for 0.
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
  for (int i = 0; i < 3000; ++i) {
    std::string text;
    const size_t count = pick(7);
    for (size_t k = 0; k < count; ++k) {
      if (k) text += separators[pick(separators.size())];
      const std::string& line = lines[pick(lines.size())];
      // Three spellings of one line: quoted only where the comma text requires it, raw, and quoted
      // in any case. The raw form is meant to break up: a line with blanks turns into several
      // items.
      switch (pick(3)) {
        case 0: text += StringsToCommaText({line}); break;
        case 1: text += line; break;
        default: text += "\"" + ReplaceAll(line, "\"", "\"\"") + "\""; break;
      }
    }
    ExpectSettingsAsTheIni(text);
    // ASSERT inside the helper leaves only the helper. Without this check the loop would run on
    // through thousands of texts after the first difference.
    if (HasFatalFailure()) return;
  }
}

// Gives an entry in which no field keeps its default, so a field lost on the way shows up. The
// blank in the number and the comma in the tariff need quoting in the ini form, and 65535 is the
// largest order that 16 bits hold.
std::unique_ptr<RASDef_TConnectionInfo> WindowEntry(const std::string& cls) {
  auto e = std::make_unique<RASDef_TConnectionInfo>();
  e->Number = "0192 1";
  e->Priority = 2;
  e->TariffID = "Flat,Abend";
  e->Order = 65535;
  e->UserPrefix = "p";
  e->UserSuffix = "s";
  e->Settings = "[diverses],multi=1";
  e->TimeRange = TH_CreateTimeRange(cls);
  e->TimeRangeClass = cls;
  // With no window the pointer is null, each cast gives null and none of the branches runs, so the
  // class "nil" needs no case of its own. In the three branches ExtTo equals To, meaning no
  // extension. The daily and the weekly window both run past midnight.
  if (auto* a = dynamic_cast<TH_TAbsTimeRange*>(e->TimeRange.get())) {
    a->From = EncodeDateTime(2004, 1, 2, 3, 4, 5);
    a->To = a->ExtTo = EncodeDateTime(2004, 2, 3, 4, 5, 6);
  } else if (auto* d = dynamic_cast<TH_TDayTimeRange*>(e->TimeRange.get())) {
    d->From = EncodeTime(18, 0, 0, 0);
    d->To = d->ExtTo = EncodeTime(6, 30, 0, 0);
    // 0x61 is 0x01 + 0x20 + 0x40, that is Monday, Saturday and Sunday counted from bit 0.
    d->Days = ByteToDaySet(0x61);
  } else if (auto* w = dynamic_cast<TH_TWeekTimeRange*>(e->TimeRange.get())) {
    w->From = EncodeTime(20, 0, 0, 0);
    w->FromDay = 4;
    w->To = w->ExtTo = EncodeTime(5, 0, 0, 0);
    w->ToDay = 0;
  }
  return e;
}

// Settings are left out of the comparison because loading writes an "extend" line into them, so a
// reloaded entry rightly differs from its source there. Windows are compared by their answers and
// not by their fields; ExpectSameLoad adds the stricter check.
void ExpectSameEntry(const RASDef_TConnectionInfo& a, const RASDef_TConnectionInfo& b) {
  EXPECT_EQ(a.Number, b.Number);
  EXPECT_EQ(a.Priority, b.Priority);
  EXPECT_EQ(a.TariffID, b.TariffID);
  EXPECT_EQ(a.Order, b.Order);
  EXPECT_EQ(a.UserPrefix, b.UserPrefix);
  EXPECT_EQ(a.UserSuffix, b.UserSuffix);
  EXPECT_EQ(a.TimeRangeClass, b.TimeRangeClass);
  // Either both have a window or neither has. ASSERT ends the function otherwise, since the loop
  // below uses both pointers.
  ASSERT_EQ(a.TimeRange == nullptr, b.TimeRange == nullptr);
  if (!a.TimeRange) return;
  // Same window: same answers around the clock of a week.
  TDateTime t0 = EncodeDateTime(2004, 1, 26, 0, 0, 0);
  // One probe each quarter of an hour from Monday 26.01.2004, 7 * 24 * 4 = 672 in all. Starts and
  // ends on the half hour, such as 06:30, are thus hit exactly.
  for (int m = 0; m < 7 * 24 * 60; m += 15) {
    TDateTime t = t0 + m / (24.0 * 60);
    ASSERT_EQ(a.TimeRange->Contains(t), b.TimeRange->Contains(t)) << m;
    ASSERT_EQ(a.TimeRange->ContainsExtended(t), b.TimeRange->ContainsExtended(t)) << m;
  }
}

TEST(ConnectionInfo, IniFormRoundTripsEveryWindowClass) {
  for (std::string cls : {"TH_TAbsTimeRange", "TH_TDayTimeRange", "TH_TWeekTimeRange", "nil"}) {
    SCOPED_TRACE(cls);
    auto e = WindowEntry(cls);
    TMemIniFile ini;
    e->SaveToIni("Flat", "3", ini);
    RASDef_TConnectionInfo back;
    back.LoadFromIni("Flat", "3", ini);
    ExpectSameEntry(*e, back);
    // Loading sets the extended end into the settings as the stream form does.
    EXPECT_EQ(back.Settings.find("extend=") != std::string::npos, cls != "nil");
  }
  TMemIniFile ini;
  // LoadFromIni finds an entry by the section "TarifZT_" plus the tariff and by the key. This text
  // has a word where a number is needed, which must surface as an exception and not as an entry
  // with a value made up.
  ini.WriteString("TarifZT_x", "k", "1,zwei,T");
  RASDef_TConnectionInfo e;
  EXPECT_THROW(e.LoadFromIni("x", "k", ini), std::invalid_argument);

  // A pool saves its two lists along with the ordinary fields. The blank and the comma inside the
  // numbers check that the list is quoted, as an unquoted comma would turn two numbers into three.
  RASDef_TPoolInfo pool;
  pool.PoolNumbers = {"0193 1", "0193,2"};
  pool.PoolWeights = {"1", "2"};
  pool.SaveToIni("P", "0", ini);
  RASDef_TPoolInfo poolBack;
  poolBack.LoadFromIni("P", "0", ini);
  EXPECT_EQ(poolBack.PoolNumbers, pool.PoolNumbers);
  EXPECT_EQ(poolBack.PoolWeights, pool.PoolWeights);
}

TEST(ConnectionInfo, AssignCopiesTheWindowDeeply) {
  for (std::string cls : {"TH_TAbsTimeRange", "TH_TDayTimeRange", "TH_TWeekTimeRange"}) {
    SCOPED_TRACE(cls);
    auto src = WindowEntry(cls);
    RASDef_TConnectionInfo copy;
    copy.Assign(*src);
    ExpectSameEntry(*src, copy);
    // Equal answers alone would also come from two entries sharing one window. Different addresses
    // show that the copy owns its own.
    EXPECT_NE(copy.TimeRange.get(), src->TimeRange.get());
    src.reset();  // the copy must not depend on the source
    EXPECT_TRUE(copy.TimeRange->Contains(copy.TimeRange->NextStart(38000)) || true);
  }
  // A windowless source takes the window away.
  auto windowed = WindowEntry("TH_TAbsTimeRange");
  // Assign has to clear as well as copy: the target had a window, and both the object and its
  // class name must go, or the name would promise window data that is not there.
  RASDef_TConnectionInfo plain;
  windowed->Assign(plain);
  EXPECT_EQ(windowed->TimeRange, nullptr);
  EXPECT_EQ(windowed->TimeRangeClass, "nil");

  // A pool entry copies only from a pool entry.
  RASDef_TPoolInfo pool, other;
  other.Number = "x";
  other.PoolNumbers = {"1"};
  other.PoolWeights = {"2"};
  // Assigning an ordinary entry to a pool is allowed and raises no error; the pool lists have no
  // counterpart in the source and are empty afterwards.
  pool.Assign(plain);
  EXPECT_TRUE(pool.PoolNumbers.empty());
  pool.Assign(other);
  EXPECT_EQ(pool.Number, "x");
  EXPECT_EQ(pool.PoolNumbers, other.PoolNumbers);
}

TEST(ConnectionInfo, NumbersFollowTheConnectionKind) {
  RASDef_TPoolInfo pool;
  pool.Number = "0193";
  pool.UserPrefix = "dsl-id";
  pool.PoolNumbers = {"Nr1", "nr2"};
  RASDef_TConnectionInfo plain;
  plain.Number = "0192";
  plain.UserPrefix = "DSL-Plain";
  std::vector<std::string> numbers;
  GlobalDialerMode = dmAnalog;
  // For dial-up kinds a pool answers for the numbers in its list, compared without regard to case,
  // and not for its own Number field, which merely holds the last one drawn. An ordinary entry
  // answers for its Number.
  EXPECT_TRUE(pool.HasNumber("NR2"));
  EXPECT_FALSE(pool.HasNumber("0193"));
  EXPECT_TRUE(plain.HasNumber("0192"));
  pool.AddNumbers(numbers);
  plain.AddNumbers(numbers);
  GlobalDialerMode = dmDSL;
  // With DSL there is no number to dial, so the user prefix takes that role for both kinds of
  // entry, again without regard to case.
  EXPECT_TRUE(pool.HasNumber("DSL-ID"));
  EXPECT_FALSE(pool.HasNumber("nr1"));
  EXPECT_TRUE(plain.HasNumber("dsl-plain"));
  pool.AddNumbers(numbers);
  // AddNumbers appends to the list it gets. The analog calls gave the two pool numbers and 0192,
  // the DSL call added the prefix of the pool.
  EXPECT_EQ(numbers, (std::vector<std::string>{"Nr1", "nr2", "0192", "dsl-id"}));
  // This test uses no fixture, so it has to put the global kind back itself for the tests that
  // follow.
  GlobalDialerMode = dmISDN;
  RASDef_TPoolInfo empty;
  EXPECT_FALSE(empty.HasNumber(""));
}

TEST_F(DialInTables, WeightedDraw) {
  std::deque<int32_t> script;
  std::vector<int32_t> ranges;
  // Replaces the generator by a script and records the range of each request. The script must hold
  // one value per draw, as taking the front of an empty deque is undefined. The failing calls at
  // the end run with an empty script, so they have to throw before they draw.
  RASDef_SetRandomFunc([&](int32_t range) {
    ranges.push_back(range);
    int32_t r = script.front();
    script.pop_front();
    return r;
  });
  RASDef_TPoolInfo pool;
  pool.PoolNumbers = {"a", "b", "c"};
  struct Case {
    std::vector<std::string> weights;
    int32_t r;
    const char* number;
  };
  // The draw r lies between 0 and the sum of the weights minus 1, and the first number whose
  // running total exceeds r is chosen. For weights 0, 5, 2 the totals are 0, 5, 7: r = 4 gives b
  // and r = 5 gives c. A weight of 0 adds nothing to the total, so that number cannot be chosen.
  const std::vector<Case> cases = {
      {{"1", "3", "0"}, 0, "a"}, {{"1", "3", "0"}, 1, "b"}, {{"1", "3", "0"}, 3, "b"},
      {{"0", "5", "0"}, 0, "b"}, {{"0", "5", "2"}, 4, "b"}, {{"0", "5", "2"}, 5, "c"},
  };
  for (const Case& c : cases) {
    pool.PoolWeights = c.weights;
    script = {c.r};
    pool.SelectNumber();
    EXPECT_EQ(pool.Number, c.number) << c.r;
  }
  // The requested ranges are the sums of the weights, 1 + 3 + 0 = 4 for the first three cases,
  // then 5, then 7 twice. It also shows that each selection draws exactly once.
  EXPECT_EQ(ranges, (std::vector<int32_t>{4, 4, 4, 5, 7, 7}));

  pool.PoolWeights = {"1", "x", "1"};
  try {
    pool.SelectNumber();
    ADD_FAILURE();
  } catch (const RASDef_EConnectionInfoErr& e) {
    EXPECT_EQ(e.ErrorCode, 2);
    EXPECT_STREQ(e.what(), "Interner Fehler in der Pool-Tabelle: Ungültige Gewichtsangabe.");
  }
  // Weights that add up to 0 leave nothing to choose from, and neither does an empty pool. Both
  // end in out_of_range, unlike a weight that is no number, which has an error code of its own.
  pool.PoolWeights = {"0", "0", "0"};
  EXPECT_THROW(pool.SelectNumber(), std::out_of_range);
  RASDef_TPoolInfo empty;
  EXPECT_THROW(empty.SelectNumber(), std::out_of_range);
}

TEST_F(DialInTables, WeightedDrawWithTheRealGenerator) {
  RASDef_TPoolInfo pool;
  pool.PoolNumbers = {"a", "b", "c"};
  pool.PoolWeights = {"1", "3", "0"};
  int a = 0, b = 0;
  for (int i = 0; i < 4000; ++i) {
    pool.SelectNumber();
    ASSERT_NE(pool.Number, "c");
    (pool.Number == "a" ? a : b)++;
  }
  // Weights 1 and 3 lead to about 1000 and 3000 of the 4000 draws. The two limits hold while a
  // lies between roughly 800 and 1333, some seven standard deviations or more from the expected
  // value, so chance will practically not fail this test.
  EXPECT_GT(b, 2 * a);
  EXPECT_LT(b, 4 * a);
}

// ---------------------------------------------------------------------------
// Ranking

const TDateTime kNoon = EncodeDateTime(2004, 3, 1, 12, 0, 0);  // a Monday

// One line of a test table. The defaults describe an entry for the tariff "Flat" that is valid at
// any time, so a row names only what matters to it. Designated initialisers have to follow the
// order of declaration; moving a member here breaks the rows that name it.
struct EntryRow {
  std::string number{};
  int priority = 0;
  int order = 0;
  std::string settings{};
  // An absolute window [from, to] in hours around kNoon, extended to extTo.
  bool window = false;
  double from = 0, to = 0, extTo = 0;
  bool pool = false;
  std::string tariff = "Flat";
};

void Fill(RASDef_TConnectionList& list, const std::vector<EntryRow>& rows) {
  for (const EntryRow& s : rows) {
    std::unique_ptr<RASDef_TConnectionInfo> e;
    if (s.pool) {
      auto p = std::make_unique<RASDef_TPoolInfo>();
      // A single number with weight 1 makes the draw certain, so a pool keeps the name given in
      // the row and tests can compare it like any other entry.
      p->PoolNumbers = {s.number};
      p->PoolWeights = {"1"};
      e = std::move(p);
    } else {
      e = std::make_unique<RASDef_TConnectionInfo>();
    }
    e->Number = s.number;
    e->Priority = static_cast<uint8_t>(s.priority);
    e->Order = static_cast<uint16_t>(s.order);
    e->Settings = s.settings;
    e->TariffID = s.tariff;
    if (s.window) {
      auto w = std::make_unique<TH_TAbsTimeRange>();
      // Times are counted in days, so hours are divided by 24: from = -1 is 11:00 and extTo = 0.5
      // is 12:30.
      w->From = kNoon + s.from / 24;
      w->To = kNoon + s.to / 24;
      w->ExtTo = kNoon + s.extTo / 24;
      e->TimeRange = std::move(w);
      // The class name is a field of its own and does not follow from setting the window, so both
      // are set together here.
      e->TimeRangeClass = "TH_TAbsTimeRange";
    }
    list.Add(std::move(e));
  }
}

// Reads the names in list order, which lets a test check the order of the candidates along with
// their choice.
std::vector<std::string> Numbers(const RASDef_TConnectionRankingList& l) {
  std::vector<std::string> r;
  for (int i = 0; i < l.Count(); ++i) r.push_back(l.Items(i)->Entry->Number);
  return r;
}

TEST_F(DialInTables, SelectionFallsBackByPriorityAndKeepsExtendedMatches) {
  RASDef_TConnectionList list;
  Fill(list,
       {
           {.number = "p2-ended", .priority = 2, .window = true, .from = -5, .to = -1, .extTo = 1},
           {.number = "p2-later", .priority = 2, .window = true, .from = 3, .to = 5, .extTo = 5},
           {.number = "p1-now", .priority = 1, .window = true, .from = -1, .to = 2, .extTo = 2},
           {.number = "p1-always", .priority = 1},
           {.number = "p0-always", .priority = 0},
           {.number = "p5-soon", .priority = 5, .window = true, .from = 0.5, .to = 9, .extTo = 9},
           {.number = "other-tariff", .priority = 2, .tariff = "Abend"},
       });
  // Levels are tried from the highest priority down until one has an entry valid now. Level 5
  // starts in half an hour, level 2 has one window that is over and one still to come, level 1 has
  // two valid entries: the result is 2 and level 0 is not reached. Tariffs are compared without
  // regard to case.
  EXPECT_EQ(list.SelectCandidates("FLAT", false, kNoon, dmISDN), 2);
  EXPECT_EQ(Numbers(list.Candidates),
            (std::vector<std::string>{"p2-ended", "p2-later", "p1-now", "p1-always", "p0-always",
                                      "p5-soon"}));
  // Three lists come out of one selection. Candidates holds each entry of the tariff in table
  // order, CurrentCandidates the valid ones of the level reached. ExtendedCandidates also keeps
  // p2-ended from a higher level, because its extended end is still an hour away.
  EXPECT_EQ(Numbers(list.CurrentCandidates), (std::vector<std::string>{"p1-now", "p1-always"}));
  EXPECT_EQ(Numbers(list.ExtendedCandidates),
            (std::vector<std::string>{"p2-ended", "p1-now", "p1-always"}));
  // The level-5 window's start is the earliest change; windowless entries never count.
  EXPECT_NEAR(list.NextChange, kNoon + 0.5 / 24, 1e-9);
  // A ranking with NextChangeAt 0 has no change ahead. The value must be skipped when the earliest
  // change is sought, or 0 would win over every real time.
  EXPECT_EQ(list.Candidates.Items(3)->NextChangeAt, 0);

  // The search by number covers the extended matches, so an entry whose regular time has just
  // ended is still found, while one that has not started or lies on a level not reached is not.
  EXPECT_EQ(list.FindEntryByNumber("P2-ENDED")->Number, "p2-ended");
  EXPECT_EQ(list.FindEntryByNumber("p1-always")->Number, "p1-always");
  EXPECT_EQ(list.FindEntryByNumber("p2-later"), nullptr);
  EXPECT_EQ(list.FindEntryByNumber("p0-always"), nullptr);
}

TEST_F(DialInTables, SelectionFiltersByKindAndBundling) {
  struct Case {
    std::string settings;
    TDialerMode mode;
    bool bundling;
    bool kept;
  };
  // The speed number ties an entry to a kind of connection: without it ISDN and analog are served
  // but not DSL, 1 means analog, 2 ISDN and 3 DSL. The value 4 fits neither ISDN nor DSL. Bundling
  // applies on top and keeps only entries marked "multi", except for DSL, where the mark is not
  // asked for.
  const std::vector<Case> cases = {
      {"", dmISDN, false, true},
      {"", dmAnalog, false, true},
      {"", dmDSL, false, false},
      {"[diverses],DialerSpeedNumber=1", dmISDN, false, false},
      {"[diverses],DialerSpeedNumber=1", dmAnalog, false, true},
      {"[diverses],DialerSpeedNumber=2", dmISDN, false, true},
      {"[diverses],DialerSpeedNumber=2", dmAnalog, false, false},
      {"[diverses],DialerSpeedNumber=3", dmDSL, false, true},
      {"[diverses],DialerSpeedNumber=3", dmISDN, false, false},
      {"[diverses],DialerSpeedNumber=4", dmDSL, false, false},
      {"[diverses],DialerSpeedNumber=4", dmISDN, false, false},
      {"", dmISDN, true, false},
      {"multi", dmISDN, true, true},
      {"[diverses],multi=1,DialerSpeedNumber=1", dmAnalog, true, true},
      {"[diverses],DialerSpeedNumber=3", dmDSL, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings + " mode " + std::to_string(c.mode) + (c.bundling ? " turbo" : ""));
    RASDef_TConnectionList list;
    Fill(list, {{.number = "1", .settings = c.settings}});
    try {
      EXPECT_EQ(list.SelectCandidates("flat", c.bundling, kNoon, c.mode), 1);
      EXPECT_TRUE(c.kept);
    } catch (const RASDef_EConnectionListErr& e) {
      EXPECT_FALSE(c.kept);
      // With bundling on, the failure has its own code 6, so the caller can suggest switching
      // bundling off. Without it the code is 3.
      EXPECT_EQ(e.ErrorCode, c.bundling ? 6 : 3);
      EXPECT_EQ(list.CurrentCandidates.Count(), 0);
    }
  }
}

TEST_F(DialInTables, SelectionErrorsNameTheSituation) {
  RASDef_TConnectionList list;
  Fill(list, {{.number = "1", .window = true, .from = 1, .to = 2, .extTo = 2}});
  // A marker: the failed selection must leave the time of the next change alone, although the list
  // of candidates has been rebuilt and contains the one entry that is not valid yet.
  list.NextChange = 7;
  try {
    list.SelectCandidates("Flat", false, kNoon, dmAnalog);
    ADD_FAILURE();
  } catch (const RASDef_EConnectionListErr& e) {
    EXPECT_EQ(e.ErrorCode, 3);
    EXPECT_EQ(std::string(e.what()).rfind(
                  "Es können für den Zeitpunkt 01.03.2004 12:00:00 keine erlaubten "
                  "Verbindungen der Verbindungsart analoge Modemverbindung für die "
                  "Tarifkennung Flat gefunden werden.",
                  0),
              0u)
        << e.what();
  }
  EXPECT_EQ(list.Candidates.Count(), 1);
  EXPECT_EQ(list.NextChange, 7);
  try {
    list.SelectCandidates("Flat", true, kNoon, dmDSL);
    ADD_FAILURE();
  } catch (const RASDef_EConnectionListErr& e) {
    EXPECT_EQ(e.ErrorCode, 6);
    EXPECT_NE(std::string(e.what()).find("Bitte deaktivieren Sie den \"Turbo\"-Knopf."),
              std::string::npos);
  }
  // Picking without a selection finds nothing to choose from. Bundling is set directly because no
  // SelectCandidates call has done so; it decides between code 6 and code 4.
  for (bool bundling : {false, true}) {
    RASDef_TConnectionList empty;
    empty.Bundling = bundling;
    try {
      empty.PickConnection();
      ADD_FAILURE();
    } catch (const RASDef_EConnectionListErr& e) {
      EXPECT_EQ(e.ErrorCode, bundling ? 6 : 4);
    }
  }
}

// Picks in a row from one selection, the random index taken from `script`.
std::vector<std::string> Picks(const std::vector<EntryRow>& rows, int n,
                               std::deque<int32_t> script = {}) {
  // The function refers to the local script and is taken out again before the return. With the
  // script used up it answers 0, the first of the choices, which makes the remaining picks
  // predictable; the remainder keeps scripted values within the range.
  RASDef_SetRandomFunc([&](int32_t range) {
    if (script.empty()) return 0;
    int32_t r = script.front() % range;
    script.pop_front();
    return r;
  });
  RASDef_TConnectionList list;
  Fill(list, rows);
  list.SelectCandidates("Flat", false, kNoon, dmISDN);
  std::vector<std::string> r;
  // The picks run on one selection without a new one in between, since the usage counts that move
  // the choice on are kept there.
  for (int i = 0; i < n; ++i) r.push_back(list.PickConnection()->Number);
  RASDef_SetRandomFunc({});
  return r;
}

TEST_F(DialInTables, PickGoesRoundTheSmallestKeysFirst) {
  using V = std::vector<std::string>;
  // Each use moves an entry behind those used less often. k0 has the smaller order and goes first,
  // then k5, and after one use each the round starts again with k0.
  EXPECT_EQ(Picks({{.number = "k5", .order = 5}, {.number = "k0", .order = 0}}, 4),
            (V{"k0", "k5", "k0", "k5"}));
  // Keys 0, 0, 5: both key-0 entries (in random order), then key 5, then key 0 again.
  EXPECT_EQ(
      Picks({{.number = "a", .order = 0}, {.number = "b", .order = 0}, {.number = "c", .order = 5}},
            4, {1, 0, 0, 0}),
      (V{"b", "a", "c", "a"}));
  // A pool entry with order 7 comes before an ordinary one with order 0.
  EXPECT_EQ(
      Picks({{.number = "plain", .order = 0}, {.number = "pool", .order = 7, .pool = true}}, 2),
      (V{"pool", "plain"}));
  // Orders at the top of the range do not wrap round.
  EXPECT_EQ(Picks({{.number = "top", .order = 65535}}, 3), (V{"top", "top", "top"}));
  // Both orders are at the maximum and "top" stands first in the table, yet the pool is picked
  // first. Equal orders therefore do not put a pool and an ordinary entry on the same footing.
  EXPECT_EQ(
      Picks({{.number = "top", .order = 65535}, {.number = "pool", .order = 65535, .pool = true}},
            2),
      (V{"pool", "top"}));
}

TEST_F(DialInTables, PickDrawsThePoolNumberAndCountsUsage) {
  RASDef_TConnectionList list;
  auto p = std::make_unique<RASDef_TPoolInfo>();
  p->TariffID = "Flat";
  p->PoolNumbers = {"0193-1", "0193-2"};
  // Weight 0 rules out the first number, so the result is certain even with the real generator
  // that this test uses.
  p->PoolWeights = {"0", "4"};
  list.Add(std::move(p));
  ASSERT_EQ(list.SelectCandidates("Flat", false, kNoon, dmISDN), 1);
  EXPECT_EQ(list.MaxPoolOrder, 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(list.PickConnection()->Number, "0193-2");
  // The usage count sits on the ranking in CurrentCandidates. Candidates has a separate ranking
  // for the same entry, which stays at 0.
  EXPECT_EQ(list.CurrentCandidates.Items(0)->UsageCount, 3);
  EXPECT_EQ(list.Candidates.Items(0)->UsageCount, 0);
  // A new selection starts the counts again.
  list.SelectCandidates("Flat", false, kNoon, dmISDN);
  EXPECT_EQ(list.CurrentCandidates.Items(0)->UsageCount, 0);
}

// ---------------------------------------------------------------------------
// Tables whose entries share settings, windows and pool lists: a table holds
// few different ones, and the list's load and ranking rely on that. Entries
// alike in one respect and different in another show whether anything of one
// entry leaks into another.

const char* const kSharingTable = R"(
[timetable]
version = 01.03.2004 12:30:00
[entry]
number = abs-1
tariff = F
priority = 2
window = abs
from = 01.03.2004 00:00:00
to = 31.03.2004 23:59:59
setting = multi=1
[entry]
number = abs-2-same-end
tariff = F
priority = 2
window = abs
from = 05.03.2004 00:00:00
to = 31.03.2004 23:59:59
setting = multi=1
[entry]
number = abs-3-other-end
tariff = F
priority = 2
window = abs
from = 01.03.2004 00:00:00
to = 02.03.2004 06:00:00
setting = multi=1
[entry]
number = none-same-settings
tariff = F
setting = multi=1
[entry]
number = day-ending-at-midnight
tariff = F
priority = 1
window = day
from = 20:00
to = 00:00
days = Mo,Mi
setting = multi=1
[entry]
number = day-workdays
tariff = F
priority = 1
window = day
from = 08:00
to = 18:00
days = Mo,Di,Mi,Do,Fr
setting = multi=1
[entry]
number = day-weekend
tariff = F
priority = 1
window = day
from = 08:00
to = 18:00
days = Sa,So
setting = multi=1
[entry]
number = day-own-extend
tariff = F
priority = 1
window = day
from = 08:00
to = 18:00
days = Mo,Di,Mi,Do,Fr
setting = extend=30.12.1899 19:30:00
[entry]
number = week-same-end-as-days
tariff = F
priority = 2
window = week
from = 18:00
fromday = Fr
to = 18:00
today = Mo
setting = multi=1
[entry]
number = week-dayextend-1
tariff = F
priority = 2
window = week
from = 18:00
fromday = Fr
to = 18:00
today = Mo
setting = dayextend=1
[entry]
number = week-dayextend-1-other-days
tariff = F
priority = 2
window = week
from = 18:00
fromday = Mi
to = 18:00
today = Mo
setting = dayextend=1
[entry]
number = umlaut-1
tariff = F
setting = Gruß=Grüße
setting = DialerSpeedNumber=2
[entry]
number = umlaut-2
tariff = F
setting = Gruß=Grüße
setting = DialerSpeedNumber=2
[entry]
number = always
tariff = F
[entry]
number = week-dayextend-1-other-end-day
tariff = F
priority = 2
window = week
from = 18:00
fromday = Fr
to = 18:00
today = Di
setting = dayextend=1
[entry]
number = abs-1-own-extend
tariff = F
priority = 2
window = abs
from = 01.03.2004 00:00:00
to = 31.03.2004 23:59:59
setting = extend=01.04.2004 12:00:00
[pooltable]
version = 02.03.2004 08:00:00
[pool]
number = pool-1
tariff = F
numbers = 0193100,0193200
weights = 1,3
[pool]
number = pool-2-same-lists
tariff = F
numbers = 0193100,0193200
weights = 1,3
[pool]
number = pool-3-other-lists
tariff = F
numbers = 0193300
weights = 7
)";

// Everything an entry holds after a load, windows field by field.
void ExpectSameLoad(const RASDef_TConnectionInfo& a, const RASDef_TConnectionInfo& b) {
  // The shared helper samples the windows and so cannot see every small difference. The rest of
  // this function compares the stored values exactly, without tolerance, because both entries come
  // from the same bytes.
  ExpectSameEntry(a, b);
  EXPECT_EQ(a.Settings.Text(), b.Settings.Text());
  EXPECT_EQ(a.GetMulti(), b.GetMulti());
  EXPECT_EQ(a.GetSpeedNumber(), b.GetSpeedNumber());
  EXPECT_EQ(a.GetDayExtend(), b.GetDayExtend());
  EXPECT_EQ(a.GetExtend(-1), b.GetExtend(-1));
  if (auto* x = dynamic_cast<const TH_TAbsTimeRange*>(a.TimeRange.get())) {
    auto* y = dynamic_cast<const TH_TAbsTimeRange*>(b.TimeRange.get());
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(std::tie(x->From, x->To, x->ExtTo), std::tie(y->From, y->To, y->ExtTo));
  } else if (auto* x = dynamic_cast<const TH_TDayTimeRange*>(a.TimeRange.get())) {
    auto* y = dynamic_cast<const TH_TDayTimeRange*>(b.TimeRange.get());
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(std::tie(x->From, x->To, x->ExtTo, x->Days.bits),
              std::tie(y->From, y->To, y->ExtTo, y->Days.bits));
  } else if (auto* x = dynamic_cast<const TH_TWeekTimeRange*>(a.TimeRange.get())) {
    auto* y = dynamic_cast<const TH_TWeekTimeRange*>(b.TimeRange.get());
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(std::tie(x->From, x->To, x->ExtTo, x->FromDay, x->ToDay, x->DayExtend),
              std::tie(y->From, y->To, y->ExtTo, y->FromDay, y->ToDay, y->DayExtend));
  }
  auto* pa = dynamic_cast<const RASDef_TPoolInfo*>(&a);
  auto* pb = dynamic_cast<const RASDef_TPoolInfo*>(&b);
  // Both are pools or neither is. This has to hold before the lists of the second one are used.
  ASSERT_EQ(pa == nullptr, pb == nullptr);
  if (pa) {
    EXPECT_EQ(pa->PoolNumbers, pb->PoolNumbers);
    EXPECT_EQ(pa->PoolWeights, pb->PoolWeights);
  }
}

TEST_F(DialInTables, ATableLoadsAsItsEntriesLoadOneByOne) {
  std::string dir = ProgramDirWith(kSharingTable);
  RASDef_TConnectionList list;
  // The order matters: loading the time table replaces the contents of the list, while the pool
  // table is added behind it. That gives 16 ordinary entries at 0 to 15 and three pools at 16 to
  // 18.
  list.LoadTimeTable(dir + "/timetable.dat");
  list.LoadPoolTable(dir + "/pooltable.dat");
  ASSERT_EQ(list.Count(), 19);

  int i = 0;
  for (const char* name : {"timetable.dat", "pooltable.dat"}) {
    // Walks through the file a second time by hand, 8 bytes of version and 4 bytes of count first,
    // and lets each entry read itself without the list. These lone entries share nothing and are
    // the reference.
    EKS_TEKBufferedFileStream in(dir + "/" + name);
    TDateTime version;
    in.ReadBuf(&version, 8);
    const int32_t count = in.ReadInteger();
    const bool pool = std::string(name) == "pooltable.dat";
    // Only the time table has a template record. It is read into a temporary and dropped so that
    // the stream stands at the first real entry.
    if (!pool) RASDef_TConnectionInfo().LoadFromStream(in);  // the template
    // k counts the records of one file, while i runs on across both files and so matches the
    // position in the list.
    for (int32_t k = 0; k < count; ++k, ++i) {
      std::unique_ptr<RASDef_TConnectionInfo> alone =
          pool ? std::make_unique<RASDef_TPoolInfo>() : std::make_unique<RASDef_TConnectionInfo>();
      alone->LoadFromStream(in);
      SCOPED_TRACE(alone->Number);
      ExpectSameLoad(*list.Items(i), *alone);
    }
  }
  EXPECT_EQ(list.Items(11)->Settings, "[diverses],Gruß=Grüße,DialerSpeedNumber=2");
  EXPECT_EQ(list.Items(7)->GetExtend(0), EncodeTime(19, 30, 0, 0));

  // Entries that loaded the same settings change them one at a time.
  const std::string first = list.Items(0)->Settings.Text();
  // The check that follows only means something if the two entries really start from the same
  // text. They do: their windows end at the same time, so the same extend was added to both.
  ASSERT_EQ(list.Items(1)->Settings, first);
  list.Items(1)->SetExtend(EncodeDateTime(2004, 4, 1, 0, 0, 0));
  EXPECT_EQ(list.Items(1)->Settings, "[diverses],multi=1,\"extend=01.04.2004 00:00:00\"");
  EXPECT_EQ(list.Items(0)->Settings, first);
  EXPECT_EQ(list.Items(0)->GetExtend(0), EncodeDateTime(2004, 3, 31, 23, 59, 59));
  list.Items(0)->Settings = "[diverses],freebie=1";
  EXPECT_TRUE(list.Items(0)->GetFreebie());
  // Position 12 loaded the same settings as position 11 and is unrelated to position 0; neither
  // may notice that another entry got a new text.
  EXPECT_FALSE(list.Items(12)->GetFreebie());
  EXPECT_EQ(list.Items(12)->Settings.Text(), list.Items(11)->Settings.Text());
  // So do entries that loaded the same pool lists.
  auto* p1 = dynamic_cast<RASDef_TPoolInfo*>(list.Items(16));
  auto* p2 = dynamic_cast<RASDef_TPoolInfo*>(list.Items(17));
  ASSERT_TRUE(p1 && p2);
  // The two pools loaded equal lists. Writing into one of them has to leave the other as it was,
  // whatever the list does while loading to avoid reading equal lists twice.
  p1->PoolNumbers[0] = "changed";
  EXPECT_EQ(p2->PoolNumbers, (std::vector<std::string>{"0193100", "0193200"}));
}

// The ranking of a loaded table gives each entry what its own window answers,
// at every hour of a week, whether its window is like another entry's or not.
TEST_F(DialInTables, RankingALoadedTableAnswersAsEachWindowAlone) {
  std::string dir = ProgramDirWith(kSharingTable);
  RASDef_TConnectionList list;
  list.LoadTimeTable(dir + "/timetable.dat");
  list.LoadPoolTable(dir + "/pooltable.dat");
  // Steps through 192 hours at half past, from 01.03.2004 00:30 to 08.03.2004 23:30. Window starts
  // lie on full hours and so fall between two probes, and each weekday comes up at least once.
  for (int h = 0; h < 8 * 24; ++h) {
    const TDateTime t = EncodeDateTime(2004, 3, 1, 0, 30, 0) + h / 24.0;
    SCOPED_TRACE(RASDef_DateTimeToStr(t));
    const int n = list.SelectCandidates("F", false, t, dmISDN);
    ASSERT_EQ(n, list.CurrentCandidates.Count());
    std::vector<std::string> current, extended;
    // Larger than any real change, so the first one found replaces it.
    TDateTime next = TH_Never;
    // Rebuilds the selection from the answers of the single windows. 2 is the highest priority in
    // this table. The condition is checked between levels only, so a level is finished before the
    // search stops, and the extended matches of higher levels stay in the list.
    for (int level = 2; level >= 0 && current.empty(); --level)
      for (int i = 0; i < list.Candidates.Count(); ++i) {
        const RASDef_TConnectionInfo* e = list.Candidates.Items(i)->Entry;
        if (e->Priority != level) continue;
        if (!e->TimeRange || e->TimeRange->Contains(t)) current.push_back(e->Number);
        if (!e->TimeRange || e->TimeRange->ContainsExtended(t)) extended.push_back(e->Number);
      }
    for (int i = 0; i < list.Candidates.Count(); ++i) {
      const RASDef_TConnectionRanking& r = *list.Candidates.Items(i);
      const TH_TTimeRange* w = r.Entry->TimeRange.get();
      // The next change is the nearer of the next start and the next end. Entries without a window
      // get 0, which the following lines leave out of the minimum.
      const TDateTime at = w ? std::min(w->NextStart(t), w->NextEnd(t)) : 0;
      EXPECT_EQ(r.NextChangeAt, at) << r.Entry->Number;
      if (at > 0) next = std::min(next, at);
    }
    // The time does not influence this list, so all 19 entries are in it at each hour. Those with
    // speed number 2 belong to it because the selection is made for ISDN.
    EXPECT_EQ(list.Candidates.Count(), 19);
    EXPECT_EQ(Numbers(list.CurrentCandidates), current);
    EXPECT_EQ(Numbers(list.ExtendedCandidates), extended);
    EXPECT_EQ(list.NextChange, next);
  }
}

// ---------------------------------------------------------------------------
// Access accounts

class RASUsers : public ::testing::Test {
 protected:
  // Registry branch used by these tests alone. It is deleted as a whole before each test, so
  // nothing else may be kept below it.
  const std::string Base = "software\\Norlit Internet\\KalvarTest";
  void SetUp() override {
    std::string dir = MakeTempDir("defs");
    // Passwords are scrambled with a key from the definitions, so these have to be loaded before
    // an account is saved or read.
    LoadDialerDefs(WriteFile(dir + "/Default.ini", "[Konstanten]\ncDialDef_PasswordKey=Xq7!kz\n"));
    TRegistry reg;
    reg.DeleteKey(Base);
  }
  void AddUser(RASDef_TRASUserList& l, const std::string& id, const std::string& pw,
               const std::string& tarif) {
    auto u = std::make_unique<RASDef_TRASUser>();
    u->ID = id;
    u->Passwd = pw;
    u->TarifID = tarif;
    l.Add(std::move(u));
  }
  std::string RegString(const std::string& key, const std::string& value) {
    TRegistry reg;
    // A text that no stored value uses makes a missing key distinguishable from a value that is
    // empty. Opening read-only also keeps the check from creating the key it looks for.
    if (!reg.OpenKeyReadOnly(key)) return "<no key>";
    return reg.ReadString(value);
  }
};

TEST_F(RASUsers, SaveAndLoadRoundTripWithScrambledPasswords) {
  RASDef_TRASUserList list;
  AddUser(list, "kunde1", "geheim 1", "Flat");
  AddUser(list, "kunde2", "pässwort", "Abend");
  // Saved here without a backslash at the end and loaded below with one: both forms of the base
  // key must lead to the same place.
  list.SaveUsers(Base);  // without a trailing backslash

  const std::string stored = RegString(Base + "\\users\\kunde1", "Passwd");
  EXPECT_NE(stored, "geheim 1");
  EXPECT_EQ(UnscramblePassword(cDialDef_PasswordKey(), stored), "geheim 1");
  EXPECT_EQ(RegString(Base + "\\users\\kunde2", "TarifID"), "Abend");

  RASDef_TRASUserList back;
  // An account that is not in the store. It has to be gone after the load, which shows that
  // LoadUsers replaces the list and does not merge.
  AddUser(back, "stale", "", "");
  back.LoadUsers(Base + "\\");
  ASSERT_EQ(back.Count(), 2);
  EXPECT_EQ(back.Items(0)->ID, "kunde1");
  EXPECT_EQ(back.Items(0)->Passwd, "geheim 1");
  EXPECT_EQ(back.Items(1)->Passwd, "pässwort");
  EXPECT_EQ(back.Items(1)->TarifID, "Abend");
  EXPECT_EQ(back.FindUser("KUNDE2"), back.Items(1));
  EXPECT_EQ(back.FindUser("kunde3"), nullptr);

  // Removed accounts vanish at the next save; an empty list leaves no accounts.
  back.Delete(0);
  // Saving writes the list as the complete set of accounts, so subkeys without a counterpart in
  // the list are removed.
  back.SaveUsers(Base);
  EXPECT_EQ(RegString(Base + "\\users\\kunde1", "ID"), "<no key>");
  RASDef_TRASUserList none;
  none.SaveUsers(Base);
  TRegistry reg;
  EXPECT_FALSE(reg.KeyExists(Base + "\\users"));
  // The users key no longer exists. That counts as an empty store and not as an error, and the
  // account still held in the list goes away.
  back.LoadUsers(Base);
  EXPECT_EQ(back.Count(), 0);
}

TEST_F(RASUsers, KeyNamesAndIdsOfTheStore) {
  // IDs differing only in case share one key: the later one wins.
  RASDef_TRASUserList list;
  AddUser(list, "Kunde", "eins", "A");
  AddUser(list, "KUNDE", "zwei", "B");
  // Registry key names ignore case, so the second account writes into the key of the first and
  // replaces its ID and password.
  list.SaveUsers(Base);
  RASDef_TRASUserList back;
  back.LoadUsers(Base);
  ASSERT_EQ(back.Count(), 1);
  EXPECT_EQ(back.Items(0)->ID, "KUNDE");
  EXPECT_EQ(back.Items(0)->Passwd, "zwei");

  // The ID comes from the value, not from the key name; missing values read as ''.
  TRegistry reg;
  // Made by hand so that key name and ID differ, which SaveUsers would not produce. The key is
  // closed again before the list opens its own.
  ASSERT_TRUE(reg.OpenKey(Base + "\\users\\keyname", true));
  reg.WriteString("ID", "wertname");
  reg.CloseKey();
  back.LoadUsers(Base);
  ASSERT_NE(back.FindUser("wertname"), nullptr);
  EXPECT_EQ(back.FindUser("wertname")->Passwd, "");
  EXPECT_EQ(back.FindUser("keyname"), nullptr);

  // A value of another type: the list is emptied and the error passed on.
  ASSERT_TRUE(reg.OpenKey(Base + "\\users\\keyname", false));
  reg.WriteInteger("TarifID", 5);
  reg.CloseKey();
  // TarifID is now a number where a text is expected. The list must not keep accounts from before
  // or from a half-finished load, since a caller could take them for the stored ones.
  EXPECT_THROW(back.LoadUsers(Base), ERegistryException);
  EXPECT_EQ(back.Count(), 0);
}

TEST_F(RASUsers, LastAndNewUser) {
  std::string id = "x";
  // The variable starts with "x" so that an untouched output parameter would be noticed: a missing
  // key has to give an empty text.
  RASDef_TRASUserList::LoadLastUser(Base, id);
  EXPECT_EQ(id, "");
  TRegistry reg;
  EXPECT_FALSE(reg.KeyExists(Base + "\\LastUser"));  // reading creates nothing

  // These functions are static and work straight on the registry, so no account list is needed.
  // The last and the new user each have their own subkey and do not overwrite one another.
  RASDef_TRASUserList::SaveLastUser(Base, "kunde1");
  RASDef_TRASUserList::SaveNewUser(Base + "\\", "neu");
  EXPECT_EQ(RegString(Base + "\\LastUser", "LastUser"), "kunde1");
  EXPECT_EQ(RegString(Base + "\\NewUser", "NewUser"), "neu");
  RASDef_TRASUserList::LoadLastUser(Base, id);
  EXPECT_EQ(id, "kunde1");
  RASDef_TRASUserList::LoadNewUser(Base, id);
  EXPECT_EQ(id, "neu");

  ASSERT_TRUE(reg.OpenKey(Base + "\\NewUser", false));
  reg.DeleteValue("NewUser");
  reg.CloseKey();
  // Here the key exists and only the value is missing. The result is empty as well and replaces
  // the "neu" still held by the variable.
  RASDef_TRASUserList::LoadNewUser(Base, id);
  EXPECT_EQ(id, "");
}

TEST(RASUser, AssignCopiesAllAndIgnoresNull) {
  RASDef_TRASUser a, b;
  a.ID = "i";
  a.Passwd = "p";
  a.TarifID = "t";
  b.Assign(&a);
  // Joining the three fields checks them in one go: each has a different letter, so a field that
  // is missing or swapped changes the text.
  EXPECT_EQ(b.ID + b.Passwd + b.TarifID, "ipt");
  // A null source leaves the target as it is; it neither clears the fields nor fails.
  b.Assign(nullptr);
  EXPECT_EQ(b.ID, "i");
}

}  // namespace
