/*
 * Copies the properties of one phone-book entry field by field between the editor and a RASENTRY,
 * which the RAS library reads from or writes to the phone book. A caller starts with DefaultProps
 * or GetAllEntryProps, changes fields and ends with PutAllEntryProps, which writes the whole set
 * and not just the changes. A property added to the editor therefore belongs in all three methods:
 * left out of PutAllEntryProps, it would be saved with the default of RASENTRY.
 */
#include "platform/ras/mag_ras_edt.h"

#include "platform/tapi/tapi.h"

void TMagRasEdt::DefaultProps() {
  std::string book = PhoneBookPath;
  // A fresh RASENTRY supplies the flags, addresses and redial values, so the editor and the
  // library share one set of defaults.
  RASENTRY d;
  TapiLocation loc;
  // The one country number serves as both ID and code: a location with 43 sets both to 43.
  DWORD country = TapiGetCurrentLocation(&loc) ? loc.country : 49;
  // The phone book is not a property of the entry and survives the reset.
  PhoneBookPath = book;
  LocalPhoneNumber.clear();
  AreaCode.clear();
  CountryID = CountryCode = country;
  bUseCountryAndAreaCodes = false;
  DeviceName.clear();
  DeviceType.clear();
  DevicePort.clear();
  UserName.clear();
  Password.clear();
  DialMode = 0;
  SubEntries.clear();
  AutoDialDLL.clear();
  AutoDialFunc.clear();
  CustomDialDll.clear();
  bModemLights = d.fModemLights;
  bSoftwareCompression = d.fSwCompression;
  bIpHeaderCompression = d.fIpHeaderCompression;
  bRemoteDefaultGateway = d.fRemoteDefaultGateway;
  bTcpIpOnly = d.fTcpIpOnly;
  IPAddress = d.szIpAddress;
  DNSAddress = d.szDnsAddress;
  DNSAltAddress = d.szDnsAltAddress;
  WINSAddress = d.szWinsAddress;
  WINSAltAddress = d.szWinsAltAddress;
  RedialCount = d.dwRedialCount;
  RedialPause = d.dwRedialPause;
  IdleDisconnectSeconds = d.dwIdleDisconnectSeconds;
}

DWORD TMagRasEdt::GetAllEntryProps(const std::string& entryName) {
  RASENTRY e;
  DWORD rc = RasGetEntryProperties(PhoneBookPath.c_str(), entryName, &e);
  // On an error the fields still hold what they held before the call.
  if (rc) return rc;
  LocalPhoneNumber = e.szLocalPhoneNumber;
  AreaCode = e.szAreaCode;
  CountryID = e.dwCountryID;
  CountryCode = e.dwCountryCode;
  bUseCountryAndAreaCodes = e.fUseCountryAndAreaCodes;
  DeviceName = e.szDeviceName;
  DeviceType = e.szDeviceType;
  DevicePort = e.szDevicePort;
  UserName = e.szUserName;
  // Cleared, so that a password typed for another entry does not stay with this one.
  Password.clear();
  DialMode = e.dwDialMode;
  SubEntries = e.subEntries;
  AutoDialDLL = e.szAutodialDll;
  AutoDialFunc = e.szAutodialFunc;
  CustomDialDll = e.szCustomDialDll;
  bModemLights = e.fModemLights;
  bSoftwareCompression = e.fSwCompression;
  bIpHeaderCompression = e.fIpHeaderCompression;
  bRemoteDefaultGateway = e.fRemoteDefaultGateway;
  bTcpIpOnly = e.fTcpIpOnly;
  IPAddress = e.szIpAddress;
  DNSAddress = e.szDnsAddress;
  DNSAltAddress = e.szDnsAltAddress;
  WINSAddress = e.szWinsAddress;
  WINSAltAddress = e.szWinsAltAddress;
  RedialCount = e.dwRedialCount;
  RedialPause = e.dwRedialPause;
  IdleDisconnectSeconds = e.dwIdleDisconnectSeconds;
  return 0;
}

DWORD TMagRasEdt::PutAllEntryProps(const std::string& entryName) {
  // DevicePort and Password are not passed on; RasSetEntryProperties finds the port by the device
  // name.
  RASENTRY e;
  e.szLocalPhoneNumber = LocalPhoneNumber;
  e.szAreaCode = AreaCode;
  e.dwCountryID = CountryID;
  e.dwCountryCode = CountryCode;
  e.fUseCountryAndAreaCodes = bUseCountryAndAreaCodes;
  e.szDeviceName = DeviceName;
  e.szDeviceType = DeviceType;
  e.szUserName = UserName;
  e.dwDialMode = DialMode;
  e.subEntries = SubEntries;
  e.szAutodialDll = AutoDialDLL;
  e.szAutodialFunc = AutoDialFunc;
  e.szCustomDialDll = CustomDialDll;
  e.fModemLights = bModemLights;
  e.fSwCompression = bSoftwareCompression;
  e.fIpHeaderCompression = bIpHeaderCompression;
  e.fRemoteDefaultGateway = bRemoteDefaultGateway;
  e.fTcpIpOnly = bTcpIpOnly;
  e.szIpAddress = IPAddress;
  e.szDnsAddress = DNSAddress;
  e.szDnsAltAddress = DNSAltAddress;
  e.szWinsAddress = WINSAddress;
  e.szWinsAltAddress = WINSAltAddress;
  e.dwRedialCount = RedialCount;
  e.dwRedialPause = RedialPause;
  e.dwIdleDisconnectSeconds = IdleDisconnectSeconds;
  // Device names and line breaks are checked in there, so the fields go over as they are.
  return RasSetEntryProperties(PhoneBookPath.c_str(), entryName, e);
}
