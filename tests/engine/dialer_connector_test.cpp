#include "engine/dialer_connector.h"

#include <gtest/gtest.h>

#include "support/capture_log.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "foundation/dialer_defs.h"
#include "foundation/dialer_exceptions.h"
#include "foundation/dialer_msgs.h"
#include "foundation/log_basis_obj.h"
#include "foundation/log_file_thread.h"
#include "foundation/reg_hdl.h"
#include "platform/kernel/kernel.h"
#include "platform/messages/messages.h"
#include "platform/ui/ui.h"

namespace {

using kalvar::test::CaptureLog;

// Stands where the RAS connector would: dials by adding an own connection,
// hangs up through states 4 and 5, and records every call it gets.
class TTestConnector : public DialCon_TConnector {
 public:
  struct Options {
    bool available = true;
    bool deviceReady = true;
    bool softCompressionOff = false;
    std::string keyBase = "test";
    std::function<void(TTestConnector&)> onInit = {};
    std::function<void()> onCheck = {};
    // Also gets every call, and outlives the connector.
    std::vector<std::string>* record = nullptr;
  };

  TTestConnector(DialCon_TConnectionList* connections, Log_TLogObject* log, HWND window,
                 Options options)
      : DialCon_TConnector(connections, log, window), opt(std::move(options)) {
    StartWorker();
  }
  ~TTestConnector() override { StopWorker(); }

  std::vector<std::string> Calls() const {
    std::lock_guard<std::mutex> lk(m);
    return calls;
  }
  bool Called(const std::string& what) const {
    for (const auto& c : Calls())
      if (c == what) return true;
    return false;
  }
  std::thread::id initThread;

  void Check() override {
    Note("Check");
    if (opt.onCheck) opt.onCheck();
  }
  void Init() override {
    initThread = std::this_thread::get_id();
    Note("Init");
    if (opt.onInit) opt.onInit(*this);
  }
  bool IsAvailable() const override { return opt.available; }
  void FillOptionsForm() override { Note("FillOptionsForm"); }
  void ReadOptionsForm() override { Note("ReadOptionsForm"); }
  void GetSettingsKey(bool UseCurrentKind, TDialerMode Kind, std::string& Key) override {
    static const char* const kinds[] = {"isdn", "analog", "dsl"};
    Key = cDialDef_BasicPath() + "\\devices\\" + opt.keyBase + "\\" +
          kinds[UseCurrentKind ? GlobalDialerMode : Kind];
  }
  void ChildCreateConnection(const std::string& UserName, const std::string& Password,
                             const std::string& Number, bool Bundling) override {
    Note("Create " + Number);
    if (Number == "fail")
      throw DialEx_EException("Die Einwahlnummer kann nicht verwendet werden.", 4);
    if (Number == "int") throw 4;
    EXPECT_EQ(UserName, "A0000001(kunde)");
    EXPECT_EQ(Password, "geheim");
    auto* c = new DialCon_TConnection;
    c->Connector = this;
    c->SelfDialed = true;
    c->Active = true;
    c->StateWindow = StateWindow;
    c->StatusWindow = StatusWindow;
    c->SetNumber(Number);
    c->SetTurbo(Bundling);
    if (!Connections->AddOwn(c)) {
      delete c;
      throw DialEx_EException("Es existiert schon eine selbstgewählte Verbindung!", 13);
    }
    c->SetState(DialCon_csConnecting);
  }
  void ChildDisconnect(int32_t ID) override {
    Note("Disconnect " + std::to_string(ID));
    DialCon_TConnection* c = Connections->FindByID(ID);
    if (c == nullptr) return;
    c->SetState(DialCon_csDisconnecting);
    c->SetState(DialCon_csDisconnected);
    Connections->RemoveConnection(ID);
  }
  void ChildAddChannel(int32_t ID) override { Note("AddChannel " + std::to_string(ID)); }
  void ChildRemoveChannel(int32_t ID) override { Note("RemoveChannel " + std::to_string(ID)); }
  bool IsDeviceReady() override {
    Note("IsDeviceReady");
    return opt.deviceReady;
  }
  void GetStatistics(DialCon_TConnection*, DialCon_TTrafficSample&) override {}
  void ResetStatistics(DialCon_TConnection*) override {}
  void SaveSettings() override { Note("SaveSettings"); }
  bool LoadSettings() override {
    Note("LoadSettings");
    return true;
  }
  void GetPhoneBookEntries(TPhoneBookEntryList&) override {}
  void GetEntryName(int32_t, std::string& Name) override { Name.clear(); }
  bool DeleteEntry(const std::string&) override { return false; }
  bool IsSoftCompressionOff() override { return opt.softCompressionOff; }
  bool SystemCheck(std::vector<std::string>*, Log_TLogObject*) const override { return true; }
  void GetStateText(int32_t, std::string&) const override {}
  void GetErrorText(int32_t, std::string&) const override {}
  void GetName(std::string& Name) const override { Name = "Testverbindung"; }

