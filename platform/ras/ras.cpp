/*
 * Implements the RAS functions on two sources: a dial-up service asked through RasdCall and
 * RasdConnection, and the phone-book files handled by RasPhoneBook. Queries about connections,
 * devices and counters are one request and one reply each. The entry functions load the phone book
 * on every call, and those that change it hold a RasPhoneBookLock from load to save. RasDial joins
 * both sides: it reads the entry, sends the dial and keeps the stream open in a DialWatchers
 * thread, from which Deliver passes the events on. RnaExportEntry and RnaImportEntry convert an
 * entry to and from a text file by way of the same entry functions.
 */
#include "platform/ras/ras.h"

#include <dlfcn.h>

#include <atomic>
#include <fstream>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/messages/messages.h"
#include "platform/ras/ras_errors.h"
#include "platform/ras/ras_phone_book.h"
#include "platform/ras/rasd_client.h"
#include "platform/shell/shell.h"
#include "platform/text_util.h"

namespace {

// The streams of the asynchronous dials of this process: one thread each,
// which hands the notifications to the main thread. They are ended and joined
// when the library unloads, so none outlives what it calls.
class DialWatchers {
 public:
  // One dial stream and the thread that reads it. The thread works on a raw pointer, so a Watch
  // must stay in existence until its thread is joined.
  struct Watch {
    std::unique_ptr<RasdConnection> conn;
    std::thread thread;
    // Set as the thread's last step, so that joining a thread marked done hardly waits.
    std::atomic<bool> done{false};
  };

  ~DialWatchers() {
    std::list<std::shared_ptr<Watch>> all;
    {
      std::lock_guard<std::mutex> lock(m_);
      // The list is taken out under the lock and the threads are joined without it.
      all.swap(watches_);
    }
    // Every stream is interrupted before the first join, so the threads wind down side by side and
    // not one after another.
    for (auto& w : all) w->conn->Interrupt();
    for (auto& w : all)
      if (w->thread.joinable()) w->thread.join();
  }

  // Takes over the stream. onEvent runs on the new thread, not on the caller's, once for each
  // "event" message.
  void Start(std::unique_ptr<RasdConnection> conn,
             std::function<void(const RasdMessage&)> onEvent) {
    auto w = std::make_shared<Watch>();
    w->conn = std::move(conn);
    std::lock_guard<std::mutex> lock(m_);
    // Join the threads of streams that have ended.
    for (auto it = watches_.begin(); it != watches_.end();) {
      if ((*it)->done) {
        (*it)->thread.join();
        it = watches_.erase(it);
      } else {
        ++it;
      }
    }
    Watch* raw = w.get();
    w->thread = std::thread([raw, onEvent] {
      RasdMessage msg;
      // A false from Read ends the loop and with it the thread; messages with another verb are
      // skipped.
      while (raw->conn->Read(&msg, -1))
        if (msg.verb == "event") onEvent(msg);
      raw->conn->Close();
      raw->done = true;
    });
    watches_.push_back(w);
  }

