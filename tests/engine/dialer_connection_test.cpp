/*
 * Checks how connections report their changes as window messages, how the list that holds them
 * hands out IDs, guards removal and tracks the own connection, and how transfer rates come out of
 * traffic samples. The fixture opens a window whose handler stores each message in got; Drain
 * pumps the queue and hands that record over, so a test compares what arrived since its previous
 * drain. A connection reports its state only once it has an ID, which it normally gets by joining
 * a list, so many expectations depend on the order of SetID or Add, the setters and Drain.
 */
#include "engine/dialer_connection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/capture_log.h"

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include "foundation/dialer_msgs.h"
#include "foundation/log_basis_obj.h"
#include "foundation/log_file_thread.h"
#include "platform/messages/messages.h"

namespace {

using kalvar::test::CaptureLog;

using Msg = std::tuple<UINT, WPARAM, LPARAM>;

// The window's handler captures this, so TearDown destroys the window while got and onMessage
// still exist.
class ConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMainThread();
    DebugLogEnabled = true;
    wnd = AllocateHWnd("TConnectionTest", [this](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      // Stored before the hook runs, so onMessage already finds its own message at the end of got.
      got.emplace_back(msg, w, l);
      if (onMessage) onMessage(msg, w, l);
      return 0;
    });
  }
  void TearDown() override {
    DeallocateHWnd(wnd);
    DebugLogEnabled = false;
  }
  // Moving got into the result leaves the member empty, so messages returned once do not turn up
  // in the next call.
  std::vector<Msg> Drain() {
    ProcessMessages();
    return std::move(got);
  }

  HWND wnd = 0;
  std::vector<Msg> got;
  std::function<void(UINT, WPARAM, LPARAM)> onMessage;
};

}  // namespace

TEST(ConnectionTexts, StateTextsAndIP) {
  const std::vector<std::pair<DialCon_TConnectionState, std::string>> cases = {
      {DialCon_csUnknown, "Unbekannt"},
      {DialCon_csConnecting, "Verbinde..."},
      {DialCon_csConnected, "Verbunden"},
      {DialCon_csConnectedTurbo, "Verbunden (Turbo)"},
      {DialCon_csDisconnecting, "Verbindung wird getrennt..."},
      {DialCon_csDisconnected, "Verbindung getrennt"},
      {DialCon_csError, "Fehler"},
      {DialCon_csFatalError, "Fataler Fehler"},
  };
  for (const auto& [state, text] : cases) {
    DialCon_TConnection c;
    c.SetState(state);
    // Preset to a text that no state has, so a StateText that leaves its argument untouched fails
    // the comparison.
    std::string got = "x";
    c.StateText(got);
    EXPECT_EQ(got, text) << int(state);
  }
  DialCon_TConnection c;
  std::string ip;
  c.GetIP(ip);
  EXPECT_EQ(ip, "0.0.0.0");
  c.SetIPAddress("192.0.2.7");
  c.GetIP(ip);
  EXPECT_EQ(ip, "192.0.2.7");
}

TEST_F(ConnectionTest, StateAndStatusMessages) {
  DialCon_TConnection c;
  c.StateWindow = wnd;
  c.StatusWindow = wnd;
  // Not yet in a list: status messages carry 0, state changes tell nobody.
  c.SetState(DialCon_csConnecting);
  c.SetStatusText("Verbindung wird aufgebaut...");
  c.SetStatusText("Verbindung wird aufgebaut...");
  // Three calls give one message: the state change is silent while the ID is 0, and the second
  // status text equals the stored one, so it is not reported again.
  EXPECT_EQ(Drain(), (std::vector<Msg>{{WM_DIALER_CONNSTATUS, 0, 0}}));

  // Receiving an ID reports the state the connection already has. That is the first of the three
  // expected messages; the calls that repeat a state add none.
  c.SetID(42);
  c.SetState(DialCon_csConnecting);  // unchanged
  c.SetState(DialCon_csConnected);
  c.SetState(DialCon_csConnected);
  // The handler finds the new text already stored.
  std::string seen;
  onMessage = [&](UINT msg, WPARAM, LPARAM) {
    if (msg == WM_DIALER_CONNSTATUS) seen = c.StatusText();
  };
  c.SetStatusText("Verbunden");
  EXPECT_EQ(Drain(), (std::vector<Msg>{{WM_DIALER_CONNSTATE, DialCon_csConnecting, 42},
                                       {WM_DIALER_CONNSTATE, DialCon_csConnected, 42},
                                       {WM_DIALER_CONNSTATUS, 0, 42}}));
  EXPECT_EQ(seen, "Verbunden");

  // Without windows nothing is posted, but the values are kept.
  DialCon_TConnection quiet;
  quiet.SetID(7);
  quiet.SetState(DialCon_csDisconnected);
  quiet.SetStatusText("x");
  EXPECT_EQ(Drain(), std::vector<Msg>{});
  EXPECT_EQ(quiet.State, DialCon_csDisconnected);
  EXPECT_EQ(quiet.StatusText(), "x");
}

