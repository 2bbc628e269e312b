// The Windows phone book as (entry name, phone number) pairs: the connectors
// fill it, the dialer watch examines it.
#pragma once
#include <string>
#include <vector>

struct TPhoneBookEntry {
  std::string EntryName;
  std::string PhoneNumber;
};

class TPhoneBookEntryList {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  void Add(const std::string& EntryName, const std::string& PhoneNumber) {
    items_.push_back({EntryName, PhoneNumber});
  }
  // An index outside the list changes nothing.
  void Delete(int Index) {
    if (Index >= 0 && Index < Count()) items_.erase(items_.begin() + Index);
  }
  void Clear() { items_.clear(); }
  void GetNames(std::vector<std::string>& Strings) const {
    for (const auto& e : items_) Strings.push_back(e.EntryName);
  }
  const TPhoneBookEntry& Items(int Index) const { return items_[Index]; }

 private:
  std::vector<TPhoneBookEntry> items_;
};
