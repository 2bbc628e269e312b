/*
 * Moves dialer settings between memory, the registry and "Default.ini" and checks both ends: the
 * values the classes hand back and the exact types and bytes they store. The registry tests put
 * raw values in place, right or deliberately malformed, load them through a settings class, then
 * save and look at the store directly. The fixture gives each of its tests a store in a temporary
 * folder and reloads the default constants, because the constants, the program-wide dial mode and
 * the global mode settings are shared by the whole process. The comma-text tests are pure string
 * checks and need no fixture.
 */
#include "engine/dialer_settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "foundation/reg_hdl.h"
#include "platform/registry/registry.h"
#include "platform/shell/shell.h"
#include "support/test_env.h"

namespace {

using kalvar::test::MakeTempDir;
using kalvar::test::WriteFile;

// Root of the keys below HKEY_CURRENT_USER. The tests spell out the paths beneath it, so a class
// that starts storing elsewhere fails here instead of silently losing existing settings.
const std::string kBase = "software\\Norlit Internet\\Kalvar";

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegSetStorePath(MakeTempDir("reg") + "/registry.db");
    // The constants' defaults: no "Default.ini".
    LoadDialerDefs(MakeTempDir("noini") + "/Default.ini");
    // The watch tests expect to start without a log-on command; one left over from another test
    // would distort their checks.
    RemoveAutostartCommand("Kalvar");
  }

  // Creates the key if needed and writes the bytes untouched, so a test can store a type or length
  // that the classes themselves would not write. A failed ASSERT leaves only this helper; the
  // calling test runs on.
  static void Raw(const std::string& key, const std::string& name, DWORD type,
                  const std::string& bytes) {
    HKEY h = 0;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, key, KEY_ALL_ACCESS, &h), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(h, name, type, bytes.data(), DWORD(bytes.size())), ERROR_SUCCESS);
    RegCloseKey(h);
  }
  static void RawString(const std::string& key, const std::string& name, const std::string& s) {
    // One byte more than the text takes in the closing NUL, which belongs to REG_SZ data: "abc" is
    // stored as four bytes.
    Raw(key, name, REG_SZ, std::string(s.c_str(), s.size() + 1));
  }
  // The bytes are in the machine's own order; on a little-endian machine 258 becomes 02 01 00 00.
  static std::string Dword(int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
  static std::string Double(double v) { return std::string(reinterpret_cast<const char*>(&v), 8); }

  // Type and bytes of a stored value; type REG_NONE when it is missing.
  struct Stored {
    // Doubles as the "not there" mark, so a test can check that a value was not written.
    DWORD type = REG_NONE;
    std::string bytes;
  };
  // A missing key and a missing value give the same empty result; use KeyExists to tell them
  // apart.
  static Stored Get(const std::string& key, const std::string& name) {
    Stored s;
    HKEY h = 0;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, key, KEY_READ, &h) != ERROR_SUCCESS) return s;
    char buf[4096];
    // The size goes in as the room in the buffer and comes back as the length of the value, so the
    // copy keeps NULs inside and at the end.
    DWORD size = sizeof buf, type = 0;
    if (RegQueryValueEx(h, name, &type, buf, &size) == ERROR_SUCCESS) {
      s.type = type;
      s.bytes.assign(buf, size);
    }
    RegCloseKey(h);
    return s;
  }
  static std::string Text(const std::string& key, const std::string& name) {
    Stored s = Get(key, name);
    // Another type comes back as a visible mark, so a missing value (type 0) is not mistaken for a
    // stored empty string.
    return s.type == REG_SZ ? std::string(s.bytes.c_str())
                            : "<type " + std::to_string(s.type) + ">";
  }
  static bool KeyExists(const std::string& key) {
    HKEY h = 0;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, key, KEY_READ, &h) != ERROR_SUCCESS) return false;
    RegCloseKey(h);
    return true;
  }
};

// ---------------------------------------------------------------------------

