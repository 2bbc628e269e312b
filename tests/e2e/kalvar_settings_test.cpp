// The settings as a user reaches them: the main window's options button opens
// the configuration form, "Optionen ändern" the options dialog with its
// borrowed sheets; the FAQ comes with the connection and opens from its
// button in the browser.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_fixture.h"
#include "support/registry_export.h"

namespace kalvar::test {
namespace {

inline constexpr WindowPoint kOptionsButton{3 + 91 / 2, 180 + 19 / 2};
inline constexpr WindowPoint kFAQButton{3 + 91 / 2, 224 + 19 / 2};
const char kConfigurationTitle[] = "^Norlit Kalvar Konfiguration$";
const char kOptionsTitle[] = "^Norlit Kalvar Einstellungen$";

class KalvarSettings : public KalvarE2E {
 protected:
  static bool Gone(const std::string& title) {
    return WaitFor([&] { return VisibleWindows(title).empty(); });
  }

  // The options dialog from the main window, its sheet at the index shown
  // (Ctrl+Tab moves on a sheet, as in any tabbed dialog); its window.
  std::string OpenOptionsAt(KalvarProcess& kalvar, const std::string& window, int sheet) {
    if (!ClickAt(window, kOptionsButton)) return "";
    configuration = AwaitWindow(kalvar, kConfigurationTitle);
    if (configuration.empty() || !PressKey(configuration, "alt+o")) return "";
    const std::string options = AwaitWindow(kalvar, kOptionsTitle);
    for (int i = 0; i < sheet && !options.empty(); ++i) PressKey(options, "ctrl+Tab");
    return options;
  }

  // Leaves the options dialog and the configuration form with Abbrechen.
  bool CloseOptions(const std::string& options) {
    return PressKey(options, "Escape") && Gone(kOptionsTitle) &&
           PressKey(configuration, "Escape") && Gone(kConfigurationTitle);
  }

  // A point of a window given from its lower right corner (the dialogs keep
  // their buttons there, whatever their size).
  static WindowPoint FromLowerRight(const std::string& window, int dx, int dy) {
    WindowGeometry g;
    if (!GetWindowGeometry(window, g)) return {-1, -1};
    return {g.width - dx, g.height - dy};
  }

