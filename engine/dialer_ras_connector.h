// The connector over dial-up networking (RAS): its devices and settings, the
// program's own phone-book entry, the dial with its state notifications and
// error evaluation, the hang-up, the watch of the system's connections and the
// traffic counters.
//
// The RAS components are created on the main thread (through synchronisation
// from the worker's Init), so their state notifications arrive there.
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/dialer_connector.h"
#include "engine/phone_book_entry_list.h"
#include "foundation/dialer_exceptions.h"
#include "platform/ras/mag_ras_api.h"
#include "platform/ras/mag_ras_con.h"
#include "platform/ras/mag_ras_edt.h"
#include "platform/ras/mag_ras_per.h"

// A RAS call failed: the message names the RAS error, ErrorCode is its code.
class DialCon_ERASAPI : public DialEx_EException {
 public:
  using DialEx_EException::DialEx_EException;
};
// The connector refuses or fails for a reason of its own (ErrorCode: see the raise).
class DialCon_ERASConnector : public DialEx_EException {
 public:
  using DialEx_EException::DialEx_EException;
};

// The five check boxes and four device names that the device options form
// shows and the connector reads back.
struct TRASOptionValues {
  bool ISDNSoftCompression = true;
  bool ISDNFastLogin = true;
  bool AnalogSoftCompression = true;
  bool AnalogFastLogin = true;
  bool DSLFastLogin = true;
  std::string ISDN1Device, ISDN2Device, ModemDevice, DSLDevice;
};

// What the connector needs of its device options form. The program's form
// (Qt) implements it; the connector never sees a widget.
class TRASOptionsFormIntf {
 public:
  virtual ~TRASOptionsFormIntf() = default;
  // The connector's components; not owned by the form.
  virtual void SetRasComponents(TMagRasCon* RasCon, TMagRasEdt* RasEdt) = 0;
  // PN_ISDNOptions, PN_AnalogOptions, PN_DSLOptions (handed on to option pages).
  virtual void* ISDNPanel() = 0;
  virtual void* AnalogPanel() = 0;
  virtual void* DSLPanel() = 0;
  // Empties the four device lists and the four type edits.
  virtual void ClearDeviceLists() = 0;
  // The check boxes and the device name fields, both ways.
  virtual void SetValues(const TRASOptionValues& Values) = 0;
  virtual TRASOptionValues GetValues() = 0;
  virtual void FillAllCombos() = 0;
};

// The maker of the options form, a hook point (platform/hook.h): the program
// installs its own; the connector calls Create on the main thread in Init.
// The null default (and a Create that gives nil) leaves the connector without
// a form: the options then do nothing, as before the form exists.
class TRASOptionsFormFactory {
 public:
  virtual ~TRASOptionsFormFactory() = default;
  virtual std::unique_ptr<TRASOptionsFormIntf> Create() = 0;
};
void SetRASOptionsFormFactory(TRASOptionsFormFactory* Factory);
bool RASOptionsFormFactoryInstalled();

// The phase timings of one dial, uploaded after the connect.
class DialCon_TRASDialinLog : public DialCon_TDialInLog {
 public:
  uint32_t StartTick = 0;
  double StartTime = 0;
  uint32_t S1 = 0, S2 = 0, S3 = 0, S4 = 0;
  std::string ServerIP;

  void RecordState(uint32_t State);
  void GetQuery(std::string& Query) override;
};

class DialCon_TRASConnection : public DialCon_TConnection {
 public:
  DialCon_TRASConnection();
  ~DialCon_TRASConnection() override;

  std::atomic<HRASCONN> RasHandle{0};
  uint32_t DialStartTick = 0;
  uint32_t AuthStartTick = 0;
  bool FirstChannelConnected = false;
  bool SubEntryConnected = false;

  DialCon_TRASDialinLog* RasDialInLog() { return static_cast<DialCon_TRASDialinLog*>(DialInLog); }
};

class DialCon_TRASConnector : public DialCon_TConnector {
 public:
  DialCon_TRASConnector(DialCon_TConnectionList* Connections, Log_TLogObject* Log, HWND Window);
  ~DialCon_TRASConnector() override;

  std::string ISDN1Device, ISDN2Device;
  bool ISDNSoftCompression = true, ISDNFastLogin = true;
  std::string ModemDevice;
  bool AnalogSoftCompression = true, AnalogFastLogin = true;
  std::string DSLDevice;
  bool DSLFastLogin = true;

  std::unique_ptr<TRASOptionsFormIntf> OptionsForm;
  // The options form's own component (it reads the device lists on the main
  // thread).
  std::unique_ptr<TMagRasCon> FormRasCon;
  std::unique_ptr<TMagRasPer> RasPer;
  bool PerfAvailable = false;
  TRnaExportEntryFn RnaExportEntry = nullptr;
  TRnaImportEntryFn RnaImportEntry = nullptr;
  std::unique_ptr<TMagRasEdt> RasEdt;
  // The worker's component: the dial (its state notifications come to
  // StateEvent), the periodic check and the hang-ups the worker runs. Other
  // threads never use it (see TCallRasCon).
  std::unique_ptr<TMagRasCon> RasCon;

