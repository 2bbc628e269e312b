#include "hooklib/auto_dial_dll_unit.h"

#include <algorithm>
#include <exception>
#include <string>
#include <type_traits>
#include <vector>

#include "foundation/dialer_defs.h"
#include "foundation/path_help.h"
#include "platform/kernel/kernel.h"
#include "platform/messages/messages.h"
#include "platform/ras/mag_ras_api.h"
#include "platform/registry/registry.h"
#include "platform/shell/shell.h"
#include "platform/ui/ui.h"

// The exports must match what the system's loader casts them to.
static_assert(std::is_same_v<decltype(&AutoDial), RasAutoDialFn>);
static_assert(std::is_same_v<decltype(&AutoDialA), RasAutoDialFn>);
static_assert(std::is_same_v<decltype(&AutoDialW), RasAutoDialFn>);
static_assert(std::is_same_v<decltype(&RasCustomDial), RasCustomDialFn>);
static_assert(std::is_same_v<decltype(&RasCustomDialDlg), RasCustomDialDlgFn>);
static_assert(std::is_same_v<decltype(&RasCustomHangUp), RasCustomHangUpFn>);
static_assert(std::is_same_v<decltype(&RasCustomEntryDlg), RasCustomEntryDlgFn>);
static_assert(std::is_same_v<decltype(&RasCustomDeleteEntryNotify), RasCustomDeleteEntryNotifyFn>);

namespace AutoDialDll_Unit {

namespace {

const char kSemaphoreName[] = "KalvarSemaphore";
const char kAutoConnectMessage[] = "norlit-kalvar-autoconnectmsg";
const char kConnectEventName[] = "AutoDialConnect";
const char kFailedEventName[] = "AutoDialConnectFailed";
const char kBoxCaption[] = "AutoDial";

constexpr DWORD kStartTimeoutMs = 10000;
constexpr DWORD kPollIntervalMs = 100;
constexpr DWORD kResultTimeoutMs = 120000;
// The result wait is cut into slices so that its end follows the system tick.
constexpr DWORD kWaitSliceMs = 250;

std::string MessageOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unbekannter Fehler";
  }
}

// A box must never let an exception out of an export, so its own failure is
// swallowed.
void ShowBox(const std::string& text, UINT flags) noexcept {
  try {
    UI().MessageBox(0, text, kBoxCaption, flags);
  } catch (...) {
  }
}

void ShowError(const std::string& intro, const std::exception_ptr& error) noexcept {
  std::string message;
  try {
    message = MessageOf(error);
  } catch (...) {
  }
  ShowBox(intro + "\n\r" + "Fehlermeldung: " + message, MB_OK | MB_ICONWARNING | MB_SYSTEMMODAL);
}

const char kSequenceError[] = "Bei der Ausführung der Autodialsequenz ist ein Fehler aufgetreten.";
const char kDialError[] =
    "Bei der Ausführung des Befehls zum Verbindungsaufbau ist ein Fehler aufgetreten.";
const char kHangUpError[] = "Beim Versuch, die Verbindung zu beenden, ist ein Fehler aufgetreten: ";

// Opens the event, or creates it (auto-reset, not signalled) when it does not
// exist yet, so that it is there before the program looks for it.
HANDLE OpenOrCreateEvent(const char* name) {
  HANDLE h = OpenEvent(name);
  if (!h) h = CreateEvent(false, false, name);
  return h;
}

std::string CommonKeyPath() {
  // Registry paths keep "\" as their separator on every platform.
  std::string path = cDialDef_BasicPath();
  if (!path.empty() && path.back() != '\\') path += '\\';
  return path + "common";
}

// Starts the program for the request; false when it could not be started.
bool StartProgram() {
  // The program's quoted full path followed by " -autodial", handed over as
  // its arguments rather than through a shell.
  std::vector<std::string> argv{ProgramFileName(), "-autodial"};
  return StartProcessArgv(argv, GetModuleDir(), nullptr, false);
}

