#include "engine/dialer_con_control.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <utility>

#include "engine/dialer_dev_options.h"
#include "engine/dialer_ras_connector.h"
#include "engine/dialer_settings.h"
#include "foundation/bs_utils.h"
#include "foundation/dialer_defs.h"
#include "foundation/dialer_msgs.h"
#include "foundation/dialer_sync.h"
#include "foundation/log_file_thread.h"
#include "foundation/reg_hdl.h"
#include "platform/hook.h"
#include "platform/kernel/kernel.h"
#include "platform/messages/messages.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"

namespace {

// Counts the one-second ticks between two phone-book passes; one counter for
// the whole program, as there is one controller.
int32_t TickCounter = 0;

// The watch until the program installs its own: never activated.
class TNullWatch : public TDialCtrl_Watch {
 public:
  bool IsActivated() override { return false; }
  void CheckNewConnection(const std::string&, int32_t, const std::string&) override {}
  void SetPhoneBookState(const TPhoneBookEntryList&, const std::string&) override {}
  void CheckPhoneBook() override {}
};

class TNullWatchFactory : public TDialCtrl_WatchFactory {
 public:
  std::unique_ptr<TDialCtrl_Watch> Create(const TDialCtrl_WatchCallbacks&) override {
    return std::make_unique<TNullWatch>();
  }
};

// Nobody to ask: the choice counts as cancelled.
class TNullConnectionChooser : public TDialCtrl_ConnectionChooser {
 public:
  DialCon_TConnection* Choose(DialCon_TConnectionList*) override { return nullptr; }
};

TNullWatchFactory nullWatchFactory;
TNullConnectionChooser nullConnectionChooser;
constinit THookPoint<TDialCtrl_WatchFactory> watchFactoryHook{nullWatchFactory};
constinit THookPoint<TDialCtrl_ConnectionChooser> connectionChooserHook{nullConnectionChooser};

bool IsUp(uint8_t S) { return S == DialCon_csConnected || S == DialCon_csConnectedTurbo; }

}  // namespace

void SetDialCtrlWatchFactory(TDialCtrl_WatchFactory* Factory) { watchFactoryHook.Install(Factory); }
bool DialCtrlWatchFactoryInstalled() { return watchFactoryHook.Installed(); }

void SetDialCtrlConnectionChooser(TDialCtrl_ConnectionChooser* Chooser) {
  connectionChooserHook.Install(Chooser);
}
bool DialCtrlConnectionChooserInstalled() { return connectionChooserHook.Installed(); }

// ---------------------------------------------------------------------------
// DialCtrl_TActualProperties

DialCon_TConnection* DialCtrl_TActualProperties::GetConnection() {
  DialCon_TListReadGuard lock(*Controller->Connections);
  return Controller->Connections->OwnConnection();
}

void DialCtrl_TActualProperties::GetErrorText(std::string& Text) {
  DialCon_TListReadGuard lock(*Controller->Connections);
  DialCon_TConnection* own = GetConnection();
  Text = own ? own->ErrorText() : std::string();
}

int32_t DialCtrl_TActualProperties::AverageDialTime() {
  if (!Controller->IsConfigured())
    throw DialCtrl_EConControl(
        "Die Konfiguration ist nicht vollständig! Bitte überprüfen Sie die Einstellungen.", 0, {},
        Log);
  return Controller->Connector->AverageDialTime();
}

// ---------------------------------------------------------------------------
// DialCtrl_TWatcherThread

DialCtrl_TWatcherThread::DialCtrl_TWatcherThread(TDialCtrl_Controller* Controller)
    : TThread(true), Controller(Controller) {}

DialCtrl_TWatcherThread::~DialCtrl_TWatcherThread() {
  Terminate();
  Resume();
  WaitFor();
}

void DialCtrl_TWatcherThread::Execute() {
  while (!Terminated()) {
    // A pass that fails (a phone book that cannot be read) is only this
    // pass: the premium-rate check stays on for the next ones.
    try {
      TPhoneBookEntryList list;
      for (auto& connector : Controller->Connectors) connector->GetPhoneBookEntries(list);
      std::string defaultEntry;
      Controller->GetDefaultEntry(defaultEntry);
      Controller->Watch->SetPhoneBookState(list, defaultEntry);
      Synchronize([this] { Controller->Watch->CheckPhoneBook(); });
    } catch (const std::exception& e) {
      WriteLog(Controller->Log,
               std::string("Fehler bei der Überprüfung des Telefonbuchs: ") + e.what());
    } catch (...) {
      WriteLog(Controller->Log, "Fehler bei der Überprüfung des Telefonbuchs: Unbekannte Ausnahme");
    }
    if (Terminated()) break;
    Suspend();
  }
}