  // --- set-up, devices, settings ------------------------------------------
  void Init() override;
  void Check() override;
  bool IsAvailable() const override;
  static bool ClassIsAvailable();
  static bool ClassSystemCheck(std::vector<std::string>* Report, Log_TLogObject* CheckLog);
  bool SystemCheck(std::vector<std::string>* Report, Log_TLogObject* CheckLog) const override;
  bool IsDeviceReady() override;
  bool IsSoftCompressionOff() override;
  static void ClassGetName(std::string& Name);
  void GetName(std::string& Name) const override;
  void GetSettingsKey(bool UseCurrentKind, TDialerMode Kind, std::string& Key) override;
  bool LoadSettings() override;
  void SaveSettings() override;
  void FillOptionsForm() override;
  void ReadOptionsForm() override;
  static void ClassGetStateText(int32_t State, std::string& Text);
  static void ClassGetErrorText(int32_t Code, std::string& Text);
  void GetStateText(int32_t State, std::string& Text) const override;
  void GetErrorText(int32_t Code, std::string& Text) const override;

  // --- the phone-book entry --------------------------------------------------
  void InitPhonebookEntry();
  void SetEntryDefaults();
  void WriteEntry(bool Bundling, std::string& DeviceName);
  void DropOwnEntry();
  void GetPhoneBookEntries(TPhoneBookEntryList& List) override;
  void GetEntryName(int32_t ID, std::string& Name) override;
  bool DeleteEntry(const std::string& Name) override;
  // Windows 2000 and later: rewrites the entry's section of the all-users phone book.
  void TunePhonebookFile(bool FastLogin);

  // --- dialing ---------------------------------------------------------------
  void PrepareNumber(const std::string& Number);
  void ChildCreateConnection(const std::string& UserName, const std::string& Password,
                             const std::string& Number, bool Bundling) override;
  // Main thread: one RAS state notification. Never raises: what goes wrong
  // while a notification is handled becomes the connection's error.
  void StateEvent(const TRasStateEvent& Event);

  // --- hang-up, watch, traffic ---------------------------------------------
  void ChildDisconnect(int32_t ID) override;
  void ChildAddChannel(int32_t ID) override;
  void ChildRemoveChannel(int32_t ID) override;
  void DisconnectEx(int32_t ID);
  // The caller keeps Connection alive (acquired) and holds no lock of the
  // list: the hang-up waits for the line and sends the connection's state 5 to
  // the controller's window, waiting until it is handled.
  uint16_t CallRASHangUp(DialCon_TRASConnection* Connection);
  void GetStatistics(DialCon_TConnection* Connection, DialCon_TTrafficSample& Sample) override;
  void ResetStatistics(DialCon_TConnection* Connection) override;

 private:
  // The component for one call. A component's properties carry one call's
  // input and output ("set EntryName, then read the entry or dial it"), so
  // two threads sharing one mix up each other's: a watcher listing the phone
  // book would turn the dial's entry, number and user into those of the
  // entries it reads. The worker uses RasCon; every other thread (the main
  // thread's notifications, traffic queries and phone-book operations, the
  // controller's watcher) gets a component of its own for the call.
  class TCallRasCon {
   public:
    explicit TCallRasCon(const DialCon_TRASConnector& Connector);
    TMagRasCon* operator->() const { return con_; }
    TMagRasCon& operator*() const { return *con_; }

   private:
    std::unique_ptr<TMagRasCon> own_;
    TMagRasCon* con_;
  };

  // The line may report a dial's states (even its connect) before the worker
  // has put the connection into the list, and a notice of a handle nobody
  // lists is dropped. While a dial is being started the notices wait here;
  // once the connection is listed (or the start failed) the main thread hands
  // them on in order, and later notices queue behind them until then.
  struct THeldStates {
    std::mutex M;
    int Holds = 0;
    bool Alive = true;
    std::deque<TRasStateEvent> Events;
  };
  // Scope of one dial's start on the worker: holds the notices from
  // construction until Release (at the latest the destructor).
  class THoldStates {
   public:
    explicit THoldStates(DialCon_TRASConnector& Connector);
    ~THoldStates();
    void Release();

   private:
    DialCon_TRASConnector* connector_;
  };
  void DeliverStateEvent(const TRasStateEvent& Event);
  void ReplayHeldStates(const std::shared_ptr<THeldStates>& Held);
  void HandleStateEvent(const TRasStateEvent& Event, TMagRasCon& Con);
  // Reports a failure while a notification was handled as the error of the
  // connection it was about.
  void StateEventFailed(HRASCONN Handle, const std::string& Text, int32_t Code);
  uint16_t HangUpWith(TMagRasCon& Con, DialCon_TRASConnection* Connection);
  std::string DeviceTypeOf(const std::string& Name);
  void ReadDeviceList();
  void SetSubEntries(bool Bundling, const std::string& Device1, const std::string& Device2);
  void SetSubEntriesNT4(bool Bundling, const std::string& Device1, const std::string& Device2);
  void ReimportEntry9x(const std::string& Device, bool Bundling);
  void ReadConnections();
  void CheckForActiveCons();
  void AdoptForeignConnections();
  void QueryConnectionStates();
  // The counters' position of the connection with that handle (0, all
  // connections, for the handle 0 or one not current); Con holds the
  // connections as last read.
  int GetPerfIndex(TMagRasCon& Con, HRASCONN Handle);
  // Status query of a handle; true when the link is gone afterwards.
  static bool LinkGone(TMagRasCon& Con, HRASCONN Handle);
  void EvaluateError(DialCon_TRASConnection* Conn, uint32_t Error, bool& HangUp);
  void ConnectedStep(TMagRasCon& Con, DialCon_TRASConnection* Conn, HRASCONN Handle);

  // The system's connections as the last read on the worker found them.
  std::vector<TMagRasConnection> current_;
  std::shared_ptr<THeldStates> held_ = std::make_shared<THeldStates>();
  // Makes setting, reading and looking up the counters' positions one step
  // for the threads that ask for statistics. Held only around RasPer and the
  // look-up of a position, never while the list's lock is taken.
  std::mutex countersLock_;
};
