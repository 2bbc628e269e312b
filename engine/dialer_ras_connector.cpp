/*
 * Dials, watches and hangs up Windows dial-up lines through the RAS service and keeps the
 * program's connection list in step with them. A dial turns the stored settings into one
 * phone-book entry of the program, starts the call and puts the connection into the list; the
 * service's state notices then move it on until a hang-up or an error ends it. Check compares the
 * list with the lines the service reports, drops those that have gone, adopts foreign ones and
 * refreshes their state. Init must have run before a dial or a check, because it makes the RAS
 * components. The list's lock is held just long enough to copy or pin what is needed, never across
 * a service call.
 */
#include "engine/dialer_ras_connector.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include "engine/dialer_settings.h"
#include "foundation/dialer_defs.h"
#include "foundation/log_file_thread.h"
#include "foundation/path_help.h"
#include "foundation/sys_utils.h"
#include "foundation/text_db_client.h"
#include "platform/datetime.h"
#include "platform/hook.h"
#include "platform/kernel/kernel.h"
#include "platform/messages/messages.h"
#include "platform/ras/ras_errors.h"
#include "platform/ras/ras_phone_book.h"
#include "platform/registry/registry.h"

namespace {

TTextDBLookup GetText(86);

// Until the program installs its maker the connector has no form.
class TNoOptionsFormFactory : public TRASOptionsFormFactory {
 public:
  // Null is a valid answer: Init then adds no option pages, and FillOptionsForm and
  // ReadOptionsForm return at once.
  std::unique_ptr<TRASOptionsFormIntf> Create() override { return nullptr; }
};

// Has to stand before the hook, which is bound to it as its default.
TNoOptionsFormFactory noOptionsFormFactory;
// constinit demands constant initialisation, so the hook is ready before any dynamic initialiser
// runs and a factory installed that early is not overwritten afterwards.
constinit THookPoint<TRASOptionsFormFactory> optionsFormFactoryHook{noOptionsFormFactory};

// The module's own component for the class functions: made on first use and
// kept for the life of the process.
TMagRasCon& GlobalRasCon() {
  static TMagRasCon con;
  return con;
}

// Indexed by the dialer mode: 0 is ISDN, 1 analog, 2 DSL. LoadSettings, SaveSettings and the
// option pages count the same way, so the order must not change.
const char* const kKindKeys[] = {"isdn", "analog", "dsl"};
// Has two places, for the error code and its text, which GetEntryName and ReadConnections pass
// along as arguments.
const char kStateCheckFailed[] =
    "Beim Überprüfen der Windows DFÜ-Verbindungen ist ein Fehler aufgetreten:  %s - %s";

// Gives the first match or -1. The index also serves for a parallel list, as in DeviceTypeOf.
int IndexOfText(const std::vector<std::string>& list, const std::string& name) {
  for (size_t i = 0; i < list.size(); ++i)
    if (SameText(list[i], name)) return static_cast<int>(i);
  return -1;
}

// The string has to start empty, because ClassGetErrorText leaves a text that is already there
// alone.
std::string ErrText(int32_t code) {
  std::string t;
  DialCon_TRASConnector::ClassGetErrorText(code, t);
  return t;
}

// Never returns, so callers need no code of their own for the failed case after testing the
// result.
[[noreturn]] void RaiseAPI(DWORD code) {
  throw DialCon_ERASAPI(ErrText(static_cast<int32_t>(code)), static_cast<int32_t>(code));
}

std::string Dec(uint64_t v) { return std::to_string(v); }

// The first RAS connection of the list with that handle (only the program's
// own when OwnOnly); the caller holds the list's lock.
DialCon_TRASConnection* RasConnectionOf(DialCon_TConnectionList& List, HRASCONN Handle,
                                        bool OwnOnly) {
  for (int32_t i = 0; i < List.Count(); ++i) {
    // The cast gives null for connections of another type, which are passed over. The pointer
    // returned holds good only under the lock; a caller that needs it longer pins the connection
    // by its ID first.
    auto* c = dynamic_cast<DialCon_TRASConnection*>(List.Items(i));
    if (c && c->RasHandle == Handle && (!OwnOnly || c->SelfDialed)) return c;
  }
  return nullptr;
}

// The library name that both entry fields carry.
// Beside the program in the build tree, in the library folder when installed.
std::string HookLibraryPath() { return GetShortPath(GetProgramFileName("libHooklib.so")); }

}  // namespace

// Takes effect at the next Init, which asks the hook once for its form. A connector that is
// already set up keeps the form it has, or has none.
void SetRASOptionsFormFactory(TRASOptionsFormFactory* Factory) {
  optionsFormFactoryHook.Install(Factory);
}
bool RASOptionsFormFactoryInstalled() { return optionsFormFactoryHook.Installed(); }

// ---------------------------------------------------------------------------
// The dial-in log

void DialCon_TRASDialinLog::RecordState(uint32_t State) {
  // Each stage is measured from RASCS_ConnectDevice, not from the stage before it. With the start
  // at tick 1000, Authenticate at 3500 and Connected at 6000, S2 becomes 2500 and S4 becomes 5000.
  const uint32_t now = GetTickCount();
  auto span = [&] {
    // The unsigned subtraction survives the roll-over of the tick counter: a start at 0xFFFFFF00
    // and a present tick of 0x100 give 0x200, which is 512 ms.
    int32_t d = static_cast<int32_t>(now - StartTick);
    // Negated in 64 bits because the magnitude of the smallest int32_t does not fit into an
    // int32_t.
    return static_cast<uint32_t>(d < 0 ? -static_cast<int64_t>(d) : d);
  };
  switch (State) {
    case RASCS_ConnectDevice:
      // A new device connect begins a new measurement. Without clearing the stages, GetQuery could
      // report the times of the previous dial.
      StartTick = now;
      StartTime = Now();
      S1 = S2 = S3 = S4 = 0;
      break;
    case RASCS_AllDevicesConnected: S1 = span(); break;
    case RASCS_Authenticate: S2 = span(); break;
    case RASCS_Authenticated: S3 = span(); break;
    case RASCS_Connected: S4 = span(); break;
    default: break;
  }
}

// Query stays empty unless both a start and a connected time were recorded, so a dial that broke
// off on the way yields no log entry.
void DialCon_TRASDialinLog::GetQuery(std::string& Query) {
  Query.clear();
  if (StartTick == 0 || S4 == 0) return;
  // StartTime is local days since 30 Dec 1899, taken to the whole second.
  const double whole = std::floor(StartTime * 86400.0 + 0.5) / 86400.0;
  int y, m, d, hh, nn, ss, ms;
  DecodeDateTime(whole, y, m, d, hh, nn, ss, ms);
  char date[32];
  // Day, month, year and time run together as fourteen digits. With no separators, the leading
  // zeros are what keeps each part at a fixed place.
  std::snprintf(date, sizeof date, "%02d%02d%04d%02d%02d%02d", d, m, y, hh, nn, ss);
  std::string ip;
  // Percent-encodes what may not stand in a query value; a colon, for example, becomes %3A. The
  // bytes are taken as unsigned because isalnum is undefined for negative values and %02X would
  // print a negative one with too many digits.
  for (unsigned char c : ServerIP) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      ip += static_cast<char>(c);
    } else {
      // Exactly enough for the percent sign, two hex digits and the terminating zero.
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      ip += buf;
    }
  }
  Query = std::string("date=") + date + "&type=RAS" + "&ipe=" + ip + "&s1=" + Dec(S1) +
          "&s2=" + Dec(S2) + "&s3=" + Dec(S3) + "&s4=" + Dec(S4);
}

// ---------------------------------------------------------------------------
// The connection

DialCon_TRASConnection::DialCon_TRASConnection() {
  SetConnectionType("Windows DFÜ-Verbindung (Analog/ISDN)");
  // Owned by this connection and deleted in its destructor; RecordState is fed through it for as
  // long as the connection lives.
  DialInLog = new DialCon_TRASDialinLog;
}

DialCon_TRASConnection::~DialCon_TRASConnection() {
  delete DialInLog;
  DialInLog = nullptr;
}

// ---------------------------------------------------------------------------
// The component of a call

DialCon_TRASConnector::TCallRasCon::TCallRasCon(const DialCon_TRASConnector& Connector) {
  // A component keeps the results of its last call (device list, entry name, line state), so the
  // shared one is lent only to the connector's own thread. Any other thread, and any call before
  // Init has made RasCon, gets a private one and cannot disturb a dial or check in progress.
  if (Connector.RasCon && GetCurrentThreadId() == Connector.ThreadID()) {
    con_ = Connector.RasCon.get();
    return;
  }
  own_ = std::make_unique<TMagRasCon>();
  // Starts with the same entry name that Init gives the shared component, so callers need not know
  // which of the two they got.
  own_->SetEntryName(cDialDef_NorlitEntryName());
  con_ = own_.get();
}

// ---------------------------------------------------------------------------
// Set-up

DialCon_TRASConnector::DialCon_TRASConnector(DialCon_TConnectionList* Connections,
                                             Log_TLogObject* Log, HWND Window)
    : DialCon_TConnector(Connections, Log, Window) {
  // The base class and the members are complete when this body runs, so the worker finds them
  // ready. The destructor stops it again before it releases them.
  StartWorker();
}

DialCon_TRASConnector::~DialCon_TRASConnector() {
  {
    // Tells a hand-over of held notices that still waits in the main thread's queue to stop before
    // it delivers anything. The mutex orders this against the test of Alive in ReplayHeldStates.
    std::lock_guard<std::mutex> lock(held_->M);
    held_->Alive = false;
  }
  // The worker's check uses RasCon, so it must have ended before the components are released.
  StopWorker();
  RasPer.reset();
  RasEdt.reset();
  RasCon.reset();
  OptionsForm.reset();
  FormRasCon.reset();
}

