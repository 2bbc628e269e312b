// The demo's seeding tool, run as the run command runs it, against a real
// dial-up networking service and the test's registry store; what it stored is
// read back through the engine's settings classes, as the program reads it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/dialer_common_settings.h"
#include "engine/dialer_con_control.h"
#include "engine/dialer_pbk_manager.h"
#include "engine/dialer_ras_connector.h"
#include "engine/dialer_settings.h"
#include "foundation/dialer_defs.h"
#include "foundation/log_basis_obj.h"
#include "foundation/reg_hdl.h"
#include "platform/datetime.h"
#include "platform/messages/messages.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"
#include "support/dial_program_folder.h"
#include "support/rasd_process.h"
#include "support/run_tool.h"
#include "support/test_env.h"

namespace kalvar::test {
namespace {

// The catalogue of the demo: one device of every type.
const char kAllDevices[] =
    "[devices]\nISDN-Adapter=isdn,2\nStandardmodem=modem\nPPPoE-Adapter=pppoe\n"
    "[default]\nanswer=0\nstep=0\nclose=0\n";

class DemoSeedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMainThread();
    SetUI(&ui);
    programDir = MakeDialProgramFolder();
    // The demo's own installation file: its base key and password key.
    WriteFile(programDir + "Default.ini", ReadFile(SourcePath("scripts/demo/Default.ini")));
    LoadDialerDefs(programDir + "Default.ini");
    ASSERT_TRUE(DefaultIniHasConstants());
    passwordFile = WriteFile(MakeTempDir("pw") + "/pw", "s3cr3t wort\nsecond line\n");
  }
  void TearDown() override {
    rasd.Stop();
    TRegistry().DeleteKey(cDialDef_BasicPath());
    GlobalDialerMode = dmISDN;
    SetUI(nullptr);
  }

  static std::vector<std::string> Lines(const std::string& out) {
    std::vector<std::string> r;
    size_t pos = 0;
    while (pos < out.size()) {
      size_t nl = out.find('\n', pos);
      if (nl == std::string::npos) nl = out.size();
      r.push_back(out.substr(pos, nl - pos));
      pos = nl + 1;
    }
    return r;
  }

  static std::unique_ptr<RASDef_TRASUserList> Users() {
    auto users = std::make_unique<RASDef_TRASUserList>();
    users->LoadUsers(cDialDef_BasicPath());
    return users;
  }

  // What the program's start-up checks read of the kind's connector.
  struct Connector {
    bool configured = false;
    std::string device;
  };
  Connector ConnectorFor(TDialerMode mode) {
    GlobalDialerMode = mode;
    Log_TLogObject log(false);
    TDialCtrl_Controller ctrl(&log, nullptr);
    auto* ras = dynamic_cast<DialCon_TRASConnector*>(ctrl.Connector);
    EXPECT_NE(ras, nullptr);
    Connector c;
    if (!ras) return c;
    c.configured = ctrl.IsConfigured();
    c.device = mode == dmISDN     ? ras->ISDN1Device
               : mode == dmAnalog ? ras->ModemDevice
                                  : ras->DSLDevice;
    if (mode == dmISDN) {
      EXPECT_EQ(ras->ISDN2Device, ras->ISDN1Device);
    }
    return c;
  }

  ScriptedUI ui;
  RasdProcess rasd;
  std::string programDir, passwordFile;
};

