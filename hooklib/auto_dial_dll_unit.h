// Hooklib: the autodial and custom-dial library that dial-up networking loads
// for the program's own phone-book entry. An automatic-connection request or
// a dial from the system's dial dialog starts the program (or signals the
// running one) and waits for the outcome; a dial without a dialog and a
// hang-up go straight to the system. The program and the library share no
// memory: they meet through the registry value "CurrentHandle", the semaphore
// "KalvarSemaphore", the registered message "norlit-kalvar-autoconnectmsg" and
// the events "AutoDialConnect" and "AutoDialConnectFailed".
#pragma once
#include <memory>
#include <string>

#include "platform/ras/ras.h"
#include "platform/win_types.h"

class TRegistry;

namespace AutoDialDll_Unit {

// Result codes reported to the system.
constexpr DWORD cAutoDialSuccess = 0;
constexpr DWORD cAutoDialFailure = 777;
constexpr DWORD cDialDlgFailure = 628;

// The library's own variant of the handle publisher: it keeps the key
// "<base path>\common" of HKEY_CURRENT_USER open from construction to
// destruction and reads the handle the program published there.
class TRegHandle {
 public:
  // Raises ERegistryException when the key can be neither opened nor created.
  TRegHandle();
  ~TRegHandle();
  TRegHandle(const TRegHandle&) = delete;
  TRegHandle& operator=(const TRegHandle&) = delete;

  // The published window; 0 when the value is missing or not a number.
  HWND GetCurrentHandle();
  void SetCurrentHandle(HWND value);

 private:
  std::unique_ptr<TRegistry> FReg;
};

// The program started for an automatic connection, beside the library.
std::string ProgramName();      // "Kalvar", for the user's eyes
std::string ProgramFileName();  // full path of the program file

// Starts or signals the program and waits for the outcome of its dial; true
// only when the connection came up. May raise (registry failures).
bool RunAutoDialSequence();
// Waits for one of the two events (at most 120000 ms of the system tick) and
// closes both; true only when "AutoDialConnect" was signalled.
bool WaitForDialResult(HANDLE connectEvent, HANDLE failedEvent);

}  // namespace AutoDialDll_Unit

// The exports, with C linkage, as dial-up networking calls them; nothing else
// of the library is visible to its host.
#define HOOKLIB_EXPORT __attribute__((visibility("default")))
extern "C" {
HOOKLIB_EXPORT BOOL AutoDial(HWND hwndParent, const char* lpszEntry, DWORD dwFlags,
                             DWORD* lpdwRetCode);
HOOKLIB_EXPORT BOOL AutoDialA(HWND hwndParent, const char* lpszEntry, DWORD dwFlags,
                              DWORD* lpdwRetCode);
HOOKLIB_EXPORT BOOL AutoDialW(HWND hwndParent, const char* lpszEntry, DWORD dwFlags,
                              DWORD* lpdwRetCode);
HOOKLIB_EXPORT DWORD RasCustomDial(HINSTANCE hInstDll, RASDIALEXTENSIONS* lpRasDialExtensions,
                                   const char* lpszPhonebook, RASDIALPARAMS* lpRasDialParams,
                                   DWORD dwNotifierType, void* lpvNotifier, HRASCONN* lphRasConn,
                                   DWORD dwFlags);
HOOKLIB_EXPORT BOOL RasCustomDialDlg(HINSTANCE hInstDll, DWORD dwFlags, const char* lpszPhonebook,
                                     const char* lpszEntry, const char* lpszPhoneNumber,
                                     RASDIALDLG* lpInfo, void* pvInfo);
HOOKLIB_EXPORT DWORD RasCustomHangUp(HRASCONN hRasConn);
HOOKLIB_EXPORT BOOL RasCustomEntryDlg(HINSTANCE hInstDll, const char* lpszPhonebook,
                                      const char* lpszEntry, RASENTRYDLG* lpInfo, DWORD dwFlags);
HOOKLIB_EXPORT DWORD RasCustomDeleteEntryNotify(const char* lpszPhonebook, const char* lpszEntry,
                                                DWORD dwFlags);
}