void DialCon_TRASConnector::Init() {
  // The lines after this call use the components at once, so they must exist when Synchronize
  // returns.
  Synchronize([this] {
    RasCon = std::make_unique<TMagRasCon>();
    // A separate component for the options form, so that its calls do not change the entry name or
    // the device list that RasCon holds for dialing.
    FormRasCon = std::make_unique<TMagRasCon>();
    OptionsForm = optionsFormFactoryHook.Get().Create();
    RasEdt = std::make_unique<TMagRasEdt>();
    RasPer = std::make_unique<TMagRasPer>();
  });
  RasCon->SetEntryName(cDialDef_NorlitEntryName());
  RasCon->SetOnStateEvent([this](TMagRasCon&, const TRasStateEvent& e) { StateEvent(e); });
  if (OptionsForm) {
    OptionsForm->SetRasComponents(FormRasCon.get(), RasEdt.get());
    // The index of OptionPages is the dialer mode: 0 ISDN, 1 analog, 2 DSL.
    OptionPages[0].push_back({"Einstellungen für ISDN Geräte", OptionsForm->ISDNPanel()});
    OptionPages[1].push_back({"Einstellungen für Modems", OptionsForm->AnalogPanel()});
    OptionPages[2].push_back({"Einstellungen für DSL Treiber", OptionsForm->DSLPanel()});
  }
  PerfAvailable = RasPer->TestPerfStats();
  // PerfAvailable has to be set first, since ResetStatistics returns at once without it. The null
  // connection resets the counters of all ports.
  if (PerfAvailable) ResetStatistics(nullptr);
  RnaExportEntry = nullptr;
  RnaImportEntry = nullptr;
  try {
    // A failure is only logged and the set-up goes on, because WriteEntry writes the entry anew
    // before each dial anyway.
    InitPhonebookEntry();
  } catch (const std::exception& e) {
    WriteLog(Log, std::string(
                      "Fehler bei der Ausführung der internen Funktion \"InitPhonebookEntry\": ") +
                      e.what());
  }
  // Either pointer may stay null when the function is not found; ReimportEntry9x then does
  // nothing.
  if (MagRasOSVersion() == OSW9x) {
    RnaExportEntry = reinterpret_cast<TRnaExportEntryFn>(MagRasGetProcAddress("RnaExportEntry"));
    RnaImportEntry = reinterpret_cast<TRnaImportEntryFn>(MagRasGetProcAddress("RnaImportEntry"));
  }
}

bool DialCon_TRASConnector::IsAvailable() const { return ClassIsAvailable(); }

// Runs the whole system check without report or log. Nothing is remembered between calls, so a
// device installed meanwhile counts the next time. ChildCreateConnection therefore also refuses to
// dial when there is no device at all.
bool DialCon_TRASConnector::ClassIsAvailable() { return ClassSystemCheck(nullptr, nullptr); }

bool DialCon_TRASConnector::SystemCheck(std::vector<std::string>* Report,
                                        Log_TLogObject* CheckLog) const {
  return ClassSystemCheck(Report, CheckLog);
}

// Without RAS the check stops at once, as nothing further could be asked. An outdated version and
// missing devices are both examined, so that one run names both. The result is true only if
// neither was found; Report may be null.
bool DialCon_TRASConnector::ClassSystemCheck(std::vector<std::string>* Report,
                                             Log_TLogObject* CheckLog) {
  auto block = [&](const std::string& msg) {
    if (Report) {
      Report->push_back("** Fehler **");
      Report->push_back(msg);
      Report->push_back(" ");
    }
  };
  WriteLog(CheckLog, " ");
  WriteLog(CheckLog, "Systemprüfung für Windows DFÜ-Geräte");
  WriteLog(CheckLog, "------------------------------------");
  TMagRasCon& con = GlobalRasCon();
  if (!con.TestRAS()) {
    const std::string msg = "Das DFÜ-Netzwerk ist nicht installiert.";
    WriteLog(CheckLog, msg);
    block(msg);
    return false;
  }
  const std::string version = con.DUNVersion();
  WriteLog(CheckLog, Format("DFÜ-Netzwerk Version: %s - %s", {version, con.DUNInfo()}));
  bool update = true;
  // The listed versions count as lacking the update, and so does an empty version string. Every
  // other version passes, so an unknown newer one is not turned away.
  for (const char* old : {"4.00.950", "4.00.1111", "4.00.1150", "4.10.1537"})
    if (version == old) update = false;
  if (version.empty()) update = false;
  if (!update) {
    const std::string msg = "Das DFÜ-Netzwerk Update 1.3 ist NICHT installiert.";
    WriteLog(CheckLog, msg);
    block(msg);
  } else {
    WriteLog(CheckLog, "Das DFÜ-Netzwerk Update 1.3 ist installiert.");
  }
  bool devices = false;
  // When the list cannot be read, devices stays false and the check fails: not knowing is treated
  // like having none.
  DWORD rc = con.GetDeviceList();
  if (rc != 0) {
    WriteLog(CheckLog,
             "Es konnte nicht ermittelt werden, ob logische DFÜ-Geräte installiert sind. "
             "Fehlermeldung: " +
                 Dec(rc) + " - " + con.GetErrorString(rc));
    block(
        "Es konnte nicht ermittelt werden, ob logische DFÜ-Geräte installiert sind. Bitte "
        "versuchen Sie es erneut.");
  } else {
    const auto names = con.DeviceNameList();
    if (!names.empty()) {
      devices = true;
      WriteLog(CheckLog, "Es sind(ist) " + Dec(names.size()) +
                             " logische(s) DFÜ-Gerät(e) (Modem, ISDN...) installiert:");
      WriteLog(CheckLog, " ");
      for (const auto& n : names) WriteLog(CheckLog, "    " + n);
      WriteLog(CheckLog, " ");
    } else {
      const std::string msg = "Es sind keine logischen DFÜ-Geräte (Modem, ISDN...) installiert!";
      WriteLog(CheckLog, msg);
      block(msg);
    }
  }
  const bool ok = update && devices;
  if (ok && Report) {
    Report->push_back("Keine Fehler gefunden.");
    Report->push_back(" ");
  }
  return ok;
}

// Throws when the device list cannot be read. For ISDN only the first channel's device is looked
// up, since the second is optional and falls back to the first. A device not yet chosen or an
// unknown mode counts as not ready.
bool DialCon_TRASConnector::IsDeviceReady() {
  TMagRasCon& con = GlobalRasCon();
  DWORD rc = con.GetDeviceList();
  if (rc != 0) RaiseAPI(rc);
  std::string name;
  switch (GlobalDialerMode) {
    case dmISDN: name = ISDN1Device; break;
    case dmAnalog: name = ModemDevice; break;
    case dmDSL: name = DSLDevice; break;
    default: return false;
  }
  return !name.empty() && IndexOfText(con.DeviceNameList(), name) >= 0;
}

bool DialCon_TRASConnector::IsSoftCompressionOff() {
  switch (GlobalDialerMode) {
    case dmISDN: return !ISDNSoftCompression;
    case dmAnalog: return !AnalogSoftCompression;
    // Matches WriteEntry, which switches software compression off in the entry for DSL.
    default: return true;
  }
}

void DialCon_TRASConnector::ClassGetName(std::string& Name) { Name = "Windows DFÜ-Verbindung"; }
void DialCon_TRASConnector::GetName(std::string& Name) const { ClassGetName(Name); }

void DialCon_TRASConnector::GetSettingsKey(bool UseCurrentKind, TDialerMode Kind,
                                           std::string& Key) {
  // A mode outside 0 to 2 leaves Key as it was, which also keeps the index within kKindKeys. Mode
  // 1, for example, asks SettingsKeyPath for "devices\ras\analog".
  const int k = UseCurrentKind ? GlobalDialerMode : Kind;
  if (k < 0 || k > 2) return;
  Key = SettingsKeyPath(std::string("devices\\ras\\") + kKindKeys[k]);
}

bool DialCon_TRASConnector::LoadSettings() {
  try {
    for (int k = 0; k < 3; ++k) {
      // Null for DSL, which has no compression setting; the tests of soft below skip it for that
      // mode.
      bool* soft = k == 0 ? &ISDNSoftCompression : k == 1 ? &AnalogSoftCompression : nullptr;
      bool* fast = k == 0 ? &ISDNFastLogin : k == 1 ? &AnalogFastLogin : &DSLFastLogin;
      // The defaults are set before the key is opened, so a missing key or value leaves
      // compression and fast login switched on instead of keeping an older state.
      if (soft) *soft = true;
      *fast = true;
      std::string key;
      GetSettingsKey(false, static_cast<TDialerMode>(k), key);
      TRegistry reg;
      // A key that does not exist yet is no error. The defaults stand, the device names keep what
      // they held, and the next mode is read.
      if (!reg.OpenKey(key, false)) continue;
      auto readBool = [&](const char* name, bool* field) {
        // The value is read only if it exists; otherwise the default set above remains. Any number
        // but 0 means on.
        if (reg.ValueExists(name)) *field = reg.ReadInteger(name) != 0;
      };
      if (k == 0) {
        ISDN1Device = reg.ReadString("isdnkanal1");
        ISDN2Device = reg.ReadString("isdnkanal2");
      } else if (k == 1) {
        ModemDevice = reg.ReadString("modem");
      } else {
        DSLDevice = reg.ReadString("dsltreiber");
      }
      if (soft) readBool("usesoftcompression", soft);
      readBool("usefastlogin", fast);
      reg.CloseKey();
    }
    return true;
  } catch (const std::exception&) {
    // An exception ends the loading of the remaining modes too; fields read before it keep their
    // new values.
    return false;
  }
}

// Writes the same value names that LoadSettings reads, so a change to one method needs the same
// change in the other. Each mode has its own try block, so a key that fails does not stop the
// other modes from being saved.
void DialCon_TRASConnector::SaveSettings() {
  for (int k = 0; k < 3; ++k) {
    std::string key;
    GetSettingsKey(false, static_cast<TDialerMode>(k), key);
    try {
      TRegistry reg;
      // The second argument lets the key be created, unlike in LoadSettings, where a missing key
      // is simply passed over.
      if (!reg.OpenKey(key, true)) continue;
      if (k == 0) {
        reg.WriteString("isdnkanal1", ISDN1Device);
        reg.WriteString("isdnkanal2", ISDN2Device);
        reg.WriteBool("usesoftcompression", ISDNSoftCompression);
        reg.WriteBool("usefastlogin", ISDNFastLogin);
      } else if (k == 1) {
        reg.WriteString("modem", ModemDevice);
        reg.WriteBool("usesoftcompression", AnalogSoftCompression);
        reg.WriteBool("usefastlogin", AnalogFastLogin);
      } else {
        reg.WriteString("dsltreiber", DSLDevice);
        reg.WriteBool("usefastlogin", DSLFastLogin);
      }
      reg.CloseKey();
    } catch (const std::exception&) {
      // A key that cannot be written is skipped like one that cannot be opened.
    }
  }
}

