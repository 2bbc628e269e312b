// Connections and the connection list: one object per dial-up connection, the
// lock-guarded list of all connections the engine knows, the traffic history
// that turns byte counters into rates, and the watcher that reports whether the
// chosen connector dials with software compression.
//
// Connectors' worker threads and the main thread both touch connections. The
// list's lock (or a connection's access counter) keeps a connection alive and
// in the list while someone looks at it; the texts of a connection carry a
// small lock of their own, because the threads that change them (a worker's
// check, the RAS state events) do not take the list's write lock to do so.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/threads/threads.h"
#include "platform/win_types.h"

class DialCon_TConnector;
class Log_TLogObject;

enum DialCon_TConnectionState : uint8_t {
  DialCon_csUnknown = 0,
  DialCon_csConnecting = 1,
  DialCon_csConnected = 2,
  DialCon_csConnectedTurbo = 3,
  DialCon_csDisconnecting = 4,
  DialCon_csDisconnected = 5,
  DialCon_csError = 6,       // failed; may be repeated with another number
  DialCon_csFatalError = 7,  // failed; the dial is given up
};

// The phase timings of one dial, as the query text the after-connect job
// uploads; the format belongs to the derived class.
class DialCon_TDialInLog {
 public:
  virtual ~DialCon_TDialInLog() = default;
  virtual void GetQuery(std::string& Query) = 0;
};

// Exchanged between a connector's GetStatistics, the history and the
// controller.
struct DialCon_TTrafficSample {
  uint8_t Valid = 0;           // 1 when filled
  uint32_t BytesReceived = 0;  // since the last statistics reset
  uint32_t BytesSent = 0;
  DWORD Tick = 0;         // the tick count when read
  float RateReceive = 0;  // kB/s, written by AddSample
  float RateSend = 0;
};

// A ring of three traffic samples.
class DialCon_TStatHistory {
 public:
  struct TSlot {
    int32_t Ticks = 0;
    int32_t Received = 0;
    int32_t Sent = 0;
  };

  int32_t Count = 0;  // how often the oldest slot was found filled
  int32_t Index = 0;  // the slot the next sample goes to
  TSlot Slots[3];

  // Empties the slots and Count; Index stays.
  void Clear();
  // Stores the sample and writes RateReceive and RateSend of Rates: both 0
  // until three real samples span at least one millisecond.
  void AddSample(const DialCon_TTrafficSample& Sample, DialCon_TTrafficSample& Rates);
};

class DialCon_TConnection {
 public:
  DialCon_TConnection();
  virtual ~DialCon_TConnection();
  DialCon_TConnection(const DialCon_TConnection&) = delete;
  DialCon_TConnection& operator=(const DialCon_TConnection&) = delete;

  // Above 0 while code holds the connection through the list's Acquire; such a
  // connection is never removed.
  std::atomic<int32_t> AccessCounter{0};
  // 1..9999 once the list has taken the connection, 0 before.
  std::atomic<int32_t> ID{0};
  std::atomic<DialCon_TConnectionState> State{DialCon_csUnknown};
  // Milliseconds from the start of authentication to its success; 0 until known.
  std::atomic<uint32_t> AuthDuration{0};
  // The wish (own connection) to bundle a second ISDN channel.
  std::atomic<bool> Turbo{false};
  DialCon_TConnector* Connector = nullptr;  // owns the link; not owned here
  bool SelfDialed = false;                  // the program dialed it itself
  // True from creation; cleared once, for the own connection, when the system
  // reports it disconnected.
  std::atomic<bool> Active{false};
  HWND StateWindow = 0;   // receives WM_DIALER_CONNSTATE
  HWND StatusWindow = 0;  // receives WM_DIALER_CONNSTATUS
  std::unique_ptr<DialCon_TStatHistory> History;
  // Created and freed by the derived class.
  DialCon_TDialInLog* DialInLog = nullptr;

  // The texts, each read and written under the connection's own text lock.
  std::string StatusText() const;
  std::string ErrorText() const;  // "<RAS code> - <its text>" of the last evaluated error
  void SetErrorText(const std::string& Text);
  std::string IPAddress() const;  // empty until connected
  void SetIPAddress(const std::string& Text);
  std::string ConnectionType() const;
  void SetConnectionType(const std::string& Text);
  std::string Name() const;  // for logs and the connection chooser
  void SetName(const std::string& Text);
  std::string Number() const;  // the number it dials or is connected with
  void SetNumber(const std::string& Text);

  // Stores the identifier; posts WM_DIALER_CONNSTATE (State, ID) when a state
  // window is set.
  void SetID(int32_t NewID);
  // On a change: stores it and, once the connection has an identifier, tells
  // the state window: state 5 is sent and waited for, the others are posted.
  void SetState(DialCon_TConnectionState NewState);
  // On a change: stores it, then posts WM_DIALER_CONNSTATUS (0, ID).
  void SetStatusText(const std::string& Text);
  // Stores the wish; a wish for Turbo while connecting or connected (state 1
  // or 2) asks the connector for the second channel.
  void SetTurbo(bool Value);
  bool InUse() const { return AccessCounter > 0; }
  // IPAddress, or "0.0.0.0" while there is none.
  void GetIP(std::string& Text) const;
  void StateText(std::string& Text) const;

 private:
  mutable std::mutex textLock_;
  std::string statusText_, errorText_, ipAddress_, connectionType_, name_, number_;
};

