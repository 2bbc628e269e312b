#include "engine/dialer_con_control.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "engine/dialer_ras_connector.h"
#include "engine/dialer_settings.h"
#include "foundation/dialer_defs.h"
#include "foundation/dialer_msgs.h"
#include "foundation/dialer_sync.h"
#include "foundation/log_basis_obj.h"
#include "foundation/log_file_thread.h"
#include "foundation/path_help.h"
#include "foundation/reg_hdl.h"
#include "platform/kernel/kernel.h"
#include "platform/messages/messages.h"
#include "platform/ras/mag_ras_edt.h"
#include "platform/ras/ras.h"
#include "platform/ras/rasd_client.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"
#include "support/capture_log.h"
#include "support/dial_program_folder.h"
#include "support/rasd_process.h"
#include "support/serve_until.h"
#include "support/test_env.h"

namespace fs = std::filesystem;
using kalvar::test::BinPath;
using kalvar::test::MakeTempDir;
using kalvar::test::RasdProcess;

namespace {

using kalvar::test::CaptureLog;

class RecordingTray : public TDialCtrl_TrayAnimation {
 public:
  void AnimateOwnConnection() override { calls.push_back("own"); }
  void AnimateOtherConnection() override { calls.push_back("other"); }
  void StopAnimation() override { calls.push_back("stop"); }
  std::string Last() const { return calls.empty() ? "" : calls.back(); }
  std::vector<std::string> calls;
};

// Everything the controller asks of the dialer watch, recorded.
struct WatchRecord {
  std::atomic<bool> activated{false};
  std::mutex m;
  std::vector<std::tuple<std::string, int32_t, std::string>> newConnections;
  std::vector<std::string> entryNames;
  std::string defaultEntry;
  std::atomic<int> checks{0};
  std::atomic<int> passes{0};  // phone-book states handed over by the watcher
  std::atomic<bool> checkOffMain{false};
  TDialCtrl_WatchCallbacks callbacks;
};

class RecordingWatch : public TDialCtrl_Watch {
 public:
  explicit RecordingWatch(WatchRecord* r) : r_(r) {}
  bool IsActivated() override { return r_->activated; }
  void CheckNewConnection(const std::string& Number, int32_t ID,
                          const std::string& EntryName) override {
    std::lock_guard<std::mutex> lk(r_->m);
    r_->newConnections.emplace_back(Number, ID, EntryName);
  }
  void SetPhoneBookState(const TPhoneBookEntryList& List,
                         const std::string& DefaultEntry) override {
    std::lock_guard<std::mutex> lk(r_->m);
    r_->entryNames.clear();
    List.GetNames(r_->entryNames);
    r_->defaultEntry = DefaultEntry;
    ++r_->passes;
  }
  void CheckPhoneBook() override {
    if (!IsMainThread()) r_->checkOffMain = true;
    ++r_->checks;
  }

 private:
  WatchRecord* r_;
};

class RecordingWatchFactory : public TDialCtrl_WatchFactory {
 public:
  explicit RecordingWatchFactory(WatchRecord* r) : r_(r) {}
  std::unique_ptr<TDialCtrl_Watch> Create(const TDialCtrl_WatchCallbacks& Callbacks) override {
    r_->callbacks = Callbacks;
    return std::make_unique<RecordingWatch>(r_);
  }

