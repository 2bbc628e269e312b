// The connector framework: a connector is the engine's bridge to one kind of
// dial-up technology and a worker thread of its own. It initialises its
// technology on that thread, looks at the system's connections once a second
// and runs the commands the main thread queues (dial, hang up, add or remove a
// channel), one at a time and in order.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/dialer_connection.h"
#include "foundation/dialer_defs.h"
#include "platform/threads/threads.h"
#include "platform/win_types.h"

class DialCon_TConnector;
class Log_TLogObject;
class TPhoneBookEntryList;

// One queued command.
class DialCon_TCmd_Custom {
 public:
  DialCon_TCmd_Custom(DialCon_TConnector* Connector, bool FreeOnExecute, HWND Window = 0);
  virtual ~DialCon_TCmd_Custom() = default;
  DialCon_TCmd_Custom(const DialCon_TCmd_Custom&) = delete;
  DialCon_TCmd_Custom& operator=(const DialCon_TCmd_Custom&) = delete;

  DialCon_TConnector* Connector;  // runs it; not owned
  HWND Window;                    // receives WM_DIALER_CMDDONE; 0 = none
  // True: the worker frees the command after running it. False: the worker
  // marks it Executed and whoever queued it frees it.
  bool FreeOnExecute;
  std::atomic<bool> Executed{false};

  virtual void Execute() = 0;
  // Posts WM_DIALER_CMDDONE (the command as identifier, 1 or 0) when a window
  // is set.
  void PostCompletion(bool Ok);
};

class DialCon_TCmd_CreateConnection : public DialCon_TCmd_Custom {
 public:
  DialCon_TCmd_CreateConnection(DialCon_TConnector* Connector, bool FreeOnExecute,
                                const std::string& UserName, const std::string& Password,
                                const std::string& Number, bool Bundling, HWND Window);
  std::string UserName, Password, Number;
  bool Bundling;
  void Execute() override;
};

class DialCon_TCmd_Disconnect : public DialCon_TCmd_Custom {
 public:
  DialCon_TCmd_Disconnect(DialCon_TConnector* Connector, bool FreeOnExecute, int32_t ID)
      : DialCon_TCmd_Custom(Connector, FreeOnExecute), ID(ID) {}
  int32_t ID;
  void Execute() override;
};

class DialCon_TCmd_AddChannel : public DialCon_TCmd_Custom {
 public:
  DialCon_TCmd_AddChannel(DialCon_TConnector* Connector, bool FreeOnExecute, int32_t ID)
      : DialCon_TCmd_Custom(Connector, FreeOnExecute), ID(ID) {}
  int32_t ID;
  void Execute() override;
};

class DialCon_TCmd_RemoveChannel : public DialCon_TCmd_Custom {
 public:
  DialCon_TCmd_RemoveChannel(DialCon_TConnector* Connector, bool FreeOnExecute, int32_t ID)
      : DialCon_TCmd_Custom(Connector, FreeOnExecute), ID(ID) {}
  int32_t ID;
  void Execute() override;
};

// The worker thread of a connector: created suspended, not freeing itself.
class DialCon_TConnectorThread : public TThread {
 public:
  DialCon_TConnectorThread();
  ~DialCon_TConnectorThread() override;

  // Commands waiting to run, oldest first; not owned (see FreeOnExecute).
  std::vector<DialCon_TCmd_Custom*> Queue;
  TCriticalSection QueueLock;
  // Set on the worker once Init has run (or was skipped); the controller waits
  // for it.
  std::atomic<bool> Initialized{false};
  std::string ErrorText;      // the message the main thread is to show
  bool EndRequested = false;  // the user chose to end the worker

  // Any thread.
  void QueueCommand(DialCon_TCmd_Custom* Command);

  // Once a second on the worker.
  virtual void Check() = 0;
  // Once on the worker, before anything else.
  virtual void Init() = 0;
  // Class function: the technology can be used on this system.
  virtual bool IsAvailable() const = 0;

 protected:
  void Execute() override;
  // Ends the worker and waits for it (serving the main thread's messages while
  // it waits); what is still queued does not run. Safe to call twice.
  void StopWorker();

 private:
  // Main thread, through synchronisation, while the worker waits.
  void ShowCommandError();
  void AskTerminate();
  void RunQueuedCommands();
  // Milliseconds to rest after a pass, the last check at tick LastCheck.
  static DWORD RestAfterPass(int64_t LastCheck);
  // Auto-reset: each wake ends one rest.
  TEvent wake_{false, false};
};