// The list of all connections the engine knows; it owns them. Every walk of
// the list and every look at a connection from another thread holds the read
// lock (or an access counter). The lock is taken only through the guards
// below, so that no path out of a scope -- an exception from a connector that
// lost its dial-up service included -- leaves it held. Nobody calls out while
// holding it (no message sent or posted, no dial-up call, no hook): whoever is
// called may want the list itself, from another thread that this one waits
// for. Code that must use a connection across such a call keeps it with an
// access counter (DialCon_TAcquired) instead.
class DialCon_TConnectionList {
 public:
  DialCon_TConnectionList(HWND Window, Log_TLogObject* Log);
  ~DialCon_TConnectionList();
  DialCon_TConnectionList(const DialCon_TConnectionList&) = delete;
  DialCon_TConnectionList& operator=(const DialCon_TConnectionList&) = delete;

  // Position of the program's own connection, -1 = none.
  std::atomic<int32_t> OwnIndex{-1};
  HWND Window = 0;  // receives WM_DIALER_CONNLIST and WM_DIALER_NEWCONN
  Log_TLogObject* Log = nullptr;

  // The list takes the connection: assigns it a new identifier, appends it and
  // posts WM_DIALER_CONNSTATE (State, ID) to its state window, then
  // WM_DIALER_CONNLIST and WM_DIALER_NEWCONN (ID). Returns the position. The
  // notices go out after the lock is released; they are handled later on the
  // main thread either way.
  int32_t Add(DialCon_TConnection* Connection);
  // As Add, and marks it as the own connection; false (and nothing taken: the
  // caller still owns Connection) while an own connection is registered.
  bool AddOwn(DialCon_TConnection* Connection);
  // Frees the connection unless it is unknown or in use (then only a debug
  // line); posts WM_DIALER_CONNLIST once it is out and the lock released.
  void RemoveConnection(int32_t ID);
  DialCon_TConnection* FindByID(int32_t ID);
  // FindByID and AccessCounter + 1; the caller calls Release (ID) when done.
  DialCon_TConnection* Acquire(int32_t ID);
  void Release(int32_t ID);
  // A random identifier 1..9999 that no connection of the list holds.
  int32_t NewID();
  // Take no lock (the callers hold it).
  DialCon_TConnection* OwnConnection() const;
  int32_t OwnConnectionID() const;
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  DialCon_TConnection* Items(int32_t Index) const { return items_[Index].get(); }

 private:
  friend class DialCon_TListReadGuard;
  friend class DialCon_TListWriteGuard;
  // Re-entrant; a thread holding the read lock may take the write lock.
  std::unique_ptr<TMultiReadExclusiveWriteSynchronizer> lock_;
  std::vector<std::unique_ptr<DialCon_TConnection>> items_;
  // What the notices of an added connection carry, taken under the write lock
  // and posted after it: nothing is posted while the list is locked.
  struct TAdded {
    int32_t Position = -1;
    int32_t ID = 0;
    DialCon_TConnectionState State = DialCon_csUnknown;
    HWND StateWindow = 0;
  };
  TAdded Append(DialCon_TConnection* Connection);
  void PostAdded(const TAdded& Added) const;
};

// The list's read lock for the guard's scope. Re-entrant: a holder may take
// it again, and may take the write guard as well.
class DialCon_TListReadGuard {
 public:
  explicit DialCon_TListReadGuard(DialCon_TConnectionList& List) : list_(List) {
    list_.lock_->BeginRead();
  }
  ~DialCon_TListReadGuard() { list_.lock_->EndRead(); }
  DialCon_TListReadGuard(const DialCon_TListReadGuard&) = delete;
  DialCon_TListReadGuard& operator=(const DialCon_TListReadGuard&) = delete;

 private:
  DialCon_TConnectionList& list_;
};

// A connection taken through the list's Acquire for the guard's scope, and
// released on every path out of it, an exception included: a connection left
// acquired is never removed, so every wait for its removal would last for
// ever. Null when no connection has that identifier.
class DialCon_TAcquired {
 public:
  DialCon_TAcquired(DialCon_TConnectionList& List, int32_t ID)
      : list_(List), id_(ID), connection_(List.Acquire(ID)) {}
  ~DialCon_TAcquired() {
    if (connection_ != nullptr) list_.Release(id_);
  }
  DialCon_TAcquired(const DialCon_TAcquired&) = delete;
  DialCon_TAcquired& operator=(const DialCon_TAcquired&) = delete;

  DialCon_TConnection* get() const { return connection_; }
  DialCon_TConnection* operator->() const { return connection_; }
  explicit operator bool() const { return connection_ != nullptr; }

 private:
  DialCon_TConnectionList& list_;
  int32_t id_;
  DialCon_TConnection* connection_;
};

// The list's write lock for the guard's scope.
class DialCon_TListWriteGuard {
 public:
  explicit DialCon_TListWriteGuard(DialCon_TConnectionList& List)
      : list_(List), undisturbed_(list_.lock_->BeginWrite()) {}
  ~DialCon_TListWriteGuard() { list_.lock_->EndWrite(); }
  DialCon_TListWriteGuard(const DialCon_TListWriteGuard&) = delete;
  DialCon_TListWriteGuard& operator=(const DialCon_TListWriteGuard&) = delete;

  // False when this thread held the read lock and another writer got in
  // before this write: what was read under the read lock may have changed.
  bool Undisturbed() const { return undisturbed_; }

 private:
  DialCon_TConnectionList& list_;
  bool undisturbed_;
};

// Reports whether the chosen connector dials without software compression.
class DialCon_TSoftwareCompression {
 public:
  uint8_t State = 0;
  HWND Window = 0;
  DialCon_TConnector* Connector = nullptr;  // not owned

  // Stores it; posts WM_DIALER_COMPRESSION (State, 0) when a window is set.
  void Update(uint8_t NewState);
  void SetConnector(DialCon_TConnector* NewConnector);
  void SetWindow(HWND NewWindow);
};