TEST(CommaText, ReadsThePlatformForm) {
  struct Case {
    const char* text;
    std::vector<std::string> items;
  };
  // Commas count even with nothing between them: "a,,b" gives three items and "a," gives two.
  // Blanks around an item are dropped, and a doubled quote inside quotes stands for one quote.
  // Empty text means no items, while a bare pair of quotes means one empty item.
  const Case cases[] = {
      {"", {}},
      {"0190,0191,0192", {"0190", "0191", "0192"}},
      {"http://a.example/, http://b.example/", {"http://a.example/", "http://b.example/"}},
      {"a b", {"a", "b"}},  // a blank outside quotes ends an item
      {"\"a b\",c", {"a b", "c"}},
      {"\"say \"\"hi\"\"\",x", {"say \"hi\"", "x"}},
      {"a,,b", {"a", "", "b"}},
      {"a,", {"a", ""}},
      {"  a  ,  b  ", {"a", "b"}},
      {"\"\"", {""}},
  };
  for (const auto& c : cases) EXPECT_EQ(CommaTextToStrings(c.text), c.items) << c.text;
}

TEST(CommaText, WritesWhatItReadsBack) {
  // The first two lists are the easy ones to confuse: a single empty item has to be written as a
  // pair of quotes, or it would read back as no items at all.
  const std::vector<std::vector<std::string>> lists = {
      {}, {""}, {"0190", "0900"}, {"a b", "c,d", "say \"hi\"", ""}, {"x", "", "y"}};
  for (const auto& l : lists) EXPECT_EQ(CommaTextToStrings(StringsToCommaText(l)), l);
  // Quotes appear only where the item needs them, here for the blank.
  EXPECT_EQ(StringsToCommaText({"0190", "a b"}), "0190,\"a b\"");
}

TEST(CommaText, ListValueByNameWithoutCase) {
  // The name ends at the first equals sign, so "Oesterreich=A=X" yields "A=X". An unknown name and
  // an empty value both give an empty string; a caller cannot tell them apart.
  std::vector<std::string> lines = {"Deutschland=D", "Oesterreich=A=X", "Schweiz="};
  EXPECT_EQ(GetListValue(lines, "deutschland"), "D");
  EXPECT_EQ(GetListValue(lines, "Oesterreich"), "A=X");
  EXPECT_EQ(GetListValue(lines, "Schweiz"), "");
  EXPECT_EQ(GetListValue(lines, "Frankreich"), "");
}

// ---------------------------------------------------------------------------
// Autostart entries

TEST_F(SettingsTest, AutoStartEntryRoundTripsWithItsTypes) {
  TKV_AutoStartEntry e;
  e.Path = "/opt/prog/sync.exe";
  e.CmdLine = "-q \"x y\"";
  e.DisplayText = "Login - sync.exe";
  e.Mode = 1;
  e.LastExecuted = 38000.75;
  const std::string key = kBase + "\\common\\autostart\\0";
  e.SaveToRegistry(key);

  // The types are part of the format: the list loader drops an entry whose Mode is not a DWORD or
  // whose date is not eight binary bytes, so saving with other types would lose the entry at the
  // next load.
  EXPECT_EQ(Get(key, "Mode").type, REG_DWORD);
  EXPECT_EQ(Get(key, "LastExecuted").type, REG_BINARY);
  EXPECT_EQ(Get(key, "LastExecuted").bytes, Double(38000.75));
  EXPECT_EQ(Text(key, "Path"), "/opt/prog/sync.exe");

  TKV_AutoStartEntry back;
  ASSERT_TRUE(back.LoadFromRegistry(key));
  EXPECT_EQ(back.Path, e.Path);
  EXPECT_EQ(back.CmdLine, e.CmdLine);
  EXPECT_EQ(back.DisplayText, e.DisplayText);
  EXPECT_EQ(back.Mode, 1);
  EXPECT_DOUBLE_EQ(back.LastExecuted, 38000.75);

  TKV_AutoStartEntry copy;
  copy.Assign(back);
  EXPECT_EQ(copy.CmdLine, e.CmdLine);
  EXPECT_DOUBLE_EQ(copy.LastExecuted, e.LastExecuted);

  EXPECT_FALSE(back.LoadFromRegistry(kBase + "\\common\\autostart\\nothere"));
}