 private:
  // Guards the list only; what a running Watch holds is used by its own thread.
  std::mutex m_;
  std::list<std::shared_ptr<Watch>> watches_;
};

DialWatchers& Watchers() {
  static DialWatchers w;
  return w;
}

std::string PhoneBookPath(const char* lpszPhonebook) {
  // Null and "" mean the same: the default phone book.
  if (lpszPhonebook && *lpszPhonebook) return lpszPhonebook;
  return RasPhoneBookDir() + "rasphone.pbk";
}

// Hands one notification to the dialer's notifier on its main thread.
void Deliver(DWORD type, void* notifier, uintptr_t callbackId, const RasdMessage& ev,
             const std::shared_ptr<std::atomic<bool>>& stopped) {
  // The values are taken out here, so the queued function below carries plain numbers and does not
  // depend on the message.
  const HRASCONN h = static_cast<HRASCONN>(ev.GetNum("handle"));
  const DWORD state = static_cast<DWORD>(ev.GetNum("state"));
  const DWORD error = static_cast<DWORD>(ev.GetNum("error"));
  const DWORD sub = static_cast<DWORD>(ev.GetNum("sub"));
  // A window receives only state and error; handle, sub-entry and callback number do not travel
  // with the message, and the stop flag plays no part.
  if (type == RASDIALHWND_NOTIFIER) {
    PostMessage(static_cast<HWND>(reinterpret_cast<uintptr_t>(notifier)), WM_RASDIALEVENT, state,
                static_cast<LPARAM>(error));
    return;
  }
  Queue([=] {
    // Tested when the function runs and not when it is queued, because further notifications may
    // already be waiting when a notifier returns 0.
    if (*stopped) return;
    // The type decides the signature the pointer is called with, so it must match the function the
    // caller passed. An unknown type is dropped.
    switch (type) {
      case RASDIALFUNC_NOTIFIER:
        reinterpret_cast<RASDIALFUNC>(notifier)(WM_RASDIALEVENT, state, error);
        break;
      case RASDIALFUNC1_NOTIFIER:
        reinterpret_cast<RASDIALFUNC1>(notifier)(h, WM_RASDIALEVENT, state, error, 0);
        break;
      case RASDIALFUNC2_NOTIFIER:
        // A RasDialFunc2 that returns 0 wants no further notifications.
        if (reinterpret_cast<RASDIALFUNC2>(notifier)(callbackId, sub, h, WM_RASDIALEVENT, state,
                                                     error, 0) == 0)
          *stopped = true;
        break;
      default: break;
    }
  });
}

// The links a dial takes: every link for "dial all" (from sub-entry 0 or 1),
// otherwise the one asked for.
std::vector<RASSUBENTRY> LinksToDial(const RASENTRY& e, DWORD subEntry) {
  // An entry without sub-entries counts as one link made of its own device and number. The result
  // is therefore never empty, and RasDial may use links[0] unchecked.
  std::vector<RASSUBENTRY> links = e.subEntries;
  if (links.empty()) links.push_back({e.szDeviceType, e.szDeviceName, e.szLocalPhoneNumber});
  // With three links and "dial all", sub-entry 0 or 1 takes all three and 2 takes the second
  // alone; 5, which does not exist, falls back to the first.
  if (e.dwDialMode == RASEDM_DialAll && links.size() > 1 && subEntry <= 1) return links;
  if (subEntry >= 1 && subEntry <= links.size()) return {links[subEntry - 1]};
  return {links[0]};
}

// Loaded libraries by path, guarded by g_libMutex. Nothing here removes or unloads one, so
// function pointers taken from it remain usable.
std::map<std::string, HINSTANCE>& Libraries() {
  static std::map<std::string, HINSTANCE> libs;
  return libs;
}
std::mutex g_libMutex;

}  // namespace

std::string RasPhoneBookFile(const char* lpszPhonebook) { return PhoneBookPath(lpszPhonebook); }

HINSTANCE RasLoadEntryLibrary(const std::string& path, std::string* error) {
  std::lock_guard<std::mutex> lock(g_libMutex);
  auto it = Libraries().find(path);
  // The path text is the key, so a library is loaded once however many dials use it. A failed load
  // is not recorded, and the next call tries again.
  if (it != Libraries().end()) return it->second;
  // RTLD_NOW makes a library with unresolved symbols fail here and not in the middle of a dial;
  // RTLD_LOCAL keeps its names from serving libraries loaded later.
  void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    if (error) {
      // dlerror clears its message when called, so the result is kept and not asked for twice; it
      // may be null.
      const char* e = ::dlerror();
      *error = e ? e : "cannot load " + path;
    }
    return nullptr;
  }
  Libraries()[path] = h;
  return h;
}

void* RasGetLibraryProc(HINSTANCE lib, const char* name) {
  // A null library is accepted, so a caller can pass on a failed load and test only the function.
  return lib ? ::dlsym(lib, name) : nullptr;
}

