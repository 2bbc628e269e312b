/*
 * Tests the watch against real files in a program folder, while the user's answers and the actions
 * on the phone book are replaced. Settings are written by Configure, dial-in tables by a helper
 * program and the snapshot by TComparisonPhoneBook; a watch built by MakeWatch then works with
 * them. Questions go to RecordingDialogs or to ScriptedUI, which answer as prepared, and the
 * callbacks append each requested action to calls. The tests compare these logs and the stored
 * results with what they expect. The folder is shared by the tests in the process, so SetUp
 * removes what an earlier one may have left there.
 */
#include "watch/null190_watch.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <utime.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/dialer_defs.h"
#include "platform/ui/ui.h"
#include "support/test_env.h"
#include "watch/comparison_phone_book.h"
#include "watch/null190_watch_dialogs.h"

extern char** environ;

namespace {

using kalvar::test::BinPath;
using kalvar::test::MakeTempDir;
using kalvar::test::ReadFile;
using kalvar::test::WriteFile;

// The program folder is found once per process, so all tests share one and
// each sets up the files it needs.
const std::string& ProgramDir() {
  // The lambda runs on the first call and its result is kept for the process. The environment
  // variable is set in the same step, so a test must come here before the watch looks for a
  // program file.
  static const std::string dir = [] {
    std::string d = MakeTempDir("prog") + "/";
    setenv("KALVAR_PROGRAM_DIR", d.c_str(), 1);
    return d;
  }();
  return dir;
}

// Passes a text description to the kalvar-tablewriter program, which writes the tables into the
// program folder. It waits for the child to end, so the files are complete when it returns. A
// failed ASSERT leaves just this helper, not the calling test.
void WriteTable(const std::string& description) {
  const std::string desc = WriteFile(MakeTempDir("desc") + "/table.txt", description);
  std::vector<std::string> args = {BinPath("kalvar-tablewriter"), desc, ProgramDir()};
  std::vector<char*> argv;
  // argv holds pointers into the strings of args, so args must stay unchanged until the spawn;
  // posix_spawn also needs the closing null pointer.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

void SetMTime(const std::string& file, time_t t) {
  utimbuf b{t, t};
  ASSERT_EQ(utime(file.c_str(), &b), 0);
}

// Each dial number here begins with a prefix from the default bad list, so a test that finds it
// uncritical proves that the table protected it.
const char* const kTable = R"(
[timetable]
version = 01.03.2004 12:30:00

[entry]
number = 019312345
tariff = Immer

[pooltable]
version = 02.03.2004 08:00:00

[pool]
number = pool-a
tariff = Immer
numbers = 0900 555,0191777
weights = 1,1
)";

// Answers every question from a script and records it.
struct RecordingDialogs : TNull190WatchDialogs {
  std::vector<std::string> log;
  std::deque<bool> yesNo;  // CommonYesNo answers (true: first button)
  bool disconnect = false;
  bool deleteEntry = false;
  std::string chosen;
  std::vector<std::string> shownNames;
  std::string shownOldDefault;