 private:
  WatchRecord* r_;
};

// The user's choice in the chooser dialog, played by the test.
class ScriptedChooser : public TDialCtrl_ConnectionChooser {
 public:
  DialCon_TConnection* Choose(DialCon_TConnectionList* Connections) override {
    return Pick ? Pick(Connections) : nullptr;
  }
  std::function<DialCon_TConnection*(DialCon_TConnectionList*)> Pick;
};

using Msg = std::tuple<UINT, WPARAM, LPARAM>;

const char kConfig[] =
    "[devices]\n"
    "ISDN-Adapter=isdn,2\n"
    "Standardmodem=modem\n"
    "PPPoE-Adapter=pppoe\n"
    "[accounts]\n"
    "kunde*=geheim\n"
    "[default]\n"
    "answer=0\nstep=0\nclose=0\nrecv_rate=0\nsend_rate=0\nauth=accounts\n";

class ControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMainThread();
    DebugLogEnabled = true;
    SetUI(&ui);
    programDir = kalvar::test::MakeDialProgramFolder();
    ASSERT_TRUE(rasd.Start(kConfig));
    notify = AllocateHWnd("TCtrlNotify", [this](UINT m, WPARAM w, LPARAM l) -> LRESULT {
      got.emplace_back(m, w, l);
      return 0;
    });
    client = AllocateHWnd("TCtrlClient", [this](UINT m, WPARAM w, LPARAM l) -> LRESULT {
      clientGot.emplace_back(m, w, l);
      return 0;
    });
    SetDialCtrlWatchFactory(&watchFactory);
    GlobalDialerMode = dmAnalog;
    DialerGlobalModeSettings.SetAmtziffer(dmAnalog, "");
  }
  void TearDown() override {
    ctrl.reset();
    FreeDialerTimer();
    SetDialCtrlWatchFactory(nullptr);
    SetDialCtrlConnectionChooser(nullptr);
    DeallocateHWnd(notify);
    DeallocateHWnd(client);
    rasd.Stop();
    SetUI(nullptr);
    ResetClock();
    DebugLogEnabled = false;
    GlobalDialerMode = dmISDN;
    TRegistry().DeleteKey(cDialDef_BasicPath() + "\\devices");
  }
  void Make(bool withDevice = true) {
    ctrl = std::make_unique<TDialCtrl_Controller>(&log, &tray);
    if (withDevice) {
      auto* ras = static_cast<DialCon_TRASConnector*>(ctrl->Connector);
      ras->ModemDevice = "Standardmodem";
      ras->SaveSettings();
    }
  }
  static void Until(const std::function<bool()>& done) {
    ASSERT_TRUE(kalvar::test::ServeUntil(done));
  }
  std::vector<Msg> Of(UINT msg) {
    std::vector<Msg> r;
    for (const auto& m : got)
      if (std::get<0>(m) == msg) r.push_back(m);
    return r;
  }
  std::vector<WPARAM> Params(UINT msg) {
    std::vector<WPARAM> r;
    for (const auto& m : Of(msg)) r.push_back(std::get<1>(m));
    return r;
  }
  // A connection of another program, as the list sees it once connected.
  HRASCONN Inject(const std::string& entry, const std::string& number) {
    RasdMessage reply;
    EXPECT_EQ(
        RasdControl("inject", {{"entry", entry}, {"number", number}, {"device", "Standardmodem"}},
                    &reply),
        0u);
    const size_t before = ctrl->GetConnectionCount();
    Until([&] {
      ProcessMessages();
      return static_cast<size_t>(ctrl->GetConnectionCount()) > before &&
             ctrl->Summary == DialCtrl_ssConnected;
    });
    return static_cast<HRASCONN>(reply.GetNum("handle"));
  }
  void DialOwn() {
    ctrl->Dial("kunde1", "geheim", "12345", false, 0);
    Until([&] { return ctrl->State == DialCon_csConnected || ctrl->State >= DialCon_csError; });
    ASSERT_EQ(ctrl->State, DialCon_csConnected);
  }

  std::string programDir;
  RasdProcess rasd;
  ScriptedUI ui;
  CaptureLog log;
  RecordingTray tray;
  WatchRecord watch;
  RecordingWatchFactory watchFactory{&watch};
  ScriptedChooser chooser;
  HWND notify = 0, client = 0;
  std::vector<Msg> got, clientGot;
  std::unique_ptr<TDialCtrl_Controller> ctrl;
};

TEST_F(ControllerTest, WithoutDialUpNetworkingConstructionFails) {
  ASSERT_TRUE(rasd.Start("[service]\ndun_version=4.10.2222\n[devices]\n"));
  EXPECT_THROW(TDialCtrl_Controller(&log, &tray), std::out_of_range);
}

TEST_F(ControllerTest, StartsIdleWithTheRasConnectorChosenAndRemembered) {
  Make(false);
  ASSERT_EQ(ctrl->Connectors.size(), 1u);
  EXPECT_EQ(ctrl->Connector, ctrl->Connectors[0].get());
  EXPECT_TRUE(ctrl->Connector->Initialized);
  EXPECT_EQ(ctrl->State, DialCon_csDisconnected);
  EXPECT_EQ(ctrl->Summary, DialCtrl_ssNone);
  EXPECT_TRUE(ctrl->IsIdle());
  EXPECT_FALSE(ctrl->IsOnline());

  ctrl->SaveActualConnector();
  EXPECT_EQ(
      RegReadString(HKEY_CURRENT_USER, cDialDef_BasicPath() + "\\devices\\ActualConClass", "?"),
      "Windows DFÜ-Verbindung");

  // A class whose constructor gives nothing is left out.
  ctrl->RegisterConnector({"TNoConnector", [](DialCon_TConnectionList*, Log_TLogObject*, HWND) {
                             return static_cast<DialCon_TConnector*>(nullptr);
                           }});
  EXPECT_EQ(ctrl->Connectors.size(), 1u);
  EXPECT_TRUE(log.Has("Es konnte keine Instanz der Klasse TNoConnector erzeugt werden."));
}

TEST_F(ControllerTest, RegisteringPostsOnlyTheStateBitsAndTheCompressionState) {
  Make();
  ctrl->SetNotifyWindow(client, notify, nullptr);
  ProcessMessages();
  EXPECT_EQ(Params(WM_DIALER_CTRLFLAGS), (std::vector<WPARAM>{1, 1}));
  EXPECT_TRUE(Of(WM_DIALER_CTRLSTATE).empty());
  EXPECT_TRUE(Of(WM_DIALER_CONNSUMMARY).empty());
  ASSERT_EQ(clientGot.size(), 1u);
  EXPECT_EQ(std::get<0>(clientGot[0]), WM_DIALER_COMPRESSION);
  EXPECT_EQ(ctrl->Connector->StatusWindow, client);

  got.clear();
  ctrl->ClearNotifyWindow();
  ctrl->UpdateConnectionSummary();
  ProcessMessages();
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(ctrl->Connector->StatusWindow, HWND(0));
}

