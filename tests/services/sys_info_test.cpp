/*
 * Runs the system check in a prepared environment and compares its findings, its log lines and the
 * report built from them. The SysInfoCheckTest fixture points PATH and the data folders at
 * temporary directories and puts small shell scripts there, while each test starts the RAS service
 * with its own device list before calling CheckSystem. The plain SysInfoTest cases skip the check:
 * they fill a TSysInfo by hand and pass it to the report functions, which read nothing but its
 * fields and, for the tags, an optional TDefaultIni.
 */
#include "services/sys_info.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/dialer_settings.h"
#include "foundation/win_inet_http.h"
#include "platform/shell/shell.h"
#include "support/capture_log.h"
#include "support/rasd_process.h"
#include "support/test_env.h"

using kalvar::test::CaptureLog;
using kalvar::test::MakeTempDir;
using kalvar::test::RasdProcess;

namespace {

// Opening the stream truncates an existing file, so a script can be rewritten during a test. The
// temporary stream is closed at the end of its statement, before the file is made executable.
void WriteFile(const std::string& path, const std::string& text, bool exec = false) {
  std::ofstream(path) << text;
  if (exec) chmod(path.c_str(), 0755);
}

// Compares whole lines, not parts of them: "** Fehler **" is found only where it stands alone on a
// line.
bool Contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

class SysInfoCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = MakeTempDir("sys");
    mkdir((dir + "/bin").c_str(), 0755);
    mkdir((dir + "/share").c_str(), 0755);
    mkdir((dir + "/share/applications").c_str(), 0755);
    // Copied into a string before setenv changes the environment. The check for null is needed
    // because a std::string must not be built from a null pointer.
    oldPath = getenv("PATH") ? getenv("PATH") : "";
    // The test's own bin folder comes first, so its xdg-settings is found before one of the
    // system.
    setenv("PATH", (dir + "/bin:/usr/bin:/bin").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir + "/share").c_str(), 1);
    setenv("KALVAR_PROGRAM_DIR", (MakeTempDir("prog") + "/").c_str(), 1);
    setenv("KALVAR_RAS_DIR", MakeTempDir("ras").c_str(), 1);
    SetBrowser(false);
  }
  void TearDown() override {
    rasd.Stop();
    // PATH belongs to the whole process, and one test narrows it to a single folder, so later
    // tests need the old value back.
    setenv("PATH", oldPath.c_str(), 1);
  }
  // The desktop's default browser: a real program file, or none at all.
  void SetBrowser(bool present) {
    // With a browser the script answers only to exactly "get default-web-browser"; without one it
    // prints nothing and still ends with status 0. The program and its desktop entry exist either
    // way, so the answer alone decides.
    WriteFile(dir + "/bin/xdg-settings",
              present ? "#!/bin/sh\n[ \"$*\" = 'get default-web-browser' ] && echo web.desktop\n"
                      : "#!/bin/sh\nexit 0\n",
              true);
    WriteFile(dir + "/bin/web", "#!/bin/sh\n", true);
    // Exec names the program without a folder, so it has to be looked up through PATH. That is how
    // "web" becomes the full path under the bin folder that the first test expects.
    WriteFile(dir + "/share/applications/web.desktop", "[Desktop Entry]\nExec=web %u\n");
  }

  std::string dir, oldPath;
  RasdProcess rasd;
  CaptureLog log;
};

TEST_F(SysInfoCheckTest, PassesOnAUsableMachineAndLogsEveryFinding) {
  ASSERT_TRUE(rasd.Start("[devices]\nISDN-Adapter=isdn,2\nStandardmodem=modem\n"));
  SetBrowser(true);
  TSysInfo info;
  // A line from an earlier check. The new report must replace it, which the test of element 0
  // below shows.
  info.DeviceReport = {"alt"};
  EXPECT_TRUE(info.CheckSystem(nullptr, &log));
  EXPECT_EQ(info.DefaultBrowser, dir + "/bin/web");
  EXPECT_FALSE(info.IEVersion.empty());
  EXPECT_TRUE(info.WinInetOK);
  EXPECT_TRUE(info.DevicesOK);
  ASSERT_GE(info.DeviceReport.size(), 4u);
  EXPECT_EQ(info.DeviceReport[0], "--- Überprüfung der Verbindungsgeräte ---");

  const WindowsVersion v = GetWindowsVersion();
  const auto lines = log.Lines();
  // Fatal, because the range built below reads six lines from the start.
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(
      std::vector<std::string>(lines.begin(), lines.begin() + 6),
      (std::vector<std::string>{
          " ", " *** Beginne Systemüberprüfung... *** ",
          "Windowsversion: " + info.WindowsVersion + " - Build: " + info.WindowsBuild,
          "Internet Explorer Version: " + info.IEVersion, "Standard-Browser: " + dir + "/bin/web",
          SysInfo_WinInetLine(tWinInetHttp::WinInetLevel())}));
  // Only major and minor are joined, so 5 and 1 would give "5.1"; the build number is a field of
  // its own.
  EXPECT_EQ(info.WindowsVersion, std::to_string(v.major) + "." + std::to_string(v.minor));
  EXPECT_EQ(lines.back(), " *** Die Systemüberprüfung wurde erfolgreich abgeschlossen. *** ");
}