  void Info(HWND, const std::string& text) override { log.push_back("Info:" + text); }
  bool CommonYesNo(HWND, const std::string& text, const std::string& first,
                   const std::string& second) override {
    log.push_back("YesNo:" + first + "/" + second + ":" + text);
    // An empty queue answers with the second button, as closing the dialog does.
    if (yesNo.empty()) return false;
    bool a = yesNo.front();
    yesNo.pop_front();
    return a;
  }
  bool IdleDisconnect(HWND, const std::string& number) override {
    log.push_back("Countdown:" + number);
    return disconnect;
  }
  void BadNumberInFuture(HWND, const std::string& number, bool& del,
                         const std::string& entryName) override {
    log.push_back("Delete?:" + number + "/" + entryName);
    del = deleteEntry;
  }
  void NewCustomDefaultDialer(HWND, const std::string& newDefault, std::string& c,
                              const std::vector<std::string>& names,
                              const std::string& oldDefault) override {
    log.push_back("Choose:" + newDefault);
    shownNames = names;
    shownOldDefault = oldDefault;
    c = chosen;
  }
};

class WatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ProgramDir();
    std::filesystem::remove(ProgramDir() + "timetable.dat");
    std::filesystem::remove(ProgramDir() + "pooltable.dat");
    std::filesystem::remove(ProgramDir() + "ComparisonPBK.lst");
    // The ISDN number starts with 0191, a bad prefix, so it passes as uncritical only when it
    // counts as one of the provider's.
    WriteFile(ProgramDir() + "Default.ini",
              "[Felder]\nprovider=Norlit\n[Einwahlnummern]\nISDN=0191 888 99\n");
    SetUI(&ui);
    SetNull190WatchDialogs(&dialogs);
    Configure(true, 0, "", "0190,0191,0192,0193,0900");
  }
  void TearDown() override {
    SetNull190WatchDialogs(nullptr);
    SetUI(nullptr);
  }
  void Configure(bool activated, uint8_t action, const std::string& friendly,
                 const std::string& bad) {
    TDialer0190WatchSettings s;
    s.Load();
    s.Activated = activated;
    s.Action = action;
    s.FriendlyNumbers = friendly;
    s.BadNumbers = bad;
    s.Save();
  }
  std::unique_ptr<TNull190Watch> MakeWatch() {
    TDialCtrl_WatchCallbacks cb;
    cb.SetDefaultEntry = [this](const std::string& n) { calls.push_back("SetDefault:" + n); };
    cb.DeletePhoneBookEntry = [this](const std::string& n) { calls.push_back("DeleteEntry:" + n); };
    cb.DisconnectConnection = [this](int32_t id, bool del) {
      // The suffix records the second argument, so the log tells a plain hang-up from one that
      // also removes the entry.
      calls.push_back("Disconnect:" + std::to_string(id) + (del ? "+delete" : ""));
    };
    // release hands the ownership to the new unique_ptr. The cast down gives the tests the members
    // of TNull190Watch itself, such as TimeTable and CheckRunning.
    return std::unique_ptr<TNull190Watch>(
        static_cast<TNull190Watch*>(MakeNull190Watch(cb).release()));
  }
  std::string Friendly() {
    TDialer0190WatchSettings s;
    s.Load();
    return s.FriendlyNumbers;
  }

  ScriptedUI ui;
  RecordingDialogs dialogs;
  std::vector<std::string> calls;
};

TEST(MatchesTailTest, ShorterMustEndTheLonger) {
  struct Case {
    const char *a, *b;
    bool match;
    // rest receives what the longer text has in front of the shared tail: 0190123456 against
    // 123456 leaves 0190. Either argument may be the longer one, case is ignored, and an empty
    // text matches with the whole other text left over.
    const char* rest;
  } cases[] = {
      {"123456", "0190123456", true, "0190"},
      {"0221123456", "123456", true, ""},
      {"ABC", "xabc", true, "x"},
      {"", "0190", true, "0190"},
      {"1234", "1235", false, ""},
  };
  for (const auto& c : cases) {
    std::string rest = "untouched";
    EXPECT_EQ(MatchesTail(c.a, c.b, rest), c.match) << c.a << " " << c.b;
    if (c.match) {
      EXPECT_EQ(rest, c.rest) << c.a << " " << c.b;
    }
  }
  EXPECT_EQ(AddToCommaList("", "0190 1"), "\"0190 1\"");
  EXPECT_EQ(AddToCommaList("1,2", "3"), "1,2,3");
}

