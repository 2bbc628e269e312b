// The first start on a machine where the program was just installed: an empty
// registry store leads through the system configuration wizard (device of the
// service, no outside line, a dial test through kalvar-rasd) and the sign-up
// wizard (the account typed as the provider gave it) to the main window; the
// next start goes straight there. The wizards are driven by their automatic
// "Weiter" message, posted from outside by kalvar-post as a setup program
// would, and by the keyboard where a page wants an entry.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_fixture.h"
#include "engine/dialer_pbk_manager.h"
#include "engine/dialer_settings.h"
#include "platform/registry/registry.h"

namespace kalvar::test {
namespace {

const char kConfigurationWizardTitle[] = "^Norlit Kalvar - Systemeinstellungen$";
const char kConfigurationWizardClass[] = "TKVSysConfigWizard";
const char kSignUpTitle[] = "^Norlit Kalvar - Anmeldung$";
const char kSignUpClass[] = "TKVAnmeldeWizard";
const char kAutoNext[] = "0x6543";

class KalvarFirstStart : public KalvarE2E {
 protected:
  bool SeedStore() const override { return false; }

  void SetUp() override {
    KalvarE2E::SetUp();
    // Nothing of an earlier test of this process: the store is new.
    RegDeleteTree(HKEY_CURRENT_USER, cDialDef_BasicPath());
    // The dial-in tables come with the sign-up.
    std::filesystem::remove(installation.ProgramDir() + "timetable.dat");
    std::filesystem::remove(installation.ProgramDir() + "pooltable.dat");
  }

  static bool AutoNext(const char* windowClass) {
    return RunTool("kalvar-post", {windowClass, kAutoNext}).status == 0;
  }

  // What the window shows, as the X server has it.
  static std::string Picture(const std::string& window) {
    return RunCommand({"xwd", "-silent", "-id", window}).out;
  }

  // Waits until the window shows something other than before, then until it
  // has settled (a blinking cursor never settles: then after a moment).
  // The picture it settled on; "" when nothing changed.
  static std::string AwaitNewPicture(const std::string& window, const std::string& before) {
    std::string now;
    if (!WaitFor([&] {
          now = Picture(window);
          return !now.empty() && now != before;
        }))
      return "";
    for (int i = 0; i < 10; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      const std::string next = Picture(window);
      if (next == now) break;
      now = next;
    }
    return now;
  }

  // Posts "Weiter" until the window is gone (a step that is busy ignores
  // it); a box the program asks meanwhile is answered with its default.
  static bool NextUntilGone(const char* windowClass, const std::string& title) {
    return WaitFor(
        [&] {
          if (VisibleWindows(title).empty()) return true;
          for (const std::string& box : VisibleWindows("^Norlit Kalvar$"))
            if (box != FindMainWindow()) PressKey(box, "Return");
          AutoNext(windowClass);
          return false;
        },
        kHangBound, std::chrono::milliseconds(500));
  }

  // The configuration wizard from its welcome page to its end: ISDN (the
  // preselected kind), the first ISDN device of the service, no outside line,
  // no preselection, the dial test.
  void RunConfigurationWizard(KalvarProcess& kalvar) {
    const std::string wizard = AwaitWindow(kalvar, kConfigurationWizardTitle);
    ASSERT_FALSE(wizard.empty()) << Shown(kalvar);
    std::string shown = AwaitNewPicture(wizard, "");
    for (int page = 1; page <= 2; ++page) {
      ASSERT_TRUE(AutoNext(kConfigurationWizardClass)) << Shown(kalvar);
      shown = AwaitNewPicture(wizard, shown);
      ASSERT_FALSE(shown.empty()) << "page " << page << Shown(kalvar);
    }
    // The device list has the keyboard and no device chosen yet.
    ASSERT_TRUE(PressKey(wizard, "Down"));
    ASSERT_FALSE(AwaitNewPicture(wizard, shown).empty()) << Shown(kalvar);
    ASSERT_TRUE(NextUntilGone(kConfigurationWizardClass, kConfigurationWizardTitle))
        << Shown(kalvar);
  }