TEST_F(SettingsTest, AutoStartListSkipsBrokenEntries) {
  const std::string key = kBase + "\\common\\autostart";
  // Writes a loadable entry without CmdLine and DisplayText. Each broken case starts from one of
  // these and then spoils a single value, so a dropped entry points to exactly that value.
  auto good = [&](const std::string& sub, const std::string& path) {
    RawString(key + "\\" + sub, "Path", path);
    Raw(key + "\\" + sub, "Mode", REG_DWORD, Dword(0));
    Raw(key + "\\" + sub, "LastExecuted", REG_BINARY, Double(0));
  };
  good("0", "/a");
  // Missing strings read as empty.
  Raw(key + "\\1", "Mode", REG_DWORD, Dword(1));
  Raw(key + "\\1", "LastExecuted", REG_BINARY, Double(1));
  good("2", "/no-mode");
  RegDeleteValuePath(HKEY_CURRENT_USER, key + "\\2\\Mode");
  good("3", "/mode-as-text");
  RawString(key + "\\3", "Mode", "1");
  good("4", "/date-as-dword");
  Raw(key + "\\4", "LastExecuted", REG_DWORD, Dword(5));
  good("5", "/date-short");
  Raw(key + "\\5", "LastExecuted", REG_BINARY, std::string(4, '\0'));
  good("6", "/path-as-dword");
  Raw(key + "\\6", "Path", REG_DWORD, Dword(7));
  good("7", "/z");

  TKV_AutoStartEntryList list;
  list.LoadFromRegistry(key);
  // Of the eight subkeys only 0, 1 and 7 survive, and the list closes up: position 2 holds subkey
  // 7. A position in the list is therefore not a subkey name.
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list[0]->Path, "/a");
  EXPECT_EQ(list[1]->Path, "");
  EXPECT_EQ(list[1]->Mode, 1);
  EXPECT_EQ(list[2]->Path, "/z");
}

TEST_F(SettingsTest, AutoStartEntryWithADamagedDateCountsAsNeverStarted) {
  const std::string key = kBase + "\\common\\autostart";
  // These have the right type and length, so they pass the check that drops an entry. Only the
  // date is reset to zero; path and mode are kept.
  const double damaged[] = {std::nan(""), 1e300, -1e300, std::numeric_limits<double>::infinity()};
  for (size_t i = 0; i < std::size(damaged); ++i) {
    const std::string sub = key + "\\" + std::to_string(i);
    RawString(sub, "Path", "/p" + std::to_string(i));
    Raw(sub, "Mode", REG_DWORD, Dword(0));
    Raw(sub, "LastExecuted", REG_BINARY, Double(damaged[i]));
  }
  TKV_AutoStartEntryList list;
  list.LoadFromRegistry(key);
  ASSERT_EQ(list.Count(), static_cast<int>(std::size(damaged)));
  for (int i = 0; i < list.Count(); ++i) EXPECT_EQ(list[i]->LastExecuted, 0.0) << i;
}

TEST_F(SettingsTest, AutoStartListLoadsInTheRegistrysOrder) {
  const std::string key = kBase + "\\common\\autostart";
  TKV_AutoStartEntryList list;
  // Twelve entries, because the order only shows once subkey names have two digits.
  for (int i = 0; i < 12; ++i) {
    auto e = std::make_unique<TKV_AutoStartEntry>();
    e->Path = "p" + std::to_string(i);
    list.Add(std::move(e));
  }
  list.SaveToRegistry(key);

  TKV_AutoStartEntryList back;
  back.LoadFromRegistry(key);
  std::vector<std::string> paths;
  for (int i = 0; i < back.Count(); ++i) paths.push_back(back[i]->Path);
  // Subkey names sort as text, so "10" and "11" come between "1" and "2". A list of more than ten
  // entries changes its order over a save and a load.
  EXPECT_EQ(paths, (std::vector<std::string>{"p0", "p1", "p10", "p11", "p2", "p3", "p4", "p5", "p6",
                                             "p7", "p8", "p9"}));
}