TEST_F(WatchTest, SuspiciousNumbersWithoutDialInTable) {
  struct Case {
    const char* friendly;
    const char* bad;
    const char* number;
    // 02211900 does not contain 0190, but its digits five to seven are 190, and that is enough to
    // make it critical. The list "0190," ends in an empty item, which must not match everything:
    // 0221 123456 stays uncritical. With 123456 as friendly number, 0190123456 keeps 0190 in front
    // of the match and remains critical.
    bool uncritical;
  } cases[] = {
      {"", "0190,0191,0192,0193,0900", "0190 123456", false},
      {"", "0190,0191,0192,0193,0900", "02211900", false},
      {"", "0190,0191,0192,0193,0900", "0221 123456", true},
      {"", "0190,0191,0192,0193,0900", "", true},
      {"0190123456", "0190,0191,0192,0193,0900", "0190 123456", true},
      {"123456", "0190,0191,0192,0193,0900", "0190123456", false},
      {"0221123456", "0190,0191,0192,0193,0900", "123456", true},
      {"", "0190,", "02211900", false},
      {"", "0190,", "0221 123456", true},
      {"", "", "0190123456", true},
      // Without a dial-in table the provider's numbers protect nothing.
      {"", "0190,0191,0192,0193,0900", "0191 888 99", false},
  };
  for (const auto& c : cases) {
    Configure(true, 0, c.friendly, c.bad);
    auto w = MakeWatch();
    w->IsActivated();
    EXPECT_EQ(w->IsUncriticalNumber(c.number), c.uncritical)
        << "'" << c.number << "' friendly '" << c.friendly << "' bad '" << c.bad << "'";
  }
}

TEST_F(WatchTest, ProviderNumbersFromTablesAndDefaultIni) {
  WriteTable(kTable);
  // Fixed times make the second table differ from the first, even if both are written within the
  // same second.
  SetMTime(ProgramDir() + "timetable.dat", 1000000000);
  auto w = MakeWatch();
  w->IsActivated();
  struct Case {
    const char* number;
    bool uncritical;
  } cases[] = {
      {"019312345", true},       // plain entry
      {"0019312345", true},      // an outside-line zero in front
      {"+019312345", true},      // a leading plus is dropped
      {"+19312345", true},       // ... before the match: "19312345" ends the table's number
      {"0900019312345", false},  // what remains in front is critical
      {"0193-12345", false},     // a hyphen in the middle stays
      {"0900555", true},         // pool number, blanks removed
      {"0191777", true},         // pool number
      {"019188899", true},       // from Default.ini [Einwahlnummern]
      {"0193 99999", false},     // critical, not the provider's
  };
  for (const auto& c : cases) EXPECT_EQ(w->IsUncriticalNumber(c.number), c.uncritical) << c.number;
  EXPECT_TRUE(w->TimeTable.Valid);

  // A new table with a changed date replaces the numbers at the next test.
  WriteTable(R"(
[timetable]
version = 01.04.2004 12:30:00

[entry]
number = 0193 55555
tariff = Immer
)");
  SetMTime(ProgramDir() + "timetable.dat", 1000000100);
  std::filesystem::remove(ProgramDir() + "pooltable.dat");
  // The same object answers here, so the number test itself must notice the changed file; the
  // numbers of the first table and its pool no longer count.
  EXPECT_TRUE(w->IsUncriticalNumber("019355555"));
  EXPECT_FALSE(w->IsUncriticalNumber("019312345"));
  EXPECT_FALSE(w->IsUncriticalNumber("0191777"));
  // The table gone: nothing is the provider's any more.
  std::filesystem::remove(ProgramDir() + "timetable.dat");
  EXPECT_FALSE(w->IsUncriticalNumber("019355555"));
  EXPECT_FALSE(w->TimeTable.Valid);
}

