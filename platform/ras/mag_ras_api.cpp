/*
 * Answers dial-up questions according to the Windows version that GetWindowsVersion reports: which
 * entry points exist, where the phone book lies and which registry value names the default entry.
 * The getter and setter of that entry pick hive, key and value by the same test, so one reads what
 * the other wrote. Both only open the key; MagLoadRasApi creates it, so call that first.
 */
#include "platform/ras/mag_ras_api.h"

#include <cstring>

#include "platform/ras/ras_phone_book.h"
#include "platform/ras/rasd_client.h"
#include "platform/registry/registry.h"
#include "platform/shell/shell.h"

namespace {

const char* const kAutoDialDefault = "Software\\Microsoft\\RAS AutoDial\\Default";
const char* const kRemoteAccess = "RemoteAccess";

// True from NT 5.1 up: 5.1 and 6.0 pass, 5.0 and 4.0 do not.
bool DefaultEntryInMachine() {
  WindowsVersion v = GetWindowsVersion();
  return v.nt && v.major >= 5 && (v.major > 5 || v.minor > 0);
}

}  // namespace

bool MagLoadRasApi() {
  // A nonzero answer to the info call ends the load before any key is created.
  if (RasdCall(RasdMessage("info")) != 0) return false;
  HKEY key = 0;
  // Both keys are created whatever the version; a failure here does not fail the load.
  if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, kAutoDialDefault, KEY_WRITE, &key) == ERROR_SUCCESS)
    RegCloseKey(key);
  if (RegCreateKeyEx(HKEY_CURRENT_USER, kRemoteAccess, KEY_WRITE, &key) == ERROR_SUCCESS)
    RegCloseKey(key);
  return true;
}

int MagRasOSVersion() {
  WindowsVersion v = GetWindowsVersion();
  if (!v.nt) return OSW9x;
  if (v.major < 5) return OSNT4;
  if (v.major == 5 && v.minor == 0) return OSW2K;
  return OSWXP;
}

std::string MagRasPhoneBookPath() {
  return MagRasOSVersion() >= OSW2K ? RasPhoneBookDir() + "rasphone.pbk" : "";
}

void* MagRasGetProcAddress(const char* name) {
  if (!name) return nullptr;
  // The W and A names give the same function, so cast the result to TRasDialFn for either.
  if (std::strcmp(name, "RasDialW") == 0 || std::strcmp(name, "RasDialA") == 0)
    return reinterpret_cast<void*>(static_cast<TRasDialFn>(&RasDial));
  if (std::strcmp(name, "RasHangUpW") == 0 || std::strcmp(name, "RasHangUpA") == 0)
    return reinterpret_cast<void*>(static_cast<TRasHangUpFn>(&RasHangUp));
  if (MagRasOSVersion() == OSW9x) {
    if (std::strcmp(name, "RnaExportEntry") == 0)
      return reinterpret_cast<void*>(static_cast<TRnaExportEntryFn>(&RnaExportEntry));
    if (std::strcmp(name, "RnaImportEntry") == 0)
      return reinterpret_cast<void*>(static_cast<TRnaImportEntryFn>(&RnaImportEntry));
  }
  return nullptr;
}

std::string MagRasGetDefaultEntry() {
  bool machine = DefaultEntryInMachine();
  HKEY key = 0;
  if (RegOpenKeyEx(machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER,
                   machine ? kAutoDialDefault : kRemoteAccess, KEY_READ, &key) != ERROR_SUCCESS)
    return "";
  char buf[1024] = {};
  DWORD size = sizeof(buf) - 1, type = 0;
  LONG rc =
      RegQueryValueEx(key, machine ? "DefaultInternet" : "InternetProfile", &type, buf, &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return "";
  // The stored size may count the terminator: "abc" saved as 4 bytes comes back as 3 characters.
  return std::string(buf, strnlen(buf, size));
}

bool MagRasSetDefaultEntry(const std::string& name) {
  bool machine = DefaultEntryInMachine();
  HKEY key = 0;
  if (RegOpenKeyEx(machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER,
                   machine ? kAutoDialDefault : kRemoteAccess, KEY_WRITE, &key) != ERROR_SUCCESS)
    return false;
  const char* value = machine ? "DefaultInternet" : "InternetProfile";
  LONG rc;
  if (name.empty()) {
    rc = RegDeleteValue(key, value);
    // Clearing an entry that is already absent counts as success.
    if (rc == ERROR_FILE_NOT_FOUND) rc = ERROR_SUCCESS;
  } else {
    rc = RegSetValueEx(key, value, REG_SZ, name.c_str(), static_cast<DWORD>(name.size() + 1));
  }
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}
