// What the configuration form decides without a window: the explanation of
// the access data with the provider's fields filled in, the name of the
// connection kind, the password it shows, what closing it stores, and which
// account a successful sign-up chose. The account list is read again before
// each of them, since the sign-up wizard and the maintenance dial-in write the
// stored accounts while the form is open.
#pragma once
#include <string>

#include "engine/dialer_pbk_manager.h"
#include "foundation/dialer_defs.h"

class Log_TLogObject;
class TDefaultIni;

class TDialer_Zugangsdaten {
 public:
  // CurrentUser is the dialer object's account record (not owned, may be
  // null); DialingLog may be null.
  TDialer_Zugangsdaten(Log_TLogObject* DialingLog, RASDef_TRASUser* CurrentUser);

  Log_TLogObject* DialingLog;
  RASDef_TRASUser* CurrentUser;
  // The stored accounts, as last read.
  RASDef_TRASUserList UserList;

  // Reads the stored accounts; a store that cannot be read throws (the list
  // is then empty).
  void LoadUsers();
  // The password stored for ID in the list as last read; '' when the account
  // is not there.
  std::string StoredPassword(const std::string& ID) const;
  // After the sign-up wizard reported a change of account: reads the accounts
  // again and returns the one named by "NewUser", or null (with the reason in
  // the log) when the wizard left none.
  RASDef_TRASUser* LoadNewUser();
  // Stores Password for the account ID (an empty password removes the stored
  // one, so the next connect asks for it). Unless UserChanged the dialer's
  // account record takes it too, so a connect of this program run uses it.
  // A missing account leaves the store alone and writes DebugText to the
  // debug log. Returns whether the account was there.
  bool StorePassword(const std::string& ID, const std::string& Password, bool UserChanged,
                     const std::string& DebugText);
};

// Text 0 of the form's directory with the tags of the provider's fields
// ([Felder] of "Default.ini") filled in; without DefaultIni the tags follow
// the expander's rule for unknown variables.
std::string DialerKonf_ZugangsdatenText(const TDefaultIni* DefaultIni);
// The name of a connection kind as the form shows it.
std::string DialerKonf_ConnectionKindText(TDialerMode Mode);
// Text N of the form's directory.
std::string DialerKonf_Text(int TextID);