BOOL AutoDialBody(DWORD* lpdwRetCode) noexcept {
  bool ok = false;
  try {
    ok = RunAutoDialSequence();
  } catch (...) {
    // The caller only learns failure; the box tells the user why.
    ShowError(kSequenceError, std::current_exception());
    ok = false;
  }
  if (lpdwRetCode) *lpdwRetCode = ok ? cAutoDialSuccess : cAutoDialFailure;
  return TRUE;
}

}  // namespace

TRegHandle::TRegHandle() : FReg(std::make_unique<TRegistry>()) {
  FReg->RootKey = HKEY_CURRENT_USER;
  const std::string path = CommonKeyPath();
  if (!FReg->OpenKey(path, true))
    throw ERegistryException("Failed to open registry key \"" + path + "\"");
}

TRegHandle::~TRegHandle() { FReg->CloseKey(); }

HWND TRegHandle::GetCurrentHandle() {
  if (!FReg->ValueExists("CurrentHandle") ||
      FReg->GetDataType("CurrentHandle") != TRegDataType::rdInteger)
    return 0;
  return static_cast<HWND>(FReg->ReadInteger("CurrentHandle"));
}

void TRegHandle::SetCurrentHandle(HWND value) {
  FReg->WriteInteger("CurrentHandle", static_cast<int32_t>(value));
}

std::string ProgramName() { return "Kalvar"; }

std::string ProgramFileName() {
  // The program file of this platform carries no extension and is named in
  // lower case, as it is installed beside the library.
  return IncludeBackslash(GetModuleDir()) + "kalvar";
}

bool RunAutoDialSequence() {
  HWND window = 0;
  {
    auto reg = std::make_unique<TRegHandle>();

    HANDLE sem = CreateSemaphore(0, 1, kSemaphoreName);
    const DWORD lastError = GetLastError();
    if (sem) CloseHandle(sem);
    if (!sem) return false;

    if (lastError == static_cast<DWORD>(ERROR_ALREADY_EXISTS)) {
      window = reg->GetCurrentHandle();
    } else {
      reg->SetCurrentHandle(0);
      if (!StartProgram()) {
        ShowBox(ProgramName() + " konnte nicht gestartet werden!",
                MB_OK | MB_ICONWARNING | MB_SYSTEMMODAL);
        window = 0;
      } else {
        const DWORD start = GetTickCount();
        do {
          window = reg->GetCurrentHandle();
          if (window) break;
          Sleep(kPollIntervalMs);
        } while (GetTickCount() - start < kStartTimeoutMs);
      }
    }
  }
  if (!window) return false;

  const UINT msg = RegisterWindowMessage(kAutoConnectMessage);
  if (!msg) return false;
  HANDLE connectEvent = OpenOrCreateEvent(kConnectEventName);
  HANDLE failedEvent = OpenOrCreateEvent(kFailedEventName);
  if (!PostMessage(window, msg, 0, 0)) {
    // The published window is gone: nobody will answer this request.
    if (connectEvent) CloseHandle(connectEvent);
    if (failedEvent) CloseHandle(failedEvent);
    return false;
  }
  return WaitForDialResult(connectEvent, failedEvent);
}

bool WaitForDialResult(HANDLE connectEvent, HANDLE failedEvent) {
  const HANDLE handles[2] = {connectEvent, failedEvent};
  DWORD result = WAIT_TIMEOUT;
  if (connectEvent && failedEvent) {
    const DWORD start = GetTickCount();
    for (;;) {
      const DWORD elapsed = GetTickCount() - start;
      if (elapsed >= kResultTimeoutMs) break;
      result = WaitForMultipleObjects(2, handles, false,
                                      std::min(kResultTimeoutMs - elapsed, kWaitSliceMs));
      if (result != WAIT_TIMEOUT) break;
    }
  } else {
    result = WAIT_FAILED;
  }
  if (connectEvent) CloseHandle(connectEvent);
  if (failedEvent) CloseHandle(failedEvent);
  return result == WAIT_OBJECT_0;
}

}  // namespace AutoDialDll_Unit

