// TMagRasCon: the dialing component of the RAS pack, as the RAS connector,
// the device options and the start-up use it. Its properties describe one
// entry and one dial; its operations return 0 or a RAS error code. Every
// property and operation may be used from any thread (each takes the
// component's lock), but one thread's sequence of "set EntryName, read the
// entry" is not protected against another thread changing EntryName meanwhile.
//
// OnStateEvent receives the state notifications of the dials this component
// started, on the main thread, in order. A notification that arrives after
// the component was destroyed is dropped.
#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ras/ras.h"
#include "platform/tapi/tapi.h"

struct TMagRasConnection {
  HRASCONN Handle = 0;
  std::string EntryName;
  std::string DeviceName;
  std::string DeviceType;
  std::string Phonebook;
};

struct TRasStateEvent {
  HRASCONN ConnHandle = 0;
  DWORD State = 0;     // RASCS_...
  DWORD Error = 0;     // 0, or the RAS error code
  DWORD SubEntry = 0;  // the link the state belongs to (0: the whole connection)
};

class TMagRasCon;
using TRasStateEventHandler = std::function<void(TMagRasCon& sender, const TRasStateEvent& event)>;

class TMagRasCon {
 public:
  TMagRasCon();
  ~TMagRasCon();
  TMagRasCon(const TMagRasCon&) = delete;
  TMagRasCon& operator=(const TMagRasCon&) = delete;

  // --- Properties ---------------------------------------------------------
  std::string EntryName() const;
  void SetEntryName(const std::string& v);
  // Dialled in place of the entry's number (the dialable string).
  std::string PhoneNumber() const;
  void SetPhoneNumber(const std::string& v);
  // The entry's own number (what is written to the phone book).
  std::string LocalPhoneNumber() const;
  void SetLocalPhoneNumber(const std::string& v);
  std::string UserName() const;
  void SetUserName(const std::string& v);
  std::string Password() const;
  void SetPassword(const std::string& v);
  // 0: every sub-entry (with dial mode 1), n: sub-entry n only.
  DWORD SubEntry() const;
  void SetSubEntry(DWORD v);
  DWORD DialMode() const;
  void SetDialMode(DWORD v);
  // The entry's device, as GetEntryProps reads it.
  std::string DeviceName() const;
  std::string DeviceType() const;
  std::string DevicePort() const;
  // The phone book the dial uses (empty: the system's default).
  std::string PhoneBookPath() const;
  void SetPhoneBookPath(const std::string& v);
  void SetOnStateEvent(TRasStateEventHandler handler);

  // --- The RAS library ----------------------------------------------------
  // True when dial-up networking can be used (MagLoadRasApi).
  bool TestRAS();
  // The product version of the RAS library and its description (empty when
  // dial-up networking cannot be used).
  std::string DUNVersion();
  std::string DUNInfo();
  // The system's text of a RAS error code; empty when it has none.
  std::string GetErrorString(DWORD code);

  // --- Devices ------------------------------------------------------------
  // Reads the device catalogue; the two lists keep their old contents on an error.
  DWORD GetDeviceList();
  std::vector<std::string> DeviceNameList() const;
  std::vector<std::string> DeviceTypeList() const;

  // --- Phone book -------------------------------------------------------------
  // Reads the entry names (in the file's order) into PhoneBookEntries; broken
  // sections go to PhoneBookErrors.
  DWORD GetPhoneBookEntries();
  std::vector<std::string> PhoneBookEntries() const;
  std::vector<std::string> PhoneBookErrors() const;
  // Reads the entry named by EntryName: LocalPhoneNumber, DeviceName,
  // DeviceType, DevicePort, UserName, DialMode.
  DWORD GetEntryProps();
  // Reads the entry's dial settings: LocalPhoneNumber, DeviceName, UserName
  // and DialMode.
  DWORD GetDialProps();
  // Deletes the entry named by EntryName.
  DWORD DeleteEntry();

  // --- Dialing ----------------------------------------------------------------
  // The telephony translation of a number (line device 0, API version 1.4;
  // the line application is initialised on first use): 0 and the dialable
  // string, or the telephony error code.
  LONG TranslateNumber(const std::string& number, std::string* dialable);
  // Starts an asynchronous dial of EntryName with PhoneNumber, UserName,
  // Password and SubEntry; ConnectEx passes dial extensions without options
  // and PhoneBookPath, Connect passes neither (Windows 9x).
  DWORD ConnectEx(HRASCONN* handle);
  DWORD Connect(HRASCONN* handle);
  // Hangs up a connection.
  DWORD DisconnectEx(HRASCONN handle);

  // --- Connections ------------------------------------------------------------
  DWORD GetConnections();
  std::vector<TMagRasConnection> Connections() const;
  // The status of a connection. ConnectState is set to 601 (invalid port
  // handle) before the query, so after a failed query it reads 601.
  DWORD CurrentStatusEx(HRASCONN handle);
  DWORD ConnectState() const;
  DWORD ConnectError() const;
  std::string ConnectPhoneNr() const;
  // The IP projection of a connection: ClientIP and ServerIP.
  DWORD GetIPAddress(HRASCONN handle);
  std::string ClientIP() const;
  std::string ServerIP() const;
  // The PPP result of a connection: PPPError and PPPReplyMessage.
  DWORD GetPPPResult(HRASCONN handle);
  DWORD PPPError() const;
  std::string PPPReplyMessage() const;

  // What the notifications of its dials reach (internal).
  struct Shared;

 private:
  DWORD Dial(bool extensions, HRASCONN* handle);

  mutable std::recursive_mutex m_;
  std::shared_ptr<Shared> shared_;
  uintptr_t callbackId_ = 0;
  std::string entryName_, phoneNumber_, localPhoneNumber_, userName_, password_;
  DWORD subEntry_ = 1, dialMode_ = 0;
  std::string deviceName_, deviceType_, devicePort_, phoneBookPath_;
  std::vector<std::string> deviceNames_, deviceTypes_;
  std::vector<std::string> entries_, entryErrors_;
  std::vector<TMagRasConnection> connections_;
  DWORD connectState_ = 0, connectError_ = 0;
  std::string connectPhoneNr_;
  std::string clientIP_, serverIP_;
  DWORD pppError_ = 0;
  std::string pppReply_;
  HLINEAPP lineApp_ = 0;
};

// The process-wide instance, created on first use.
TMagRasCon& MagRasConGlobal();