TEST_F(ControllerTest, DialIsRefusedWithoutConfigurationOrWithAConnection) {
  Make(false);
  auto expectRefusal = [&](const std::string& text) {
    try {
      ctrl->Dial("kunde1", "geheim", "12345", false, 0);
      ADD_FAILURE() << "no refusal: " << text;
    } catch (const DialCtrl_EConControl& e) {
      EXPECT_EQ(e.Message(), text);
      EXPECT_EQ(e.ErrorCode, 0);
      EXPECT_TRUE(log.Has(text));
    }
  };
  expectRefusal("Die Konfiguration ist nicht vollständig! Bitte überprüfen Sie die Einstellungen.");
  EXPECT_THROW(ctrl->ActualProperties->AverageDialTime(), DialCtrl_EConControl);

  auto* ras = static_cast<DialCon_TRASConnector*>(ctrl->Connector);
  ras->ModemDevice = "Standardmodem";
  ras->SaveSettings();
  EXPECT_EQ(ctrl->ActualProperties->AverageDialTime(), 0);

  ctrl->SetNotifyWindow(client, notify, nullptr);
  const HRASCONN h = Inject("Fremd", "019012345");
  expectRefusal("Es gibt schon eine aktive Verbindung! Es wird keine Einwahl ausgeführt.");
  EXPECT_EQ(ctrl->GetConnectionCount(), 1);
  ASSERT_EQ(RasHangUp(h), 0u);
  Until([&] { return ctrl->GetConnectionCount() == 0; });
}

TEST_F(ControllerTest, ForeignConnectionMakesTheSummaryAndTheTrayFollow) {
  Make();
  ctrl->SetNotifyWindow(client, notify, nullptr);
  const HRASCONN h = Inject("Fremd", "019012345");
  EXPECT_EQ(ctrl->Summary, DialCtrl_ssConnected);
  EXPECT_TRUE(ctrl->IsOnline());
  EXPECT_FALSE(ctrl->IsIdle());
  EXPECT_EQ(ctrl->State, DialCon_csDisconnected);
  EXPECT_EQ(tray.Last(), "other");
  ProcessMessages();
  EXPECT_EQ(Params(WM_DIALER_CONNSUMMARY).back(), 1u);
  EXPECT_TRUE(Of(WM_DIALER_CTRLSTATE).empty());
  // The last state bits: list not empty, connection active.
  EXPECT_EQ(Params(WM_DIALER_CTRLFLAGS).back(), 2u);

  ASSERT_EQ(RasHangUp(h), 0u);
  Until([&] {
    ProcessMessages();
    return ctrl->GetConnectionCount() == 0 && ctrl->Summary == DialCtrl_ssNone;
  });
  EXPECT_TRUE(ctrl->IsIdle());
  EXPECT_EQ(tray.Last(), "stop");
  ProcessMessages();
  EXPECT_EQ(Params(WM_DIALER_CONNSUMMARY).back(), 0u);
  EXPECT_EQ(Params(WM_DIALER_CTRLFLAGS).back(), 1u);
}

TEST_F(ControllerTest, SummaryPriorityAndFailedForeignConnections) {
  Make();
  // Connections of another program in given states; the own one never counts.
  const struct {
    std::vector<DialCon_TConnectionState> states;
    uint8_t summary;
    const char* tray;
  } cases[] = {
      {{DialCon_csDisconnecting, DialCon_csConnecting, DialCon_csConnectedTurbo}, 1, "other"},
      {{DialCon_csDisconnecting, DialCon_csConnecting}, 2, ""},
      {{DialCon_csError, DialCon_csDisconnecting}, 3, ""},
      {{DialCon_csDisconnected, DialCon_csError}, 0, ""},
      {{DialCon_csError, DialCon_csFatalError}, 0, "stop"},
  };
  for (const auto& c : cases) {
    DialCon_TConnectionList& list = *ctrl->Connections;
    std::vector<int32_t> ids;
    for (auto s : c.states) {
      auto* conn = new DialCon_TConnection();
      conn->State = s;
      list.Add(conn);
      ids.push_back(conn->ID);
    }
    tray.calls.clear();
    ctrl->UpdateConnectionSummary();
    EXPECT_EQ(ctrl->Summary, c.summary) << c.states.size();
    EXPECT_EQ(tray.Last(), c.tray) << int(c.summary);
    for (int32_t id : ids) list.RemoveConnection(id);
  }
}

