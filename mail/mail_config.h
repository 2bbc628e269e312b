// The decisions of the mail settings page, apart from its widgets: the
// interval choices, the sound files offered, which controls are usable, and
// the page's working copies of the handler's settings and accounts, which
// reach the handler only when the options dialog ends with OK.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mail/mail_server.h"

class TServerMessageHandler;

// The interval choices in their order: name and seconds ("2 min", 120) ...
const std::vector<std::pair<std::string, int32_t>>& MailCheckIntervals();
// The line shown for a stored interval: the first whose seconds equal it,
// else the last.
int MailCheckIntervalIndex(int32_t Seconds);
// The seconds of a line; 600 when there is no such line (nothing selected).
int32_t MailCheckIntervalSeconds(int Index);

// The full paths of the "*.wav" files directly in the system's media folder
// (HKEY_LOCAL_MACHINE "SOFTWARE\Microsoft\Windows\CurrentVersion" value
// "MediaPath"); empty when the folder does not exist.
std::vector<std::string> MailSoundFiles();

// Fading needs layered windows: Windows 2000, XP and later, not ME.
bool MailFadeOutAvailable();
bool MailFadeOutEnabled(bool AutoHide);

struct TMailSoundControls {
  bool FileAndBrowse;  // the sound file box and its browse button
  bool Play;
};
// The play button also needs an existing file.
TMailSoundControls MailSoundControls(bool PlaySound, const std::string& SoundFile);

struct TMailAccountButtons {
  bool EditDelete;
  bool UpDown;
};
// Selected: the selected line, -1 for none.
TMailAccountButtons MailAccountButtons(int Selected, int Count);

class TMailConfig {
 public:
  // The handler re-reads the registry first; then its values and copies of
  // its accounts become the page's.
  void LoadFromHandler(TServerMessageHandler& Handler);
  // The page's values and copies of its accounts, in order, become the
  // handler's, and the handler stores them. Mail is never dialed for.
  void SaveToHandler(TServerMessageHandler& Handler) const;

  int Count() const { return static_cast<int>(Accounts.size()); }
  TMailServerAccount* Get(int Index) const { return Accounts.at(static_cast<size_t>(Index)).get(); }
  // Appends; the new line's index.
  int Add(std::unique_ptr<TMailServerAccount> Account);
  void Delete(int Index);
  // Swap with the neighbour; the line's new index (unchanged at the edge or
  // for no line).
  int MoveUp(int Index);
  int MoveDown(int Index);

  int IntervalIndex = static_cast<int>(MailCheckIntervals().size()) - 1;
  bool Active = true;
  bool PlaySound = false;
  std::string SoundFile;
  bool ShowWindow = true;
  bool HideWindow = true;
  bool Fadeout = true;
  std::vector<std::unique_ptr<TMailServerAccount>> Accounts;
};