TEST_F(SettingsTest, AutoStartListSaveReplacesTheKey) {
  const std::string key = kBase + "\\common\\autostart";
  TKV_AutoStartEntryList list;
  for (const char* p : {"a", "b", "c"}) {
    auto e = std::make_unique<TKV_AutoStartEntry>();
    e->Path = p;
    list.Add(std::move(e));
  }
  list.SaveToRegistry(key);
  // The stray value and the third subkey must both go with the next save. If old subkeys stayed, a
  // deleted entry would return at the next load.
  RawString(key, "Stray", "x");
  // Leaves "b" and "c", which are numbered afresh as 0 and 1.
  list.Delete(0);
  list.SaveToRegistry(key);
  EXPECT_FALSE(KeyExists(key + "\\2"));
  EXPECT_EQ(Get(key, "Stray").type, REG_NONE);
  EXPECT_EQ(Text(key + "\\0", "Path"), "b");

  // A missing key leaves the list as it was; an empty key empties it.
  TKV_AutoStartEntryList other;
  // A blank entry as a marker: a count of 1 afterwards means the list was left alone, 0 means it
  // was emptied.
  other.Add(std::make_unique<TKV_AutoStartEntry>());
  other.LoadFromRegistry(kBase + "\\nothere");
  EXPECT_EQ(other.Count(), 1);
  // Saving an empty list must still leave the key behind. Without it the following load would find
  // nothing and keep the old entry.
  TKV_AutoStartEntryList().SaveToRegistry(key);
  other.LoadFromRegistry(key);
  EXPECT_EQ(other.Count(), 0);
}

// ---------------------------------------------------------------------------
// Internal settings

TEST_F(SettingsTest, InternalSettingsDefaultsAndStoredForms) {
  TDialerInternalSettings s;
  // A new object starts with true, while Load on an empty registry sets false, so the value
  // depends on whether Load has run.
  EXPECT_TRUE(s.DialTestOk);
  s.Load();
  EXPECT_FALSE(s.DialTestOk);
  EXPECT_EQ(s.Filename, "");
  EXPECT_EQ(s.LastFAQCheck, 0);
  EXPECT_EQ(s.GlobalDialerMode, 0);

  const std::string key = kBase + "\\internal";
  // Only the low byte counts for the mode: 258 is 256 + 2 and loads as 2.
  Raw(key, "GlobalDialerMode", REG_DWORD, Dword(258));
  Raw(key, "GlobalSpeedDown", REG_DWORD, Dword(3));
  Raw(key, "GlobalSpeedUp", REG_SZ, std::string("2", 2));  // another type: default
  Raw(key, "LastFAQCheck", REG_DWORD, Dword(40000));       // not 8 binary bytes: default
  Raw(key, "DialTestOk", REG_DWORD, Dword(1));
  RawString(key, "NewUser", "kunde1");
  s.Load();
  EXPECT_EQ(s.GlobalDialerMode, 2);
  EXPECT_EQ(s.GlobalSpeedDown, 3);
  EXPECT_EQ(s.GlobalSpeedUp, 0);
  EXPECT_EQ(s.LastFAQCheck, 0);
  EXPECT_TRUE(s.DialTestOk);
  EXPECT_EQ(s.NewUser, "kunde1");
}

