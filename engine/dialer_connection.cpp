/*
 * Keeps the connections the engine knows and turns changes to them into window messages. A
 * connection enters through Add or AddOwn, gets its identifier under the write lock, and is
 * announced after that lock is gone; from then on its setters report by that identifier. Code that
 * needs a connection beyond the list's lock brackets the use with Acquire and Release, and
 * RemoveConnection refuses while that counter is above 0. Separately, the traffic history turns
 * byte counters into rates, and the compression watcher reports the chosen connector's setting to
 * a window.
 */
#include "engine/dialer_connection.h"

#include <algorithm>
#include <chrono>
#include <random>

#include "engine/dialer_connector.h"
#include "foundation/dialer_msgs.h"
#include "foundation/log_file_thread.h"

namespace {

// Indexed by the numeric value of DialCon_TConnectionState, so the entries must keep the order of
// that enum.
const char* const kStateTexts[] = {
    "Unbekannt",
    "Verbinde...",
    "Verbunden",
    "Verbunden (Turbo)",
    "Verbindung wird getrennt...",
    "Verbindung getrennt",
    "Fehler",
    "Fataler Fehler",
};

// Differences of 32-bit counters and ticks wrap as they do in 32-bit
// arithmetic, without the undefined behaviour of a signed overflow.
int32_t WrappedDiff(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// Takes the extremes of the three values, so it does not matter at which slot the ring currently
// starts.
int32_t Span(int32_t a, int32_t b, int32_t c) {
  return WrappedDiff(std::max({a, b, c}), std::min({a, b, c}));
}

}  // namespace

// ---------------------------------------------------------------------------
// DialCon_TStatHistory

void DialCon_TStatHistory::Clear() {
  for (TSlot& s : Slots) s = TSlot{};
  Count = 0;
}

void DialCon_TStatHistory::AddSample(const DialCon_TTrafficSample& Sample,
                                     DialCon_TTrafficSample& Rates) {
  // Overwrites the oldest slot. If either counter is zero, Clear wipes this sample too, but the
  // ring still advances.
  TSlot& slot = Slots[Index];
  slot.Ticks = static_cast<int32_t>(Sample.Tick);
  slot.Received = static_cast<int32_t>(Sample.BytesReceived);
  slot.Sent = static_cast<int32_t>(Sample.BytesSent);
  // A zero counter means a reset or no link: what came before is not
  // comparable any more.
  if (slot.Received == 0 || slot.Sent == 0) Clear();
  Index = Index + 1 > 2 ? 0 : Index + 1;
  // After the step Index names the oldest slot. Starting from an empty ring, samples 1 and 2 find
  // it empty, sample 3 makes Count 1 and sample 4 makes it 2, so rates begin with the fourth
  // nonzero sample.
  if (Slots[Index].Received > 0 || Slots[Index].Sent > 0) ++Count;

  const int32_t span = Span(Slots[0].Ticks, Slots[1].Ticks, Slots[2].Ticks);
  const int32_t received = Span(Slots[0].Received, Slots[1].Received, Slots[2].Received);
  const int32_t sent = Span(Slots[0].Sent, Slots[1].Sent, Slots[2].Sent);
  // The span test prevents a division by zero when the ticks are equal, and also rejects the
  // negative span that appears while the ticks cross the signed 32-bit limit.
  if (span >= 1 && Count >= 2) {
    // Bytes per millisecond are thousands of bytes per second; dividing by 1.024 makes that units
    // of 1024 bytes. For example, 20480 bytes in 2000 ms give 10.24, and so 10 kB/s.
    Rates.RateReceive = static_cast<float>((static_cast<double>(received) / span) / 1.024);
    Rates.RateSend = static_cast<float>((static_cast<double>(sent) / span) / 1.024);
  } else {
    Rates.RateReceive = 0;
    Rates.RateSend = 0;
  }
}

// ---------------------------------------------------------------------------
// DialCon_TConnection

DialCon_TConnection::DialCon_TConnection() : History(std::make_unique<DialCon_TStatHistory>()) {}

DialCon_TConnection::~DialCon_TConnection() = default;

// Returns a copy made under the text lock, so the caller can keep it while another thread changes
// the text.
std::string DialCon_TConnection::StatusText() const {
  std::lock_guard<std::mutex> lk(textLock_);
  return statusText_;
}

std::string DialCon_TConnection::ErrorText() const {
  std::lock_guard<std::mutex> lk(textLock_);
  return errorText_;
}

// Stores without telling a window, unlike SetStatusText; the same holds for the address, type,
// name and number.
void DialCon_TConnection::SetErrorText(const std::string& Text) {
  std::lock_guard<std::mutex> lk(textLock_);
  errorText_ = Text;
}

std::string DialCon_TConnection::IPAddress() const {
  std::lock_guard<std::mutex> lk(textLock_);
  return ipAddress_;
}

void DialCon_TConnection::SetIPAddress(const std::string& Text) {
  std::lock_guard<std::mutex> lk(textLock_);
  ipAddress_ = Text;
}

std::string DialCon_TConnection::ConnectionType() const {
  std::lock_guard<std::mutex> lk(textLock_);
  return connectionType_;
}

void DialCon_TConnection::SetConnectionType(const std::string& Text) {
  std::lock_guard<std::mutex> lk(textLock_);
  connectionType_ = Text;
}

std::string DialCon_TConnection::Name() const {
  std::lock_guard<std::mutex> lk(textLock_);
  return name_;
}

void DialCon_TConnection::SetName(const std::string& Text) {
  std::lock_guard<std::mutex> lk(textLock_);
  name_ = Text;
}

std::string DialCon_TConnection::Number() const {
  std::lock_guard<std::mutex> lk(textLock_);
  return number_;
}

void DialCon_TConnection::SetNumber(const std::string& Text) {
  std::lock_guard<std::mutex> lk(textLock_);
  number_ = Text;
}

void DialCon_TConnection::SetID(int32_t NewID) {
  ID = NewID;
  if (StateWindow != 0) PostMessage(StateWindow, WM_DIALER_CONNSTATE, State.load(), NewID);
}

void DialCon_TConnection::SetState(DialCon_TConnectionState NewState) {
  // The exchange stores and compares in one step, so when two threads set the same new state only
  // one of them sends the notice.
  if (State.exchange(NewState) == NewState) return;
  const int32_t id = ID;
  // Without an identifier the state is stored silently; PostAdded reports it once the list has
  // taken the connection.
  if (StateWindow == 0 || id == 0) return;
  // The controller must know a connection is down before the connector goes
  // on (and, say, removes it).
  if (NewState == DialCon_csDisconnected)
    SendMessage(StateWindow, WM_DIALER_CONNSTATE, NewState, id);
  else
    PostMessage(StateWindow, WM_DIALER_CONNSTATE, NewState, id);
}

void DialCon_TConnection::SetStatusText(const std::string& Text) {
  {
    // The lock ends with this block, before the message is posted.
    std::lock_guard<std::mutex> lk(textLock_);
    if (statusText_ == Text) return;
    statusText_ = Text;
  }
  if (StatusWindow != 0) PostMessage(StatusWindow, WM_DIALER_CONNSTATUS, 0, ID.load());
}

void DialCon_TConnection::SetTurbo(bool Value) {
  Turbo = Value;
  const DialCon_TConnectionState s = State;
  // Clearing the wish only stores it and removes no channel. In state 3 nothing is asked for
  // either.
  if (Value && (s == DialCon_csConnecting || s == DialCon_csConnected) && Connector != nullptr)
    Connector->AddChannel(ID);
}

void DialCon_TConnection::GetIP(std::string& Text) const {
  Text = IPAddress();
  if (Text.empty()) Text = "0.0.0.0";
}

void DialCon_TConnection::StateText(std::string& Text) const {
  const unsigned s = State.load();
  Text = s < std::size(kStateTexts) ? kStateTexts[s] : "";
}

// ---------------------------------------------------------------------------
// DialCon_TConnectionList

DialCon_TConnectionList::DialCon_TConnectionList(HWND Window, Log_TLogObject* Log)
    : Window(Window), Log(Log), lock_(std::make_unique<TMultiReadExclusiveWriteSynchronizer>()) {}

DialCon_TConnectionList::~DialCon_TConnectionList() {
  // No lock is taken and access counters are not consulted, so other threads must have finished
  // with the list before it is destroyed.
  items_.clear();
  lock_.reset();
}

// The caller holds the write lock, which keeps the identifier from NewID unique until the
// connection is in the list. From emplace_back on, the list owns the pointer.
DialCon_TConnectionList::TAdded DialCon_TConnectionList::Append(DialCon_TConnection* Connection) {
  // The identifier is stored here; its notice goes out with the list's after
  // the lock is gone (PostAdded).
  const int32_t id = NewID();
  Connection->ID = id;
  items_.emplace_back(Connection);
  return {Count() - 1, id, Connection->State.load(), Connection->StateWindow};
}

// Works from the copied values because the connection may already have been removed by another
// thread. A default TAdded, with position -1 and no window, posts nothing.
void DialCon_TConnectionList::PostAdded(const TAdded& Added) const {
  if (Added.StateWindow != 0)
    PostMessage(Added.StateWindow, WM_DIALER_CONNSTATE, Added.State, Added.ID);
  if (Added.Position >= 0 && Window != 0) {
    PostMessage(Window, WM_DIALER_CONNLIST, 0, 0);
    PostMessage(Window, WM_DIALER_NEWCONN, static_cast<WPARAM>(Added.ID), 0);
  }
}

int32_t DialCon_TConnectionList::Add(DialCon_TConnection* Connection) {
  TAdded added;
  {
    DialCon_TListWriteGuard lock(*this);
    added = Append(Connection);
  }
  PostAdded(added);
  // The position can go stale as soon as an earlier entry is removed; the identifier does not.
  return added.Position;
}

bool DialCon_TConnectionList::AddOwn(DialCon_TConnection* Connection) {
  if (OwnIndex != -1) return false;
  TAdded added;
  {
    DialCon_TListWriteGuard lock(*this);
    // Asked again under the lock: another thread may have registered one meanwhile.
    if (OwnIndex != -1) return false;
    added = Append(Connection);
    // Set under the same write lock as the append, so no reader sees the new entry without its
    // mark.
    OwnIndex = added.Position;
  }
  PostAdded(added);
  return added.Position >= 0;
}

void DialCon_TConnectionList::RemoveConnection(int32_t ID) {
  // Freed, and the controller told, once the lock is gone.
  std::unique_ptr<DialCon_TConnection> removed;
  {
    DialCon_TListWriteGuard lock(*this);
    const auto it =
        std::find_if(items_.begin(), items_.end(), [ID](const auto& c) { return c->ID == ID; });
    if (it == items_.end()) {
      WriteDebugLog(Log, "DialCon_TConnectionList.RemoveConnection: Verbindung " +
                             std::to_string(ID) + " konnte nicht mehr gefunden werden.");
      return;
    }
    // Acquire raises the counter under the read lock, so nobody on another thread can take the
    // connection between this test and the erase.
    if ((*it)->InUse()) {
      WriteDebugLog(Log, "Der AccessCounter der Verbindung " + std::to_string(ID) +
                             " ist grösser 0! Die Verbindung wird nicht gelöscht.");
      return;
    }
    WriteDebugLog(Log, "DialCon_TConnectionList.RemoveConnection: " + std::to_string(ID) + " - " +
                           (*it)->Name());
    // Computed before the erase invalidates the iterator. With OwnIndex 2, removing position 0
    // makes it 1, removing position 2 makes it -1, and removing position 3 leaves it alone.
    const int32_t pos = static_cast<int32_t>(it - items_.begin());
    removed = std::move(*it);
    items_.erase(it);
    // The mark follows the own connection when an entry before it goes.
    if (pos == OwnIndex)
      OwnIndex = -1;
    else if (pos < OwnIndex)
      --OwnIndex;
  }
  if (Window != 0) PostMessage(Window, WM_DIALER_CONNLIST, 0, 0);
}

// The guard ends on return, so the pointer is dependable only if the caller holds the read lock
// itself or has the connection acquired.
DialCon_TConnection* DialCon_TConnectionList::FindByID(int32_t ID) {
  DialCon_TListReadGuard lock(*this);
  for (const auto& c : items_)
    if (c->ID == ID) return c.get();
  return nullptr;
}

DialCon_TConnection* DialCon_TConnectionList::Acquire(int32_t ID) {
  // Held across both lookup and increment, so the connection cannot be removed in between;
  // FindByID re-enters the lock.
  DialCon_TListReadGuard lock(*this);
  DialCon_TConnection* c = FindByID(ID);
  if (c != nullptr) ++c->AccessCounter;
  return c;
}

// Must match one successful Acquire: an extra call would push the counter down and hide another
// holder from InUse.
void DialCon_TConnectionList::Release(int32_t ID) {
  DialCon_TListReadGuard lock(*this);
  DialCon_TConnection* c = FindByID(ID);
  if (c != nullptr) --c->AccessCounter;
}

int32_t DialCon_TConnectionList::NewID() {
  static std::mutex rngLock;
  static std::mt19937 rng{static_cast<std::mt19937::result_type>(
      std::chrono::system_clock::now().time_since_epoch().count() ^ std::random_device{}())};
  std::uniform_int_distribution<int32_t> draw(0, 9999);
  for (;;) {
    int32_t id;
    {
      // The generator is shared by all lists and threads. Its lock is dropped before the list's is
      // taken, because Append arrives here already holding the list's lock.
      std::lock_guard<std::mutex> lk(rngLock);
      id = draw(rng);
    }
    // 0 stands for "no identifier" and is drawn again. The loop needs at least one of the 9999
    // values to be free.
    if (id == 0) continue;
    DialCon_TListReadGuard lock(*this);
    const bool taken =
        std::any_of(items_.begin(), items_.end(), [id](const auto& c) { return c->ID == id; });
    if (!taken) return id;
  }
}

DialCon_TConnection* DialCon_TConnectionList::OwnConnection() const {
  // Read once, so the range check and the access use the same value; -1 fails the check.
  const int32_t own = OwnIndex;
  if (own < 0 || own >= Count()) return nullptr;
  return items_[own].get();
}

int32_t DialCon_TConnectionList::OwnConnectionID() const {
  const int32_t own = OwnIndex;
  if (own < 0 || own >= Count()) return 0;
  return items_[own]->ID;
}

// ---------------------------------------------------------------------------
// DialCon_TSoftwareCompression

void DialCon_TSoftwareCompression::Update(uint8_t NewState) {
  // Posts even when the value is unchanged, which lets SetWindow inform a new window.
  State = NewState;
  if (Window != 0) PostMessage(Window, WM_DIALER_COMPRESSION, NewState, 0);
}

void DialCon_TSoftwareCompression::SetConnector(DialCon_TConnector* NewConnector) {
  Connector = NewConnector;
  // 1 means compression is off, 0 that it is on. A null connector leaves the last State and posts
  // nothing.
  if (Connector != nullptr) Update(Connector->IsSoftCompressionOff() ? 1 : 0);
}

void DialCon_TSoftwareCompression::SetWindow(HWND NewWindow) {
  Window = NewWindow;
  // Asks the connector again, so the new window receives the current setting at once rather than
  // at the next change.
  if (Connector != nullptr) Update(Connector->IsSoftCompressionOff() ? 1 : 0);
}
