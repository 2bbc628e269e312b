/*
 * Tests the parts of the watch dialogs that work without a window: the countdown and its message,
 * the list offered for a new default entry, the wording, and the answers given when no forms are
 * installed. The choice helpers belong together: one builds the list, one finds a name's row in it
 * and one turns the picked text back into an entry name.
 */
#include "watch/null190_watch_dialogs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Null190WatchDialogsTest, CountdownShowsTwentyTwiceAndEndsOnTheTickThatShowsZero) {
  TNull190WatchCountdown c;
  EXPECT_EQ(c.Position(), 20);
  EXPECT_EQ(c.Text("0190123"),
            "Verdächtige Verbindung mit der Nummer:\r0190123\rgefunden! Soll diese nun getrennt "
            "werden?\r\rAutomatische Trennung erfolgt in 20 Sekunden.");
  std::vector<int> shown;
  int ticks = 0;
  bool over = false;
  // The limit of 100 ends the loop if Tick does not report the end.
  while (!over && ticks < 100) {
    over = c.Tick();
    ++ticks;
    shown.push_back(c.Position());
  }
  // The first tick leaves 20 on show and each later one takes off 1, so tick n shows 21 - n and
  // tick 21 shows 0.
  EXPECT_EQ(ticks, 21);
  EXPECT_EQ(shown.front(), 20);
  EXPECT_EQ(shown[1], 19);
  EXPECT_EQ(shown.back(), 0);
  // The message follows the shown value: 20 again after the first tick.
  TNull190WatchCountdown d;
  d.Tick();
  EXPECT_NE(d.Text("x").find("erfolgt in 20 Sekunden."), std::string::npos);
  d.Tick();
  EXPECT_NE(d.Text("x").find("erfolgt in 19 Sekunden."), std::string::npos);
}

TEST(Null190WatchDialogsTest, DefaultEntryChoice) {
  const std::vector<std::string> names{"Kalvar-Internet", "Fremd", "Büro"};
  EXPECT_EQ(Null190DefaultEntryItems(names),
            (std::vector<std::string>{"-- keinen --", "Kalvar-Internet", "Fremd", "Büro"}));
  EXPECT_EQ(Null190DefaultEntryItems({}), std::vector<std::string>{"-- keinen --"});
  struct Case {
    std::string newDefault;
    int index;
  };
  // Row 0 is the "-- keinen --" item, so a name at position i is found at row i + 1: Büro, at 2,
  // gives 3. The comparison is case-sensitive, and an unknown or empty name falls back to 0.
  for (const Case& c : {Case{"Fremd", 2}, Case{"Kalvar-Internet", 1}, Case{"Büro", 3},
                        Case{"fremd", 0}, Case{"", 0}})
    EXPECT_EQ(Null190DefaultEntryIndex(names, c.newDefault), c.index) << c.newDefault;
  EXPECT_EQ(Null190ChosenEntry("-- keinen --"), "");
  EXPECT_EQ(Null190ChosenEntry("Fremd"), "Fremd");
  EXPECT_EQ(Null190DefaultEntryExplanation(),
            "Der Standardeintrag wird bei jeder automatischen Einwahl von Windows verwendet. Wenn "
            "Sie sich nicht sicher sind, wählen Sie \"keinen\" oder  \"Kalvar-Internet\".");
}

TEST(Null190WatchDialogsTest, TextsAndAnswersWithoutForms) {
  EXPECT_EQ(Null190WatchCaption(), "Norlit Kalvar - 0190 Watch");
  EXPECT_EQ(Null190ShownNumber(""), "unbekannt");
  EXPECT_EQ(Null190ShownNumber("0190 5"), "0190 5");

  // No forms installed: every question is answered as a closed dialog.
  EXPECT_FALSE(Null190WatchDialogsInstalled());
  TNull190WatchDialogs& d = Null190WatchDialogs();
  d.Info(0, "x");
  EXPECT_FALSE(d.CommonYesNo(0, "x", "Ja", "Nein"));
  EXPECT_FALSE(d.IdleDisconnect(0, "0190"));
  // Starts as true to prove that the call overwrites it; chosen likewise starts with a value that
  // must be replaced.
  bool del = true;
  d.BadNumberInFuture(0, "0190", del, "Fremd");
  EXPECT_FALSE(del);
  std::string chosen = "old";
  d.NewCustomDefaultDialer(0, "Fremd", chosen, {"Fremd"}, "Kalvar-Internet");
  EXPECT_EQ(chosen, "Fremd");
}

}  // namespace