DWORD RasDial(const RASDIALEXTENSIONS* ext, const char* lpszPhonebook, const RASDIALPARAMS* params,
              DWORD notifierType, void* notifier, HRASCONN* lphRasConn) {
  // The handle is set to 0 before anything else can fail, so an unsuccessful start leaves no stale
  // handle with the caller.
  if (!params || !lphRasConn) return ERROR_INVALID_PARAMETER;
  *lphRasConn = 0;
  const std::string entryName = params->szEntryName;
  RASENTRY entry;
  DWORD rc = RasGetEntryProperties(lpszPhonebook, entryName, &entry);
  if (rc) return rc;

  // An entry with a custom dial library hands the whole dial to that library. RDEOPT_CustomDial in
  // the extensions skips this step, so the library can call RasDial for the same entry without
  // being entered again.
  if (!entry.szCustomDialDll.empty() && !(ext && (ext->dwfOptions & RDEOPT_CustomDial))) {
    HINSTANCE lib = RasLoadEntryLibrary(entry.szCustomDialDll, nullptr);
    auto fn = reinterpret_cast<RasCustomDialFn>(RasGetLibraryProc(lib, "RasCustomDial"));
    // Covers both a library that did not load and one without the function.
    if (!fn) return ERROR_CANNOT_DO_CUSTOMDIAL;
    // The library's function gets copies, so whatever it changes does not reach the caller's
    // structures. Missing extensions are still passed as null.
    RASDIALEXTENSIONS extCopy = ext ? *ext : RASDIALEXTENSIONS{};
    RASDIALPARAMS paramsCopy = *params;
    return fn(lib, ext ? &extCopy : nullptr, lpszPhonebook, &paramsCopy, notifierType, notifier,
              lphRasConn, 0);
  }

  std::vector<RASSUBENTRY> links = LinksToDial(entry, params->dwSubEntry);
  RasdMessage req("dial");
  req.Add("entry", entryName).Add("phonebook", PhoneBookPath(lpszPhonebook));
  // A number in the parameters replaces the one of the first link, and an empty one falls back to
  // it. The user name works the same way with the entry's; the password comes from the parameters
  // alone.
  req.Add("number", params->szPhoneNumber[0] ? std::string(params->szPhoneNumber)
                                             : links[0].szLocalPhoneNumber);
  req.Add("user", params->szUserName[0] ? std::string(params->szUserName) : entry.szUserName);
  req.Add("password", params->szPassword);
  // One "device" value per link, in link order, so a multi-link dial sends the key several times.
  for (const auto& l : links) req.Add("device", l.szDeviceName);

  // This connection outlives the request: the events of the dial arrive on the same stream after
  // the reply.
  auto conn = std::make_unique<RasdConnection>();
  RasdMessage reply;
  rc = conn->Call(req, nullptr, &reply);
  if (rc) return rc;
  *lphRasConn = static_cast<HRASCONN>(reply.GetNum("handle"));

  if (!notifier) {
    // Synchronous: the dial's own notifications tell when it has ended. The
    // stream stays open afterwards, so that a failed connection waits for
    // this process to hang it up, as on Windows.
    RasdMessage ev;
    // Remains the result when the stream ends before the dial has either failed or connected.
    DWORD result = ERROR_DISCONNECTION;
    DWORD lost = 0;  // a service that stopped answering ends the wait too
    while (conn->ReadWhileAlive(&ev, &lost)) {
      if (ev.verb != "event") continue;
      DWORD error = static_cast<DWORD>(ev.GetNum("error"));
      // Intermediate states are passed over; the first error or RASCS_Connected decides.
      if (error || ev.GetNum("state") == RASCS_Connected) {
        result = error;
        break;
      }
    }
    if (lost) result = lost;
    // The watcher ignores the events and merely keeps the stream open and read. A stream that
    // ended without a result is not kept.
    if (result != ERROR_DISCONNECTION) Watchers().Start(std::move(conn), [](const RasdMessage&) {});
    return result;
  }
  // One flag per dial, common to all its notifications. It is shared because a queued notification
  // can still be waiting after the watcher has finished.
  auto stopped = std::make_shared<std::atomic<bool>>(false);
  // Copied now, since the caller's params may be gone when the first event arrives.
  uintptr_t callbackId = params->dwCallbackId;
  Watchers().Start(std::move(conn), [=](const RasdMessage& ev) {
    Deliver(notifierType, notifier, callbackId, ev, stopped);
  });
  return 0;
}

DWORD RasHangUp(HRASCONN hrasconn) {
  RasdMessage req("hangup");
  req.Add("handle", hrasconn);
  return RasdCall(req);
}

