// The controller's questions before a hang-up (the owner's consent, the
// confirmation of another device) and the beat of its phone-book watcher,
// against a real kalvar-rasd.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "engine/dialer_con_control.h"
#include "engine/dialer_ras_connector.h"
#include "engine/dialer_settings.h"
#include "foundation/dialer_defs.h"
#include "foundation/dialer_sync.h"
#include "foundation/log_file_thread.h"
#include "platform/kernel/kernel.h"
#include "platform/messages/messages.h"
#include "platform/ras/rasd_client.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"
#include "support/capture_log.h"
#include "support/dial_program_folder.h"
#include "support/rasd_process.h"
#include "support/serve_until.h"
#include "support/test_env.h"

namespace {

using kalvar::test::CaptureLog;

// The tests depend on these names: Make and Inject use the device Standardmodem, and DialOwn's
// user kunde1 matches kunde* with the password geheim.
const char kConfig[] =
    "[devices]\n"
    "Standardmodem=modem\n"
    "[accounts]\n"
    "kunde*=geheim\n"
    "[default]\n"
    "answer=0\nstep=0\nclose=0\nrecv_rate=0\nsend_rate=0\nauth=accounts\n";

// A watch that is switched on and counts the phone-book examinations.
struct CountingWatch : TDialCtrl_Watch {
  // Points into the factory, which must therefore outlive the watch.
  std::atomic<int>* checks;
  explicit CountingWatch(std::atomic<int>* c) : checks(c) {}
  // The watcher makes no pass for a watch that is off, so false here would keep the count at 0.
  bool IsActivated() override { return true; }
  void CheckNewConnection(const std::string&, int32_t, const std::string&) override {}
  void SetPhoneBookState(const TPhoneBookEntryList&, const std::string&) override {}
  void CheckPhoneBook() override { ++*checks; }
};

// The controller creates its watch itself; the test reads the count here, without needing access
// to that watch.
struct CountingWatchFactory : TDialCtrl_WatchFactory {
  std::atomic<int> checks{0};
  std::unique_ptr<TDialCtrl_Watch> Create(const TDialCtrl_WatchCallbacks&) override {
    return std::make_unique<CountingWatch>(&checks);
  }
};

// Pick must be set before a choice is asked for: calling an empty std::function throws.
struct ScriptedChooser : TDialCtrl_ConnectionChooser {
  std::function<DialCon_TConnection*(DialCon_TConnectionList*)> Pick;
  DialCon_TConnection* Choose(DialCon_TConnectionList* Connections) override {
    return Pick(Connections);
  }
};

class ControllerBehaviourTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMainThread();
    SetUI(&ui);
    kalvar::test::MakeDialProgramFolder();
    ASSERT_TRUE(rasd.Start(kConfig));
    // Has to be set before Make, because the controller obtains its watch through this global
    // factory.
    SetDialCtrlWatchFactory(&watchFactory);
    GlobalDialerMode = dmAnalog;
    DialerGlobalModeSettings.SetAmtziffer(dmAnalog, "");
  }
  void TearDown() override {
    // The controller goes first, while the timer, the service and the UI it works with still
    // exist.
    ctrl.reset();
    FreeDialerTimer();
    SetDialCtrlWatchFactory(nullptr);
    SetDialCtrlConnectionChooser(nullptr);
    rasd.Stop();
    SetUI(nullptr);
    ResetClock();
    // The mode is global and the device settings are stored in the registry, so both are reset for
    // the next test.
    GlobalDialerMode = dmISDN;
    TRegistry().DeleteKey(cDialDef_BasicPath() + "\\devices");
  }
  void Make() {
    ctrl = std::make_unique<TDialCtrl_Controller>(&log, nullptr);
    // The cast holds because the RAS connector is the one chosen at the start. Without a saved
    // device, Dial would refuse with an incomplete configuration.
    auto* ras = static_cast<DialCon_TRASConnector*>(ctrl->Connector);
    ras->ModemDevice = "Standardmodem";
    ras->SaveSettings();
  }
  // A failed ASSERT leaves only this helper, not the test that called it.
  static void Until(const std::function<bool()>& done) {
    ASSERT_TRUE(kalvar::test::ServeUntil(done));
  }
  void DialOwn() {
    ctrl->Dial("kunde1", "geheim", "12345", false, 0);
    // Error states also end the wait, so a failed dial is reported by the assertion below at once.
    Until([&] { return ctrl->State == DialCon_csConnected || ctrl->State >= DialCon_csError; });
    ASSERT_EQ(ctrl->State, DialCon_csConnected);
  }
  // Has the service bring up a connection that the controller did not dial, and returns its handle
  // so that the test can hang it up without the controller.
  HRASCONN Inject() {
    RasdMessage reply;
    EXPECT_EQ(
        RasdControl("inject", {{"entry", "Fremd"}, {"number", "0301"}, {"device", "Standardmodem"}},
                    &reply),
        0u);
    const int before = ctrl->GetConnectionCount();
    Until([&] { return ctrl->GetConnectionCount() == before + 1; });
    return static_cast<HRASCONN>(reply.GetNum("handle"));
  }

  kalvar::test::RasdProcess rasd;
  ScriptedUI ui;
  CaptureLog log;
  CountingWatchFactory watchFactory;
  // Declared last, so it is destroyed before the log and the watch factory it uses.
  std::unique_ptr<TDialCtrl_Controller> ctrl;
};

