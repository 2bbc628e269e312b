/*
 * Queries files through stat and collects file names below a folder through readdir. The search
 * takes one folder at a time: it sorts the entries into files and folders, orders both lists,
 * appends the files and then goes down into the folders. Results are appended to the caller's
 * list, and a folder that cannot be opened adds nothing and raises nothing. Matching and sorting
 * fold only A to Z, so other letters compare byte by byte.
 */
#include "foundation/file_hdl.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool Match(const char* m, const char* n) {
  // Iterative wildcard match with one back-track point for the last "*".
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*n) {
    if (*m == '*') {
      star = m++;
      resume = n;
    } else if (*m == '?' || (*m && Lower(*m) == Lower(*n))) {
      ++m;
      ++n;
    } else if (star) {
      // The tail after the last star did not fit, so the star takes one more character and the
      // tail is tried again. With "*ab" on "aab", "b" fails at the second "a"; the star then takes
      // the first "a" and "ab" fits.
      m = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (*m == '*') ++m;
  return *m == 0;
}

bool MaskMatches(const std::string& mask, const std::string& name) {
  // "*.*" needs this shortcut, as Match would demand a dot and miss a name such as "README".
  if (mask == "*.*" || mask == "*") return true;
  return Match(mask.c_str(), name.c_str());
}

std::string FoldAscii(std::string s) {
  for (char& c : s) c = Lower(c);
  return s;
}

}  // namespace

int32_t GetFileSizeByName(const std::string& fileName) {
  struct stat st;
  if (fileName.empty() || ::stat(fileName.c_str(), &st) != 0) return -1;
  if (S_ISDIR(st.st_mode)) return 0;
  return st.st_size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(st.st_size);
}

TDateTime GetFileDateTime(const std::string& fileName) {
  struct stat st;
  if (fileName.empty() || ::stat(fileName.c_str(), &st) != 0) return 0;
  time_t t = st.st_mtime;
  // Rounds down to an even second. Adding 2 keeps the remainder positive for times before 1970: -3
  // gives 1 and becomes -4.
  t -= ((t % 2) + 2) % 2;
  return UnixToDateTimeUTC(t);
}

void FindFilesRecursive(const std::string& dir, const std::string& mask,
                        std::vector<std::string>& list, bool recursive) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return;
  std::vector<std::string> files, folders;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string full = (dir.empty() || dir.back() == '/' ? dir : dir + "/") + name;
    struct stat st;
    if (::lstat(full.c_str(), &st) != 0) continue;
    bool isDir = S_ISDIR(st.st_mode);
    if (S_ISLNK(st.st_mode)) {
      // A link counts as what it points to, but a folder behind a link is
      // not searched: links can form cycles.
      struct stat target;
      // A link whose target is gone fails stat and is still listed as a file.
      if (::stat(full.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) continue;
    }
    if (isDir)
      folders.push_back(name);
    else if (MaskMatches(mask, name))
      files.push_back(name);
  }
  ::closedir(d);
  // The order of the Windows file system: by name, without case.
  auto byName = [](const std::string& a, const std::string& b) {
    std::string fa = FoldAscii(a), fb = FoldAscii(b);
    // Names that differ only in case fall back to byte order, so "A.txt" comes before "a.txt" on
    // each run.
    return fa != fb ? fa < fb : a < b;
  };
  std::sort(files.begin(), files.end(), byName);
  std::sort(folders.begin(), folders.end(), byName);
  const std::string base = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  for (const auto& f : files) list.push_back(base + f);
  if (recursive)
    for (const auto& f : folders) FindFilesRecursive(base + f, mask, list, true);
}
