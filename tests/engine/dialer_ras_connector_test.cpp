/*
 * Runs the RAS connector against a configurable rasd process and checks what it leaves behind:
 * connection states, log lines, message boxes, registry settings and the phone book entry. The
 * dialing tests set the global GlobalDialerMode, put device names on the connector and save them
 * before they dial. A dial goes on in the background, so a test starts it and then uses Until to
 * wait for a state in the list or for a message in got. RasdControl changes the line's behaviour
 * in the middle of a test, for instance how long a port takes to close. Tests that dial several
 * times wait for an empty list in between, so that the own connection is always the current one.
 */
#include "engine/dialer_ras_connector.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "engine/dialer_settings.h"
#include "foundation/dialer_defs.h"
#include "foundation/dialer_msgs.h"
#include "foundation/log_basis_obj.h"
#include "foundation/log_file_thread.h"
#include "platform/kernel/kernel.h"
#include "platform/messages/messages.h"
#include "platform/ras/ras_phone_book.h"
#include "platform/ras/rasd_client.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"
#include "support/capture_log.h"
#include "support/dial_program_folder.h"
#include "support/ras_connector_fixture.h"
#include "support/rasd_process.h"
#include "support/test_env.h"

namespace fs = std::filesystem;
using kalvar::test::BinPath;
using kalvar::test::MakeTempDir;
using kalvar::test::RasdProcess;