DWORD RasEnumConnections(std::vector<RASCONN>* connections) {
  if (!connections) return ERROR_INVALID_PARAMETER;
  std::vector<RasdMessage> items;
  DWORD rc = RasdCall(RasdMessage("list"), &items);
  // Emptied before the error check, so a failed call never leaves an old list; the port and device
  // lists below follow the same rule.
  connections->clear();
  if (rc) return rc;
  for (const auto& it : items) {
    RASCONN c;
    c.hrasconn = static_cast<HRASCONN>(it.GetNum("handle"));
    c.szEntryName = it.Get("entry");
    c.szDeviceName = it.Get("device");
    c.szDeviceType = it.Get("type");
    c.szPhonebook = it.Get("phonebook");
    connections->push_back(c);
  }
  return 0;
}

DWORD RasGetConnectStatus(HRASCONN hrasconn, RASCONNSTATUS* status) {
  if (!status) return ERROR_INVALID_PARAMETER;
  RasdMessage req("status"), reply;
  req.Add("handle", hrasconn);
  DWORD rc = RasdCall(req, nullptr, &reply);
  // On an error the caller's structure is left as it was, here and in the queries that follow.
  if (rc) return rc;
  status->rasconnstate = static_cast<DWORD>(reply.GetNum("state"));
  status->dwError = static_cast<DWORD>(reply.GetNum("error"));
  status->szDeviceName = reply.Get("device");
  status->szDeviceType = reply.Get("type");
  status->szPhoneNumber = reply.Get("number");
  return 0;
}

DWORD RasGetProjectionInfo(HRASCONN hrasconn, RASPPPIP* projection) {
  if (!projection) return ERROR_INVALID_PARAMETER;
  RasdMessage req("projection"), reply;
  req.Add("handle", hrasconn);
  DWORD rc = RasdCall(req, nullptr, &reply);
  if (rc) return rc;
  projection->dwError = 0;
  projection->szIpAddress = reply.Get("ip");
  projection->szServerIpAddress = reply.Get("server");
  return 0;
}

DWORD RasGetPPPResult(HRASCONN hrasconn, RASPPPLCP* result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  RasdMessage req("ppp"), reply;
  req.Add("handle", hrasconn);
  DWORD rc = RasdCall(req, nullptr, &reply);
  if (rc) return rc;
  result->dwError = static_cast<DWORD>(reply.GetNum("error"));
  result->szReplyMessage = reply.Get("reply");
  return 0;
}

DWORD RasGetConnectionStatistics(HRASCONN hrasconn, RAS_STATS* stats) {
  if (!stats) return ERROR_INVALID_PARAMETER;
  RasdMessage req("stats"), reply;
  // Without a handle the request asks for the sum over all connections, which TMagRasPer reads as
  // its position 0.
  if (hrasconn) req.Add("handle", hrasconn);
  DWORD rc = RasdCall(req, nullptr, &reply);
  if (rc) return rc;
  stats->dwBytesRcved = reply.GetNum("recv");
  stats->dwBytesXmited = reply.GetNum("sent");
  return 0;
}

DWORD RasEnumPortStatistics(std::vector<RASPORTSTATS>* ports) {
  if (!ports) return ERROR_INVALID_PARAMETER;
  std::vector<RasdMessage> items;
  DWORD rc = RasdCall(RasdMessage("ports"), &items);
  ports->clear();
  if (rc) return rc;
  for (const auto& it : items) {
    RASPORTSTATS p;
    p.szPortName = it.Get("port");
    p.szDeviceName = it.Get("device");
    p.hrasconn = static_cast<HRASCONN>(it.GetNum("handle"));
    p.stats.dwBytesRcved = it.GetNum("recv");
    p.stats.dwBytesXmited = it.GetNum("sent");
    ports->push_back(p);
  }
  return 0;
}

namespace {
// The catalogue with the port of each device's first channel.
DWORD ReadDevices(std::vector<RASDEVINFO>* devices, std::vector<std::string>* ports) {
  // Both lists are filled in step: ports[k] belongs to devices[k], and RasSetEntryProperties
  // relies on that.
  std::vector<RasdMessage> items;
  DWORD rc = RasdCall(RasdMessage("devices"), &items);
  devices->clear();
  if (ports) ports->clear();
  if (rc) return rc;
  for (const auto& it : items) {
    devices->push_back({it.Get("type"), it.Get("name")});
    if (ports) ports->push_back(it.Get("port"));
  }
  return 0;
}
}  // namespace