// ---------------------------------------------------------------------------
// TDialCtrl_Controller: construction and registration

TDialCtrl_Controller::TDialCtrl_Controller(Log_TLogObject* Log, TDialCtrl_TrayAnimation* TrayIcon)
    : Log(Log), TrayIcon(TrayIcon) {
  handle_ = AllocateHWnd("TDialCtrl_Controller",
                         [this](UINT msg, WPARAM w, LPARAM l) { return WndProc(msg, w, l); });
  try {
    SoftCompression = std::make_unique<DialCon_TSoftwareCompression>();
    SetState(DialCon_csDisconnected);
    StartupHold = true;

    TDialCtrl_WatchCallbacks callbacks;
    callbacks.SetDefaultEntry = [this](const std::string& Name) { SetDefaultEntry(Name); };
    callbacks.DeletePhoneBookEntry = [this](const std::string& Name) {
      DeletePhoneBookEntry(Name);
    };
    callbacks.DisconnectConnection = [this](int32_t ID, bool DeleteEntry) {
      DisconnectConnection(ID, DeleteEntry);
    };
    Watch = watchFactoryHook.Get().Create(callbacks);
    if (!Watch) Watch = std::make_unique<TNullWatch>();

    Watcher = std::make_unique<DialCtrl_TWatcherThread>(this);
    Connections = std::make_unique<DialCon_TConnectionList>(handle_, Log);
    StatHistory = std::make_unique<DialCon_TStatHistory>();
    ActualProperties = std::make_unique<DialCtrl_TActualProperties>(this, Log);

    if (DialCon_TRASConnector::ClassIsAvailable())
      RegisterConnector({"DialCon_TRASConnector", [](DialCon_TConnectionList* Connections,
                                                     Log_TLogObject* Log, HWND Window) {
                           return new DialCon_TRASConnector(Connections, Log, Window);
                         }});

    LoadActualConnector();
    if (Connectors.empty()) throw std::out_of_range("List index out of bounds (0)");
    SetActualConnector(Connectors.front().get());

    const DWORD start = GetTickCount();
    bool allReady = false, timedOut = false;
    auto initialized = [this] {
      for (auto& c : Connectors)
        if (!c->Initialized) return false;
      return true;
    };
    do {
      allReady = initialized();
      const int64_t diff = static_cast<int64_t>(GetTickCount()) - static_cast<int64_t>(start);
      timedOut = std::llabs(diff) > 30000 && !allReady;
      ProcessMessages();
      // The 10 ms pause between passes ends early once the last connector is
      // ready (its thread wakes the waiters): the window need not wait for a
      // pause that has nothing left to wait for.
      if (!allReady && !timedOut) WaitServingMessages(initialized, 10, false);
    } while (!allReady && !timedOut);
    if (timedOut) {
      WriteLog(Log, "Fehler bei der Initialisierung");
      WriteDebugLog(Log,
                    "TDialCtrl_Controller.Create: Beim Warten auf die Thread-Initialisierung der "
                    "Connectoren ist ein Timeout aufgetreten.");
    }

    if (DialerTimer != nullptr)
      TimerEventID = DialerTimer->AddEvent(1000, WM_DIALER_CTRLTIMER, handle_, false, true);
  } catch (...) {
    // The destructor does not run for a failed construction; the watcher and
    // the connectors' threads must still end before their owners go.
    Watcher.reset();
    while (!Connectors.empty()) Connectors.pop_back();
    DeallocateHWnd(handle_);
    throw;
  }
}

TDialCtrl_Controller::~TDialCtrl_Controller() {
  if (DialerTimer != nullptr && TimerEventID != 0) DialerTimer->RemoveEvent(TimerEventID);
  // The watcher reads the connectors' phone-book entries on its own thread, so
  // it ends before the connectors go.
  Watcher.reset();
  while (!Connectors.empty()) Connectors.pop_back();
  Connector = nullptr;
  DeallocateHWnd(handle_);
  Watch.reset();
  ActualProperties.reset();
  StatHistory.reset();
  SoftCompression.reset();
  Connections.reset();
}

