// The installation's constants from [Konstanten] of "Default.ini", the
// program-wide switches, the display names of the connection kinds, and
// TRegHandle, which publishes the dialer object's window for the hook library.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/win_types.h"

// ---------------------------------------------------------------------------
// Installation constants. Read once per process from "Default.ini" in the
// module folder, on first use (or by InitDialerDefs at program start); never
// written afterwards except by LoadDialerDefs.

// Reads "Default.ini" of the module folder unless the constants are read already.
void InitDialerDefs();
// Reads the constants again from the given file (a missing file gives the defaults).
void LoadDialerDefs(const std::string& iniFileName);
// Whether the file the constants came from has a [Konstanten] section, so that
// the program can say clearly that its "Default.ini" is missing or incomplete.
bool DefaultIniHasConstants();

const std::string& cDialDef_OrgSetupName();     // "OrgSetupName not found!"
const std::string& cDialDef_UpdateAppName();    // "UpdateAppName not found"
const std::string& cDialDef_BasicPath();        // "software\Norlit Internet\Kalvar"
const std::string& cDialDef_NorlitEntryName();  // "Kalvar-Internet"
// Secrets the installation holds (empty when not configured).
const std::string& cDialDef_AuthKey();          // the request-signing key (11 characters)
const std::string& cDialDef_PasswordKey();      // the password scrambler's key (6 characters)
const std::string& cDialDef_ArchivePassword();  // the dial-in table archive's password (15)
// A CA bundle for the TLS checks, as a full path (a relative setting is taken
// relative to the folder of "Default.ini"); empty for the system's CA store.
const std::string& cDialDef_CAFile();
// The trust anchor of the update installers: the CA file (PEM) whose
// code-signing certificates may sign them, a full path like cDialDef_CAFile;
// empty when the installation names none, and then no installer is started.
const std::string& cDialDef_UpdateCAFile();
// The program's default phone-book entry: the value of cDialDef_NorlitEntryName.
const std::string& DefaultEntryName();

// ---------------------------------------------------------------------------
// Program-wide switches.

enum TDialerMode : uint8_t { dmISDN = 0, dmAnalog = 1, dmDSL = 2 };

extern TDialerMode GlobalDialerMode;        // dmISDN at start
extern int32_t TrafficMultiplier;           // 1 at start
extern std::atomic<bool> HttpDebugEnabled;  // false at start
extern uint8_t GlobalSpeedDown;             // 0..3, index into RecvLevels
extern uint8_t GlobalSpeedUp;               // 0..3, index into SendLevels
// Scale levels of the DSL traffic graph in kB/s.
inline constexpr int32_t RecvLevels[4] = {96, 128, 256, 384};
inline constexpr int32_t SendLevels[4] = {16, 24, 48, 96};

// "ISDN-Verbindung", "analoge Modemverbindung", "DSL-Verbindung", otherwise
// "Verbindungsart unbekannt".
std::string GetConnectionTypeName(int mode);

// ---------------------------------------------------------------------------

class TRegistry;

// Publishes a window handle as the DWORD value "CurrentHandle" of the key
// "common" below the base path (HKEY_CURRENT_USER).
class TRegHandle {
 public:
  TRegHandle();
  ~TRegHandle();
  TRegHandle(const TRegHandle&) = delete;
  TRegHandle& operator=(const TRegHandle&) = delete;

  // Raises ERegistryException when the key cannot be opened or written.
  void SetCurrentHandle(HWND handle);

 private:
  std::unique_ptr<TRegistry> FReg;
};