TEST_F(ControllerTest, DialReportsStatesAndHangUpAsksTheOwnerFirst) {
  Make();
  std::vector<uint8_t> stateAtCallback;
  bool allow = false;
  ctrl->SetNotifyWindow(client, notify, [&] {
    stateAtCallback.push_back(ctrl->State);
    return allow;
  });
  ctrl->Disconnect();  // nothing of its own yet: no question
  EXPECT_TRUE(stateAtCallback.empty());

  DialOwn();
  EXPECT_TRUE(ctrl->IsOnline());
  EXPECT_EQ(ctrl->Summary, DialCtrl_ssNone);  // the own connection never counts
  EXPECT_EQ(tray.Last(), "own");
  std::string status;
  ctrl->GetStatusText(status);
  EXPECT_FALSE(status.empty());
  ASSERT_NE(ctrl->ActualProperties->GetConnection(), nullptr);
  EXPECT_TRUE(ctrl->ActualProperties->GetConnection()->SelfDialed);
  ProcessMessages();
  auto states = Params(WM_DIALER_CTRLSTATE);
  // Every step in the order it happened, also when the line had moved on
  // before the main thread got to a report: "connecting", then "connected"
  // (before them only the unknown state of the connection's first report).
  ASSERT_GE(states.size(), 2u);
  EXPECT_EQ(states[states.size() - 2], WPARAM(DialCon_csConnecting));
  EXPECT_EQ(states.back(), WPARAM(DialCon_csConnected));
  for (size_t i = 0; i + 2 < states.size(); ++i)
    EXPECT_EQ(states[i], WPARAM(DialCon_csUnknown)) << i;

  // Traffic: the own connection's counters, and the totals, which never mark
  // themselves valid.
  auto* own = static_cast<DialCon_TRASConnection*>(ctrl->ActualProperties->GetConnection());
  ASSERT_EQ(RasdControl("counters", {{"handle", std::to_string(own->RasHandle.load())},
                                     {"recv", "5000"},
                                     {"sent", "700"}}),
            0u);
  DialCon_TTrafficSample sample;
  ctrl->GetOwnTraffic(sample);
  EXPECT_EQ(sample.Valid, 1);
  EXPECT_EQ(sample.BytesReceived, 5000u);
  EXPECT_EQ(sample.BytesSent, 700u);
  ctrl->GetTrafficTotals(sample);
  EXPECT_EQ(sample.Valid, 0);
  EXPECT_GE(sample.BytesReceived, 5000u);
  EXPECT_GE(sample.BytesSent, 700u);

  // The owner says no: the connection stays.
  ctrl->Disconnect();
  EXPECT_EQ(stateAtCallback, (std::vector<uint8_t>{DialCon_csConnected}));
  EXPECT_EQ(ctrl->GetConnectionCount(), 1);

  allow = true;
  ctrl->Disconnect();
  EXPECT_EQ(stateAtCallback.size(), 2u);
  EXPECT_EQ(ctrl->GetConnectionCount(), 0);  // returns only once it has gone
  EXPECT_EQ(ctrl->State, DialCon_csDisconnected);
  EXPECT_EQ(tray.Last(), "stop");
  EXPECT_TRUE(
      log.Has("TDialCtrl_Controller.NewConnectionState: Zustand \"Disconnected\" angenommen."));
  EXPECT_TRUE(log.Has("Warten auf das Verschwinden der Verbindung beendet."));
  // The final report is sent and may overtake the posted "disconnecting";
  // what is left of that arrives afterwards and must not step back.
  ProcessMessages();
  states = Params(WM_DIALER_CTRLSTATE);
  EXPECT_EQ(states.back(), WPARAM(DialCon_csDisconnected));
  EXPECT_EQ(ctrl->State, DialCon_csDisconnected);
}

TEST_F(ControllerTest, OwnConnectionSnapshotCopiesOnlyTheOwnConnection) {
  // A tick that moves on with every look, so that the phases of the dial each
  // take some milliseconds and the dial-in log has its query.
  std::atomic<DWORD> looks{0};
  SetClock({[&] {
              const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now().time_since_epoch());
              return static_cast<DWORD>(ms.count()) + ++looks;
            },
            nullptr});
  Make();
  DialCtrl_TOwnConnection s;
  s.ID = 99;
  s.ErrorText = "alt";
  EXPECT_FALSE(ctrl->GetOwnConnectionSnapshot(s));
  EXPECT_EQ(s.ID, 0);
  EXPECT_EQ(s.ErrorText, "");

  // Another program's connection is not the own one.
  const HRASCONN foreign = Inject("Fremd", "019012345");
  EXPECT_FALSE(ctrl->GetOwnConnectionSnapshot(s));
  ASSERT_EQ(RasHangUp(foreign), 0u);
  Until([&] { return ctrl->GetConnectionCount() == 0; });

  ctrl->Dial("kunde1", "geheim", "12345", false, 0);
  Until([&] { return ctrl->State == DialCon_csConnected || ctrl->State >= DialCon_csError; });
  ASSERT_EQ(ctrl->State, DialCon_csConnected);
  DialCon_TConnection* own = ctrl->ActualProperties->GetConnection();
  ASSERT_NE(own, nullptr);
  own->SetErrorText("678 - keine Antwort");
  own->Turbo = true;
  ASSERT_TRUE(ctrl->GetOwnConnectionSnapshot(s));
  EXPECT_EQ(s.ID, ctrl->Connections->OwnConnectionID());
  EXPECT_EQ(s.State, DialCon_csConnected);
  EXPECT_EQ(s.StatusText, own->StatusText());
  EXPECT_EQ(s.ErrorText, "678 - keine Antwort");
  EXPECT_TRUE(s.SelfDialed);
  EXPECT_TRUE(s.Turbo);
  EXPECT_EQ(s.Number, "12345");
  EXPECT_EQ(s.IPAddress, own->IPAddress());
  EXPECT_FALSE(s.IPAddress.empty());
  EXPECT_EQ(s.AuthDuration, own->AuthDuration.load());
  EXPECT_GT(s.AuthDuration, 0u);
  std::string query;
  own->DialInLog->GetQuery(query);
  EXPECT_EQ(s.DialInLogQuery, query);
  EXPECT_NE(s.DialInLogQuery.find("&type=RAS&ipe="), std::string::npos) << s.DialInLogQuery;
}

