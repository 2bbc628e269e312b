/*
 * Guards against costly dial-in numbers in two ways: CheckNewConnection judges a connection just
 * made, and CheckPhoneBook compares the phone book with the snapshot last accepted. Both first
 * call IsActivated, which reloads Settings, and then rate numbers through IsUncriticalNumber. That
 * test combines the user's two number lists with the provider numbers in T0190TimeTable. What
 * follows from an answer is carried out through the three callbacks, each of which may be empty,
 * while Settings and the snapshot remember the user's decisions.
 */
#include "watch/null190_watch.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "engine/dialer_pbk_manager.h"
#include "foundation/comma_text.h"
#include "foundation/dialer_defs.h"
#include "foundation/file_hdl.h"
#include "foundation/path_help.h"
#include "foundation/sys_utils.h"
#include "foundation/text_db_client.h"
#include "platform/ui/ui.h"
#include "watch/comparison_phone_book.h"
#include "watch/null190_watch_dialogs.h"

namespace {

// Drops spaces only; tabs, hyphens and brackets stay. "0190 12 34" becomes "01901234".
std::string RemoveBlanks(const std::string& s) {
  std::string r;
  r.reserve(s.size());
  for (char c : s)
    if (c != ' ') r += c;
  return r;
}

bool LessNoCase(const std::string& a, const std::string& b) { return LowerCase(a) < LowerCase(b); }

// The value part of a "name=value" line.
std::string ValueOf(const std::string& line) {
  // Splits at the first "=", so "a=b=c" gives "b=c"; a line without one gives an empty string.
  const auto eq = line.find('=');
  return eq == std::string::npos ? std::string() : line.substr(eq + 1);
}

}  // namespace

// ---------------------------------------------------------------------------

bool MatchesTail(const std::string& A, const std::string& B, std::string& Rest) {
  // Compares as many characters as the shorter string has, from the end. A "5551234" and B
  // "05551234" agree in 7 characters and leave Rest "0"; if B is the shorter one, Rest becomes
  // empty. Rest is written only on a match.
  const size_t n = std::min(A.size(), B.size());
  if (!SameText(A.substr(A.size() - n), B.substr(B.size() - n))) return false;
  Rest = B.substr(0, B.size() - n);
  return true;
}

// Parses and rebuilds the whole list instead of appending text, so the comma-text functions decide
// how the item is written. Duplicates are not filtered.
std::string AddToCommaList(const std::string& List, const std::string& Item) {
  std::vector<std::string> items = CommaTextToStrings(List);
  items.push_back(Item);
  return StringsToCommaText(items);
}

// ---------------------------------------------------------------------------
// T0190TimeTable

void T0190TimeTable::AddSorted(const std::string& s) {
  // The binary search needs strings_ sorted by LessNoCase at all times. An entry that is equal
  // apart from case is dropped.
  auto it = std::lower_bound(strings_.begin(), strings_.end(), s, LessNoCase);
  if (it != strings_.end() && SameText(*it, s)) return;
  strings_.insert(it, s);
}

// Reads the dial-in tables and Default.ini anew and replaces the list. File name and date are
// noted so that FileChanged can tell later whether the tables are out of date.
void T0190TimeTable::Rebuild() {
  RASDef_TConnectionList tables;
  std::string message;
  Valid = tables.LoadDialInTables(message);
  FileName = tables.TimeTableFile;
  FileDate = GetFileDateTime(FileName);

  strings_.clear();
  for (int i = 0; i < tables.Count(); ++i) {
    std::vector<std::string> numbers;
    tables.Items(i)->AddNumbers(numbers);
    for (const auto& n : numbers) AddSorted(n);
  }
  TDefaultIni defaults;
  defaults.LoadFromFile(GetProgramFileName("Default.ini"));
  for (const auto& line : defaults.Einwahlnummern) AddSorted(ValueOf(line));

  // Numbers that only become equal without their blanks both stay.
  for (auto& s : strings_) s = RemoveBlanks(s);
  // Removing blanks can upset the order: "01 9" sorts before "011", but "019" comes after it.
  std::stable_sort(strings_.begin(), strings_.end(), LessNoCase);
}

bool T0190TimeTable::FileChanged() const {
  std::error_code ec;
  // A missing file counts as changed, so EnsureLoaded tries to load again on each call.
  if (!std::filesystem::exists(FileName, ec)) return true;
  return GetFileDateTime(FileName) != FileDate;
}