DWORD RasEnumDevices(std::vector<RASDEVINFO>* devices) {
  if (!devices) return ERROR_INVALID_PARAMETER;
  return ReadDevices(devices, nullptr);
}

DWORD RasGetVersion(std::string* version, std::string* info) {
  RasdMessage reply;
  DWORD rc = RasdCall(RasdMessage("info"), nullptr, &reply);
  // The service must answer even though the version may be worked out locally below; otherwise
  // neither output is written.
  if (rc) return rc;
  std::string v = reply.Get("version"), i = reply.Get("info");
  if (v.empty()) {
    // The version of the dial-up networking that the reported Windows ships
    // with its current updates.
    WindowsVersion w = GetWindowsVersion();
    if (!w.nt) {
      v = "4.10.2222";
      if (i.empty()) i = "DFÜ-Netzwerk 1.3";
    } else {
      // A reported 5.1 with build 2600 gives "5.1.2600". A description sent by the service is
      // kept, even when the version is filled in here.
      v = std::to_string(w.major) + "." + std::to_string(w.minor) + "." + std::to_string(w.build);
      if (i.empty())
        i = "RAS für Windows NT " + std::to_string(w.major) + "." + std::to_string(w.minor);
    }
  }
  // Either pointer may be null; DUNVersion and DUNInfo each ask for one half.
  if (version) *version = v;
  if (info) *info = i;
  return 0;
}

DWORD RasEnumEntries(const char* lpszPhonebook, std::vector<std::string>* entries,
                     std::vector<std::string>* broken) {
  if (!entries) return ERROR_INVALID_PARAMETER;
  entries->clear();
  if (broken) broken->clear();
  RasPhoneBook pbk;
  DWORD rc = pbk.Load(PhoneBookPath(lpszPhonebook));
  if (rc) return rc;
  // A broken section does not fail the call: the readable entries are still listed, and the broken
  // ones are reported only if the caller asks for them.
  for (const auto& s : pbk.Sections()) {
    if (!s.broken)
      entries->push_back(s.name);
    else if (broken)
      broken->push_back("[" + s.name + "]: " + s.problem);
  }
  return 0;
}

DWORD RasGetEntryProperties(const char* lpszPhonebook, const std::string& entry, RASENTRY* props) {
  if (!props) return ERROR_INVALID_PARAMETER;
  // The file is read anew each time, so a change saved by another process is seen at the next
  // call.
  RasPhoneBook pbk;
  DWORD rc = pbk.Load(PhoneBookPath(lpszPhonebook));
  if (rc) return rc;
  return pbk.Read(entry, props);
}

DWORD RasSetEntryProperties(const char* lpszPhonebook, const std::string& entry,
                            const RASENTRY& props) {
  // The name becomes a section header in square brackets, so a bracket or a line break in it would
  // end the header early and read back as something else.
  if (entry.empty() || entry.find_first_of("[]\r\n") != std::string::npos)
    return ERROR_INVALID_PARAMETER;
  // The device of each link must be one of the catalogue; its port comes from there.
  std::vector<RASSUBENTRY> links = props.subEntries;
  if (links.empty())
    links.push_back({props.szDeviceType, props.szDeviceName, props.szLocalPhoneNumber});
  // One port per link by index; it stays empty for a link without a device.
  std::vector<std::string> linkPorts(links.size());
  std::vector<RASDEVINFO> devices;
  std::vector<std::string> ports;
  // When the catalogue cannot be read, the device check is left out and the entry is saved with
  // empty ports, so entries can be edited while the service is not running.
  if (ReadDevices(&devices, &ports) == 0) {
    for (size_t i = 0; i < links.size(); ++i) {
      if (links[i].szDeviceName.empty()) continue;
      size_t k = 0;
      while (k < devices.size() && devices[k].szDeviceName != links[i].szDeviceName) ++k;
      // The search ran to the end of the list without a match.
      if (k == devices.size()) return ERROR_DEVICE_DOES_NOT_EXIST;
      linkPorts[i] = ports[k];
    }
  }
  // No value of the entry may open a line or a section of its own.
  for (const std::string* s :
       {&props.szAreaCode, &props.szLocalPhoneNumber, &props.szDeviceType, &props.szDeviceName,
        &props.szUserName, &props.szAutodialDll, &props.szAutodialFunc, &props.szCustomDialDll,
        &props.szIpAddress, &props.szDnsAddress, &props.szDnsAltAddress, &props.szWinsAddress,
        &props.szWinsAltAddress})
    if (s->find_first_of("\r\n") != std::string::npos) return ERROR_INVALID_PARAMETER;
  // links also covers the single link made from the entry's own fields.
  for (const auto& l : links)
    for (const std::string* s : {&l.szDeviceName, &l.szDeviceType, &l.szLocalPhoneNumber})
      if (s->find_first_of("\r\n") != std::string::npos) return ERROR_INVALID_PARAMETER;

  const std::string path = PhoneBookPath(lpszPhonebook);
  // Held from load to save: two writers that both loaded the old file would otherwise each save
  // without the other's change. The checks above come first, so a refused entry never takes the
  // lock.
  RasPhoneBookLock lock(path);
  RasPhoneBook pbk;
  DWORD rc = pbk.Load(path);
  if (rc) return rc;
  int idx = pbk.Find(entry);
  // A section that could not be understood is not overwritten. A negative index means the name is
  // new, which is allowed.
  if (idx >= 0 && pbk.Sections()[idx].broken) return ERROR_CORRUPT_PHONEBOOK;
  pbk.Write(entry, props, linkPorts);
  return pbk.Save(path);
}

