/*
 * Keeps an ini as an ordered list of sections with their name and value pairs, and rewrites the
 * file as a whole. The constructor reads and decodes the file, splits it into lines and hands them
 * to SetStrings, which fills sections_. The typed reads and writes all go through the virtual
 * ReadString and WriteString, so a WriteInteger on a TIniFile reaches the disk as well. index_
 * holds positions in sections_ and has to change together with it. UpdateFile builds its text from
 * the parsed entries, so comment lines and original spacing are not carried over.
 */
#include "foundation/ini_files.h"
#include "foundation/sys_utils.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/codepage.h"
#include "platform/temp_files.h"

namespace {

// Missing and Refused both leave the ini empty, but just Refused bars UpdateFile from writing.
enum class FileRead { Read, Missing, Refused };

// Reads a regular file of at most maxSize bytes. Opening does not block (a
// FIFO would wait for a writer forever) and anything but a regular file is
// refused, as is a file that grows beyond the limit while it is read.
FileRead ReadRegularFile(const std::string& path, size_t maxSize, std::string& out) {
  out.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  // ENOTDIR means that a part of the path is no folder, so the file cannot exist there either.
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? FileRead::Missing : FileRead::Refused;
  struct stat st {};
  // The check is made on the open descriptor, so it concerns the very file that is read below,
  // even if the path is replaced meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<uint64_t>(st.st_size) > maxSize) {
    ::close(fd);
    return FileRead::Refused;
  }
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // A file of exactly maxSize bytes still passes; a read error or one byte more discards what
    // was collected so far.
    if (n < 0 || out.size() + static_cast<size_t>(n) > maxSize) {
      ::close(fd);
      out.clear();
      return FileRead::Refused;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return FileRead::Read;
}

// CR, LF and CR LF each end one line, so "a\r\n\nb" gives "a", "" and "b". A last line without an
// end is kept, and a line end at the very end adds no empty line.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string cur;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(cur);
      cur.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

}  // namespace

// Leaves out untouched when it returns false. "0xFFFFFFFF" gives -1, "-0x10" gives -16 and
// "2147483648" fails.
bool IniStrToInt(const std::string& text, int& out) {
  std::string s = Trim(text);
  if (s.empty()) return false;
  size_t i = 0;
  bool neg = false;
  if (s[i] == '+' || s[i] == '-') neg = s[i++] == '-';
  int base = 10;
  // At least one character must follow the prefix; a bare "0x" stays decimal and fails at the "x".
  if (s.size() - i > 2 && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= s.size()) return false;
  long long v = 0;
  for (; i < s.size(); ++i) {
    int d;
    char c = s[i];
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return false;
    // The limit below held in the previous round, so v is at most 0xFFFFFFFF here and times 16
    // plus 15 cannot overflow 64 bits.
    v = v * base + d;
    // Hexadecimal spells the bit pattern of a 32-bit value, decimal its value.
    if (v > (base == 16 ? 0xFFFFFFFFLL : 0x80000000LL)) return false;
  }
  if (neg) v = -v;
  // The loop lets 2147483648 through because it is valid with a minus sign; without one it is
  // refused here.
  if (base == 10 && (v > 0x7FFFFFFFLL || v < -0x80000000LL)) return false;
  out = static_cast<int>(static_cast<uint32_t>(v));
  return true;
}

// ---------------------------------------------------------------------------
// TCustomIniFile

bool TCustomIniFile::SectionExists(const std::string& section) const {
  for (const auto& s : ReadSections())
    if (AnsiSameText(s, section)) return true;
  return false;
}

bool TCustomIniFile::ValueExists(const std::string& section, const std::string& ident) const {
  for (const auto& n : ReadSection(section))
    if (AnsiSameText(n, ident)) return true;
  return false;
}

int TCustomIniFile::ReadInteger(const std::string& section, const std::string& ident,
                                int def) const {
  int v;
  // v has a value only after IniStrToInt succeeded, so it must not be read on the other branch.
  return IniStrToInt(ReadString(section, ident, ""), v) ? v : def;
}

void TCustomIniFile::WriteInteger(const std::string& section, const std::string& ident, int value) {
  WriteString(section, ident, std::to_string(value));
}