void DialCon_TRASConnector::FillOptionsForm() {
  if (!OptionsForm) return;
  // The lists are emptied first, because FillAllCombos fills them again; the stored choices are
  // handed over in between.
  OptionsForm->ClearDeviceLists();
  TRASOptionValues v;
  v.ISDNSoftCompression = ISDNSoftCompression;
  v.ISDNFastLogin = ISDNFastLogin;
  v.AnalogSoftCompression = AnalogSoftCompression;
  v.AnalogFastLogin = AnalogFastLogin;
  v.DSLFastLogin = DSLFastLogin;
  v.ISDN1Device = ISDN1Device;
  v.ISDN2Device = ISDN2Device;
  v.ModemDevice = ModemDevice;
  v.DSLDevice = DSLDevice;
  OptionsForm->SetValues(v);
  OptionsForm->FillAllCombos();
}

void DialCon_TRASConnector::ReadOptionsForm() {
  if (!OptionsForm) return;
  // Only the fields change here, not the registry. Until SaveSettings has written them, the
  // LoadSettings at the start of a dial would bring the stored values back.
  const TRASOptionValues v = OptionsForm->GetValues();
  ISDNSoftCompression = v.ISDNSoftCompression;
  ISDNFastLogin = v.ISDNFastLogin;
  AnalogSoftCompression = v.AnalogSoftCompression;
  AnalogFastLogin = v.AnalogFastLogin;
  DSLFastLogin = v.DSLFastLogin;
  ISDN1Device = v.ISDN1Device;
  ISDN2Device = v.ISDN2Device;
  ModemDevice = v.ModemDevice;
  DSLDevice = v.DSLDevice;
}

void DialCon_TRASConnector::ClassGetStateText(int32_t State, std::string& Text) {
  // The state numbers have gaps (7 and 9, for instance) and jump to 4096 and 8192, so a table is
  // used instead of a fixed offset. State 4096 gives text 30. A state that is not listed leaves
  // Text unchanged, so callers pass an empty string.
  static const struct {
    int32_t state;
    int text;
  } kStates[] = {{0, 8},     {1, 9},     {2, 10},    {3, 11},    {4, 12},    {5, 13},
                 {6, 14},    {8, 15},    {10, 16},   {11, 17},   {12, 18},   {13, 19},
                 {14, 20},   {15, 21},   {16, 22},   {17, 23},   {18, 24},   {19, 25},
                 {20, 26},   {21, 27},   {22, 28},   {23, 29},   {4096, 30}, {4097, 31},
                 {4098, 32}, {4099, 33}, {4100, 34}, {8192, 35}, {8193, 36}};
  for (const auto& s : kStates)
    if (s.state == State) {
      Text = GetText(s.text);
      return;
    }
}

void DialCon_TRASConnector::ClassGetErrorText(int32_t Code, std::string& Text) {
  // The program's own texts come first. Codes 601 to 781 map to text numbers 38 to 218; code 691,
  // for example, gives 691 - 563 = 128.
  if (Code == 600)
    Text = "Warten.";
  else if (Code >= 601 && Code <= 781)
    Text = GetText(Code - 563);
  // Reached with an empty text for codes outside that range or without a text of their own. The
  // RAS service is asked next and the system last. The caller must pass an empty Text, or its old
  // content is returned as the answer.
  if (!Text.empty()) return;
  TMagRasCon& con = GlobalRasCon();
  if (!con.TestRAS()) {
    Text = "RASAPI32.DLL Not Available";
    return;
  }
  Text = con.GetErrorString(static_cast<DWORD>(Code));
  // Below the dial-up range the codes are Windows' own, and so are their
  // texts (the C library's texts for the same numbers mean other things).
  if (Text.empty()) {
    const char* system = SystemErrorText(static_cast<DWORD>(Code));
    Text = system ? system : "";
  }
}

void DialCon_TRASConnector::GetStateText(int32_t State, std::string& Text) const {
  ClassGetStateText(State, Text);
}
void DialCon_TRASConnector::GetErrorText(int32_t Code, std::string& Text) const {
  ClassGetErrorText(Code, Text);
}

// ---------------------------------------------------------------------------
// The phone-book entry

std::string DialCon_TRASConnector::DeviceTypeOf(const std::string& Name) {
  // The two lists run in parallel, so the index of the name picks the type. They are as old as the
  // last ReadDeviceList, which callers run first. A device that has since been removed or renamed
  // ends in the exception with code 10.
  const auto names = RasCon->DeviceNameList();
  const auto types = RasCon->DeviceTypeList();
  int i = IndexOfText(names, Name);
  if (i < 0 || i >= static_cast<int>(types.size()))
    throw DialCon_ERASConnector("Unbekanntes DFÜ-Gerät", 10);
  return types[i];
}

void DialCon_TRASConnector::ReadDeviceList() {
  // Refreshes the lists that RasCon keeps and DeviceTypeOf searches. A failure throws, so no entry
  // is written from an outdated list.
  DWORD rc = RasCon->GetDeviceList();
  if (rc != 0)
    throw DialCon_ERASAPI("Die Liste der RAS-Geräte konnte nicht gelesen werden: " + ErrText(rc),
                          static_cast<int32_t>(rc));
}

void DialCon_TRASConnector::SetEntryDefaults() {
  // Resets the whole entry, so it must come before the caller sets device, number and compression;
  // called later it would wipe them out again.
  RasEdt->DefaultProps();
  RasEdt->bModemLights = false;
  RasEdt->AutoDialDLL = HookLibraryPath();
  RasEdt->CustomDialDll = RasEdt->AutoDialDLL;
  // The function name belongs to the library named in AutoDialDLL; the two have to be changed
  // together. ReimportEntry9x writes the same pair into the registry.
  RasEdt->AutoDialFunc = "AutoDial";
}

// Makes sure the program's entry exists. What it writes is only provisional: WriteEntry puts the
// real device and number in before a dial.
void DialCon_TRASConnector::InitPhonebookEntry() {
  ReadDeviceList();
  RasEdt->PhoneBookPath = MagRasPhoneBookPath();
  // Zero means the entry could be read, so it exists and is left untouched.
  if (RasEdt->GetAllEntryProps(cDialDef_NorlitEntryName()) == 0) return;
  SetEntryDefaults();
  const auto names = RasCon->DeviceNameList();
  // Without any device the entry gets an empty name and type; asking DeviceTypeOf would throw and
  // no entry would be made.
  RasEdt->DeviceName = names.empty() ? std::string() : names.front();
  RasEdt->DeviceType = names.empty() ? std::string() : DeviceTypeOf(names.front());
  RasEdt->LocalPhoneNumber = "1234567890";
  RasEdt->DialMode = 0;
  RasEdt->UserName = "%";
  // The phone book keeps no password; the placeholder only fills the field.
  RasEdt->Password = "*";
  RasCon->SetEntryName(cDialDef_NorlitEntryName());
  DWORD rc = RasEdt->PutAllEntryProps(cDialDef_NorlitEntryName());
  if (rc != 0)
    throw DialCon_ERASAPI(
        "Fehler beim Schreiben des DFÜ-Eintrages: %s - %s - " + cDialDef_NorlitEntryName(),
        static_cast<int32_t>(rc), {Dec(rc), ErrText(rc)});
}

// Gives the entry two channels in both cases and leaves it to DialMode whether both are dialed: 1
// with bundling, 0 without. If no second ISDN device is set, the first one serves both channels.
// For analog and DSL the caller passes the same device twice, so the choice makes no difference
// there. LocalPhoneNumber must be set before, as both channels copy it.
void DialCon_TRASConnector::SetSubEntries(bool Bundling, const std::string& Device1,
                                          const std::string& Device2) {
  RasEdt->DeviceName = Device1;
  const std::string second = !ISDN2Device.empty() ? Device2 : Device1;
  RasEdt->SubEntries = {{DeviceTypeOf(Device1), Device1, RasEdt->LocalPhoneNumber},
                        {DeviceTypeOf(second), second, RasEdt->LocalPhoneNumber}};
  RasEdt->DialMode = Bundling ? 1 : 0;
}

// Differs from SetSubEntries in the unbundled case: the subentries are removed and the entry's own
// device stands alone.
void DialCon_TRASConnector::SetSubEntriesNT4(bool Bundling, const std::string& Device1,
                                             const std::string& Device2) {
  RasEdt->DeviceName = Device1;
  if (Bundling) {
    const std::string second = !ISDN2Device.empty() ? Device2 : Device1;
    RasEdt->DialMode = 1;
    RasEdt->SubEntries = {{DeviceTypeOf(Device1), Device1, RasEdt->LocalPhoneNumber},
                          {DeviceTypeOf(second), second, RasEdt->LocalPhoneNumber}};
  } else {
    RasEdt->DialMode = 0;
    RasEdt->SubEntries.clear();
  }
}

// DeviceName is emptied first and filled only at the very end, so it names a device only when the
// whole entry was written. RasCon must already hold the number, which PrepareNumber puts there.
void DialCon_TRASConnector::WriteEntry(bool Bundling, std::string& DeviceName) {
  DeviceName.clear();
  ReadDeviceList();
  SetEntryDefaults();
  std::string device1, device2;
  bool fast = false;
  switch (GlobalDialerMode) {
    case dmISDN:
      device1 = ISDN1Device;
      device2 = ISDN2Device;
      RasEdt->bSoftwareCompression = ISDNSoftCompression;
      fast = ISDNFastLogin;
      break;
    case dmAnalog:
      device1 = device2 = ModemDevice;
      RasEdt->bSoftwareCompression = AnalogSoftCompression;
      fast = AnalogFastLogin;
      break;
    case dmDSL:
      device1 = device2 = DSLDevice;
      RasEdt->bSoftwareCompression = false;
      fast = DSLFastLogin;
      break;
    default: break;
  }
  // Tested before anything is stored, so a missing choice of device leaves the phone book as it
  // was.
  if (device1.empty()) throw DialCon_ERASConnector("Es wurde noch kein DFÜ-Gerät ausgewählt!", 11);
  RasEdt->DeviceName = device1;
  RasEdt->DeviceType = DeviceTypeOf(device1);
  // The number comes from RasCon and must be in place before the subentries are built, because
  // they take it over from RasEdt.
  RasEdt->LocalPhoneNumber = RasCon->LocalPhoneNumber();
  const int os = MagRasOSVersion();
  // OSW9x is in neither branch: there the second line is added after the entry has been stored,
  // through ReimportEntry9x.
  if (os >= OSW2K)
    SetSubEntries(Bundling, device1, device2);
  else if (os == OSNT4)
    SetSubEntriesNT4(Bundling, device1, device2);
  RasCon->SetEntryName(cDialDef_NorlitEntryName());
  RasEdt->PhoneBookPath = MagRasPhoneBookPath();
  DWORD rc = RasEdt->PutAllEntryProps(cDialDef_NorlitEntryName());
  if (rc != 0) RaiseAPI(rc);
  if (os == OSW9x) ReimportEntry9x(!device2.empty() ? device2 : device1, Bundling);
  // Edits the stored text of the entry, so it has to follow PutAllEntryProps, which writes that
  // text.
  TunePhonebookFile(fast);
  DeviceName = device1;
}

