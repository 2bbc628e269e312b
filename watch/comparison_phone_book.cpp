/*
 * Keeps a copy of the phone-book entries and the default entry in an INI file, so that a later
 * examination can tell what changed. Construction reads the file, or first creates it from the
 * current state when there is none. Destruction writes the members back, so changes made to them
 * during an object's life are stored without a call to Save.
 */
#include "watch/comparison_phone_book.h"

#include <filesystem>
#include <system_error>

#include "foundation/ini_files.h"
#include "foundation/path_help.h"

namespace {
const char* const kDefaultSection = "CPBF_DefaultDialer";
const char* const kDefaultKey = "Default_Dialer";
const char* const kEntryTag = "Eintrag_";
}  // namespace

std::string TComparisonPhoneBook::FileName() { return GetProgramFileName("ComparisonPBK.lst"); }

TComparisonPhoneBook::TComparisonPhoneBook(const TPhoneBookEntryList& CurrentList,
                                           const std::string& CurrentDefault) {
  Load(CurrentList, CurrentDefault);
}

TComparisonPhoneBook::~TComparisonPhoneBook() {
  // A snapshot that cannot be written only means the next examination asks
  // again; it must not take the examination down.
  try {
    Save();
  } catch (const std::exception&) {
  }
}

void TComparisonPhoneBook::Load(const TPhoneBookEntryList& CurrentList,
                                const std::string& CurrentDefault) {
  std::error_code ec;
  // The error_code form does not throw: a failed check counts as no file.
  if (!std::filesystem::exists(FileName(), ec)) {
    DefaultDialer = CurrentDefault;
    Entries.Clear();
    for (int i = 0; i < CurrentList.Count(); ++i)
      Entries.Add(CurrentList.Items(i).EntryName, CurrentList.Items(i).PhoneNumber);
    // Without a writable program folder the current state is the snapshot.
    try {
      Save();
    } catch (const std::exception&) {
      return;
    }
  }
  TMemIniFile ini(FileName());
  DefaultDialer = ini.ReadString(kDefaultSection, kDefaultKey, "");
  Entries.Clear();
  for (const auto& section : ini.ReadSections()) {
    // Passes over the section that holds the default entry.
    if (section.find(kEntryTag) == std::string::npos) continue;
    Entries.Add(ini.ReadString(section, "Name", ""), ini.ReadString(section, "Number", ""));
  }
}

void TComparisonPhoneBook::Save() {
  std::error_code ec;
  // Without the removal, old sections would be loaded and kept: going from three entries to two
  // would leave Eintrag_2 behind.
  std::filesystem::remove(FileName(), ec);
  TMemIniFile ini(FileName());
  ini.WriteString(kDefaultSection, kDefaultKey, DefaultDialer);
  for (int i = 0; i < Entries.Count(); ++i) {
    const std::string section = kEntryTag + std::to_string(i);
    ini.WriteString(section, "Name", Entries.Items(i).EntryName);
    ini.WriteString(section, "Number", Entries.Items(i).PhoneNumber);
  }
  ini.UpdateFile();
}

bool TComparisonPhoneBook::Contains(const std::string& Name) const {
  // Names must match exactly, case included; the phone number plays no part.
  for (int i = 0; i < Entries.Count(); ++i)
    if (Entries.Items(i).EntryName == Name) return true;
  return false;
}