void TDialCtrl_Controller::RegisterConnector(const DialCtrl_TConnectorClass& ConnectorClass) {
  DialCon_TConnector* created =
      ConnectorClass.Create ? ConnectorClass.Create(Connections.get(), Log, handle_) : nullptr;
  if (created == nullptr) {
    WriteDebugLog(
        Log, "Es konnte keine Instanz der Klasse " + ConnectorClass.ClassName + " erzeugt werden.");
    return;
  }
  Connectors.emplace_back(created);
}

void TDialCtrl_Controller::StartWatcher() { StartupHold = false; }

void TDialCtrl_Controller::SetNotifyWindow(HWND ClientWindow, HWND NotifyWindow,
                                           std::function<bool()> OnBeforeDisconnect) {
  SetConnectionWindow(ClientWindow);
  this->NotifyWindow = NotifyWindow;
  this->OnBeforeDisconnect = std::move(OnBeforeDisconnect);
  UpdateConnectionSummary();
}

void TDialCtrl_Controller::ClearNotifyWindow() {
  SetConnectionWindow(0);
  NotifyWindow = 0;
  OnBeforeDisconnect = nullptr;
}

void TDialCtrl_Controller::SetConnectionWindow(HWND Window) {
  ClientWindow = Window;
  SoftCompression->SetWindow(Window);
  for (auto& c : Connectors) c->StatusWindow = Window;
}

// ---------------------------------------------------------------------------
// Connector choice

void TDialCtrl_Controller::SetActualConnector(DialCon_TConnector* NewConnector) {
  if (NewConnector == Connector) return;
  if (OwnID() == 0) {
    Connector = NewConnector;
  } else {
    const int answer = UI().MessageBox(
        0, "Es gibt eine Verbindung! Soll diese getrennt und das neue Gerät gesetzt \r\nwerden?",
        "", MB_YESNO | MB_ICONQUESTION);
    if (answer == IDYES) {
      Disconnect();
      Connector = NewConnector;
    }
  }
  SoftCompression->SetConnector(Connector);
}

namespace {
std::string ActualConClassPath() { return SettingsKeyPath("devices\\ActualConClass"); }
}  // namespace

void TDialCtrl_Controller::SaveActualConnector() {
  std::string name;
  if (Connector != nullptr) Connector->GetName(name);
  RegWriteString(HKEY_CURRENT_USER, ActualConClassPath(), name);
}

void TDialCtrl_Controller::LoadActualConnector() {
  const std::string name = RegReadString(HKEY_CURRENT_USER, ActualConClassPath(), "");
  if (name.empty()) return;
  for (auto& c : Connectors) {
    std::string n;
    c->GetName(n);
    if (n == name) {
      SetActualConnector(c.get());
      return;
    }
  }
}

// ---------------------------------------------------------------------------
// Dialing and hanging up

void TDialCtrl_Controller::Raise(const std::string& Text) {
  throw DialCtrl_EConControl(Text, 0, {}, Log);
}

void TDialCtrl_Controller::Dial(const std::string& UserName, const std::string& Password,
                                const std::string& Number, bool Bundling, HWND Window) {
  if (!IsConfigured())
    Raise("Die Konfiguration ist nicht vollständig! Bitte überprüfen Sie die Einstellungen.");
  if (GetConnectionCount() > 0) {
    UpdateConnectionSummary();
    Raise("Es gibt schon eine aktive Verbindung! Es wird keine Einwahl ausgeführt.");
  }
  Connector->CreateConnection(UserName, Password, Number, Bundling, Window);
}

void TDialCtrl_Controller::Disconnect() {
  const int32_t id = OwnID();
  DialCon_TConnector* connector = nullptr;
  {
    DialCon_TAcquired own(*Connections, id);
    if (!own) return;
    connector = own->Connector;
  }
  if (OnBeforeDisconnect && !OnBeforeDisconnect()) return;
  if (connector != nullptr) DisconnectID(id, connector);
}