 protected:
  void DispatchThreadMessage(const TThreadMessage& Msg) override {
    Note("Message " + std::to_string(Msg.Msg));
  }

 private:
  void Note(const std::string& what) {
    std::lock_guard<std::mutex> lk(m);
    calls.push_back(what);
    if (opt.record != nullptr) opt.record->push_back(what);
  }
  Options opt;
  mutable std::mutex m;
  std::vector<std::string> calls;
};

using Msg = std::tuple<UINT, WPARAM, LPARAM>;

// The program's log of threads that ended by an exception, played by the test.
class RecordingThreadLog : public TThreadExceptionLog {
 public:
  void ThreadEnded(DWORD, const std::string& Text) override {
    std::lock_guard<std::mutex> lk(m_);
    texts_.push_back(Text);
  }
  std::vector<std::string> Texts() const {
    std::lock_guard<std::mutex> lk(m_);
    return texts_;
  }

 private:
  mutable std::mutex m_;
  std::vector<std::string> texts_;
};

class ConnectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMainThread();
    DebugLogEnabled = true;
    // A tick that stands still: the worker checks once, in its first pass.
    SetClock({[this] { return tick.load(); }, nullptr});
    SetUI(&ui);
    wnd = AllocateHWnd("TConnectorTest", [this](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      got.emplace_back(msg, w, l);
      if (onMessage) onMessage(msg, w, l);
      return 0;
    });
    list = std::make_unique<DialCon_TConnectionList>(wnd, &log);
  }
  void TearDown() override {
    list.reset();
    DeallocateHWnd(wnd);
    SetUI(nullptr);
    ResetClock();
    DebugLogEnabled = false;
  }
  std::unique_ptr<TTestConnector> Make(TTestConnector::Options o = {}) {
    return std::make_unique<TTestConnector>(list.get(), &log, wnd, std::move(o));
  }
  // Serves the main thread's messages until done holds.
  static void Until(const std::function<bool()>& done) {
    for (int i = 0; i < 2000 && !done(); ++i) WaitServingMessages(done, 10, true);
    ASSERT_TRUE(done());
  }
  // Holds the worker inside Init until released, so that commands can be
  // queued before its first pass.
  struct Gate {
    std::atomic<bool> open{false};
    void Hold() {
      while (!open) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  std::vector<Msg> Of(UINT msg) const {
    std::vector<Msg> r;
    for (const auto& m : got)
      if (std::get<0>(m) == msg) r.push_back(m);
    return r;
  }

  std::atomic<DWORD> tick{100000};
  ScriptedUI ui;
  CaptureLog log;
  HWND wnd = 0;
  std::unique_ptr<DialCon_TConnectionList> list;
  std::vector<Msg> got;
  std::function<void(UINT, WPARAM, LPARAM)> onMessage;
};

using Calls = std::vector<std::string>;

}  // namespace

TEST_F(ConnectorTest, WorkerLifecycle) {
  {
    Calls record;
    auto c = Make({.record = &record});
    Until([&] { return c->Initialized.load(); });
    Until([&] { return c->Called("Check"); });
    EXPECT_NE(c->initThread, std::this_thread::get_id());
    c.reset();
    // The settings are saved once the worker has stopped.
    EXPECT_EQ(record, (Calls{"LoadSettings", "Init", "Check", "SaveSettings"}));
  }
  // Without the technology the worker ends without Init, but reports itself
  // initialised so that nobody waits for it in vain.
  {
    auto c = Make({.available = false});
    Until([&] { return c->Initialized.load() && c->Finished(); });
    EXPECT_EQ(c->Calls(), (Calls{"LoadSettings"}));
  }
  // Commands still queued at the end do not run (the ones that free
  // themselves are freed with the queue).
  {
    std::atomic<bool> inInit{false};
    Calls record;
    auto c = Make({.onInit =
                       [&](TTestConnector& t) {
                         inInit = true;
                         while (!t.Terminated())
                           std::this_thread::sleep_for(std::chrono::milliseconds(1));
                       },
                   .record = &record});
    Until([&] { return inInit.load(); });
    c->CreateConnection("A0000001(kunde)", "geheim", "0301234", false, wnd);
    c->AddChannel(3);
    c.reset();
    EXPECT_EQ(record, (Calls{"LoadSettings", "Init", "SaveSettings"}));
    EXPECT_EQ(list->Count(), 0);
  }
}