void DialCon_TRASConnector::DropOwnEntry() {
  const int os = MagRasOSVersion();
  if (os != OSW9x && os != OSNT4) return;
  // The entry name is part of the state of the shared RasCon. It is put back so that the caller's
  // next call does not work on another entry.
  const std::string saved = RasCon->EntryName();
  RasCon->SetEntryName(cDialDef_NorlitEntryName());
  // The result is not looked at, since an entry that did not exist is no obstacle: WriteEntry
  // makes it anew right afterwards.
  RasCon->DeleteEntry();
  RasCon->SetEntryName(saved);
}

// Sets up or removes the second line by a detour: the entry is exported to a text file, the file's
// keys are edited, and the entry is deleted and imported again. The device passed in is the one
// for the second line. Without the two export and import functions the entry stays as WriteEntry
// stored it.
void DialCon_TRASConnector::ReimportEntry9x(const std::string& Device, bool Bundling) {
  if (!RnaExportEntry || !RnaImportEntry) return;
  const std::string entry = cDialDef_NorlitEntryName();
  const std::string file = GetProgramFileName("entry.dun");
  RasCon->SetEntryName(entry);
  DWORD rc = RnaExportEntry(entry, file);
  if (rc != 0) RaiseAPI(rc);
  // The export can report success and still leave no file, so the file itself is tested. It gets
  // one more try; after that the dial is given up with code 8.
  if (!FileExists(file)) {
    WriteDebugLog(
        Log,
        "Export des Telefonbucheintrages im 1. Versuch gescheitert! 2.Versuch wird unternommen.");
    rc = RnaExportEntry(entry, file);
    if (rc != 0) RaiseAPI(rc);
    if (!FileExists(file)) {
      WriteDebugLog(Log, "Export des Telefonbucheintrages auch im 2. Versuch gescheitert!");
      throw DialCon_ERASConnector(
          "Es ist ein interner Fehler aufgetreten. Bitte versuchen Sie erneut eine Verbindung "
          "aufzubauen und achten Sie besonders darauf, das Passwort richtig einzugeben. Bei "
          "weiterem Versagen starten Sie bitte das Programm neu.",
          8);
    }
  }
  // The exported file as an ini text: set or drop the keys of the second line.
  std::vector<std::string> lines;
  {
    std::ifstream in(file);
    std::string l;
    while (std::getline(in, l)) {
      // With the carriage return left on, "[Entry]" would not match its header. It is put back
      // when the file is written.
      if (!l.empty() && l.back() == '\r') l.pop_back();
      lines.push_back(l);
    }
  }
  // A null value means the key is to be dropped. A missing section is appended at the end of the
  // file, but only if there is a value to put into it.
  auto setKey = [&](const std::string& section, const std::string& key, const std::string* value) {
    int start = -1, end = static_cast<int>(lines.size());
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
      const std::string& l = lines[i];
      if (!l.empty() && l.front() == '[') {
        if (start >= 0) {
          end = i;
          break;
        }
        if (SameText(l, "[" + section + "]")) start = i;
      }
    }
    if (start < 0) {
      if (!value) return;
      lines.push_back("[" + section + "]");
      lines.push_back(key + "=" + *value);
      return;
    }
    for (int i = start + 1; i < end; ++i) {
      auto eq = lines[i].find('=');
      if (eq != std::string::npos && SameText(lines[i].substr(0, eq), key)) {
        if (value)
          lines[i] = key + "=" + *value;
        else
          lines.erase(lines.begin() + i);
        // Only the first match is changed. The return is also needed after an erase, because the
        // lines behind it have moved up and end no longer fits.
        return;
      }
    }
    if (value) lines.insert(lines.begin() + end, key + "=" + *value);
  };
  // Kept as named strings because setKey takes its values by pointer, with null reserved for
  // dropping a key.
  const std::string yes = "yes", no = "no", line0 = "Line_0", number = RasCon->LocalPhoneNumber();
  // The Multilink section points to Line_0, and Line_0 carries the second device with the same
  // number as the first. Without bundling these keys are taken out again, so that no second line
  // stays in the entry.
  if (Bundling) {
    setKey("Entry", "Multilink", &yes);
    setKey("Multilink", "0", &line0);
    setKey("Line_0", "Name", &Device);
    setKey("Line_0", "Phone_Number", &number);
  } else {
    setKey("Entry", "Multilink", &no);
    setKey("Multilink", "0", nullptr);
    setKey("Line_0", "Name", nullptr);
    setKey("Line_0", "Phone_Number", nullptr);
  }
  {
    std::ofstream out(file, std::ios::trunc);
    for (const auto& l : lines) out << l << "\r\n";
  }
  // Default connection and automatic dialing are noted before the entry is deleted and written
  // back after the import, so that the exchange does not change the user's choice.
  std::string internetProfile, defaultEntry;
  bool enableAutodial = false;
  {
    TRegistry reg;
    if (reg.OpenKey("RemoteAccess", false)) {
      internetProfile = reg.ReadString("InternetProfile");
      defaultEntry = reg.ReadString("Default");
      reg.CloseKey();
    }
    if (reg.OpenKey("Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", false)) {
      if (reg.ValueExists("EnableAutodial"))
        enableAutodial = reg.ReadInteger("EnableAutodial") != 0;
      reg.CloseKey();
    }
  }
  // Deleted first so that the import can use the same name. If the import fails, the entry is gone
  // until the next WriteEntry stores it again.
  rc = RasCon->DeleteEntry();
  if (rc != 0) RaiseAPI(rc);
  RasCon->SetEntryName(entry);
  std::string imported;
  rc = RnaImportEntry(file, entry, &imported);
  if (rc != 0) RaiseAPI(rc);
  TRegistry reg;
  if (reg.OpenKey("RemoteAccess\\Profile\\" + entry, true)) {
    // The profile of the freshly imported entry gets the hook library and its function again,
    // since the entry that carried them has just been deleted.
    reg.WriteString("AutodialDllName", HookLibraryPath());
    reg.WriteString("AutodialFcnName", "AutoDial");
    reg.WriteBool("EnableAutoDisconnect", false);
    reg.WriteBool("EnableExitDisconnect", true);
    reg.CloseKey();
  }
  if (reg.OpenKey("RemoteAccess", true)) {
    reg.WriteString("InternetProfile", internetProfile);
    reg.WriteString("Default", defaultEntry);
    reg.CloseKey();
  }
  if (reg.OpenKey("Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", true)) {
    reg.WriteBool("EnableAutodial", enableAutodial);
    reg.CloseKey();
  }
}

void DialCon_TRASConnector::TunePhonebookFile(bool FastLogin) {
  // Adjusts single lines of the program's own section and leaves other entries alone. If the book
  // is missing or cannot be read, nothing happens and the dial goes on with the entry as stored.
  if (MagRasOSVersion() < OSW2K) return;
  const std::string path = MagRasPhoneBookPath();
  if (path.empty() || !FileExists(path)) return;
  // Through the platform's writer, as every other change of the phone book:
  // under its lock (another program may be writing its entry meanwhile), into
  // a private file of mode 0600 that then replaces the book at once.
  RasPhoneBookLock lock(path);
  // The lock lasts until the method returns, so loading, editing and saving form one step. Let go
  // earlier, a change made by another program in between would be overwritten by the save.
  RasPhoneBook book;
  if (book.Load(path) != 0) return;
  std::vector<std::string> lines;
  {
    const std::string text = book.Text();
    size_t from = 0;
    for (size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1)
      lines.push_back(text.substr(from, nl - from));
    // Keeps a last line that has no line end: "a" and "b" with one newline between them give two
    // lines, the second one from here.
    if (from < text.size()) lines.push_back(text.substr(from));
  }
  const std::string header = "[" + cDialDef_NorlitEntryName() + "]";
  int start = -1;
  for (int i = 0; i < static_cast<int>(lines.size()); ++i)
    if (SameText(lines[i], header)) {
      start = i;
      break;
    }
  // Nothing to adjust if the section is missing or its header is the last line of the book.
  if (start < 0 || start == static_cast<int>(lines.size()) - 1) return;
  int last = start + 1;
  // The section ends at the next line that holds both brackets. If there is none, the search runs
  // off the end, and last is drawn back to the final line below.
  for (; last < static_cast<int>(lines.size()); ++last) {
    const auto& l = lines[last];
    auto open = l.find('[');
    if (open != std::string::npos && l.find(']') != std::string::npos) break;
  }
  if (last >= static_cast<int>(lines.size())) last = static_cast<int>(lines.size()) - 1;
  // Tells whether the lines being read belong to a DEVICE=modem block. Each DEVICE line sets it
  // anew, so the flow control, protocol and compression keys are changed for modems only.
  bool modem = false;
  // The sense is reversed: fast login writes 0 to the four share and client keys, for example
  // "ms_server=0", and without it they are set to 1.
  const std::string bindValue = FastLogin ? "0" : "1";
  // The range includes last, which may be the header of the next section. That does no harm, as a
  // bracketed line matches none of the names below.
  for (int i = start; i <= last; ++i) {
    std::string& l = lines[i];
    // Without an equals sign, find gives npos and substr returns the whole line as the name.
    const std::string name = l.substr(0, l.find('='));
    if (name == "RedialSeconds")
      l = "RedialSeconds=10";
    else if (name == "RedialAttempts")
      l = "RedialAttempts=0";
    else if (name == "IdleDisconnectSeconds")
      l = "IdleDisconnectSeconds=0";
    else if (name == "ShareMsFilePrint" || name == "BindMsNetClient" || name == "ms_msclient" ||
             name == "ms_server")
      l = name + "=" + bindValue;
    else if (name == "DEVICE")
      modem = l == "DEVICE=modem";
    else if (modem && (name == "HwFlowControl" || name == "Protocol" || name == "Compression"))
      l = name + "=1";
  }
  // Every line gets a newline again, including a final one that had none, and the book is rebuilt
  // from the complete text with the other entries carried along.
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  book.Parse(text);
  const DWORD rc = book.Save(path);
  // Only logged, since the entry itself is already stored and can be dialed without these
  // adjustments.
  if (rc != 0)
    WriteDebugLog(Log,
                  "DialCon_TRASConnector.TunePhonebookFile: Das Telefonbuch konnte nicht "
                  "geschrieben werden: " +
                      Dec(rc) + " - " + ErrText(static_cast<int32_t>(rc)));
}