// A connector whose dial-up service has gone throws from its statistics while
// the controller holds the list's read lock. The lock must be left all the
// same: the connector's worker takes the write lock to drop a connection.
TEST_F(ControllerTest, TrafficQueryThatThrowsLeavesTheListLock) {
  Make();
  DialOwn();
  // No service to start on demand either: set before the service goes, or the
  // connector's check may start a new one meanwhile.
  setenv("KALVAR_RASD", "/bin/false", 1);
  rasd.Stop();
  struct Restore {
    std::unique_ptr<TDialCtrl_Controller>& ctrl;
    ~Restore() {
      ctrl.reset();
      unsetenv("KALVAR_RASD");
    }
  } restore{ctrl};

  const struct {
    const char* name;
    std::function<void()> query;
  } cases[] = {
      {"GetOwnTraffic",
       [&] {
         DialCon_TTrafficSample s;
         ctrl->GetOwnTraffic(s);
       }},
      {"GetTrafficTotals",
       [&] {
         DialCon_TTrafficSample s;
         ctrl->GetTrafficTotals(s);
       }},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(c.query(), DialEx_EException) << c.name;
    auto gotIt = std::make_shared<std::promise<void>>();
    std::future<void> got = gotIt->get_future();
    std::thread writer([list = ctrl->Connections.get(), gotIt] {
      DialCon_TListWriteGuard lock(*list);
      gotIt->set_value();
    });
    // A hang detector, not a measurement: a writer that is still waiting after
    // this long never gets the lock. It can never be joined then, so the test
    // ends the process.
    if (got.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ADD_FAILURE() << "the list's lock is still held after a throwing " << c.name;
      std::fflush(stdout);
      std::_Exit(1);
    }
    writer.join();
  }
}

// The controller's readers of the own connection take the list's read lock:
// while another thread writes, they wait (serving the main thread's calls
// meanwhile) instead of reading a list that is being changed.
TEST_F(ControllerTest, OwnConnectionReadersWaitForAWriter) {
  Make();
  DialOwn();
  const struct {
    const char* name;
    std::function<void()> read;
  } readers[] = {
      {"GetConnection", [&] { ctrl->ActualProperties->GetConnection(); }},
      {"AddChannel", [&] { ctrl->AddChannel(); }},
      {"RemoveChannel", [&] { ctrl->RemoveChannel(); }},
  };
  for (const auto& r : readers) {
    SCOPED_TRACE(r.name);
    std::atomic<bool> locked{false}, reading{false}, done{false};
    bool waitedInside = false;
    // The writer calls into the main thread while it holds the lock: the call
    // runs inside the reader when the reader is waiting for the lock, after
    // it when the reader did not wait.
    std::thread writer([&] {
      {
        DialCon_TListWriteGuard lock(*ctrl->Connections);
        locked = true;
        for (int i = 0; i < 1500 && !reading; ++i) Sleep(10);
        Synchronize([&] { waitedInside = reading; });
      }
      done = true;
    });
    while (!locked) Sleep(1);
    reading = true;
    r.read();
    reading = false;
    Until([&] { return done.load(); });
    writer.join();
    EXPECT_TRUE(waitedInside);
  }
  ctrl->Disconnect();
}

TEST_F(ControllerTest, DisconnectSelectTakesTheOnlyConnectionOrAsksTheChooser) {
  Make();
  ctrl->DisconnectSelect();  // none: nothing happens
  Inject("Fremd", "019012345");
  ctrl->DisconnectSelect();  // one: no chooser needed
  EXPECT_EQ(ctrl->GetConnectionCount(), 0);
  EXPECT_TRUE(log.Has(
      "Verbindungstrennung wurde durch den Benutzer eingeleitet: Telefonbucheintrag: Fremd"));

  Inject("Eins", "0301");
  Inject("Zwei", "0302");
  int asked = 0;
  chooser.Pick = [&](DialCon_TConnectionList* list) -> DialCon_TConnection* {
    ++asked;
    return asked == 1 ? nullptr : list->Items(1);  // first cancelled, then the second chosen
  };
  SetDialCtrlConnectionChooser(&chooser);
  ctrl->DisconnectSelect();
  EXPECT_EQ(ctrl->GetConnectionCount(), 2);
  ctrl->DisconnectSelect();
  ASSERT_EQ(ctrl->GetConnectionCount(), 1);
  EXPECT_EQ(ctrl->Connections->Items(0)->Number(), "0301");
  EXPECT_EQ(asked, 2);
}

