/*
 * Reads the installation's settings from an ini file into one process-wide record, hands them out
 * through getters, names connection kinds and writes a window handle to the registry. The getters
 * go through Get, which loads the file on first use, so callers need no call beforehand. Loads run
 * under one mutex and replace the record as a whole. SetCurrentHandle builds its key from the base
 * path setting, so it can trigger that first load too.
 */
#include "foundation/dialer_defs.h"

#include <mutex>

#include "foundation/ini_files.h"
#include "foundation/path_help.h"
#include "platform/registry/registry.h"

TDialerMode GlobalDialerMode = dmISDN;
int32_t TrafficMultiplier = 1;
std::atomic<bool> HttpDebugEnabled{false};
uint8_t GlobalSpeedDown = 0;
uint8_t GlobalSpeedUp = 0;

namespace {

struct Constants {
  std::string orgSetupName = "OrgSetupName not found!";
  std::string updateAppName = "UpdateAppName not found";
  std::string basicPath = "software\\Norlit Internet\\Kalvar";
  std::string norlitEntryName = "Kalvar-Internet";
  std::string authKey, passwordKey, archivePassword, caFile, updateCAFile;
  std::string defaultEntryName = "Kalvar-Internet";
  bool hasSection = false;
};

// Built on first use, so that no other module's static initialisation can see
// it half-made.
Constants& Values() {
  static Constants c;
  return c;
}

std::mutex& Lock() {
  static std::mutex m;
  return m;
}

std::atomic<bool> g_loaded{false};

const char* const kSection = "Konstanten";

// The caller holds Lock(). Nothing in here may call a getter: before g_loaded is set, that would
// take the same non-recursive mutex again. The local record's initial values serve as the
// defaults, so a reload falls back to these and not to values read earlier.
void LoadLocked(const std::string& fileName) {
  Constants c;
  TMemIniFile ini(fileName);
  c.hasSection = ini.SectionExists(kSection);
  c.orgSetupName = ini.ReadString(kSection, "cDialDef_OrgSetupName", c.orgSetupName);
  c.updateAppName = ini.ReadString(kSection, "cDialDef_UpdateAppName", c.updateAppName);
  c.basicPath = ini.ReadString(kSection, "cDialDef_BasicPath", c.basicPath);
  c.norlitEntryName = ini.ReadString(kSection, "cDialDef_NorlitEntryName", c.norlitEntryName);
  c.defaultEntryName = c.norlitEntryName;
  c.authKey = ini.ReadString(kSection, "cDialDef_AuthKey", "");
  c.passwordKey = ini.ReadString(kSection, "cDialDef_PasswordKey", "");
  c.archivePassword = ini.ReadString(kSection, "cDialDef_ArchivePassword", "");
  // Relative file settings count from the folder of "Default.ini".
  size_t slash = fileName.find_last_of('/');
  // The slash is kept: "/opt/k/Default.ini" gives "/opt/k/", and "ca.pem" becomes "/opt/k/ca.pem".
  // Without a slash the folder is empty and the value stays relative.
  const std::string folder =
      slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
  auto filePath = [&](const char* key) {
    std::string value = ini.ReadString(kSection, key, "");
    if (!value.empty() && value[0] != '/') value = folder + value;
    return value;
  };
  c.caFile = filePath("cDialDef_CAFile");
  c.updateCAFile = filePath("cDialDef_UpdateCAFile");
  Values() = std::move(c);
  // Set last, because InitDialerDefs tests it without the lock and must not see it true before the
  // record is filled.
  g_loaded = true;
}

const Constants& Get() {
  InitDialerDefs();
  return Values();
}

}  // namespace

void InitDialerDefs() {
  if (g_loaded) return;
  std::lock_guard<std::mutex> g(Lock());
  // Tested again under the lock, since another thread may have loaded while this one waited.
  if (!g_loaded) LoadLocked(GetModuleDataFileName("Default.ini"));
}

void LoadDialerDefs(const std::string& iniFileName) {
  std::lock_guard<std::mutex> g(Lock());
  LoadLocked(iniFileName);
}

bool DefaultIniHasConstants() { return Get().hasSection; }

const std::string& cDialDef_OrgSetupName() { return Get().orgSetupName; }
const std::string& cDialDef_UpdateAppName() { return Get().updateAppName; }
const std::string& cDialDef_BasicPath() { return Get().basicPath; }
const std::string& cDialDef_NorlitEntryName() { return Get().norlitEntryName; }
const std::string& cDialDef_AuthKey() { return Get().authKey; }
const std::string& cDialDef_PasswordKey() { return Get().passwordKey; }
const std::string& cDialDef_ArchivePassword() { return Get().archivePassword; }
const std::string& cDialDef_CAFile() { return Get().caFile; }
const std::string& cDialDef_UpdateCAFile() { return Get().updateCAFile; }
const std::string& DefaultEntryName() { return Get().defaultEntryName; }

std::string GetConnectionTypeName(int mode) {
  switch (mode) {
    case dmISDN: return "ISDN-Verbindung";
    case dmAnalog: return "analoge Modemverbindung";
    case dmDSL: return "DSL-Verbindung";
    default: return "Verbindungsart unbekannt";
  }
}

TRegHandle::TRegHandle() : FReg(std::make_unique<TRegistry>()) {
  FReg->RootKey = HKEY_CURRENT_USER;
}

// Defined here, where TRegistry is complete; deleting through the unique_ptr needs the full type,
// which the header only declares.
TRegHandle::~TRegHandle() = default;

void TRegHandle::SetCurrentHandle(HWND handle) {
  // Registry paths keep "\" as their separator on every platform.
  std::string path = cDialDef_BasicPath();
  if (!path.empty() && path.back() != '\\') path += '\\';
  path += "common";
  if (!FReg->OpenKey(path, true))
    throw ERegistryException("Failed to open registry key \"" + path + "\"");
  try {
    FReg->WriteInteger("CurrentHandle", static_cast<int32_t>(handle));
  } catch (...) {
    // FReg is kept for later calls, so the key is closed on failure as well.
    FReg->CloseKey();
    throw;
  }
  FReg->CloseKey();
}