namespace {

using kalvar::test::CaptureLog;

// The remote side answers after a moment, so that the dial-in timings
// (milliseconds from connecting the device to the connect) are never 0.
const std::string kConfig = kalvar::test::RasdDialConfig(50,
                                                         "[number *555]\nresult=busy\n"
                                                         "[number *666]\nresult=noanswer\n"
                                                         "[number *777]\nresult=nodialtone\n"
                                                         "[number *888]\nclose=600\n");

// Dialing 555, 666, 777 or 888 picks the matching number section of kConfig (busy, no answer, no
// dial tone, slow close), while 12345 gets the normal connect.
class RasConnectorTest : public kalvar::test::RasConnectorFixture {
 protected:
  // The mode is a process-wide global, so it is set here again for each test instead of keeping
  // the value of the test before. The connector is not made here, because the tests of the class
  // functions do without one.
  void SetUp() override {
    DebugLogEnabled = true;
    StartLine(kConfig, "TRasConnectorTest");
    GlobalDialerMode = dmISDN;
  }
  void Make() { MakeConnector(); }
  // Dials and waits for a final state of the dial.
  void Dial(const std::string& number, bool turbo) {
    // This user and password pass the line's login; the error test sends others to get error 691.
    con->CreateConnection("kunde1", "geheim", number, turbo, 0);
    // The failure states end the wait as well, so a dial that went wrong shows up in the caller's
    // check of OwnState and does not hold the wait up.
    Until([&] {
      auto s = OwnState();
      return s == DialCon_csConnected || s == DialCon_csConnectedTurbo || s == DialCon_csError ||
             s == DialCon_csFatalError || s == DialCon_csDisconnected;
    });
  }
  // DisconnectSync returns once the hang-up is done, which is why callers check for csDisconnected
  // right afterwards without waiting.
  void HangUpOwn() {
    int32_t id = list->OwnConnectionID();
    con->DisconnectSync(id);
  }
};

TEST_F(RasConnectorTest, SettingsDefaultToOnAndSaveCreatesAllThreeKinds) {
  Make();
  EXPECT_TRUE(con->ISDNSoftCompression && con->ISDNFastLogin && con->AnalogSoftCompression &&
              con->AnalogFastLogin && con->DSLFastLogin);
  EXPECT_TRUE(con->ISDN1Device.empty() && con->ModemDevice.empty() && con->DSLDevice.empty());
  // With every switch at its default of on, ISDN and analog report compression as active, but DSL
  // reports it as off regardless of the switches.
  const struct {
    TDialerMode mode;
    bool softOff;
  } kinds[] = {{dmISDN, false}, {dmAnalog, false}, {dmDSL, true}};
  for (const auto& k : kinds) {
    GlobalDialerMode = k.mode;
    // No kind is ready yet, because no device name has been chosen for it.
    EXPECT_FALSE(con->IsDeviceReady()) << k.mode;
    EXPECT_EQ(con->IsSoftCompressionOff(), k.softOff) << k.mode;
  }

  con->ISDN1Device = "isdn-adapter";  // the device list compares without case
  // Set against the default of on, so that the value read back cannot be mistaken for a default.
  con->AnalogSoftCompression = false;
  con->DSLDevice = "PPPoE-Adapter";
  con->SaveSettings();
  TRegistry reg;
  // All three keys must exist although no modem was chosen: saving writes each kind, not just the
  // current one.
  for (const char* kind : {"isdn", "analog", "dsl"})
    EXPECT_TRUE(reg.KeyExists(cDialDef_BasicPath() + "\\devices\\ras\\" + kind)) << kind;
  ASSERT_TRUE(reg.OpenKey(cDialDef_BasicPath() + "\\devices\\ras\\analog", false));
  EXPECT_EQ(reg.ReadInteger("usesoftcompression"), 0);
  reg.CloseKey();

  // Both members are moved away from what was saved, so the values checked after LoadSettings can
  // only come from the registry.
  con->ISDN1Device.clear();
  con->AnalogSoftCompression = true;
  ASSERT_TRUE(con->LoadSettings());
  EXPECT_EQ(con->ISDN1Device, "isdn-adapter");
  EXPECT_FALSE(con->AnalogSoftCompression);
  GlobalDialerMode = dmISDN;
  // The stored "isdn-adapter" still finds the device listed in other case, so ISDN is ready;
  // analog below is not, since its device name was saved empty.
  EXPECT_TRUE(con->IsDeviceReady());
  GlobalDialerMode = dmAnalog;
  EXPECT_TRUE(con->IsSoftCompressionOff());
  EXPECT_FALSE(con->IsDeviceReady());
  // The other tests of this process share the store.
  TRegistry().DeleteKey(cDialDef_BasicPath() + "\\devices\\ras");
}

TEST_F(RasConnectorTest, SystemCheckReportsOldUpdateAndMissingDevices) {
  std::vector<std::string> report;
  EXPECT_TRUE(DialCon_TRASConnector::ClassSystemCheck(&report, &log));
  EXPECT_EQ(report, (std::vector<std::string>{"Keine Fehler gefunden.", " "}));
  EXPECT_TRUE(log.Has("    Standardmodem"));

  // An old version together with an existing modem, so that only the version can make the check
  // fail. The restart further down turns this round: a newer version with an empty device list.
  ASSERT_TRUE(rasd.Start("[service]\ndun_version=4.10.1537\n[devices]\nModem=modem\n"));
  report.clear();
  EXPECT_FALSE(DialCon_TRASConnector::ClassSystemCheck(&report, nullptr));
  EXPECT_EQ(report,
            (std::vector<std::string>{"** Fehler **",
                                      "Das DFÜ-Netzwerk Update 1.3 ist NICHT installiert.", " "}));

  ASSERT_TRUE(rasd.Start("[service]\ndun_version=4.10.2222\n[devices]\n"));
  report.clear();
  EXPECT_FALSE(DialCon_TRASConnector::ClassIsAvailable());
  EXPECT_FALSE(DialCon_TRASConnector::ClassSystemCheck(&report, nullptr));
  EXPECT_EQ(report, (std::vector<std::string>{
                        "** Fehler **",
                        "Es sind keine logischen DFÜ-Geräte (Modem, ISDN...) installiert!", " "}));
}

TEST_F(RasConnectorTest, StateAndErrorTexts) {
  // A null text means that the wording is left open and the code must merely give some text.
  const struct {
    int32_t code;
    const char* text;
  } errors[] = {{600, "Warten."},
                {676, "Leitung besetzt"},
                {781 + 0, nullptr},
                // Windows' own codes that the error evaluation meets: the
                // rejected login of Windows NT 4, the failed device of DSL.
                {5, "Zugriff verweigert"},
                {31, "Ein an das System angeschlossenes Gerät funktioniert nicht."}};
  for (const auto& e : errors) {
    std::string t;
    DialCon_TRASConnector::ClassGetErrorText(e.code, t);
    if (e.text)
      EXPECT_EQ(t, e.text);
    else
      EXPECT_FALSE(t.empty());
  }
  // State 7 has no text and must leave the string alone. Starting with a word shows this; an empty
  // string could not tell "untouched" from "cleared".
  std::string s = "vorher";
  DialCon_TRASConnector::ClassGetStateText(7, s);
  EXPECT_EQ(s, "vorher");
  // 8192 is RASCS_Connected (0x2000), the final state of a successful dial.
  DialCon_TRASConnector::ClassGetStateText(8192, s);
  EXPECT_EQ(s, "Verbunden/Online");
  std::string name;
  DialCon_TRASConnector::ClassGetName(name);
  EXPECT_EQ(name, "Windows DFÜ-Verbindung");
}

TEST_F(RasConnectorTest, InitWritesThePlaceholderEntryWithTheHookLibrary) {
  Make();
  TMagRasEdt edt;
  edt.PhoneBookPath = MagRasPhoneBookPath();
  // Nothing has been dialed yet, so the entry was written by the start of the connector itself. A
  // result of 0 means success.
  ASSERT_EQ(edt.GetAllEntryProps(cDialDef_NorlitEntryName()), 0u);
  EXPECT_EQ(edt.DeviceName, "ISDN-Adapter");
  EXPECT_EQ(edt.LocalPhoneNumber, "1234567890");
  EXPECT_EQ(edt.UserName, "%");
  EXPECT_EQ(edt.AutoDialDLL, programDir + "libHooklib.so");
  EXPECT_EQ(edt.CustomDialDll, programDir + "libHooklib.so");
  EXPECT_EQ(edt.AutoDialFunc, "AutoDial");
  EXPECT_FALSE(edt.bModemLights);
  // A second start keeps the entry as it is.
  edt.LocalPhoneNumber = "42";
  // If the second start wrote the entry anew, the number would be 1234567890 again instead of 42.
  ASSERT_EQ(edt.PutAllEntryProps(cDialDef_NorlitEntryName()), 0u);
  con.reset();
  Make();
  ASSERT_EQ(edt.GetAllEntryProps(cDialDef_NorlitEntryName()), 0u);
  EXPECT_EQ(edt.LocalPhoneNumber, "42");
}

TEST_F(RasConnectorTest, FullDialRoadPerConnectionKind) {
  // The entry's number is the outside-line digit followed by the dialed number: "0" and "12345"
  // give "012345", an empty digit gives "12345". DSL ignores both and stores "1". Dial mode is 1
  // just for the Turbo row. The second sub-entry exists without Turbo too: ISDN puts its second
  // device there, the modem and DSL repeat their only device.
  const struct {
    TDialerMode mode;
    bool turbo;
    const char* outside;
    const char* entryNumber;
    DialCon_TConnectionState state;
    DWORD dialMode;
    const char* secondDevice;
  } cases[] = {
      {dmISDN, true, "0", "012345", DialCon_csConnectedTurbo, 1, "Zweiter-ISDN"},
      {dmISDN, false, "", "12345", DialCon_csConnected, 0, "Zweiter-ISDN"},
      {dmAnalog, false, "0", "012345", DialCon_csConnected, 0, "Standardmodem"},
      {dmDSL, false, "0", "1", DialCon_csConnected, 0, "PPPoE-Adapter"},
  };
  Make();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entryNumber + std::string(" kind ") + std::to_string(c.mode));
    // Messages of the previous row would otherwise satisfy the check for csConnecting.
    got.clear();
    GlobalDialerMode = c.mode;
    DialerGlobalModeSettings.SetAmtziffer(c.mode, c.outside);
    con->ISDN1Device = "ISDN-Adapter";
    con->ISDN2Device = "Zweiter-ISDN";
    con->ModemDevice = "Standardmodem";
    con->DSLDevice = "PPPoE-Adapter";
    con->ISDNSoftCompression = con->AnalogSoftCompression = true;
    con->SaveSettings();
    Dial("12345", c.turbo);
    ASSERT_EQ(OwnState(), c.state);
    auto* own = Own();
    EXPECT_TRUE(GotState(DialCon_csConnecting));
    // The connection keeps the number as the caller gave it; the outside-line digit goes into the
    // phone book entry only.
    EXPECT_EQ(own->Number(), "12345");
    // A backward search from position 0 can match at the very start only, so this tests for a
    // prefix.
    EXPECT_NE(own->IPAddress().rfind("192.0.2.", 0), std::string::npos);
    std::string query;
    own->DialInLog->GetQuery(query);
    EXPECT_NE(query.find("&type=RAS&ipe=198.51.100."), std::string::npos) << query;

