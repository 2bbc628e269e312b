// The rules behind the common settings page: how the stored values become what
// the controls show and how the controls become stored values again. The page
// form only shows these and calls them, so every rule here runs headless.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/dialer_settings.h"

class TDialCtrl_Controller;

// One line of the idle-disconnect choices: the name shown and its seconds as
// stored in the text ("2 min=120").
struct TIdleChoice {
  std::string Name;
  std::string Seconds;
};

// The "name=seconds" lines of Lines (blank lines skipped; a line without "="
// is a name with empty seconds).
std::vector<TIdleChoice> ParseIdleChoices(const std::string& Lines);
// The choices of the text database.
std::vector<TIdleChoice> IdleChoices();
// The choice whose seconds equal IdleDisconnect written as a decimal number
// (compared as text without case); otherwise the last one; -1 for no choices.
int IdleChoiceIndex(const std::vector<TIdleChoice>& Choices, int32_t IdleDisconnect);
// The seconds of choice Index; 86400 when there is no such choice or its
// seconds are not a number.
int32_t IdleDisconnectOfChoice(const std::vector<TIdleChoice>& Choices, int Index);

// A whole decimal number with an optional sign and blanks around it that fits
// 32 bits; false otherwise.
bool TryParseInt32(const std::string& Text, int32_t& Value);
// What the dial-attempts edit stores: its number, or 3 when the text is not a
// whole number.
int32_t ParseDialAttempts(const std::string& Text);
// A number of attempts below 1 would let no dial start at all: the page does
// not take it. The warning the user is shown for Text; empty when the page
// takes it (a text that is no number is taken and stored as 3).
std::string DialAttemptsRefusal(const std::string& Text);
constexpr char kDialAttemptsTooFew[] =
    "Die Anzahl der Einwahlversuche muss mindestens 1 betragen. Bitte geben Sie eine Zahl "
    "von 1 an aufwärts ein.";

// The start page the page starts from: the stored one, or when that is empty
// the one of "Default.ini" (Ini may be nil).
std::string InitialStartURL(const std::string& Stored, const TDefaultIni* Ini);
// The page shows "http://" as a label in front of the edit, so the edit holds
// the address without that prefix; other schemes stay visible.
std::string StartURLForEdit(const std::string& URL);
// The address to store for the edit's text: a bare host gets "http://" back,
// so that the browser is handed an address and not a file name; an empty text
// stays empty (the start then falls back to "Default.ini").
std::string StartURLFromEdit(const std::string& Text);

// The country names of [Länderkennungen], sorted without regard to case
// (none when Ini is nil).
std::vector<std::string> CountryNames(const TDefaultIni* Ini);
// The ISO code of country Name; empty when Ini is nil or Name is not listed.
std::string CountryISOCode(const TDefaultIni* Ini, const std::string& Name);

// What the page needs of the connection controller. A page without a
// controller sees none of these: autodial shows off, nothing is written, and
// the program counts as offline.
struct TCommonSettingsController {
  std::function<bool()> IsOnline;
  std::function<std::string()> GetDefaultEntry;
  std::function<void(const std::string&)> SetDefaultEntry;
  std::function<bool()> GetAutodialEnabled;
  std::function<void(bool)> SetAutodialEnabled;
};
TCommonSettingsController CommonSettingsControllerOf(TDialCtrl_Controller* Controller);

bool ControllerIsOnline(const TCommonSettingsController& C);
// The autodial box is checked exactly when the program's entry is Windows'
// default Internet entry and Windows' autodial is on.
bool AutodialChecked(const TCommonSettingsController& C);
// Checked: the program's entry becomes the default and autodial goes on.
// Unchecked: autodial goes off only while the default entry is the program's,
// so that another program's autodial is left alone.
void ApplyAutodial(const TCommonSettingsController& C, bool Checked);

// The page's working copy of the autostart list: its own copies of the
// entries, in list-box order, and the selected line.
class TAutoStartListEditor {
 public:
  struct TButtons {
    bool Edit = false;
    bool Delete = false;
    bool Up = false;
    bool Down = false;
  };

  // Copies of List's entries; nothing selected.
  void Assign(const TKV_AutoStartEntryList& List);
  // Replaces List's entries with copies of the working ones, in their order.
  void CopyTo(TKV_AutoStartEntryList& List) const;

  int Count() const { return static_cast<int>(FEntries.size()); }
  const TKV_AutoStartEntry& Entry(int Index) const {
    return *FEntries.at(static_cast<size_t>(Index));
  }
  TKV_AutoStartEntry* SelectedEntry();
  int Selected() const { return FSelected; }
  // An index out of range selects nothing.
  void Select(int Index);

  // Appends Entry; the selection stays.
  void Append(std::unique_ptr<TKV_AutoStartEntry> Entry);
  // Removes the selected entry; nothing is selected afterwards.
  bool DeleteSelected();
  // The selected entry changes places with its neighbour and stays selected;
  // false at the top / bottom or with nothing selected.
  bool MoveUp();
  bool MoveDown();

  // Edit and Delete need a selection; Up and Down also more than one entry.
  TButtons Buttons() const;

 private:
  std::vector<std::unique_ptr<TKV_AutoStartEntry>> FEntries;
  int FSelected = -1;
};