TEST_F(ControllerBehaviourTest, DisconnectSelectAsksTheOwnerBeforeItEndsTheOwnConnection) {
  Make();
  bool allow = false;
  int asked = 0;
  // No windows are registered, only the question to the owner; its answer is whatever allow holds
  // at that moment.
  ctrl->SetNotifyWindow(0, 0, [&] {
    ++asked;
    return allow;
  });
  ScriptedChooser chooser;
  chooser.Pick = [&](DialCon_TConnectionList* list) { return list->OwnConnection(); };
  SetDialCtrlConnectionChooser(&chooser);
  // Alone, and chosen among two.
  for (bool withForeign : {false, true}) {
    SCOPED_TRACE(withForeign);
    DialOwn();
    // Round one leaves a single connection, which needs no chooser. Round two has two, and the
    // chooser picks the own one; the owner must be asked either way.
    const HRASCONN foreign = withForeign ? Inject() : 0;
    asked = 0;
    allow = false;
    ctrl->DisconnectSelect();
    EXPECT_EQ(asked, 1);
    EXPECT_NE(ctrl->ActualProperties->GetConnection(), nullptr);
    EXPECT_FALSE(log.Has("Verbindungstrennung wurde durch den Benutzer eingeleitet"));
    allow = true;
    // Asks again, taking the count from 1 to 2: the earlier refusal is not remembered.
    ctrl->DisconnectSelect();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(ctrl->ActualProperties->GetConnection(), nullptr);
    EXPECT_TRUE(log.Has("Verbindungstrennung wurde durch den Benutzer eingeleitet"));
    // Otherwise this round's message would fail the next round's check that a refusal logs
    // nothing.
    log.Clear();
    if (foreign) {
      // The foreign connection must have survived the own one's hang-up, so its handle is still
      // valid here.
      ASSERT_EQ(RasHangUp(foreign), 0u);
      Until([&] { return ctrl->GetConnectionCount() == 0; });
    }
  }
}

TEST_F(ControllerBehaviourTest, AnotherDeviceWhileConnectedOnlyWithTheUsersYes) {
  Make();
  DialCon_TConnector* first = ctrl->Connector;
  ctrl->RegisterConnector(
      {"DialCon_TRASConnector", [](DialCon_TConnectionList* l, Log_TLogObject* g, HWND w) {
         // Ownership of the new object passes to the controller, which keeps it in Connectors.
         return static_cast<DialCon_TConnector*>(new DialCon_TRASConnector(l, g, w));
       }});
  ASSERT_EQ(ctrl->Connectors.size(), 2u);
  DialCon_TConnector* second = ctrl->Connectors[1].get();
  Until([&] { return second->Initialized.load(); });
  DialOwn();

  // Queued beforehand, because the question is asked and answered inside SetActualConnector.
  ui.PushAnswer(IDNO);
  ctrl->SetActualConnector(second);
  ASSERT_EQ(ui.Boxes().size(), 1u);
  EXPECT_EQ(ui.Boxes()[0].text,
            "Es gibt eine Verbindung! Soll diese getrennt und das neue Gerät gesetzt \r\nwerden?");
  // The low four bits hold the button set; the mask drops icon and default-button flags. MB_YESNO
  // with a question icon, 0x24, becomes 4.
  EXPECT_EQ(ui.Boxes()[0].flags & 0xF, static_cast<UINT>(MB_YESNO));
  EXPECT_EQ(ctrl->Connector, first);
  EXPECT_EQ(ctrl->State, DialCon_csConnected);
  EXPECT_NE(ctrl->ActualProperties->GetConnection(), nullptr);

  ui.PushAnswer(IDYES);
  // Nothing is awaited afterwards: on yes, the hang-up must be complete before the call returns.
  ctrl->SetActualConnector(second);
  EXPECT_EQ(ctrl->Connector, second);
  EXPECT_EQ(ctrl->ActualProperties->GetConnection(), nullptr);
  EXPECT_EQ(ctrl->State, DialCon_csDisconnected);
}

TEST_F(ControllerBehaviourTest, PhoneBookPassOnEveryEleventhSecond) {
  DWORD now = 1000000;
  // The fake clock is in place before the timer and the controller exist, so no interval starts
  // from real time.
  SetClock({[&] { return now; }, nullptr});
  CreateDialerTimer(false);
  Make();
  // Ends the start-up hold, during which the watcher makes no passes.
  ctrl->StartWatcher();
  // One second of the timer service; then wait until a pass it started is over.
  auto second = [&] {
    // One tick interval more than a second, so that the one-second event is certainly due at this
    // Tick.
    now += 1000 + TDialerTimer::TickInterval;
    DialerTimer->Tick();
    Until([&] { return ctrl->Watcher->Suspended(); });
  };
  const struct {
    int seconds;
    // Counted from the start of the test, not per step: 0 after 10 s, 1 after 11 s, still 1 after
    // 21 s, 2 after 22 s.
    int passes;
  } steps[] = {{10, 0}, {1, 1}, {10, 1}, {1, 2}};
  int total = 0;
  for (const auto& s : steps) {
    for (int i = 0; i < s.seconds; ++i) second();
    total += s.seconds;
    EXPECT_EQ(watchFactory.checks.load(), s.passes) << "after " << total << " s";
  }
}

}  // namespace