void DialCon_TRASConnector::GetPhoneBookEntries(TPhoneBookEntryList& List) {
  TCallRasCon con(*this);
  DWORD rc = con->GetPhoneBookEntries();
  if (rc != 0) RaiseAPI(rc);
  // Reading the properties works through the component's current entry name. Since that component
  // may be the shared one, the name is put back after the loop.
  const std::string saved = con->EntryName();
  for (const auto& name : con->PhoneBookEntries()) {
    con->SetEntryName(name);
    con->GetEntryProps();
    List.Add(name, con->LocalPhoneNumber());
  }
  con->SetEntryName(saved);
}

// Name stays empty if the ID is unknown, belongs to another kind of connection, or the service no
// longer lists its handle. The connection is pinned while the service is asked, so its handle can
// still be read afterwards.
void DialCon_TRASConnector::GetEntryName(int32_t ID, std::string& Name) {
  Name.clear();
  DialCon_TAcquired c(*Connections, ID);
  auto* rc = dynamic_cast<DialCon_TRASConnection*>(c.get());
  if (!rc) return;
  TCallRasCon ras(*this);
  DWORD code = ras->GetConnections();
  if (code != 0)
    throw DialCon_ERASAPI(kStateCheckFailed, static_cast<int32_t>(code),
                          {Dec(code), ErrText(code)});
  for (const auto& con : ras->Connections())
    if (con.Handle == rc->RasHandle) {
      Name = con.EntryName;
      return;
    }
}

bool DialCon_TRASConnector::DeleteEntry(const std::string& Name) {
  // The program's own entry is refused here, because every dial goes through it.
  if (Name == cDialDef_NorlitEntryName()) return false;
  TCallRasCon con(*this);
  DWORD rc = con->GetPhoneBookEntries();
  if (rc != 0) return false;
  // A copy, so that the loop does not depend on what DeleteEntry does to the component's list.
  const auto entries = con->PhoneBookEntries();
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (*it != Name) continue;
    const std::string saved = con->EntryName();
    con->SetEntryName(*it);
    rc = con->DeleteEntry();
    // Restored before the result is judged, so success and failure both leave the component on its
    // former entry.
    con->SetEntryName(saved);
    std::string name;
    GetName(name);
    if (rc == 0)
      WriteLog(Log, "Der Eintrag \"" + Name + "\" wurde aus dem Telefonbuch für das Gerät " + name +
                        "gelöscht.");
    else
      WriteLog(Log, "Der Eintrag \"" + Name + "\" konnte nicht aus dem Telefonbuch für das Gerät " +
                        name + "gelöscht werden. Fehlermeldung: " + Dec(rc) + " - " + ErrText(rc));
    break;
  }
  return rc == 0;
}

// ---------------------------------------------------------------------------
// Dialing

void DialCon_TRASConnector::PrepareNumber(const std::string& Number) {
  // Leaves the number in RasCon in two forms: the local number as composed, which WriteEntry
  // stores in the entry, and the translated one for the dial itself. With "0" as outside-line
  // digit, "010" as preselection and "555" as number, the local number is "0010555".
  std::string number;
  switch (GlobalDialerMode) {
    case dmISDN:
    case dmAnalog:
      number = DialerGlobalModeSettings.GetAmtziffer(GlobalDialerMode) +
               DialerGlobalModeSettings.GetPreselection(GlobalDialerMode) + Number;
      break;
    // DSL dials no telephone number; the fixed value is used and the Number passed in is ignored.
    case dmDSL: number = "1"; break;
    default: break;
  }
  RasCon->SetLocalPhoneNumber(number);
  std::string dialable;
  if (RasCon->TranslateNumber(number, &dialable) != 0)
    throw DialCon_ERASConnector(
        "Die Einwahlnummer kann nicht verwendet werden. Fehler bei der Übersetzung in ein "
        "wählbares "
        "Format.",
        4);
  // Trims blanks at both ends: "  12 " has b = 2 and e = 3 and yields "12". A text of blanks alone
  // gives npos and becomes an empty number.
  const auto b = dialable.find_first_not_of(' ');
  const auto e = dialable.find_last_not_of(' ');
  RasCon->SetPhoneNumber(b == std::string::npos ? std::string() : dialable.substr(b, e - b + 1));
}

// Prepares the entry, starts the dial and hands the new connection to the list. Errors come out as
// exceptions; if the line had already been started by then, it is hung up first. A normal return
// means that the dial has begun, not that the line is up, since the rest is reported by state
// notices.
void DialCon_TRASConnector::ChildCreateConnection(const std::string& UserName,
                                                  const std::string& Password,
                                                  const std::string& Number, bool Bundling) {
  if (!ClassIsAvailable())
    throw DialCon_ERASConnector(
        "Windows DFÜ-Verbindungen stehen nicht zur Verfügung. Notwendige Systemkomponenten konnten "
        "nicht gefunden werden.",
        1);
  {
    DialCon_TListReadGuard lock(*Connections);
    // The lock covers only this look, not the dial that follows. AddOwn therefore decides again
    // later whether there is already a connection of the program's own.
    if (Connections->OwnConnection()) {
      WriteDebugLog(
          Log, "DialCon_TRASConnector.ChildCreateConnection: MyConnection ist ungleich nil! Exit.");
      return;
    }
  }
  LoadSettings();
  // The order counts: the settings name the devices, an old entry has to go before the new one is
  // written, and PrepareNumber supplies the number that WriteEntry stores.
  DropOwnEntry();
  PrepareNumber(Number);
  std::string deviceName;
  WriteEntry(Bundling, deviceName);
  RasCon->SetEntryName(cDialDef_NorlitEntryName());
  DWORD rc = RasCon->GetDialProps();
  if (rc != 0)
    throw DialCon_ERASAPI("DFÜ-Eintrag kann nicht gelesen werden: %s - %s",
                          static_cast<int32_t>(rc), {Dec(rc), ErrText(rc)});
  const int os = MagRasOSVersion();
  // The dial mode repeats what WriteEntry stored in the entry: 1 for both channels, 0 for a single
  // one, which is then subentry 1.
  if (Bundling) {
    if (os >= OSW2K)
      RasCon->SetSubEntry(0);
    else if (os == OSNT4)
      RasCon->SetSubEntry(1);
    RasCon->SetDialMode(1);
  } else {
    RasCon->SetSubEntry(1);
    RasCon->SetDialMode(0);
  }
  // Held by the unique_ptr until the list has accepted it, so that every exception on the way
  // frees it.
  auto conn = std::make_unique<DialCon_TRASConnection>();
  conn->SetName(RasCon->EntryName() + " - Geräteeinstellung: " + deviceName);
  conn->Connector = this;
  conn->SelfDialed = true;
  conn->Active = true;
  conn->StateWindow = StateWindow;
  conn->StatusWindow = StatusWindow;
  conn->SetNumber(Number);
  conn->SetTurbo(Bundling);
  conn->SetStatusText("Verbindung wird aufgebaut...");
  // Set after GetDialProps has read the stored properties, so that the caller's name and password
  // are the ones used for the dial.
  RasCon->SetUserName(UserName);
  RasCon->SetPassword(Password);
  // Starting point for the dial time that ConnectedStep works out.
  conn->DialStartTick = GetTickCount();
  std::string name;
  GetName(name);
  WriteLog(Log, "Einwahl wird initiiert und erfolgt über Gerät \"" + name +
                    "\", Geräteeinstellung \"" + RasCon->DeviceName() + "\" und Verbindungsart \"" +
                    GetConnectionTypeName(GlobalDialerMode) + "\"");
  HRASCONN handle = 0;
  // Notices can arrive before the new handle stands in the list, and HandleStateEvent would drop
  // them as belonging to an unknown connection. They are held back from here on; if the dial
  // fails, the destructor lets them go.
  THoldStates held(*this);
  try {
    if (os != OSW9x) {
      RasCon->SetPhoneBookPath(MagRasPhoneBookPath());
      rc = RasCon->ConnectEx(&handle);
    } else {
      rc = RasCon->Connect(&handle);
    }
  } catch (const std::exception& e) {
    WriteDebugLog(Log, "DialCon_TRASConnector.CreateConnection: Erhaltenes RASAPI-Handle: " +
                           Dec(handle) + " mit Ergebnis: " + Dec(rc));
    throw DialCon_ERASConnector(
        "Der Verbindungsaufbau konnte nicht gestartet werden. Fehlermeldung: %s", 0,
        {std::string(e.what())});
  }
  WriteDebugLog(Log, "DialCon_TRASConnector.CreateConnection: Erhaltenes RASAPI-Handle: " +
                         Dec(handle) + " mit Ergebnis: " + Dec(rc));
  if (rc != 0) {
    // A started dial that failed leaves nothing behind on the line.
    if (handle != 0) RasCon->DisconnectEx(handle);
    throw DialCon_ERASAPI("Der Verbindungsaufbau konnte nicht gestartet werden: %s - %s",
                          static_cast<int32_t>(rc), {Dec(rc), ErrText(rc)});
  }
  // Must be set before AddOwn, because notices and the check find a connection by this handle as
  // soon as it is listed.
  conn->RasHandle = handle;
  DialCon_TRASConnection* c = conn.get();
  if (!Connections->AddOwn(c)) {
    // The line we just started would otherwise stay up with nobody owning it.
    RasCon->DisconnectEx(handle);
    throw DialCon_ERASConnector(
        "Es existiert schon eine selbstgewählte Verbindung! Das Programm befindet sich in einem "
        "undefinierten Zustand, bitte starten Sie es neu!",
        13);
  }
  // The list has taken the connection over; deleting it here as well would free it twice.
  conn.release();
  c->SetState(DialCon_csConnecting);
  // Only now can the held notices find the connection, and csConnecting is already set, so that it
  // does not overwrite a later state they bring.
  held.Release();
  // Gives the service time to recognise the new handle. It asks every 150 ms and stops once the
  // answer is no longer an invalid handle or more than 500 ms have passed, which is about the
  // fourth round. At least one pause is made in any case.
  const DWORD noted = GetTickCount();
  for (;;) {
    DWORD q = RasCon->CurrentStatusEx(handle);
    Sleep(150);
    if (q != static_cast<DWORD>(ERROR_INVALID_HANDLE) || GetTickCount() - noted > 500) break;
  }
}