    TMagRasEdt edt;
    edt.PhoneBookPath = MagRasPhoneBookPath();
    ASSERT_EQ(edt.GetAllEntryProps(cDialDef_NorlitEntryName()), 0u);
    EXPECT_EQ(edt.LocalPhoneNumber, c.entryNumber);
    EXPECT_EQ(edt.DialMode, c.dialMode);
    ASSERT_EQ(edt.SubEntries.size(), 2u);
    EXPECT_EQ(edt.SubEntries[1].szDeviceName, c.secondDevice);
    // The dial rewrites number, devices and dial mode of the entry, and the hook function must
    // survive that.
    EXPECT_EQ(edt.AutoDialFunc, "AutoDial");
    // Both compression switches are on here, so the false for DSL comes from the kind of
    // connection.
    EXPECT_EQ(edt.bSoftwareCompression, c.mode != dmDSL);

    HangUpOwn();
    EXPECT_EQ(OwnState(), DialCon_csDisconnected);
    EXPECT_TRUE(log.Has("DFÜ-Verbindung getrennt (offline)"));
    // The next check takes the connection out of the list.
    Until([&] { return list->Count() == 0; });
  }
}

TEST_F(RasConnectorTest, ErrorEvaluationChoosesRepeatOrGivesUp) {
  // Busy and no answer may be repeated and end in csError; a missing dial tone is final. A
  // rejected login (691) depends on the allowance: with 1 the first rejection is still csError,
  // with 0 it is csFatalError at once.
  const struct {
    TDialerMode mode;
    const char* number;
    const char* user;
    int allowance;
    DialCon_TConnectionState state;
    const char* code;
  } cases[] = {
      {dmAnalog, "555", "kunde1", 0, DialCon_csError, "676 - Leitung besetzt"},
      {dmAnalog, "666", "kunde1", 0, DialCon_csError, "678 - Keine Antwort"},
      {dmAnalog, "777", "kunde1", 0, DialCon_csFatalError, "680 - Kein Freizeichen"},
      {dmDSL, "1", "fremd", 1, DialCon_csError, "691 - "},
      {dmDSL, "1", "fremd", 0, DialCon_csFatalError, "691 - "},
  };
  Make();
  con->ModemDevice = "Standardmodem";
  con->DSLDevice = "PPPoE-Adapter";
  con->SaveSettings();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number + std::string(" ") + c.user);
    GlobalDialerMode = c.mode;
    DialerGlobalModeSettings.SetAmtziffer(c.mode, "");
    // Rejected logins are counted across dials, so the count is cleared before each row gets its
    // own allowance.
    con->ResetAttempts();
    con->AuthAllowance = c.allowance;
    con->CreateConnection(c.user, "falsch", c.number, false, 0);
    // A csError or csDisconnected left from the row before would end the waits below at once.
    got.clear();
    Until([&] { return GotState(c.state); });
    if (c.state == DialCon_csFatalError) {
      // Given up: the connector hangs the line up itself.
      Until([&] { return GotState(DialCon_csDisconnected); });
      EXPECT_TRUE(log.Has(std::string("die Einwahl wird abgebrochen. Fehlermeldung: ") + c.code));
    } else {
      // After a repeatable error the connector leaves the line alone: the connection stays listed
      // with its error text until the test hangs it up.
      EXPECT_EQ(Own()->ErrorText().rfind(c.code, 0), 0u) << Own()->ErrorText();
      EXPECT_FALSE(GotState(DialCon_csDisconnecting));
      HangUpOwn();
    }
    Until([&] { return list->Count() == 0; });
  }
}

