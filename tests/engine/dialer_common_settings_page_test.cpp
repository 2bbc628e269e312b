/*
 * Exercises the logic of the common settings page without opening a window. Free functions turn
 * stored values into what the page shows and the user's input back into what OK stores, and tables
 * of cases check them, often in both directions. The Windows default entry and autodial switch are
 * reached through a set of callbacks, which a recording fake supplies here. The auto-start list is
 * edited in a working copy that reaches the stored list only through CopyTo.
 */
#include "engine/dialer_common_settings_page.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/dialer_defs.h"
#include "support/test_env.h"

namespace {

using kalvar::test::MakeTempDir;

class CommonSettingsPageTest : public ::testing::Test {
 protected:
  // The path lies in a newly made folder without a Default.ini, so no ini file can change the
  // definitions that the tests compare with.
  void SetUp() override { LoadDialerDefs(MakeTempDir("noini") + "/Default.ini"); }
};

TEST_F(CommonSettingsPageTest, IdleChoicesMapStoredSecondsBothWays) {
  const std::vector<TIdleChoice> choices = IdleChoices();
  ASSERT_EQ(choices.size(), 11u);
  EXPECT_EQ(choices.front().Name, "2 min");
  EXPECT_EQ(choices.back().Name, "24 h");

  struct Case {
    int32_t stored;
    int index;
  };
  // Seconds that are not a choice show the last one ("24 h").
  for (const Case& c : {Case{120, 0}, Case{3600, 6}, Case{86400, 10}, Case{1000, 10}, Case{0, 10},
                        Case{-120, 10}}) {
    EXPECT_EQ(IdleChoiceIndex(choices, c.stored), c.index) << c.stored;
  }
  // Index and seconds are two views of one list: 120 seconds is index 0 and index 0 gives 120
  // back. A value outside the list doesn't survive the round trip: 1000 shows index 10, and
  // storing that gives 86400.
  EXPECT_EQ(IdleDisconnectOfChoice(choices, 0), 120);
  EXPECT_EQ(IdleDisconnectOfChoice(choices, 6), 3600);
  // No selection, or seconds that are no number, store a day.
  EXPECT_EQ(IdleDisconnectOfChoice(choices, -1), 86400);
  EXPECT_EQ(IdleDisconnectOfChoice(choices, 11), 86400);
  EXPECT_EQ(IdleDisconnectOfChoice(ParseIdleChoices("kurz=zwei"), 0), 86400);

  // Lines may end in CRLF or LF, and empty ones are dropped, which leaves three entries. Only the
  // first "=" splits, so "c=3=4" has the seconds "3=4", and "b" without one keeps its name with
  // empty seconds.
  const std::vector<TIdleChoice> parsed = ParseIdleChoices("a=1\r\n\nb\nc=3=4\n");
  ASSERT_EQ(parsed.size(), 3u);
  EXPECT_EQ(parsed[0].Seconds, "1");
  EXPECT_EQ(parsed[1].Name, "b");
  EXPECT_EQ(parsed[1].Seconds, "");
  EXPECT_EQ(parsed[2].Seconds, "3=4");
  // With no choices there is no last one to fall back on, so the result is -1, no selection.
  EXPECT_EQ(IdleChoiceIndex({}, 120), -1);
}

TEST_F(CommonSettingsPageTest, DialAttemptsFallBackToThreeForAnythingButAWholeNumber) {
  // Fewer than one attempt is refused: it would let no dial start.
  struct Case {
    const char* text;
    int32_t stored;
    bool refused;
  };
  // Blanks around the number and a single sign are accepted. Text that is no whole number, or one
  // beyond 32 bits such as 2147483648, becomes 3 and is therefore not refused, while 0 and
  // negative numbers keep their value and are. The smallest value is written as a subtraction
  // because 2147483648 doesn't fit a 32-bit int literal.
  for (const Case& c :
       {Case{"abc", 3, false}, Case{"", 3, false}, Case{"   ", 3, false}, Case{" 7 ", 7, false},
        Case{"10", 10, false}, Case{"1", 1, false}, Case{"0", 0, true}, Case{" 0 ", 0, true},
        Case{"+5", 5, false}, Case{"-2", -2, true}, Case{"7x", 3, false}, Case{"1.5", 3, false},
        Case{"+-3", 3, false}, Case{"--3", 3, false}, Case{"-2147483648", -2147483647 - 1, true},
        Case{"2147483647", 2147483647, false}, Case{"2147483648", 3, false},
        Case{"99999999999999999999", 3, false}}) {
    EXPECT_EQ(ParseDialAttempts(c.text), c.stored) << '"' << c.text << '"';
    EXPECT_EQ(DialAttemptsRefusal(c.text), c.refused ? kDialAttemptsTooFew : "")
        << '"' << c.text << '"';
  }
}

TEST_F(CommonSettingsPageTest, StartPageComesFromDefaultIniOnlyWhenEmptyAndKeepsItsScheme) {
  TDefaultIni ini;
  ini.StartURL = "http://start.norlit.example/";
  EXPECT_EQ(InitialStartURL("", &ini), "http://start.norlit.example/");
  EXPECT_EQ(InitialStartURL("", nullptr), "");
  EXPECT_EQ(InitialStartURL("https://eigene.example/", &ini), "https://eigene.example/");

  struct Case {
    const char* stored;
    const char* shown;
    const char* saved;  // what OK stores for the shown text
  };
  for (const Case& c :
       {Case{"http://www.norlit.example/", "www.norlit.example/", "http://www.norlit.example/"},
        Case{"HTTP://Groß.example", "Groß.example", "http://Groß.example"},
        Case{"https://www.norlit.example/", "https://www.norlit.example/",
             "https://www.norlit.example/"},
        Case{"ftp://x.example", "ftp://x.example", "ftp://x.example"},
        Case{"www.x.example", "www.x.example", "http://www.x.example"}, Case{"", "", ""}}) {
    EXPECT_EQ(StartURLForEdit(c.stored), c.shown) << c.stored;
    EXPECT_EQ(StartURLFromEdit(c.shown), c.saved) << c.stored;
  }
  EXPECT_EQ(StartURLFromEdit("  www.x.example  "), "http://www.x.example");
  EXPECT_EQ(StartURLFromEdit("   "), "");
}

TEST_F(CommonSettingsPageTest, CountriesAreSortedAndLookedUpByName) {
  TDefaultIni ini;
  ini.Laenderkennungen = {"Österreich=AT", "Deutschland=DE", "schweiz=CH", "Belgien=BE"};
  // "Österreich" comes after "schweiz", so the umlaut is not sorted as an O.
  EXPECT_EQ(CountryNames(&ini),
            (std::vector<std::string>{"Belgien", "Deutschland", "schweiz", "Österreich"}));
  EXPECT_EQ(CountryISOCode(&ini, "Deutschland"), "DE");
  EXPECT_EQ(CountryISOCode(&ini, "Frankreich"), "");
  EXPECT_EQ(CountryISOCode(&ini, ""), "");
  EXPECT_EQ(CountryISOCode(nullptr, "Deutschland"), "");
  EXPECT_TRUE(CountryNames(nullptr).empty());
}

// Windows' default entry and autodial switch as the controller would report
// them, with every write recorded.
struct FakeWindows {
  std::string defaultEntry;
  bool autodial = false;
  std::vector<std::string> writes;