TEST_F(SettingsTest, InternalSettingsSaveAndLoad) {
  TDialerInternalSettings s;
  s.Filename = "tabelle";
  s.NewUser = "not written";
  s.LastFAQCheck = 39000.5;
  s.DialTestOk = false;
  s.GlobalDialerMode = 1;
  s.GlobalSpeedDown = 2;
  s.GlobalSpeedUp = 3;
  s.Save();

  const std::string key = kBase + "\\internal";
  // NewUser is read by Load but left out by Save, so a value set in memory does not reach the next
  // object.
  EXPECT_EQ(Get(key, "NewUser").type, REG_NONE);
  EXPECT_EQ(Get(key, "DialTestOk").bytes, Dword(0));
  EXPECT_EQ(Get(key, "DialTestOk").type, REG_DWORD);
  EXPECT_EQ(Get(key, "LastFAQCheck").type, REG_BINARY);
  EXPECT_EQ(Get(key, "GlobalDialerMode").bytes, Dword(1));

  TDialerInternalSettings back;
  back.Load();
  EXPECT_EQ(back.Filename, "tabelle");
  EXPECT_DOUBLE_EQ(back.LastFAQCheck, 39000.5);
  EXPECT_FALSE(back.DialTestOk);
  EXPECT_EQ(back.GlobalDialerMode, 1);
  EXPECT_EQ(back.GlobalSpeedDown, 2);
  EXPECT_EQ(back.GlobalSpeedUp, 3);
  EXPECT_EQ(back.NewUser, "");
}