// A missing default browser fails the check although the report only warns.
TEST_F(SysInfoCheckTest, NoDefaultBrowserAloneFailsTheCheck) {
  ASSERT_TRUE(rasd.Start("[devices]\nISDN-Adapter=isdn,2\n"));
  // Nothing to fall back on either: no $BROWSER, x-www-browser or xdg-open.
  unsetenv("BROWSER");
  // Leaves only the test's bin folder, which hides the fallback programs. The script still runs,
  // since its first line names the shell by full path and it uses nothing but shell built-ins.
  setenv("PATH", (dir + "/bin").c_str(), 1);
  TSysInfo info;
  EXPECT_FALSE(info.CheckSystem(nullptr, &log));
  EXPECT_TRUE(info.DefaultBrowser.empty());
  // Proves that the other findings are good, so the browser alone makes the check fail.
  EXPECT_TRUE(info.WinInetOK && info.DevicesOK && !info.IEVersion.empty());
  EXPECT_TRUE(log.Has("Es ist kein Standard-Browser definiert!"));
  EXPECT_EQ(log.Lines().back(),
            " *** Die Systemüberprüfung ist abgeschlossen. Es wurden Fehler entdeckt. *** ");
  const auto report = SysInfo_ReportLines(&info);
  EXPECT_TRUE(Contains(report, "** Warnung **"));
  EXPECT_FALSE(Contains(report, "** Fehler **"));
}

TEST_F(SysInfoCheckTest, FailedDeviceCheckFailsAndReachesTheReport) {
  ASSERT_TRUE(rasd.Start("[service]\ndun_version=4.10.1537\n[devices]\nModem=modem\n"));
  SetBrowser(true);
  TSysInfo info;
  EXPECT_FALSE(info.CheckSystem(nullptr, nullptr));  // no log is fine
  EXPECT_FALSE(info.DevicesOK);
  const auto report = SysInfo_ReportLines(&info);
  // Looks for the device lines as one unbroken run in their original order, not just for each of
  // them somewhere in the report.
  EXPECT_TRUE(std::search(report.begin(), report.end(), info.DeviceReport.begin(),
                          info.DeviceReport.end()) != report.end());
  EXPECT_TRUE(Contains(report, "Das DFÜ-Netzwerk Update 1.3 ist NICHT installiert."));
}

TEST(SysInfoTest, WinInetLinesByLevel) {
  // Levels 1 to 3 map to versions 1.0 to 1.2, and 0 means not installed. Level 7 lies outside the
  // known range and must get the line for an unknown version.
  const std::pair<BYTE, std::string> cases[] = {
      {0, "Die notwendige Systemkomponente \"WININET.DLL\" ist nicht installiert."},
      {1, "Systemkomponente \"WININET.DLL\" ist in der Version 1.0 installiert."},
      {2, "Systemkomponente \"WININET.DLL\" ist in der Version 1.1 installiert."},
      {3, "Systemkomponente \"WININET.DLL\" ist in der Version 1.2 installiert."},
      {7, "Es liegt eine unbekannte Version der Systemkomponente \"WININET.DLL\" vor."},
  };
  for (const auto& [level, line] : cases) EXPECT_EQ(SysInfo_WinInetLine(level), line);
}

