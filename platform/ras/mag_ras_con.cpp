/*
 * Drives the RAS library for one entry and one dial: the setters fill members, an operation passes
 * them to the library and stores the answer in members again, and the getters hand out copies. A
 * dial gives the library only the number callbackId_; OnDialEvent looks it up in a process-wide
 * table on the main thread and reaches the handler through Shared. The component owns its Shared
 * and the table refers to it weakly. Three locks are in play: m_ for the properties, the one in
 * Shared for owner and handler, and g_tableMutex for the table. OnDialEvent holds none of them
 * while the handler runs.
 */
#include "platform/ras/mag_ras_con.h"

#include <map>

#include "platform/ras/mag_ras_api.h"

// What the notifications of a dial reach: it lives in a table by number, so
// that a notification for a component that is gone finds nothing.
struct TMagRasCon::Shared {
  // Separate from the component's m_, so that a notification can find out whether the component
  // still exists without touching it.
  std::mutex m;
  // Null once the destructor has run its first step; OnDialEvent then drops the notification.
  TMagRasCon* owner = nullptr;
  TRasStateEventHandler handler;
};

namespace {

std::mutex g_tableMutex;
// Callers hold g_tableMutex. The map is a local static, so it is ready even for a component
// constructed while other static objects are still being set up.
std::map<uintptr_t, std::weak_ptr<TMagRasCon::Shared>>& Table() {
  static std::map<uintptr_t, std::weak_ptr<TMagRasCon::Shared>> t;
  return t;
}
// Guarded by g_tableMutex. A number is not given out again after its component is gone, so a late
// notification cannot land at a newer component.
uintptr_t g_nextId = 1;

// Runs on the main thread, once per notification.
DWORD OnDialEvent(uintptr_t callbackId, DWORD subEntry, HRASCONN h, UINT, DWORD state, DWORD error,
                  DWORD) {
  // The strong reference keeps Shared alive to the end of this call, even if the component is
  // destroyed on another thread meanwhile.
  std::shared_ptr<TMagRasCon::Shared> shared;
  {
    std::lock_guard<std::mutex> lock(g_tableMutex);
    auto it = Table().find(callbackId);
    if (it != Table().end()) shared = it->second.lock();
  }
  // Returning 0 tells the dialer to send nothing more for this dial; 1 asks it to go on.
  if (!shared) return 0;
  TRasStateEventHandler handler;
  TMagRasCon* owner;
  {
    // Owner and handler are copied out, so the handler runs unlocked and may itself call
    // SetOnStateEvent, which takes this same non-recursive mutex.
    std::lock_guard<std::mutex> lock(shared->m);
    owner = shared->owner;
    handler = shared->handler;
  }
  if (!owner) return 0;
  // Without a handler the result is still 1, so a handler set later in the dial receives the
  // remaining states.
  if (handler) handler(*owner, TRasStateEvent{h, state, error, subEntry});
  return 1;
}

}  // namespace

TMagRasCon::TMagRasCon() : shared_(std::make_shared<Shared>()) {
  shared_->owner = this;
  std::lock_guard<std::mutex> lock(g_tableMutex);
  callbackId_ = g_nextId++;
  Table()[callbackId_] = shared_;
}

TMagRasCon::~TMagRasCon() {
  {
    // The owner is cleared before the table entry goes: a notification that already holds Shared
    // but has not read it yet then finds null.
    std::lock_guard<std::mutex> lock(shared_->m);
    shared_->owner = nullptr;
    shared_->handler = nullptr;
  }
  {
    std::lock_guard<std::mutex> lock(g_tableMutex);
    Table().erase(callbackId_);
  }
  // Set only if TranslateNumber has initialised the line application.
  if (lineApp_) lineShutdown(lineApp_);
}

// The getter returns a copy made under the lock, so the caller's value does not change when
// another thread writes the field.
#define MAG_PROP(Type, Name, field)                 \
  Type TMagRasCon::Name() const {                   \
    std::lock_guard<std::recursive_mutex> lock(m_); \
    return field;                                   \
  }
#define MAG_SETTER(Type, Name, field)               \
  void TMagRasCon::Set##Name(Type v) {              \
    std::lock_guard<std::recursive_mutex> lock(m_); \
    field = v;                                      \
  }

