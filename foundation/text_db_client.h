// The text database: the user-visible German texts live in the string table,
// addressed by a directory number and a text number within that directory. A
// fixed table maps each directory to the index at which its texts begin, and a
// program-wide language offset is added to every index.
//
// Every module that shows texts keeps its own lookup bound to its directory:
//
//   static TTextDBLookup GetText(83);
//   ... GetText(9) ...
//
// All routines may be called from any thread: the table is constant.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

// Added to every index (the language offset). It is 0; nothing changes it.
extern int32_t TextIdOffset;

// The index at which the texts of a directory begin; 0 for any directory that
// the table does not list (negative ones included).
int GetTextDirBase(int DirID);

// The text DirID/TextID; the empty text when the string table has no entry there.
std::string GetDBText(int DirID, int TextID);

// Whether the string table holds an entry for DirID/TextID. An unused index
// reads as the empty text; this tells it apart from a text that is empty.
bool DBTextExists(int DirID, int TextID);

// A module's lookup, bound to the module's directory. The base is computed on
// the first call and kept (-1 until then); the offset is added at every call.
class TTextDBLookup {
 public:
  explicit TTextDBLookup(int DirID) : dirId_(DirID) {}
  std::string GetText(int TextID) const;
  std::string operator()(int TextID) const { return GetText(TextID); }
  int DirID() const { return dirId_; }

 private:
  int dirId_;
  mutable std::atomic<int> base_{-1};
};
