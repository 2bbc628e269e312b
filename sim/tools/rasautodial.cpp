// rasautodial: asks for an automatic connection, as a program that reaches
// for an address while offline makes the system do: it takes the Windows
// default Internet entry, loads the entry's autodial library and calls its
// autodial function.
//
//   rasautodial ADDRESS
//
// Exit status 0 when the function reported success, 1 otherwise, 2 for a
// wrong command line.
#include <cstdio>
#include <string>

#include "platform/ras/mag_ras_api.h"
#include "platform/ras/ras.h"
#include "platform/registry/registry.h"
#include "platform/tool_options.h"

namespace {

// On Windows 9x an entry's autodial library is kept in its RemoteAccess profile.
void ReadProfile9x(const std::string& entry, std::string* dll, std::string* func) {
  TRegistry reg(KEY_READ);
  reg.RootKey = HKEY_CURRENT_USER;
  try {
    if (!reg.OpenKeyReadOnly("RemoteAccess\\Profile\\" + entry)) return;
    if (reg.ValueExists("AutodialDllName")) *dll = reg.ReadString("AutodialDllName");
    if (reg.ValueExists("AutodialFcnName")) *func = reg.ReadString("AutodialFcnName");
  } catch (const ERegistryException&) {
  }
}

}  // namespace

const char* const kUsage = "usage: rasautodial ADDRESS\n       rasautodial --help | --version\n";

int main(int argc, char** argv) {
  if (int rc = HandleToolOptions(argc, argv, "rasautodial", kUsage); rc >= 0) return rc;
  if (argc != 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string entry = MagRasGetDefaultEntry();
  if (entry.empty()) {
    std::printf("Es ist kein Standardeintrag für Internetverbindungen festgelegt.\n");
    return 1;
  }
  std::string dll, func;
  if (MagRasOSVersion() == OSW9x) {
    ReadProfile9x(entry, &dll, &func);
  } else {
    RASENTRY e;
    DWORD rc = RasGetEntryProperties(nullptr, entry, &e);
    if (rc) {
      std::string text;
      RasGetErrorString(rc, &text);
      std::printf("Fehler %u: %s\n", rc, text.c_str());
      return 1;
    }
    dll = e.szAutodialDll;
    func = e.szAutodialFunc;
  }
  if (dll.empty()) {
    std::printf("Der Eintrag %s nennt keine AutoDial-Bibliothek.\n", entry.c_str());
    return 1;
  }
  if (func.empty()) func = "AutoDial";
  std::string error;
  HINSTANCE lib = RasLoadEntryLibrary(dll, &error);
  auto fn = reinterpret_cast<RasAutoDialFn>(RasGetLibraryProc(lib, func.c_str()));
  if (!fn) {
    std::printf("Die AutoDial-Funktion %s aus %s kann nicht geladen werden. %s\n", func.c_str(),
                dll.c_str(), error.c_str());
    return 1;
  }
  std::printf("Automatische Verbindung für %s über %s...\n", argv[1], entry.c_str());
  std::fflush(stdout);
  DWORD ret = 0;
  BOOL ok = fn(0, entry.c_str(), 0, &ret);
  std::printf("AutoDial: %s, Ergebnis %u\n", ok ? "TRUE" : "FALSE", ret);
  return ok && ret == 0 ? 0 : 1;
}