TEST_F(WatchTest, ConnectionCheckReactsByAction) {
  const std::string head = "Verbindung mit der kritischen Nummer:\r'0190 123'\r";
  struct Case {
    // Action 0 asks, 1 disconnects and reports it, 2 also deletes the entry, and 5, an unknown
    // value, does nothing. In the row where the user keeps the connection, calls stays empty; the
    // follow-up question goes through ui and so does not show up in dialogs.
    uint8_t action;
    bool disconnect, deleteEntry;
    std::vector<std::string> calls;
    std::vector<std::string> dialogs;
  } cases[] = {
      {1, false, false, {"Disconnect:7"}, {"Info:" + head + "wurde getrennt!"}},
      {2,
       false,
       false,
       {"Disconnect:7+delete"},
       {"Info:" + head + "wurde getrennt und aus dem Telefonbuch gelöscht!"}},
      {0,
       true,
       true,
       {"Disconnect:7", "DeleteEntry:Dialer X"},
       {"Countdown:0190 123", "Delete?:0190 123/Dialer X"}},
      {0, true, false, {"Disconnect:7"}, {"Countdown:0190 123", "Delete?:0190 123/Dialer X"}},
      {0, false, false, {}, {"Countdown:0190 123"}},
      {5, false, false, {}, {}},
  };
  for (const auto& c : cases) {
    Configure(true, c.action, "", "0190");
    calls.clear();
    dialogs.log.clear();
    dialogs.disconnect = c.disconnect;
    dialogs.deleteEntry = c.deleteEntry;
    auto w = MakeWatch();
    w->CheckNewConnection("0190 123", 7, "Dialer X");
    EXPECT_EQ(calls, c.calls) << int(c.action);
    EXPECT_EQ(dialogs.log, c.dialogs) << int(c.action);
    EXPECT_EQ(w->CurrentConnectionID, 7);
  }
  // Not activated, or a harmless number: nothing at all.
  for (auto [activated, number] : {std::pair{false, "0190 123"}, std::pair{true, "0221 5"}}) {
    Configure(activated, 1, "", "0190");
    calls.clear();
    dialogs.log.clear();
    MakeWatch()->CheckNewConnection(number, 3, "E");
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(dialogs.log.empty());
  }
}

TEST_F(WatchTest, KeepingAskesToAddTheNumberToTheHarmlessOnes) {
  Configure(true, 0, "02211", "0190");
  dialogs.disconnect = false;
  ui.PushAnswer(IDYES);
  auto w = MakeWatch();
  w->CheckNewConnection("0190 123", 4, "E");
  ASSERT_EQ(ui.Boxes().size(), 1u);
  EXPECT_EQ(ui.Boxes()[0].caption, "Norlit 0190er Watch");
  EXPECT_EQ(ui.Boxes()[0].text,
            "Soll die Verbindung mit der Nummer:\r'0190 123'\rkünftig zu den unkritischen "
            "Verbindungen hinzugefügt werden?");
  EXPECT_EQ(ui.Boxes()[0].flags & 0xF, MB_YESNO);
  EXPECT_EQ(Friendly(), "02211,\"0190 123\"");
  // Harmless from now on: no further question.
  MakeWatch()->CheckNewConnection("0190123", 5, "E");
  // 0190123 is found through the stored "0190 123", so blanks play no part in the comparison.
  EXPECT_EQ(ui.Boxes().size(), 1u);
  // "Nein" keeps the list.
  Configure(true, 0, "", "0190");
  ui.PushAnswer(IDNO);
  MakeWatch()->CheckNewConnection("0190 9", 6, "E");
  EXPECT_EQ(Friendly(), "");
}

// ---------------------------------------------------------------------------
// Phone-book examination

TPhoneBookEntryList Book(std::vector<std::pair<std::string, std::string>> pairs) {
  TPhoneBookEntryList l;
  for (auto& [n, p] : pairs) l.Add(n, p);
  return l;
}

std::vector<std::pair<std::string, std::string>> Snapshot() {
  // With the file present the constructor ignores its arguments and reads what was stored. Without
  // one it would write an empty snapshot with "unused" as default entry, so this helper is for use
  // after an examination. The destructor writes the same content back.
  TComparisonPhoneBook s(TPhoneBookEntryList{}, "unused");
  std::vector<std::pair<std::string, std::string>> r;
  for (int i = 0; i < s.Entries.Count(); ++i)
    r.emplace_back(s.Entries.Items(i).EntryName, s.Entries.Items(i).PhoneNumber);
  return r;
}