void TDialCtrl_Controller::DisconnectSelect() {
  try {
    int32_t id = 0;
    DialCon_TConnector* connector = nullptr;
    std::string name;
    auto take = [&](DialCon_TConnection* c) {
      id = c->ID;
      connector = c->Connector;
      name = c->Name();
    };
    if (GetConnectionCount() >= 2) {
      // The chooser shows the connections as they were when it opened. They
      // stay in the list (acquired) until it has closed, so that what it
      // shows and returns is never a freed one; the worker removes them at
      // its next check after that.
      std::vector<std::unique_ptr<DialCon_TAcquired>> pinned;
      {
        DialCon_TListReadGuard lock(*Connections);
        for (int32_t i = 0; i < Connections->Count(); ++i)
          pinned.push_back(
              std::make_unique<DialCon_TAcquired>(*Connections, Connections->Items(i)->ID));
      }
      DialCon_TConnection* chosen = connectionChooserHook.Get().Choose(Connections.get());
      // A cancel hangs nothing up, however the list changed meanwhile.
      if (chosen == nullptr) return;
      DialCon_TListReadGuard lock(*Connections);
      for (int32_t i = 0; i < Connections->Count(); ++i)
        if (Connections->Items(i) == chosen) {
          take(chosen);
          break;
        }
    } else {
      DialCon_TListReadGuard lock(*Connections);
      if (Connections->Count() == 1) take(Connections->Items(0));
    }
    if (id == 0) return;
    if (id == OwnID() && OnBeforeDisconnect && !OnBeforeDisconnect()) return;
    WriteLog(Log, "Verbindungstrennung wurde durch den Benutzer eingeleitet: " + name);
    DisconnectID(id, connector);
  } catch (const std::exception& e) {
    WriteDebugLog(Log, std::string("Eine Exception ist in TDialCtrl_Controller.DisconnectSelect "
                                   "aufgetreten: ") +
                           e.what());
  }
}

void TDialCtrl_Controller::DisconnectAll() {
  for (;;) {
    int32_t id = 0;
    DialCon_TConnector* connector = nullptr;
    bool own = false;
    {
      DialCon_TListReadGuard lock(*Connections);
      if (Connections->Count() == 0) return;
      DialCon_TConnection* first = Connections->Items(0);
      id = first->ID;
      connector = first->Connector;
      own = id == Connections->OwnConnectionID();
    }
    // Called outside the lock: the callback may wait for the user, and the
    // connectors' workers must be able to change the list meanwhile.
    if (own && OnBeforeDisconnect) OnBeforeDisconnect();
    DisconnectID(id, connector);
  }
}

void TDialCtrl_Controller::DisconnectConnection(int32_t ID, bool DeleteEntry) {
  DialCon_TConnector* connector = nullptr;
  {
    DialCon_TAcquired c(*Connections, ID);
    if (!c) return;
    connector = c->Connector;
  }
  if (connector == nullptr) return;
  if (ID == OwnID() && OnBeforeDisconnect) OnBeforeDisconnect();
  std::string entryName;
  if (DeleteEntry) connector->GetEntryName(ID, entryName);
  DisconnectID(ID, connector);
  if (DeleteEntry) connector->DeleteEntry(entryName);
}

void TDialCtrl_Controller::DeletePhoneBookEntry(const std::string& Name) {
  if (Connector != nullptr) Connector->DeleteEntry(Name);
}

void TDialCtrl_Controller::IntDisconnect(DialCon_TConnection* Connection) {
  if (Connection == nullptr) return;
  DisconnectID(Connection->ID, Connection->Connector);
}

int32_t TDialCtrl_Controller::OwnID() {
  DialCon_TListReadGuard lock(*Connections);
  return Connections->OwnConnectionID();
}

bool TDialCtrl_Controller::ConnectionInList(int32_t ID) {
  DialCon_TListReadGuard lock(*Connections);
  return Connections->FindByID(ID) != nullptr;
}