TEST_F(ControllerTest, DisconnectAllEndsEveryConnectionWhateverTheOwnerSays) {
  Make();
  int asked = 0;
  ctrl->SetNotifyWindow(client, notify, [&] {
    ++asked;
    return false;
  });
  DialOwn();
  Inject("Fremd", "019012345");
  EXPECT_EQ(ctrl->GetConnectionCount(), 2);
  ctrl->DisconnectAll();
  EXPECT_EQ(ctrl->GetConnectionCount(), 0);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(ctrl->State, DialCon_csDisconnected);
}

TEST_F(ControllerTest, NewForeignConnectionGoesToTheWatchUnlessOnDsl) {
  // The phone-book entry the foreign connection uses, so its name is known.
  TMagRasEdt edt;
  edt.PhoneBookPath = MagRasPhoneBookPath();
  edt.DeviceName = "Standardmodem";
  edt.DeviceType = "modem";
  edt.LocalPhoneNumber = "019012345";
  ASSERT_EQ(edt.PutAllEntryProps("Fremd"), 0u);
  Make();
  const struct {
    TDialerMode mode;
    bool checked;
  } cases[] = {{dmISDN, true}, {dmAnalog, true}, {dmDSL, false}};
  for (const auto& c : cases) {
    GlobalDialerMode = c.mode;
    watch.newConnections.clear();
    log.Clear();
    const HRASCONN h = Inject("Fremd", "019012345");
    Until([&] {
      ProcessMessages();
      return !c.checked || !watch.newConnections.empty();
    });
    ProcessMessages();
    EXPECT_EQ(log.Has("Es wurde eine Verbindung zur Nummer 019012345 entdeckt."), c.checked)
        << c.mode;
    if (c.checked) {
      ASSERT_EQ(watch.newConnections.size(), 1u);
      EXPECT_EQ(std::get<0>(watch.newConnections[0]), "019012345");
      EXPECT_EQ(std::get<1>(watch.newConnections[0]), ctrl->Connections->Items(0)->ID.load());
      EXPECT_EQ(std::get<2>(watch.newConnections[0]), "Fremd");
    } else {
      EXPECT_TRUE(watch.newConnections.empty());
    }
    ASSERT_EQ(RasHangUp(h), 0u);
    Until([&] { return ctrl->GetConnectionCount() == 0; });
  }

  // The watch's own hang-up, with the entry removed from the phone book.
  GlobalDialerMode = dmAnalog;
  Inject("Fremd", "019012345");
  const int32_t id = ctrl->Connections->Items(0)->ID;
  watch.callbacks.DisconnectConnection(id, true);
  EXPECT_EQ(ctrl->GetConnectionCount(), 0);
  TPhoneBookEntryList entries;
  ctrl->Connector->GetPhoneBookEntries(entries);
  for (int i = 0; i < entries.Count(); ++i) EXPECT_NE(entries.Items(i).EntryName, "Fremd");
}

// The watcher lists the phone book on its own thread while the connector's
// worker writes the program's entry and dials. Forty entries of other
// programs, each with a premium number and a custom-dial library that notes
// every call, and a watcher passing through them without a pause: no dial
// goes out through one of them (nor hands their library the user's
// password), and the program's entry keeps the program's number.
TEST_F(ControllerTest, WatcherPassesNeverMixIntoADial) {
  const std::string calls = MakeTempDir("customdial") + "/calls.log";
  setenv("RAS_TEST_DIAL_LOG", calls.c_str(), 1);
  for (int i = 0; i < 40; ++i) {
    TMagRasEdt edt;
    edt.PhoneBookPath = MagRasPhoneBookPath();
    edt.DeviceName = "Standardmodem";
    edt.DeviceType = "modem";
    edt.LocalPhoneNumber = "0900" + std::to_string(100000 + i);
    edt.CustomDialDll = BinPath("libras_test_dial.so");
    ASSERT_EQ(edt.PutAllEntryProps("Fremd" + std::to_string(i)), 0u);
  }
  Make();
  std::atomic<bool> stop{false};
  std::thread passes([&] {
    while (!stop) {
      ctrl->Watcher->Resume();
      std::this_thread::yield();
    }
  });
  struct Join {
    std::atomic<bool>& stop;
    std::thread& t;
    ~Join() {
      stop = true;
      t.join();
      unsetenv("RAS_TEST_DIAL_LOG");
    }
  } join{stop, passes};

  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const int passesBefore = watch.passes;
    DialOwn();
    auto* own = static_cast<DialCon_TRASConnection*>(ctrl->ActualProperties->GetConnection());
    ASSERT_NE(own, nullptr);
    std::string entry;
    ctrl->Connector->GetEntryName(own->ID, entry);
    EXPECT_EQ(entry, cDialDef_NorlitEntryName());
    RASCONNSTATUS status;
    ASSERT_EQ(RasGetConnectStatus(own->RasHandle, &status), 0u);
    EXPECT_EQ(status.szPhoneNumber, "12345");
    TMagRasEdt edt;
    edt.PhoneBookPath = MagRasPhoneBookPath();
    ASSERT_EQ(edt.GetAllEntryProps(cDialDef_NorlitEntryName()), 0u);
    EXPECT_EQ(edt.LocalPhoneNumber, "12345");
    EXPECT_EQ(edt.DeviceName, "Standardmodem");
    // The watcher did pass meanwhile.
    Until([&] { return watch.passes > passesBefore; });
    ctrl->Disconnect();
    ASSERT_EQ(ctrl->GetConnectionCount(), 0);
  }
  EXPECT_EQ(kalvar::test::ReadFile(calls), "");
}