TEST_F(ConnectionTest, DisconnectedStateFromAWorkerWaitsForTheMainThread) {
  DialCon_TConnection c;
  c.StateWindow = wnd;
  c.SetID(5);
  // Discards the state message that SetID has just caused, so that got holds nothing but the
  // worker's two messages at the end.
  Drain();
  std::atomic<bool> returned{false};
  // Starts as true so that the test also fails if the handler never sees the disconnected state.
  bool returnedWhenHandled = true;
  onMessage = [&](UINT msg, WPARAM w, LPARAM) {
    if (msg == WM_DIALER_CONNSTATE && w == DialCon_csDisconnected)
      returnedWhenHandled = returned.load();
  };
  std::thread worker([&] {
    c.SetState(DialCon_csDisconnecting);  // posted: does not wait
    c.SetState(DialCon_csDisconnected);
    returned = true;
    // Must follow the store to returned: the woken main thread evaluates its condition again and
    // has to find it true.
    WakeWaiters();
  });
  // Messages have to be served here before the join. The worker stays inside its second SetState
  // until this thread has handled the message, so joining first would leave both threads waiting
  // for each other.
  WaitServingMessages([&] { return returned.load(); }, 10000, true);
  worker.join();
  ProcessMessages();
  EXPECT_TRUE(returned);
  EXPECT_FALSE(returnedWhenHandled);
  // A send from another thread may overtake the posts that wait (as on
  // Windows), so the two may come in either order.
  EXPECT_THAT(got,
              ::testing::UnorderedElementsAre(Msg{WM_DIALER_CONNSTATE, DialCon_csDisconnecting, 5},
                                              Msg{WM_DIALER_CONNSTATE, DialCon_csDisconnected, 5}));
}

TEST_F(ConnectionTest, AddAndAddOwn) {
  CaptureLog log;
  DialCon_TConnectionList list(wnd, &log);
  EXPECT_EQ(list.OwnConnection(), nullptr);
  EXPECT_EQ(list.OwnConnectionID(), 0);

  auto* foreign = new DialCon_TConnection;
  foreign->StateWindow = wnd;
  EXPECT_EQ(list.Add(foreign), 0);
  const int32_t fid = foreign->ID;
  EXPECT_GE(fid, 1);
  EXPECT_LE(fid, 9999);
  // The state message comes first because Add assigns the ID, and foreign has a StateWindow. The
  // own connection below has none, so its AddOwn yields just the two list messages.
  EXPECT_EQ(Drain(), (std::vector<Msg>{{WM_DIALER_CONNSTATE, DialCon_csUnknown, fid},
                                       {WM_DIALER_CONNLIST, 0, 0},
                                       {WM_DIALER_NEWCONN, WPARAM(fid), 0}}));

  auto* own = new DialCon_TConnection;
  EXPECT_TRUE(list.AddOwn(own));
  EXPECT_EQ(list.OwnIndex, 1);
  EXPECT_EQ(list.OwnConnection(), own);
  EXPECT_EQ(list.OwnConnectionID(), own->ID);
  EXPECT_NE(own->ID, fid);
  EXPECT_EQ(Drain(), (std::vector<Msg>{{WM_DIALER_CONNLIST, 0, 0},
                                       {WM_DIALER_NEWCONN, WPARAM(own->ID.load()), 0}}));

  // A second own connection is refused and stays the caller's.
  DialCon_TConnection second;
  EXPECT_FALSE(list.AddOwn(&second));
  EXPECT_EQ(second.ID, 0);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.OwnConnection(), own);
  EXPECT_EQ(Drain(), std::vector<Msg>{});

  EXPECT_EQ(list.FindByID(fid), foreign);
  EXPECT_EQ(list.FindByID(own->ID), own);
  EXPECT_EQ(list.FindByID(0), nullptr);
}