TEST_F(ConnectorTest, CommandsRunInOrderAfterTheFirstCheck) {
  Gate gate;
  std::atomic<bool> inInit{false};
  auto c = Make({.onInit = [&](TTestConnector&) {
    inInit = true;
    gate.Hold();
  }});
  Until([&] { return inInit.load(); });
  ui.PushAnswer(IDOK);
  c->CreateConnection("A0000001(kunde)", "geheim", "fail", false, wnd);
  c->AddChannel(3);
  c->CreateConnection("A0000001(kunde)", "geheim", "0301234", false, wnd);
  gate.open = true;
  Until([&] { return Of(WM_DIALER_CMDDONE).size() == 2; });

  EXPECT_EQ(c->Calls(), (Calls{"LoadSettings", "Init", "Check", "Create fail", "AddChannel 3",
                               "Create 0301234"}));
  // Only the commands with a window report, each with its outcome.
  const auto done = Of(WM_DIALER_CMDDONE);
  EXPECT_EQ(std::get<2>(done[0]), 0);
  EXPECT_EQ(std::get<2>(done[1]), 1);
  EXPECT_NE(std::get<1>(done[0]), std::get<1>(done[1]));
  // The failure was shown once, on the main thread.
  const auto boxes = ui.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text,
            "Es ist ein schwerer Fehler aufgetreten. Der Befehl konnte nicht ausgeführt "
            "werden.\n\rFehlermeldung: \n\rDie Einwahlnummer kann nicht verwendet werden.");
  EXPECT_EQ(boxes[0].flags & 0xF, MB_OK);
  // The successful dial left an own connection in state 1.
  ASSERT_NE(list->OwnConnection(), nullptr);
  EXPECT_EQ(list->OwnConnection()->State, DialCon_csConnecting);
  EXPECT_EQ(list->OwnConnection()->Number(), "0301234");
}

TEST_F(ConnectorTest, DisconnectSyncServesTheStateMessageWhileTheWorkerHangsUp) {
  auto c = Make();
  c->CreateConnection("A0000001(kunde)", "geheim", "0301234", false, wnd);
  Until([&] { return list->OwnConnectionID() != 0; });
  const int32_t id = list->OwnConnectionID();

  bool seenDown = false, stillListed = false;
  onMessage = [&](UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_DIALER_CONNSTATE && w == DialCon_csDisconnected && l == id) {
      seenDown = true;
      stillListed = list->FindByID(id) != nullptr;
    }
  };
  log.Clear();
  c->DisconnectSync(id);
  // The state-5 message was handled inside the wait, before the connector
  // removed the connection.
  EXPECT_TRUE(seenDown);
  EXPECT_TRUE(stillListed);
  EXPECT_EQ(list->Count(), 0);
  EXPECT_EQ(list->OwnIndex, -1);
  EXPECT_EQ(c->Calls().back(), "Disconnect " + std::to_string(id));
  const auto lines = log.Lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.front(),
            "DialCon_TConnector.DisconnectSync: Warte auf das Executed des Trennen-Kommandos.");
  EXPECT_EQ(lines.back(), "DialCon_TConnector.DisconnectSync: Trennen-Kommando Executed.");
}

TEST_F(ConnectorTest, ErrorOutsideACommandAsksWhetherToEnd) {
  const std::string question =
      "Es ist ein Fehler aufgetreten: \n\rLeitung kaputt\n\r\n\rSoll das Programm beendet "
      "werden?";
  auto failingCheck = [] { throw DialEx_EException("Leitung kaputt", 3); };
  // No: the worker goes on with its next pass and still runs commands.
  {
    ui.PushAnswer(IDNO);
    std::atomic<bool> failed{false};
    auto c = Make({.onCheck = [&] {
      if (!failed.exchange(true)) failingCheck();
    }});
    c->AddChannel(4);
    Until([&] { return c->Called("AddChannel 4"); });
    EXPECT_FALSE(c->Finished());
    ASSERT_EQ(ui.Boxes().size(), 1u);
    EXPECT_EQ(ui.Boxes()[0].text, question);
    EXPECT_EQ(ui.Boxes()[0].flags & 0xF, MB_YESNO);
  }
  // Yes: the worker ends, and the end is logged. A later hang-up must not
  // wait for it for ever: it runs on the caller's thread instead, so that the
  // line still goes down. Other commands stay unrun.
  ui.Clear();
  ui.PushAnswer(IDYES);
  RecordingThreadLog threadLog;
  SetThreadExceptionLog(&threadLog);
  auto c = Make({.onCheck = failingCheck});
  Until([&] { return c->Finished(); });
  SetThreadExceptionLog(nullptr);
  EXPECT_TRUE(c->EndRequested);
  EXPECT_EQ(c->FatalException(), "Leitung kaputt");
  EXPECT_EQ(threadLog.Texts(), (Calls{"Leitung kaputt"}));
  c->AddChannel(5);
  c->DisconnectSync(77);
  EXPECT_TRUE(c->Called("Disconnect 77"));
  EXPECT_FALSE(c->Called("AddChannel 5"));
  EXPECT_EQ(ui.Boxes().size(), 1u);
}