bool T0190TimeTable::EnsureLoaded() {
  // Valid is tested first because FileName has a meaning only after a Rebuild.
  if (Valid && !FileChanged()) return true;
  Rebuild();
  return Valid;
}

// ---------------------------------------------------------------------------
// TNull190Watch

TNull190Watch::TNull190Watch(TSetDefaultEntry OnSetDefaultEntry, TDeleteEntry OnDeleteEntry,
                             TDisconnect OnDisconnect)
    : OnSetDefaultEntry(std::move(OnSetDefaultEntry)),
      OnDeleteEntry(std::move(OnDeleteEntry)),
      OnDisconnect(std::move(OnDisconnect)) {
  Settings.Load();
}

TNull190Watch::TNull190Watch(const TDialCtrl_WatchCallbacks& Callbacks)
    : TNull190Watch(Callbacks.SetDefaultEntry, Callbacks.DeletePhoneBookEntry,
                    Callbacks.DisconnectConnection) {}

TNull190Watch::~TNull190Watch() = default;

std::unique_ptr<TDialCtrl_Watch> MakeNull190Watch(const TDialCtrl_WatchCallbacks& Callbacks) {
  return std::make_unique<TNull190Watch>(Callbacks);
}

bool TNull190Watch::IsActivated() {
  // Reloaded on every call so that changes saved on the settings page take effect at once. The
  // number lists used by the checks are refreshed by this as well.
  Settings.Load();
  return Settings.Activated;
}

// Finds the first field whose key is "provider" in any case. Without one the result is empty, and
// the message title starts with no name.
std::string TNull190Watch::GetProviderName() {
  TDefaultIni defaults;
  defaults.LoadFromFile(GetProgramFileName("Default.ini"));
  for (const auto& line : defaults.Felder) {
    const auto eq = line.find('=');
    if (eq != std::string::npos && SameText(line.substr(0, eq), "provider"))
      return line.substr(eq + 1);
  }
  return "";
}

bool TNull190Watch::ContainsBadNumber(const std::string& Text) const {
  const std::string text = RemoveBlanks(Text);
  const std::vector<std::string> items = CommaTextToStrings(Settings.BadNumbers);
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    std::string item = RemoveBlanks(*it);
    if (item.empty()) continue;
    // One leading zero is dropped so that numbers with a country code are found too: "0190"
    // becomes "190", which occurs in "+49190123".
    if (item[0] == '0') item.erase(0, 1);
    if (text.find(item) != std::string::npos) return true;
  }
  return false;
}

bool TNull190Watch::IsFriendlyNumber(const std::string& Number) const {
  const std::string number = RemoveBlanks(Number);
  const std::vector<std::string> items = CommaTextToStrings(Settings.FriendlyNumbers);
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    std::string rest;
    // What precedes the matching tail must not be suspicious itself. With "5551234" as friendly
    // and "0190" as bad number, "05551234" leaves "0" and passes, while "01905551234" leaves
    // "0190" and does not.
    if (MatchesTail(RemoveBlanks(*it), number, rest) && !ContainsBadNumber(rest)) return true;
  }
  return false;
}

bool TNull190Watch::IsProviderNumber(const std::string& Number) {
  std::string n = Number;
  // Removes a single leading character that is no digit, as in "+49123", which becomes "49123".
  if (!n.empty() && !(n[0] >= '0' && n[0] <= '9')) n.erase(0, 1);
  n = RemoveBlanks(n);
  // Without valid tables no number is taken for a provider's.
  if (!TimeTable.EnsureLoaded()) return false;
  for (int i = 0; i < TimeTable.Count(); ++i) {
    std::string rest;
    if (MatchesTail(TimeTable.Strings(i), n, rest) && !ContainsBadNumber(rest)) return true;
  }
  return false;
}

// A friendly number wins even if it contains a bad one. The provider tables come last, so they are
// loaded only for numbers that look suspicious.
bool TNull190Watch::IsUncriticalNumber(const std::string& Number) {
  if (IsFriendlyNumber(Number)) return true;
  if (!ContainsBadNumber(Number)) return true;
  return IsProviderNumber(Number);
}

