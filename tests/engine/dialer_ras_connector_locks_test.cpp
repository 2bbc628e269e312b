// The RAS connector and the connection list under load from several threads:
// another thread keeps changing and reading the list while the program dials
// and hangs up, and the window that learns of a hang-up asks the list and the
// connector back from inside that notice (the connector waits for it).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/dialer_ras_connector.h"
#include "engine/dialer_settings.h"
#include "foundation/dialer_msgs.h"
#include "platform/messages/messages.h"
#include "platform/ras/rasd_client.h"
#include "support/ras_connector_fixture.h"

namespace {

// How long the questions of one notice may take before they count as stuck:
// far beyond what they need; it only turns a deadlock into a failure.
constexpr auto kStuckAfter = std::chrono::seconds(20);

// Numbers ending in 4711 close their port slowly once hung up, so that the
// check meets another program's connection in its disconnected state.
const std::string kConfig = kalvar::test::RasdDialConfig(30, "[number *4711]\nclose=2000\n", false);

class RasConnectorLocksTest : public kalvar::test::RasConnectorFixture {
 protected:
  void SetUp() override {
    StartLine(kConfig, "TRasConnectorLocksTest");
    GlobalDialerMode = dmAnalog;
    DialerGlobalModeSettings.SetAmtziffer(dmAnalog, "");
    stateWnd = AllocateHWnd("TRasConnectorLocksState",
                            [this](UINT msg, WPARAM w, LPARAM l) { return Notice(msg, w, l); });
    list = std::make_unique<DialCon_TConnectionList>(stateWnd, &log);
    con = std::make_unique<DialCon_TRASConnector>(list.get(), &log, stateWnd);
    Until([&] { return con->Initialized.load(); });
    con->ModemDevice = "Standardmodem";
    con->SaveSettings();
  }
  void TearDown() override {
    StopChurn();
    for (auto& f : asked) {
      try {
        f.get();
      } catch (const std::exception& e) {
        ADD_FAILURE() << "a notice's question failed: " << e.what();
      }
    }
    asked.clear();
    RasConnectorFixture::TearDown();
    DeallocateHWnd(stateWnd);
  }

  // The state window. The notice of state 5 is sent: its sender waits until
  // it is handled, and it asks the list and the connector meanwhile.
  LRESULT Notice(UINT msg, WPARAM w, LPARAM l) {
    if (msg != WM_DIALER_CONNSTATE) return 0;
    const auto id = static_cast<int32_t>(l);
    states[id].push_back(static_cast<int>(w));
    if (w != DialCon_csDisconnected || stuck) return 0;
    // Asked on a thread of its own, so that a question that never gets its
    // answer ends this wait instead of the test.
    auto answer = std::async(std::launch::async, [this, id] { AskBack(id); });
    if (answer.wait_for(kStuckAfter) != std::future_status::ready) {
      stuck = true;
      ADD_FAILURE() << "the list and the connector did not answer inside the notice of " << id;
    }
    asked.push_back(std::move(answer));
    return 0;
  }
  void AskBack(int32_t id) {
    {
      DialCon_TListReadGuard lock(*list);
      for (int32_t i = 0; i < list->Count(); ++i) {
        std::string text;
        list->Items(i)->StateText(text);
      }
    }
    std::string entry;
    con->GetEntryName(id, entry);
    DialCon_TTrafficSample sample;
    con->GetStatistics(nullptr, sample);
    auto* mark = new DialCon_TConnection;
    mark->SetName("Rückfrage");
    list->Add(mark);
    list->RemoveConnection(mark->ID);
  }