TEST_F(ConnectionTest, RemoveConnection) {
  CaptureLog log;
  DialCon_TConnectionList list(wnd, &log);
  auto* foreign = new DialCon_TConnection;
  foreign->SetName("Telefonbucheintrag: X");
  list.Add(foreign);
  auto* own = new DialCon_TConnection;
  own->SetName("Kalvar-Internet");
  ASSERT_TRUE(list.AddOwn(own));
  // Copied now because the expected log lines need both IDs after the connections have left the
  // list.
  const int32_t fid = foreign->ID, oid = own->ID;
  // Picks an ID in 1..9999 that neither connection has: the successor of fid, with 9999 wrapping
  // to 1, or the successor of oid if that one is taken. With fid 9999 and oid 1, the first choice
  // is 1, which is oid, so the result is 2.
  const int32_t unknown = fid % 9999 + 1 == oid ? oid % 9999 + 1 : fid % 9999 + 1;
  Drain();

  list.RemoveConnection(unknown);
  ASSERT_NE(list.Acquire(fid), nullptr);
  EXPECT_TRUE(foreign->InUse());
  // Acquire has raised the access counter, so this removal is refused: the count stays at 2 and no
  // window message goes out, just a log line.
  list.RemoveConnection(fid);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(Drain(), std::vector<Msg>{});

  // Once released it goes; the mark stays on the own connection.
  list.Release(fid);
  list.RemoveConnection(fid);
  EXPECT_EQ(Drain(), (std::vector<Msg>{{WM_DIALER_CONNLIST, 0, 0}}));
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(list.FindByID(fid), nullptr);
  // The own connection moves from index 1 to 0 when foreign goes, so OwnIndex has to follow it.
  EXPECT_EQ(list.OwnConnection(), own);
  EXPECT_EQ(list.OwnConnectionID(), oid);

  list.RemoveConnection(oid);
  EXPECT_EQ(list.OwnIndex, -1);
  EXPECT_EQ(list.OwnConnection(), nullptr);
  EXPECT_EQ(list.Count(), 0);

  const std::string f = std::to_string(fid), u = std::to_string(unknown);
  // The four lines match the four RemoveConnection calls in order: unknown ID, connection in use,
  // foreign removed, own removed.
  EXPECT_EQ(
      log.Lines(),
      (std::vector<std::string>{
          "DialCon_TConnectionList.RemoveConnection: Verbindung " + u +
              " konnte nicht mehr gefunden werden.",
          "Der AccessCounter der Verbindung " + f +
              " ist grösser 0! Die Verbindung wird nicht gelöscht.",
          "DialCon_TConnectionList.RemoveConnection: " + f + " - Telefonbucheintrag: X",
          "DialCon_TConnectionList.RemoveConnection: " + std::to_string(oid) + " - Kalvar-Internet",
      }));
}

TEST_F(ConnectionTest, IdentifiersAreUniqueAndInRange) {
  DialCon_TConnectionList list(0, nullptr);
  std::set<int32_t> ids;
  for (int i = 0; i < 3000; ++i) {
    auto* c = new DialCon_TConnection;
    list.Add(c);
    ASSERT_GE(c->ID, 1);
    ASSERT_LE(c->ID, 9999);
    ids.insert(c->ID);
  }
  // The set drops duplicates, so a size of 3000 proves the IDs distinct. Random picks from 9999
  // numbers without a check for repeats would almost surely collide this often.
  EXPECT_EQ(ids.size(), 3000u);
}

