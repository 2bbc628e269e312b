/*
 * Moves the settings objects between memory and the registry and fills the provider settings from
 * an ini file. Full key paths come from SettingsKeyPath. Single values are mostly read through
 * calls that take a path ending in the value name, while groups are written through one opened
 * TRegistry. The autostart list delegates each numbered sub-key to its entry, and the outside-line
 * digits are read from the registry at each call instead of being held. A save whose key cannot be
 * opened returns silently, so callers get no sign of it.
 */
#include "engine/dialer_settings.h"

#include <unistd.h>

#include <algorithm>
#include <climits>

#include "foundation/dialer_rtf_handler.h"
#include "foundation/ini_files.h"
#include "foundation/reg_hdl.h"
#include "foundation/sys_utils.h"
#include "platform/registry/registry.h"
#include "platform/shell/shell.h"

// Has no fields of its own: each call goes to the registry, so a change made through any instance
// shows at the next read.
TDialerGlobalModeSettings DialerGlobalModeSettings;

namespace {

// The log-on entry of the dialer watch.
const char kRunValueName[] = "Kalvar";

// The value name becomes the last path component: "internal" and "Filename" give the base path
// followed by \internal\Filename.
std::string ValuePath(const std::string& subKey, const std::string& name) {
  return SettingsKeyPath(subKey) + "\\" + name;
}

// UTF-8 continuation bytes have the form 10xxxxxx; the mask keeps the two top bits for the
// comparison.
bool IsUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Characters, not bytes: the stored texts are UTF-8.
size_t CharCount(const std::string& s) {
  // Counts lead bytes only, so "äb" (bytes C3 A4 62) has 2 characters although its size is 3.
  size_t n = 0;
  for (char c : s)
    if (!IsUtf8Continuation(c)) ++n;
  return n;
}

// The byte offset of character number Index (the size when past the end).
size_t ByteOffsetOfChar(const std::string& s, size_t index) {
  // chars is the number of characters that began before byte i. For "äb" and index 1, byte 0
  // raises it to 1, byte 1 is skipped and offset 2 is returned.
  size_t chars = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (IsUtf8Continuation(s[i])) continue;
    if (chars == index) return i;
    ++chars;
  }
  return s.size();
}

std::string RunningProgramPath() {
  // readlink writes no terminating zero, so the string is built from the returned length. A
  // failure (-1) gives the empty text.
  char buf[PATH_MAX + 1];
  ssize_t n = ::readlink("/proc/self/exe", buf, PATH_MAX);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// The empty text marks a kind without such settings. Callers must test for it before building a
// path, because an empty sub-key would address a value directly in the base key.
std::string AmtzifferKey(TDialerMode mode) {
  switch (mode) {
    case dmISDN: return "internal\\globalmodedependant\\isdn";
    case dmAnalog: return "internal\\globalmodedependant\\analog";
    default: return std::string();
  }
}

// Keeps only the low eight bits, so an out-of-range registry number wraps instead of being
// refused: 257 becomes 1 and -1 becomes 255.
uint8_t LowByte(int32_t value) { return static_cast<uint8_t>(value & 0xFF); }

}  // namespace

std::string JoinKeyPath(const std::string& base, const std::string& subKey) {
  // end is the length of the base without its trailing backslashes; it reaches 0 for a base that
  // is empty or consists of nothing else.
  size_t end = base.size();
  while (end > 0 && base[end - 1] == '\\') --end;
  // The search gives npos for a sub-key that is empty or all backslashes. Clamping it to the size
  // keeps substr in range and lets the test below recognise "nothing to append".
  const size_t start = std::min(subKey.find_first_not_of('\\'), subKey.size());
  // With one side empty no separator is added, so the result neither begins nor ends with a stray
  // backslash at the seam.
  if (end == 0) return subKey.substr(start);
  if (start == subKey.size()) return base.substr(0, end);
  return base.substr(0, end) + "\\" + subKey.substr(start);
}

std::string SettingsKeyPath(const std::string& subKey) {
  return JoinKeyPath(cDialDef_BasicPath(), subKey);
}

// ---------------------------------------------------------------------------
// Comma texts