void TDialCtrl_Controller::DisconnectID(int32_t ID, DialCon_TConnector* OfConnector) {
  // A connection without a connector cannot be hung up; waiting for it to go
  // would never end.
  if (OfConnector == nullptr) return;
  OfConnector->DisconnectSync(ID);
  WriteDebugLog(Log,
                "TDialCtrl_Controller.IntDisconnect: Beginne mit dem Warten auf das Verschwinden "
                "der Verbindung.");
  // The connector's worker removes the connection at its next check; a worker
  // that has ended (the user chose so after an error) removes nothing any
  // more, and the hang-up above then ran here: the connection is taken out
  // here as well.
  while (ConnectionInList(ID) && !OfConnector->Finished()) {
    Sleep(20);
    ProcessMessages();
  }
  if (ConnectionInList(ID)) Connections->RemoveConnection(ID);
  WriteDebugLog(Log,
                "TDialCtrl_Controller.IntDisconnect: Warten auf das Verschwinden der Verbindung "
                "beendet.");
}

void TDialCtrl_Controller::AddChannel() {
  if (Connector != nullptr) Connector->AddChannel(OwnID());
}

void TDialCtrl_Controller::RemoveChannel() {
  if (Connector != nullptr) Connector->RemoveChannel(OwnID());
}

// ---------------------------------------------------------------------------
// The Windows default Internet entry

namespace {
// Root, key and value that hold the default entry on this Windows version.
void DefaultEntryPlace(HKEY& Root, std::string& Key, std::string& Value) {
  const TWinVersion v = GetOSVersion();
  if (v == wvWinXP || v == wvWin2003Server) {
    Root = HKEY_LOCAL_MACHINE;
    Key = "\\Software\\Microsoft\\RAS AutoDial\\Default";
    Value = "DefaultInternet";
  } else {
    Root = HKEY_CURRENT_USER;
    Key = "\\RemoteAccess";
    Value = "InternetProfile";
  }
}
}  // namespace

void TDialCtrl_Controller::GetDefaultEntry(std::string& Name) {
  Name.clear();
  HKEY root;
  std::string key, value;
  DefaultEntryPlace(root, key, value);
  TRegistry reg(KEY_READ);
  reg.RootKey = root;
  if (!reg.OpenKeyReadOnly(key)) return;
  Name = reg.ReadString(value);
  reg.CloseKey();
}

void TDialCtrl_Controller::SetDefaultEntry(const std::string& Name) {
  HKEY root;
  std::string key, value;
  DefaultEntryPlace(root, key, value);
  {
    TRegistry reg;
    reg.RootKey = root;
    if (reg.OpenKey(key, false)) {
      reg.WriteString(value, Name);
      reg.CloseKey();
    }
  }
  if (GetOSVersion() == wvWinME) RegWriteString(HKEY_CURRENT_USER, "RemoteAccess\\Default", Name);
}

int32_t TDialCtrl_Controller::ShowDeviceOptions() { return DialCtrl_ShowDeviceOptions(*this); }
bool TDialCtrl_Controller::GetAutodialEnabled() { return DialCtrl_GetAutodialEnabled(); }
void TDialCtrl_Controller::SetAutodialEnabled(bool Enabled) {
  DialCtrl_SetAutodialEnabled(Enabled);
}
bool TDialCtrl_Controller::CheckDevices(std::vector<std::string>& Report, Log_TLogObject* Log) {
  return DialCtrl_CheckDevices(Report, Log);
}

// ---------------------------------------------------------------------------
// Queries

bool TDialCtrl_Controller::IsOnline() const {
  return IsUp(State) || Summary == DialCtrl_ssConnected;
}

bool TDialCtrl_Controller::IsIdle() const {
  return State == DialCon_csDisconnected && Summary == DialCtrl_ssNone;
}

bool TDialCtrl_Controller::IsConfigured() {
  return Connector != nullptr && Connector->IsConfigured();
}

int32_t TDialCtrl_Controller::GetConnectionCount() {
  DialCon_TListReadGuard lock(*Connections);
  return Connections->Count();
}

void TDialCtrl_Controller::GetStatusText(std::string& Text) {
  Text.clear();
  if (Connector == nullptr) return;
  DialCon_TListReadGuard lock(*Connections);
  if (DialCon_TConnection* own = Connections->OwnConnection()) Text = own->StatusText();
}