TEST_F(DemoSeedTest, SeedsEveryKindSoThatTheStartUpChecksPass) {
  ASSERT_TRUE(rasd.Start(kAllDevices));
  struct Case {
    const char* kind;
    TDialerMode mode;
    const char* tariff;
    const char* device;
  } cases[] = {
      {"isdn", dmISDN, "ISDN-Flat", "ISDN-Adapter"},
      {"modem", dmAnalog, "Modem-Minute", "Standardmodem"},
      {"dsl", dmDSL, "DSL-Flat", "PPPoE-Adapter"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    TRegistry().DeleteKey(cDialDef_BasicPath());
    ToolRun run =
        RunTool("kalvar-demo-seed", {"--kind", c.kind, "--user", "kunde1", "--password-file",
                                     passwordFile, "--land", "Österreich", "--iso", "AT"});
    ASSERT_EQ(run.status, 0) << run.out;
    std::vector<std::string> out = Lines(run.out);
    ASSERT_EQ(out.size(), 2u) << run.out;
    EXPECT_EQ(out[0].rfind("seeded: ", 0), 0u) << out[0];
    EXPECT_EQ(out[1], std::string("kind=") + c.kind);

    // The account check: a list with the last user in it and a tariff id.
    auto users = Users();
    ASSERT_EQ(users->Count(), 1);
    EXPECT_EQ(users->Items(0)->ID, "kunde1");
    EXPECT_EQ(users->Items(0)->Passwd, "s3cr3t wort");
    EXPECT_EQ(users->Items(0)->TarifID, c.tariff);
    std::string last;
    RASDef_TRASUserList::LoadLastUser(cDialDef_BasicPath(), last);
    EXPECT_EQ(last, "kunde1");

    // The settings check: the kind, its outside line, country and dial test.
    TDialerInternalSettings internal;
    internal.Load();
    EXPECT_EQ(internal.GlobalDialerMode, c.mode);
    EXPECT_TRUE(internal.DialTestOk);
    EXPECT_TRUE(DialerGlobalModeSettings.IsAmtzifferSet(c.mode));
    EXPECT_EQ(DialerGlobalModeSettings.GetAmtziffer(c.mode), "");
    TDialerCommonSettings common;
    common.Load();
    EXPECT_EQ(common.Land, "Österreich");
    EXPECT_EQ(common.LandISOCode, "AT");
    EXPECT_TRUE(common.AutoDialOnStart);
    EXPECT_EQ(common.StartURL, "") << "the start page of \"Default.ini\" applies";

    // The connector the controller chooses, with the device of the kind.
    EXPECT_EQ(
        RegReadString(HKEY_CURRENT_USER, cDialDef_BasicPath() + "\\devices\\ActualConClass", ""),
        "Windows DFÜ-Verbindung");
    Connector con = ConnectorFor(c.mode);
    EXPECT_TRUE(con.configured);
    EXPECT_EQ(con.device, c.device);
  }
}

TEST_F(DemoSeedTest, ARunOnAStoreWithAnAccountChangesNothing) {
  ASSERT_TRUE(rasd.Start(kAllDevices));
  // A query of the empty store stores nothing.
  ToolRun query = RunTool("kalvar-demo-seed", {"--query"});
  EXPECT_EQ(query.status, 3) << query.out;
  EXPECT_EQ(Users()->Count(), 0);
  ToolRun first = RunTool("kalvar-demo-seed", {});
  ASSERT_EQ(first.status, 0) << first.out;
  EXPECT_EQ(Lines(first.out).back(), "kind=isdn");
  auto users = Users();
  ASSERT_EQ(users->Count(), 1);
  EXPECT_EQ(users->Items(0)->ID, "demo");
  EXPECT_EQ(users->Items(0)->Passwd, "geheim");
  EXPECT_EQ(users->Items(0)->TarifID, "ISDN-Flat");

  // The user's later changes.
  users->Items(0)->Passwd = "neu";
  users->SaveUsers(cDialDef_BasicPath());
  TDialerCommonSettings common;
  common.Load();
  common.AutoDialOnStart = false;
  common.Land = "Schweiz";
  common.Save();

  ToolRun again = RunTool("kalvar-demo-seed", {"--kind", "dsl", "--user", "anders"});
  ASSERT_EQ(again.status, 0) << again.out;
  std::vector<std::string> out = Lines(again.out);
  ASSERT_EQ(out.size(), 2u) << again.out;
  EXPECT_EQ(out[0].rfind("kept: ", 0), 0u) << out[0];
  EXPECT_EQ(out[1], "kind=isdn") << "the kind the store holds, not the one asked for";
  query = RunTool("kalvar-demo-seed", {"--query"});
  EXPECT_EQ(query.status, 0) << query.out;
  EXPECT_EQ(Lines(query.out).back(), "kind=isdn");
  users = Users();
  ASSERT_EQ(users->Count(), 1);
  EXPECT_EQ(users->Items(0)->ID, "demo");
  EXPECT_EQ(users->Items(0)->Passwd, "neu");
  common.Load();
  EXPECT_FALSE(common.AutoDialOnStart);
  EXPECT_EQ(common.Land, "Schweiz");
  EXPECT_FALSE(ConnectorFor(dmDSL).configured);
}

TEST_F(DemoSeedTest, FailsWithoutStoringAnAccount) {
  // A catalogue without a DSL adapter.
  ASSERT_TRUE(rasd.Start("[devices]\nStandardmodem=modem\n"));
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {"no device of the kind", {"--kind", "dsl"}, 1},
      {"a named device the service does not have", {"--kind", "modem", "--device", "Faxmodem"}, 1},
      {"unknown kind", {"--kind", "fax"}, 2},
      {"option without its value", {"--user"}, 2},
      {"empty password", {"--password", ""}, 2},
      {"unreadable password file", {"--password-file", programDir + "missing"}, 2},
      {"unknown option", {"--turbo", "1"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ToolRun run = RunTool("kalvar-demo-seed", c.args);
    EXPECT_EQ(run.status, c.status) << run.out;
    EXPECT_EQ(run.out.find("kind="), std::string::npos) << run.out;
    EXPECT_EQ(Users()->Count(), 0);
  }

  // Without the installation's constants the password key is unknown.
  const std::string bare = MakeTempDir("bare");
  setenv("KALVAR_PROGRAM_DIR", bare.c_str(), 1);
  ToolRun run = RunTool("kalvar-demo-seed", {"--kind", "modem"});
  setenv("KALVAR_PROGRAM_DIR", programDir.c_str(), 1);
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_EQ(Users()->Count(), 0);
}

// The demo's dial-in tables, as the run command writes them beside the
// program, must offer the account the tool seeds a number at any hour.
TEST_F(DemoSeedTest, DemoTablesOfferTheSeededAccountANumberAtAnyTime) {
  ASSERT_TRUE(rasd.Start(kAllDevices));
  struct Case {
    const char* kind;
    TDialerMode mode;
    bool turbo;  // the second ISDN channel needs an entry that allows bundling
  } cases[] = {{"isdn", dmISDN, true}, {"modem", dmAnalog, false}, {"dsl", dmDSL, false}};
  // Working day by day and at night, and a Sunday (1 March 2004 is a Monday).
  const TDateTime times[] = {EncodeDateTime(2004, 3, 1, 12, 0, 0),
                             EncodeDateTime(2004, 3, 1, 23, 30, 0),
                             EncodeDateTime(2004, 3, 7, 12, 0, 0)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    TRegistry().DeleteKey(cDialDef_BasicPath());
    ToolRun seed = RunTool("kalvar-demo-seed", {"--kind", c.kind});
    ASSERT_EQ(seed.status, 0) << seed.out;
    std::remove((programDir + "pooltable.dat").c_str());
    ToolRun write =
        RunTool("kalvar-tablewriter",
                {SourcePath(std::string("scripts/demo/timetable-") + c.kind + ".txt"), programDir});
    ASSERT_EQ(write.status, 0) << write.out;

    auto users = Users();
    ASSERT_EQ(users->Count(), 1);
    GlobalDialerMode = c.mode;
    RASDef_TConnectionList table;
    std::string message;
    ASSERT_TRUE(table.LoadDialInTables(message)) << message;
    for (TDateTime t : times) {
      for (bool bundling : {false, c.turbo}) {
        EXPECT_NO_THROW({
          EXPECT_GT(table.SelectCandidates(users->Items(0)->TarifID, bundling, t, c.mode), 0);
          RASDef_TConnectionInfo* entry = table.PickConnection();
          ASSERT_NE(entry, nullptr);
          EXPECT_FALSE(entry->GetNumber().empty());
        }) << "at "
           << t << (bundling ? " with Turbo" : "");
      }
    }
  }
}

}  // namespace
}  // namespace kalvar::test
