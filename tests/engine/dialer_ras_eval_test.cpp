// The RAS connector's dial as the line reports it: every error the dial-up
// service can give, evaluated by connection kind and system; what a connect
// records; the end report; the hang-up's own rules; connections of other
// programs whose status reports an error.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "engine/dialer_ras_connector.h"
#include "engine/dialer_settings.h"
#include "foundation/dialer_defs.h"
#include "foundation/dialer_msgs.h"
#include "foundation/log_file_thread.h"
#include "platform/kernel/kernel.h"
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
using kalvar::test::RasdProcess;

const WindowsVersion kWin9x{false, 4, 10, 2222};
const WindowsVersion kWinNT4{true, 4, 0, 1381};
const WindowsVersion kWinXP{};

std::string ErrorText(int32_t code) {
  std::string t;
  DialCon_TRASConnector::ClassGetErrorText(code, t);
  return std::to_string(code) + " - " + t;
}

class RasEvalTest : public kalvar::test::RasConnectorFixture {
 protected:
  void SetUp() override {
    DebugLogEnabled = true;
    StartLine(kalvar::test::RasdDialConfig(100), "TRasEvalTest");
    GlobalDialerMode = dmAnalog;
    for (TDialerMode m : {dmISDN, dmAnalog}) {
      DialerGlobalModeSettings.SetAmtziffer(m, "");
      DialerGlobalModeSettings.SetPreselection(m, "");
    }
    MakeConnector();
  }
  // Waits without handing the main thread's queue out: the dial's state
  // notifications stay queued until the test lets them run.
  static void UntilQuiet(const std::function<bool()>& done) {
    for (int i = 0; i < 1500 && !done(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(done());
  }
  bool GotCommandDone() {
    for (const auto& m : got)
      if (std::get<0>(m) == WM_DIALER_CMDDONE) return true;
    return false;
  }
  void UseDevice(TDialerMode mode, const std::string& device) {
    GlobalDialerMode = mode;
    con->ISDN1Device = con->ModemDevice = con->DSLDevice = device;
    con->ISDN2Device.clear();
    con->SaveSettings();
  }
  void HangUpOwn() { con->DisconnectSync(list->OwnConnectionID()); }
  void UntilListEmpty() {
    Until([&] { return list->Count() == 0; });
  }
};

// What the evaluation makes of a failed dial.
enum class Outcome {
  Repeat,       // state 6, a repeatable error
  Alternative,  // state 6, a rejected login with allowance left
  GiveUp,       // state 7 and the connector's own hang-up
  Nothing,      // the end report's state 5 stays
  Refused,      // the dial never started
};

TEST_F(RasEvalTest, EveryErrorOfTheLineIsEvaluatedByKindAndSystem) {
  struct Case {
    const char* what;
    TDialerMode mode;
    const char* device;
    const char* result;  // the line's behaviour for the dial
    int32_t code;
    Outcome outcome;
    const WindowsVersion* version = &kWinXP;
    uint32_t dropError = 0;  // the line drops the pending dial with this error
    int allowance = 0;
    bool wrongPassword = false;
    bool turbo = false;
    bool portTaken = false;
  } cases[] = {
      {"busy", dmAnalog, "Standardmodem", "busy", 676, Outcome::Repeat},
      {"no answer", dmAnalog, "Standardmodem", "noanswer", 678, Outcome::Repeat},
      {"no dial tone", dmAnalog, "Standardmodem", "nodialtone", 680, Outcome::GiveUp},
      {"error of the device", dmISDN, "ISDN-Adapter", "deviceerror", 651, Outcome::Repeat},
      {"PPP ended by the remote side, modem", dmAnalog, "Standardmodem", "pppfail", 734,
       Outcome::Repeat},
      {"PPP ended by the remote side, DSL", dmDSL, "Standardmodem", "pppfail", 734,
       Outcome::Repeat},
      {"port disconnected, DSL", dmDSL, "PPPoE-Adapter", "pppfail", 619, Outcome::Repeat},
      {"port disconnected, ISDN", dmISDN, "PPPoE-Adapter", "pppfail", 619, Outcome::GiveUp},
      {"port disconnected, modem", dmAnalog, "PPPoE-Adapter", "pppfail", 619, Outcome::GiveUp},
      {"rejected login, allowance left", dmISDN, "ISDN-Adapter", "connect", 691,
       Outcome::Alternative, &kWinXP, 0, 1, true},
      {"rejected login, no allowance", dmAnalog, "Standardmodem", "connect", 691, Outcome::GiveUp,
       &kWinXP, 0, 0, true},
      {"remote disconnection, DSL on 9x", dmDSL, "PPPoE-Adapter", "connect", 629, Outcome::Repeat,
       &kWin9x, 629},
      {"remote disconnection, DSL on XP", dmDSL, "PPPoE-Adapter", "connect", 629, Outcome::Nothing,
       &kWinXP, 629},
      {"remote disconnection, ISDN on 9x", dmISDN, "ISDN-Adapter", "connect", 629, Outcome::Nothing,
       &kWin9x, 629},
      {"access denied on NT 4 is a rejected login", dmISDN, "ISDN-Adapter", "connect", 5,
       Outcome::Alternative, &kWinNT4, 5, 1},
      {"access denied on XP is not", dmISDN, "ISDN-Adapter", "connect", 5, Outcome::Nothing,
       &kWinXP, 5, 1},
      {"port already open", dmAnalog, "Standardmodem", "connect", 602, Outcome::Refused, &kWinXP, 0,
       0, false, false, true},
      {"no second channel for Turbo", dmISDN, "Zweiter-ISDN", "connect", 714, Outcome::Refused,
       &kWinXP, 0, 0, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetWindowsVersion(*c.version);
    UseDevice(c.mode, c.device);
    // The line answers after a moment: a notice that comes before the worker
    // has listed the connection is lost (see the disabled test below).
    ASSERT_EQ(
        RasdControl("set", {{"result", c.result}, {"answer", c.dropError ? "600000" : "200"}}), 0u);
    con->ResetAttempts();
    con->AuthAllowance = c.allowance;
    HRASCONN foreign = 0;
    if (c.portTaken) {
      RasdMessage reply;
      ASSERT_EQ(RasdControl("inject",
                            {{"entry", "Fremd"}, {"number", "0301"}, {"device", c.device}}, &reply),
                0u);
      foreign = static_cast<HRASCONN>(reply.GetNum("handle"));
      Until([&] { return list->Count() == 1; });
    }
    got.clear();
    log.Clear();
    ui.Clear();
    ui.PushAnswer(IDOK);
    con->CreateConnection("kunde1", c.wrongPassword ? "falsch" : "geheim", "0301234", c.turbo, wnd);
    if (c.dropError) {
      Until([&] { return OwnHandle() != 0 && GotState(DialCon_csConnecting); });
      ASSERT_EQ(RasdControl("drop", {{"handle", std::to_string(OwnHandle())},
                                     {"error", std::to_string(c.dropError)}}),
                0u);
      Until([&] { return GotState(DialCon_csDisconnected); });
    }
    const std::string text = ErrorText(c.code);
    switch (c.outcome) {
      case Outcome::Repeat:
        Until([&] { return GotState(DialCon_csError); });
        EXPECT_TRUE(log.Has(
            "wird wiederholt. Möglicherweise war bei der Gegenstelle besetzt. (Systemmeldung: " +
            std::to_string(c.code) + ")"));
        EXPECT_TRUE(log.Has("der Einwahlversuch kann wiederholt werden. Fehlermeldung: " + text));
        break;
      case Outcome::Alternative:
        Until([&] { return GotState(DialCon_csError); });
        EXPECT_TRUE(log.Has(
            "Ergebnis der Auswertung: Alternative Verbindung bevorzugen. Umwahl wird initiiert."));
        EXPECT_EQ(con->RejectedLogins.load(), 1);
        break;
      case Outcome::GiveUp:
        Until([&] { return GotState(DialCon_csFatalError); });
        // Given up: the connector hangs the line up itself.
        Until([&] { return GotState(DialCon_csDisconnected); });
        EXPECT_TRUE(log.Has(
            "Es ist ein Fehler aufgetreten, die Einwahl wird abgebrochen. Fehlermeldung: " + text));
        break;
      case Outcome::Nothing: break;
      case Outcome::Refused:
        Until([&] { return GotCommandDone(); });
        ASSERT_EQ(ui.Boxes().size(), 1u);
        EXPECT_NE(
            ui.Boxes()[0].text.find("Der Verbindungsaufbau konnte nicht gestartet werden: " + text),
            std::string::npos)
            << ui.Boxes()[0].text;
        EXPECT_EQ(list->OwnConnection(), nullptr);
        break;
    }
    if (c.outcome != Outcome::Refused && !c.dropError && c.outcome != Outcome::GiveUp) {
      // A failed dial stays on the line until it is hung up; its error is the
      // connection's.
      DialCon_TListReadGuard lock(*list);
      ASSERT_NE(Own(), nullptr);
      EXPECT_EQ(Own()->ErrorText(), text);
    }
    if (OwnState() == DialCon_csError && !c.dropError) HangUpOwn();
    if (foreign) {
      ASSERT_EQ(RasHangUp(foreign), 0u);
    }
    UntilListEmpty();
    // Whatever the evaluation posted has arrived by now.
    EXPECT_EQ(GotState(DialCon_csError),
              c.outcome == Outcome::Repeat || c.outcome == Outcome::Alternative);
    EXPECT_EQ(GotState(DialCon_csFatalError), c.outcome == Outcome::GiveUp);
    ASSERT_EQ(RasdControl("set", {{"result", "connect"}, {"answer", "0"}}), 0u);
  }
}

TEST_F(RasEvalTest, RejectedLoginsCountAcrossTheSeries) {
  UseDevice(dmDSL, "PPPoE-Adapter");
  con->ResetAttempts();
  con->AuthAllowance = 2;
  const DialCon_TConnectionState expected[] = {DialCon_csError, DialCon_csError,
                                               DialCon_csFatalError};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    got.clear();
    con->CreateConnection("kunde1", "falsch", "0301234", false, 0);
    Until([&] { return GotState(expected[i]); });
    EXPECT_EQ(con->RejectedLogins.load(), i + 1);
    if (expected[i] == DialCon_csError) {
      EXPECT_FALSE(GotState(DialCon_csFatalError));
      HangUpOwn();
    }
    UntilListEmpty();
  }
}

// The tick stands still but for what the test adds and one millisecond per
// look of the main thread, so every phase of a dial takes a known time.
class SteppedTick {
 public:
  SteppedTick() {
    SetClock(
        {[this] { return base_ + offset_.load() + (IsMainThread() ? ++looks_ : looks_.load()); },
         nullptr});
  }
  ~SteppedTick() { ResetClock(); }
  void Add(DWORD ms) { offset_ += ms; }

 private:
  const DWORD base_ = 5000000;
  std::atomic<DWORD> offset_{0}, looks_{0};
};

TEST_F(RasEvalTest, ConnectRecordsPhasesDialTimeAndRestartsTheCountersAtAuthentication) {
  UseDevice(dmISDN, "ISDN-Adapter");
  DialerGlobalModeSettings.SetAmtziffer(dmISDN, "0");
  DialerGlobalModeSettings.SetPreselection(dmISDN, "01019");
  ASSERT_TRUE(con->PerfAvailable);
  {
    SteppedTick tick;
    con->CreateConnection("kunde1", "geheim", "12345", false, 0);
    UntilQuiet([&] { return OwnHandle() != 0; });
    // Before the main thread learns of the dial: the counters already show
    // bytes, and seven seconds pass until the connect.
    ASSERT_EQ(
        RasdControl("counters",
                    {{"handle", std::to_string(OwnHandle())}, {"recv", "5000"}, {"sent", "700"}}),
        0u);
    tick.Add(7000);
    Until([&] { return OwnState() == DialCon_csConnected; });

    EXPECT_EQ(con->ReadDialTime(0), 7);
    auto* dl = Own()->RasDialInLog();
    EXPECT_LT(0u, dl->S1);
    EXPECT_LT(dl->S1, dl->S2);
    EXPECT_LT(dl->S2, dl->S3);
    EXPECT_LT(dl->S3, dl->S4);
    std::string query;
    dl->GetQuery(query);
    EXPECT_NE(query.find("&s3=" + std::to_string(dl->S3) + "&s4="), std::string::npos) << query;
  }
  // The counters start at the authentication of the own connection.
  DialCon_TTrafficSample s;
  con->GetStatistics(Own(), s);
  EXPECT_EQ(s.Valid, 1);
  EXPECT_EQ(s.BytesReceived, 0u);
  EXPECT_EQ(s.BytesSent, 0u);

  // Outside-line digits, preselection and number, in the entry and on the line.
  TMagRasEdt edt;
  edt.PhoneBookPath = MagRasPhoneBookPath();
  ASSERT_EQ(edt.GetAllEntryProps(cDialDef_NorlitEntryName()), 0u);
  EXPECT_EQ(edt.LocalPhoneNumber, "00101912345");
  RASCONNSTATUS status;
  ASSERT_EQ(RasGetConnectStatus(OwnHandle(), &status), 0u);
  EXPECT_EQ(status.szPhoneNumber, "00101912345");
  EXPECT_EQ(Own()->Number(), "12345");
  HangUpOwn();
  UntilListEmpty();
}

TEST_F(RasEvalTest, ConnectNoticeWhileDisconnectingOnlyRecordsTheDialTime) {
  UseDevice(dmAnalog, "Standardmodem");
  EXPECT_EQ(con->ReadDialTime(0), -1);
  con->CreateConnection("kunde1", "geheim", "12345", false, 0);
  UntilQuiet([&] { return OwnState() == DialCon_csConnecting; });
  // The hang-up has begun before the main thread gets to the line's notices.
  Own()->SetState(DialCon_csDisconnecting);
  Until([&] { return con->ReadDialTime(0) >= 0; });
  ProcessMessages();
  EXPECT_EQ(OwnState(), DialCon_csDisconnecting);
  EXPECT_EQ(Own()->IPAddress(), "");
  EXPECT_EQ(Own()->StatusText(), "Verbindungstrennung wird eingeleitet...");
  EXPECT_FALSE(GotState(DialCon_csConnected));
  EXPECT_FALSE(log.Has("DFÜ-Verbindung aufgebaut"));
  HangUpOwn();
  UntilListEmpty();
}

TEST_F(RasEvalTest, TurboStateFollowsTheLineNotTheWish) {
  UseDevice(dmISDN, "ISDN-Adapter");
  const struct {
    const char* what;
    bool bundling;  // two channels dialed
    bool wish;      // the connection's Turbo when the notices arrive
    DialCon_TConnectionState state;
  } cases[] = {
      {"wished, one channel", false, true, DialCon_csConnected},
      {"two channels, wish dropped", true, false, DialCon_csConnectedTurbo},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    got.clear();
    con->CreateConnection("kunde1", "geheim", "12345", c.bundling, 0);
    UntilQuiet([&] { return OwnHandle() != 0; });
    Own()->Turbo = c.wish;
    Until([&] {
      return OwnState() == DialCon_csConnected || OwnState() == DialCon_csConnectedTurbo;
    });
    EXPECT_EQ(OwnState(), c.state);
    HangUpOwn();
    UntilListEmpty();
  }
}

TEST_F(RasEvalTest, LineEndReportClearsActive) {
  UseDevice(dmAnalog, "Standardmodem");
  DialAndWaitForTheEnd("12345");
  ASSERT_EQ(OwnState(), DialCon_csConnected);
  const int32_t id = list->OwnConnectionID();
  // Held, so that the check cannot take it away before it is looked at.
  DialCon_TConnection* own = list->Acquire(id);
  ASSERT_NE(own, nullptr);
  EXPECT_TRUE(own->Active);
  ASSERT_EQ(RasdControl("drop", {{"handle", std::to_string(OwnHandle())}}), 0u);
  Until([&] { return own->State == DialCon_csDisconnected; });
  EXPECT_FALSE(own->Active);
  list->Release(id);
  UntilListEmpty();
}

TEST_F(RasEvalTest, ListingThePhoneBookKeepsTheEntryName) {
  TMagRasEdt edt;
  edt.PhoneBookPath = MagRasPhoneBookPath();
  edt.DeviceName = "Standardmodem";
  edt.DeviceType = "modem";
  edt.LocalPhoneNumber = "0900123";
  ASSERT_EQ(edt.PutAllEntryProps("Fremd"), 0u);
  TPhoneBookEntryList entries;
  con->GetPhoneBookEntries(entries);
  EXPECT_EQ(entries.Count(), 2);
  EXPECT_EQ(con->RasCon->EntryName(), cDialDef_NorlitEntryName());
}

// Holds the connector's worker once the dial call has returned, before the
// connection is in the list, until the test lets it go.
class HoldingLog : public CaptureLog {
 public:
  void WriteLn(const std::string& text) override {
    CaptureLog::WriteLn(text);
    if (text.find("Erhaltenes RASAPI-Handle") == std::string::npos) return;
    std::unique_lock<std::mutex> lk(holdM);
    holding = true;
    holdCv.wait_for(lk, std::chrono::seconds(20), [&] { return !hold; });
    holding = false;
  }
  void Release() {
    std::lock_guard<std::mutex> lk(holdM);
    hold = false;
    holdCv.notify_all();
  }
  std::mutex holdM;
  std::condition_variable holdCv;
  bool hold = true, holding = false;
};

// The line may report a dial's states (here all of them, up to the connect)
// before the worker has put the connection into the list; they must not be
// lost, or the connection would stay "connecting" for ever.
TEST_F(RasEvalTest, StatesReportedBeforeTheConnectionIsListedAreNotLost) {
  con.reset();
  HoldingLog holding;
  con = std::make_unique<DialCon_TRASConnector>(list.get(), &holding, wnd);
  Until([&] { return con->Initialized.load(); });
  UseDevice(dmAnalog, "Standardmodem");
  con->CreateConnection("kunde1", "geheim", "12345", false, 0);
  Until([&] {
    std::lock_guard<std::mutex> lk(holding.holdM);
    return holding.holding;
  });
  // The line has connected by now; its notices reach the main thread.
  Until([&] { return holding.Has("Status: 8192"); });
  holding.Release();
  Until([&] { return OwnState() == DialCon_csConnected || OwnState() >= DialCon_csError; });
  EXPECT_EQ(static_cast<int>(OwnState()), DialCon_csConnected);
  if (list->OwnConnection()) HangUpOwn();
  UntilListEmpty();
  con.reset();
}

// ---------------------------------------------------------------------------
// Hang-up

TEST_F(RasEvalTest, OfflineLineOnlyWhenTheLinkWasStillUp) {
  UseDevice(dmAnalog, "Standardmodem");
  DialAndWaitForTheEnd("12345");
  ASSERT_EQ(OwnState(), DialCon_csConnected);
  HangUpOwn();
  EXPECT_TRUE(log.Has("DFÜ-Verbindung getrennt (offline)"));
  UntilListEmpty();

  // Another program ends the line: the check finds the link gone already.
  log.Clear();
  DialAndWaitForTheEnd("12345");
  ASSERT_EQ(OwnState(), DialCon_csConnected);
  const int32_t id = list->OwnConnectionID();
  DialCon_TConnection* own = list->Acquire(id);
  ASSERT_EQ(RasHangUp(OwnHandle()), 0u);
  Until([&] { return own->State == DialCon_csDisconnected; });
  list->Release(id);
  UntilListEmpty();
  EXPECT_TRUE(log.Has("RAS meldet ERROR_INVALID_PORT_HANDLE"));
  EXPECT_FALSE(log.Has("DFÜ-Verbindung getrennt (offline)"));
}

TEST_F(RasEvalTest, HangUpGivesUpAtTheFirstLookPastFiveSeconds) {
  UseDevice(dmAnalog, "Standardmodem");
  DialAndWaitForTheEnd("12345");
  ASSERT_EQ(OwnState(), DialCon_csConnected);
  ASSERT_EQ(RasdControl("set", {{"close", "600000"}}), 0u);  // the port never closes
  // The hang-up runs on a thread of its own, whose tick the test hands out:
  // the wait starts at T, and looks at T + 1000 ... T + 5000, then T + 5001.
  std::atomic<std::thread::id> hanger{};
  std::vector<DWORD> looks;
  const DWORD t = 9000000;
  const DWORD plan[] = {t, t + 1000, t + 2000, t + 3000, t + 4000, t + 5000, t + 5001};
  SetClock({[&]() -> DWORD {
              if (std::this_thread::get_id() != hanger.load()) return t;
              const size_t n = looks.size();
              // Far beyond any limit once the plan is used up.
              const DWORD v = n < std::size(plan) ? plan[n] : t + 100000000;
              looks.push_back(v);
              return v;
            },
            nullptr});
  int32_t code = -1;
  std::thread th([&] {
    hanger = std::this_thread::get_id();
    try {
      con->CallRASHangUp(Own());
    } catch (const DialCon_ERASConnector& e) {
      code = e.ErrorCode;
    }
  });
  th.join();
  ResetClock();
  EXPECT_EQ(code, 12);
  EXPECT_EQ(looks, std::vector<DWORD>(std::begin(plan), std::end(plan)));
  EXPECT_EQ(OwnState(), DialCon_csFatalError);
}

TEST_F(RasEvalTest, StatusErrorOfAnotherProgramsConnectionIsFatal) {
  TMagRasEdt edt;
  edt.PhoneBookPath = MagRasPhoneBookPath();
  edt.DeviceName = "Standardmodem";
  edt.DeviceType = "modem";
  edt.LocalPhoneNumber = "0301";
  ASSERT_EQ(edt.PutAllEntryProps("Fremd"), 0u);
  ASSERT_EQ(RasdControl("set", {{"result", "busy"}}), 0u);
  // Another program's dial that failed and waits for its program to hang up.
  RASDIALPARAMS params;
  RasSetText(params.szEntryName, "Fremd");
  HRASCONN h = 0;
  ASSERT_EQ(RasDial(nullptr, nullptr, &params, 0, nullptr, &h),
            static_cast<DWORD>(ERROR_LINE_BUSY));
  // The state comes first, its error text right after.
  Until([&] {
    return list->Count() == 1 && list->Items(0)->State == DialCon_csFatalError &&
           !list->Items(0)->ErrorText().empty();
  });
  EXPECT_FALSE(list->Items(0)->SelfDialed);
  EXPECT_EQ(list->Items(0)->ErrorText(), ErrorText(676));
  ASSERT_EQ(RasHangUp(h), 0u);
  UntilListEmpty();
}

}  // namespace