TEST_F(RasConnectorTest, DialWithoutDeviceFailsBeforeTheLine) {
  Make();
  con->ModemDevice.clear();
  con->SaveSettings();  // no device chosen
  GlobalDialerMode = dmAnalog;
  // The answer is queued before the dial, since the message box opens while the dial is being
  // handled.
  ui.PushAnswer(IDOK);
  con->CreateConnection("kunde1", "geheim", "12345", false, wnd);
  // The dial fails before a connection is listed, so there is no state to wait for; the message
  // that the command is done marks the end.
  Until([&] {
    for (const auto& m : got)
      if (std::get<0>(m) == WM_DIALER_CMDDONE) return true;
    return false;
  });
  EXPECT_EQ(list->Count(), 0);
  ASSERT_FALSE(ui.Boxes().empty());
  EXPECT_NE(ui.Boxes()[0].text.find("Es wurde noch kein DFÜ-Gerät ausgewählt!"), std::string::npos);
}

TEST_F(RasConnectorTest, HangUpWaitsForASlowPortAndTimesOut) {
  Make();
  GlobalDialerMode = dmAnalog;
  DialerGlobalModeSettings.SetAmtziffer(dmAnalog, "");
  con->ModemDevice = "Standardmodem";
  con->SaveSettings();
  Dial("888", false);  // its port needs 600 ms to close
  ASSERT_EQ(OwnState(), DialCon_csConnected);
  // The call has to last until the port has closed, otherwise the state checked next would not be
  // csDisconnected yet.
  HangUpOwn();
  EXPECT_EQ(OwnState(), DialCon_csDisconnected);
  Until([&] { return list->Count() == 0; });

  // A port that stays open: the tick jumps a second per reading, so the wait
  // gives up after a few polls.
  ASSERT_EQ(RasdControl("set", {{"close", "60000"}}), 0u);
  Dial("12345", false);
  ASSERT_EQ(OwnState(), DialCon_csConnected);
  std::atomic<DWORD> tick{1000000};
  // The wait gives up once more than 5000 ms have passed. If it starts at a reading of 1001000,
  // then 1006000 is exactly 5000 later and still waits, and 1007000 ends it. The counter is atomic
  // because other threads may read the clock too.
  SetClock({[&] { return tick += 1000; }, nullptr});
  try {
    // Called directly instead of through DisconnectSync, so that the exception and its error code
    // arrive here.
    con->CallRASHangUp(Own());
    ADD_FAILURE() << "no time-out";
  } catch (const DialCon_ERASConnector& e) {
    EXPECT_EQ(e.ErrorCode, 12);
  }
  EXPECT_EQ(OwnState(), DialCon_csFatalError);
  // The clock function refers to the local tick, so it must be taken out before the test returns.
  ResetClock();
}