DialCon_TRASConnector::THoldStates::THoldStates(DialCon_TRASConnector& Connector)
    : connector_(&Connector) {
  // A counter, not a flag, so that holds which overlap do not end one another.
  std::lock_guard<std::mutex> lock(Connector.held_->M);
  ++Connector.held_->Holds;
}

DialCon_TRASConnector::THoldStates::~THoldStates() { Release(); }

void DialCon_TRASConnector::THoldStates::Release() {
  // Makes a second call harmless: after an explicit Release the destructor finds null, so each
  // hold is counted down once.
  if (!connector_) return;
  DialCon_TRASConnector* connector = connector_;
  connector_ = nullptr;
  // This copy of the shared pointer goes into the queued call and keeps mutex and queue alive even
  // if the connector is destroyed first.
  std::shared_ptr<THeldStates> held = connector->held_;
  // The notices run on the main thread; so does the hand-over, behind what
  // the line has posted meanwhile.
  ::Queue([connector, held] { connector->ReplayHeldStates(held); });
}

void DialCon_TRASConnector::ReplayHeldStates(const std::shared_ptr<THeldStates>& Held) {
  // Hands the notices on one by one in the order they came, with the mutex released during
  // delivery. The hold ends only when the queue is found empty under that same mutex. A notice
  // that arrives during the replay therefore joins the end of the queue and cannot overtake an
  // older one.
  for (;;) {
    TRasStateEvent event;
    {
      std::lock_guard<std::mutex> lock(Held->M);
      if (!Held->Alive) return;
      if (Held->Events.empty()) {
        --Held->Holds;
        return;
      }
      event = Held->Events.front();
      Held->Events.pop_front();
    }
    DeliverStateEvent(event);
  }
}

void DialCon_TRASConnector::StateEvent(const TRasStateEvent& Event) {
  bool held = false;
  {
    // Test and append belong under one lock. Otherwise the replay could find the queue empty and
    // end the hold in between, and the notice would stay behind undelivered.
    std::lock_guard<std::mutex> lock(held_->M);
    if (held_->Holds > 0) {
      held_->Events.push_back(Event);
      held = true;
    }
  }
  if (!held) {
    DeliverStateEvent(Event);
    return;
  }
  WriteDebugLog(Log,
                "Statusmeldung während des Verbindungsaufbaus zurückgestellt. "
                "Verbindungshandle: " +
                    Dec(Event.ConnHandle) + " - Status: " + Dec(Event.State));
}

void DialCon_TRASConnector::DeliverStateEvent(const TRasStateEvent& Event) {
  // The notification runs as a posted call of the main thread: what escaped
  // here would leave through whichever message loop happens to run it (a
  // hang-up's wait, a dialog) and break that instead.
  try {
    TCallRasCon con(*this);
    HandleStateEvent(Event, *con);
  } catch (const DialEx_EException& e) {
    // This kind of exception brings its own error code along; the others are passed on with 0.
    StateEventFailed(Event.ConnHandle, e.Message(), e.ErrorCode);
  } catch (const std::exception& e) {
    StateEventFailed(Event.ConnHandle, e.what(), 0);
  } catch (...) {
    StateEventFailed(Event.ConnHandle, "Unbekannte Ausnahme", 0);
  }
}

void DialCon_TRASConnector::StateEventFailed(HRASCONN Handle, const std::string& Text,
                                             int32_t Code) {
  WriteLog(Log, "Fehler bei der Auswertung einer Statusmeldung der DFÜ-Verbindung: " + Text);
  int32_t hangUpID = 0;
  {
    // Kept by its access counter, not the lock: its state goes to the
    // controller's window.
    std::optional<DialCon_TAcquired> own;
    {
      DialCon_TListReadGuard lock(*Connections);
      // Looks for the program's own connection only. It is pinned while the lock is still held, as
      // it could otherwise leave the list between being found and being acquired.
      if (auto* conn = RasConnectionOf(*Connections, Handle, true))
        own.emplace(*Connections, conn->ID);
    }
    // Two cases end here: no own connection with this handle, or one that could not be acquired
    // any more. With nothing to give up, the log entry is enough.
    if (!own || !*own) return;
    DialCon_TConnection* conn = own->get();
    conn->SetErrorText(std::to_string(Code) + " - " + Text);
    // Given up as after any other error, unless it is already going down
    // (or has been given up, as after a hang-up that timed out).
    const DialCon_TConnectionState state = conn->State;
    if (state != DialCon_csDisconnecting && state != DialCon_csDisconnected &&
        state != DialCon_csFatalError) {
      conn->SetState(DialCon_csFatalError);
      hangUpID = conn->ID;
    }
  }
  if (hangUpID == 0) return;
  try {
    // Caught here because this already runs as the answer to a failed notice; a second exception
    // would escape into the message loop.
    DisconnectSync(hangUpID);
  } catch (const std::exception& e) {
    WriteLog(Log, "Fehler bei der Auswertung einer Statusmeldung der DFÜ-Verbindung: " +
                      std::string(e.what()));
  }
}

// Finds the connection for the notice, does what its state calls for, then records the state,
// updates the text and judges the error. Notices for unknown or foreign connections are only
// logged. An error that ends the dial merely sets hangUp here; the hang-up itself comes last.
void DialCon_TRASConnector::HandleStateEvent(const TRasStateEvent& Event, TMagRasCon& Con) {
  const HRASCONN handle = Event.ConnHandle;
  const uint32_t state = Event.State;
  std::string stateText;
  GetStateText(static_cast<int32_t>(state), stateText);
  bool hangUp = false;
  int32_t hangUpID = 0;
  {
    // The connection is looked up under the list's lock and then kept by its
    // access counter while the notice is handled: the handling asks the
    // service, writes the registry and tells the controller's window (the
    // hang-up waits for it), and whoever is told may want the list itself.
    std::optional<DialCon_TAcquired> pinned;
    bool known = false, selfDialed = false;
    std::string name;
    {
      DialCon_TListReadGuard lock(*Connections);
      if (auto* c = RasConnectionOf(*Connections, handle, false)) {
        known = true;
        selfDialed = c->SelfDialed;
        // Only the program's own connection is pinned. Of a foreign one just the name is copied,
        // since its pointer must not be used after the lock is gone.
        if (selfDialed)
          pinned.emplace(*Connections, c->ID);
        else
          name = c->Name();
      }
    }
    if (!known) {
      WriteDebugLog(Log,
                    "Es wurde eine Statusmeldung von einer unbekannten RAS-Verbindung erhalten. "
                    "Verbindungshandle: " +
                        Dec(handle) + " - Status: " + Dec(state) + " - " + stateText +
                        " - SubEntry: " + Dec(Event.SubEntry));
      return;
    }
    if (!selfDialed) {
      WriteDebugLog(Log,
                    "Es wurde eine Statusmessage von einer Verbindung erhalten, die nicht die "
                    "aktuelle Verbindung ist: " +
                        name);
      return;
    }
    // Acquiring can fail if the connection is already being taken out; the notice is then dropped.
    if (!*pinned) return;
    auto* conn = static_cast<DialCon_TRASConnection*>(pinned->get());
    WriteDebugLog(Log, "DialCon_TRASConnector.StateEvent: Conhandle: " + Dec(conn->ID) +
                           " - Status: " + Dec(state) + " - " + stateText +
                           " - SubEntry: " + Dec(Event.SubEntry));
    switch (state) {
      case RASCS_Authenticate:
        // The login time counts from here to RASCS_Authenticated, and the traffic counters start
        // at zero for this line.
        conn->AuthStartTick = GetTickCount();
        ResetStatistics(conn);
        break;
      case RASCS_Authenticated: {
        int32_t d = static_cast<int32_t>(GetTickCount() - conn->AuthStartTick);
        // A difference that comes out negative is stored as 0 instead of as a huge unsigned
        // number.
        conn->AuthDuration = d > 0 ? static_cast<uint32_t>(d) : 0;
        break;
      }
      case RASCS_Projected: {
        // A failed query or a PPP error is only logged; whether the dial goes on is decided by the
        // error code of the notice itself in EvaluateError.
        DWORD rc = Con.GetPPPResult(handle);
        if (rc != 0)
          WriteLog(Log, "Ergebnis der PPP-Verhandlung konnte nicht ermittelt werden: " + Dec(rc) +
                            " - " + ErrText(rc));
        else if (Con.PPPError() != 0)
          WriteLog(Log, "PPP-Fehler: " + Dec(Con.PPPError()) +
                            " - ReplyMessage: " + Con.PPPReplyMessage());
        break;
      }
      // Remembered for ConnectedStep, which reports both channels only if this notice came before
      // it.
      case RASCS_SubEntryConnected: conn->SubEntryConnected = true; break;
      case RASCS_Connected: ConnectedStep(Con, conn, handle); break;
      case RASCS_Disconnected:
        // Uses the component already at hand. If the line does not go down in time, this throws,
        // and DeliverStateEvent passes the failure to StateEventFailed.
        HangUpWith(Con, conn);
        conn->SetStatusText("Verbindung getrennt");
        conn->Active = false;
        break;
      default: break;
    }
    conn->RasDialInLog()->RecordState(state);
    conn->SetStatusText(conn->State == DialCon_csDisconnecting
                            ? "Verbindungstrennung wird eingeleitet..."
                            : stateText);
    // Comes after the state's own step, so that an error reported with the notice has the last
    // word on the state.
    EvaluateError(conn, Event.Error, hangUp);
    hangUpID = conn->ID;
  }
  // The connection is let go first: once hung up, the worker's check takes it
  // out of the list, which an access counter still held would refuse.
  if (hangUp) DisconnectSync(hangUpID);
}