std::string SnapshotDefault() {
  return TComparisonPhoneBook(TPhoneBookEntryList{}, "unused").DefaultDialer;
}

TEST_F(WatchTest, FirstExaminationOnlyAsksAboutSuspiciousEntries) {
  const std::string own = cDialDef_NorlitEntryName();
  auto w = MakeWatch();
  w->SetPhoneBookState(Book({{own, "0221 1"}, {"Fremd", "0221 2"}, {"Sex", "0190 666"}}), "Fremd");
  // No snapshot exists yet, so the other two entries become part of it without a question; only
  // the 0190 number is asked about.
  dialogs.yesNo = {true};  // "löschen"
  w->CheckPhoneBook();
  ASSERT_EQ(dialogs.log.size(), 1u);
  EXPECT_EQ(dialogs.log[0],
            "YesNo:löschen/unkritisch:Es wurde der Telefonbucheintrag \"Sex\"\rmit der "
            "verdächtigen Nummer \"0190 666\" gefunden!\r\rMöchten Sie den Eintrag löschen,\roder "
            "die Nummer in die Liste mit unkritischen Nummern aufnehmen?");
  EXPECT_EQ(calls, std::vector<std::string>{"DeleteEntry:Sex"});
  EXPECT_EQ(Snapshot(), (std::vector<std::pair<std::string, std::string>>{{own, "0221 1"},
                                                                          {"Fremd", "0221 2"}}));
  EXPECT_EQ(SnapshotDefault(), "Fremd");
  EXPECT_FALSE(w->CheckRunning);
}

TEST_F(WatchTest, HarmlessAnswerIsNotAskedAgainAsNew) {
  auto w = MakeWatch();
  w->SetPhoneBookState(Book({{"A", "0221 1"}}), "");
  w->CheckPhoneBook();  // creates the snapshot
  w->SetPhoneBookState(Book({{"A", "0221 1"}, {"Sex", "0190 666"}, {"Neu", "0221 3"}}), "");
  // The answers are used in this order: the suspicious entry is asked about first, the new one
  // after it.
  dialogs.yesNo = {false, true};  // "unkritisch", then "behalten" for Neu
  w->CheckPhoneBook();
  // Sex is missing from the snapshot as well, yet the harmless answer spares it the question about
  // new entries, which is why there are two lines and not three.
  ASSERT_EQ(dialogs.log.size(), 2u);
  EXPECT_EQ(dialogs.log[1],
            "YesNo:behalten/löschen:Es wurde ein neuer Telefonbucheintrag 'Neu'\rmit der Nummer "
            "'0221 3' gefunden!\r\rMöchten Sie diesen neuen Eintrag behalten,\roder ihn aus dem "
            "Windows-Telefonbuch löschen?");
  EXPECT_EQ(Friendly(), "\"0190 666\"");
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(Snapshot().size(), 3u);
  // Nothing left to ask; a new entry answered "löschen" is deleted and forgotten.
  dialogs.log.clear();
  w->SetPhoneBookState(
      Book({{"A", "0221 1"}, {"Sex", "0190 666"}, {"Neu", "0221 3"}, {"Neu2", "0221 4"}}), "");
  w->CheckPhoneBook();  // no scripted answer: closing the dialog deletes
  EXPECT_EQ(dialogs.log.size(), 1u);
  EXPECT_EQ(calls, std::vector<std::string>{"DeleteEntry:Neu2"});
  EXPECT_EQ(Snapshot().size(), 3u);
}