// The line drops and its port will not close: the hang-up of the state
// notification times out. That failure stays with the notification (it
// becomes the connection's error) instead of breaking out of whatever
// message loop happens to run it.
TEST_F(RasConnectorTest, FailureWhileANotificationIsHandledBecomesTheConnectionsError) {
  Make();
  GlobalDialerMode = dmAnalog;
  DialerGlobalModeSettings.SetAmtziffer(dmAnalog, "");
  con->ModemDevice = "Standardmodem";
  con->SaveSettings();
  Dial("12345", false);
  ASSERT_EQ(OwnState(), DialCon_csConnected);
  ASSERT_EQ(RasdControl("set", {{"close", "60000"}}), 0u);
  // The tick jumps a second per reading, so the hang-up's wait gives up
  // after a few polls.
  std::atomic<DWORD> tick{1000000};
  SetClock({[&] { return tick += 1000; }, nullptr});
  // The drop comes from the line, so the hang-up that follows is started by the connector's
  // handling of the notice and not by the test.
  ASSERT_EQ(RasdControl("drop", {{"handle", std::to_string(Own()->RasHandle.load())}}), 0u);
  // Until hands out the queued notices, so an exception escaping from their handling would come
  // out here. The wait looks at the error text because the state is set before the text.
  EXPECT_NO_THROW(Until([&] { return !Own()->ErrorText().empty(); }));
  ResetClock();
  EXPECT_EQ(OwnState(), DialCon_csFatalError);
  // The text starts with 12, the same code that CallRASHangUp throws when its wait times out.
  EXPECT_EQ(Own()->ErrorText().rfind("12 - Timeout bei der Verbindungstrennung!", 0), 0u)
      << Own()->ErrorText();
  EXPECT_TRUE(
      log.Has("Fehler bei der Auswertung einer Statusmeldung der DFÜ-Verbindung: Timeout bei der "
              "Verbindungstrennung!"));
}