TEST_F(ConnectionTest, AcquireAndReleaseFromManyThreads) {
  DialCon_TConnectionList list(0, nullptr);
  auto* c = new DialCon_TConnection;
  list.Add(c);
  const int32_t id = c->ID;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        // A failed ASSERT returns from this thread's lambda alone; the other threads run on and
        // the joins still complete.
        ASSERT_EQ(list.Acquire(id), c);
        list.Release(id);
      }
    });
  for (auto& t : threads) t.join();
  // The 8000 pairs of calls must cancel out; an increment or decrement lost between threads would
  // leave another value.
  EXPECT_EQ(c->AccessCounter, 0);
  // 12345 lies above the highest ID the list assigns, so it cannot match by chance.
  EXPECT_EQ(list.Acquire(12345), nullptr);
}

TEST(StatHistory, Rates) {
  struct Step {
    DWORD tick;
    uint32_t rx, tx;
    float rateRx, rateTx;
  };
  // A rate is the difference between the newest sample and the one two before it, in bytes per
  // millisecond, divided by 1.024 to give units of 1024 bytes per second. In the first case sample
  // 4 receives (4072 - 2024) / (4000 - 2000) / 1.024 = 1.0, and sample 5 receives (9192 - 3048) /
  // 2000 / 1.024 = 3.0. The first three samples after a start or a zero counter yield 0.
  const std::vector<std::pair<const char*, std::vector<Step>>> cases = {
      {"the fourth sample gives the rate over the three slots",
       {{1000, 1000, 100, 0, 0},
        {2000, 2024, 200, 0, 0},
        {3000, 3048, 300, 0, 0},
        {4000, 4072, 400, 2048 / 2000.0 / 1.024, 200 / 2000.0 / 1.024},
        {5000, 9192, 400, 6144 / 2000.0 / 1.024, 100 / 2000.0 / 1.024}}},
      {"zero counters keep the rates at 0",
       {{1000, 0, 0, 0, 0},
        {2000, 0, 10, 0, 0},
        {3000, 10, 0, 0, 0},
        {4000, 0, 0, 0, 0},
        {5000, 0, 0, 0, 0}}},
      {"samples of one tick give 0",
       {{7000, 10, 10, 0, 0}, {7000, 20, 20, 0, 0}, {7000, 30, 30, 0, 0}, {7000, 40, 40, 0, 0}}},
      {"a zero counter restarts the count",
       {{1000, 1000, 100, 0, 0},
        {2000, 2024, 200, 0, 0},
        {3000, 3048, 300, 0, 0},
        {4000, 4072, 400, 2048 / 2000.0 / 1.024, 200 / 2000.0 / 1.024},
        {5000, 0, 500, 0, 0},
        {6000, 1024, 100, 0, 0},
        {7000, 2048, 200, 0, 0},
        {8000, 3072, 300, 0, 0},
        {9000, 4096, 400, 2048 / 2000.0 / 1.024, 200 / 2000.0 / 1.024}}},
  };
  for (const auto& [name, steps] : cases) {
    // Each case needs a fresh history, since earlier samples would count towards the four.
    DialCon_TStatHistory h;
    int n = 0;
    for (const Step& s : steps) {
      DialCon_TTrafficSample sample;
      sample.Valid = 1;
      sample.Tick = s.tick;
      sample.BytesReceived = s.rx;
      sample.BytesSent = s.tx;
      // Preset to -1 so that an expected 0 has to be written by AddSample and cannot be a
      // leftover.
      sample.RateReceive = sample.RateSend = -1;
      // The same object is passed for both parameters, and the rates are read back from it.
      h.AddSample(sample, sample);
      ++n;
      // The expected values are computed in double and narrowed to float, hence the comparison
      // with a tolerance of a few float steps.
      EXPECT_FLOAT_EQ(sample.RateReceive, s.rateRx) << name << ", sample " << n;
      EXPECT_FLOAT_EQ(sample.RateSend, s.rateTx) << name << ", sample " << n;
    }
  }
}
