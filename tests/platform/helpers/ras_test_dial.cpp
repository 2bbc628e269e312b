// A custom-dial and autodial library for the tests: it records each call in
// the file named by $RAS_TEST_DIAL_LOG (one line each) and dials through the
// system's dialer with the custom-dial option, as a real one does. The
// autodial function answers with the code in $RAS_TEST_AUTODIAL_RESULT (0
// when unset).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/ras/ras.h"

namespace {

void Log(const std::string& line) {
  const char* file = std::getenv("RAS_TEST_DIAL_LOG");
  if (!file) return;
  if (FILE* f = std::fopen(file, "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) DWORD RasCustomDial(HINSTANCE, RASDIALEXTENSIONS* ext,
                                                           const char* phonebook,
                                                           RASDIALPARAMS* params,
                                                           DWORD notifierType, void* notifier,
                                                           HRASCONN* handle, DWORD) {
  Log(std::string("RasCustomDial ") + params->szEntryName + " user=" + params->szUserName +
      " options=" + std::to_string(ext ? ext->dwfOptions : 0));
  RASDIALEXTENSIONS own;
  if (ext) own = *ext;
  own.dwSize = 16;
  own.dwfOptions |= RDEOPT_CustomDial;
  *handle = 0;
  return RasDial(&own, phonebook, params, notifierType, notifier, handle);
}

__attribute__((visibility("default"))) BOOL RasCustomDialDlg(HINSTANCE, DWORD,
                                                             const char* phonebook,
                                                             const char* entry, const char*,
                                                             RASDIALDLG* info, void*) {
  Log(std::string("RasCustomDialDlg ") + entry);
  RASDIALEXTENSIONS ext;
  ext.dwfOptions = RDEOPT_CustomDial;
  RASDIALPARAMS params;
  RasSetText(params.szEntryName, entry);
  HRASCONN h = 0;
  DWORD rc = RasDial(&ext, phonebook, &params, 0, nullptr, &h);
  if (rc && h) RasHangUp(h);
  info->dwError = rc;
  return rc == 0 ? TRUE : FALSE;
}

__attribute__((visibility("default"))) DWORD RasCustomHangUp(HRASCONN h) {
  Log("RasCustomHangUp " + std::to_string(h));
  return RasHangUp(h);
}

__attribute__((visibility("default"))) BOOL AutoDial(HWND, const char* entry, DWORD, DWORD* ret) {
  Log(std::string("AutoDial ") + entry);
  const char* result = std::getenv("RAS_TEST_AUTODIAL_RESULT");
  *ret = result ? static_cast<DWORD>(std::strtoul(result, nullptr, 10)) : 0;
  return TRUE;
}

}  // extern "C"