void DialCon_TRASConnector::ConnectedStep(TMagRasCon& Con, DialCon_TRASConnection* Conn,
                                          HRASCONN Handle) {
  // The dial time is passed on in whole seconds, rounded down: 12700 ms count as 12.
  const uint32_t elapsed = GetTickCount() - Conn->DialStartTick;
  if (elapsed > 0) PushDialTime(static_cast<int32_t>(elapsed / 1000));
  // If a hang-up is already under way, a late connected notice must not set the state back to
  // connected. The dial time above has been counted all the same.
  if (Conn->State == DialCon_csDisconnecting) return;
  Con.GetIPAddress(Handle);
  const std::string own = Con.ClientIP(), server = Con.ServerIP();
  Conn->RasDialInLog()->ServerIP = server;
  Conn->SetIPAddress(own);
  // On OSW9x the requested bundling decides between the two connected states. Everywhere else it
  // is whether a subentry has really reported itself connected.
  if (MagRasOSVersion() == OSW9x) {
    const bool turbo = Conn->Turbo;
    WriteLog(Log, std::string("DFÜ-Verbindung aufgebaut (") + (turbo ? "Online Turbo" : "Online") +
                      ") - IP: " + own + " - Einwahlserver IP: " + server);
    Conn->SetState(turbo ? DialCon_csConnectedTurbo : DialCon_csConnected);
    return;
  }
  Conn->FirstChannelConnected = true;
  if (Conn->SubEntryConnected) {
    WriteLog(Log, "DFÜ-Verbindung aufgebaut (Online Turbo) - IP: " + own +
                      " - Einwahlserver IP: " + server);
    Conn->SetState(DialCon_csConnectedTurbo);
  } else {
    WriteLog(Log,
             "DFÜ-Verbindung aufgebaut (Online) - IP: " + own + " - Einwahlserver IP: " + server);
    Conn->SetState(DialCon_csConnected);
  }
}

void DialCon_TRASConnector::EvaluateError(DialCon_TRASConnection* Conn, uint32_t Error,
                                          bool& HangUp) {
  // 600 is the service's code for an operation still pending, not an error.
  if (Error == 0 || Error == 600) return;
  const int os = MagRasOSVersion();
  const std::string text = Dec(Error) + " - " + ErrText(static_cast<int32_t>(Error));
  bool alternative = false;
  // Counts rejected logins: 691, and on OSNT4 also 5. With AuthAllowance at 2, the first two
  // rejections move on to an alternative connection, while the third falls through and ends the
  // dial as fatal.
  if (Error == 691 || (Error == 5 && os == OSNT4)) {
    alternative = RejectedLogins < AuthAllowance;
    RejectedLogins = RejectedLogins + 1;
  }
  if (alternative) {
    WriteLog(Log,
             "Ergebnis der Auswertung: Alternative Verbindung bevorzugen. Umwahl wird initiiert.");
    Conn->SetErrorText(text);
    Conn->SetState(DialCon_csError);
    return;
  }
  const bool dsl = GlobalDialerMode == dmDSL;
  bool repeatable = false;
  // Sorts out errors after which another dial makes sense. The first five always count, 619, 645
  // and 31 only for DSL, and 629 only for DSL on OSW9x. Error 619 over ISDN is thus final. These
  // cases end in csError without a hang-up from here.
  switch (Error) {
    case 651:
    case 676:
    case 678:
    case 734:
    case 769: repeatable = true; break;
    case 619:
    case 645:
    case 31: repeatable = dsl; break;
    case 629: repeatable = dsl && os == OSW9x; break;
    default: break;
  }
  if (repeatable) {
    WriteDebugLog(Log,
                  "Es ist ein Fehler aufgetreten, der Einwahlversuch kann wiederholt werden. "
                  "Fehlermeldung: " +
                      text);
    WriteLog(Log,
             "Einwahl nicht erfolgreich, wird wiederholt. Möglicherweise war bei der Gegenstelle "
             "besetzt. (Systemmeldung: " +
                 Dec(Error) + ")");
    Conn->SetErrorText(text);
    Conn->SetState(DialCon_csError);
    return;
  }
  // Errors are to be expected while the line goes down, so they neither change the state nor start
  // a second hang-up.
  if (Conn->State != DialCon_csDisconnecting && Conn->State != DialCon_csDisconnected) {
    Conn->SetErrorText(text);
    WriteLog(Log,
             "Es ist ein Fehler aufgetreten, die Einwahl wird abgebrochen. Fehlermeldung: " + text);
    Conn->SetState(DialCon_csFatalError);
    HangUp = true;
  }
}

// ---------------------------------------------------------------------------
// Hang-up, watch, traffic

void DialCon_TRASConnector::ChildDisconnect(int32_t ID) { DisconnectEx(ID); }
// Nothing to do: the channels are settled before the dial, through the entry's subentries and the
// dial mode.
void DialCon_TRASConnector::ChildAddChannel(int32_t) {}
void DialCon_TRASConnector::ChildRemoveChannel(int32_t) {}

bool DialCon_TRASConnector::LinkGone(TMagRasCon& Con, HRASCONN Handle) {
  // Called for its effect on ConnectState, from which the answer is read; the return value is not
  // needed.
  Con.CurrentStatusEx(Handle);
  return Con.ConnectState() == ERROR_INVALID_PORT_HANDLE;
}

void DialCon_TRASConnector::DisconnectEx(int32_t ID) {
  // Kept by its access counter, not the lock, while the line is hung up: the
  // hang-up waits for the line and for the controller's window.
  DialCon_TAcquired c(*Connections, ID);
  if (!c) {
    WriteDebugLog(Log,
                  "DialCon_TRASConnector.DisconnectEx: Die zu trennende Verbindung kann nicht "
                  "gefunden werden! ConHdl: " +
                      Dec(ID));
    return;
  }
  auto* conn = dynamic_cast<DialCon_TRASConnection*>(c.get());
  if (!conn) return;
  // A handle of 0 means there is no line to hang up, so state and text are left alone.
  if (conn->RasHandle == 0) {
    WriteDebugLog(Log,
                  "RASCon_DisconnectEx: Das Verbindungshandle ist schon 0. Es wird kein weiterer "
                  "Versuch unternommen, die Verbindung zu trennen.");
    return;
  }
  // Set before the line is touched, because notices that arrive during the hang-up look at this
  // state: EvaluateError then ignores their errors and ConnectedStep does not report a connection.
  conn->SetState(DialCon_csDisconnecting);
  conn->SetStatusText("Verbindungstrennung wird eingeleitet...");
  WriteLog(Log, "Verbindungstrennung wird eingeleitet...");
  if (CallRASHangUp(conn) == ERROR_INVALID_PORT_HANDLE) conn->SetStatusText("Verbindung getrennt");
}

uint16_t DialCon_TRASConnector::CallRASHangUp(DialCon_TRASConnection* Connection) {
  TCallRasCon con(*this);
  return HangUpWith(*con, Connection);
}

// Hangs up and waits until the service no longer knows the handle, since a hang-up takes effect
// only after a while. Returns the final line state on success and throws on a timeout. Con must be
// a component that the calling thread may use.
uint16_t DialCon_TRASConnector::HangUpWith(TMagRasCon& Con, DialCon_TRASConnection* Connection) {
  const HRASCONN h = Connection->RasHandle;
  // Has to be asked before the hang-up. The offline message is then written only when this call
  // ended the line, not when it was already down.
  const bool goneBefore = LinkGone(Con, h);
  WriteDebugLog(Log, "DialCon_TRASConnector.CallRASHangUp: Rufe jetzt RASHangUp für HRASConn = " +
                         Dec(h) + " bei ConHandle: " + Dec(Connection->ID) + " auf!");
  Con.DisconnectEx(h);
  bool gone = LinkGone(Con, h);
  if (!gone) {
    const DWORD noted = GetTickCount();
    // Asks every 150 ms for about five seconds, which makes some 34 attempts at most.
    do {
      gone = LinkGone(Con, h);
      if (gone) break;
      Sleep(150);
    } while (GetTickCount() - noted <= 5000);
  }
  if (gone) {
    Connection->SetState(DialCon_csDisconnected);
    WriteDebugLog(Log, "DialCon_TRASConnector.CallRASHangUp: RAS meldet ERROR_INVALID_PORT_HANDLE");
    if (!goneBefore) WriteLog(Log, "DFÜ-Verbindung getrennt (offline)");
  } else {
    // Set before the throw, so that StateEventFailed sees the connection as given up and does not
    // start another hang-up.
    Connection->SetState(DialCon_csFatalError);
    throw DialCon_ERASConnector(
        "Timeout bei der Verbindungstrennung!Bitte vergewissern Sie sich, daß die Verbindung "
        "sicher "
        "getrennt ist.",
        12);
  }
  return static_cast<uint16_t>(Con.ConnectState());
}

void DialCon_TRASConnector::ReadConnections() {
  DWORD rc = RasCon->GetConnections();
  if (rc != 0)
    throw DialCon_ERASAPI(kStateCheckFailed, static_cast<int32_t>(rc), {Dec(rc), ErrText(rc)});
  // Kept as a snapshot for the steps of Check, which compare the list against one and the same
  // state of the service.
  current_ = RasCon->Connections();
}

// The snapshot comes first; if it cannot be read, the exception ends the check, and no connection
// is removed on the strength of an empty list. Lines that have gone are dropped before new ones
// are adopted. The states come last, so that a line just adopted gets its real state in the same
// run.
void DialCon_TRASConnector::Check() {
  ReadConnections();
  CheckForActiveCons();
  AdoptForeignConnections();
  QueryConnectionStates();
}

// The three steps of the check look at the list under its lock only to
// copy what they need. What they then do -- ask the service, hang up, tell
// the controller -- runs without the lock, a connection that is used meanwhile
// kept by its access counter.

