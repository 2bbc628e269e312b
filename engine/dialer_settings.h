// The plain settings objects and their persistence: the autostart programs,
// the internal state values, the outside-line digits per connection kind, the
// dialer watch's settings and the provider file "Default.ini".
//
// Every value lives below HKEY_CURRENT_USER in the key cDialDef_BasicPath().
// No object keeps a key open: each load or save opens the registry, reads or
// writes and closes it again. A missing value, or one of another type, reads
// as its default.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include "foundation/comma_text.h"

#include "foundation/dialer_defs.h"
#include "platform/datetime.h"

// Joins two registry key paths with exactly one backslash between them,
// whatever separators they bring at the seam: a base path from "Default.ini"
// may end in one, and a doubled separator names no key at all.
std::string JoinKeyPath(const std::string& base, const std::string& subKey);
// The registry key of a group of settings: the base path joined with SubKey.
std::string SettingsKeyPath(const std::string& subKey);

// Lists in the settings and in "Default.ini" are comma texts: items separated
// by commas; an item holding a blank, a comma or a double quote is enclosed in
// double quotes (inner quotes doubled); when reading, a blank outside quotes
// also ends an item.
// The value of the first "name=value" line whose name equals Name without
// regard to case; empty when there is none.
std::string GetListValue(const std::vector<std::string>& lines, const std::string& name);

// One program started after a dial-in.
class TKV_AutoStartEntry {
 public:
  std::string Path;
  std::string CmdLine;
  std::string DisplayText;
  uint8_t Mode = 0;  // 0 only at the first dial-in of a day, 1 at every dial-in
  TDateTime LastExecuted = 0;

  void Assign(const TKV_AutoStartEntry& source);
  // Key is a full path below HKEY_CURRENT_USER; it is created when missing.
  void SaveToRegistry(const std::string& key) const;
  // False when the key is missing, or "Mode" or "LastExecuted" is missing or
  // not of its type (LastExecuted: 8 bytes of REG_BINARY).
  bool LoadFromRegistry(const std::string& key);
};

// Owns its entries; stored as numbered sub-keys "0" .. Count-1.
class TKV_AutoStartEntryList {
 public:
  TKV_AutoStartEntryList() = default;
  ~TKV_AutoStartEntryList();
  TKV_AutoStartEntryList(const TKV_AutoStartEntryList&) = delete;
  TKV_AutoStartEntryList& operator=(const TKV_AutoStartEntryList&) = delete;

  int Count() const { return static_cast<int>(FItems.size()); }
  TKV_AutoStartEntry* Items(int index) const { return FItems.at(static_cast<size_t>(index)).get(); }
  TKV_AutoStartEntry* operator[](int index) const { return Items(index); }
  // Takes ownership; returns the new entry's index.
  int Add(std::unique_ptr<TKV_AutoStartEntry> entry);
  void Delete(int index);
  // Frees every entry, the last first.
  void Clear();

  // Replaces the key and everything below it with the list, in list order.
  void SaveToRegistry(const std::string& key) const;
  // Leaves the list unchanged when the key is missing. Otherwise the sub-keys
  // are read in the registry's listing order (by name: "10" before "2"), and
  // entries that fail to load are left out.
  void LoadFromRegistry(const std::string& key);

 private:
  std::vector<std::unique_ptr<TKV_AutoStartEntry>> FItems;
};

// The values of the key "internal".
class TDialerInternalSettings {
 public:
  std::string Filename;
  std::string NewUser;  // read only; the sign-up keeps its own "NewUser"
  TDateTime LastFAQCheck = 0;
  bool DialTestOk = true;  // a load of a missing value gives false
  std::string SessionID;
  uint8_t GlobalDialerMode = 0;
  uint8_t GlobalSpeedDown = 0;
  uint8_t GlobalSpeedUp = 0;

  void Load();
  void Save();
  // The 32 characters that follow the set-up name, when Stored is the set-up
  // name, 32 characters and an extension (from its last "." on, possibly
  // none); otherwise the empty text. The set-up name itself is not compared.
  std::string ExtractSessionID(const std::string& stored) const;

 private:
  // What "SessionID" held at the last load, so that a save that leaves the
  // identifier alone writes it back in the form the installation stored.
  std::string FStoredSessionID;
};

// The outside-line digits and the carrier preselection of ISDN and analogue
// modem, below "internal\globalmodedependant". DSL has none.
class TDialerGlobalModeSettings {
 public:
  // The stored "amtziffer" ("@" means none; empty means never set); "@" for DSL.
  std::string ReadAmtziffer(TDialerMode mode) const;
  // ReadAmtziffer with "@" as the empty text.
  std::string GetAmtziffer(TDialerMode mode) const;
  // Whether the digits were ever set ("@" counts; DSL always is).
  bool IsAmtzifferSet(TDialerMode mode) const;
  // Empty digits are stored as "@". Nothing for DSL.
  void SetAmtziffer(TDialerMode mode, const std::string& digits) const;
  std::string GetPreselection(TDialerMode mode) const;
  void SetPreselection(TDialerMode mode, const std::string& prefix) const;
  // The display name of the program-wide connection kind.
  std::string GetCurrentModeName() const;
};

// The program-wide instance.
extern TDialerGlobalModeSettings DialerGlobalModeSettings;

// The dialer watch's settings (key "0190Watch") and its start at log-on.
class TDialer0190WatchSettings {
 public:
  bool Activated = false;
  bool HasBeenActivated = false;  // keeps the on/off state while the kind is DSL
  bool AutoStart = false;         // the log-on entry "Kalvar" exists
  uint8_t Action = 0;             // 0 ask, 1 disconnect, 2 disconnect and delete the entry
  std::string FriendlyNumbers;    // comma text
  std::string BadNumbers;         // comma text

  void Load();
  // With Activated and AutoStart the log-on entry "Kalvar" starts this program
  // with "-watchermode"; otherwise the entry is removed.
  void Save();
};

// The parsed provider file "Default.ini" (never written by the program).
class TDefaultIni {
 public:
  TDefaultIni() { Clear(); }

  // [Anmeldung]
  std::string UserID;
  std::string Passwort;
  std::string Mediacode;
  std::string Sondercode;
  std::string Provider;
  bool ShowQuelle = false;
  std::vector<std::string> InfoURL;
  std::vector<std::string> RegURL;
  std::string StartURL;
  bool ExtendedStartURLInfo = false;
  std::vector<std::string> LoginCountURL;
  std::vector<std::string> DialInLogURL;
  std::string DSLPraefix;
  std::string DSLSuffix;
  bool Neukunde = false;
  // [Support]
  std::string SupportMail;
  // [Feldkennung]
  std::string Feld;
  // Whole sections as "name=value" lines.
  std::vector<std::string> Laenderkennungen;
  std::vector<std::string> Einwahlnummern;
  std::vector<std::string> SubLevel;
  std::vector<std::string> Felder;

  // Empties everything; the Booleans become false.
  void Clear();
  // False, with nothing changed, when the file does not exist.
  bool LoadFromFile(const std::string& fileName);
  // The value of the first [Felder] line named Name (without regard to
  // case); false when there is none.
  bool FelderValue(const std::string& Name, std::string& Value) const;
};

// Text with its variables filled in from the [Felder] of DefaultIni; without
// an ini no variable is known.
std::string ExpandFelder(const std::string& Text, const TDefaultIni* DefaultIni);
