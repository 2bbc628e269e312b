// rasphone: opens the dial dialog of a phone-book entry, as the system's
// network connections do. An entry that names a custom-dial library gets its
// RasCustomDialDlg; any other entry is dialled with its stored settings.
//
//   rasphone -d ENTRY
//
// Exit status 0 when the connection is up, 1 otherwise, 2 for a wrong command line.
#include <strings.h>

#include <cstdio>
#include <string>

#include "platform/ras/mag_ras_api.h"
#include "platform/ras/ras.h"
#include "platform/tool_options.h"

const char* const kUsage = "usage: rasphone -d ENTRY\n       rasphone --help | --version\n";

int main(int argc, char** argv) {
  if (int rc = HandleToolOptions(argc, argv, "rasphone", kUsage, {"-d", "-D"}); rc >= 0) return rc;
  if (argc != 3 || strcasecmp(argv[1], "-d") != 0) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string entry = argv[2];
  RASENTRY e;
  DWORD rc = RasGetEntryProperties(nullptr, entry, &e);
  if (rc) {
    std::string text;
    RasGetErrorString(rc, &text);
    std::printf("Fehler %u: %s\n", rc, text.c_str());
    return 1;
  }
  if (!e.szCustomDialDll.empty()) {
    std::string error;
    HINSTANCE lib = RasLoadEntryLibrary(e.szCustomDialDll, &error);
    auto fn = reinterpret_cast<RasCustomDialDlgFn>(RasGetLibraryProc(lib, "RasCustomDialDlg"));
    if (!fn) {
      std::printf("RasCustomDialDlg aus %s kann nicht geladen werden. %s\n",
                  e.szCustomDialDll.c_str(), error.c_str());
      return 1;
    }
    RASDIALDLG dlg;
    std::string book = MagRasPhoneBookPath();
    BOOL ok = fn(lib, 0, book.c_str(), entry.c_str(), nullptr, &dlg, nullptr);
    std::printf("RasCustomDialDlg: %s, Fehler %u\n", ok ? "TRUE" : "FALSE", dlg.dwError);
    return ok ? 0 : 1;
  }
  RASDIALPARAMS params;
  RasSetText(params.szEntryName, entry);
  HRASCONN h = 0;
  rc = RasDial(nullptr, nullptr, &params, 0, nullptr, &h);
  if (rc) {
    std::string text;
    RasGetErrorString(rc, &text);
    std::printf("Fehler %u: %s\n", rc, text.c_str());
    if (h) RasHangUp(h);
    return 1;
  }
  std::printf("Verbunden mit %s (%u).\n", entry.c_str(), h);
  return 0;
}