  std::string configuration;
};

// The sheets of the options dialog for ISDN, in their order.
constexpr int kProtocolFilesSheet = 3;
constexpr int kMaintenanceSheet = 5;

TEST_F(KalvarSettings, OptionsCancelKeepsTheStoreAndOkStores) {
  ChangeCommonSettings([](TDialerCommonSettings& s) { s.AutoDialOnStart = false; });
  KalvarProcess kalvar;
  ASSERT_TRUE(kalvar.Start(installation));
  const std::string window = AwaitMainWindow(kalvar);
  ASSERT_FALSE(window.empty()) << Shown(kalvar);

  for (const bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "OK" : "Abbrechen");
    const std::string before = ExportRegistry();
    ASSERT_TRUE(ClickAt(window, kOptionsButton));
    const std::string configuration = AwaitWindow(kalvar, kConfigurationTitle);
    ASSERT_FALSE(configuration.empty()) << Shown(kalvar);
    ASSERT_TRUE(PressKey(configuration, "alt+o"));  // "&Optionen ändern"
    const std::string options = AwaitWindow(kalvar, kOptionsTitle);
    ASSERT_FALSE(options.empty()) << Shown(kalvar);
    if (ok) {
      // "Automatisch ein&wählen bei Start" on the first sheet, then OK.
      ASSERT_TRUE(PressKey(options, "alt+w"));
      // A mnemonic clicks its button after a short animation.
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      ASSERT_TRUE(PressKey(options, "Return"));
    } else {
      ASSERT_TRUE(PressKey(options, "Escape"));
    }
    ASSERT_TRUE(Gone(kOptionsTitle)) << Shown(kalvar);
    // Closing the configuration form by its window stores nothing either.
    ASSERT_TRUE(PressKey(configuration, "Escape"));
    ASSERT_TRUE(Gone(kConfigurationTitle)) << Shown(kalvar);
    TDialerCommonSettings stored;
    stored.Load();
    if (ok) {
      EXPECT_TRUE(stored.AutoDialOnStart);
    } else {
      EXPECT_EQ(ExportRegistry(), before);
      EXPECT_FALSE(stored.AutoDialOnStart);
    }
  }
  ASSERT_TRUE(ClickAt(window, kQuitButton));
  EXPECT_EQ(kalvar.Wait(), 0) << Shown(kalvar);
}

TEST_F(KalvarSettings, FaqComesWithTheConnectionAndOpensFromItsButton) {
  setenv("KALVAR_ONLINE_PASS_MS", "2000", 1);
  KalvarProcess kalvar;
  ASSERT_TRUE(kalvar.Start(installation));
  unsetenv("KALVAR_ONLINE_PASS_MS");
  const std::string window = AwaitMainWindow(kalvar);
  ASSERT_FALSE(window.empty()) << Shown(kalvar);
  ASSERT_TRUE(WaitFor([&] {
    for (const RecordedRequest& r : installation.Provider().Requests())
      if (r.path.find("/faq.zip") != std::string::npos) return true;
    return false;
  })) << Shown(kalvar);
  // The button is there once the program has seen the new archive.
  ASSERT_TRUE(WaitFor([&] {
    if (installation.OpenedPages().find("faq/index.html") != std::string::npos) return true;
    ClickAt(window, kFAQButton);
    return WaitFor(
        [&] { return installation.OpenedPages().find("faq/index.html") != std::string::npos; },
        std::chrono::seconds(2));
  })) << installation.OpenedPages()
      << Shown(kalvar);
  kalvar.Signal(SIGTERM);
  EXPECT_EQ(kalvar.Wait(), 0) << Shown(kalvar);
}

// The dial-in table is lost: the maintenance dial-in fetches a new one (asking
// without "If-Modified-Since", as there is nothing to compare), and Connect
// dials again.
TEST_F(KalvarSettings, MaintenanceDialInBringsALostTableBack) {
  ChangeCommonSettings([](TDialerCommonSettings& s) { s.AutoDialOnStart = false; });
  KalvarProcess kalvar;
  ASSERT_TRUE(kalvar.Start(installation));
  const std::string window = AwaitMainWindow(kalvar);
  ASSERT_FALSE(window.empty()) << Shown(kalvar);
  const std::string table = installation.ProgramDir() + "timetable.dat";
  ASSERT_TRUE(std::filesystem::remove(table));
  const size_t before = installation.Provider().Requests().size();

  const std::string options = OpenOptionsAt(kalvar, window, kMaintenanceSheet);
  ASSERT_FALSE(options.empty()) << Shown(kalvar);
  ASSERT_TRUE(ClickAt(options, FromLowerRight(options, 72, 62)));  // "Jetzt einwählen"
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(table); })) << Shown(kalvar);
  bool fetched = false;
  const std::vector<RecordedRequest> requests = installation.Provider().Requests();
  for (size_t i = before; i < requests.size(); ++i) {
    if (requests[i].path.find("timetable.zip") == std::string::npos) continue;
    fetched = true;
    EXPECT_EQ(requests[i].Header("If-Modified-Since"), "");
  }
  EXPECT_TRUE(fetched);
  // The jobs end with the update check; the maintenance line stays up until
  // the user hangs up.
  ASSERT_TRUE(WaitFor([&] {
    const std::vector<RecordedRequest> now = installation.Provider().Requests();
    for (size_t i = before; i < now.size(); ++i)
      if (now[i].path.find("update") != std::string::npos) return true;
    return false;
  })) << Shown(kalvar);
  ASSERT_TRUE(CloseOptions(options)) << Shown(kalvar);
  ASSERT_TRUE(ClickAt(window, kTrennenButton));
  ASSERT_TRUE(WaitFor([] { return NoConnections(); })) << Shown(kalvar);

  // "Verbinden" takes once the window has seen the line go.
  EXPECT_TRUE(WaitFor([&] {
    ClickAt(window, kVerbindenButton);
    return WaitFor([&] { return installation.LogHas("Benutzer demo ("); }, std::chrono::seconds(2));
  })) << Shown(kalvar);
  EXPECT_TRUE(WaitFor([] { return IsListed(kEntry); })) << Shown(kalvar);
  kalvar.Signal(SIGTERM);
  EXPECT_EQ(kalvar.Wait(), 0) << Shown(kalvar);
}

