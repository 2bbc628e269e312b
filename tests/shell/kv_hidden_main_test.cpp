/*
 * Exercises the hidden main form from construction to destruction against a scripted UI and a fake
 * application, and compares what it shows, logs and sets. One temporary program folder serves the
 * whole run; before each test the fixture deletes the two logs and "Default.ini" there and writes
 * a fresh ini. A test builds the form through Create, drives it by direct calls or window
 * messages, and reads the result from the fakes, the global switches and the log files. Those
 * globals and files outlive a form, so tests that build several forms have to clear them in
 * between.
 */
#include "shell/kv_hidden_main.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "foundation/dialer_defs.h"
#include "foundation/log_file_thread.h"
#include "platform/messages/messages.h"
#include "platform/shell/shell.h"
#include "platform/threads/threads.h"
#include "platform/ui/ui.h"
#include "shell/shell_fakes.h"
#include "support/no_web_browser.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;
using kalvar::test::FakeApplication;
using kalvar::test::FakeForm;
using kalvar::test::ReadFile;
using kalvar::test::WriteFile;

// The program folder of this test program: the form's logs and "Default.ini".
std::string g_programDir;

class ProgramFolder : public testing::Environment {
 public:
  // googletest runs this before the first fixture's SetUp, so the folder exists when logs are
  // deleted there. The trailing slash lets file names be appended directly, and the final 1 makes
  // setenv replace an inherited value.
  void SetUp() override {
    g_programDir = kalvar::test::MakeTempDir("program") + "/";
    setenv("KALVAR_PROGRAM_DIR", g_programDir.c_str(), 1);
  }
};
// The registration happens during static initialisation, before the tests start. googletest takes
// ownership of the object, so nothing here may delete it.
testing::Environment* const kProgramFolder = testing::AddGlobalTestEnvironment(new ProgramFolder);

// The texts of a log's lines, without the date-time prefix.
std::vector<std::string> LogTexts(const std::string& name) {
  // Compiled once for all calls. A line such as "1.2.2003 10:15:30:Text" becomes "Text"; a line
  // without the prefix, like the seeded "from the last run", passes unchanged.
  static const std::regex prefix(R"(^\d+\.\d+\.\d+ \d+:\d+:\d+:)");
  std::vector<std::string> texts;
  std::istringstream in(ReadFile(g_programDir + name));
  for (std::string line; std::getline(in, line);) {
    // getline splits at the line feed, so a CRLF line still ends in a carriage return, which would
    // make the exact comparisons fail.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    texts.push_back(std::regex_replace(line, prefix, "", std::regex_constants::format_first_only));
  }
  return texts;
}

// Matches whole lines, not parts of them: the expected text must be complete, and a line with a
// variable part needs its own search.
bool Contains(const std::vector<std::string>& lines, const std::string& text) {
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}

const std::string kEndLine = "f*******************************************";

class HiddenMainForm : public testing::Test {
 protected:
  void SetUp() override {
    SetUI(&ui);
    for (const char* f : {"Dialing.log", "SetupDialing.log", "Default.ini"})
      fs::remove(g_programDir + f);
    // A [Konstanten] section has to be present, otherwise building the form shows a warning box
    // that tests counting boxes would trip over.
    UseDefaultIni("[Konstanten]\ncDialDef_OrgSetupName=Test\n");
  }
  // The UI pointer refers to a fixture member, so it is withdrawn before that member dies. The
  // switches are process-wide and would carry over into the next test.
  void TearDown() override {
    SetUI(nullptr);
    DebugLogEnabled = false;
    HttpDebugEnabled = false;
    TrafficMultiplier = 1;
    ResetWindowsVersion();
  }
  // Null content: no file at all.
  void UseDefaultIni(const char* content) {
    // The old file goes first, so that null really leaves none. The definitions are then loaded
    // even without a file, which replaces what an earlier ini had set.
    const std::string file = g_programDir + "Default.ini";
    fs::remove(file);
    if (content) WriteFile(file, content);
    LoadDialerDefs(file);
  }
  // Puts the program path in front, as in argv, so the caller passes the switches alone. The form
  // works on the fixture's app, hence tests hold it in a local that is destroyed before the
  // fixture.
  std::unique_ptr<TKV_HiddenMainForm> Create(std::vector<std::string> args = {}) {
    args.insert(args.begin(), "/opt/kalvar/kalvar");
    return std::make_unique<TKV_HiddenMainForm>(app, args);
  }