// The connectors are asked without the list's lock: they ask the dial-up
// service, which may take its time, and fail (and throw) once it has gone.
void TDialCtrl_Controller::GetTrafficTotals(DialCon_TTrafficSample& Sample) {
  Sample = DialCon_TTrafficSample{};
  // A connector's totals are those of all its connections: each connector
  // counts once, however many of its connections are up.
  std::vector<DialCon_TConnector*> counted;
  {
    DialCon_TListReadGuard lock(*Connections);
    for (int32_t i = 0; i < Connections->Count(); ++i) {
      DialCon_TConnection* c = Connections->Items(i);
      if (!IsUp(c->State) || c->Connector == nullptr) continue;
      if (std::find(counted.begin(), counted.end(), c->Connector) == counted.end())
        counted.push_back(c->Connector);
    }
  }
  for (DialCon_TConnector* connector : counted) {
    DialCon_TTrafficSample local;
    connector->GetStatistics(nullptr, local);
    if (local.Valid) {
      Sample.BytesReceived += local.BytesReceived;
      Sample.BytesSent += local.BytesSent;
    }
  }
  Sample.Tick = GetTickCount();
  StatHistory->AddSample(Sample, Sample);
}

void TDialCtrl_Controller::GetOwnTraffic(DialCon_TTrafficSample& Sample) {
  Sample = DialCon_TTrafficSample{};
  // Kept by its access counter while its connector asks the service.
  std::optional<DialCon_TAcquired> own;
  {
    DialCon_TListReadGuard lock(*Connections);
    DialCon_TConnection* c = Connections->OwnConnection();
    if (c == nullptr || !IsUp(c->State) || c->Connector == nullptr) return;
    own.emplace(*Connections, c->ID);
  }
  if (!*own) return;
  (*own)->Connector->GetStatistics(own->get(), Sample);
  if ((*own)->History) (*own)->History->AddSample(Sample, Sample);
}

bool TDialCtrl_Controller::GetOwnConnectionSnapshot(DialCtrl_TOwnConnection& S) {
  S = DialCtrl_TOwnConnection{};
  DialCon_TListReadGuard lock(*Connections);
  DialCon_TConnection* own = Connections->OwnConnection();
  if (own == nullptr) return false;
  S.ID = own->ID;
  S.State = own->State;
  S.StatusText = own->StatusText();
  S.ErrorText = own->ErrorText();
  S.AuthDuration = own->AuthDuration;
  if (own->DialInLog != nullptr) own->DialInLog->GetQuery(S.DialInLogQuery);
  S.SelfDialed = own->SelfDialed;
  S.Number = own->Number();
  S.IPAddress = own->IPAddress();
  S.Turbo = own->Turbo;
  return true;
}

// ---------------------------------------------------------------------------
// State, summary and the messages

void TDialCtrl_Controller::SetState(uint8_t S) {
  if (S == State) return;
  State = S;
  if (NotifyWindow != 0) PostMessage(NotifyWindow, WM_DIALER_CTRLSTATE, S, 0);
}

void TDialCtrl_Controller::SetSummary(uint8_t S) {
  if (S == Summary) return;
  Summary = S;
  if (NotifyWindow != 0) PostMessage(NotifyWindow, WM_DIALER_CONNSUMMARY, S, 0);
}

void TDialCtrl_Controller::SetStateBits(DialCtrl_TStateBits B) {
  StateBits = B;
  if (NotifyWindow != 0) PostMessage(NotifyWindow, WM_DIALER_CTRLFLAGS, B, 0);
}

void TDialCtrl_Controller::UpdateConnectionSummary() {
  bool up = false, dialing = false, closing = false, idle = false, active = false, empty = false;
  {
    DialCon_TListReadGuard lock(*Connections);
    empty = Connections->Count() == 0;
    for (int32_t i = 0; i < Connections->Count(); ++i) {
      DialCon_TConnection* c = Connections->Items(i);
      if (c->Active) active = true;
      if (c->SelfDialed) continue;
      switch (c->State.load()) {
        case DialCon_csConnected:
        case DialCon_csConnectedTurbo: up = true; break;
        case DialCon_csConnecting: dialing = true; break;
        case DialCon_csDisconnecting: closing = true; break;
        case DialCon_csUnknown:
        case DialCon_csDisconnected: idle = true; break;
        default: break;
      }
    }
  }

  // Connected beats dialing beats disconnecting.
  if (up) {
    SetSummary(DialCtrl_ssConnected);
    if (!IsUp(State) && TrayIcon) TrayIcon->AnimateOtherConnection();
  } else if (dialing) {
    SetSummary(DialCtrl_ssConnecting);
  } else if (closing) {
    SetSummary(DialCtrl_ssDisconnecting);
  } else if (idle) {
    SetSummary(DialCtrl_ssNone);
  } else {
    SetSummary(DialCtrl_ssNone);
    if (!IsUp(State) && TrayIcon) TrayIcon->StopAnimation();
  }

  DialCtrl_TStateBits bits =
      (StateBits & ~DialCtrl_sbListEmpty) | (empty ? DialCtrl_sbListEmpty : 0);
  SetStateBits(bits);
  bits = (bits & ~DialCtrl_sbActive) | (active ? DialCtrl_sbActive : 0);
  SetStateBits(bits);
}