// An entry of OptionPages: a caption and the options panel of the connector's
// options form (a widget the logic only hands on, never touches).
struct DialCon_TOptionPage {
  std::string Caption;
  void* Panel = nullptr;
};

// The abstract connector. A derived connector calls StartWorker as the last
// step of its constructor and StopWorker as the first step of its destructor:
// the constructor and destructor here run while the derived part is not (or
// no longer) there, so neither can reach its virtual operations.
class DialCon_TConnector : public DialCon_TConnectorThread {
 public:
  // The virtual constructor: Connections shared with the controller, the
  // dialing log, the controller's window for the connections' state messages.
  DialCon_TConnector(DialCon_TConnectionList* Connections, Log_TLogObject* Log, HWND Window);
  ~DialCon_TConnector() override;

  DialCon_TConnectionList* Connections;  // not owned
  Log_TLogObject* Log;                   // not owned
  HWND StateWindow;                      // the controller's window
  std::atomic<HWND> StatusWindow{0};     // set by the controller
  // One list per connection kind: ISDN, analogue modem, DSL.
  std::array<std::vector<DialCon_TOptionPage>, 3> OptionPages;
  // Rejected logins of the current dial series, and how many of them may lead
  // to a dial of an alternative number.
  std::atomic<int32_t> RejectedLogins{0};
  std::atomic<int32_t> AuthAllowance{0};

  virtual void FillOptionsForm() = 0;
  virtual void ReadOptionsForm() = 0;
  virtual void GetSettingsKey(bool UseCurrentKind, TDialerMode Kind, std::string& Key) = 0;
  virtual void ChildCreateConnection(const std::string& UserName, const std::string& Password,
                                     const std::string& Number, bool Bundling) = 0;
  virtual void ChildDisconnect(int32_t ID) = 0;
  virtual void ChildAddChannel(int32_t ID) = 0;
  virtual void ChildRemoveChannel(int32_t ID) = 0;
  virtual bool IsDeviceReady() = 0;
  // Connection nil: the totals of all connections.
  virtual void GetStatistics(DialCon_TConnection* Connection, DialCon_TTrafficSample& Sample) = 0;
  virtual void ResetStatistics(DialCon_TConnection* Connection) = 0;
  virtual void SaveSettings() = 0;
  virtual bool LoadSettings() = 0;
  virtual void GetPhoneBookEntries(TPhoneBookEntryList& List) = 0;
  virtual void GetEntryName(int32_t ID, std::string& Name) = 0;
  virtual bool DeleteEntry(const std::string& Name) = 0;
  virtual bool IsSoftCompressionOff() = 0;
  // Class functions. Report may be null.
  virtual bool SystemCheck(std::vector<std::string>* Report, Log_TLogObject* CheckLog) const = 0;
  virtual void GetStateText(int32_t State, std::string& Text) const = 0;
  virtual void GetErrorText(int32_t Code, std::string& Text) const = 0;
  virtual void GetName(std::string& Name) const = 0;

  // Queue a command and return at once.
  void CreateConnection(const std::string& UserName, const std::string& Password,
                        const std::string& Number, bool Bundling, HWND Window);
  void Disconnect(int32_t ID);
  void AddChannel(int32_t ID);
  void RemoveChannel(int32_t ID);
  // Main thread only: queues a disconnect and keeps the message loop running
  // until the worker has run it. No time limit. When the worker has ended
  // (or ends meanwhile), the disconnect runs here instead, and what it raises
  // reaches the caller.
  void DisconnectSync(int32_t ID);

  // IsAvailable, then IsDeviceReady.
  bool IsConfigured();
  void ResetAttempts() { RejectedLogins = 0; }
  // LoadSettings, then FillOptionsForm.
  void PrepareOptions();
  // ModalResult 1 (OK): ReadOptionsForm, then SaveSettings; else nothing.
  void ApplyOptions(int ModalResult);

  // The history of dial times of the current connection kind (seconds; index
  // 0 the newest of 11); -1 for a missing value.
  int32_t ReadDialTime(int32_t Index);
  void WriteDialTime(int32_t Index, int32_t Seconds);
  void PushDialTime(int32_t Seconds);
  // The mean of the stored values above 0 (remainder dropped), 0 without one.
  int32_t AverageDialTime();

 protected:
  // LoadSettings and the start of the worker.
  void StartWorker();
  // StopWorker of the thread part, then SaveSettings (once).
  void StopWorker();

 private:
  bool stopped_ = false;
};