// "Default.ini" may give the base path with a closing backslash. The device
// settings, the dial-time history and the chosen connector must still land
// in their keys below it (a doubled separator names no key: the values were
// lost without a word).
TEST_F(ControllerTest, BasePathEndingInABackslashKeepsTheDeviceKeys) {
  const std::string plain = cDialDef_BasicPath();
  const std::string ini = MakeTempDir("defs") + "/Default.ini";
  kalvar::test::WriteFile(ini, "[Konstanten]\ncDialDef_BasicPath=" + plain + "\\\n");
  LoadDialerDefs(ini);
  struct Restore {
    ~Restore() { LoadDialerDefs(GetModuleDir() + "Default.ini"); }
  } restore;
  ASSERT_EQ(cDialDef_BasicPath(), plain + "\\");

  Make();  // chooses the modem and saves the device settings
  auto* ras = static_cast<DialCon_TRASConnector*>(ctrl->Connector);
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, plain + "\\devices\\ras\\analog\\modem", "?"),
            "Standardmodem");
  ras->ModemDevice.clear();
  ASSERT_TRUE(ras->LoadSettings());
  EXPECT_EQ(ras->ModemDevice, "Standardmodem");

  ras->PushDialTime(7);
  EXPECT_EQ(ras->ReadDialTime(0), 7);
  EXPECT_EQ(
      RegReadInteger(HKEY_CURRENT_USER, plain + "\\devices\\ras\\analog\\DialTime\\DialTime_0", -2),
      7);
  EXPECT_EQ(ctrl->ActualProperties->AverageDialTime(), 7);

  ctrl->SaveActualConnector();
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, plain + "\\devices\\ActualConClass", "?"),
            "Windows DFÜ-Verbindung");
}

// Two connections up, of two programs: the system-wide totals count once.
TEST_F(ControllerTest, TrafficTotalsCountTheSystemTotalOnce) {
  Make();
  DialOwn();
  Inject("Fremd", "019012345");
  ASSERT_EQ(RasdControl("counters", {{"recv", "9000"}, {"sent", "900"}}), 0u);
  DialCon_TTrafficSample sample;
  ctrl->GetTrafficTotals(sample);
  EXPECT_EQ(sample.BytesReceived, 9000u);
  EXPECT_EQ(sample.BytesSent, 900u);
}

// The service cannot be reached for a moment (its socket moved aside, and no
// other one may start meanwhile).
class ServiceAway {
 public:
  ServiceAway() : path_(RasdSocketPath()) {
    setenv("KALVAR_RASD", "/bin/false", 1);
    EXPECT_EQ(std::rename(path_.c_str(), (path_ + ".weg").c_str()), 0);
  }
  ~ServiceAway() { Back(); }
  void Back() {
    if (back_) return;
    back_ = true;
    EXPECT_EQ(std::rename((path_ + ".weg").c_str(), path_.c_str()), 0);
    unsetenv("KALVAR_RASD");
  }

 private:
  std::string path_;
  bool back_ = false;
};

