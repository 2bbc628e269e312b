// Dial-up networking as Windows offers it (the RAS calls), in UTF-8.
//
// The connections belong to the service kalvar-rasd, which plays the line
// side and outlives the programs that dial: the first call that finds no
// service starts it (from the folder of the platform library, or $KALVAR_RASD);
// a call that cannot reach it fails with ERROR_RASMAN_CANNOT_INITIALIZE (711)
// after a few seconds at most. Every call returns 0 or a RAS/Win32 error code
// and may be made from any thread.
//
// The phone book is the text file "rasphone.pbk" of sections "[entry]" with
// name=value lines, in $KALVAR_RAS_DIR (default $XDG_CONFIG_HOME/kalvar/ras/),
// mode 0600. It is read and written on every call, so direct edits of the file
// survive, and a write keeps every line it does not own. An empty phone-book
// path means that file. Passwords are never written to it: the dial password
// travels with the dial request only.
//
// Notifications of an asynchronous dial run on the main thread of the dialing
// process (platform/messages), in the order the service sent them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ras/ras_types.h"  // the error codes, device types and the entry record
#include "platform/win_types.h"

using HRASCONN = DWORD;
using HINSTANCE = void*;

// --- Connection states (RASCONNSTATE) --------------------------------------
constexpr DWORD RASCS_OpenPort = 0;
constexpr DWORD RASCS_PortOpened = 1;
constexpr DWORD RASCS_ConnectDevice = 2;
constexpr DWORD RASCS_DeviceConnected = 3;
constexpr DWORD RASCS_AllDevicesConnected = 4;
constexpr DWORD RASCS_Authenticate = 5;
constexpr DWORD RASCS_AuthNotify = 6;
constexpr DWORD RASCS_AuthRetry = 7;
constexpr DWORD RASCS_AuthCallback = 8;
constexpr DWORD RASCS_AuthChangePassword = 9;
constexpr DWORD RASCS_AuthProject = 10;
constexpr DWORD RASCS_AuthLinkSpeed = 11;
constexpr DWORD RASCS_AuthAck = 12;
constexpr DWORD RASCS_ReAuthenticate = 13;
constexpr DWORD RASCS_Authenticated = 14;
constexpr DWORD RASCS_PrepareForCallback = 15;
constexpr DWORD RASCS_WaitForModemReset = 16;
constexpr DWORD RASCS_WaitForCallback = 17;
constexpr DWORD RASCS_Projected = 18;
constexpr DWORD RASCS_StartAuthentication = 19;
constexpr DWORD RASCS_CallbackComplete = 20;
constexpr DWORD RASCS_LogonNetwork = 21;
constexpr DWORD RASCS_SubEntryConnected = 22;
constexpr DWORD RASCS_SubEntryDisconnected = 23;
constexpr DWORD RASCS_Interactive = 0x1000;
constexpr DWORD RASCS_RetryAuthentication = 0x1001;
constexpr DWORD RASCS_CallbackSetByCaller = 0x1002;
constexpr DWORD RASCS_PasswordExpired = 0x1003;
constexpr DWORD RASCS_InvokeEapUI = 0x1004;
constexpr DWORD RASCS_Connected = 0x2000;
constexpr DWORD RASCS_Disconnected = 0x2001;

// --- Sizes of the fixed texts -----------------------------------------------
constexpr int RAS_MaxEntryName = 256;
constexpr int RAS_MaxDeviceType = 16;
constexpr int RAS_MaxDeviceName = 128;
constexpr int RAS_MaxPhoneNumber = 128;
constexpr int RAS_MaxCallbackNumber = 128;
constexpr int RAS_MaxIpAddress = 15;
constexpr int UNLEN = 256;
constexpr int PWLEN = 256;
constexpr int DNLEN = 15;

// --- Dialing ------------------------------------------------------------------
// Options of the dial extensions.
constexpr DWORD RDEOPT_UsePrefixSuffix = 0x00000001;
constexpr DWORD RDEOPT_PausedStates = 0x00000002;
constexpr DWORD RDEOPT_IgnoreModemSpeaker = 0x00000004;
constexpr DWORD RDEOPT_SetModemSpeaker = 0x00000008;
constexpr DWORD RDEOPT_IgnoreSoftwareCompression = 0x00000010;
constexpr DWORD RDEOPT_SetSoftwareCompression = 0x00000020;
// Set by a custom-dial library that dials through RasDial itself, so that the
// dial does not come back to it.
constexpr DWORD RDEOPT_CustomDial = 0x00001000;

// The 16-byte record of the dial extensions.
struct RASDIALEXTENSIONS {
  DWORD dwSize = sizeof(RASDIALEXTENSIONS);
  DWORD dwfOptions = 0;
  HWND hwndParent = 0;
  DWORD reserved = 0;
};
static_assert(sizeof(RASDIALEXTENSIONS) == 16);

