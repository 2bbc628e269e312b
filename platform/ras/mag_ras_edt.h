// TMagRasEdt: the entry editor of the RAS pack. Its fields are the properties
// of one phone-book entry; DefaultProps resets them to the component's
// defaults, GetAllEntryProps reads an entry into them and PutAllEntryProps
// writes them as an entry (0 or a RAS error code). One object belongs to one
// thread at a time; several objects may work on one phone book at once.
//
// Password is taken but never stored: the phone book holds no passwords, the
// dial's password travels with the dial.
#pragma once
#include <string>
#include <vector>

#include "platform/ras/ras.h"

class TMagRasEdt {
 public:
  TMagRasEdt() { DefaultProps(); }

  // The phone book the editor works on (empty: the system's default).
  std::string PhoneBookPath;

  std::string LocalPhoneNumber;
  std::string AreaCode;
  DWORD CountryID = 49;
  DWORD CountryCode = 49;
  bool bUseCountryAndAreaCodes = false;
  std::string DeviceName;
  std::string DeviceType;
  std::string DevicePort;  // read only: the device's port
  std::string UserName;
  std::string Password;  // not stored
  // 0 the first link only, 1 every sub-entry (RASEDM_DialAll), 2 as needed.
  DWORD DialMode = 0;
  // Sub-entries 1..n of a multi-link entry (empty for one link). Sub-entry 1
  // is the entry's first link: written after DeviceName and LocalPhoneNumber,
  // it takes their place.
  std::vector<RASSUBENTRY> SubEntries;
  std::string AutoDialDLL;
  std::string AutoDialFunc;
  std::string CustomDialDll;
  bool bModemLights = true;
  bool bSoftwareCompression = true;
  bool bIpHeaderCompression = true;
  bool bRemoteDefaultGateway = true;
  bool bTcpIpOnly = true;
  std::string IPAddress;
  std::string DNSAddress;
  std::string DNSAltAddress;
  std::string WINSAddress;
  std::string WINSAltAddress;
  DWORD RedialCount = 3;
  DWORD RedialPause = 60;
  DWORD IdleDisconnectSeconds = 0;

  // The component's defaults: TCP/IP as the only protocol, IP header
  // compression and the remote default gateway on, software compression and
  // the modem lights on, the country of the current telephony location
  // (else 49), every address "0.0.0.0", no device, number, user or libraries.
  void DefaultProps();
  DWORD GetAllEntryProps(const std::string& entryName);
  DWORD PutAllEntryProps(const std::string& entryName);
};