DWORD RasDeleteEntry(const char* lpszPhonebook, const std::string& entry) {
  const std::string path = PhoneBookPath(lpszPhonebook);
  RasPhoneBookLock lock(path);
  RasPhoneBook pbk;
  DWORD rc = pbk.Load(path);
  if (rc) return rc;
  // An unknown name returns before Save, so the file is not rewritten for nothing.
  if (!pbk.Delete(entry)) return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
  return pbk.Save(path);
}

DWORD RasGetErrorString(UINT code, std::string* text) {
  if (!text) return ERROR_INVALID_PARAMETER;
  const char* t = RasErrorText(code);
  // A code without a text is reported as an error and *text keeps its value.
  if (!t) return ERROR_INVALID_PARAMETER;
  *text = t;
  return 0;
}

// --- Windows 9x entry files ------------------------------------------------------

namespace {

using IniSection = std::vector<std::pair<std::string, std::string>>;
using Ini = std::vector<std::pair<std::string, IniSection>>;

// Sections and keys are compared without regard to case, and the first match wins; if a section
// occurs twice, the later one is searched for keys the earlier lacks. The default stands only for
// a missing key: "Name=" returns "" and not def.
std::string IniGet(const Ini& ini, const std::string& section, const std::string& key,
                   const std::string& def = "") {
  for (const auto& [name, values] : ini)
    if (AsciiSameText(name, section))
      for (const auto& [k, v] : values)
        if (AsciiSameText(k, key)) return v;
  return def;
}

bool IniHas(const Ini& ini, const std::string& section) {
  for (const auto& s : ini)
    if (AsciiSameText(s.first, section)) return true;
  return false;
}

Ini ReadIni(const std::string& text) {
  Ini ini;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // getline cuts at the line feed, so the carriage return of a Windows line end is still there
    // and would become part of the value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      // A header without its closing bracket takes the rest of the line as the name.
      size_t close = line.find(']');
      ini.push_back(
          {line.substr(1, close == std::string::npos ? std::string::npos : close - 1), {}});
      continue;
    }
    size_t eq = line.find('=');
    // Lines without "=" and lines before the first section are ignored.
    if (eq == std::string::npos || ini.empty()) continue;
    // Split at the first "=" only: "a=b=c" gives the key "a" and the value "b=c". Spaces are kept
    // on both sides.
    ini.back().second.emplace_back(line.substr(0, eq), line.substr(eq + 1));
  }
  return ini;
}

const char* YesNo(bool b) { return b ? "yes" : "no"; }

}  // namespace