  // Another thread adds and removes entries and asks states and statistics,
  // the own connection's among them, until StopChurn.
  void StartChurn() {
    churn = std::thread([this] {
      std::vector<int32_t> added;
      try {
        while (!stopChurn) {
          auto* c = new DialCon_TConnection;
          c->SetName("Nebenläufig");
          list->Add(c);
          added.push_back(c->ID);
          if (added.size() > 3) {
            list->RemoveConnection(added.front());
            added.erase(added.begin());
          }
          int32_t own = 0;
          {
            DialCon_TListReadGuard lock(*list);
            own = list->OwnConnectionID();
            for (int32_t i = 0; i < list->Count(); ++i) {
              std::string ip;
              list->Items(i)->GetIP(ip);
            }
          }
          DialCon_TTrafficSample sample;
          if (own != 0) {
            DialCon_TAcquired c2(*list, own);
            if (c2) con->GetStatistics(c2.get(), sample);
          }
          con->GetStatistics(nullptr, sample);
          ++churnPasses;
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
      } catch (const std::exception& e) {
        std::lock_guard<std::mutex> lk(churnErrorLock);
        churnError = e.what();
      }
      for (int32_t id : added) list->RemoveConnection(id);
    });
  }
  void StopChurn() {
    stopChurn = true;
    if (churn.joinable()) churn.join();
  }
  // The own connection's identifier once the dial has been listed.
  int32_t DialOwn() {
    con->CreateConnection("kunde1", "geheim", "12345", false, 0);
    kalvar::test::ServeUntil([&] { return OwnState() >= DialCon_csConnected; });
    EXPECT_EQ(OwnState(), DialCon_csConnected) << Tail();
    DialCon_TListReadGuard lock(*list);
    return list->OwnConnectionID();
  }
  // The log's last lines but the other thread's, for a failure's message.
  std::string Tail() {
    std::vector<std::string> lines;
    for (const auto& l : log.Lines())
      if (l.find("DialCon_TConnectionList.RemoveConnection") == std::string::npos)
        lines.push_back(l);
    std::string t;
    for (size_t i = lines.size() > 25 ? lines.size() - 25 : 0; i < lines.size(); ++i)
      t += lines[i] + "\n";
    for (const auto& b : ui.Boxes()) t += "box: " + b.text + "\n";
    return t;
  }
  int Count(int32_t id, int state) {
    int n = 0;
    for (int s : states[id]) n += s == state;
    return n;
  }
  bool OwnGone() {
    DialCon_TListReadGuard lock(*list);
    return list->OwnConnection() == nullptr;
  }

  HWND stateWnd = 0;
  std::map<int32_t, std::vector<int>> states;  // main thread only
  std::vector<std::future<void>> asked;
  std::atomic<bool> stuck{false};
  std::thread churn;
  std::atomic<bool> stopChurn{false};
  std::atomic<int> churnPasses{0};
  std::mutex churnErrorLock;
  std::string churnError;
};

TEST_F(RasConnectorLocksTest, DialAndHangUpWhileTheListChangesAndNoticesAskBack) {
  StartChurn();
  int ownHangUps = 0;
  for (int round = 0; round < 9 && !stuck && !HasFatalFailure(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    states.clear();
    switch (round % 3) {
      case 0: {
        // The program hangs up: the worker's hang-up tells the window.
        const int32_t id = DialOwn();
        ASSERT_NE(id, 0);
        con->DisconnectSync(id);
        Until([&] { return OwnGone() && Count(id, DialCon_csDisconnecting) == 1; });
        EXPECT_EQ(Count(id, DialCon_csDisconnected), 1);
        ++ownHangUps;
        break;
      }
      case 1: {
        // The line drops: the notice on the main thread hangs up.
        const int32_t id = DialOwn();
        ASSERT_NE(id, 0);
        ASSERT_EQ(RasdControl("drop", {{"handle", std::to_string(OwnHandle())}}), 0u);
        Until([&] { return OwnGone() && Count(id, DialCon_csDisconnected) == 1; });
        EXPECT_EQ(Count(id, DialCon_csDisconnected), 1);
        ++ownHangUps;
        break;
      }
      default: {
        // Another program's connection comes and goes; the check hangs it up
        // once it reports it disconnected.
        RasdMessage reply;
        ASSERT_EQ(
            RasdControl("inject",
                        {{"entry", "Fremd"}, {"number", "0190124711"}, {"device", "Standardmodem"}},
                        &reply),
            0u);
        const auto h = static_cast<HRASCONN>(reply.GetNum("handle"));
        auto listed = [&] {
          DialCon_TListReadGuard lock(*list);
          for (int32_t i = 0; i < list->Count(); ++i) {
            auto* c = dynamic_cast<DialCon_TRASConnection*>(list->Items(i));
            if (c && c->RasHandle == h) return true;
          }
          return false;
        };
        Until(listed);
        ASSERT_EQ(RasdControl("drop", {{"handle", std::to_string(h)}}), 0u);
        Until([&] { return !listed(); });
        break;
      }
    }
  }
  StopChurn();
  EXPECT_FALSE(stuck);
  EXPECT_EQ(ownHangUps, 6);
  EXPECT_GT(churnPasses.load(), 0);
  std::lock_guard<std::mutex> lk(churnErrorLock);
  EXPECT_EQ(churnError, "");
  // Every notice of state 5 asked back once.
  EXPECT_GE(asked.size(), static_cast<size_t>(ownHangUps));
}

}  // namespace
