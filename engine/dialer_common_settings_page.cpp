/*
 * Turns stored settings into what a settings page shows, and what the user enters back into values
 * to store, without touching any widget. Free functions handle the idle choices, numbers, start
 * address and countries. Autodial goes through a struct of callbacks, where an unset callback
 * stands for a missing controller. The autostart editor works on its own copies: Assign takes the
 * list in, the edits change the copies, and CopyTo replaces the target list with them.
 */
#include "engine/dialer_common_settings_page.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "engine/dialer_con_control.h"
#include "foundation/dialer_defs.h"
#include "foundation/sys_utils.h"
#include "foundation/text_db_client.h"

namespace {

const TTextDBLookup GetText(91);

constexpr int32_t kIdleFallback = 86400;
// Not the settings' default of 10: what the page has always stored for a text
// that is not a number.
constexpr int32_t kDialAttemptsFallback = 3;

const std::string kHttpPrefix = "http://";

bool StartsWithNoCase(const std::string& s, const std::string& prefix) {
  return s.size() >= prefix.size() && SameText(s.substr(0, prefix.size()), prefix);
}

}  // namespace

std::vector<TIdleChoice> ParseIdleChoices(const std::string& Lines) {
  std::vector<TIdleChoice> choices;
  size_t start = 0;
  while (start <= Lines.size()) {
    size_t end = Lines.find('\n', start);
    // The last line may lack a newline; end then is the text's size, and start moves past it to
    // finish the loop.
    if (end == std::string::npos) end = Lines.size();
    std::string line = Lines.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) {
      // The first "=" splits the line: "a=b=c" gives "a" and "b=c". A line without one gets an
      // empty second part.
      const size_t eq = line.find('=');
      if (eq == std::string::npos)
        choices.push_back({line, ""});
      else
        choices.push_back({line.substr(0, eq), line.substr(eq + 1)});
    }
    start = end + 1;
  }
  return choices;
}

std::vector<TIdleChoice> IdleChoices() { return ParseIdleChoices(GetText(169)); }

// Compares as text, so a choice written "0300" does not match 300. An unmatched value selects the
// last choice; an empty list gives -1, which IdleDisconnectOfChoice turns into the fallback.
int IdleChoiceIndex(const std::vector<TIdleChoice>& Choices, int32_t IdleDisconnect) {
  const std::string seconds = std::to_string(IdleDisconnect);
  for (size_t i = 0; i < Choices.size(); ++i)
    if (SameText(Choices[i].Seconds, seconds)) return static_cast<int>(i);
  return static_cast<int>(Choices.size()) - 1;
}

int32_t IdleDisconnectOfChoice(const std::vector<TIdleChoice>& Choices, int Index) {
  int32_t value = 0;
  if (Index < 0 || Index >= static_cast<int>(Choices.size())) return kIdleFallback;
  return TryParseInt32(Choices[static_cast<size_t>(Index)].Seconds, value) ? value : kIdleFallback;
}

// Accepts a whole decimal number with blanks around it and leaves Value untouched on failure, so
// callers can apply their own fallback.
bool TryParseInt32(const std::string& Text, int32_t& Value) {
  std::string s = Trim(Text);
  // A sign is read once: "+7" and "-7", but not "+-7".
  if (!s.empty() && s[0] == '+') {
    // from_chars reads a minus but no plus, so the plus is taken off by hand.
    s.erase(0, 1);
    if (!s.empty() && s[0] == '-') return false;
  }
  if (s.empty()) return false;
  int64_t v = 0;
  const char* first = s.data();
  const char* last = s.data() + s.size();
  auto [p, ec] = std::from_chars(first, last, v);
  // Refuses trailing characters, as in "12a", and numbers too large even for 64 bits.
  if (ec != std::errc() || p != last) return false;
  // The 64-bit parse lets 2147483648 be read and then refused here instead of wrapping.
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    return false;
  Value = static_cast<int32_t>(v);
  return true;
}

int32_t ParseDialAttempts(const std::string& Text) {
  int32_t value = 0;
  return TryParseInt32(Text, value) ? value : kDialAttemptsFallback;
}

// An empty result means accepted. Text that is not a number passes, because it parses as the
// fallback of 3; "0" and "-2" are refused.
std::string DialAttemptsRefusal(const std::string& Text) {
  return ParseDialAttempts(Text) < 1 ? kDialAttemptsTooFew : std::string();
}

std::string InitialStartURL(const std::string& Stored, const TDefaultIni* Ini) {
  if (Stored.empty() && Ini) return Ini->StartURL;
  return Stored;
}

// Counterpart of StartURLFromEdit: the prefix hidden here is put back there, in lower case however
// it was stored. Other schemes stay visible, and their "://" keeps them from getting a second
// prefix.
std::string StartURLForEdit(const std::string& URL) {
  return StartsWithNoCase(URL, kHttpPrefix) ? URL.substr(kHttpPrefix.size()) : URL;
}

std::string StartURLFromEdit(const std::string& Text) {
  const std::string url = Trim(Text);
  if (url.empty() || url.find("://") != std::string::npos) return url;
  return kHttpPrefix + url;
}

