// The connection controller: the one object through which the program dials,
// hangs up and learns the state of connections. It owns the connectors, the
// connection list shared with them, the traffic history, the compression
// watcher, the premium-rate dialer watch and the phone-book watcher thread; it
// keeps the state of the program's own connection and a summary of the other
// programs' connections, drives the tray icon's animation and reports to one
// registered window.
//
// Everything here runs on the main thread, except the watcher thread's pass.
// The tray icon, the dialer watch and the connection chooser belong to layers
// the engine cannot link; the controller reaches them through the small
// interfaces below, which the program implements.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/dialer_connection.h"
#include "engine/dialer_connector.h"
#include "engine/phone_book_entry_list.h"
#include "foundation/dialer_exceptions.h"
#include "platform/threads/threads.h"
#include "platform/win_types.h"

class Log_TLogObject;
class TDialCtrl_Controller;

class DialCtrl_EConControl : public DialEx_EException {
 public:
  using DialEx_EException::DialEx_EException;
};

enum DialCtrl_TSummaryState : uint8_t {
  DialCtrl_ssNone = 0,
  DialCtrl_ssConnected = 1,
  DialCtrl_ssConnecting = 2,
  DialCtrl_ssDisconnecting = 3,
};

// Bit 0: the connection list is empty; bit 1: a connection of the list is
// still Active.
using DialCtrl_TStateBits = uint32_t;
constexpr DialCtrl_TStateBits DialCtrl_sbListEmpty = 1;
constexpr DialCtrl_TStateBits DialCtrl_sbActive = 2;

// What the controller needs of the program's tray icon.
class TDialCtrl_TrayAnimation {
 public:
  virtual ~TDialCtrl_TrayAnimation() = default;
  // Animation state 1: the program's own connection is up.
  virtual void AnimateOwnConnection() = 0;
  // Animation state 2: only a connection of another program is up.
  virtual void AnimateOtherConnection() = 0;
  // The still icon.
  virtual void StopAnimation() = 0;
};

// What the controller needs of the premium-rate dialer watch. Main thread,
// except SetPhoneBookState, which the watcher thread calls.
class TDialCtrl_Watch {
 public:
  virtual ~TDialCtrl_Watch() = default;
  virtual bool IsActivated() = 0;
  virtual void CheckNewConnection(const std::string& Number, int32_t ID,
                                  const std::string& EntryName) = 0;
  virtual void SetPhoneBookState(const TPhoneBookEntryList& List,
                                 const std::string& DefaultEntry) = 0;
  virtual void CheckPhoneBook() = 0;
};

// The controller's services the watch calls back.
struct TDialCtrl_WatchCallbacks {
  std::function<void(const std::string& Name)> SetDefaultEntry;
  std::function<void(const std::string& Name)> DeletePhoneBookEntry;
  std::function<void(int32_t ID, bool DeleteEntry)> DisconnectConnection;
};

// The maker of the dialer watch, a hook point (platform/hook.h): the program
// installs its own before it creates the controller. The null default makes
// a watch that is never activated; so does the controller when Create gives
// nil.
class TDialCtrl_WatchFactory {
 public:
  virtual ~TDialCtrl_WatchFactory() = default;
  virtual std::unique_ptr<TDialCtrl_Watch> Create(const TDialCtrl_WatchCallbacks& Callbacks) = 0;
};
void SetDialCtrlWatchFactory(TDialCtrl_WatchFactory* Factory);
bool DialCtrlWatchFactoryInstalled();

// The user's choice of the connection to end among several (the chooser
// dialog), a hook point. Choose returns a connection of the list, or nil when
// cancelled; it runs on the main thread without the list's lock held. The
// null default cancels.
class TDialCtrl_ConnectionChooser {
 public:
  virtual ~TDialCtrl_ConnectionChooser() = default;
  virtual DialCon_TConnection* Choose(DialCon_TConnectionList* Connections) = 0;
};
void SetDialCtrlConnectionChooser(TDialCtrl_ConnectionChooser* Chooser);
bool DialCtrlConnectionChooserInstalled();

// A copy of the program's own connection, taken under the list's read lock,
// for those who must not hold that lock themselves (the services, the dialer
// object): nothing in it changes once taken.
struct DialCtrl_TOwnConnection {
  int32_t ID = 0;
  DialCon_TConnectionState State = DialCon_csUnknown;
  std::string StatusText;
  std::string ErrorText;
  uint32_t AuthDuration = 0;
  std::string DialInLogQuery;  // DialInLog->GetQuery; empty without a log
  bool SelfDialed = false;
  std::string Number;
  std::string IPAddress;
  bool Turbo = false;
};

// A connector class: its name (for the log) and its virtual constructor, which
// may return nil.
struct DialCtrl_TConnectorClass {
  std::string ClassName;
  std::function<DialCon_TConnector*(DialCon_TConnectionList*, Log_TLogObject*, HWND)> Create;
};

class DialCtrl_TActualProperties {
 public:
  DialCtrl_TActualProperties(TDialCtrl_Controller* Controller, Log_TLogObject* Log)
      : Controller(Controller), Log(Log) {}
  TDialCtrl_Controller* Controller;
  Log_TLogObject* Log;