TEST(SysInfoTest, AssignCopiesAndClearEmpties) {
  TSysInfo a;
  a.WindowsVersion = "5.1";
  a.WindowsBuild = "2600";
  a.DefaultBrowser = "/usr/bin/web";
  a.IEVersion = "6.0";
  a.DevicesOK = a.WinInetOK = true;
  a.DeviceReport = {"x", "y"};
  TSysInfo b;
  // An old line in the target shows that Assign replaces the list and does not append to it.
  b.DeviceReport = {"old"};
  b.Assign(a);
  EXPECT_EQ(b.WindowsVersion, "5.1");
  EXPECT_EQ(b.WindowsBuild, "2600");
  EXPECT_EQ(b.DefaultBrowser, "/usr/bin/web");
  EXPECT_EQ(b.IEVersion, "6.0");
  EXPECT_TRUE(b.DevicesOK && b.WinInetOK);
  EXPECT_EQ(b.DeviceReport, a.DeviceReport);
  b.Clear();
  EXPECT_TRUE(b.WindowsVersion.empty() && b.WindowsBuild.empty() && b.DefaultBrowser.empty() &&
              b.IEVersion.empty() && b.DeviceReport.empty());
  EXPECT_FALSE(b.DevicesOK || b.WinInetOK);
}

// Only the beginnings of the report paragraphs, compared as prefixes, so the rest of each text may
// change freely.
const char kWinInetBlock[] = "Die gefunden Version der Systemdatei WinInet.dll";
const char kIEBlock[] = "Auf Ihrem Computer ist kein Microsoft Internet Explorer";
const char kBrowserBlock[] = "Auf Ihrem System ist kein WWW-Browser";

TEST(SysInfoTest, ReportBlocksFollowTheFindings) {
  struct Case {
    bool winInet;
    std::string browser, ie;
    bool wantWinInet, wantIE, wantBrowser;
  };
  // In these rows the IE block follows an empty version and the browser block an empty browser.
  // The third row has a bad WinInet but no browser, so only the browser block appears.
  const Case cases[] = {
      {true, "/b", "6.0", false, false, false}, {false, "/b", "6.0", true, false, false},
      {false, "", "6.0", false, false, true},  // the WinInet block needs a browser
      {false, "", "", false, true, true},       {true, "/b", "", false, true, false},
  };
  for (const auto& c : cases) {
    TSysInfo info;
    info.WinInetOK = c.winInet;
    info.DefaultBrowser = c.browser;
    info.IEVersion = c.ie;
    info.DeviceReport = {"GERÄTE"};
    const auto r = SysInfo_ReportLines(&info);
    // Searching backwards from position 0 can match only at the start of the line, which makes
    // this a test for a prefix.
    auto has = [&r](const char* start) {
      return std::any_of(r.begin(), r.end(),
                         [start](const std::string& l) { return l.rfind(start, 0) == 0; });
    };
    SCOPED_TRACE(c.browser + "|" + c.ie + "|" + std::to_string(c.winInet));
    EXPECT_EQ(has(kWinInetBlock), c.wantWinInet);
    EXPECT_EQ(has(kIEBlock), c.wantIE);
    EXPECT_EQ(has(kBrowserBlock), c.wantBrowser);
    // The tag is still unexpanded, because SysInfo_ReportLines is given no ini values.
    EXPECT_EQ(r.front(), " Willkommen zum ___provider___ Systemcheck!");
    EXPECT_EQ(r[2].rfind("Um einen reibungslosen Betrieb Ihres Kalvars", 0), 0u);
    EXPECT_TRUE(Contains(r, "GERÄTE"));
    EXPECT_EQ(r[r.size() - 2].rfind("Da die Installation von Systemkomponenten", 0), 0u);
  }
  // A null pointer is allowed and yields a short error report.
  EXPECT_EQ(SysInfo_ReportLines(nullptr),
            (std::vector<std::string>{"Fehler: Es liegen keine Systeminformationen vor!", " "}));
}

TEST(SysInfoTest, ReportTagsComeFromTheFelderOfDefaultIni) {
  const std::string ini = MakeTempDir("ini") + "/Default.ini";
  // The key is written "Provider" and the tag "___provider___", so the lookup has to ignore case.
  WriteFile(ini, "[Felder]\nProvider=Norlit\n");
  TDefaultIni d;
  ASSERT_TRUE(d.LoadFromFile(ini));
  TSysInfo info;
  const std::string text = SysInfo_ReportText(&info, &d);
  EXPECT_EQ(text.rfind(" Willkommen zum Norlit Systemcheck!\r\n", 0), 0u) << text;
  // No tag may be left anywhere in the text, not only in the greeting.
  EXPECT_EQ(text.find("___"), std::string::npos);
  // Without values the tag is left to the expander's rule: never the value.
  const std::string bare = SysInfo_ReportText(&info, nullptr);
  EXPECT_EQ(bare.find("Norlit Systemcheck"), std::string::npos);
  EXPECT_NE(bare.find("Systemcheck!"), std::string::npos);
}

}  // namespace