std::string GetListValue(const std::vector<std::string>& lines, const std::string& name) {
  for (const std::string& line : lines) {
    // Only the first "=" separates, so "a=b=c" has the name "a" and the value "b=c". Blanks around
    // the name are not trimmed and count in the comparison.
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    if (SameText(line.substr(0, eq), name)) return line.substr(eq + 1);
  }
  return std::string();
}

// ---------------------------------------------------------------------------
// TKV_AutoStartEntry

void TKV_AutoStartEntry::Assign(const TKV_AutoStartEntry& source) {
  Path = source.Path;
  CmdLine = source.CmdLine;
  DisplayText = source.DisplayText;
  Mode = source.Mode;
  LastExecuted = source.LastExecuted;
}

void TKV_AutoStartEntry::SaveToRegistry(const std::string& key) const {
  TRegistry reg;
  reg.RootKey = HKEY_CURRENT_USER;
  if (!reg.OpenKey(key, true)) return;
  reg.WriteString("Path", Path);
  reg.WriteString("CmdLine", CmdLine);
  reg.WriteString("DisplayText", DisplayText);
  reg.WriteInteger("Mode", Mode);
  // LoadFromRegistry accepts this value only as 8 bytes of binary data, so the way it is written
  // and the check there must be changed together.
  reg.WriteDateTime("LastExecuted", LastExecuted);
  reg.CloseKey();
}

bool TKV_AutoStartEntry::LoadFromRegistry(const std::string& key) {
  TRegistry reg(KEY_READ);
  reg.RootKey = HKEY_CURRENT_USER;
  if (!reg.OpenKeyReadOnly(key)) return false;
  // Everything is read into locals first. A wrong type or an exception halfway through then leaves
  // the entry's fields as they were, not a mix of old and new.
  try {
    std::string path = reg.ReadString("Path");
    std::string cmdLine = reg.ReadString("CmdLine");
    std::string displayText = reg.ReadString("DisplayText");
    uint8_t mode = LowByte(reg.ReadInteger("Mode"));
    // Checked before the read, so that a value of another type or length rejects the entry before
    // it is interpreted as a date.
    if (reg.GetDataType("LastExecuted") != TRegDataType::rdBinary ||
        reg.GetDataSize("LastExecuted") != 8)
      return false;
    TDateTime lastExecuted = reg.ReadDateTime("LastExecuted");
    // A damaged date (no number, or beyond any calendar) counts as never
    // started: the program is then due once more and the value written anew.
    if (!IsValidDateTime(lastExecuted)) lastExecuted = 0;
    Path = path;
    CmdLine = cmdLine;
    DisplayText = displayText;
    Mode = mode;
    LastExecuted = lastExecuted;
    return true;
  } catch (const ERegistryException&) {
    // A value of the wrong type: the entry is not usable.
    return false;
  }
}

// ---------------------------------------------------------------------------
// TKV_AutoStartEntryList

TKV_AutoStartEntryList::~TKV_AutoStartEntryList() { Clear(); }

// The entry must not be null, since saving the list dereferences each item.
int TKV_AutoStartEntryList::Add(std::unique_ptr<TKV_AutoStartEntry> entry) {
  FItems.push_back(std::move(entry));
  return Count() - 1;
}

void TKV_AutoStartEntryList::Delete(int index) {
  // The index must lie in 0 to Count-1; unlike Items, nothing checks it here. Later entries move
  // down by one, and pointers to the deleted entry become invalid.
  FItems.erase(FItems.begin() + static_cast<ptrdiff_t>(index));
}

void TKV_AutoStartEntryList::Clear() {
  while (!FItems.empty()) FItems.pop_back();
}

void TKV_AutoStartEntryList::SaveToRegistry(const std::string& key) const {
  {
    // The inner scope ends this registry object before the entries open keys of their own beneath
    // the same path.
    TRegistry reg;
    reg.RootKey = HKEY_CURRENT_USER;
    // Deleting first drops the sub-keys of a longer list saved before.
    reg.DeleteKey(key);
    // Creating the key even for an empty list matters to LoadFromRegistry: it finds the key and
    // clears its list, whereas a missing key would leave the old entries in place.
    reg.CreateKey(key);
  }
  for (int i = 0; i < Count(); ++i)
    FItems[static_cast<size_t>(i)]->SaveToRegistry(key + "\\" + std::to_string(i));
}