  // The own connection or nil, looked up under the list's read lock. The
  // pointer stays valid only while the caller holds that lock or has the
  // connection acquired; without either it only tells whether there is one.
  DialCon_TConnection* GetConnection();
  void GetErrorText(std::string& Text);
  int32_t AverageDialTime();
};

// The phone-book watcher: one pass per resume, then it suspends itself.
class DialCtrl_TWatcherThread : public TThread {
 public:
  explicit DialCtrl_TWatcherThread(TDialCtrl_Controller* Controller);
  ~DialCtrl_TWatcherThread() override;
  TDialCtrl_Controller* Controller;

 protected:
  void Execute() override;
};

class TDialCtrl_Controller {
 public:
  // Fails (std::out_of_range) when no connector could be registered.
  TDialCtrl_Controller(Log_TLogObject* Log, TDialCtrl_TrayAnimation* TrayIcon);
  ~TDialCtrl_Controller();
  TDialCtrl_Controller(const TDialCtrl_Controller&) = delete;
  TDialCtrl_Controller& operator=(const TDialCtrl_Controller&) = delete;

  Log_TLogObject* Log;
  std::vector<std::unique_ptr<DialCon_TConnector>> Connectors;
  DialCon_TConnector* Connector = nullptr;
  uint8_t State = DialCon_csDisconnected;
  uint8_t Summary = DialCtrl_ssNone;
  DialCtrl_TStateBits StateBits = 0;
  std::unique_ptr<DialCon_TConnectionList> Connections;
  int32_t TimerEventID = 0;
  HWND NotifyWindow = 0;
  HWND ClientWindow = 0;
  std::unique_ptr<DialCon_TStatHistory> StatHistory;
  TDialCtrl_TrayAnimation* TrayIcon;  // not owned; may be nil
  std::unique_ptr<TDialCtrl_Watch> Watch;
  std::unique_ptr<DialCtrl_TWatcherThread> Watcher;
  std::unique_ptr<DialCon_TSoftwareCompression> SoftCompression;
  bool StartupHold = true;
  std::function<bool()> OnBeforeDisconnect;
  std::unique_ptr<DialCtrl_TActualProperties> ActualProperties;

  HWND Handle() const { return handle_; }

  void RegisterConnector(const DialCtrl_TConnectorClass& ConnectorClass);
  void StartWatcher();
  void SetNotifyWindow(HWND ClientWindow, HWND NotifyWindow,
                       std::function<bool()> OnBeforeDisconnect);
  void ClearNotifyWindow();
  void SetConnectionWindow(HWND Window);

  void SetActualConnector(DialCon_TConnector* NewConnector);
  void SaveActualConnector();
  void LoadActualConnector();

  void Dial(const std::string& UserName, const std::string& Password, const std::string& Number,
            bool Bundling, HWND Window);
  void Disconnect();
  void DisconnectSelect();
  void DisconnectAll();
  void DisconnectConnection(int32_t ID, bool DeleteEntry);
  void DeletePhoneBookEntry(const std::string& Name);
  void IntDisconnect(DialCon_TConnection* Connection);
  void AddChannel();
  void RemoveChannel();

  // The Windows default Internet entry.
  void GetDefaultEntry(std::string& Name);
  void SetDefaultEntry(const std::string& Name);

  // The device options dialog (its modal result), Windows' autodial switches
  // and the device section of the system check (engine/dialer_dev_options.h).
  int32_t ShowDeviceOptions();
  bool GetAutodialEnabled();
  void SetAutodialEnabled(bool Enabled);
  bool CheckDevices(std::vector<std::string>& Report, Log_TLogObject* Log);

  bool IsOnline() const;
  bool IsIdle() const;
  bool IsConfigured();
  int32_t GetConnectionCount();
  void GetStatusText(std::string& Text);
  void GetTrafficTotals(DialCon_TTrafficSample& Sample);
  void GetOwnTraffic(DialCon_TTrafficSample& Sample);
  // False, with S emptied, while there is no own connection.
  bool GetOwnConnectionSnapshot(DialCtrl_TOwnConnection& S);

  void SetState(uint8_t S);
  void SetSummary(uint8_t S);
  void SetStateBits(DialCtrl_TStateBits B);
  void UpdateConnectionSummary();

  // Message handlers.
  void NewConnectionState(uint8_t NewState, int32_t ID);
  void TimerEvent();
  void ConnectionListChanged() { UpdateConnectionSummary(); }
  void NewConnection(int32_t ID);

 private:
  HWND handle_ = 0;
  // The own connection whose final "disconnected" has been passed on (see
  // NewConnectionState).
  int32_t finishedID_ = 0;
  LRESULT WndProc(UINT Msg, WPARAM wParam, LPARAM lParam);
  // Hangs up by identifier, so nothing is read from a connection that may have
  // gone while a callback ran.
  void DisconnectID(int32_t ID, DialCon_TConnector* OfConnector);
  bool ConnectionInList(int32_t ID);
  // The own connection's identifier (0 = none), read under the list's lock.
  int32_t OwnID();
  [[noreturn]] void Raise(const std::string& Text);
};
