// The loader of the RAS component pack: whether dial-up networking can be
// used, how the pack classifies the system, where the all-users phone book is,
// the functions of the RAS library by their Windows names, and the Windows
// default Internet entry.
#pragma once
#include <string>

#include "platform/ras/ras.h"
#include "platform/win_types.h"

// True when the dial-up networking service answers (it is started on demand).
// Also makes sure the system's dial-up keys of the registry exist, as an
// installed dial-up networking has them.
bool MagLoadRasApi();

// The system as the pack classifies it.
constexpr int OSW9x = 0;  // Windows 95, 98, ME
constexpr int OSNT4 = 1;  // Windows NT 4
constexpr int OSW2K = 2;  // Windows 2000
constexpr int OSWXP = 3;  // Windows XP and later
int MagRasOSVersion();

// The all-users phone book ("rasphone.pbk" of the platform's phone-book
// folder) on Windows 2000 and later; empty on NT 4 and 9x, where the dial
// uses the system's default phone book (the same file here).
std::string MagRasPhoneBookPath();

// A function of the RAS library by name: "RasDialW" (RasDial), "RasHangUpW"
// (RasHangUp), and on Windows 9x only "RnaExportEntry" and "RnaImportEntry";
// null for any other name.
void* MagRasGetProcAddress(const char* name);
using TRasDialFn = DWORD (*)(const RASDIALEXTENSIONS*, const char*, const RASDIALPARAMS*, DWORD,
                             void*, HRASCONN*);
using TRasHangUpFn = DWORD (*)(HRASCONN);
using TRnaExportEntryFn = DWORD (*)(const std::string& entry, const std::string& fileName);
using TRnaImportEntryFn = DWORD (*)(const std::string& fileName, const std::string& entry,
                                    std::string* importedName);

// The Windows default Internet entry: on Windows XP and Server 2003 the value
// "DefaultInternet" of HKEY_LOCAL_MACHINE "Software\Microsoft\RAS AutoDial\Default",
// on every other system "InternetProfile" of HKEY_CURRENT_USER "RemoteAccess".
// The key is not created: when it is missing the name reads as "" and a write
// does nothing (false). An empty name clears the default entry.
std::string MagRasGetDefaultEntry();
bool MagRasSetDefaultEntry(const std::string& name);