void DialCon_TRASConnector::CheckForActiveCons() {
  struct TSeen {
    int32_t ID;
    HRASCONN Handle;
    bool SelfDialed;
  };
  std::vector<TSeen> seen;  // from the last to the first
  {
    DialCon_TListReadGuard lock(*Connections);
    for (int32_t i = Connections->Count() - 1; i >= 0; --i)
      if (auto* conn = dynamic_cast<DialCon_TRASConnection*>(Connections->Items(i)))
        seen.push_back({conn->ID, conn->RasHandle, conn->SelfDialed});
  }
  for (const TSeen& s : seen) {
    bool listed = false;
    for (const auto& c : current_)
      if (c.Handle == s.Handle) listed = true;
    if (listed) continue;
    // A foreign connection goes as soon as the service stops listing it. The program's own must in
    // addition have an invalid handle, because missing from the list alone does not prove that its
    // line is gone.
    if (!s.SelfDialed) {
      Connections->RemoveConnection(s.ID);
    } else if (s.Handle != 0 && LinkGone(*RasCon, s.Handle)) {
      {
        DialCon_TAcquired c(*Connections, s.ID);
        auto* conn = dynamic_cast<DialCon_TRASConnection*>(c.get());
        if (!conn || conn->RasHandle != s.Handle) continue;  // taken out meanwhile
        // Brings the state to disconnected before the removal. The inner block ends right after
        // it, because RemoveConnection needs the access counter released.
        CallRASHangUp(conn);
      }
      WriteDebugLog(Log, "DialCon_TRASConnector.CheckForActiveCons: Verbindung (ConHandle: " +
                             Dec(s.ID) + ") wird entfernt, weil das Handle ungültig ist.");
      Connections->RemoveConnection(s.ID);
    }
  }
}

void DialCon_TRASConnector::AdoptForeignConnections() {
  // Only this worker adds RAS connections, so what it has seen here stays
  // true until it adds one itself.
  std::vector<HRASCONN> known;
  {
    DialCon_TListReadGuard lock(*Connections);
    for (int32_t i = 0; i < Connections->Count(); ++i)
      if (auto* conn = dynamic_cast<DialCon_TRASConnection*>(Connections->Items(i)))
        known.push_back(conn->RasHandle);
  }
  for (const auto& cur : current_) {
    if (std::find(known.begin(), known.end(), cur.Handle) != known.end()) continue;
    auto* conn = new DialCon_TRASConnection;
    conn->SetName("Telefonbucheintrag: " + cur.EntryName +
                  " - verwendetes Gerät: " + cur.DeviceName);
    conn->Connector = this;
    conn->SelfDialed = false;
    conn->Active = true;
    conn->StateWindow = StateWindow;
    conn->StatusWindow = StatusWindow;
    // Provisional; QueryConnectionStates asks for the real state later in the same check.
    conn->SetState(DialCon_csUnknown);
    conn->RasHandle = cur.Handle;
    // On OSW9x the number is read from the phone-book entry, elsewhere from the service's state of
    // the line.
    if (MagRasOSVersion() == OSW9x) {
      TMagRasEdt edt;
      if (edt.GetAllEntryProps(cur.EntryName) == 0) conn->SetNumber(edt.LocalPhoneNumber);
    } else {
      RasCon->CurrentStatusEx(cur.Handle);
      conn->SetNumber(RasCon->ConnectPhoneNr());
    }
    // Added only when completely filled in, so that other threads do not find it in the list
    // without its handle or name.
    Connections->Add(conn);
    // Keeps a handle that the service lists twice from being adopted a second time.
    known.push_back(cur.Handle);
  }
}

// Asks only about foreign connections. The program's own get their state from the notices, and a
// second source could contradict them.
void DialCon_TRASConnector::QueryConnectionStates() {
  std::vector<int32_t> foreign;
  {
    DialCon_TListReadGuard lock(*Connections);
    for (int32_t i = 0; i < Connections->Count(); ++i) {
      auto* conn = dynamic_cast<DialCon_TRASConnection*>(Connections->Items(i));
      if (conn && !conn->SelfDialed) foreign.push_back(conn->ID);
    }
  }
  for (const int32_t id : foreign) {
    DialCon_TAcquired c(*Connections, id);
    auto* conn = dynamic_cast<DialCon_TRASConnection*>(c.get());
    if (!conn || conn->SelfDialed) continue;  // taken out meanwhile
    DWORD rc = RasCon->CurrentStatusEx(conn->RasHandle);
    if (rc == static_cast<DWORD>(ERROR_INVALID_HANDLE)) {
      Disconnect(id);
      continue;
    }
    // A failed query says nothing about the line, so the connection stays in the list with an
    // unknown state and is asked again at the next check.
    if (rc != 0) {
      conn->SetState(DialCon_csUnknown);
      WriteDebugLog(Log,
                    "DialCon_TRASConnector.CheckForActiveCons: Beim Versuch, den Status der "
                    "Verbindung \"" +
                        conn->Name() + "\" zu ermitteln, ist ein Fehler aufgetreten: " + Dec(rc) +
                        " - " + ErrText(rc));
      continue;
    }
    const DWORD state = RasCon->ConnectState(), error = RasCon->ConnectError();
    const std::string phone = RasCon->ConnectPhoneNr();
    if (MagRasOSVersion() != OSW9x) conn->SetNumber(phone);
    if (state == RASCS_Connected) {
      // A hang-up in progress keeps its state even though the service still reports the line as
      // connected.
      if (conn->State != DialCon_csDisconnecting) conn->SetState(DialCon_csConnected);
    } else if (state == RASCS_Disconnected) {
      CallRASHangUp(conn);
    } else {
      conn->SetState(DialCon_csConnecting);
    }
    // Comes after the state has been set, so that an error overrides it. 600 only means pending
    // here as well.
    if (error != 0 && error != 600) {
      conn->SetState(DialCon_csFatalError);
      conn->SetErrorText(Dec(error) + " - " + ErrText(static_cast<int32_t>(error)));
    }
  }
}

// Turns a handle into the position of its counters, which count from 1; handle 0 and a line that
// is not found give 0. On OSW9x and from OSW2K on it is the place in the connection list, so the
// second of three lines gives 2. On OSNT4 the port is found by comparing port names with the
// entry's device port. Con must have read its connections beforehand.
int DialCon_TRASConnector::GetPerfIndex(TMagRasCon& Con, HRASCONN Handle) {
  if (Handle == 0) return 0;
  const auto cons = Con.Connections();
  const int os = MagRasOSVersion();
  if (os == OSW9x) {
    for (size_t i = 0; i < cons.size(); ++i)
      if (cons[i].Handle == Handle) return static_cast<int>(i) + 1;
    return 0;
  }
  if (os == OSNT4) {
    std::string entry;
    for (const auto& c : cons)
      if (c.Handle == Handle) {
        entry = c.EntryName;
        break;
      }
    if (entry.empty()) return 0;
    Con.SetEntryName(entry);
    DWORD rc = Con.GetEntryProps();
    if (rc != 0) RaiseAPI(rc);
    for (int p = 1; p <= TMagRasPer::MaxPorts; ++p)
      if (RasPer->PortName(p) == Con.DevicePort()) return p;
    return 0;
  }
  for (size_t i = cons.size(); i-- > 0;)
    if (cons[i].Handle == Handle) return static_cast<int>(i) + 1;
  return 0;
}

void DialCon_TRASConnector::GetStatistics(DialCon_TConnection* Connection,
                                          DialCon_TTrafficSample& Sample) {
  // Blanked first, so that every early return hands back an empty sample instead of old figures.
  // Valid is set only at the end, once the counters have been read.
  Sample = DialCon_TTrafficSample{};
  if (!PerfAvailable) return;
  // Only the handle is taken from the connection (under the lock); the
  // service is asked without it.
  HRASCONN handle = 0;
  if (Connection) {
    DialCon_TListReadGuard lock(*Connections);
    auto* conn = dynamic_cast<DialCon_TRASConnection*>(Connection);
    if (!conn) return;
    // Counters are reported only for a line that is up; during dialing or hang-up the sample stays
    // empty.
    if (conn->State != DialCon_csConnected && conn->State != DialCon_csConnectedTurbo) return;
    handle = conn->RasHandle;
  }
  TCallRasCon con(*this);
  DWORD rc = con->GetConnections();
  if (rc != 0) RaiseAPI(rc);
  const auto cons = con->Connections();
  const int os = MagRasOSVersion();
  if (os == OSW9x && cons.empty()) return;
  // The counters' positions are set, read and looked up as one step: another
  // thread's reading would otherwise move them in between.
  std::lock_guard<std::mutex> counters(countersLock_);
  if (os >= OSW2K) {
    std::vector<HRASCONN> handles;
    for (const auto& c : cons) handles.push_back(c.Handle);
    // Gives the counters the lines in the order of the service's list. GetPerfIndex works out its
    // positions from that same list, so both must come from one query.
    RasPer->SetPortHandles(handles);
  }
  if (!RasPer->GetPerfStats())
    throw DialCon_ERASConnector("Statistiken nicht mehr verfügbar: %s", 5,
                                {RasPer->LastErrorText()});
  const int pos = GetPerfIndex(*con, handle);
  // Cut to 32 bits: past 4294967295 bytes the figure starts again at 0.
  Sample.BytesReceived = static_cast<uint32_t>(RasPer->StatsRecv(pos));
  Sample.BytesSent = static_cast<uint32_t>(RasPer->StatsXmit(pos));
  Sample.Valid = 1;
  Sample.Tick = GetTickCount();
}

void DialCon_TRASConnector::ResetStatistics(DialCon_TConnection* Connection) {
  if (!PerfAvailable) return;
  if (!Connection) {
    std::lock_guard<std::mutex> counters(countersLock_);
    RasPer->ResetAllPerfStats();
    return;
  }
  // From here on only one line is reset. Its handle is copied under the lock and the service is
  // asked afterwards, as in GetStatistics.
  HRASCONN handle = 0;
  {
    DialCon_TListReadGuard lock(*Connections);
    auto* conn = dynamic_cast<DialCon_TRASConnection*>(Connection);
    if (!conn) return;
    handle = conn->RasHandle;
  }
  TCallRasCon con(*this);
  DWORD rc = con->GetConnections();
  if (rc != 0) RaiseAPI(rc);
  std::lock_guard<std::mutex> counters(countersLock_);
  if (MagRasOSVersion() >= OSW2K) {
    std::vector<HRASCONN> handles;
    for (const auto& c : con->Connections()) handles.push_back(c.Handle);
    RasPer->SetPortHandles(handles);
  }
  // The position is valid only for the handles just set, so both steps stay under countersLock_.
  RasPer->ResetPerfStats(GetPerfIndex(*con, handle));
}