struct RASDIALPARAMS {
  DWORD dwSize = sizeof(RASDIALPARAMS);
  char szEntryName[RAS_MaxEntryName + 1] = {};
  // Dialled in place of the entry's own number when not empty.
  char szPhoneNumber[RAS_MaxPhoneNumber + 1] = {};
  char szCallbackNumber[RAS_MaxCallbackNumber + 1] = {};
  char szUserName[UNLEN + 1] = {};
  char szPassword[PWLEN + 1] = {};
  char szDomain[DNLEN + 1] = {};
  // 0: every sub-entry when the entry's dial mode is "dial all"; n: only sub-entry n.
  DWORD dwSubEntry = 0;
  uintptr_t dwCallbackId = 0;
};

// Copies a text into a fixed field, cut at the field's size.
template <size_t N>
void RasSetText(char (&field)[N], const std::string& text) {
  size_t n = text.size() < N - 1 ? text.size() : N - 1;
  text.copy(field, n);
  field[n] = '\0';
}

// Notifier types of RasDial. A null notifier makes the dial synchronous: it
// returns once the connection is up or has failed (the handle is valid in
// both cases and must be hung up).
constexpr DWORD RASDIALFUNC_NOTIFIER = 0;
constexpr DWORD RASDIALFUNC1_NOTIFIER = 1;
constexpr DWORD RASDIALFUNC2_NOTIFIER = 2;
constexpr DWORD RASDIALHWND_NOTIFIER = 0xFFFFFFFF;
using RASDIALFUNC = void (*)(UINT unMsg, DWORD rasconnstate, DWORD dwError);
using RASDIALFUNC1 = void (*)(HRASCONN hrasconn, UINT unMsg, DWORD rasconnstate, DWORD dwError,
                              DWORD dwExtendedError);
using RASDIALFUNC2 = DWORD (*)(uintptr_t dwCallbackId, DWORD dwSubEntry, HRASCONN hrasconn,
                               UINT unMsg, DWORD rasconnstate, DWORD dwError,
                               DWORD dwExtendedError);
// A window notifier receives WM_RASDIALEVENT with the state in wParam and the
// error in lParam.
constexpr UINT WM_RASDIALEVENT = 0xCCCD;

// Starts a dial and returns its handle at once (or, with a null notifier,
// when it has ended). An entry that names a custom-dial library is dialled by
// that library's RasCustomDial, unless the extensions carry RDEOPT_CustomDial.
// Errors found before the dial starts (unknown entry 623, unknown device 608,
// port in use 602, no service 711) come back here and leave *lphRasConn 0.
DWORD RasDial(const RASDIALEXTENSIONS* lpRasDialExtensions, const char* lpszPhonebook,
              const RASDIALPARAMS* lpRasDialParams, DWORD dwNotifierType, void* lpvNotifier,
              HRASCONN* lphRasConn);
// Hangs up a connection of any process; the port closes asynchronously (the
// status query answers until it has). 6 for an unknown handle.
DWORD RasHangUp(HRASCONN hrasconn);

// --- Connections -------------------------------------------------------------
struct RASCONN {
  HRASCONN hrasconn = 0;
  std::string szEntryName;
  std::string szDeviceType;
  std::string szDeviceName;
  std::string szPhonebook;
  DWORD dwSubEntry = 0;
};
// Every connection of the service, in the order they were made.
DWORD RasEnumConnections(std::vector<RASCONN>* connections);

struct RASCONNSTATUS {
  DWORD rasconnstate = 0;
  DWORD dwError = 0;
  std::string szDeviceType;
  std::string szDeviceName;
  std::string szPhoneNumber;  // the number dialled
};
// ERROR_INVALID_HANDLE (6) once the connection is gone.
DWORD RasGetConnectStatus(HRASCONN hrasconn, RASCONNSTATUS* status);

// The IP projection (own and server address); ERROR_PROJECTION_NOT_COMPLETE
// before the dial has reached the projected state.
struct RASPPPIP {
  DWORD dwError = 0;
  std::string szIpAddress;
  std::string szServerIpAddress;
};
DWORD RasGetProjectionInfo(HRASCONN hrasconn, RASPPPIP* projection);

// The PPP result of the link: its error code and the server's reply message.
struct RASPPPLCP {
  DWORD dwError = 0;
  std::string szReplyMessage;
};
DWORD RasGetPPPResult(HRASCONN hrasconn, RASPPPLCP* result);

// Bytes since the connect of one connection (0: all connections since the
// service started, the "RAS Total" counters).
struct RAS_STATS {
  uint64_t dwBytesXmited = 0;
  uint64_t dwBytesRcved = 0;
};
DWORD RasGetConnectionStatistics(HRASCONN hrasconn, RAS_STATS* stats);