void TNull190Watch::CheckNewConnection(const std::string& Number, int32_t ConnectionID,
                                       const std::string& EntryName) {
  CurrentConnectionID = ConnectionID;
  // IsActivated has to come first, as it loads the lists that IsUncriticalNumber reads.
  if (!IsActivated() || IsUncriticalNumber(Number)) return;
  auto& dialogs = Null190WatchDialogs();
  const std::string head = "Verbindung mit der kritischen Nummer:\r'" + Number + "'\r";
  // The dialogs run message loops, so a later check may start meanwhile: act
  // only on this check's own ConnectionID, never on CurrentConnectionID.
  switch (Settings.Action) {
    case 1:
      // Only what really happened is reported as done.
      if (OnDisconnect) {
        OnDisconnect(ConnectionID, false);
        dialogs.Info(0, head + "wurde getrennt!");
      }
      break;
    case 2:
      if (OnDisconnect) {
        // Passes true where the other branches pass false: here the entry goes together with the
        // connection.
        OnDisconnect(ConnectionID, true);
        dialogs.Info(0, head + "wurde getrennt und aus dem Telefonbuch gelöscht!");
      }
      break;
    case 0:
      if (dialogs.IdleDisconnect(0, Number)) {
        if (OnDisconnect) {
          // The connection is cut before the next question opens, so it does not stay up while the
          // user thinks.
          OnDisconnect(ConnectionID, false);
          bool deleteEntry = false;
          dialogs.BadNumberInFuture(0, Number, deleteEntry, EntryName);
          if (deleteEntry && OnDeleteEntry) OnDeleteEntry(EntryName);
        }
      } else {
        // Keeping the connection leads to the offer to accept its number for good.
        AskAddFriendly(Number);
      }
      break;
    default: break;
  }
}

void TNull190Watch::AskAddFriendly(const std::string& Number) {
  const std::string text = "Soll die Verbindung mit der Nummer:\r'" + Number +
                           "'\rkünftig zu den unkritischen Verbindungen hinzugefügt werden?";
  if (UI().MessageBox(0, text, GetProviderName() + " 0190er Watch", MB_YESNO) != IDYES) return;
  // The complete number is stored. On the next check it matches itself with an empty rest and
  // counts as friendly.
  Settings.FriendlyNumbers = AddToCommaList(Settings.FriendlyNumbers, Number);
  Settings.Save();
}

// ---------------------------------------------------------------------------
// The phone-book examination

void TNull190Watch::SetPhoneBookState(const TPhoneBookEntryList& List,
                                      const std::string& DefaultEntry) {
  // Only stores the state; the examination works on its own copy, taken under the same lock.
  std::lock_guard<std::mutex> lk(stateLock_);
  EntryList = List;
  this->DefaultEntry = DefaultEntry;
}

void TNull190Watch::CheckPhoneBook() {
  // The dialogs below run message loops, so another call can arrive during an examination; it
  // returns at once.
  if (!IsActivated() || CheckRunning) return;
  CheckRunning = true;
  // Clears the flag on every way out, exceptions included. It is declared before the snapshot and
  // therefore destroyed after it, so the snapshot is saved before a new examination can begin.
  struct Running {
    bool& flag;
    ~Running() { flag = false; }
  } running{CheckRunning};

  TPhoneBookEntryList list;
  std::string current;
  {
    // The lock covers only the copying; held during the dialogs, it would block SetPhoneBookState
    // until the user answers.
    std::lock_guard<std::mutex> lk(stateLock_);
    list = EntryList;
    current = DefaultEntry;
  }
  // Freeing the snapshot stores it, also when a callback throws.
  TComparisonPhoneBook snapshot(list, current);

  // Runs backwards because AskSuspiciousEntry may delete the current entry: removing index 2
  // shifts only higher ones, which have been examined.
  for (int i = list.Count() - 1; i >= 0; --i)
    if (!IsUncriticalNumber(list.Items(i).PhoneNumber)) AskSuspiciousEntry(list, i, snapshot);

  for (int i = list.Count() - 1; i >= 0; --i) {
    const std::string& name = list.Items(i).EntryName;
    // Entries accepted in the first pass are in the snapshot by now, so the user is not asked
    // about them twice. One fixed entry name is exempt.
    if (!snapshot.Contains(name) && name != cDialDef_NorlitEntryName())
      AskNewEntry(list, i, snapshot);
  }

  // An empty or unchanged default needs no question. A return to DefaultEntryName() is adopted
  // silently, a move away from it gets a yes-no question, and a change between two other entries
  // opens the selection.
  if (!current.empty() && current != snapshot.DefaultDialer) {
    if (current == DefaultEntryName())
      snapshot.DefaultDialer = DefaultEntryName();
    else if (snapshot.DefaultDialer == DefaultEntryName())
      AskDefaultEntryChanged(current, snapshot);
    else
      ChooseDefaultEntry(current, list, snapshot);
  }

  // The snapshot is rebuilt from the working list, from which deleted entries are already gone.
  // Entries that vanished elsewhere drop out, and kept ones get their present numbers.
  snapshot.Entries.Clear();
  for (int i = 0; i < list.Count(); ++i)
    snapshot.Entries.Add(list.Items(i).EntryName, list.Items(i).PhoneNumber);
}

