// The command-line clients, run as other programs of the system against the
// test's own kalvar-rasd.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ras/mag_ras_api.h"
#include "platform/ras/ras.h"
#include "platform/registry/registry.h"
#include "support/rasd_process.h"
#include "support/run_tool.h"
#include "support/test_env.h"

namespace {

using kalvar::test::RunTool;
using kalvar::test::ToolRun;

// Each test gets its own daemon, running the fast configuration plus one rule that answers numbers
// starting with 0900 as busy. Log() returns what the dial library from Library() has written
// during the test.
class RasToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = kalvar::test::TestDir() + "/dial.log";
    setenv("RAS_TEST_DIAL_LOG", log_.c_str(), 1);
    ASSERT_TRUE(
        rasd_.Start(std::string(kalvar::test::kRasdFastConfig) + "[number 0900*]\nresult=busy\n"));
  }
  void TearDown() override {
    rasd_.Stop();
    unsetenv("RAS_TEST_DIAL_LOG");
    // Cleared here and not in the test that sets them, because a failed ASSERT leaves the test
    // body early while TearDown still runs.
    unsetenv("KALVAR_WINVER");
    unsetenv("RAS_TEST_AUTODIAL_RESULT");
  }
  std::string Log() { return kalvar::test::ReadFile(log_); }
  std::string Library() { return kalvar::test::BinPath("libras_test_dial.so"); }

  std::string log_;
  kalvar::test::RasdProcess rasd_;
};

TEST_F(RasToolsTest, ADialerScriptWritesItsEntryAndDialsIt) {
  // What a premium-rate dialer does: its own entry straight into the file.
  std::string pbk = RasPhoneBookFile(nullptr);
  // The key Device appears twice in different case, and a blank line stands in the middle of the
  // entry. The blank line must not end the entry, or the number after it would be lost.
  kalvar::test::WriteFile(pbk,
                          "[Erotik 0190]\nMEDIA=rastapi\nDevice=Standardmodem\n\nDEVICE=modem\n"
                          "PhoneNumber=0190666666\n");
  ToolRun dial = RunTool("rasdial", {"Erotik 0190"});
  EXPECT_EQ(0, dial.status) << dial.out;
  EXPECT_NE(std::string::npos, dial.out.find("Verbunden mit Erotik 0190"));

  // The connection outlives the program that dialled it.
  std::vector<RASCONN> conns;
  ASSERT_EQ(0u, RasEnumConnections(&conns));
  ASSERT_EQ(1u, conns.size());
  EXPECT_EQ("Erotik 0190", conns[0].szEntryName);
  RASCONNSTATUS st;
  ASSERT_EQ(0u, RasGetConnectStatus(conns[0].hrasconn, &st));
  EXPECT_EQ("0190666666", st.szPhoneNumber);
  // Without arguments rasdial lists the open connections.
  EXPECT_NE(std::string::npos, RunTool("rasdial", {}).out.find("Erotik 0190"));

  // Entry name and switch are in another case than in the file and in the later call, and both
  // must still match.
  ToolRun hangUp = RunTool("rasdial", {"erotik 0190", "/DISCONNECT"});
  EXPECT_EQ(0, hangUp.status) << hangUp.out;
  // The handle was read before another process hung up, so it now names a connection that is gone.
  EXPECT_EQ(ERROR_INVALID_HANDLE, RasGetConnectStatus(conns[0].hrasconn, &st));
  EXPECT_NE(std::string::npos, RunTool("rasdial", {}).out.find("Keine Verbindungen"));
  // There is nothing left to hang up, which counts as a failure and not as a success.
  EXPECT_EQ(1, RunTool("rasdial", {"Erotik 0190", "/disconnect"}).status);
}

TEST_F(RasToolsTest, RasdialReportsAFailureAndLeavesNoConnection) {
  RASENTRY e;
  e.szDeviceName = "Standardmodem";
  e.szDeviceType = "modem";
  // Matches the 0900 rule from SetUp, so the line is busy and rasdial prints error 676.
  e.szLocalPhoneNumber = "0900123";
  ASSERT_EQ(0u, RasSetEntryProperties(nullptr, "Teuer", e));
  ToolRun r = RunTool("rasdial", {"Teuer", "nutzer", "kennwort"});
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.out.find("Fehler 676"));
  std::vector<RASCONN> conns;
  ASSERT_EQ(0u, RasEnumConnections(&conns));
  EXPECT_TRUE(conns.empty());
  EXPECT_EQ(1, RunTool("rasdial", {"Fehlt"}).status);
  // Exit status 2 stands for wrong arguments, while 1 means that the request was understood but
  // failed.
  EXPECT_EQ(2, RunTool("rasdial", {"Teuer", "/falsch"}).status);
}