TEST_F(RasConnectorTest, OtherProgramsConnectionsJoinAndLeaveTheList) {
  Make();
  RasdMessage reply;
  // The line opens a connection that the connector did not dial; it has to find it by its own
  // check of the line.
  ASSERT_EQ(RasdControl("inject",
                        {{"entry", "Fremd"}, {"number", "019012345"}, {"device", "Standardmodem"}},
                        &reply),
            0u);
  const HRASCONN h = static_cast<HRASCONN>(reply.GetNum("handle"));
  Until([&] { return list->Count() == 1 && list->Items(0)->State == DialCon_csConnected; });
  // The list hands out the base type. The cast holds because the connector under test fills this
  // list with RAS connections.
  auto* c = static_cast<DialCon_TRASConnection*>(list->Items(0));
  EXPECT_FALSE(c->SelfDialed);
  EXPECT_EQ(c->RasHandle, h);
  EXPECT_EQ(c->Name(), "Telefonbucheintrag: Fremd - verwendetes Gerät: Standardmodem");
  EXPECT_EQ(c->Number(), "019012345");
  // The list posts its news; it may still be on its way.
  Until([&] {
    for (const auto& m : got)
      if (std::get<0>(m) == WM_DIALER_NEWCONN) return true;
    return false;
  });
  std::string entry;
  con->GetEntryName(c->ID, entry);
  EXPECT_EQ(entry, "Fremd");

  // Hung up behind the connector's back, as the other program would do it, so the removal from the
  // list must again come from the check.
  ASSERT_EQ(RasHangUp(h), 0u);
  Until([&] { return list->Count() == 0; });
}

TEST_F(RasConnectorTest, TrafficCountersOfOwnConnectionAndTotals) {
  Make();
  // Without performance data the connector could not give the samples compared below.
  ASSERT_TRUE(con->PerfAvailable);
  GlobalDialerMode = dmAnalog;
  DialerGlobalModeSettings.SetAmtziffer(dmAnalog, "");
  con->ModemDevice = "Standardmodem";
  con->SaveSettings();
  DialCon_TTrafficSample s;
  Dial("12345", false);
  ASSERT_EQ(OwnState(), DialCon_csConnected);
  auto* own = Own();
  ASSERT_EQ(RasdControl("counters", {{"handle", std::to_string(own->RasHandle.load())},
                                     {"recv", "5000"},
                                     {"sent", "700"}}),
            0u);
  con->GetStatistics(own, s);
  EXPECT_EQ(s.Valid, 1);
  EXPECT_EQ(s.BytesReceived, 5000u);
  EXPECT_EQ(s.BytesSent, 700u);
  // A null connection asks for the totals. They may include more than the own connection, hence
  // "at least" and not "equal".
  con->GetStatistics(nullptr, s);
  EXPECT_EQ(s.Valid, 1);
  EXPECT_GE(s.BytesReceived, 5000u);

  // A connection that is being hung up gives no sample.
  own->State = DialCon_csDisconnecting;
  con->GetStatistics(own, s);
  EXPECT_EQ(s.Valid, 0);
  // Put back so that the real hang-up starts from a connected state.
  own->State = DialCon_csConnected;
  HangUpOwn();
}

