// The settings as a user reaches them: the main window's options button opens
// the configuration form, "Optionen ändern" the options dialog with its
// borrowed sheets; the FAQ comes with the connection and opens from its
// button in the browser.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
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
  static std::string AwaitWindow(KalvarProcess& kalvar, const std::string& title) {
    std::string found;
    WaitFor([&] {
      const std::vector<std::string> ids = VisibleWindows(title);
      if (!ids.empty()) found = ids.front();
      return !found.empty() || !kalvar.Running();
    });
    return found;
  }
  static bool Gone(const std::string& title) {
    return WaitFor([&] { return VisibleWindows(title).empty(); });
  }
};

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
    return WaitFor([&] { return installation.OpenedPages().find("faq/index.html") != std::string::npos; },
                   std::chrono::seconds(2));
  })) << installation.OpenedPages() << Shown(kalvar);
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