std::vector<std::string> CountryNames(const TDefaultIni* Ini) {
  std::vector<std::string> names;
  if (!Ini) return names;
  for (const std::string& line : Ini->Laenderkennungen) {
    const size_t eq = line.find('=');
    std::string name = eq == std::string::npos ? line : line.substr(0, eq);
    if (!name.empty()) names.push_back(std::move(name));
  }
  // Sorts without regard to case; names that differ just in case keep their order from the file.
  std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return AnsiLowerCase(a) < AnsiLowerCase(b);
  });
  return names;
}

std::string CountryISOCode(const TDefaultIni* Ini, const std::string& Name) {
  if (!Ini || Name.empty()) return "";
  return GetListValue(Ini->Laenderkennungen, Name);
}

// The callbacks hold the bare pointer, so Controller must outlive the returned struct. A null
// Controller leaves them all unset, which the functions below check for.
TCommonSettingsController CommonSettingsControllerOf(TDialCtrl_Controller* Controller) {
  TCommonSettingsController c;
  if (!Controller) return c;
  c.IsOnline = [Controller] { return Controller->IsOnline(); };
  c.GetDefaultEntry = [Controller] {
    std::string name;
    Controller->GetDefaultEntry(name);
    return name;
  };
  c.SetDefaultEntry = [Controller](const std::string& Name) { Controller->SetDefaultEntry(Name); };
  c.GetAutodialEnabled = [Controller] { return Controller->GetAutodialEnabled(); };
  c.SetAutodialEnabled = [Controller](bool Enabled) { Controller->SetAutodialEnabled(Enabled); };
  return c;
}

bool ControllerIsOnline(const TCommonSettingsController& C) { return C.IsOnline && C.IsOnline(); }

// Autodial for some other default entry shows as unchecked.
bool AutodialChecked(const TCommonSettingsController& C) {
  if (!C.GetDefaultEntry || !C.GetAutodialEnabled) return false;
  return C.GetDefaultEntry() == cDialDef_NorlitEntryName() && C.GetAutodialEnabled();
}

void ApplyAutodial(const TCommonSettingsController& C, bool Checked) {
  if (!C.GetDefaultEntry || !C.SetDefaultEntry || !C.SetAutodialEnabled) return;
  if (Checked) {
    C.SetDefaultEntry(cDialDef_NorlitEntryName());
    C.SetAutodialEnabled(true);
  } else if (C.GetDefaultEntry() == cDialDef_NorlitEntryName()) {
    // Unchecking turns autodial off just while this program's entry is the default, so a user's
    // autodial for another entry is left alone. The default entry itself is not changed.
    C.SetAutodialEnabled(false);
  }
}

void TAutoStartListEditor::Assign(const TKV_AutoStartEntryList& List) {
  FEntries.clear();
  FSelected = -1;
  for (int i = 0; i < List.Count(); ++i) {
    auto copy = std::make_unique<TKV_AutoStartEntry>();
    copy->Assign(*List[i]);
    FEntries.push_back(std::move(copy));
  }
}

void TAutoStartListEditor::CopyTo(TKV_AutoStartEntryList& List) const {
  List.Clear();
  for (const auto& entry : FEntries) {
    auto copy = std::make_unique<TKV_AutoStartEntry>();
    copy->Assign(*entry);
    List.Add(std::move(copy));
  }
}

TKV_AutoStartEntry* TAutoStartListEditor::SelectedEntry() {
  // The pointer survives moves and appends, since the vector holds the entries by unique_ptr; it
  // dies when the entry is deleted or Assign runs.
  return FSelected >= 0 ? FEntries[static_cast<size_t>(FSelected)].get() : nullptr;
}

// Keeps the rule the other methods index by: FSelected is -1 or a valid position. An index out of
// range clears the selection.
void TAutoStartListEditor::Select(int Index) {
  FSelected = Index >= 0 && Index < Count() ? Index : -1;
}

void TAutoStartListEditor::Append(std::unique_ptr<TKV_AutoStartEntry> Entry) {
  if (Entry) FEntries.push_back(std::move(Entry));
}

bool TAutoStartListEditor::DeleteSelected() {
  if (FSelected < 0) return false;
  FEntries.erase(FEntries.begin() + FSelected);
  FSelected = -1;
  return true;
}

bool TAutoStartListEditor::MoveUp() {
  if (FSelected <= 0) return false;
  std::swap(FEntries[static_cast<size_t>(FSelected)], FEntries[static_cast<size_t>(FSelected - 1)]);
  // The selection follows the moved entry, so repeated calls carry it to the top.
  --FSelected;
  return true;
}

bool TAutoStartListEditor::MoveDown() {
  if (FSelected < 0 || FSelected + 1 >= Count()) return false;
  std::swap(FEntries[static_cast<size_t>(FSelected)], FEntries[static_cast<size_t>(FSelected + 1)]);
  ++FSelected;
  return true;
}

TAutoStartListEditor::TButtons TAutoStartListEditor::Buttons() const {
  TButtons b;
  b.Edit = b.Delete = FSelected >= 0;
  // Up and Down stay enabled at either end of the list; there MoveUp and MoveDown return false and
  // change nothing.
  b.Up = b.Down = FSelected >= 0 && Count() > 1;
  return b;
}