// The entry name of a new connection of another program cannot be read: the
// connection must not stay pinned in the list (it could never be removed,
// and every hang-up and the program's end would wait for it for ever).
TEST_F(ControllerTest, NewConnectionWhoseEntryCannotBeReadIsNotLeftPinned) {
  Make();
  RasdMessage reply;
  ASSERT_EQ(RasdControl("inject",
                        {{"entry", "Fremd"}, {"number", "019012345"}, {"device", "Standardmodem"}},
                        &reply),
            0u);
  const HRASCONN h = static_cast<HRASCONN>(reply.GetNum("handle"));
  // The worker takes the connection in; its news wait for the main thread.
  for (int i = 0; i < 3000 && ctrl->GetConnectionCount() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(ctrl->GetConnectionCount(), 1);
  {
    ServiceAway away;
    EXPECT_NO_THROW(ProcessMessages());
  }
  ProcessMessages();
  // The worker's own checks hold the connection for a moment each; a pinned
  // one is never let go.
  Until([&] { return ctrl->Connections->Items(0)->AccessCounter.load() == 0; });
  ASSERT_EQ(RasHangUp(h), 0u);
  Until([&] { return ctrl->GetConnectionCount() == 0; });
}

// A hang-up must end, and take the line down, also after the user chose to
// end the connector's worker at an error.
TEST_F(ControllerTest, DisconnectAfterTheWorkerEndedStillHangsUp) {
  Make();
  DialOwn();
  auto* own = static_cast<DialCon_TRASConnection*>(ctrl->ActualProperties->GetConnection());
  const HRASCONN h = own->RasHandle;
  {
    ServiceAway away;
    ui.PushAnswer(IDYES);  // "Soll das Programm beendet werden?"
    Until([&] { return ctrl->Connector->Finished(); });
  }
  ASSERT_EQ(ui.Boxes().size(), 1u);
  EXPECT_NE(ui.Boxes()[0].text.find("Soll das Programm beendet werden?"), std::string::npos);

  // A hang detector, not a measurement: a hang-up still waiting after this
  // long never ends. It cannot be left then, so the test ends the process.
  std::atomic<bool> returned{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 3000 && !returned; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!returned) {
      std::fprintf(stderr, "Disconnect waits for ever after the worker ended\n");
      std::fflush(stderr);
      rasd.Kill();  // it would hold the test's output open
      std::_Exit(1);
    }
  });
  ctrl->Disconnect();
  returned = true;
  watchdog.join();
  EXPECT_EQ(ctrl->GetConnectionCount(), 0);
  EXPECT_EQ(ctrl->State, DialCon_csDisconnected);
  RASCONNSTATUS status;
  EXPECT_EQ(RasGetConnectStatus(h, &status), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// A phone book that cannot be read spoils one pass of the watcher, not the
// premium-rate check of the rest of the run.
TEST_F(ControllerTest, WatcherServesLaterPassesAfterAPhoneBookError) {
  Make();
  Until([&] { return ctrl->Watcher->Suspended(); });
  const std::string path = MagRasPhoneBookPath();
  ASSERT_EQ(std::rename(path.c_str(), (path + ".weg").c_str()), 0);
  // A file that is there but cannot be opened: a socket in its place.
  const int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ctrl->Watcher->Resume();
  Until([&] {
    return log.Has("Fehler bei der Überprüfung des Telefonbuchs: ") && ctrl->Watcher->Suspended();
  });
  EXPECT_EQ(watch.checks, 0);
  close(sock);
  ASSERT_EQ(std::remove(path.c_str()), 0);
  ASSERT_EQ(std::rename((path + ".weg").c_str(), path.c_str()), 0);

  ctrl->Watcher->Resume();
  Until([&] { return watch.checks == 1 && ctrl->Watcher->Suspended(); });
  std::lock_guard<std::mutex> lk(watch.m);
  EXPECT_NE(std::find(watch.entryNames.begin(), watch.entryNames.end(), cDialDef_NorlitEntryName()),
            watch.entryNames.end());
}

// The user cancels the chooser after one of the two connections it showed
// has gone: nothing is hung up.
TEST_F(ControllerTest, CancelledChooserHangsNothingUp) {
  Make();
  const HRASCONN first = Inject("Eins", "0301");
  const HRASCONN second = Inject("Zwei", "0302");
  chooser.Pick = [&](DialCon_TConnectionList* list) -> DialCon_TConnection* {
    // The first one ends while the dialog is open; the worker's next check
    // notices.
    EXPECT_EQ(RasHangUp(first), 0u);
    Until([&] { return list->Count() == 1 || log.Has("Die Verbindung wird nicht gelöscht."); });
    return nullptr;
  };
  SetDialCtrlConnectionChooser(&chooser);
  ctrl->DisconnectSelect();
  EXPECT_FALSE(log.Has("Verbindungstrennung wurde durch den Benutzer eingeleitet"));
  RASCONNSTATUS status;
  ASSERT_EQ(RasGetConnectStatus(second, &status), 0u);
  EXPECT_EQ(status.rasconnstate, static_cast<DWORD>(RASCS_Connected));
  // The one that went leaves the list once the chooser has closed.
  Until([&] { return ctrl->GetConnectionCount() == 1; });
  EXPECT_EQ(ctrl->Connections->Items(0)->Number(), "0302");
}

TEST_F(ControllerTest, TimerTickResumesThePhoneBookWatcherEveryEleventhSecond) {
  DWORD now = 1000000;
  SetClock({[&] { return now; }, nullptr});
  CreateDialerTimer(false);
  // The Windows default Internet entry (as Windows XP keeps it).
  TRegistry reg;
  reg.RootKey = HKEY_LOCAL_MACHINE;
  ASSERT_TRUE(reg.OpenKey("\\Software\\Microsoft\\RAS AutoDial\\Default", true));
  reg.WriteString("DefaultInternet", "Fremd");
  reg.CloseKey();
  Make();
  ASSERT_NE(ctrl->TimerEventID, 0);
  // Each time one tick of the timer service past the next second (the event
  // is due once its interval has passed); afterwards wait until a pass that
  // the tick started has ended.
  auto seconds = [&](int n) {
    for (int i = 0; i < n; ++i) {
      now += 1000 + TDialerTimer::TickInterval;
      DialerTimer->Tick();
      Until([&] { return ctrl->Watcher->Suspended(); });
    }
  };
  // Watch off, or still held by the start-up: no pass.
  ctrl->StartWatcher();
  seconds(25);
  watch.activated = true;
  ctrl->StartupHold = true;
  seconds(25);
  EXPECT_EQ(watch.checks, 0);

  ctrl->StartWatcher();
  seconds(22);
  EXPECT_EQ(watch.checks, 2);
  EXPECT_FALSE(watch.checkOffMain);
  std::lock_guard<std::mutex> lk(watch.m);
  EXPECT_EQ(watch.defaultEntry, "Fremd");
  EXPECT_NE(std::find(watch.entryNames.begin(), watch.entryNames.end(), cDialDef_NorlitEntryName()),
            watch.entryNames.end());
}

}  // namespace