void TKV_AutoStartEntryList::LoadFromRegistry(const std::string& key) {
  std::vector<std::string> names;
  {
    TRegistry reg(KEY_READ);
    reg.RootKey = HKEY_CURRENT_USER;
    // Returning before Clear is what keeps the present list when the key is missing.
    if (!reg.OpenKeyReadOnly(key)) return;
    names = reg.GetKeyNames();
    reg.CloseKey();
  }
  Clear();
  // Positions can differ from those saved: with 11 entries the names come as "0", "1", "10", "2",
  // so the entry saved as 10 lands at index 2. The next save numbers the entries anew in this
  // order, closing any gaps left by rejected ones.
  for (const std::string& name : names) {
    auto entry = std::make_unique<TKV_AutoStartEntry>();
    if (entry->LoadFromRegistry(key + "\\" + name)) Add(std::move(entry));
  }
}

// ---------------------------------------------------------------------------
// TDialerInternalSettings

void TDialerInternalSettings::Load() {
  Filename = RegReadString(HKEY_CURRENT_USER, ValuePath("internal", "Filename"), "");
  NewUser = RegReadString(HKEY_CURRENT_USER, ValuePath("internal", "NewUser"), "");
  LastFAQCheck = RegReadFloat(HKEY_CURRENT_USER, ValuePath("internal", "LastFAQCheck"), 0);
  DialTestOk = RegReadBool(HKEY_CURRENT_USER, ValuePath("internal", "DialTestOk"), false);
  // The raw text is kept beside the extracted identifier because Save compares the two to find out
  // whether SessionID was changed.
  FStoredSessionID = RegReadString(HKEY_CURRENT_USER, ValuePath("internal", "SessionID"), "");
  SessionID = ExtractSessionID(FStoredSessionID);
  GlobalDialerMode =
      LowByte(RegReadInteger(HKEY_CURRENT_USER, ValuePath("internal", "GlobalDialerMode"), 0));
  GlobalSpeedDown =
      LowByte(RegReadInteger(HKEY_CURRENT_USER, ValuePath("internal", "GlobalSpeedDown"), 0));
  GlobalSpeedUp =
      LowByte(RegReadInteger(HKEY_CURRENT_USER, ValuePath("internal", "GlobalSpeedUp"), 0));
}

void TDialerInternalSettings::Save() {
  TRegistry reg;
  reg.RootKey = HKEY_CURRENT_USER;
  if (!reg.OpenKey(SettingsKeyPath("internal"), true)) return;
  // The installation stores the identifier framed by the set-up name and an
  // extension, and only that form loads again. An identifier that nobody
  // changed since the load is written back in its stored form, so that a save
  // by another part of the start-up does not lose it for the sign-up.
  std::string session = SessionID;
  // The last condition covers a stored text that does not parse: extraction then gives the empty
  // text, which would equal an empty SessionID and bring the unusable text back.
  if (!FStoredSessionID.empty() && ExtractSessionID(FStoredSessionID) == SessionID &&
      !SessionID.empty())
    session = FStoredSessionID;
  reg.WriteString("Filename", Filename);
  reg.WriteBool("DialTestOk", DialTestOk);
  reg.WriteDateTime("LastFAQCheck", LastFAQCheck);
  reg.WriteString("SessionID", session);
  reg.WriteInteger("GlobalDialerMode", GlobalDialerMode);
  reg.WriteInteger("GlobalSpeedDown", GlobalSpeedDown);
  reg.WriteInteger("GlobalSpeedUp", GlobalSpeedUp);
  reg.CloseKey();
  // Follows the write, so a further Save in the same run compares against what was last written
  // and not against the text from the load.
  FStoredSessionID = session;
}

std::string TDialerInternalSettings::ExtractSessionID(const std::string& stored) const {
  // Lengths are compared in characters. With a set-up name of 5 characters and the extension
  // ".exe", the stored text must have 5 + 32 + 4 = 41 characters, and the identifier is characters
  // 5 to 36.
  const size_t nameLen = CharCount(cDialDef_OrgSetupName());
  size_t dot = stored.find_last_of('.');
  const size_t extLen = dot == std::string::npos ? 0 : CharCount(stored.substr(dot));
  if (CharCount(stored) != nameLen + 32 + extLen) return std::string();
  // substr works in bytes, so both character positions are converted first; a set-up name with an
  // umlaut would otherwise shift the cut.
  size_t from = ByteOffsetOfChar(stored, nameLen);
  size_t to = ByteOffsetOfChar(stored, nameLen + 32);
  return stored.substr(from, to - from);
}

