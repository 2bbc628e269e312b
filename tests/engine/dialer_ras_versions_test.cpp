// The RAS connector on the three Windows families it knows: the platform
// reports Windows 9x, NT 4 or XP, and the connector dials, bundles, watches
// other programs' connections and reads the traffic counters through the
// paths of that system.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "engine/dialer_ras_connector.h"
#include "engine/dialer_settings.h"
#include "foundation/dialer_defs.h"
#include "foundation/log_file_thread.h"
#include "platform/messages/messages.h"
#include "platform/ras/mag_ras_edt.h"
#include "platform/ras/ras.h"
#include "platform/ras/rasd_client.h"
#include "platform/registry/registry.h"
#include "platform/shell/shell.h"
#include "platform/ui/ui.h"
#include "support/capture_log.h"
#include "support/dial_program_folder.h"
#include "support/ras_connector_fixture.h"
#include "support/rasd_process.h"
#include "support/test_env.h"

namespace {

using kalvar::test::CaptureLog;
using kalvar::test::ReadFile;
using kalvar::test::WriteFile;

const char kUnknownKey[] = "Fremdschluessel=1";

class RasVersionsTest : public kalvar::test::RasConnectorFixture {
 protected:
  void SetUp() override {
    StartLine(kalvar::test::RasdDialConfig(100, "", false), "TRasVersionsTest");
    GlobalDialerMode = dmISDN;
    DialerGlobalModeSettings.SetAmtziffer(dmISDN, "");
    DialerGlobalModeSettings.SetPreselection(dmISDN, "");
  }
  // Dials (the wish set once the dial runs, when asked) and waits for the connect.
  void Dial(bool bundling, bool wishLater = false) {
    con->CreateConnection("kunde1", "geheim", "12345", bundling, 0);
    if (wishLater) {
      for (int i = 0; i < 1500 && OwnHandle() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ASSERT_NE(OwnHandle(), 0u);
      Own()->Turbo = true;
    }
    Until([&] {
      const auto s = OwnState();
      return s == DialCon_csConnected || s == DialCon_csConnectedTurbo || s >= DialCon_csError;
    });
  }
  void HangUpOwn() {
    con->DisconnectSync(list->OwnConnectionID());
    Until([&] { return list->OwnConnection() == nullptr; });
  }
  TMagRasEdt OwnEntry() {
    TMagRasEdt edt;
    edt.PhoneBookPath = MagRasPhoneBookPath();
    EXPECT_EQ(edt.GetAllEntryProps(cDialDef_NorlitEntryName()), 0u);
    return edt;
  }
  // A key of the program's section that the entry editor does not know.
  void AddUnknownKeyToTheOwnSection() {
    const std::string file = RasPhoneBookFile(nullptr);
    std::string text = ReadFile(file);
    const std::string header = "[" + cDialDef_NorlitEntryName() + "]";
    const size_t at = text.find(header);
    ASSERT_NE(at, std::string::npos) << text;
    const size_t eol = text.find('\n', at);
    ASSERT_NE(eol, std::string::npos);
    text.insert(eol + 1, std::string(kUnknownKey) + "\n");
    WriteFile(file, text);
  }
  uint32_t Received(DialCon_TConnection* c) {
    DialCon_TTrafficSample s;
    con->GetStatistics(c, s);
    EXPECT_EQ(s.Valid, 1);
    return s.BytesReceived;
  }
};

TEST_F(RasVersionsTest, DialsThroughThePathsOfEachSystem) {
  const struct {
    const char* name;
    WindowsVersion version;
    // A dial without Turbo: subentries of the entry, whether the entry was
    // written afresh (an unknown key of its section gone), the redial
    // attempts (the phone-book tuning of Windows 2000 and later).
    size_t plainSubEntries;
    bool unknownKeyKept;
    DWORD redialAttempts;
    // Windows 9x: the entry went out to "entry.dun" and back, and the hook
    // library is named in the registry, as Windows 9x has no custom dial.
    bool exportedEntry;
    // Turbo wished once the dial runs on one channel.
    DialCon_TConnectionState wishOnly;
    // Another program's connection: its number from its entry (9x) or the line.
    const char* foreignNumber;
    // With no connection at all the totals are not read on Windows 9x.
    bool idleTotals;
  } cases[] = {
      {"Windows 9x",
       {false, 4, 10, 2222},
       0,
       false,
       3,
       true,
       DialCon_csConnectedTurbo,
       "0301111",
       false},
      {"Windows NT 4",
       {true, 4, 0, 1381},
       0,
       false,
       3,
       false,
       DialCon_csConnected,
       "0302222",
       true},
      {"Windows XP", {true, 5, 1, 2600}, 2, true, 0, false, DialCon_csConnected, "0302222", true},
  };
  const std::string entry = cDialDef_NorlitEntryName();
  const std::string profile = "RemoteAccess\\Profile\\" + entry;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetWindowsVersion(c.version);
    setenv("KALVAR_RAS_DIR", kalvar::test::MakeTempDir("ras").c_str(), 1);
    std::filesystem::remove(programDir + "entry.dun");
    TRegistry().DeleteKey("RemoteAccess\\Profile");
    {
      TMagRasEdt fremd;
      fremd.DeviceName = "Standardmodem";
      fremd.DeviceType = "modem";
      fremd.LocalPhoneNumber = "0301111";
      ASSERT_EQ(fremd.PutAllEntryProps("Fremd"), 0u);
    }
    con = std::make_unique<DialCon_TRASConnector>(list.get(), &log, wnd);
    Until([&] { return con->Initialized.load(); });
    EXPECT_EQ(con->RnaExportEntry != nullptr, c.exportedEntry);
    AddUnknownKeyToTheOwnSection();
    con->ISDN1Device = "ISDN-Adapter";
    con->ISDN2Device = "Zweiter-ISDN";
    con->SaveSettings();

    // One channel.
    Dial(false);
    ASSERT_EQ(OwnState(), DialCon_csConnected);
    {
      const TMagRasEdt edt = OwnEntry();
      EXPECT_EQ(edt.SubEntries.size(), c.plainSubEntries);
      EXPECT_EQ(edt.DialMode, 0u);
      EXPECT_EQ(edt.RedialCount, c.redialAttempts);
      EXPECT_EQ(edt.CustomDialDll, c.exportedEntry ? "" : programDir + "libHooklib.so");
      EXPECT_EQ(ReadFile(RasPhoneBookFile(nullptr)).find(kUnknownKey) != std::string::npos,
                c.unknownKeyKept);
    }
    TRegistry reg;
    if (c.exportedEntry) {
      const std::string dun = ReadFile(programDir + "entry.dun");
      EXPECT_NE(dun.find("Multilink=no"), std::string::npos) << dun;
      EXPECT_EQ(dun.find("[Line_0]"), std::string::npos) << dun;
      ASSERT_TRUE(reg.OpenKey(profile, false));
      EXPECT_EQ(reg.ReadString("AutodialDllName"), programDir + "libHooklib.so");
      EXPECT_EQ(reg.ReadString("AutodialFcnName"), "AutoDial");
      EXPECT_EQ(reg.ReadInteger("EnableAutoDisconnect"), 0);
      EXPECT_EQ(reg.ReadInteger("EnableExitDisconnect"), 1);
      reg.CloseKey();
    } else {
      EXPECT_FALSE(std::filesystem::exists(programDir + "entry.dun"));
      EXPECT_FALSE(reg.KeyExists(profile));
    }

    // Another program's connection beside it, and the counters of both.
    RasdMessage reply;
    ASSERT_EQ(RasdControl("inject",
                          {{"entry", "Fremd"}, {"number", "0302222"}, {"device", "Standardmodem"}},
                          &reply),
              0u);
    const HRASCONN foreign = static_cast<HRASCONN>(reply.GetNum("handle"));
    Until([&] { return list->Count() == 2 && list->Items(1)->State == DialCon_csConnected; });
    DialCon_TConnection* other = list->Items(1);
    EXPECT_EQ(other->Number(), c.foreignNumber);
    ASSERT_EQ(
        RasdControl("counters",
                    {{"handle", std::to_string(OwnHandle())}, {"recv", "5000"}, {"sent", "700"}}),
        0u);
    ASSERT_EQ(RasdControl("counters",
                          {{"handle", std::to_string(foreign)}, {"recv", "1000"}, {"sent", "100"}}),
              0u);
    EXPECT_EQ(Received(Own()), 5000u);
    EXPECT_EQ(Received(other), 1000u);
    EXPECT_GE(Received(nullptr), 6000u);
    ASSERT_EQ(RasHangUp(foreign), 0u);
    HangUpOwn();
    Until([&] { return list->Count() == 0; });
    DialCon_TTrafficSample idle;
    con->GetStatistics(nullptr, idle);
    EXPECT_EQ(idle.Valid == 1, c.idleTotals);

    // Turbo: two channels, whatever the system.
    Dial(true);
    EXPECT_EQ(OwnState(), DialCon_csConnectedTurbo);
    {
      const TMagRasEdt edt = OwnEntry();
      ASSERT_EQ(edt.SubEntries.size(), 2u);
      EXPECT_EQ(edt.SubEntries[1].szDeviceName, "Zweiter-ISDN");
      EXPECT_EQ(edt.DialMode, 1u);
    }
    if (c.exportedEntry) {
      const std::string dun = ReadFile(programDir + "entry.dun");
      EXPECT_NE(dun.find("Multilink=yes"), std::string::npos) << dun;
      EXPECT_NE(dun.find("[Line_0]\r\nName=Zweiter-ISDN\r\nPhone_Number=12345"), std::string::npos)
          << dun;
    }
    HangUpOwn();

    // The wish alone, on one channel.
    log.Clear();
    Dial(false, true);
    EXPECT_EQ(OwnState(), c.wishOnly);
    EXPECT_EQ(log.Has("DFÜ-Verbindung aufgebaut (Online Turbo)"),
              c.wishOnly == DialCon_csConnectedTurbo);
    HangUpOwn();
    Until([&] { return list->Count() == 0; });
    con.reset();
  }
}

}  // namespace
