// Telephony address translation as the dial needs it: a number in canonical
// form ("+49 (30) 1234567") becomes the string to dial from the current
// location (its country, area code and outside-line digits, kept in the
// registry store where Windows keeps them); any other number passes as it is.
// The platform offers one line device, 0, for API versions 1.4 to 3.0.
#pragma once
#include <cstdint>
#include <string>

#include "platform/win_types.h"

using HLINEAPP = uintptr_t;

constexpr LONG LINEERR_BADDEVICEID = static_cast<LONG>(0x80000002);
constexpr LONG LINEERR_INCOMPATIBLEAPIVERSION = static_cast<LONG>(0x8000000C);
constexpr LONG LINEERR_INIFILECORRUPT = static_cast<LONG>(0x8000000E);
constexpr LONG LINEERR_INVALADDRESS = static_cast<LONG>(0x80000010);
constexpr LONG LINEERR_INVALAPPHANDLE = static_cast<LONG>(0x80000014);
constexpr LONG LINEERR_INVALPOINTER = static_cast<LONG>(0x80000035);

constexpr DWORD LINETRANSLATERESULT_CANONICAL = 0x00000001;
constexpr DWORD LINETRANSLATERESULT_INTERNATIONAL = 0x00000002;
constexpr DWORD LINETRANSLATERESULT_LONGDISTANCE = 0x00000004;
constexpr DWORD LINETRANSLATERESULT_LOCAL = 0x00000008;

constexpr DWORD TAPI_VERSION_1_4 = 0x00010004;
constexpr DWORD TAPI_VERSION_3_0 = 0x00030000;

struct LINETRANSLATEOUTPUT {
  std::string DialableString;
  std::string DisplayableString;
  DWORD dwCurrentCountry = 0;
  DWORD dwDestCountry = 0;
  DWORD dwTranslateResults = 0;
};

// *numDevs is the number of line devices (1).
LONG lineInitialize(HLINEAPP* lineApp, const std::string& appName, DWORD* numDevs);
LONG lineShutdown(HLINEAPP lineApp);
// card and translateOptions are accepted and not used (no calling cards).
// LINEERR_INVALADDRESS for a canonical number that is malformed,
// LINEERR_INIFILECORRUPT when no current location is kept.
LONG lineTranslateAddress(HLINEAPP lineApp, DWORD deviceID, DWORD apiVersion,
                          const std::string& addressIn, DWORD card, DWORD translateOptions,
                          LINETRANSLATEOUTPUT* output);

// The current location, as the telephony settings of the system hold it
// (HKEY_LOCAL_MACHINE "Software\Microsoft\Windows\CurrentVersion\Telephony\Locations").
struct TapiLocation {
  std::string name;
  DWORD country = 49;              // the country's calling code
  std::string areaCode;            // without the national prefix
  std::string outsideAccess;       // digits for an outside line, local calls
  std::string longDistanceAccess;  // ... long-distance and international calls
};
bool TapiGetCurrentLocation(TapiLocation* location);
// Writes the location and makes it the current one.
bool TapiSetCurrentLocation(const TapiLocation& location);