DWORD RnaExportEntry(const std::string& entry, const std::string& fileName) {
  RASENTRY e;
  // Null selects the default phone book; the import writes to the same one.
  DWORD rc = RasGetEntryProperties(nullptr, entry, &e);
  if (rc) return rc;
  std::vector<RASSUBENTRY> links = e.subEntries;
  // Sub-entries are exported only for an entry that dials them all; in any other mode the file
  // describes the entry's own device alone.
  bool multilink = e.dwDialMode == RASEDM_DialAll && links.size() > 1;
  std::ostringstream out;
  out << "[Entry]\r\nEntry_Name=" << entry << "\r\nMultilink=" << YesNo(multilink) << "\r\n\r\n";
  // Dial_As_Is is the opposite of fUseCountryAndAreaCodes, and the import turns it round again.
  out << "[Phone]\r\nDial_As_Is=" << YesNo(!e.fUseCountryAndAreaCodes)
      << "\r\nPhone_Number=" << e.szLocalPhoneNumber << "\r\nArea_Code=" << e.szAreaCode
      << "\r\nCountry_Code=" << e.dwCountryCode << "\r\nCountry_ID=" << e.dwCountryID << "\r\n\r\n";
  out << "[Device]\r\nType=" << e.szDeviceType << "\r\nName=" << e.szDeviceName << "\r\n\r\n";
  // IPX/SPX and NetBEUI both follow from the one flag fTcpIpOnly; the import takes it back from
  // the IPX/SPX line.
  out << "[Server]\r\nType=PPP\r\nSW_Compress=" << YesNo(e.fSwCompression)
      << "\r\nNetwork_Logon=no\r\nNegotiate_TCP/IP=yes\r\nNegotiate_IPX/SPX="
      << YesNo(!e.fTcpIpOnly) << "\r\nNegotiate_NetBEUI=" << YesNo(!e.fTcpIpOnly) << "\r\n\r\n";
  bool ownIp = !e.szIpAddress.empty() && e.szIpAddress != "0.0.0.0";
  bool ownDns = !e.szDnsAddress.empty() && e.szDnsAddress != "0.0.0.0";
  out << "[TCP/IP]\r\nSpecify_IP_Address=" << YesNo(ownIp) << "\r\nIP_address=" << e.szIpAddress
      << "\r\nSpecify_Server_Address=" << YesNo(ownDns) << "\r\nDNS_address=" << e.szDnsAddress
      << "\r\nDNS_Alt_address=" << e.szDnsAltAddress << "\r\nWINS_address=" << e.szWinsAddress
      << "\r\nWINS_Alt_address=" << e.szWinsAltAddress
      << "\r\nIP_Header_Compress=" << YesNo(e.fIpHeaderCompression)
      << "\r\nGateway_On_Remote=" << YesNo(e.fRemoteDefaultGateway) << "\r\n\r\n";
  if (multilink) {
    out << "[Multilink]\r\n";
    // The first link is already in [Device], so the numbers are shifted by one: three links give
    // "0=Line_0" and "1=Line_1", and [Line_0] describes links[1].
    for (size_t i = 1; i < links.size(); ++i) out << (i - 1) << "=Line_" << (i - 1) << "\r\n";
    out << "\r\n";
    for (size_t i = 1; i < links.size(); ++i)
      out << "[Line_" << (i - 1) << "]\r\nName=" << links[i].szDeviceName
          << "\r\nPhone_Number=" << links[i].szLocalPhoneNumber << "\r\n\r\n";
  }
  // Opened only when the text is complete, so an unreadable entry does not destroy an existing
  // file. Binary mode keeps the line ends as written.
  std::ofstream f(fileName, std::ios::binary | std::ios::trunc);
  f << out.str();
  // Closed before the test, because an error may show only when the last buffered bytes are
  // written out.
  f.close();
  return f ? 0 : ERROR_CANNOT_WRITE_PHONEBOOK;
}

