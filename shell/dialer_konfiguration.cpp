/*
 * Reads and saves the stored accounts for the configuration form and looks up its texts.
 * LoadNewUser and StorePassword read the list again themselves, while StoredPassword searches it
 * as it stands, so LoadUsers has to run before it.
 */
#include "shell/dialer_konfiguration.h"

#include <vector>

#include "engine/dialer_settings.h"
#include "foundation/log_file_thread.h"
#include "foundation/sys_utils.h"
#include "foundation/text_db_client.h"

namespace {

const TTextDBLookup GetText(81);

}  // namespace

TDialer_Zugangsdaten::TDialer_Zugangsdaten(Log_TLogObject* DialingLog, RASDef_TRASUser* CurrentUser)
    : DialingLog(DialingLog), CurrentUser(CurrentUser) {}

void TDialer_Zugangsdaten::LoadUsers() { UserList.LoadUsers(cDialDef_BasicPath()); }

std::string TDialer_Zugangsdaten::StoredPassword(const std::string& ID) const {
  // An empty result is ambiguous: the account is missing or has no password stored.
  const RASDef_TRASUser* u = UserList.FindUser(ID);
  return u ? u->Passwd : std::string();
}

RASDef_TRASUser* TDialer_Zugangsdaten::LoadNewUser() {
  LoadUsers();
  std::string newUser;
  RASDef_TRASUserList::LoadNewUser(cDialDef_BasicPath(), newUser);
  // The record belongs to UserList, so don't keep the pointer across another LoadUsers.
  RASDef_TRASUser* u = UserList.FindUser(newUser);
  if (!u) WriteLog(DialingLog, GetText(7));
  return u;
}

bool TDialer_Zugangsdaten::StorePassword(const std::string& ID, const std::string& Password,
                                         bool UserChanged, const std::string& DebugText) {
  // A list that could not be read throws before anything is saved: saving
  // what was read would replace every stored account.
  LoadUsers();
  RASDef_TRASUser* u = UserList.FindUser(ID);
  if (!u) {
    WriteDebugLog(DialingLog, DebugText);
    return false;
  }
  // Changes the record inside UserList, which is why saving the whole list next stores it.
  u->Passwd = Password;
  UserList.SaveUsers(cDialDef_BasicPath());
  // After a change of account, CurrentUser may still describe the previous one and must not
  // receive the new account's password.
  if (!UserChanged && CurrentUser) CurrentUser->Passwd = Password;
  return true;
}

std::string DialerKonf_ZugangsdatenText(const TDefaultIni* DefaultIni) {
  return ExpandFelder(GetText(0), DefaultIni);
}

std::string DialerKonf_ConnectionKindText(TDialerMode Mode) {
  switch (Mode) {
    case dmISDN: return "ISDN Verbindung";
    case dmAnalog: return "Analoge Modemverbindung";
    case dmDSL: return "DSL Breitbandverbindung";
  }
  // Reached just for a value outside the three kinds.
  return "";
}

std::string DialerKonf_Text(int TextID) { return GetText(TextID); }