TEST_F(RasConnectorTest, PhoneBookListAndDeletion) {
  Make();
  TMagRasEdt edt;
  edt.PhoneBookPath = MagRasPhoneBookPath();
  edt.DeviceName = "Standardmodem";
  edt.DeviceType = "modem";
  edt.LocalPhoneNumber = "0190666";
  // Writes an entry the way another program would, next to the connector's own one.
  ASSERT_EQ(edt.PutAllEntryProps("Fremd"), 0u);
  TPhoneBookEntryList entries;
  con->GetPhoneBookEntries(entries);
  std::vector<std::string> names;
  entries.GetNames(names);
  EXPECT_NE(std::find(names.begin(), names.end(), "Fremd"), names.end());
  for (int i = 0; i < entries.Count(); ++i) {
    const auto& e = entries.Items(i);
    // Reads as "if the entry is Fremd, its number is 0190666"; other entries pass whatever their
    // number is.
    EXPECT_TRUE(e.EntryName != "Fremd" || e.PhoneNumber == "0190666") << e.PhoneNumber;
  }

  // The connector refuses to delete its own entry, which it needs for dialing, and deletes others.
  EXPECT_FALSE(con->DeleteEntry(cDialDef_NorlitEntryName()));
  EXPECT_TRUE(con->DeleteEntry("Fremd"));
  EXPECT_TRUE(log.Has("Der Eintrag \"Fremd\" wurde aus dem Telefonbuch"));
  TPhoneBookEntryList after;
  con->GetPhoneBookEntries(after);
  names.clear();
  after.GetNames(names);
  EXPECT_EQ(names, std::vector<std::string>{cDialDef_NorlitEntryName()});
}

}  // namespace

namespace {

TEST_F(RasConnectorTest, TuneTheEntrySectionOfThePhoneBook) {
  Make();
  const std::string path = MagRasPhoneBookPath();
  const std::string entry = cDialDef_NorlitEntryName();
  // The neighbouring sections hold the same RedialAttempts=3, so a change outside the own section
  // would show. Inside it the modem block gets flow control and protocol switched on, while the
  // isdn block keeps its Compression=0.
  kalvar::test::WriteFile(
      path, "[Anderer]\nRedialAttempts=3\n[" + entry +
                "]\nRedialAttempts=3\nRedialSeconds=60\nBindMsNetClient=1\n"
                "DEVICE=modem\nHwFlowControl=0\nProtocol=0\nDEVICE=isdn\nCompression=0\n"
                "[Danach]\nRedialAttempts=3\n");
  // A link planted where a careless writer puts its temporary copy.
  const std::string victim =
      kalvar::test::WriteFile(MakeTempDir("victim") + "/fremd.txt", "unberührt\n");
  fs::create_symlink(victim, path + ".tmp");
  // Another program is writing the book: the tuning waits for it.
  auto other = std::make_unique<RasPhoneBookLock>(path);
  const std::string before = kalvar::test::ReadFile(path);
  // Runs on a thread of its own, because the test holds the book's lock and would otherwise wait
  // for itself.
  std::thread tune([&] { con->TunePhonebookFile(true); });
  // Leaves the tuning time to reach the lock; a writer that ignored it would have changed the file
  // by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(kalvar::test::ReadFile(path), before);
  // The lock has to go before the join, or the two threads would wait for each other for ever.
  other.reset();
  tune.join();
  EXPECT_EQ(kalvar::test::ReadFile(path),
            "[Anderer]\nRedialAttempts=3\n[" + entry +
                "]\nRedialAttempts=0\nRedialSeconds=10\nBindMsNetClient=0\n"
                "DEVICE=modem\nHwFlowControl=1\nProtocol=1\nDEVICE=isdn\nCompression=0\n"
                "[Danach]\nRedialAttempts=3\n");
  // The rewrite did not write through the link into the file it points to.
  EXPECT_EQ(kalvar::test::ReadFile(victim), "unberührt\n");
  // The book stays private to its user.
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask keeps the permission bits only; 0600 is read and write for the owner and nothing for
  // anyone else.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