// The ports of every device, in catalogue order, with the connection using
// each (0 when free) and its counters.
struct RASPORTSTATS {
  std::string szPortName;
  std::string szDeviceName;
  HRASCONN hrasconn = 0;
  RAS_STATS stats;
};
DWORD RasEnumPortStatistics(std::vector<RASPORTSTATS>* ports);

// --- Devices -----------------------------------------------------------------
struct RASDEVINFO {
  std::string szDeviceType;  // "modem", "isdn", "pppoe"
  std::string szDeviceName;
};
// The device catalogue, read afresh from the service at each call.
DWORD RasEnumDevices(std::vector<RASDEVINFO>* devices);

// The dial-up networking version and its description.
DWORD RasGetVersion(std::string* version, std::string* info);

// --- Phone book ----------------------------------------------------------------
// Entry names in the order of the file (a name listed twice appears twice).
// A broken section (header without "]", empty name, a line without "=")
// is left out and reported in *broken; the other entries are listed.
DWORD RasEnumEntries(const char* lpszPhonebook, std::vector<std::string>* entries,
                     std::vector<std::string>* broken = nullptr);
// 623 for an unknown entry, 625 for a broken one.
DWORD RasGetEntryProperties(const char* lpszPhonebook, const std::string& entry, RASENTRY* props);
// Creates or rewrites the entry (the first of that name), keeping the lines it
// does not own; the device must be in the catalogue unless the service cannot
// be reached (608 for an unknown device).
DWORD RasSetEntryProperties(const char* lpszPhonebook, const std::string& entry,
                            const RASENTRY& props);
// Deletes one entry of that name: the one listed last.
DWORD RasDeleteEntry(const char* lpszPhonebook, const std::string& entry);

// The full path of the phone book file (the given one, or the default).
std::string RasPhoneBookFile(const char* lpszPhonebook);

// Windows 9x: writes the entry as an "entry.dun" file and creates an entry
// from one (the name it was given back in *importedName).
DWORD RnaExportEntry(const std::string& entry, const std::string& fileName);
DWORD RnaImportEntry(const std::string& fileName, const std::string& entry,
                     std::string* importedName);

// The text of a RAS error code; ERROR_INVALID_PARAMETER (87) for a code that
// has none.
DWORD RasGetErrorString(UINT code, std::string* text);

// --- The interface of custom-dial and autodial libraries -----------------------
// Exported with C linkage by a library that an entry names.
struct RASDIALDLG {
  DWORD dwSize = sizeof(RASDIALDLG);
  HWND hwndOwner = 0;
  DWORD dwFlags = 0;
  LONG xDlg = 0;
  LONG yDlg = 0;
  DWORD dwSubEntry = 0;
  DWORD dwError = 0;
  uintptr_t reserved = 0;
  uintptr_t reserved2 = 0;
};
struct RASENTRYDLG {
  DWORD dwSize = sizeof(RASENTRYDLG);
  HWND hwndOwner = 0;
  DWORD dwFlags = 0;
  LONG xDlg = 0;
  LONG yDlg = 0;
  char szEntry[RAS_MaxEntryName + 1] = {};
  DWORD dwError = 0;
  uintptr_t reserved = 0;
  uintptr_t reserved2 = 0;
};
using RasCustomDialFn = DWORD (*)(HINSTANCE hInstDll, RASDIALEXTENSIONS* lpRasDialExtensions,
                                  const char* lpszPhonebook, RASDIALPARAMS* lpRasDialParams,
                                  DWORD dwNotifierType, void* lpvNotifier, HRASCONN* lphRasConn,
                                  DWORD dwFlags);
using RasCustomDialDlgFn = BOOL (*)(HINSTANCE hInstDll, DWORD dwFlags, const char* lpszPhonebook,
                                    const char* lpszEntry, const char* lpszPhoneNumber,
                                    RASDIALDLG* lpInfo, void* pvInfo);
using RasCustomHangUpFn = DWORD (*)(HRASCONN hRasConn);
using RasCustomEntryDlgFn = BOOL (*)(HINSTANCE hInstDll, const char* lpszPhonebook,
                                     const char* lpszEntry, RASENTRYDLG* lpInfo, DWORD dwFlags);
using RasCustomDeleteEntryNotifyFn = DWORD (*)(const char* lpszPhonebook, const char* lpszEntry,
                                               DWORD dwFlags);
// The autodial function an entry names (by default "AutoDial"): TRUE, with
// 0 or an error code in *lpdwRetCode.
using RasAutoDialFn = BOOL (*)(HWND hwndParent, const char* lpszEntry, DWORD dwFlags,
                               DWORD* lpdwRetCode);

// Loads a library an entry names (kept loaded for the life of the process);
// null with the reason in *error when it cannot be loaded.
HINSTANCE RasLoadEntryLibrary(const std::string& path, std::string* error);
void* RasGetLibraryProc(HINSTANCE lib, const char* name);