// A property with MAG_PROP alone has no setter; the operations below fill it.
MAG_PROP(std::string, EntryName, entryName_)
MAG_SETTER(const std::string&, EntryName, entryName_)
MAG_PROP(std::string, PhoneNumber, phoneNumber_)
MAG_SETTER(const std::string&, PhoneNumber, phoneNumber_)
MAG_PROP(std::string, LocalPhoneNumber, localPhoneNumber_)
MAG_SETTER(const std::string&, LocalPhoneNumber, localPhoneNumber_)
MAG_PROP(std::string, UserName, userName_)
MAG_SETTER(const std::string&, UserName, userName_)
MAG_PROP(std::string, Password, password_)
MAG_SETTER(const std::string&, Password, password_)
MAG_PROP(DWORD, SubEntry, subEntry_)
MAG_SETTER(DWORD, SubEntry, subEntry_)
MAG_PROP(DWORD, DialMode, dialMode_)
MAG_SETTER(DWORD, DialMode, dialMode_)
MAG_PROP(std::string, DeviceName, deviceName_)
MAG_PROP(std::string, DeviceType, deviceType_)
MAG_PROP(std::string, DevicePort, devicePort_)
MAG_PROP(std::string, PhoneBookPath, phoneBookPath_)
MAG_SETTER(const std::string&, PhoneBookPath, phoneBookPath_)
MAG_PROP(std::vector<std::string>, DeviceNameList, deviceNames_)
MAG_PROP(std::vector<std::string>, DeviceTypeList, deviceTypes_)
MAG_PROP(std::vector<std::string>, PhoneBookEntries, entries_)
MAG_PROP(std::vector<std::string>, PhoneBookErrors, entryErrors_)
MAG_PROP(std::vector<TMagRasConnection>, Connections, connections_)
MAG_PROP(DWORD, ConnectState, connectState_)
MAG_PROP(DWORD, ConnectError, connectError_)
MAG_PROP(std::string, ConnectPhoneNr, connectPhoneNr_)
MAG_PROP(std::string, ClientIP, clientIP_)
MAG_PROP(std::string, ServerIP, serverIP_)
MAG_PROP(DWORD, PPPError, pppError_)
MAG_PROP(std::string, PPPReplyMessage, pppReply_)

#undef MAG_PROP
#undef MAG_SETTER

void TMagRasCon::SetOnStateEvent(TRasStateEventHandler handler) {
  // OnDialEvent reads the handler anew for each notification, so a change also applies to a dial
  // already under way.
  std::lock_guard<std::mutex> lock(shared_->m);
  shared_->handler = std::move(handler);
}

bool TMagRasCon::TestRAS() { return MagLoadRasApi(); }

std::string TMagRasCon::DUNVersion() {
  std::string v;
  return RasGetVersion(&v, nullptr) == 0 ? v : "";
}

std::string TMagRasCon::DUNInfo() {
  std::string i;
  return RasGetVersion(nullptr, &i) == 0 ? i : "";
}

std::string TMagRasCon::GetErrorString(DWORD code) {
  std::string text;
  return RasGetErrorString(code, &text) == 0 ? text : "";
}

DWORD TMagRasCon::GetDeviceList() {
  std::vector<RASDEVINFO> devices;
  DWORD rc = RasEnumDevices(&devices);
  if (rc) return rc;
  // Locked only after the library has answered, so the getters need not wait for the service.
  // Index n of both lists describes the same device.
  std::lock_guard<std::recursive_mutex> lock(m_);
  deviceNames_.clear();
  deviceTypes_.clear();
  for (const auto& d : devices) {
    deviceNames_.push_back(d.szDeviceName);
    deviceTypes_.push_back(d.szDeviceType);
  }
  return 0;
}

DWORD TMagRasCon::GetPhoneBookEntries() {
  std::lock_guard<std::recursive_mutex> lock(m_);
  // Read into locals first: RasEnumEntries clears its outputs before it loads the file, so the
  // members would lose their old contents on an error.
  std::vector<std::string> entries, errors;
  DWORD rc = RasEnumEntries(phoneBookPath_.c_str(), &entries, &errors);
  if (rc) return rc;
  entries_ = entries;
  entryErrors_ = errors;
  return 0;
}

DWORD TMagRasCon::GetEntryProps() {
  std::lock_guard<std::recursive_mutex> lock(m_);
  RASENTRY e;
  DWORD rc = RasGetEntryProperties(phoneBookPath_.c_str(), entryName_, &e);
  // On an error every property keeps its value. On success UserName and DialMode set earlier by
  // the caller are overwritten, while PhoneNumber and Password stay.
  if (rc) return rc;
  localPhoneNumber_ = e.szLocalPhoneNumber;
  deviceName_ = e.szDeviceName;
  deviceType_ = e.szDeviceType;
  devicePort_ = e.szDevicePort;
  userName_ = e.szUserName;
  dialMode_ = e.dwDialMode;
  return 0;
}

DWORD TMagRasCon::GetDialProps() {
  std::lock_guard<std::recursive_mutex> lock(m_);
  RASENTRY e;
  DWORD rc = RasGetEntryProperties(phoneBookPath_.c_str(), entryName_, &e);
  if (rc) return rc;
  // DeviceType and DevicePort are left alone here and may still describe an entry read before.
  localPhoneNumber_ = e.szLocalPhoneNumber;
  deviceName_ = e.szDeviceName;
  userName_ = e.szUserName;
  dialMode_ = e.dwDialMode;
  return 0;
}