// ---------------------------------------------------------------------------
// TDialerGlobalModeSettings

std::string TDialerGlobalModeSettings::ReadAmtziffer(TDialerMode mode) const {
  std::string key = AmtzifferKey(mode);
  if (key.empty()) return "@";
  return RegReadString(HKEY_CURRENT_USER, ValuePath(key, "amtziffer"), "");
}

std::string TDialerGlobalModeSettings::GetAmtziffer(TDialerMode mode) const {
  std::string digits = ReadAmtziffer(mode);
  return digits == "@" ? std::string() : digits;
}

// Needs the raw text: GetAmtziffer returns the empty text both for "@" and for a value never set,
// and so cannot tell them apart.
bool TDialerGlobalModeSettings::IsAmtzifferSet(TDialerMode mode) const {
  return !ReadAmtziffer(mode).empty();
}

void TDialerGlobalModeSettings::SetAmtziffer(TDialerMode mode, const std::string& digits) const {
  // For a kind without a key the call does nothing, yet IsAmtzifferSet still reports true for it,
  // through the "@" that ReadAmtziffer returns.
  std::string key = AmtzifferKey(mode);
  if (key.empty()) return;
  // "@" tells "no digits" apart from "never set".
  RegWriteString(HKEY_CURRENT_USER, ValuePath(key, "amtziffer"), digits.empty() ? "@" : digits);
}

// There is no marker such as "@" here: never set, set to empty and a kind without a key all read
// as the empty text.
std::string TDialerGlobalModeSettings::GetPreselection(TDialerMode mode) const {
  std::string key = AmtzifferKey(mode);
  if (key.empty()) return std::string();
  return RegReadString(HKEY_CURRENT_USER, ValuePath(key, "preselection"), "");
}

void TDialerGlobalModeSettings::SetPreselection(TDialerMode mode, const std::string& prefix) const {
  std::string key = AmtzifferKey(mode);
  if (key.empty()) return;
  RegWriteString(HKEY_CURRENT_USER, ValuePath(key, "preselection"), prefix);
}

std::string TDialerGlobalModeSettings::GetCurrentModeName() const {
  // Names the program-wide variable, not the member of the same name that TDialerInternalSettings
  // loads and saves.
  return GetConnectionTypeName(::GlobalDialerMode);
}

// ---------------------------------------------------------------------------
// TDialer0190WatchSettings

void TDialer0190WatchSettings::Load() {
  Activated = RegReadBool(HKEY_CURRENT_USER, ValuePath("0190Watch", "Activated"), false);
  HasBeenActivated =
      RegReadBool(HKEY_CURRENT_USER, ValuePath("0190Watch", "HasBeenActivated"), false);
  Action = LowByte(RegReadInteger(HKEY_CURRENT_USER, ValuePath("0190Watch", "Action"), 0));
  FriendlyNumbers = RegReadString(HKEY_CURRENT_USER, ValuePath("0190Watch", "FriendlyNumbers"), "");
  BadNumbers = RegReadString(HKEY_CURRENT_USER, ValuePath("0190Watch", "BadNumbers"),
                             "0190,0191,0192,0193,0900");
  // Not stored under "0190Watch" but derived from the log-on entry itself. After a Save with
  // Activated off, which removes that entry, the next Load therefore gives AutoStart as false.
  AutoStart = !GetAutostartCommand(kRunValueName).empty();
}

void TDialer0190WatchSettings::Save() {
  // Comes before the key is opened, so the log-on entry is updated even when the settings
  // themselves cannot be written.
  if (Activated && AutoStart) {
    // Quoted, so that a program folder with blanks still starts the program.
    SetAutostartCommand(kRunValueName, QuoteArgument(RunningProgramPath()) + " -watchermode");
  } else {
    RemoveAutostartCommand(kRunValueName);
  }
  TRegistry reg;
  reg.RootKey = HKEY_CURRENT_USER;
  if (!reg.OpenKey(SettingsKeyPath("0190Watch"), true)) return;
  reg.WriteBool("Activated", Activated);
  reg.WriteBool("HasBeenActivated", HasBeenActivated);
  reg.WriteInteger("Action", Action);
  reg.WriteString("FriendlyNumbers", FriendlyNumbers);
  reg.WriteString("BadNumbers", BadNumbers);
  reg.CloseKey();
}