bool TCustomIniFile::ReadBool(const std::string& section, const std::string& ident,
                              bool def) const {
  // A word such as "true" is not a number and therefore yields def.
  return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(const std::string& section, const std::string& ident, bool value) {
  WriteString(section, ident, value ? "1" : "0");
}

double TCustomIniFile::ReadFloat(const std::string& section, const std::string& ident,
                                 double def) const {
  // Files written on a German system carry a decimal comma.
  std::string s = Trim(ReadString(section, ident, ""));
  if (s.empty()) return def;
  // "1,5" is read as 1.5. With a thousands point, "1.234,5" turns into "1.234.5", which is not
  // consumed to its end and gives def.
  for (char& c : s)
    if (c == ',') c = '.';
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  // Trailing characters, values out of range and the "inf" and "nan" that strtod accepts all count
  // as no number.
  if (end != s.c_str() + s.size() || errno == ERANGE || !std::isfinite(v)) return def;
  return v;
}

void TCustomIniFile::WriteFloat(const std::string& section, const std::string& ident,
                                double value) {
  char buf[64];
  // Fifteen significant digits keep 0.1 as "0,1" instead of showing its binary rounding error.
  std::snprintf(buf, sizeof buf, "%.15g", value);
  std::string s = buf;
  for (char& c : s)
    if (c == '.') c = ',';
  WriteString(section, ident, s);
}

// ---------------------------------------------------------------------------
// TMemIniFile

TMemIniFile::TMemIniFile(const std::string& fileName) {
  fileName_ = fileName;
  if (fileName.empty()) return;
  std::string raw;
  switch (ReadRegularFile(fileName, MaxFileSize, raw)) {
    // unreadable_ stays false, so a later UpdateFile may create the file.
    case FileRead::Missing: return;
    case FileRead::Refused: unreadable_ = true; return;
    case FileRead::Read: break;
  }
  std::string text = FileTextToUtf8(raw);
  // A byte order mark left in front would keep a first line "[name]" from being recognised as a
  // section.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  SetStrings(SplitLines(text));
}

// The pointer leads into sections_ and becomes invalid once a section is added or erased.
TMemIniFile::Section* TMemIniFile::Find(const std::string& section) {
  auto it = index_.find(AnsiLowerCase(section));
  return it == index_.end() ? nullptr : &sections_[it->second];
}

const TMemIniFile::Section* TMemIniFile::Find(const std::string& section) const {
  auto it = index_.find(AnsiLowerCase(section));
  return it == index_.end() ? nullptr : &sections_[it->second];
}

TMemIniFile::Section& TMemIniFile::Add(const std::string& section) {
  // The size before push_back is the position the new section gets. emplace does not replace an
  // existing entry, so callers make sure with Find that the name is new.
  index_.emplace(AnsiLowerCase(section), sections_.size());
  sections_.push_back({section, {}});
  return sections_.back();
}

// Needed after an erase, because each later section moves down by one: without section 1, the
// former 2 and 3 become 1 and 2.
void TMemIniFile::Reindex() {
  index_.clear();
  for (size_t i = 0; i < sections_.size(); ++i) index_.emplace(AnsiLowerCase(sections_[i].name), i);
}

// Among entries of the same name the first one counts, as it does in WriteString. An entry with an
// empty value returns that empty text, not def.
std::string TMemIniFile::ReadString(const std::string& section, const std::string& ident,
                                    const std::string& def) const {
  if (const Section* s = Find(section))
    for (const auto& [name, value] : s->values)
      if (AnsiSameText(name, ident)) return value;
  return def;
}

void TMemIniFile::WriteString(const std::string& section, const std::string& ident,
                              const std::string& value) {
  Section* s = Find(section);
  if (!s) s = &Add(section);
  for (auto& [name, v] : s->values)
    if (AnsiSameText(name, ident)) {
      v = value;
      return;
    }
  s->values.emplace_back(ident, value);
}

std::vector<std::string> TMemIniFile::ReadSections() const {
  std::vector<std::string> r;
  for (const auto& s : sections_) r.push_back(s.name);
  return r;
}

std::vector<std::string> TMemIniFile::ReadSection(const std::string& section) const {
  std::vector<std::string> r;
  if (const Section* s = Find(section))
    for (const auto& kv : s->values) r.push_back(kv.first);
  return r;
}

std::vector<std::string> TMemIniFile::ReadSectionValues(const std::string& section) const {
  std::vector<std::string> r;
  if (const Section* s = Find(section))
    for (const auto& [name, value] : s->values) r.push_back(name + "=" + value);
  return r;
}

void TMemIniFile::EraseSection(const std::string& section) {
  for (auto it = sections_.begin(); it != sections_.end(); ++it)
    if (AnsiSameText(it->name, section)) {
      // The erase invalidates the loop's iterator, so the method must return right after
      // reindexing.
      sections_.erase(it);
      Reindex();
      return;
    }
}

// Removes the first match; if the name occurs again in the section, ReadString finds that later
// entry from then on.
void TMemIniFile::DeleteKey(const std::string& section, const std::string& ident) {
  if (Section* s = Find(section))
    for (auto it = s->values.begin(); it != s->values.end(); ++it)
      if (AnsiSameText(it->first, ident)) {
        s->values.erase(it);
        return;
      }
}

void TMemIniFile::SetStrings(const std::vector<std::string>& lines) {
  Clear();
  // Add may move the sections in memory, but cur is set anew at each header, so no old pointer is
  // used afterwards.
  Section* cur = nullptr;
  for (const auto& raw : lines) {
    std::string line = Trim(raw);
    if (line.empty() || line[0] == ';') continue;
    // A single character cannot be both brackets, so the length minus 2 does not go below zero;
    // "[]" is a section with an empty name.
    if (line.front() == '[' && line.back() == ']') {
      std::string name = line.substr(1, line.size() - 2);
      // A section that appears twice is one section: its later lines add to it.
      cur = Find(name);
      if (!cur) cur = &Add(name);
      continue;
    }
    if (!cur) continue;  // lines before the first section belong to none
    // The first "=" separates, so "a=b=c" is the name "a" with the value "b=c". A line without one
    // becomes a name with an empty value and is written back as "name=".
    size_t eq = line.find('=');
    if (eq == std::string::npos)
      cur->values.emplace_back(line, "");
    else
      cur->values.emplace_back(Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)));
  }
}