TEST_F(RasToolsTest, EntriesWithACustomDialLibraryGoThroughIt) {
  RASENTRY e;
  e.szDeviceName = "ISDN-Adapter";
  e.szDeviceType = "isdn";
  e.szLocalPhoneNumber = "1";
  e.szCustomDialDll = Library();
  ASSERT_EQ(0u, RasSetEntryProperties(nullptr, "Kalvar-Internet", e));

  ToolRun dial = RunTool("rasdial", {"Kalvar-Internet", "kunde", "pw"});
  EXPECT_EQ(0, dial.status) << dial.out;
  // The whole log is compared, so the library was called exactly once and was given the user name
  // from the command line.
  EXPECT_EQ("RasCustomDial Kalvar-Internet user=kunde options=0\n", Log());
  // Hangs up so that the single connection counted further down is the one made by rasphone.
  EXPECT_EQ(0, RunTool("rasdial", {"Kalvar-Internet", "/d"}).status);

  ToolRun dlg = RunTool("rasphone", {"-d", "Kalvar-Internet"});
  EXPECT_EQ(0, dlg.status) << dlg.out;
  EXPECT_NE(std::string::npos, dlg.out.find("RasCustomDialDlg: TRUE, Fehler 0"));
  EXPECT_NE(std::string::npos, Log().find("RasCustomDialDlg Kalvar-Internet\n"));
  std::vector<RASCONN> conns;
  ASSERT_EQ(0u, RasEnumConnections(&conns));
  ASSERT_EQ(1u, conns.size());
  RasHangUp(conns[0].hrasconn);

  // An entry without a library is dialled plainly.
  e.szCustomDialDll.clear();
  ASSERT_EQ(0u, RasSetEntryProperties(nullptr, "Schlicht", e));
  EXPECT_EQ(0, RunTool("rasphone", {"-d", "Schlicht"}).status);
  // The library writes its log on each dial, so a missing name shows that it was not called for
  // this entry.
  EXPECT_EQ(std::string::npos, Log().find("Schlicht"));
  EXPECT_EQ(2, RunTool("rasphone", {"Schlicht"}).status);
}

TEST_F(RasToolsTest, RasautodialCallsTheDefaultEntrysAutodialFunction) {
  ASSERT_TRUE(MagLoadRasApi());
  EXPECT_EQ(1, RunTool("rasautodial", {"www.example.org"}).status);  // no default entry yet

  RASENTRY e;
  e.szDeviceName = "ISDN-Adapter";
  e.szDeviceType = "isdn";
  e.szAutodialDll = Library();
  e.szAutodialFunc = "AutoDial";
  ASSERT_EQ(0u, RasSetEntryProperties(nullptr, "Kalvar-Internet", e));
  ASSERT_TRUE(MagRasSetDefaultEntry("Kalvar-Internet"));
  struct Case {
    const char* result;
    int status;
  } cases[] = {{"0", 0}, {"777", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    setenv("RAS_TEST_AUTODIAL_RESULT", c.result, 1);
    ToolRun r = RunTool("rasautodial", {"www.example.org"});
    EXPECT_EQ(c.status, r.status) << r.out;
    EXPECT_NE(std::string::npos, r.out.find(std::string("Ergebnis ") + c.result));
  }
  // One line for each case. The first run, without a default entry, added nothing.
  EXPECT_EQ("AutoDial Kalvar-Internet\nAutoDial Kalvar-Internet\n", Log());

  // Windows 9x keeps the library in the entry's RemoteAccess profile.
  setenv("KALVAR_WINVER", "9x 4.10", 1);
  // The loop above left 777 here, which would make this run fail.
  setenv("RAS_TEST_AUTODIAL_RESULT", "0", 1);
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("RemoteAccess", true));
  reg.WriteString("InternetProfile", "Alt9x");
  // The leading backslash starts at the root again; without it the path would be taken below the
  // RemoteAccess key opened before.
  ASSERT_TRUE(reg.OpenKey("\\RemoteAccess\\Profile\\Alt9x", true));
  reg.WriteString("AutodialDllName", Library());
  reg.WriteString("AutodialFcnName", "AutoDial");
  ToolRun r = RunTool("rasautodial", {"www.example.org"});
  EXPECT_EQ(0, r.status) << r.out;
  EXPECT_NE(std::string::npos, Log().find("AutoDial Alt9x\n"));
}

}  // namespace
