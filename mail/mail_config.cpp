/*
 * Translates between the mail settings page and the message handler that owns the live settings.
 * Loading fills a TMailConfig with values and account copies, the list operations change only
 * those copies, and saving writes them back and has the handler store them. The interval travels
 * as an index into one fixed table, so both conversions depend on its order. The remaining
 * functions are stateless checks that decide which choices and controls the page offers.
 */
#include "mail/mail_config.h"

#include <filesystem>
#include <system_error>

#include "foundation/bs_utils.h"
#include "foundation/file_hdl.h"
#include "foundation/reg_hdl.h"
#include "mail/server_message_handler.h"

const std::vector<std::pair<std::string, int32_t>>& MailCheckIntervals() {
  static const std::vector<std::pair<std::string, int32_t>> intervals = {
      {"2 min", 120},   {"4 min", 240},   {"6 min", 360}, {"10 min", 600}, {"20 min", 1200},
      {"30 min", 1800}, {"45 min", 2700}, {"1 h", 3600},  {"2 h", 7200}};
  return intervals;
}

int MailCheckIntervalIndex(int32_t Seconds) {
  const auto& intervals = MailCheckIntervals();
  for (size_t i = 0; i < intervals.size(); ++i)
    if (intervals[i].second == Seconds) return static_cast<int>(i);
  // A stored 300 matches no entry and gives index 8, "2 h"; saving that index then writes 7200.
  return static_cast<int>(intervals.size()) - 1;
}

int32_t MailCheckIntervalSeconds(int Index) {
  const auto& intervals = MailCheckIntervals();
  if (Index < 0 || Index >= static_cast<int>(intervals.size())) return 600;
  return intervals[static_cast<size_t>(Index)].second;
}

std::vector<std::string> MailSoundFiles() {
  SetRegBasePaths("", "");
  const std::string dir =
      MachineRegReadString("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MediaPath", "");
  std::vector<std::string> files;
  // With an error code, the directory test answers false on a file system error instead of
  // throwing.
  std::error_code ec;
  if (!dir.empty() && std::filesystem::is_directory(dir, ec))
    FindFilesRecursive(dir, "*.wav", files, false);
  return files;
}

bool MailFadeOutAvailable() {
  const TWinVersion v = GetOSVersion();
  // Relies on the order of the TWinVersion enumerators: one placed between wvWin2000 and wvWinXP
  // is excluded.
  return v == wvWin2000 || v >= wvWinXP;
}

bool MailFadeOutEnabled(bool AutoHide) { return AutoHide && MailFadeOutAvailable(); }

TMailSoundControls MailSoundControls(bool PlaySound, const std::string& SoundFile) {
  std::error_code ec;
  const bool exists = !SoundFile.empty() && std::filesystem::is_regular_file(SoundFile, ec);
  return {PlaySound, PlaySound && exists};
}

TMailAccountButtons MailAccountButtons(int Selected, int Count) {
  const bool selected = Selected >= 0 && Selected < Count;
  // Moving needs a second account: Selected 0 of Count 1 gives {true, false}.
  return {selected, selected && Count > 1};
}

void TMailConfig::LoadFromHandler(TServerMessageHandler& Handler) {
  Handler.LoadSettings();
  IntervalIndex = MailCheckIntervalIndex(Handler.Interval);
  Active = Handler.Active;
  PlaySound = Handler.PlaySound;
  SoundFile = Handler.SoundFile;
  ShowWindow = Handler.ShowWindow;
  HideWindow = Handler.HideWindow;
  Fadeout = Handler.Fadeout;
  // Without this, a second load would append the handler's accounts to the earlier copies.
  Accounts.clear();
  for (int i = 0; i < Handler.Accounts.Count(); ++i) {
    auto copy = std::make_unique<TMailServerAccount>();
    copy->Assign(*Handler.Accounts.Get(i));
    Accounts.push_back(std::move(copy));
  }
}

void TMailConfig::SaveToHandler(TServerMessageHandler& Handler) const {
  Handler.SetInterval(MailCheckIntervalSeconds(IntervalIndex));
  Handler.Active = Active;
  Handler.AllowDial = false;
  Handler.PlaySound = PlaySound;
  Handler.SoundFile = SoundFile;
  Handler.ShowWindow = ShowWindow;
  Handler.HideWindow = HideWindow;
  Handler.Fadeout = Fadeout;
  // Filled with fresh copies because the page keeps its own accounts and can be saved again.
  TMailServerAccountList accounts;
  for (const auto& a : Accounts) {
    auto copy = std::make_unique<TMailServerAccount>();
    copy->Assign(*a);
    accounts.Add(std::move(copy));
  }
  Handler.ReplaceAccounts(std::move(accounts));
  // Must come last, so that the values and accounts set above are what gets stored.
  Handler.SaveSettings();
}

int TMailConfig::Add(std::unique_ptr<TMailServerAccount> Account) {
  Accounts.push_back(std::move(Account));
  return Count() - 1;
}

void TMailConfig::Delete(int Index) {
  if (Index < 0 || Index >= Count()) return;
  Accounts.erase(Accounts.begin() + Index);
}

int TMailConfig::MoveUp(int Index) {
  if (Index <= 0 || Index >= Count()) return Index;
  // Only the owning pointers trade places, so pointers obtained from Get stay valid.
  std::swap(Accounts[static_cast<size_t>(Index)], Accounts[static_cast<size_t>(Index - 1)]);
  return Index - 1;
}

int TMailConfig::MoveDown(int Index) {
  if (Index < 0 || Index >= Count() - 1) return Index;
  std::swap(Accounts[static_cast<size_t>(Index)], Accounts[static_cast<size_t>(Index + 1)]);
  return Index + 1;
}