std::vector<std::string> TMemIniFile::GetStrings() const {
  std::vector<std::string> r;
  for (const auto& s : sections_) {
    r.push_back("[" + s.name + "]");
    for (const auto& [name, value] : s.values) r.push_back(name + "=" + value);
    r.emplace_back();
  }
  return r;
}

void TMemIniFile::Clear() {
  sections_.clear();
  index_.clear();
}

void TMemIniFile::UpdateFile() {
  if (fileName_.empty()) return;
  if (unreadable_)
    throw EIniFileException("Cannot write file \"" + fileName_ +
                            "\": it is no readable regular file");
  std::string text;
  for (const auto& l : GetStrings()) text += Utf8ToWin1252(l) + "\r\n";

  // Written beside the target and renamed over it, so that a failed write
  // never leaves a half-written file behind.
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path target = fileName_;
  // A rename over a symbolic link would replace the link itself, so the file it leads to becomes
  // the target and the link survives.
  if (fs::is_symlink(target, ec)) {
    fs::path real = fs::canonical(target, ec);
    if (!ec) target = real;
  }
  // An existing file passes its permission bits on to its replacement; 0644 serves a new one.
  mode_t mode = 0644;
  struct stat st;
  if (::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;

  RemoveStaleTempFiles(target.string());
  std::string tmpl = target.string() + ".tmp" + std::to_string(::getpid()) + ".XXXXXX";
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0)
    throw EIniFileException("Cannot create file \"" + fileName_ + "\": " + std::strerror(errno));
  // mkstemp creates the file readable and writable for its owner alone, so the mode has to be set
  // explicitly.
  bool ok = ::fchmod(fd, mode) == 0;
  size_t done = 0;
  while (ok && done < text.size()) {
    // A write may take fewer bytes than offered; the loop goes on from done.
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      done += static_cast<size_t>(n);
  }
  // Saved at once, because close and unlink may change errno before the message is built.
  int err = ok ? 0 : errno;
  // Some file systems report a write error at close, so the rename waits for its result.
  if (::close(fd) != 0 && ok) ok = false, err = errno;
  if (ok && ::rename(tmpl.c_str(), target.c_str()) != 0) ok = false, err = errno;
  if (!ok) {
    ::unlink(tmpl.c_str());
    throw EIniFileException("Cannot write file \"" + fileName_ + "\": " + std::strerror(err));
  }
}

// ---------------------------------------------------------------------------
// TIniFile

TIniFile::TIniFile(const std::string& fileName) : TMemIniFile(fileName) {}

void TIniFile::WriteString(const std::string& section, const std::string& ident,
                           const std::string& value) {
  // The memory is changed first: if UpdateFile throws, the new value stays in the object although
  // the file keeps the old one.
  TMemIniFile::WriteString(section, ident, value);
  UpdateFile();
}

void TIniFile::EraseSection(const std::string& section) {
  TMemIniFile::EraseSection(section);
  UpdateFile();
}

void TIniFile::DeleteKey(const std::string& section, const std::string& ident) {
  TMemIniFile::DeleteKey(section, ident);
  UpdateFile();
}