DWORD RnaImportEntry(const std::string& fileName, const std::string& entry,
                     std::string* importedName) {
  std::ifstream f(fileName, std::ios::binary);
  if (!f) return ERROR_FILE_NOT_FOUND;
  std::stringstream ss;
  ss << f.rdbuf();
  Ini ini = ReadIni(ss.str());
  // Only these two sections are required; values missing from the others get the defaults given
  // below.
  if (!IniHas(ini, "Entry") || !IniHas(ini, "Device")) return ERROR_CORRUPT_PHONEBOOK;
  // The caller's name takes precedence, so an entry can be imported under another name than the
  // file gives.
  std::string name = entry.empty() ? IniGet(ini, "Entry", "Entry_Name") : entry;
  if (name.empty()) return ERROR_CORRUPT_PHONEBOOK;
  RASENTRY e;
  e.szDeviceType = IniGet(ini, "Device", "Type");
  e.szDeviceName = IniGet(ini, "Device", "Name");
  e.szLocalPhoneNumber = IniGet(ini, "Phone", "Phone_Number");
  e.szAreaCode = IniGet(ini, "Phone", "Area_Code");
  // A file without this line counts as "yes", so the number is dialled without country and area
  // code.
  e.fUseCountryAndAreaCodes = !AsciiSameText(IniGet(ini, "Phone", "Dial_As_Is", "yes"), "yes");
  // 49 stands only for a missing line; a line with no digits is read as 0.
  e.dwCountryCode = static_cast<DWORD>(
      std::strtoul(IniGet(ini, "Phone", "Country_Code", "49").c_str(), nullptr, 10));
  e.dwCountryID = static_cast<DWORD>(
      std::strtoul(IniGet(ini, "Phone", "Country_ID", "49").c_str(), nullptr, 10));
  e.fSwCompression = AsciiSameText(IniGet(ini, "Server", "SW_Compress", "yes"), "yes");
  e.fTcpIpOnly = !AsciiSameText(IniGet(ini, "Server", "Negotiate_IPX/SPX", "no"), "yes");
  e.szIpAddress = IniGet(ini, "TCP/IP", "IP_address", "0.0.0.0");
  e.szDnsAddress = IniGet(ini, "TCP/IP", "DNS_address", "0.0.0.0");
  e.szDnsAltAddress = IniGet(ini, "TCP/IP", "DNS_Alt_address", "0.0.0.0");
  e.szWinsAddress = IniGet(ini, "TCP/IP", "WINS_address", "0.0.0.0");
  e.szWinsAltAddress = IniGet(ini, "TCP/IP", "WINS_Alt_address", "0.0.0.0");
  e.fIpHeaderCompression = AsciiSameText(IniGet(ini, "TCP/IP", "IP_Header_Compress", "yes"), "yes");
  e.fRemoteDefaultGateway = AsciiSameText(IniGet(ini, "TCP/IP", "Gateway_On_Remote", "yes"), "yes");
  if (AsciiSameText(IniGet(ini, "Entry", "Multilink", "no"), "yes")) {
    // Each further line of the bundle is a link of its own.
    std::vector<RASDEVINFO> devices;
    // The result is not needed: on an error the list is empty, and every line then takes the
    // device type of the first.
    RasEnumDevices(&devices);
    // The list holds all links of a bundle, so the main device comes first as sub-entry 1.
    e.subEntries.push_back({e.szDeviceType, e.szDeviceName, e.szLocalPhoneNumber});
    for (int i = 0;; ++i) {
      std::string line = IniGet(ini, "Multilink", std::to_string(i));
      // The numbers must run on from 0: with 0, 1 and 3 in the file, two further lines are read
      // and 3 is never reached.
      if (line.empty()) break;
      RASSUBENTRY l;
      l.szDeviceName = IniGet(ini, line, "Name");
      // A line without a number of its own dials the number of the main device.
      l.szLocalPhoneNumber = IniGet(ini, line, "Phone_Number", e.szLocalPhoneNumber);
      l.szDeviceType = e.szDeviceType;
      for (const auto& d : devices)
        if (d.szDeviceName == l.szDeviceName) l.szDeviceType = d.szDeviceType;
      e.subEntries.push_back(l);
    }
    // A bundle without any further line becomes an ordinary single-link entry with no sub-entries.
    if (e.subEntries.size() > 1)
      e.dwDialMode = RASEDM_DialAll;
    else
      e.subEntries.clear();
  }
  // The entry passes the same checks as an edited one, so a device unknown to the catalogue
  // refuses the import before anything is written.
  DWORD rc = RasSetEntryProperties(nullptr, name, e);
  if (rc) return rc;
  // Set only after a successful save, so the caller never receives the name of an entry that was
  // not stored.
  if (importedName) *importedName = name;
  return 0;
}