TEST_F(WatchTest, DefaultEntryChange) {
  const std::string own = DefaultEntryName();
  struct Case {
    // before is the default in the snapshot and now the current one. If the program's own entry
    // was replaced, a yes sets it back and a no accepts the new one; if another entry was
    // replaced, the user chooses from a list. A change to the own entry is taken over without a
    // question, and an empty current default leaves the stored Fremd as it is.
    std::string before, now;
    std::deque<bool> yesNo;
    std::string chosen;
    std::vector<std::string> calls;
    std::string after;
    std::string asked;  // the start of the only dialog line, empty: none
  } cases[] = {
      {own, "Fremd", {true}, "", {"SetDefault:" + own}, own, "YesNo:Ja/Nein:"},
      {own, "Fremd", {false}, "", {"SetDefault:Fremd"}, "Fremd", "YesNo:Ja/Nein:"},
      {"Fremd", "Anders", {}, "B", {"SetDefault:B"}, "B", "Choose:Anders"},
      {"Fremd", "Anders", {}, "", {"SetDefault:"}, "", "Choose:Anders"},
      {"Fremd", own, {}, "", {}, own, ""},
      {"Fremd", "", {}, "", {}, "Fremd", ""},
  };
  for (const auto& c : cases) {
    // The constructor below takes the book and the default only when no file exists. Its block
    // ends at once, so the destructor has saved before the watch reads the file.
    std::filesystem::remove(ProgramDir() + "ComparisonPBK.lst");
    const auto book = Book({{own, "0221 1"}, {"Fremd", "0221 2"}, {"Anders", "0221 3"}});
    { TComparisonPhoneBook first(book, c.before); }
    calls.clear();
    dialogs.log.clear();
    dialogs.yesNo = c.yesNo;
    dialogs.chosen = c.chosen;
    auto w = MakeWatch();
    w->SetPhoneBookState(book, c.now);
    w->CheckPhoneBook();
    EXPECT_EQ(calls, c.calls) << c.before << "->" << c.now;
    EXPECT_EQ(SnapshotDefault(), c.after) << c.before << "->" << c.now;
    if (c.asked.empty()) {
      EXPECT_TRUE(dialogs.log.empty());
    } else {
      ASSERT_EQ(dialogs.log.size(), 1u);
      EXPECT_EQ(dialogs.log[0].rfind(c.asked, 0), 0u) << dialogs.log[0];
    }
  }
  // These come from the last row that opened the choice, Fremd to Anders with an empty answer; the
  // two rows after it open no dialog.
  EXPECT_EQ(dialogs.shownNames, (std::vector<std::string>{own, "Fremd", "Anders"}));
  EXPECT_EQ(dialogs.shownOldDefault, "Fremd");
}

TEST_F(WatchTest, DefaultChangedQuestionText) {
  { TComparisonPhoneBook first(TPhoneBookEntryList{}, DefaultEntryName()); }
  auto w = MakeWatch();
  // An empty book leaves nothing but the changed default to ask about.
  w->SetPhoneBookState(TPhoneBookEntryList{}, "Fremd");
  w->CheckPhoneBook();
  ASSERT_EQ(dialogs.log.size(), 1u);
  EXPECT_EQ(dialogs.log[0],
            "YesNo:Ja/Nein:Der Standard-Telefonbucheintrag wurde geändert!\rNeuer "
            "Standard-Eintrag: 'Fremd' \r\rMöchten Sie weiterhin den Norlit Kalvar zur Einwahl "
            "ins Internet verwenden?");
}

TEST_F(WatchTest, ExaminationNeedsTheWatchOnAndRunsOnce) {
  Configure(false, 0, "", "0190");
  auto w = MakeWatch();
  w->SetPhoneBookState(Book({{"Sex", "0190 666"}}), "");
  w->CheckPhoneBook();
  EXPECT_TRUE(dialogs.log.empty());
  EXPECT_FALSE(std::filesystem::exists(ProgramDir() + "ComparisonPBK.lst"));
  Configure(true, 0, "", "0190");
  // Set by hand to look like an examination in progress, which makes the second call return
  // without a question.
  w->CheckRunning = true;
  w->CheckPhoneBook();
  EXPECT_TRUE(dialogs.log.empty());
}

}  // namespace