  ScriptedUI ui;
  FakeApplication app;
};

TEST_F(HiddenMainForm, CommandLineSwitchesAndTheirWarnings) {
  struct Case {
    std::vector<std::string> args;
    bool debug, httpDebug, watcher, autoDial, uninstall;
    int multiplier;
    std::vector<std::string> warnings;  // each names what was wrong
  };
  // Upper and lower case are equal, but a leading slash is not accepted. After
  // "-trafficmultiplier" a word starting with a dash stays a switch of its own, so "-debug" still
  // takes effect; "vier" is used up as the bad value and gives one warning, not two. With "8", "9"
  // the factor is 8 and "9" is left over as unknown.
  const Case cases[] = {
      {{"-DEBUG", "-HttpDebug", "-watchermode"}, true, true, true, false, false, 1, {}},
      {{"-autodial", "-Uninstall"}, false, false, false, true, true, 1, {}},
      {{"-TRAFFICMULTIPLIER", "4"}, false, false, false, false, false, 4, {}},
      {{"-trafficmultiplier"},
       false,
       false,
       false,
       false,
       false,
       1,
       {"Auf den Aufrufparameter \"-trafficmultiplier\" folgt keine Zahl. Der Faktor bleibt 1."}},
      {{"-trafficmultiplier", "-debug"},
       true,
       false,
       false,
       false,
       false,
       1,
       {"Auf den Aufrufparameter \"-trafficmultiplier\" folgt keine Zahl. Der Faktor bleibt 1."}},
      {{"-trafficmultiplier", "vier"},
       false,
       false,
       false,
       false,
       false,
       1,
       {"Der Wert \"vier\" des Aufrufparameters \"-trafficmultiplier\" ist keine ganze Zahl. Der "
        "Faktor bleibt 1."}},
      {{"-foo", "/debug", "-trafficmultiplier", "8", "9"},
       false,
       false,
       false,
       false,
       false,
       8,
       {"Der Aufrufparameter \"-foo\" ist unbekannt und wird ignoriert.",
        "Der Aufrufparameter \"/debug\" ist unbekannt und wird ignoriert.",
        "Der Aufrufparameter \"9\" ist unbekannt und wird ignoriert."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    ui.Clear();
    fs::remove(g_programDir + "Dialing.log");
    auto form = Create(c.args);
    EXPECT_EQ(DebugLogEnabled.load(), c.debug);
    EXPECT_EQ(HttpDebugEnabled.load(), c.httpDebug);
    EXPECT_EQ(form->WatcherMode, c.watcher);
    EXPECT_EQ(form->AutoDialMode, c.autoDial);
    EXPECT_EQ(form->UninstallMode, c.uninstall);
    // The loop never resets this global. The case after the factor 4 expects 1 again, so building
    // a form must itself put it back.
    EXPECT_EQ(TrafficMultiplier, c.multiplier);
    std::vector<std::string> shown;
    for (const ScriptedUI::Box& b : ui.Boxes()) {
      EXPECT_EQ(b.caption, "Norlit Kalvar");
      EXPECT_EQ(b.flags, MB_OK | MB_ICONWARNING);
      shown.push_back(b.text);
    }
    // Comparing the whole list also checks the number of boxes and their order.
    EXPECT_EQ(shown, c.warnings);
    const std::vector<std::string> log = LogTexts("Dialing.log");
    for (const std::string& w : c.warnings) EXPECT_TRUE(Contains(log, w)) << w;
    // The form goes before the switches are cleared, so its destruction still runs under the
    // settings of this case.
    form.reset();
    DebugLogEnabled = false;
    HttpDebugEnabled = false;
  }
}

TEST_F(HiddenMainForm, DefaultIniWithoutConstantsIsNamedAndDefaultsAreUsed) {
  const std::string file = g_programDir + "Default.ini";
  struct Case {
    const char* content;
    std::string warning;  // empty: none
  };
  const Case cases[] = {
      {nullptr,
       "Die Datei \"" + file + "\" wurde nicht gefunden. Es werden Standardwerte verwendet."},
      {"[Felder]\nprovider=Norlit\n",
       "Die Datei \"" + file +
           "\" enthält keinen Abschnitt [Konstanten]. Es werden Standardwerte verwendet."},
      {"[Konstanten]\ncDialDef_NorlitEntryName=Norlit\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content ? c.content : "(no file)");
    ui.Clear();
    fs::remove(g_programDir + "Dialing.log");
    // Must come before Create: the warning is expected right after construction, without FormShow.
    UseDefaultIni(c.content);
    auto form = Create();
    const std::vector<ScriptedUI::Box> boxes = ui.Boxes();
    if (c.warning.empty()) {
      EXPECT_TRUE(boxes.empty());
    } else {
      // ASSERT rather than EXPECT, because the next lines index the first box.
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, c.warning);
      EXPECT_EQ(boxes[0].flags, MB_OK | MB_ICONWARNING);
      EXPECT_TRUE(Contains(LogTexts("Dialing.log"), c.warning));
      EXPECT_EQ(cDialDef_BasicPath(), "software\\Norlit Internet\\Kalvar");
    }
  }
}

TEST_F(HiddenMainForm, LogLinesAtStartAndEnd) {
  // The start ends at the system check's report, cancelled: there is no web
  // browser.
  kalvar::test::NoWebBrowser noBrowser;
  // Answering the report with cancel makes FormShow stop at the system check, so the test needs no
  // stored settings or account.
  class Cancelled : public TSysCheckReport {
   public:
    int ShowModal(HWND, const TSysInfo&, TSetupImage*) override { return IDCANCEL; }
  } report;
  app.report = &report;
  for (bool debug : {false, true}) {
    SCOPED_TRACE(debug ? "-debug" : "no switch");
    // "Dialing.log" grows across starts; "SetupDialing.log" starts empty.
    WriteFile(g_programDir + "Dialing.log", "from the last run\r\n");
    WriteFile(g_programDir + "SetupDialing.log", "from the last run\r\n");
    // Starts from a different value, so that the check after Create proves the constructor sets
    // the mode.
    GlobalDialerMode = dmDSL;
    auto form = Create(debug ? std::vector<std::string>{"-debug"} : std::vector<std::string>{});
    EXPECT_EQ(GlobalDialerMode, dmISDN);
    form->FormShow();
    // The closing line is written while the form is destroyed, so the logs can be compared only
    // after this.
    form.reset();

    std::vector<std::string> dialing = LogTexts("Dialing.log");
    ASSERT_GE(dialing.size(), 3u);
    // The version text varies, so the line is found by position, tested by its beginning and then
    // removed for the full comparison. Without the switch, the four lines put it at index 4 - 2 =
    // 2; with "-debug" there are six and it sits at 6 - 3 = 3. The size check above keeps the
    // subtraction from wrapping.
    EXPECT_TRUE(dialing[dialing.size() - (debug ? 3 : 2)].rfind("Programmversion: ", 0) == 0);
    dialing.erase(dialing.end() - (debug ? 3 : 2));
    std::vector<std::string> expected = {"from the last run"};
    if (debug) expected.push_back("log object created, qorv logfile V1.0");
    expected.push_back("Betriebssystem: Windows XP");
    expected.push_back(kEndLine);
    if (debug) expected.push_back("log object destroyed");
    EXPECT_EQ(dialing, expected);

    // "SetupDialing.log" holds this start's system check, nothing older.
    const std::vector<std::string> setup = LogTexts("SetupDialing.log");
    EXPECT_FALSE(Contains(setup, "from the last run"));
    EXPECT_TRUE(Contains(setup, " *** Beginne Systemüberprüfung... *** "));
    EXPECT_EQ(Contains(setup, "log object created, qorv logfile V1.0"), debug);
    DebugLogEnabled = false;
  }
}

TEST_F(HiddenMainForm, AThreadEndedByAnExceptionIsLoggedWhileTheFormLives) {
  class Throwing : public TThread {
   public:
    // Created suspended and resumed from this constructor's body, so the thread does not enter
    // Execute while the base class is still being built.
    Throwing() : TThread(true) { Resume(); }
    ~Throwing() override { WaitFor(); }

   protected:
    void Execute() override { throw std::runtime_error("Telefonbuch nicht lesbar"); }
  };
  auto form = Create();
  EXPECT_TRUE(ThreadExceptionLogInstalled());
  // The temporary lives to the end of the statement, so the thread has finished before the form
  // and its log go away.
  Throwing().WaitFor();
  form.reset();
  EXPECT_FALSE(ThreadExceptionLogInstalled());
  bool found = false;
  // The beginning of the line is left open here, so a substring search replaces Contains.
  for (const std::string& line : LogTexts("Dialing.log"))
    found = found || line.find("wurde durch eine Ausnahme beendet: Telefonbuch nicht lesbar") !=
                         std::string::npos;
  EXPECT_TRUE(found);
}

TEST_F(HiddenMainForm, SecondStartMessageBringsTheProgramForward) {
  auto form = Create({"-debug"});
  ASSERT_NE(form->Handle, HWND(0));
  ASSERT_EQ(FindWindow("TKV_HiddenMainForm"), form->Handle);

  // Still in the start-up checks: no main window, only the application.
  PostMessage(form->Handle, WM_DIALER_SHOWINSTANCE, 0, 0);
  // PostMessage just queues. The handler runs inside this call, which is why the counter can be
  // read straight afterwards.
  ProcessMessages();
  EXPECT_EQ(app.broughtToFront, 1);

  form->DialerForm = std::make_unique<FakeForm>();
  // The form owns the fake through its pointer; this reference is valid as long as DialerForm is
  // not replaced.
  FakeForm& dialer = static_cast<FakeForm&>(*form->DialerForm);
  PostMessage(form->Handle, WM_DIALER_SHOWINSTANCE, 0, 0);
  ProcessMessages();
  EXPECT_EQ(dialer.shown, 1);
  // The counter adds up over both messages: with a main window the application is still brought
  // forward, in addition to the window being shown.
  EXPECT_EQ(app.broughtToFront, 2);
  EXPECT_FALSE(form->Closed());

  const std::vector<std::string> log = LogTexts("Dialing.log");
  EXPECT_EQ(
      std::count(log.begin(), log.end(),
                 "TKV_HiddenMainForm.WMShowInstance: Ein zweiter Programmstart wurde übergeben."),
      2);
}

TEST_F(HiddenMainForm, CloseAllReachesTheOwnedFormsAndSessionEndClosesTheMainWindow) {
  auto form = Create();
  // Asked first without a main window: the answer must still be 1, which allows the session to
  // end.
  EXPECT_EQ(SendMessage(form->Handle, WM_QUERYENDSESSION, 0, 0), 1);

  FakeForm splash;
  form->OwnedForms.push_back(splash.Handle());
  form->DialerForm = std::make_unique<FakeForm>();
  FakeForm& dialer = static_cast<FakeForm&>(*form->DialerForm);
  PostMessage(form->Handle, WM_DIALER_CLOSEALL, 0, 0);
  ProcessMessages();
  EXPECT_EQ(splash.received, std::vector<UINT>{WM_DIALER_CLOSEALL});
  EXPECT_EQ(dialer.received, std::vector<UINT>{WM_DIALER_CLOSEALL});
  EXPECT_FALSE(form->Closed());
  EXPECT_EQ(app.terminated, 0);

  // SendMessage returns after the handler has run, so the main window must have got its WM_CLOSE
  // by then, without ProcessMessages.
  EXPECT_EQ(SendMessage(form->Handle, WM_QUERYENDSESSION, 0, 0), 1);
  EXPECT_EQ(dialer.received.back(), WM_CLOSE);
}

TEST_F(HiddenMainForm, TrayMenuOfTheProgram) {
  auto form = Create();
  ASSERT_EQ(app.tray->items.size(), 2u);
  EXPECT_EQ(app.tray->items[1].caption, "E-Mailfenster anzeigen");
  EXPECT_FALSE(app.tray->items[1].isDefault);
  EXPECT_EQ(form->TrayIcon->Form, nullptr);

  // The mail item acts only through the main window's mail button.
  app.tray->items[1].onClick();
  FakeForm splash, dialer(true);
  form->TrayIcon->Form = &splash;
  app.tray->items[1].onClick();
  form->TrayIcon->Form = &dialer;
  app.tray->items[1].onClick();
  // Three clicks give one mail click: the first had no form and the second had the splash, which
  // was made without the flag passed to the dialer fake.
  EXPECT_EQ(dialer.mailClicks, 1);
  // Clears the pointer to a local fake and sets up the case in which "Beenden" has no tray form to
  // act on.
  form->TrayIcon->Form = nullptr;

  // No form restored from the tray yet: "Beenden" closes the hidden main form.
  app.tray->items[0].onClick();
  EXPECT_TRUE(form->Closed());
  app.tray->items[0].onClick();
  EXPECT_EQ(app.terminated, 1);
}

}  // namespace