TEST_F(ConnectorTest, WorkerGoesOnAfterAnyExceptionAndHandsOutItsMessages) {
  // An exception of no standard type, in a check and in a command: the same
  // question and error box as for any other, and the worker lives on.
  ui.PushAnswer(IDNO);
  ui.PushAnswer(IDOK);
  std::atomic<bool> failed{false};
  auto c = Make({.onCheck = [&] {
    if (!failed.exchange(true)) throw 42;
  }});
  Until([&] { return failed.load() && c->Called("Check"); });
  c->CreateConnection("A0000001(kunde)", "geheim", "int", false, wnd);
  Until([&] { return Of(WM_DIALER_CMDDONE).size() == 1; });
  EXPECT_EQ(std::get<2>(Of(WM_DIALER_CMDDONE)[0]), 0);
  c->AddChannel(6);
  Until([&] { return c->Called("AddChannel 6"); });
  EXPECT_FALSE(c->Finished());
  const auto boxes = ui.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text,
            "Es ist ein Fehler aufgetreten: \n\rUnbekannte Ausnahme\n\r\n\rSoll das Programm "
            "beendet werden?");
  EXPECT_EQ(boxes[1].text,
            "Es ist ein schwerer Fehler aufgetreten. Der Befehl konnte nicht ausgeführt "
            "werden.\n\rFehlermeldung: \n\rUnbekannte Ausnahme");

  // Messages posted to the worker's thread are handed out in its passes, in
  // order.
  ASSERT_TRUE(PostThreadMessage(c->ThreadID(), WM_USER + 7, 1, 2));
  ASSERT_TRUE(PostThreadMessage(c->ThreadID(), WM_USER + 8, 3, 4));
  Until([&] { return c->Called("Message 1032"); });
  const Calls calls = c->Calls();
  const auto first = std::find(calls.begin(), calls.end(), "Message 1031");
  ASSERT_NE(first, calls.end());
  EXPECT_EQ(*(first + 1), "Message 1032");
  // A thread that has ended has no queue any more.
  const DWORD tid = c->ThreadID();
  c.reset();
  EXPECT_FALSE(PostThreadMessage(tid, WM_USER, 0, 0));
}

TEST_F(ConnectorTest, AnIdleWorkerRestsUntilItsNextCheck) {
  // The worker reads the clock once or twice a pass; an idle one passes
  // once a check (each 1000 ms), not every 200 ms. The tick stands still,
  // so no second check comes, and what is counted is the passes alone.
  const std::thread::id main = std::this_thread::get_id();
  std::atomic<int> workerReads{0};
  SetClock({[&] {
              if (std::this_thread::get_id() != main) ++workerReads;
              return tick.load();
            },
            nullptr});
  auto c = Make();
  Until([&] { return c->Called("Check"); });
  const int before = workerReads;
  std::this_thread::sleep_for(std::chrono::milliseconds(3200));
  // Four passes at most in 3.2 s, two reads each; every 200 ms would be 16.
  EXPECT_LE(workerReads - before, 9);
  // Still serving commands and messages at once.
  c->AddChannel(4);
  ASSERT_TRUE(PostThreadMessage(c->ThreadID(), WM_USER + 9, 0, 0));
  Until([&] { return c->Called("AddChannel 4") && c->Called("Message 1033"); });
}

