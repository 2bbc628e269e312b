/*
 * Finds texts by adding a directory's base, the language offset and the text number into one index
 * of the string table. The free functions look the base up at each call, while TTextDBLookup keeps
 * it after the first; both end in EntryAt, which does the range check.
 */
#include "foundation/text_db_client.h"

#include "resources/string_table.h"

int32_t TextIdOffset = 0;

namespace {

struct DirBase {
  int dirId;
  int base;
};

// Directories 72 and 89 share their texts, so do 79 and 92; 63 and 66 start at
// the beginning of the table.
constexpr DirBase kDirBases[] = {
    {50, 1013}, {63, 0},   {64, 515},  {66, 0},   {67, 253}, {68, 489}, {69, 512}, {70, 514},
    {71, 487},  {72, 621}, {73, 877},  {74, 894}, {75, 976}, {76, 987}, {77, 989}, {78, 991},
    {79, 995},  {80, 998}, {81, 1004}, {82, 204}, {83, 217}, {84, 518}, {85, 632}, {86, 651},
    {87, 5},    {88, 510}, {89, 621},  {90, 627}, {91, 254}, {92, 995},
};

// Directory 83, text 9 and offset 0 give index 217 + 9 = 226. Outside the table the result is
// null, which GetDBText turns into an empty text.
const char* EntryAt(int base, int TextID) {
  // Wide arithmetic: an absurd TextID must not wrap into a valid index.
  int64_t index = int64_t{base} + TextIdOffset + TextID;
  if (index < 0 || index >= StringTableSize()) return nullptr;
  return StringTableEntry(static_cast<int>(index));
}

}  // namespace

int GetTextDirBase(int DirID) {
  for (const DirBase& d : kDirBases)
    if (d.dirId == DirID) return d.base;
  return 0;
}

std::string GetDBText(int DirID, int TextID) {
  const char* s = EntryAt(GetTextDirBase(DirID), TextID);
  return s ? std::string(s) : std::string();
}

bool DBTextExists(int DirID, int TextID) {
  return EntryAt(GetTextDirBase(DirID), TextID) != nullptr;
}

std::string TTextDBLookup::GetText(int TextID) const {
  int base = base_.load(std::memory_order_relaxed);
  // Two threads may both compute the base, but they store the same number, so relaxed order is
  // enough.
  if (base == -1) {
    base = GetTextDirBase(dirId_);
    base_.store(base, std::memory_order_relaxed);
  }
  const char* s = EntryAt(base, TextID);
  return s ? std::string(s) : std::string();
}
