// The watch's questions to the user, apart from their forms: the watch core
// asks through TNull190WatchDialogs (the program installs the one with real
// forms; tests install their own), and the rules the forms follow -- texts,
// the countdown and the default-entry choice -- live here, testable headless.
// Texts of the watch break their lines with a single carriage return.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win_types.h"

// The dialogs' caption (text 1 of directory 66).
std::string Null190WatchCaption();

// The first item of the default-entry list: no default entry at all.
inline constexpr const char* kNull190NoEntry = "-- keinen --";

// The countdown of the question whether to disconnect a suspicious connection:
// 20 seconds, shown at the start and again after the first tick, one less at
// each further tick; the tick that shows 0 ends it as disconnect.
class TNull190WatchCountdown {
 public:
  static constexpr int32_t kSeconds = 20;
  // The message with the seconds shown now (those left before the last tick).
  std::string Text(const std::string& number) const;
  // One tick of the 1000 ms timer: the position to show is SecondsLeft as it
  // was; true when the countdown is over (disconnect).
  bool Tick();
  int32_t SecondsLeft() const { return secondsLeft_; }
  // The progress bar's position after the last tick (kSeconds before any).
  int32_t Position() const { return position_; }

 private:
  int32_t secondsLeft_ = kSeconds;
  int32_t position_ = kSeconds;
};

// The number as the delete question shows it ("unbekannt" for none).
std::string Null190ShownNumber(const std::string& number);

// The explanation of the default-entry dialog: the form's sentence, completed
// with the program's own entry name.
std::string Null190DefaultEntryExplanation();
// The choices: kNull190NoEntry, then the entry names in their order.
std::vector<std::string> Null190DefaultEntryItems(const std::vector<std::string>& names);
// The index in those choices that starts selected: the new default's, or 0
// (none) when it is not among the names.
int Null190DefaultEntryIndex(const std::vector<std::string>& names, const std::string& newDefault);
// The chosen entry as the caller takes it: kNull190NoEntry means none ("").
std::string Null190ChosenEntry(const std::string& chosen);

// The five questions. Owner is the window the dialog belongs to (0: none).
// Every answer that does not confirm is also what closing the dialog gives.
class TNull190WatchDialogs {
 public:
  virtual ~TNull190WatchDialogs() = default;
  virtual void Info(HWND owner, const std::string& text) = 0;
  // True when the user chose the first button.
  virtual bool CommonYesNo(HWND owner, const std::string& text, const std::string& firstCaption,
                           const std::string& secondCaption) = 0;
  // True: disconnect (chosen, or the countdown ran out); false: keep.
  virtual bool IdleDisconnect(HWND owner, const std::string& number) = 0;
  // DeleteEntry: whether the user wants the entry deleted.
  virtual void BadNumberInFuture(HWND owner, const std::string& number, bool& deleteEntry,
                                 const std::string& entryName) = 0;
  // Chosen: the entry to make the default ("" for none); the new default
  // unless the user confirmed another choice.
  virtual void NewCustomDefaultDialer(HWND owner, const std::string& newDefault,
                                      std::string& chosen, const std::vector<std::string>& names,
                                      const std::string& oldDefault) = 0;
};

// The program-wide dialogs, a hook point (platform/hook.h). Until one is set
// (and again after nullptr), every question gets the answer that closing its
// dialog would give.
TNull190WatchDialogs& Null190WatchDialogs();
void SetNull190WatchDialogs(TNull190WatchDialogs* dialogs);
bool Null190WatchDialogsInstalled();