using namespace AutoDialDll_Unit;

extern "C" {

// None of the three looks at its first three arguments.
HOOKLIB_EXPORT BOOL AutoDial(HWND, const char*, DWORD, DWORD* lpdwRetCode) {
  return AutoDialBody(lpdwRetCode);
}
HOOKLIB_EXPORT BOOL AutoDialA(HWND, const char*, DWORD, DWORD* lpdwRetCode) {
  return AutoDialBody(lpdwRetCode);
}
HOOKLIB_EXPORT BOOL AutoDialW(HWND, const char*, DWORD, DWORD* lpdwRetCode) {
  return AutoDialBody(lpdwRetCode);
}

HOOKLIB_EXPORT DWORD RasCustomDial(HINSTANCE, RASDIALEXTENSIONS* lpRasDialExtensions,
                                   const char* lpszPhonebook, RASDIALPARAMS* lpRasDialParams,
                                   DWORD dwNotifierType, void* lpvNotifier, HRASCONN* lphRasConn,
                                   DWORD) {
  DWORD result = 0;
  try {
    if (!MagLoadRasApi()) return cAutoDialFailure;
    auto dial = reinterpret_cast<TRasDialFn>(MagRasGetProcAddress("RasDialW"));
    if (!dial) return cAutoDialFailure;
    RASDIALEXTENSIONS own;
    if (lpRasDialExtensions) own = *lpRasDialExtensions;
    own.dwSize = sizeof(RASDIALEXTENSIONS);
    // The system must not hand this dial back to the library.
    own.dwfOptions |= RDEOPT_CustomDial;
    if (lphRasConn) *lphRasConn = 0;
    result = dial(&own, lpszPhonebook, lpRasDialParams, dwNotifierType, lpvNotifier, lphRasConn);
    return result;
  } catch (...) {
    ShowError(kDialError, std::current_exception());
    return result != 0 ? result : cAutoDialFailure;
  }
}

HOOKLIB_EXPORT BOOL RasCustomDialDlg(HINSTANCE, DWORD, const char*, const char*, const char*,
                                     RASDIALDLG* lpInfo, void*) {
  try {
    const bool ok = RunAutoDialSequence();
    if (lpInfo) lpInfo->dwError = ok ? cAutoDialSuccess : cDialDlgFailure;
    return ok ? TRUE : FALSE;
  } catch (...) {
    ShowError(kSequenceError, std::current_exception());
    if (lpInfo) lpInfo->dwError = cAutoDialFailure;
    return FALSE;
  }
}

HOOKLIB_EXPORT DWORD RasCustomHangUp(HRASCONN hRasConn) {
  try {
    if (!MagLoadRasApi()) return cAutoDialFailure;
    auto hangUp = reinterpret_cast<TRasHangUpFn>(MagRasGetProcAddress("RasHangUpW"));
    if (!hangUp) return cAutoDialFailure;
    return hangUp(hRasConn);
  } catch (...) {
    ShowError(kHangUpError, std::current_exception());
    return cAutoDialFailure;
  }
}

HOOKLIB_EXPORT BOOL RasCustomEntryDlg(HINSTANCE, const char*, const char*, RASENTRYDLG*, DWORD) {
  ShowBox(std::string("Dieser DFÜ-Eintrag dient nur der internen Verwendung durch den ") + "\r\n" +
              "Norlit Kalvar und kann nicht bearbeitet werden.",
          MB_OK | MB_ICONINFORMATION);
  return TRUE;
}

HOOKLIB_EXPORT DWORD RasCustomDeleteEntryNotify(const char*, const char*, DWORD) { return 0; }

}  // extern "C"