  // The sign-up wizard: the welcome page, then the account typed in.
  void SignUp(KalvarProcess& kalvar, const std::string& user, const std::string& password) {
    const std::string wizard = AwaitWindow(kalvar, kSignUpTitle);
    ASSERT_FALSE(wizard.empty()) << Shown(kalvar);
    const std::string welcome = AwaitNewPicture(wizard, "");
    ASSERT_TRUE(AutoNext(kSignUpClass));
    ASSERT_FALSE(AwaitNewPicture(wizard, welcome).empty()) << Shown(kalvar);
    // The user name has the keyboard; Return is "Weiter".
    ASSERT_TRUE(RunCommand({"xdotool", "windowfocus", "--sync", wizard}).status == 0);
    ASSERT_EQ(RunCommand({"xdotool", "type", "--delay", "20", user}).status, 0);
    ASSERT_EQ(RunCommand({"xdotool", "key", "Tab"}).status, 0);
    ASSERT_EQ(RunCommand({"xdotool", "type", "--delay", "20", password}).status, 0);
    ASSERT_EQ(RunCommand({"xdotool", "key", "Return"}).status, 0);
    ASSERT_TRUE(NextUntilGone(kSignUpClass, kSignUpTitle)) << Requests() << Shown(kalvar);
  }

  // What the provider was asked, for a failed step.
  std::string Requests() {
    std::string out = "\n--- provider requests:";
    for (const RecordedRequest& r : installation.Provider().Requests())
      out += "\n" + r.method + " " + r.target + " " + r.body.substr(0, 300);
    return out;
  }
};

TEST_F(KalvarFirstStart, WizardsLeadToTheMainWindowAndTheNextStartGoesStraightThere) {
  {
    KalvarProcess kalvar;
    ASSERT_TRUE(kalvar.Start(installation));
    RunConfigurationWizard(kalvar);
    if (HasFatalFailure()) return;
    TDialerInternalSettings internal;
    internal.Load();
    EXPECT_TRUE(internal.DialTestOk);
    EXPECT_EQ(internal.GlobalDialerMode, 0);
    SignUp(kalvar, "demo", "geheim");
    if (HasFatalFailure()) return;
    const std::string window = AwaitMainWindow(kalvar);
    ASSERT_FALSE(window.empty()) << Shown(kalvar);
    std::string last;
    RASDef_TRASUserList::LoadLastUser(cDialDef_BasicPath(), last);
    EXPECT_EQ(last, "demo");
    EXPECT_TRUE(std::filesystem::exists(installation.ProgramDir() + "timetable.dat"))
        << Requests() << Shown(kalvar);
    // The test connections of both wizards are gone; the main window dials
    // on its own at start only when the user asks for it.
    ASSERT_TRUE(ClickAt(window, kQuitButton));
    EXPECT_EQ(kalvar.Wait(), 0) << Shown(kalvar);
  }
  KalvarProcess again;
  ASSERT_TRUE(again.Start(installation));
  const std::string window = AwaitMainWindow(again);
  ASSERT_FALSE(window.empty()) << Shown(again);
  EXPECT_TRUE(VisibleWindows(kConfigurationWizardTitle).empty());
  EXPECT_TRUE(VisibleWindows(kSignUpTitle).empty());
  again.Signal(SIGTERM);
  EXPECT_EQ(again.Wait(), 0) << Shown(again);
}

// A sign-up whose dial-in fails (the device reports an error) ends the
// program; the failed dial clears the passed dial test, so the next start
// begins with the configuration wizard again.
TEST_F(KalvarFirstStart, FailedSignUpDialInMakesTheNextStartConfigureAgain) {
  {
    KalvarProcess kalvar;
    ASSERT_TRUE(kalvar.Start(installation));
    RunConfigurationWizard(kalvar);
    if (HasFatalFailure()) return;
    ASSERT_FALSE(AwaitWindow(kalvar, kSignUpTitle).empty()) << Shown(kalvar);
    // From now on every dial fails at the device.
    installation.Rasd().Stop();
    ASSERT_TRUE(installation.Rasd().Start(ReadFile(SourcePath("scripts/demo/rasd.conf")) +
                                          "\n[number *]\nresult=deviceerror\n"));
    SignUp(kalvar, "demo", "geheim");
    if (HasFatalFailure()) return;
    kalvar.Wait();
    EXPECT_FALSE(kalvar.Running()) << Shown(kalvar);
  }
  TDialerInternalSettings internal;
  internal.Load();
  EXPECT_FALSE(internal.DialTestOk);
  KalvarProcess again;
  ASSERT_TRUE(again.Start(installation));
  EXPECT_FALSE(AwaitWindow(again, kConfigurationWizardTitle).empty()) << Shown(again);
  again.Signal(SIGTERM);
  EXPECT_EQ(again.Wait(), 0) << Shown(again);
}

}  // namespace
}  // namespace kalvar::test
