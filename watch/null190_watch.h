// The premium-rate dialer watch: decides whether a dialed number is suspicious,
// reacts to suspicious connections of other programs and examines the phone
// book. It never hangs up or edits the phone book itself; the controller's
// callbacks do that. Everything but SetPhoneBookState runs on the main thread.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/dialer_con_control.h"
#include "engine/dialer_settings.h"
#include "engine/phone_book_entry_list.h"
#include "platform/datetime.h"

class TComparisonPhoneBook;

// The provider's own dial-in numbers (without blanks, sorted), rebuilt from the
// dial-in tables and "Default.ini" whenever the table file changes.
class T0190TimeTable {
 public:
  bool Valid = false;
  TDateTime FileDate = 0;
  std::string FileName;

  int Count() const { return static_cast<int>(strings_.size()); }
  const std::string& Strings(int i) const { return strings_.at(static_cast<size_t>(i)); }

  // Rebuilds when there is no valid list or the table file changed; Valid.
  bool EnsureLoaded();
  void Rebuild();
  // A file that has disappeared counts as changed.
  bool FileChanged() const;

 private:
  // Sorted without case; a number already there is not added again.
  void AddSorted(const std::string& s);
  std::vector<std::string> strings_;
};

// B ends with A or A with B (without case); Rest is what of B lies in front.
bool MatchesTail(const std::string& A, const std::string& B, std::string& Rest);
// The comma list with Item appended as its last item.
std::string AddToCommaList(const std::string& List, const std::string& Item);

class TNull190Watch : public TDialCtrl_Watch {
 public:
  using TSetDefaultEntry = std::function<void(const std::string& Name)>;
  using TDeleteEntry = std::function<void(const std::string& Name)>;
  using TDisconnect = std::function<void(int32_t ConnectionID, bool DeleteEntry)>;

  TNull190Watch(TSetDefaultEntry OnSetDefaultEntry, TDeleteEntry OnDeleteEntry,
                TDisconnect OnDisconnect);
  explicit TNull190Watch(const TDialCtrl_WatchCallbacks& Callbacks);
  ~TNull190Watch() override;
  TNull190Watch(const TNull190Watch&) = delete;
  TNull190Watch& operator=(const TNull190Watch&) = delete;

  TSetDefaultEntry OnSetDefaultEntry;
  TDeleteEntry OnDeleteEntry;
  TDisconnect OnDisconnect;
  T0190TimeTable TimeTable;
  int32_t CurrentConnectionID = 0;
  TDialer0190WatchSettings Settings;
  bool CheckRunning = false;

  // Reloads the watch settings, so that every check sees the current ones.
  bool IsActivated() override;
  void CheckNewConnection(const std::string& Number, int32_t ConnectionID,
                          const std::string& EntryName) override;
  // False exactly when the number is suspicious.
  bool IsUncriticalNumber(const std::string& Number);
  // Called by the watcher thread; the watch keeps its own copy of the list.
  void SetPhoneBookState(const TPhoneBookEntryList& List, const std::string& DefaultEntry) override;
  void CheckPhoneBook() override;

  static std::string GetProviderName();

  bool ContainsBadNumber(const std::string& Text) const;
  bool IsFriendlyNumber(const std::string& Number) const;
  bool IsProviderNumber(const std::string& Number);

 private:
  void AskAddFriendly(const std::string& Number);
  void AskSuspiciousEntry(TPhoneBookEntryList& List, int Index, TComparisonPhoneBook& Snapshot);
  void AskNewEntry(TPhoneBookEntryList& List, int Index, TComparisonPhoneBook& Snapshot);
  void AskDefaultEntryChanged(const std::string& NewDefault, TComparisonPhoneBook& Snapshot);
  void ChooseDefaultEntry(const std::string& NewDefault, const TPhoneBookEntryList& List,
                          TComparisonPhoneBook& Snapshot);

  std::mutex stateLock_;
  TPhoneBookEntryList EntryList;
  std::string DefaultEntry;
};

// The factory the program installs for the controller.
std::unique_ptr<TDialCtrl_Watch> MakeNull190Watch(const TDialCtrl_WatchCallbacks& Callbacks);