void TDialCtrl_Controller::NewConnectionState(uint8_t NewState, int32_t ID) {
  // The own connection's reports come in the order they happened and each is
  // passed on, the steps between included (the dialer object acts on every
  // one). The one exception: the final "disconnected" is sent, not posted,
  // and overtakes what is still queued of the same connection. A report that
  // arrives after it and no longer is the connection's state happened before
  // it and would step back: it is dropped. One that still is (an error
  // evaluated after the line went down) happened after it and is passed on.
  bool leftOver = false;
  const bool ofOwn = ID != 0 && ID == OwnID();
  if (ofOwn) {
    if (ID == finishedID_ && NewState != DialCon_csDisconnected) {
      DialCon_TListReadGuard lock(*Connections);
      DialCon_TConnection* own = Connections->FindByID(ID);
      leftOver = own == nullptr || own->State != NewState;
    }
    if (NewState == DialCon_csDisconnected)
      finishedID_ = ID;
    else if (ID != finishedID_)
      finishedID_ = 0;
  }
  if (!leftOver && ofOwn) {
    SetState(NewState);
    if (State == DialCon_csDisconnected)
      WriteDebugLog(
          Log, "TDialCtrl_Controller.NewConnectionState: Zustand \"Disconnected\" angenommen.");
    if (TrayIcon) {
      if (IsUp(State))
        TrayIcon->AnimateOwnConnection();
      else if (Summary != DialCtrl_ssConnected)
        TrayIcon->StopAnimation();
      else
        TrayIcon->AnimateOtherConnection();
    }
  }
  UpdateConnectionSummary();
}

void TDialCtrl_Controller::TimerEvent() {
  if (!Watch->IsActivated() || StartupHold) return;
  ++TickCounter;
  if (TickCounter > 10) {
    TickCounter = 0;
    if (Watcher->Suspended()) Watcher->Resume();
  }
}

void TDialCtrl_Controller::NewConnection(int32_t ID) {
  if (ID == OwnID()) {
    // A new own connection may carry the identifier of one that ended
    // before: its reports are its own.
    if (ID == finishedID_) finishedID_ = 0;
    return;
  }
  std::string number, entryName;
  {
    DialCon_TAcquired c(*Connections, ID);
    if (c) {
      number = c->Number();
      // Without its entry name the watch still checks the number.
      try {
        if (c->Connector != nullptr) c->Connector->GetEntryName(ID, entryName);
      } catch (const std::exception& e) {
        WriteDebugLog(Log,
                      "TDialCtrl_Controller.NewConnection: Der Telefonbucheintrag der Verbindung " +
                          std::to_string(ID) + " konnte nicht ermittelt werden: " + e.what());
      }
    }
  }
  if (GlobalDialerMode != dmISDN && GlobalDialerMode != dmAnalog) return;
  if (number.empty())
    WriteLog(Log, "Es wurde eine Verbindung zu einer unbekannten Nummer entdeckt.");
  else
    WriteLog(Log, "Es wurde eine Verbindung zur Nummer " + number + " entdeckt.");
  Watch->CheckNewConnection(number, ID, entryName);
}

LRESULT TDialCtrl_Controller::WndProc(UINT Msg, WPARAM wParam, LPARAM lParam) {
  switch (Msg) {
    case WM_DIALER_CONNSTATE:
      NewConnectionState(static_cast<uint8_t>(wParam), static_cast<int32_t>(lParam));
      break;
    case WM_DIALER_CTRLTIMER: TimerEvent(); break;
    case WM_DIALER_CONNLIST: ConnectionListChanged(); break;
    case WM_DIALER_NEWCONN: NewConnection(static_cast<int32_t>(wParam)); break;
    default: break;
  }
  return 0;
}