TEST_F(ConnectorTest, OptionsAndConfiguration) {
  auto c = Make();
  Until([&] { return c->Called("Check"); });
  const size_t base = c->Calls().size();
  c->PrepareOptions();
  auto since = [&](size_t from) {
    const Calls all = c->Calls();
    return Calls(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
  };
  EXPECT_EQ(since(base), (Calls{"LoadSettings", "FillOptionsForm"}));
  const std::vector<std::pair<int, Calls>> results = {
      {IDOK, {"ReadOptionsForm", "SaveSettings"}}, {IDCANCEL, {}}, {0, {}}, {IDYES, {}}};
  for (const auto& [result, expected] : results) {
    const size_t before = c->Calls().size();
    c->ApplyOptions(result);
    EXPECT_EQ(since(before), expected) << result;
  }
  c.reset();

  struct Case {
    bool available, ready, configured, deviceAsked;
  };
  for (const Case& k : {Case{true, true, true, true}, Case{true, false, false, true},
                        Case{false, true, false, false}}) {
    auto t = Make({.available = k.available, .deviceReady = k.ready});
    EXPECT_EQ(t->IsConfigured(), k.configured);
    EXPECT_EQ(t->Called("IsDeviceReady"), k.deviceAsked);
  }
}

TEST_F(ConnectorTest, DialTimeHistoryPerConnectionKind) {
  auto c = Make({.keyBase = "history"});
  const TDialerMode saved = GlobalDialerMode;
  GlobalDialerMode = dmISDN;
  EXPECT_EQ(c->AverageDialTime(), 0);
  EXPECT_EQ(c->ReadDialTime(0), -1);

  for (int s : {30, 40, 50}) c->PushDialTime(s);
  EXPECT_EQ(c->AverageDialTime(), 40);
  EXPECT_EQ(c->ReadDialTime(0), 50);
  EXPECT_EQ(c->ReadDialTime(2), 30);
  EXPECT_EQ(c->ReadDialTime(3), -1);
  EXPECT_EQ(
      RegReadInteger(HKEY_CURRENT_USER,
                     cDialDef_BasicPath() + "\\devices\\history\\isdn\\DialTime\\DialTime_1", -2),
      40);
  // A zero is stored but does not count.
  c->PushDialTime(0);
  EXPECT_EQ(c->ReadDialTime(0), 0);
  EXPECT_EQ(c->AverageDialTime(), 40);

  // Each kind has its own history.
  GlobalDialerMode = dmDSL;
  EXPECT_EQ(c->AverageDialTime(), 0);
  for (int s = 1; s <= 12; ++s) c->PushDialTime(s);
  EXPECT_EQ(c->ReadDialTime(0), 12);
  EXPECT_EQ(c->ReadDialTime(10), 2);
  EXPECT_EQ(c->AverageDialTime(), 7);  // 2..12
  // A value of another type reads as missing.
  RegWriteString(HKEY_CURRENT_USER,
                 cDialDef_BasicPath() + "\\devices\\history\\dsl\\DialTime\\DialTime_0", "99");
  EXPECT_EQ(c->ReadDialTime(0), -1);
  EXPECT_EQ(c->AverageDialTime(), 6);  // 2..11 -> 65 / 10
  GlobalDialerMode = dmISDN;
  EXPECT_EQ(c->AverageDialTime(), 40);
  GlobalDialerMode = saved;
}

TEST_F(ConnectorTest, TurboWishAndSoftwareCompression) {
  auto c = Make({.softCompressionOff = true});
  struct Case {
    int32_t id;
    DialCon_TConnectionState state;
    bool value;
    bool asks;
  };
  const Case cases[] = {
      {11, DialCon_csUnknown, true, false},    {12, DialCon_csConnecting, true, true},
      {13, DialCon_csConnected, true, true},   {14, DialCon_csConnectedTurbo, true, false},
      {15, DialCon_csConnected, false, false}, {16, DialCon_csDisconnecting, true, false},
  };
  for (const Case& k : cases) {
    DialCon_TConnection conn;
    conn.Connector = c.get();
    conn.SetID(k.id);
    conn.SetState(k.state);
    conn.SetTurbo(k.value);
    EXPECT_EQ(conn.Turbo, k.value);
  }
  c->RemoveChannel(-1);  // queued last: when it has run, so have the others
  Until([&] { return c->Called("RemoveChannel -1"); });
  for (const Case& k : cases)
    EXPECT_EQ(c->Called("AddChannel " + std::to_string(k.id)), k.asks) << k.id;

  got.clear();
  DialCon_TSoftwareCompression sc;
  sc.SetWindow(wnd);  // no connector yet: nothing to report
  ProcessMessages();
  EXPECT_TRUE(got.empty());
  sc.SetConnector(c.get());
  EXPECT_EQ(sc.State, 1);
  sc.Update(0);
  sc.SetWindow(0);
  sc.Update(1);
  ProcessMessages();
  EXPECT_EQ(got, (std::vector<Msg>{{WM_DIALER_COMPRESSION, 1, 0}, {WM_DIALER_COMPRESSION, 0, 0}}));
  EXPECT_EQ(sc.State, 1);
}
