// What the dial-up calls and the phone book file share: the error codes,
// the device types and the entry record. The calls themselves are in ras.h,
// which includes this.
#pragma once
#include <string>
#include <vector>

#include "platform/win_types.h"

// --- Error codes ------------------------------------------------------------
constexpr DWORD PENDING = 600;
constexpr DWORD ERROR_INVALID_PORT_HANDLE = 601;
constexpr DWORD ERROR_PORT_ALREADY_OPEN = 602;
constexpr DWORD ERROR_BUFFER_TOO_SMALL = 603;
constexpr DWORD ERROR_WRONG_INFO_SPECIFIED = 604;
constexpr DWORD ERROR_DEVICE_DOES_NOT_EXIST = 608;
constexpr DWORD ERROR_DEVICETYPE_DOES_NOT_EXIST = 609;
constexpr DWORD ERROR_PORT_NOT_FOUND = 615;
constexpr DWORD ERROR_ALREADY_DISCONNECTING = 617;
constexpr DWORD ERROR_PORT_DISCONNECTED = 619;
constexpr DWORD ERROR_CANNOT_OPEN_PHONEBOOK = 621;
constexpr DWORD ERROR_CANNOT_LOAD_PHONEBOOK = 622;
constexpr DWORD ERROR_CANNOT_FIND_PHONEBOOK_ENTRY = 623;
constexpr DWORD ERROR_CANNOT_WRITE_PHONEBOOK = 624;
constexpr DWORD ERROR_CORRUPT_PHONEBOOK = 625;
constexpr DWORD ERROR_DISCONNECTION = 628;
constexpr DWORD ERROR_REMOTE_DISCONNECTION = 629;
constexpr DWORD ERROR_HARDWARE_FAILURE = 630;
constexpr DWORD ERROR_USER_DISCONNECTION = 631;
constexpr DWORD ERROR_INVALID_SIZE = 632;
constexpr DWORD ERROR_PORT_NOT_AVAILABLE = 633;
constexpr DWORD ERROR_UNKNOWN = 635;
constexpr DWORD ERROR_REQUEST_TIMEOUT = 638;
constexpr DWORD ERROR_FROM_DEVICE = 651;
constexpr DWORD ERROR_NO_CONNECTION = 668;
constexpr DWORD ERROR_LINE_BUSY = 676;
constexpr DWORD ERROR_NO_ANSWER = 678;
constexpr DWORD ERROR_NO_CARRIER = 679;
constexpr DWORD ERROR_NO_DIALTONE = 680;
constexpr DWORD ERROR_AUTHENTICATION_FAILURE = 691;
constexpr DWORD ERROR_RASMAN_CANNOT_INITIALIZE = 711;
constexpr DWORD ERROR_NO_ISDN_CHANNELS_AVAILABLE = 714;
constexpr DWORD ERROR_PPP_TIMEOUT = 718;
constexpr DWORD ERROR_PPP_REMOTE_TERMINATED = 719;
constexpr DWORD ERROR_PPP_NO_RESPONSE = 721;
constexpr DWORD ERROR_PHONE_NUMBER_TOO_LONG = 723;
constexpr DWORD ERROR_PROJECTION_NOT_COMPLETE = 730;
constexpr DWORD ERROR_PPP_LCP_TERMINATED = 734;
constexpr DWORD ERROR_BAD_PHONE_NUMBER = 749;
constexpr DWORD ERROR_HANGUP_FAILED = 753;
constexpr DWORD ERROR_CANNOT_DO_CUSTOMDIAL = 755;
constexpr DWORD ERROR_DIAL_ALREADY_IN_PROGRESS = 756;

// The device types of the catalogue.
inline constexpr const char* RASDT_Modem = "modem";
inline constexpr const char* RASDT_Isdn = "isdn";
inline constexpr const char* RASDT_PPPoE = "pppoe";

// --- Phone-book entries --------------------------------------------------------
struct RASSUBENTRY {
  std::string szDeviceType;
  std::string szDeviceName;
  std::string szLocalPhoneNumber;
};

// An entry as the phone book holds it. Fields left as they are keep the
// defaults below when the entry is written.
struct RASENTRY {
  DWORD dwCountryID = 49;
  DWORD dwCountryCode = 49;
  std::string szAreaCode;
  bool fUseCountryAndAreaCodes = false;
  std::string szLocalPhoneNumber;
  std::string szDeviceType;
  std::string szDeviceName;
  std::string szDevicePort;  // the port of the device (read only)
  std::string szUserName;
  // Dial mode: 0 one link, 1 every sub-entry (RASEDM_DialAll), 2 as needed.
  DWORD dwDialMode = 0;
  // The links after the first: sub-entry 1 is the entry's own device and
  // number; writing a list replaces the entry's links.
  std::vector<RASSUBENTRY> subEntries;
  std::string szAutodialDll;
  std::string szAutodialFunc;
  std::string szCustomDialDll;
  bool fSwCompression = true;
  bool fIpHeaderCompression = true;
  bool fRemoteDefaultGateway = true;
  bool fModemLights = true;
  bool fTcpIpOnly = true;
  std::string szIpAddress = "0.0.0.0";
  std::string szDnsAddress = "0.0.0.0";
  std::string szDnsAltAddress = "0.0.0.0";
  std::string szWinsAddress = "0.0.0.0";
  std::string szWinsAltAddress = "0.0.0.0";
  DWORD dwRedialCount = 3;
  DWORD dwRedialPause = 60;
  DWORD dwIdleDisconnectSeconds = 0;
};
constexpr DWORD RASEDM_DialAll = 1;
constexpr DWORD RASEDM_DialAsNeeded = 2;
