/*
 * Moves mail server and account data between memory and two stores: predefined servers come from
 * an ini file with one section per server, while accounts and handler settings go to and from the
 * registry. An account record is a group of registry values whose names join the record's index
 * and a letter, so loading and saving must agree on the letters. SetRegBasePaths sets the base
 * that the registry calls after it work on; each load or save function therefore sets it first.
 * The allowed connection kinds are stored as a comma list and held in memory as bits.
 */
#include "mail/mail_server.h"

#include "foundation/dialer_defs.h"
#include "foundation/ini_files.h"
#include "foundation/p_wort.h"
#include "foundation/reg_hdl.h"
#include "foundation/sys_utils.h"

namespace {

// A comma list as the settings files write it: commas and unquoted blanks
// separate entries, double quotes group (a doubled quote stands for one).
std::vector<std::string> SplitCommaText(const std::string& text) {
  // Each pass of the loop yields one entry, then steps over blanks and at most one comma. So a,,b
  // gives three entries with an empty one in the middle, while a trailing comma adds none. Empty
  // or blank text gives an empty result.
  std::vector<std::string> out;
  size_t i = 0;
  auto skipBlanks = [&] {
    while (i < text.size() && static_cast<unsigned char>(text[i]) <= ' ') ++i;
  };
  skipBlanks();
  while (i < text.size()) {
    std::string entry;
    if (text[i] == '"') {
      ++i;
      while (i < text.size()) {
        if (text[i] == '"') {
          // Inside quotes, "a""b" yields a"b as one entry. An opening quote without its partner
          // takes the rest of the text.
          if (i + 1 < text.size() && text[i + 1] == '"') {
            entry += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        entry += text[i++];
      }
    } else {
      while (i < text.size() && text[i] != ',' && static_cast<unsigned char>(text[i]) > ' ')
        entry += text[i++];
    }
    out.push_back(entry);
    skipBlanks();
    if (i < text.size() && text[i] == ',') {
      ++i;
      skipBlanks();
    }
  }
  return out;
}

// Record 0 keeps its title under "0a", record 12 its connection kinds under "12q".
std::string ValueName(int index, char letter) { return std::to_string(index) + letter; }

// SaveToRegistry deletes this whole range of letters from the old records. A field stored under a
// letter past 'q' needs kLastLetter raised too, or its values stay behind when the list shrinks.
constexpr char kFirstLetter = 'a';
constexpr char kLastLetter = 'q';

}  // namespace

// ---------------------------------------------------------------------------

void TMailServer::Assign(const TMailServer& Source) {
  // Fields are copied one by one, so a new field must be added here as well, or the account copies
  // that the jobs work on lose it.
  Name = Source.Name;
  ServerType = Source.ServerType;
  Host = Source.Host;
  Connections = Source.Connections;
  Port = Source.Port;
  SecurePort = Source.SecurePort;
  Timeout = Source.Timeout;
}

void TMailServer::SetConnectionsText(const std::string& Text) {
  // Starting from 0 makes the text replace the earlier kinds instead of adding to them:
  // "normal,ssl" gives 0x01 | 0x02 = 0x03, an empty text gives 0.
  Connections = 0;
  for (const std::string& entry : SplitCommaText(Text)) {
    if (SameText(entry, "normal")) Connections |= ConnectionNormal;
    if (SameText(entry, "ssl")) Connections |= ConnectionSSL;
  }
}

// The order is fixed, so 0x03 is written as "normal,ssl" whichever way round it was read; 0
// becomes an empty text, which SetConnectionsText turns back into 0.
std::string TMailServer::GetConnectionsText() const {
  std::string text;
  if (Connections & ConnectionNormal) text = "normal";
  if (Connections & ConnectionSSL) text += text.empty() ? "ssl" : ",ssl";
  return text;
}

// These values hold for an account created in the program. LoadFromRegistry overwrites Port and
// Timeout with fallbacks of its own (0 and 30000) when a record lacks them.
TMailServerAccount::TMailServerAccount() {
  Active = true;
  ServerType = POP3;
  Port = 110;
  SecurePort = 995;
  Timeout = 60000;
}

void TMailServerAccount::Assign(const TMailServerAccount& Source) {
  TMailServer::Assign(Source);
  Title = Source.Title;
  Active = Source.Active;
  UserName = Source.UserName;
  Password = Source.Password;
  AskedPassword = Source.AskedPassword;
  UseSSL = Source.UseSSL;
  Predefined = Source.Predefined;
  LinkClient = Source.LinkClient;
  ClientClass = Source.ClientClass;
  ClientPath = Source.ClientPath;
  ClientParams = Source.ClientParams;
  WebmailerURL = Source.WebmailerURL;
}

// ---------------------------------------------------------------------------

bool TMailServerList::LoadFromFile(const std::string& FileName) {
  if (!FileExists(FileName)) return false;
  Clear();
  TMemIniFile ini(FileName);
  for (const std::string& section : ini.ReadSections()) {
    auto server = std::make_unique<TMailServer>();
    server->Name = section;
    server->Host = ini.ReadString(section, "serverURL", "");
    std::string typ = ini.ReadString(section, "serverTyp", "");
    // Any other text, a missing entry included, means POP3.
    server->ServerType = SameText(typ, "imap") ? IMAP : POP3;
    server->Port = ini.ReadInteger(section, "port", 110);
    server->SecurePort = ini.ReadInteger(section, "secureport", 993);
    server->Timeout = ini.ReadInteger(section, "timeout", 60);
    // A section without this entry allows both kinds, whereas an account record without its 'q'
    // value allows none.
    server->SetConnectionsText(ini.ReadString(section, "connections", "normal,ssl"));
    Add(std::move(server));
  }
  return true;
}

// ---------------------------------------------------------------------------

TMailServerAccount* TMailServerAccountList::Add(std::unique_ptr<TMailServerAccount> Account) {
  // The account lives on the heap, so the returned pointer stays valid while the vector grows. It
  // ends with Clear or with the list itself.
  FItems.push_back(std::move(Account));
  return FItems.back().get();
}

// Replaces the whole list, so pointers to the earlier accounts are dead afterwards. A missing
// "count" reads as 0 and leaves the list empty.
void TMailServerAccountList::LoadFromRegistry(const std::string& Path) {
  Clear();
  SetRegBasePaths(Path, Path);
  int32_t count = UserRegReadInteger("count", 0);
  const TMailClientList& clients = MailClientList();
  for (int i = 0; i < count; ++i) {
    auto a = std::make_unique<TMailServerAccount>();
    a->Title = UserRegReadString(ValueName(i, 'a'), "");
    // The registry holds 1 for POP3 and 2 for IMAP, not the enum's 0 and 1; SaveToRegistry writes
    // the same pair.
    a->ServerType = UserRegReadInteger(ValueName(i, 'b'), 1) == 2 ? IMAP : POP3;
    a->Host = UserRegReadString(ValueName(i, 'c'), "");
    a->Port = UserRegReadInteger(ValueName(i, 'd'), 0);
    a->Timeout = UserRegReadInteger(ValueName(i, 'e'), 30000);
    a->UserName = UserRegReadString(ValueName(i, 'f'), "");
    // The key must be the one SaveToRegistry scrambles with, or stored passwords do not come back
    // as they were.
    a->Password =
        UnscramblePassword(cDialDef_PasswordKey(), UserRegReadString(ValueName(i, 'g'), ""));
    a->UseSSL = UserRegReadBool(ValueName(i, 'h'), false);
    a->LinkClient = UserRegReadBool(ValueName(i, 'i'), true);
    // The launcher class is stored by name because a pointer means nothing in the next run; an
    // account without one is saved with an empty name.
    a->ClientClass = clients.FindByClassName(UserRegReadString(ValueName(i, 'j'), ""));
    a->ClientPath = UserRegReadString(ValueName(i, 'k'), "");
    a->ClientParams = UserRegReadString(ValueName(i, 'l'), "");
    a->WebmailerURL = UserRegReadString(ValueName(i, 'm'), "");
    a->Active = UserRegReadBool(ValueName(i, 'n'), true);
    a->Name = UserRegReadString(ValueName(i, 'o'), "");
    a->Predefined = UserRegReadBool(ValueName(i, 'p'), true);
    a->SetConnectionsText(UserRegReadString(ValueName(i, 'q'), ""));
    Add(std::move(a));
  }
}

void TMailServerAccountList::SaveToRegistry(const std::string& Path) const {
  SetRegBasePaths(Path, Path);
  // The old records go first, by the count still in the registry. When the list shrinks from 5
  // accounts to 3, the values "3a" to "4q" would otherwise stay behind.
  int32_t oldCount = UserRegReadInteger("count", 0);
  for (int i = 0; i < oldCount; ++i)
    for (char letter = kFirstLetter; letter <= kLastLetter; ++letter)
      UserRegDeleteValue(ValueName(i, letter));
  UserRegWriteInteger("count", Count());
  for (int i = 0; i < Count(); ++i) {
    const TMailServerAccount& a = *Get(i);
    UserRegWriteString(ValueName(i, 'a'), a.Title);
    UserRegWriteInteger(ValueName(i, 'b'), a.ServerType == IMAP ? 2 : 1);
    UserRegWriteString(ValueName(i, 'c'), a.Host);
    UserRegWriteInteger(ValueName(i, 'd'), a.Port);
    UserRegWriteInteger(ValueName(i, 'e'), a.Timeout);
    UserRegWriteString(ValueName(i, 'f'), a.UserName);
    UserRegWriteString(ValueName(i, 'g'), ScramblePassword(cDialDef_PasswordKey(), a.Password));
    UserRegWriteBool(ValueName(i, 'h'), a.UseSSL);
    UserRegWriteBool(ValueName(i, 'i'), a.LinkClient);
    UserRegWriteString(ValueName(i, 'j'), a.ClientClass ? a.ClientClass->ClassName : std::string());
    UserRegWriteString(ValueName(i, 'k'), a.ClientPath);
    UserRegWriteString(ValueName(i, 'l'), a.ClientParams);
    UserRegWriteString(ValueName(i, 'm'), a.WebmailerURL);
    UserRegWriteBool(ValueName(i, 'n'), a.Active);
    UserRegWriteString(ValueName(i, 'o'), a.Name);
    UserRegWriteBool(ValueName(i, 'p'), a.Predefined);
    UserRegWriteString(ValueName(i, 'q'), a.GetConnectionsText());
  }
}

// ---------------------------------------------------------------------------

std::string MailHandlerRegPath() {
  // The separator is added only where the base path lacks one, so a base with or without a
  // trailing backslash leads to the same key.
  std::string path = cDialDef_BasicPath();
  if (path.empty() || path.back() != '\\') path += '\\';
  return path + "MailHandler";
}

std::string MailAccountsRegPath() { return MailHandlerRegPath() + "\\Accounts"; }

// The fallbacks here repeat the defaults in TMailHandlerSettings; a change to one needs the same
// change in the other.
void LoadMailHandlerSettings(TMailHandlerSettings& Settings) {
  std::string path = MailHandlerRegPath();
  SetRegBasePaths(path, path);
  Settings.Active = UserRegReadBool("Active", true);
  Settings.Interval = UserRegReadInteger("Interval", 600);
  Settings.AllowDial = UserRegReadBool("AllowDial", false);
  Settings.PlaySound = UserRegReadBool("PlaySound", false);
  Settings.SoundFile = UserRegReadString("SoundFile", "");
  Settings.ShowWindow = UserRegReadBool("ShowWindow", true);
  Settings.HideWindow = UserRegReadBool("HideWindow", true);
  Settings.Fadeout = UserRegReadBool("Fadeout", true);
}

// The value names must match those LoadMailHandlerSettings reads, or a saved setting falls back to
// its default at the next load.
void SaveMailHandlerSettings(const TMailHandlerSettings& Settings) {
  std::string path = MailHandlerRegPath();
  SetRegBasePaths(path, path);
  UserRegWriteBool("Active", Settings.Active);
  UserRegWriteInteger("Interval", Settings.Interval);
  UserRegWriteBool("AllowDial", Settings.AllowDial);
  UserRegWriteBool("PlaySound", Settings.PlaySound);
  UserRegWriteString("SoundFile", Settings.SoundFile);
  UserRegWriteBool("ShowWindow", Settings.ShowWindow);
  UserRegWriteBool("HideWindow", Settings.HideWindow);
  UserRegWriteBool("Fadeout", Settings.Fadeout);
}