// Online, the logs go to the hotline; the provider gets the reference
// number in the subject exactly as the user typed it.
TEST_F(KalvarSettings, LogsGoToTheHotlineWithTheTypedReference) {
  KalvarProcess kalvar;
  ASSERT_TRUE(kalvar.Start(installation));
  const std::string window = AwaitMainWindow(kalvar);
  ASSERT_FALSE(window.empty()) << Shown(kalvar);
  ASSERT_TRUE(AwaitLog("Verbindung aufgebaut (Online")) << Shown(kalvar);

  const std::string options = OpenOptionsAt(kalvar, window, kProtocolFilesSheet);
  ASSERT_FALSE(options.empty()) << Shown(kalvar);
  ASSERT_TRUE(ClickAt(options, FromLowerRight(options, 74, 74)));  // "senden"
  const std::string send = AwaitWindow(kalvar, "^Versand der Protokolldateien");
  ASSERT_FALSE(send.empty()) << Shown(kalvar);
  // The text first (it has the keyboard), then the reference number below it.
  ASSERT_EQ(RunCommand({"xdotool", "windowfocus", "--sync", send}).status, 0);
  ASSERT_EQ(RunCommand({"xdotool", "type", "--delay", "20", "Kein Einwahlton"}).status, 0);
  WindowGeometry g;
  ASSERT_TRUE(GetWindowGeometry(send, g));
  ASSERT_TRUE(ClickAt(send, {g.width / 2, g.height - 50}));
  ASSERT_EQ(RunCommand({"xdotool", "type", "--delay", "20", "Ticket 4711/b"}).status, 0);
  ASSERT_EQ(RunCommand({"xdotool", "key", "Return"}).status, 0);  // "Senden"

  std::string body;
  ASSERT_TRUE(WaitFor([&] {
    for (const RecordedRequest& r : installation.Provider().Requests())
      if (r.path.find("supportmail") != std::string::npos) body = r.body;
    return !body.empty();
  })) << Shown(kalvar);
  EXPECT_NE(
      body.find("&subject=Norlit+Kalvar+Log-Datei+von+User+demo+ReferenzNr%3A+Ticket+4711%2Fb&"),
      std::string::npos)
      << body.substr(0, 300);
  EXPECT_NE(body.find("Kein+Einwahlton"), std::string::npos);
  // Its answer box ("versandt"), then the dialogs.
  ASSERT_TRUE(WaitFor([&] {
    for (const std::string& box : VisibleWindows("^Norlit Kalvar$"))
      if (box != window) return PressKey(box, "Return");
    return false;
  })) << Shown(kalvar);
  ASSERT_TRUE(CloseOptions(options)) << Shown(kalvar);
  kalvar.Signal(SIGTERM);
  EXPECT_EQ(kalvar.Wait(), 0) << Shown(kalvar);
}

// The session ends while the user sits in the options dialog: the program
// leaves its modal forms and ends with its closing line.
TEST_F(KalvarSettings, EndSignalLeavesTheOpenOptionsDialog) {
  ChangeCommonSettings([](TDialerCommonSettings& s) { s.AutoDialOnStart = false; });
  KalvarProcess kalvar;
  ASSERT_TRUE(kalvar.Start(installation));
  const std::string window = AwaitMainWindow(kalvar);
  ASSERT_FALSE(window.empty()) << Shown(kalvar);
  ASSERT_TRUE(ClickAt(window, kOptionsButton));
  const std::string configuration = AwaitWindow(kalvar, kConfigurationTitle);
  ASSERT_FALSE(configuration.empty()) << Shown(kalvar);
  ASSERT_TRUE(PressKey(configuration, "alt+o"));
  ASSERT_FALSE(AwaitWindow(kalvar, kOptionsTitle).empty()) << Shown(kalvar);
  kalvar.Signal(SIGTERM);
  EXPECT_EQ(kalvar.Wait(), 0) << Shown(kalvar);
  EXPECT_TRUE(EndsWithClosingLine(installation.DialingLog())) << Shown(kalvar);
}

}  // namespace
}  // namespace kalvar::test