  // The callbacks hold a pointer to this object, so it must outlive each controller made here.
  // Controllers from repeated calls share its state, which lets a later one see what an earlier
  // one wrote.
  TCommonSettingsController Port() {
    TCommonSettingsController c;
    c.IsOnline = [] { return false; };
    c.GetDefaultEntry = [this] { return defaultEntry; };
    c.SetDefaultEntry = [this](const std::string& n) {
      defaultEntry = n;
      writes.push_back("entry=" + n);
    };
    c.GetAutodialEnabled = [this] { return autodial; };
    c.SetAutodialEnabled = [this](bool on) {
      autodial = on;
      writes.push_back(on ? "autodial=1" : "autodial=0");
    };
    return c;
  }
};

TEST_F(CommonSettingsPageTest, AutodialBoxReflectsAndDrivesWindowsSwitches) {
  const std::string own = cDialDef_NorlitEntryName();
  struct Case {
    std::string entry;
    bool autodial;
    bool checked;                              // what the box shows
    std::vector<std::string> writesUnchecked;  // what OK with the box cleared writes
  };
  // The box is checked only if the program's own entry is the default and autodial is on. Clearing
  // it switches autodial off only where the own entry is the default, so another dialer's setting
  // stays untouched, and the default entry itself is kept in both cases.
  for (const Case& c :
       {Case{own, true, true, {"autodial=0"}}, Case{own, false, false, {"autodial=0"}},
        Case{"Fremder Dialer", true, false, {}}, Case{"", true, false, {}}}) {
    FakeWindows w{c.entry, c.autodial, {}};
    EXPECT_EQ(AutodialChecked(w.Port()), c.checked) << c.entry;
    ApplyAutodial(w.Port(), false);
    EXPECT_EQ(w.writes, c.writesUnchecked) << c.entry;
    EXPECT_EQ(w.defaultEntry, c.entry);

    // A new fake keeps these writes apart from those above. Checking the box writes the entry
    // first and then the switch, even when both were already set.
    FakeWindows on{c.entry, c.autodial, {}};
    ApplyAutodial(on.Port(), true);
    EXPECT_EQ(on.writes, (std::vector<std::string>{"entry=" + own, "autodial=1"}));
    EXPECT_TRUE(AutodialChecked(on.Port()));
  }

  // No controller: shown off, offline, nothing written.
  const TCommonSettingsController none = CommonSettingsControllerOf(nullptr);
  EXPECT_FALSE(AutodialChecked(none));
  EXPECT_FALSE(ControllerIsOnline(none));
  ApplyAutodial(none, true);
  ApplyAutodial(none, false);
}

// The path is built from the original text, so an entry can still be recognized after its display
// text has been edited.
std::unique_ptr<TKV_AutoStartEntry> Entry(const std::string& text) {
  auto e = std::make_unique<TKV_AutoStartEntry>();
  e->DisplayText = text;
  e->Path = "/opt/" + text;
  return e;
}

std::vector<std::string> Texts(const TAutoStartListEditor& ed) {
  std::vector<std::string> t;
  for (int i = 0; i < ed.Count(); ++i) t.push_back(ed.Entry(i).DisplayText);
  return t;
}

TEST_F(CommonSettingsPageTest, AutoStartListEditsACopyInItsOwnOrder) {
  TKV_AutoStartEntryList stored;
  for (const char* t : {"a", "b", "c"}) stored.Add(Entry(t));
  TAutoStartListEditor ed;
  ed.Assign(stored);
  EXPECT_EQ(ed.Selected(), -1);
  EXPECT_FALSE(ed.Buttons().Edit || ed.Buttons().Delete || ed.Buttons().Up || ed.Buttons().Down);
  EXPECT_FALSE(ed.MoveUp());
  EXPECT_FALSE(ed.DeleteSelected());

  // The selection travels with the moved entry; the ends stop it.
  ed.Select(0);
  EXPECT_FALSE(ed.MoveUp());
  // Two moves take "a" from index 0 to 2, giving b, c, a. The third is refused at the end of the
  // list, and the move up then leaves b, a, c with "a" selected at index 1.
  EXPECT_TRUE(ed.MoveDown());
  EXPECT_TRUE(ed.MoveDown());
  EXPECT_FALSE(ed.MoveDown());
  EXPECT_EQ(Texts(ed), (std::vector<std::string>{"b", "c", "a"}));
  EXPECT_EQ(ed.Selected(), 2);
  EXPECT_TRUE(ed.MoveUp());
  EXPECT_EQ(Texts(ed), (std::vector<std::string>{"b", "a", "c"}));

  // Editing the working copy leaves the stored list alone until CopyTo.
  ed.SelectedEntry()->DisplayText = "A";
  EXPECT_EQ(stored[0]->DisplayText, "a");

  // Index 0 is "b" after the moves. Deleting clears the selection instead of passing it to the
  // neighbor, so a second delete can't hit an entry the user didn't pick.
  ed.Select(0);
  EXPECT_TRUE(ed.DeleteSelected());
  EXPECT_EQ(ed.Selected(), -1);
  ed.Append(Entry("d"));
  EXPECT_EQ(Texts(ed), (std::vector<std::string>{"A", "c", "d"}));

  // CopyTo replaces the stored entries and doesn't add to them, hence three and not six. The path
  // "/opt/a" under the new text "A" shows that the whole entry came through the edit and the
  // moves.
  ed.CopyTo(stored);
  ASSERT_EQ(stored.Count(), 3);
  EXPECT_EQ(stored[0]->DisplayText, "A");
  EXPECT_EQ(stored[0]->Path, "/opt/a");
  EXPECT_EQ(stored[2]->DisplayText, "d");

  // One entry: edit and delete, but nowhere to move; out of range selects nothing.
  TAutoStartListEditor one;
  one.Append(Entry("x"));
  one.Select(0);
  EXPECT_TRUE(one.Buttons().Edit && one.Buttons().Delete);
  EXPECT_FALSE(one.Buttons().Up || one.Buttons().Down);
  one.Select(5);
  EXPECT_EQ(one.SelectedEntry(), nullptr);
}

}  // namespace
