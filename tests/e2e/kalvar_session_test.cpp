// The program from start to end as a user runs it: the real `kalvar` on a
// display of the test's own, dialing through kalvar-rasd, driven with mouse
// clicks and signals, and watched through its log, its windows and the
// dial-up networking service's list of connections.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "e2e/e2e_fixture.h"
#include "platform/ras/mag_ras_api.h"
#include "platform/ras/ras.h"

namespace kalvar::test {
namespace {

const char kDialLine[] = "Benutzer demo (Tarif ISDN-Flat) wählt Nummer ";
const char kConnectedLine[] = ":Verbindung hergestellt\r\n";
const char kDisconnectedLine[] = ":Verbindung getrennt.\r\n";

TEST_F(KalvarE2E, DialsAtStartHangsUpOnTrennenAndEndsWithItsQuitButton) {
  KalvarProcess kalvar;
  ASSERT_TRUE(kalvar.Start(installation));
  const std::string window = AwaitMainWindow(kalvar);
  ASSERT_FALSE(window.empty()) << Shown(kalvar);

  ASSERT_TRUE(AwaitLog(kDialLine)) << Shown(kalvar);
  ASSERT_TRUE(AwaitLog(kConnectedLine)) << Shown(kalvar);
  ASSERT_TRUE(WaitFor([&] { return IsListed(kEntry); })) << Shown(kalvar);
  EXPECT_EQ(installation.LogCount(kDisconnectedLine), 0u);

  ASSERT_TRUE(ClickAt(window, kTrennenButton));
  ASSERT_TRUE(AwaitLog(kDisconnectedLine)) << Shown(kalvar);
  ASSERT_TRUE(WaitFor(NoConnections)) << Shown(kalvar);
  EXPECT_TRUE(kalvar.Running());

  ASSERT_TRUE(ClickAt(window, kQuitButton));
  EXPECT_EQ(kalvar.Wait(), 0) << Shown(kalvar);
  const std::string log = installation.DialingLog();
  EXPECT_TRUE(EndsWithClosingLine(log)) << log;
  // A connection the user ended is not dialed again.
  EXPECT_EQ(installation.LogCount(kDialLine), 1u) << log;
  EXPECT_TRUE(NoConnections());
}

// Quitting while the line is up ends it the way "Trennen" does, logged as
// such, before the program ends.
TEST_F(KalvarE2E, QuitButtonWhileOnlineHangsUpAsTrennenDoes) {
  KalvarProcess kalvar;
  ASSERT_TRUE(kalvar.Start(installation));
  const std::string window = AwaitMainWindow(kalvar);
  ASSERT_FALSE(window.empty()) << Shown(kalvar);
  ASSERT_TRUE(AwaitLog(kConnectedLine)) << Shown(kalvar);
  ASSERT_TRUE(WaitFor([&] { return IsListed(kEntry); })) << Shown(kalvar);

  ASSERT_TRUE(ClickAt(window, kQuitButton));
  EXPECT_EQ(kalvar.Wait(), 0) << Shown(kalvar);
  const std::string log = installation.DialingLog();
  EXPECT_EQ(installation.LogCount(kDisconnectedLine), 1u) << log;
  EXPECT_LT(log.find(kDisconnectedLine), log.find(kClosingLine)) << log;
  EXPECT_TRUE(EndsWithClosingLine(log)) << log;
  EXPECT_TRUE(NoConnections());
}

TEST_F(KalvarE2E, SecondStartBringsTheRunningOneForwardAndEnds) {
  ChangeCommonSettings([](TDialerCommonSettings& s) { s.AutoDialOnStart = false; });
  KalvarProcess first;
  ASSERT_TRUE(first.Start(installation, {"-debug"}));
  const std::string window = AwaitMainWindow(first);
  ASSERT_FALSE(window.empty()) << Shown(first);
  // Out of sight, so that coming forward shows.
  ASSERT_TRUE(ClickAt(window, kMinimizeButton));
  ASSERT_TRUE(WaitFor([] { return FindMainWindow().empty(); })) << Shown(first);
  const size_t starts = installation.LogCount("Betriebssystem:");

  KalvarProcess second;
  ASSERT_TRUE(second.Start(installation));
  EXPECT_EQ(second.Wait(), 0) << second.Output();
  EXPECT_TRUE(
      AwaitLog("TKV_HiddenMainForm.WMShowInstance: Ein zweiter Programmstart wurde übergeben."))
      << Shown(first);
  EXPECT_TRUE(WaitFor([&] { return FindMainWindow() == window; })) << Shown(first);
  // The second start opened no log of its own.
  EXPECT_EQ(installation.LogCount("Betriebssystem:"), starts);
  EXPECT_TRUE(first.Running());

  first.Signal(SIGTERM);
  EXPECT_EQ(first.Wait(), 0) << Shown(first);
  EXPECT_NE(installation.DialingLog().find(kClosingLine), std::string::npos);
}

// SIGTERM is how a session ends the program (and Ctrl+C in a terminal): with
// the main window up and a line connected, and in the watch mode, where the
// program waits in the tray with no main window.
TEST_F(KalvarE2E, EndSignalEndsItCleanlyWithAWindowAndInTheTray) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    bool watchMode;
  } cases[] = {
      {"main window, connected", {}, false},
      {"watch mode, in the tray", {"-watchermode"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t dials = installation.LogCount(kDialLine);
    KalvarProcess kalvar;
    ASSERT_TRUE(kalvar.Start(installation, c.args));
    if (c.watchMode) {
      // The splash screen (the program's title, another size) comes and
      // goes; then no window of the program is shown.
      const std::string title = std::string("^") + kMainTitle + "$";
      ASSERT_TRUE(WaitFor([&] { return !VisibleWindows(title).empty() || !kalvar.Running(); },
                          kHangBound, std::chrono::milliseconds(100)));
      ASSERT_TRUE(kalvar.Running()) << Shown(kalvar);
      EXPECT_TRUE(FindMainWindow().empty()) << Shown(kalvar);
      ASSERT_TRUE(WaitFor([&] { return VisibleWindows(title).empty(); }, kHangBound,
                          std::chrono::milliseconds(100)))
          << Shown(kalvar);
      // Neither the watch mode nor its end dials.
      EXPECT_EQ(installation.LogCount(kDialLine), dials) << Shown(kalvar);
    } else {
      ASSERT_FALSE(AwaitMainWindow(kalvar).empty()) << Shown(kalvar);
      ASSERT_TRUE(WaitFor([&] { return IsListed(kEntry); })) << Shown(kalvar);
    }
    ASSERT_TRUE(kalvar.Running()) << Shown(kalvar);

    kalvar.Signal(SIGTERM);
    EXPECT_EQ(kalvar.Wait(), 0) << Shown(kalvar);
    EXPECT_TRUE(EndsWithClosingLine(installation.DialingLog())) << Shown(kalvar);
    // Its own connection is hung up on the way out.
    EXPECT_TRUE(NoConnections());
  }
}

TEST_F(KalvarE2E, UninstallDeletesTheProgramsEntryAndStartsNothing) {
  ASSERT_TRUE(MagLoadRasApi());
  RASENTRY e;
  e.szDeviceName = "ISDN-Adapter";
  e.szDeviceType = "isdn";
  e.szLocalPhoneNumber = "0191012";
  e.szAutodialDll = installation.ProgramDir() + "libHooklib.so";
  e.szAutodialFunc = "AutoDial";
  ASSERT_EQ(RasSetEntryProperties(nullptr, kEntry, e), 0u);
  RASENTRY other;
  other.szDeviceName = "Standardmodem";
  other.szDeviceType = "modem";
  other.szLocalPhoneNumber = "0192077";
  ASSERT_EQ(RasSetEntryProperties(nullptr, "Andere-Verbindung", other), 0u);
  ASSERT_NE(ReadFile(installation.PhoneBook()).find("[Kalvar-Internet]"), std::string::npos);

  KalvarProcess kalvar;
  ASSERT_TRUE(kalvar.Start(installation, {"-uninstall"}));
  EXPECT_EQ(kalvar.Wait(), 0) << Shown(kalvar);

  const std::string book = ReadFile(installation.PhoneBook());
  EXPECT_EQ(book.find("[Kalvar-Internet]"), std::string::npos) << book;
  EXPECT_NE(book.find("[Andere-Verbindung]"), std::string::npos) << book;
  const std::string log = installation.DialingLog();
  EXPECT_NE(log.find("Der Telefonbucheintrag \"Kalvar-Internet\" wurde gelöscht."),
            std::string::npos)
      << log;
  // No start-up sequence: no version line, no system check, no dial (the
  // store asks for a dial at start).
  EXPECT_EQ(log.find("Programmversion:"), std::string::npos) << log;
  EXPECT_EQ(log.find("wählt Nummer"), std::string::npos) << log;
  EXPECT_EQ(installation.SetupLog().find("Systemüberprüfung"), std::string::npos)
      << installation.SetupLog();
  EXPECT_TRUE(EndsWithClosingLine(log)) << log;
  EXPECT_TRUE(NoConnections());
}

}  // namespace
}  // namespace kalvar::test
