// The phone book as the watch last accepted it, kept in "ComparisonPBK.lst" in
// the program folder between examinations and program runs.
#pragma once
#include <string>

#include "engine/phone_book_entry_list.h"

class TComparisonPhoneBook {
 public:
  // Loads the snapshot; without a file, the current state becomes it first.
  TComparisonPhoneBook(const TPhoneBookEntryList& CurrentList, const std::string& CurrentDefault);
  // Saves: freeing the snapshot is what stores it.
  ~TComparisonPhoneBook();
  TComparisonPhoneBook(const TComparisonPhoneBook&) = delete;
  TComparisonPhoneBook& operator=(const TComparisonPhoneBook&) = delete;

  std::string DefaultDialer;
  TPhoneBookEntryList Entries;

  void Load(const TPhoneBookEntryList& CurrentList, const std::string& CurrentDefault);
  void Save();
  const std::string& GetDefaultDialer() const { return DefaultDialer; }
  void SetDefaultDialer(const std::string& Name) { DefaultDialer = Name; }
  // Exact, case-sensitive name comparison.
  bool Contains(const std::string& Name) const;

  static std::string FileName();
};