TEST_F(SettingsTest, SessionIdIsTakenOnlyFromTheInstallationsForm) {
  // 32 characters with letters in both cases; the identifier must come back with its case
  // unchanged.
  const std::string id = "0123456789abcdef0123456789ABCDEF";
  std::string dir = MakeTempDir("ini");
  WriteFile(dir + "/Default.ini", "[Konstanten]\ncDialDef_OrgSetupName=KalvarSetup\n");
  // Must come before the extraction, which takes the length to skip from the set-up name loaded
  // here.
  LoadDialerDefs(dir + "/Default.ini");
  TDialerInternalSettings s;
  struct Case {
    std::string stored, expected;
  };
  // The set-up name has 11 characters, and that many are skipped whatever they are. Exactly 32
  // must follow, up to the end or a dot: one more ("x") or one fewer gives an empty result. A bare
  // identifier fails too, since skipping 11 leaves only 21.
  const Case cases[] = {
      {"KalvarSetup" + id + ".exe", id},
      {"XXXXXXXXXXX" + id + ".exe", id},  // the set-up name is not compared
      {"KalvarSetup" + id, id},
      {"KalvarSetup" + id + ".e", id},
      {"KalvarSetup" + id + "x.exe", ""},
      {"KalvarSetup" + id.substr(1) + ".exe", ""},
      {id, ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(s.ExtractSessionID(c.stored), c.expected) << c.stored;

  // With an empty set-up name a bare identifier is accepted.
  WriteFile(dir + "/Default.ini", "[Konstanten]\ncDialDef_OrgSetupName=\n");
  // The constants stay as last loaded until they are loaded again; with an empty name nothing is
  // skipped.
  LoadDialerDefs(dir + "/Default.ini");
  EXPECT_EQ(s.ExtractSessionID(id), id);
}

TEST_F(SettingsTest, SessionIdSurvivesASaveThatLeavesItAlone) {
  const std::string id = "0123456789abcdef0123456789ABCDEF";
  std::string dir = MakeTempDir("ini");
  WriteFile(dir + "/Default.ini", "[Konstanten]\ncDialDef_OrgSetupName=KalvarSetup\n");
  LoadDialerDefs(dir + "/Default.ini");
  const std::string key = kBase + "\\internal";
  RawString(key, "SessionID", "KalvarSetup" + id + ".exe");

  TDialerInternalSettings wizard;
  wizard.Load();
  EXPECT_EQ(wizard.SessionID, id);
  wizard.DialTestOk = true;
  wizard.Save();
  // The stored text keeps its full form although the object holds only the identifier. Writing the
  // short form would lose it, as a bare identifier does not pass the extraction at the next load.
  EXPECT_EQ(Text(key, "SessionID"), "KalvarSetup" + id + ".exe");

  TDialerInternalSettings signUp;
  signUp.Load();
  EXPECT_EQ(signUp.SessionID, id);
  // Clearing is a change, so this save does write, and the stored text becomes empty.
  signUp.SessionID.clear();
  signUp.Save();
  EXPECT_EQ(Text(key, "SessionID"), "");
  signUp.Load();
  EXPECT_EQ(signUp.SessionID, "");
}

// ---------------------------------------------------------------------------
// Outside-line digits

TEST_F(SettingsTest, AmtzifferTellsNoneFromNeverSet) {
  TDialerGlobalModeSettings& g = DialerGlobalModeSettings;
  const std::string isdn = kBase + "\\internal\\globalmodedependant\\isdn";
  const std::string analog = kBase + "\\internal\\globalmodedependant\\analog";
  EXPECT_FALSE(g.IsAmtzifferSet(dmISDN));
  EXPECT_EQ(g.ReadAmtziffer(dmISDN), "");

  // "No digit" is stored as "@", which sets it apart from a value that was never written.
  // ReadAmtziffer returns the mark itself; GetAmtziffer turns it into an empty string for use in a
  // number.
  g.SetAmtziffer(dmISDN, "");
  EXPECT_EQ(Text(isdn, "amtziffer"), "@");
  EXPECT_EQ(g.GetAmtziffer(dmISDN), "");
  EXPECT_EQ(g.ReadAmtziffer(dmISDN), "@");
  EXPECT_TRUE(g.IsAmtzifferSet(dmISDN));
  EXPECT_FALSE(g.IsAmtzifferSet(dmAnalog));

  g.SetAmtziffer(dmAnalog, "0");
  g.SetPreselection(dmAnalog, "01019");
  EXPECT_EQ(Text(analog, "amtziffer"), "0");
  EXPECT_EQ(g.GetAmtziffer(dmAnalog), "0");
  EXPECT_EQ(g.GetPreselection(dmAnalog), "01019");
  EXPECT_EQ(g.GetPreselection(dmISDN), "");
  g.SetPreselection(dmAnalog, "");
  // The preselection has no such mark: an empty one is stored as an empty string and reads the
  // same as one never set.
  EXPECT_EQ(Get(analog, "preselection").type, REG_SZ);
  EXPECT_EQ(g.GetPreselection(dmAnalog), "");

  // DSL has no digits and no key.
  g.SetAmtziffer(dmDSL, "9");
  g.SetPreselection(dmDSL, "010");
  EXPECT_FALSE(KeyExists(kBase + "\\internal\\globalmodedependant\\dsl"));
  // DSL answers with the "no digit" mark although nothing is stored, so it counts as set.
  EXPECT_EQ(g.ReadAmtziffer(dmDSL), "@");
  EXPECT_EQ(g.GetAmtziffer(dmDSL), "");
  EXPECT_TRUE(g.IsAmtzifferSet(dmDSL));
  EXPECT_EQ(g.GetPreselection(dmDSL), "");
}

TEST_F(SettingsTest, CurrentModeNameFollowsTheProgramWideKind) {
  // The mode is shared by the whole process and put back at the end. The checks in between are
  // EXPECTs, which do not leave the test early and skip that.
  TDialerMode saved = GlobalDialerMode;
  GlobalDialerMode = dmDSL;
  EXPECT_EQ(DialerGlobalModeSettings.GetCurrentModeName(), "DSL-Verbindung");
  GlobalDialerMode = dmAnalog;
  EXPECT_EQ(DialerGlobalModeSettings.GetCurrentModeName(), "analoge Modemverbindung");
  GlobalDialerMode = saved;
}

// ---------------------------------------------------------------------------
// Dialer watch

std::string RunningProgram() {
  char buf[PATH_MAX + 1];
  // readlink adds no closing NUL and returns -1 on failure, so the string is built from the
  // returned length, and a failure gives an empty path.
  ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
  return std::string(buf, n > 0 ? size_t(n) : 0);
}

TEST_F(SettingsTest, WatchSettingsDefaultsAndRoundTrip) {
  TDialer0190WatchSettings w;
  // The list of numbers is empty until Load, which fills in the default when nothing is stored.
  EXPECT_EQ(w.BadNumbers, "");
  w.Load();
  EXPECT_FALSE(w.Activated);
  EXPECT_FALSE(w.AutoStart);
  EXPECT_EQ(w.Action, 0);
  EXPECT_EQ(w.BadNumbers, "0190,0191,0192,0193,0900");

  w.Activated = true;
  w.HasBeenActivated = true;
  w.Action = 2;
  // Kept as comma text, quotes included; it must come back character for character, not split into
  // items.
  w.FriendlyNumbers = "019012345,\"0900 1\"";
  w.BadNumbers = "0190";
  w.Save();
  const std::string key = kBase + "\\0190Watch";
  EXPECT_EQ(Get(key, "Activated").bytes, Dword(1));
  EXPECT_EQ(Get(key, "Action").type, REG_DWORD);

  TDialer0190WatchSettings back;
  back.Load();
  EXPECT_TRUE(back.Activated);
  EXPECT_TRUE(back.HasBeenActivated);
  EXPECT_EQ(back.Action, 2);
  EXPECT_EQ(back.FriendlyNumbers, "019012345,\"0900 1\"");
  EXPECT_EQ(back.BadNumbers, "0190");
}

TEST_F(SettingsTest, WatchStartAtLogOnFollowsActivatedAndAutoStart) {
  TDialer0190WatchSettings w;
  w.Activated = true;
  w.AutoStart = true;
  w.Save();
  const std::string command = GetAutostartCommand("Kalvar");
  EXPECT_EQ(command, QuoteArgument(RunningProgram()) + " -watchermode");
  // Splitting the command again must give exactly two arguments, so a program path with blanks
  // stays in one piece.
  EXPECT_EQ(SplitCommandLine(command),
            (std::vector<std::string>{RunningProgram(), "-watchermode"}));
  TDialer0190WatchSettings back;
  back.Load();
  EXPECT_TRUE(back.AutoStart);

  struct Case {
    bool activated, autoStart;
  };
  for (Case c : {Case{true, false}, Case{false, true}}) {
    w.Save();  // both set: the entry is there again
    ASSERT_FALSE(GetAutostartCommand("Kalvar").empty());
    w.Activated = c.activated;
    w.AutoStart = c.autoStart;
    w.Save();
    EXPECT_EQ(GetAutostartCommand("Kalvar"), "") << c.activated << c.autoStart;
    back.Load();
    // In the second case AutoStart was true when saved and still loads as false: the flag does not
    // come back without the log-on command.
    EXPECT_FALSE(back.AutoStart);
    // The next pass begins with a save that must create the command again; with the flags of this
    // pass its ASSERT would stop the test.
    w.Activated = w.AutoStart = true;
  }
}

// ---------------------------------------------------------------------------
// "Default.ini"

TEST_F(SettingsTest, DefaultIniMissingLeavesEverythingCleared) {
  TDefaultIni ini;
  ini.UserID = "x";
  EXPECT_FALSE(ini.LoadFromFile(MakeTempDir("none") + "/Default.ini"));
  EXPECT_EQ(ini.UserID, "x");  // nothing changed
  ini.Clear();
  // Cleared is not the same as loaded without keys: after Clear the provider is empty and Neukunde
  // false, while a file lacking both gives "0" and true.
  EXPECT_EQ(ini.Provider, "");
  EXPECT_FALSE(ini.Neukunde);
  EXPECT_FALSE(ini.LoadFromFile(MakeTempDir("folder")));  // a folder is no file
}

TEST_F(SettingsTest, DefaultIniReadsKeysListsAndSections) {
  std::string dir = MakeTempDir("ini");
  WriteFile(dir + "/Default.ini",
            "[Konstanten]\ncDialDef_OrgSetupName=KalvarSetup\n"
            "[Anmeldung]\nUserID=kunde\nPasswort=geheim\nMediacode=M1\nSondercode=S1\n"
            "ShowQuelle=2\nInfoURL=https://a.example/info, https://b.example/info\n"
            "RegURL=https://reg.example/\nStartURL=www.norlit.example\nExtendedStartURLInfo=abc\n"
            "LoginCountURL=\"https://c.example/a b\",https://d.example/\n"
            "DSLPraefix=pre-\nDSLSuffix=@dsl\nNeukunde=0\n"
            "[Support]\nSupportMail=hilfe@norlit.example\n"
            "[Feldkennung]\nFeld=F\n"
            "[Länderkennungen]\nDeutschland=D\nÖsterreich=A\n"
            "[Einwahlnummern]\nN1=0191011\n"
            "[SubLevel]\nA=1\n"
            "[Felder]\nprovider=Norlit\nhotline=0800 1\n");
  TDefaultIni ini;
  // An old line that must vanish, showing that loading replaces the lists and does not add to
  // them.
  ini.Laenderkennungen = {"old=1"};
  ASSERT_TRUE(ini.LoadFromFile(dir + "/Default.ini"));
  EXPECT_EQ(ini.UserID, "kunde");
  EXPECT_EQ(ini.Passwort, "geheim");
  EXPECT_EQ(ini.Mediacode, "M1");
  EXPECT_EQ(ini.Sondercode, "S1");
  // The "provider" line under [Felder] does not count here; it is only reachable through the
  // Felder list.
  EXPECT_EQ(ini.Provider, "0");
  // The file says 2; a number other than 1 is also taken as true.
  EXPECT_TRUE(ini.ShowQuelle);
  EXPECT_FALSE(ini.ExtendedStartURLInfo);  // not a number: the default
  EXPECT_EQ(ini.InfoURL,
            (std::vector<std::string>{"https://a.example/info", "https://b.example/info"}));
  EXPECT_EQ(ini.RegURL, (std::vector<std::string>{"https://reg.example/"}));
  EXPECT_EQ(ini.LoginCountURL,
            (std::vector<std::string>{"https://c.example/a b", "https://d.example/"}));
  EXPECT_TRUE(ini.DialInLogURL.empty());
  EXPECT_EQ(ini.StartURL, "www.norlit.example");
  EXPECT_EQ(ini.DSLPraefix, "pre-");
  EXPECT_EQ(ini.DSLSuffix, "@dsl");
  // The default is true, so false proves that the key was read.
  EXPECT_FALSE(ini.Neukunde);
  EXPECT_EQ(ini.SupportMail, "hilfe@norlit.example");
  EXPECT_EQ(ini.Feld, "F");
  // Sections read as lists keep whole "name=value" lines in file order, ready for GetListValue.
  EXPECT_EQ(ini.Laenderkennungen, (std::vector<std::string>{"Deutschland=D", "Österreich=A"}));
  EXPECT_EQ(ini.Einwahlnummern, (std::vector<std::string>{"N1=0191011"}));
  EXPECT_EQ(ini.SubLevel, (std::vector<std::string>{"A=1"}));
  EXPECT_EQ(GetListValue(ini.Felder, "provider"), "Norlit");

  // A file without these keys gives their defaults.
  WriteFile(dir + "/Default.ini", "[Anmeldung]\nUserID=u\n");
  // The same object again: values from the first file must not survive where the second has no
  // key.
  ASSERT_TRUE(ini.LoadFromFile(dir + "/Default.ini"));
  EXPECT_EQ(ini.Provider, "0");
  EXPECT_TRUE(ini.Neukunde);
  EXPECT_FALSE(ini.ShowQuelle);
  EXPECT_TRUE(ini.InfoURL.empty());
  EXPECT_TRUE(ini.Laenderkennungen.empty());
  EXPECT_EQ(ini.SupportMail, "");
}

TEST_F(SettingsTest, DefaultIniInTheWindowsCodePage) {
  std::string dir = MakeTempDir("ini");
  // "Österreich" in Windows-1252, as the provider ships the file.
  WriteFile(dir + "/Default.ini", "[L\xE4nderkennungen]\n\xD6sterreich=A\n");
  TDefaultIni ini;
  ASSERT_TRUE(ini.LoadFromFile(dir + "/Default.ini"));
  // Both the section name and the key hold a byte above 127 (E4 is "ä", D6 is "Ö"). The text has
  // to be converted to UTF-8 before sections are compared, or the section would not be found and
  // the list would stay empty. The test above writes the same section in UTF-8, so both encodings
  // must work.
  EXPECT_EQ(ini.Laenderkennungen, (std::vector<std::string>{"Österreich=A"}));
}

}  // namespace