void TNull190Watch::AskSuspiciousEntry(TPhoneBookEntryList& List, int Index,
                                       TComparisonPhoneBook& Snapshot) {
  // A copy, because the name is still needed for the callback after List.Delete has removed the
  // entry.
  const TPhoneBookEntry entry = List.Items(Index);
  const std::string text = "Es wurde der Telefonbucheintrag \"" + entry.EntryName +
                           "\"\rmit der verdächtigen Nummer \"" + entry.PhoneNumber +
                           "\" gefunden!\r\rMöchten Sie den Eintrag löschen,\roder die Nummer in "
                           "die Liste mit unkritischen Nummern aufnehmen?";
  if (Null190WatchDialogs().CommonYesNo(0, text, "löschen", "unkritisch")) {
    List.Delete(Index);
    if (OnDeleteEntry) OnDeleteEntry(entry.EntryName);
  } else {
    Settings.FriendlyNumbers = AddToCommaList(Settings.FriendlyNumbers, entry.PhoneNumber);
    Settings.Save();
    // Marks the entry as known, which keeps the pass for new entries from asking again.
    Snapshot.Entries.Add(entry.EntryName, entry.PhoneNumber);
  }
}

void TNull190Watch::AskNewEntry(TPhoneBookEntryList& List, int Index,
                                TComparisonPhoneBook& Snapshot) {
  const TPhoneBookEntry entry = List.Items(Index);
  const std::string text = "Es wurde ein neuer Telefonbucheintrag '" + entry.EntryName +
                           "'\rmit der Nummer '" + entry.PhoneNumber +
                           "' gefunden!\r\rMöchten Sie diesen neuen Eintrag behalten,\roder ihn "
                           "aus dem Windows-Telefonbuch löschen?";
  // The first button keeps the entry here, whereas in AskSuspiciousEntry it deletes.
  if (Null190WatchDialogs().CommonYesNo(0, text, "behalten", "löschen")) {
    Snapshot.Entries.Add(entry.EntryName, entry.PhoneNumber);
  } else {
    List.Delete(Index);
    if (OnDeleteEntry) OnDeleteEntry(entry.EntryName);
  }
}

void TNull190Watch::AskDefaultEntryChanged(const std::string& NewDefault,
                                           TComparisonPhoneBook& Snapshot) {
  const std::string text =
      GetDBText(66, 0) + "\rNeuer Standard-Eintrag: '" + NewDefault + "' \r\r" + GetDBText(66, 3);
  // "Ja" restores DefaultEntryName(), which the snapshot still holds, so it needs no change.
  // "Nein" accepts the new entry in both places.
  if (Null190WatchDialogs().CommonYesNo(0, text, "Ja", "Nein")) {
    if (OnSetDefaultEntry) OnSetDefaultEntry(DefaultEntryName());
  } else {
    Snapshot.DefaultDialer = NewDefault;
    if (OnSetDefaultEntry) OnSetDefaultEntry(NewDefault);
  }
}

void TNull190Watch::ChooseDefaultEntry(const std::string& NewDefault,
                                       const TPhoneBookEntryList& List,
                                       TComparisonPhoneBook& Snapshot) {
  std::vector<std::string> names;
  List.GetNames(names);
  std::string chosen = NewDefault;
  Null190WatchDialogs().NewCustomDefaultDialer(0, NewDefault, chosen, names,
                                               Snapshot.DefaultDialer);
  // The choice is recorded whether confirmed or cancelled, and may be empty for no default.
  // Snapshot and callback get the same value, so the two agree at the next comparison.
  Snapshot.DefaultDialer = chosen;
  if (OnSetDefaultEntry) OnSetDefaultEntry(chosen);
}