// ---------------------------------------------------------------------------
// TDefaultIni

void TDefaultIni::Clear() {
  // The cleared state differs from that of a file lacking the values: LoadFromFile then sets
  // Provider to "0" and Neukunde to true, whereas here they become empty and false.
  UserID.clear();
  Passwort.clear();
  Mediacode.clear();
  Sondercode.clear();
  Provider.clear();
  ShowQuelle = false;
  InfoURL.clear();
  RegURL.clear();
  StartURL.clear();
  ExtendedStartURLInfo = false;
  LoginCountURL.clear();
  DialInLogURL.clear();
  DSLPraefix.clear();
  DSLSuffix.clear();
  Neukunde = false;
  SupportMail.clear();
  Feld.clear();
  Laenderkennungen.clear();
  Einwahlnummern.clear();
  SubLevel.clear();
  Felder.clear();
}

bool TDefaultIni::LoadFromFile(const std::string& fileName) {
  // No Clear is needed after this test, because the assignments below cover the same fields as
  // Clear. A new field must be added to both, or a second load would keep its old value.
  if (!FileExists(fileName)) return false;
  TMemIniFile ini(fileName);
  const std::string a = "Anmeldung";
  UserID = ini.ReadString(a, "UserID", "");
  Passwort = ini.ReadString(a, "Passwort", "");
  Mediacode = ini.ReadString(a, "Mediacode", "");
  Sondercode = ini.ReadString(a, "Sondercode", "");
  Provider = ini.ReadString(a, "Provider", "0");
  ShowQuelle = ini.ReadBool(a, "ShowQuelle", false);
  // Split into a list here, while StartURL below stays one text and keeps any commas it holds.
  InfoURL = CommaTextToStrings(ini.ReadString(a, "InfoURL", ""));
  RegURL = CommaTextToStrings(ini.ReadString(a, "RegURL", ""));
  StartURL = ini.ReadString(a, "StartURL", "");
  ExtendedStartURLInfo = ini.ReadBool(a, "ExtendedStartURLInfo", false);
  LoginCountURL = CommaTextToStrings(ini.ReadString(a, "LoginCountURL", ""));
  DialInLogURL = CommaTextToStrings(ini.ReadString(a, "DialInLogURL", ""));
  DSLPraefix = ini.ReadString(a, "DSLPraefix", "");
  DSLSuffix = ini.ReadString(a, "DSLSuffix", "");
  Neukunde = ini.ReadBool(a, "Neukunde", true);
  SupportMail = ini.ReadString("Support", "SupportMail", "");
  Feld = ini.ReadString("Feldkennung", "Feld", "");
  Laenderkennungen = ini.ReadSectionValues("Länderkennungen");
  Einwahlnummern = ini.ReadSectionValues("Einwahlnummern");
  SubLevel = ini.ReadSectionValues("SubLevel");
  Felder = ini.ReadSectionValues("Felder");
  return true;
}

bool TDefaultIni::FelderValue(const std::string& Name, std::string& Value) const {
  for (const std::string& line : Felder) {
    const size_t eq = line.find('=');
    // A line without "=" is passed over. Value is written only on a match, and the result tells a
    // name with an empty value from one that does not occur.
    if (eq == std::string::npos || !AnsiSameText(line.substr(0, eq), Name)) continue;
    Value = line.substr(eq + 1);
    return true;
  }
  return false;
}

std::string ExpandFelder(const std::string& Text, const TDefaultIni* DefaultIni) {
  std::string result;
  ExpandTemplate(Text, result, [DefaultIni](const std::string& Name, TTagValue& Value) {
    std::string text;
    // The null test comes first, so without an ini each name is reported to ExpandTemplate as
    // unknown.
    if (!DefaultIni || !DefaultIni->FelderValue(Name, text)) return false;
    Value = text;
    return true;
  });
  return result;
}