DWORD TMagRasCon::DeleteEntry() {
  std::lock_guard<std::recursive_mutex> lock(m_);
  return RasDeleteEntry(phoneBookPath_.c_str(), entryName_);
}

LONG TMagRasCon::TranslateNumber(const std::string& number, std::string* dialable) {
  std::lock_guard<std::recursive_mutex> lock(m_);
  if (!lineApp_) {
    DWORD devices = 0;
    LONG rc = lineInitialize(&lineApp_, "TMagRasCon", &devices);
    if (rc) {
      // Back to 0, so that the next call tries the initialisation again.
      lineApp_ = 0;
      return rc;
    }
  }
  LINETRANSLATEOUTPUT out;
  LONG rc = lineTranslateAddress(lineApp_, 0, TAPI_VERSION_1_4, number, 0, 0, &out);
  if (rc == 0 && dialable) *dialable = out.DialableString;
  return rc;
}

DWORD TMagRasCon::Dial(bool extensions, HRASCONN* handle) {
  if (!handle) return ERROR_INVALID_PARAMETER;
  RASDIALPARAMS params;
  RASDIALEXTENSIONS ext;
  std::string book;
  {
    // The settings are copied under the lock and the dial starts without it; later changes to the
    // properties do not affect this dial.
    std::lock_guard<std::recursive_mutex> lock(m_);
    RasSetText(params.szEntryName, entryName_);
    RasSetText(params.szPhoneNumber, phoneNumber_);
    RasSetText(params.szUserName, userName_);
    RasSetText(params.szPassword, password_);
    params.dwSubEntry = subEntry_;
    params.dwCallbackId = callbackId_;
    // Connect uses the default phone book even when PhoneBookPath is set.
    book = extensions ? phoneBookPath_ : "";
  }
  return RasDial(extensions ? &ext : nullptr, book.c_str(), &params, RASDIALFUNC2_NOTIFIER,
                 reinterpret_cast<void*>(&OnDialEvent), handle);
}

DWORD TMagRasCon::ConnectEx(HRASCONN* handle) { return Dial(true, handle); }
DWORD TMagRasCon::Connect(HRASCONN* handle) { return Dial(false, handle); }
DWORD TMagRasCon::DisconnectEx(HRASCONN handle) { return RasHangUp(handle); }

DWORD TMagRasCon::GetConnections() {
  std::vector<RASCONN> conns;
  DWORD rc = RasEnumConnections(&conns);
  if (rc) return rc;
  std::lock_guard<std::recursive_mutex> lock(m_);
  connections_.clear();
  for (const auto& c : conns)
    connections_.push_back(
        {c.hrasconn, c.szEntryName, c.szDeviceName, c.szDeviceType, c.szPhonebook});
  return 0;
}

DWORD TMagRasCon::CurrentStatusEx(HRASCONN handle) {
  {
    std::lock_guard<std::recursive_mutex> lock(m_);
    connectState_ = ERROR_INVALID_PORT_HANDLE;
  }
  RASCONNSTATUS status;
  DWORD rc = RasGetConnectStatus(handle, &status);
  // ConnectError and ConnectPhoneNr keep the values of the last successful query.
  if (rc) return rc;
  std::lock_guard<std::recursive_mutex> lock(m_);
  connectState_ = status.rasconnstate;
  connectError_ = status.dwError;
  connectPhoneNr_ = status.szPhoneNumber;
  return 0;
}

DWORD TMagRasCon::GetIPAddress(HRASCONN handle) {
  RASPPPIP ip;
  DWORD rc = RasGetProjectionInfo(handle, &ip);
  std::lock_guard<std::recursive_mutex> lock(m_);
  // An error empties both addresses, so those of an earlier connection do not remain.
  clientIP_ = rc ? "" : ip.szIpAddress;
  serverIP_ = rc ? "" : ip.szServerIpAddress;
  return rc;
}

DWORD TMagRasCon::GetPPPResult(HRASCONN handle) {
  RASPPPLCP lcp;
  DWORD rc = RasGetPPPResult(handle, &lcp);
  std::lock_guard<std::recursive_mutex> lock(m_);
  // A failed query also reads as PPPError 0; only the return code tells it from a PPP negotiation
  // without error.
  pppError_ = rc ? 0 : lcp.dwError;
  pppReply_ = rc ? "" : lcp.szReplyMessage;
  return rc;
}

TMagRasCon& MagRasConGlobal() {
  static TMagRasCon instance;
  return instance;
}
