/*
 * Keeps a phone book file in memory as a list of lines and edits entries in place, so that text it
 * doesn't know survives a change. Load reads the file and Parse splits it; Index then derives the
 * sections, which hold line numbers into that list and must be rebuilt after each change to it.
 * Read turns a section into an entry record, while Write and Delete change only the lines in
 * memory until Save replaces the file. A process that changes the file should hold the lock object
 * from before Load until after Save, since none of these methods takes the lock itself.
 */
#include "platform/ras/ras_phone_book.h"
#include "platform/temp_files.h"
#include "platform/text_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// A string of nothing but blanks gives "", which is how the rest of the code recognises a blank
// line.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// The key of a "key=value" line (compared with case: "Device" and "DEVICE"
// are two keys), empty for other lines.
std::string KeyOf(const std::string& line) {
  // A line such as "=x" also gives an empty key, so Read skips it like a line without '='.
  size_t eq = line.find('=');
  if (eq == std::string::npos) return "";
  return Trim(line.substr(0, eq));
}

// Only the first '=' separates, so "User=a=b" has the value "a=b". A missing '=' and an empty
// value both give "".
std::string ValueOf(const std::string& line) {
  size_t eq = line.find('=');
  return eq == std::string::npos ? "" : Trim(line.substr(eq + 1));
}

// A decimal DWORD; def for anything else (a sign, a blank, a value that
// does not fit 32 bits).
DWORD ToNum(const std::string& s, DWORD def) {
  // 4294967295, the largest DWORD, has ten digits. Refusing longer strings also keeps the 64-bit
  // sum below from overflowing.
  if (s.empty() || s.size() > 10) return def;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return def;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  // Ten digits can still be too many: 4294967296 passes the length test and is refused here.
  return v <= 0xFFFFFFFFu ? static_cast<DWORD>(v) : def;
}

// Read takes exactly "1" as true, so the two must stay in step.
const char* Flag(bool b) { return b ? "1" : "0"; }

using KeyValues = std::vector<std::pair<std::string, std::string>>;

// The values an entry's own block holds for the editor's properties.
KeyValues EntryValues(const RASENTRY& e, const std::string& firstType) {
  return {
      {"Type", firstType == RASDT_PPPoE ? "5" : "1"},
      {"DialMode", std::to_string(e.dwDialMode)},
      {"User", e.szUserName},
      {"AutodialDll", e.szAutodialDll},
      {"AutodialFunc", e.szAutodialFunc},
      {"CustomDialDll", e.szCustomDialDll},
      {"SwCompression", Flag(e.fSwCompression)},
      {"IpHeaderCompression", Flag(e.fIpHeaderCompression)},
      {"IpPrioritizeRemote", Flag(e.fRemoteDefaultGateway)},
      {"ShowMonitorIconInTaskBar", Flag(e.fModemLights)},
      {"ExcludedProtocols", e.fTcpIpOnly ? "3" : "0"},
      {"IpAddress", e.szIpAddress},
      {"IpAssign", e.szIpAddress == "0.0.0.0" || e.szIpAddress.empty() ? "1" : "2"},
      {"IpDnsAddress", e.szDnsAddress},
      {"IpDns2Address", e.szDnsAltAddress},
      {"IpWinsAddress", e.szWinsAddress},
      {"IpWins2Address", e.szWinsAltAddress},
      {"RedialAttempts", std::to_string(e.dwRedialCount)},
      {"RedialSeconds", std::to_string(e.dwRedialPause)},
      {"IdleDisconnectSeconds", std::to_string(e.dwIdleDisconnectSeconds)},
  };
}

// Written once, when the entry is made; afterwards they are the file's.
const KeyValues kEntryCreated = {
    {"Encoding", "1"},         {"AutoLogon", "0"},       {"BaseProtocol", "1"},
    {"ShareMsFilePrint", "1"}, {"BindMsNetClient", "1"}, {"NETCOMPONENTS", ""},
    {"ms_msclient", "1"},      {"ms_server", "1"},
};

// MEDIA must come first, because Read and Write start a new link at that key. The area code,
// country and dialing rules belong to the entry and are repeated in each link; Read takes them
// from the first.
KeyValues LinkValues(const RASENTRY& e, const RASSUBENTRY& link, const std::string& port) {
  return {
      {"MEDIA", "rastapi"},
      {"Port", port},
      {"Device", link.szDeviceName},
      {"DEVICE", link.szDeviceType},
      {"PhoneNumber", link.szLocalPhoneNumber},
      {"AreaCode", e.szAreaCode},
      {"CountryCode", std::to_string(e.dwCountryCode)},
      {"CountryID", std::to_string(e.dwCountryID)},
      {"UseDialingRules", Flag(e.fUseCountryAndAreaCodes)},
  };
}

// Starting settings for a fresh block only. Update never gets these keys, so later edits in the
// file are kept. Other device types, such as PPPoE, get none.
KeyValues LinkCreated(const std::string& type) {
  if (type == RASDT_Modem)
    return {{"HwFlowControl", "0"}, {"Protocol", "0"}, {"Compression", "0"}, {"Speaker", "1"}};
  if (type == RASDT_Isdn)
    return {{"LineType", "0"},
            {"Fallback", "1"},
            {"EnableCompression", "1"},
            {"ChannelAggregation", "1"}};
  return {};
}

std::vector<std::string> Lines(const KeyValues& kv) {
  std::vector<std::string> out;
  for (const auto& [k, v] : kv) out.push_back(k + "=" + v);
  return out;
}

// A new link block: the owned values, a blank line before the device part
// as Windows writes it, then the device's own settings.
std::vector<std::string> NewLink(const KeyValues& values, const std::string& type) {
  std::vector<std::string> out;
  for (size_t i = 0; i < values.size(); ++i) {
    if (values[i].first == "DEVICE") out.push_back("");
    out.push_back(values[i].first + "=" + values[i].second);
  }
  for (const auto& l : Lines(LinkCreated(type))) out.push_back(l);
  // Separates this block from the next one; Write drops it again after the last link.
  out.push_back("");
  return out;
}

// Sets each key's first line in block (lines [from, to)) and inserts the
// missing ones after the last key line of the block.
void Update(std::vector<std::string>& block, const KeyValues& values) {
  for (const auto& [k, v] : values) {
    bool found = false;
    for (auto& line : block)
      if (KeyOf(line) == k) {
        // Rewrites the whole line, so "Port = COM1" becomes "Port=COM1" but keeps its place in the
        // block.
        line = k + "=" + v;
        found = true;
        break;
      }
    if (found) continue;
    // Steps back over trailing blank lines, so {"A=1", ""} with a missing B becomes {"A=1", "B=2",
    // ""}. Missing keys end up in the order of the values given.
    size_t at = block.size();
    while (at > 0 && Trim(block[at - 1]).empty()) --at;
    block.insert(block.begin() + static_cast<long>(at), k + "=" + v);
  }
}

}  // namespace

// A variable that is set but empty counts as unset. The folder is only named here; Save and the
// lock create it when needed.
std::string RasPhoneBookDir() {
  std::string dir;
  if (const char* ras = std::getenv("KALVAR_RAS_DIR"); ras && *ras) {
    dir = ras;
  } else if (const char* cfg = std::getenv("XDG_CONFIG_HOME"); cfg && *cfg) {
    dir = std::string(cfg) + "/kalvar/ras";
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    dir = std::string(home) + "/.config/kalvar/ras";
  } else {
    dir = "/tmp/kalvar-ras-" + std::to_string(getuid());
  }
  // Each branch above yields at least one character, so back() is valid.
  if (dir.back() != '/') dir += '/';
  return dir;
}

// The old contents go first, so after a failure the object is an empty phone book and not the
// previous one.
DWORD RasPhoneBook::Load(const std::string& path) {
  lines_.clear();
  sections_.clear();
  // Not blocking on open: a FIFO in place of the file would wait for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? 0 : ERROR_CANNOT_OPEN_PHONEBOOK;
  struct stat st {};
  DWORD rc = 0;
  std::string text;
  // Checks the descriptor already open, so the answer concerns the very file that is read below.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    rc = ERROR_CANNOT_OPEN_PHONEBOOK;
  } else if (static_cast<uint64_t>(st.st_size) > MaxFileSize) {
    rc = ERROR_CANNOT_LOAD_PHONEBOOK;
  } else {
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        rc = ERROR_CANNOT_OPEN_PHONEBOOK;
        break;
      }
      if (n == 0) break;
      if (text.size() + static_cast<size_t>(n) > MaxFileSize) {
        rc = ERROR_CANNOT_LOAD_PHONEBOOK;  // it grew while being read
        break;
      }
      text.append(buf, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  // Only a completely read file is parsed; a partial one could lose entries at the next Save.
  if (rc == 0) Parse(text);
  return rc;
}

void RasPhoneBook::Parse(const std::string& text) {
  lines_.clear();
  // CR LF as Windows writes it, LF, or a lone CR (old editors).
  size_t start = 0;
  // A line break at the very end adds no empty line: "a\r\nb\n" gives "a" and "b". Blank lines in
  // between are kept as empty strings.
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) {
      lines_.push_back(text.substr(start));
      break;
    }
    lines_.push_back(text.substr(start, end - start));
    // Skips both characters of CR LF, so that it doesn't count as two line ends. A CR as the last
    // character of the text compares unequal and counts as one.
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  Index();
}

// Lines before the first header belong to no section but stay in the list, so Save writes them
// back.
void RasPhoneBook::Index() {
  sections_.clear();
  for (size_t i = 0; i < lines_.size(); ++i) {
    std::string t = Trim(lines_[i]);
    if (!t.empty() && t[0] == '[') {
      // A section runs up to the next header and so includes the blank lines before it.
      if (!sections_.empty()) sections_.back().end = i;
      Section s;
      s.header = i;
      if (t.back() != ']') {
        s.broken = true;
        s.name = t.substr(1);
        s.problem = "Abschnittskopf ohne ']'";
      } else {
        // Blanks inside the brackets stay part of the name: "[ Office ]" is named " Office ".
        s.name = t.substr(1, t.size() - 2);
        if (Trim(s.name).empty()) {
          s.broken = true;
          s.problem = "Abschnitt ohne Namen";
        }
      }
      if (lines_[i].size() > MaxLineLength) {
        s.broken = true;
        s.problem = "Zeile " + std::to_string(i + 1) + " zu lang";
      }
      sections_.push_back(s);
    } else if (!sections_.empty() && !sections_.back().broken && lines_[i].size() > MaxLineLength) {
      // Longer than anything the service takes in a request; refused here
      // with the phone book's own error rather than failing later on the wire.
      sections_.back().broken = true;
      sections_.back().problem = "Zeile " + std::to_string(i + 1) + " zu lang";
    } else if (!sections_.empty() && !t.empty() && t[0] != ';' &&
               t.find('=') == std::string::npos && !sections_.back().broken) {
      // Only the first problem of a section is kept, with the line counted from 1 over the whole
      // file. Blank lines and lines starting with ';' need no '='.
      sections_.back().broken = true;
      sections_.back().problem = "Zeile " + std::to_string(i + 1) + " ohne '='";
    }
  }
  // The last section has no header after it to set its end.
  if (!sections_.empty()) sections_.back().end = lines_.size();
}

// Line ends become LF, whatever the file had, and the last line gets one too.
std::string RasPhoneBook::Text() const {
  std::string out;
  for (const auto& l : lines_) out += l + "\n";
  return out;
}

// Writes a temporary file beside the target and renames it over the old one. It must be in the
// same folder, as rename doesn't work across file systems; until then the old file stays
// untouched.
DWORD RasPhoneBook::Save(const std::string& path) const {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path p(path);
  // Only a folder created here gets its mode set; an existing one keeps its own.
  if (p.has_parent_path() && !fs::exists(p.parent_path(), ec)) {
    fs::create_directories(p.parent_path(), ec);
    ::chmod(p.parent_path().c_str(), 0700);
  }
  RemoveStaleTempFiles(path);
  std::string tmp = path + ".tmp" + std::to_string(getpid());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return ERROR_CANNOT_WRITE_PHONEBOOK;
  std::string text = Text();
  size_t done = 0;
  while (done < text.size()) {
    ssize_t w = ::write(fd, text.data() + done, text.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      ::unlink(tmp.c_str());
      return ERROR_CANNOT_WRITE_PHONEBOOK;
    }
    // A write may take fewer bytes than asked, so the loop goes on from where it stopped.
    done += static_cast<size_t>(w);
  }
  ::fchmod(fd, 0600);
  // Some write errors show only on close, so the rename happens only after close has succeeded.
  if (::close(fd) != 0 || ::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return ERROR_CANNOT_WRITE_PHONEBOOK;
  }
  return 0;
}

// The index is good only until the next Parse, Write or Delete, which rebuild the sections. Broken
// sections are found too.
int RasPhoneBook::Find(const std::string& entry) const {
  for (size_t i = 0; i < sections_.size(); ++i)
    if (AsciiSameText(sections_[i].name, entry)) return static_cast<int>(i);
  return -1;
}

DWORD RasPhoneBook::Read(const std::string& entry, RASENTRY* e) const {
  int idx = Find(entry);
  if (idx < 0) return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
  const Section& s = sections_[idx];
  // Returns before the record is reset, so on either error the caller's record is unchanged.
  if (s.broken) return ERROR_CORRUPT_PHONEBOOK;
  *e = RASENTRY();
  std::vector<RASSUBENTRY> links;
  std::vector<std::string> ports;
  bool inLink = false;
  for (size_t i = s.header + 1; i < s.end; ++i) {
    std::string k = KeyOf(lines_[i]), v = ValueOf(lines_[i]);
    if (k.empty()) continue;
    if (k == "MEDIA") {
      // From here to the end of the section the keys belong to a link, as there is no mark that
      // ends the last block.
      inLink = true;
      links.emplace_back();
      ports.emplace_back();
      continue;
    }
    if (inLink) {
      RASSUBENTRY& l = links.back();
      if (k == "Port")
        ports.back() = v;
      else if (k == "Device")
        l.szDeviceName = v;
      else if (k == "DEVICE")
        l.szDeviceType = v;
      else if (k == "PhoneNumber")
        l.szLocalPhoneNumber = v;
      else if (links.size() == 1) {
        if (k == "AreaCode")
          e->szAreaCode = v;
        else if (k == "CountryCode")
          e->dwCountryCode = ToNum(v, e->dwCountryCode);
        else if (k == "CountryID")
          e->dwCountryID = ToNum(v, e->dwCountryID);
        else if (k == "UseDialingRules")
          e->fUseCountryAndAreaCodes = v == "1";
      }
      continue;
    }
    if (k == "DialMode")
      e->dwDialMode = ToNum(v, 0);
    else if (k == "User")
      e->szUserName = v;
    else if (k == "AutodialDll")
      e->szAutodialDll = v;
    else if (k == "AutodialFunc")
      e->szAutodialFunc = v;
    else if (k == "CustomDialDll")
      e->szCustomDialDll = v;
    else if (k == "SwCompression")
      e->fSwCompression = v == "1";
    else if (k == "IpHeaderCompression")
      e->fIpHeaderCompression = v == "1";
    else if (k == "IpPrioritizeRemote")
      e->fRemoteDefaultGateway = v == "1";
    else if (k == "ShowMonitorIconInTaskBar")
      e->fModemLights = v == "1";
    else if (k == "ExcludedProtocols")
      e->fTcpIpOnly = v == "3";
    else if (k == "IpAddress")
      e->szIpAddress = v;
    else if (k == "IpDnsAddress")
      e->szDnsAddress = v;
    else if (k == "IpDns2Address")
      e->szDnsAltAddress = v;
    else if (k == "IpWinsAddress")
      e->szWinsAddress = v;
    else if (k == "IpWins2Address")
      e->szWinsAltAddress = v;
    else if (k == "RedialAttempts")
      e->dwRedialCount = ToNum(v, e->dwRedialCount);
    else if (k == "RedialSeconds")
      e->dwRedialPause = ToNum(v, e->dwRedialPause);
    else if (k == "IdleDisconnectSeconds")
      e->dwIdleDisconnectSeconds = ToNum(v, e->dwIdleDisconnectSeconds);
  }
  // The first link doubles as the entry's own device and number. Its port is the only one handed
  // out.
  if (!links.empty()) {
    e->szDeviceName = links[0].szDeviceName;
    e->szDeviceType = links[0].szDeviceType;
    e->szLocalPhoneNumber = links[0].szLocalPhoneNumber;
    e->szDevicePort = ports[0];
  }
  // With two MEDIA blocks the list holds both, the first included; with one it stays empty. Write
  // relies on this: a list that isn't empty replaces the entry's own device fields.
  if (links.size() > 1) e->subEntries = links;
  return 0;
}

void RasPhoneBook::Write(const std::string& entry, const RASENTRY& e,
                         const std::vector<std::string>& linkPorts) {
  std::vector<RASSUBENTRY> links = e.subEntries;
  if (links.empty()) links.push_back({e.szDeviceType, e.szDeviceName, e.szLocalPhoneNumber});
  std::vector<std::string> section;  // the new lines of the section, header first
  int idx = Find(entry);
  std::vector<std::string> own;                  // the entry's own block
  std::vector<std::vector<std::string>> blocks;  // its link blocks
  std::vector<std::string> tail;                 // blank lines after the section
  if (idx >= 0) {
    const Section& s = sections_[idx];
    size_t end = s.end;
    // Sets the trailing blank lines aside, so that new lines go before them and the gap to the
    // next section stays as it was.
    while (end > s.header + 1 && Trim(lines_[end - 1]).empty()) {
      tail.insert(tail.begin(), lines_[end - 1]);
      --end;
    }
    for (size_t i = s.header + 1; i < end; ++i) {
      // Lines before the first MEDIA go to the entry's own block; each MEDIA line opens a new
      // block and is its first line.
      if (KeyOf(lines_[i]) == "MEDIA") blocks.emplace_back();
      (blocks.empty() ? own : blocks.back()).push_back(lines_[i]);
    }
    // Keeps the header as the file spells it, even if the caller's name differs in case.
    section.push_back(lines_[s.header]);
  } else {
    section.push_back("[" + entry + "]");
    own = Lines(kEntryCreated);
    tail.push_back("");
  }
  Update(own, EntryValues(e, links[0].szDeviceType));
  if (!own.empty() && !Trim(own.back()).empty()) own.push_back("");
  for (auto& l : own) section.push_back(l);

  // Links and old blocks are paired by position. With three old blocks and two links, the third
  // block is dropped.
  for (size_t i = 0; i < links.size(); ++i) {
    std::string port;
    std::string oldType;
    if (i < blocks.size())
      for (const auto& l : blocks[i]) {
        if (KeyOf(l) == "Port") port = ValueOf(l);
        if (KeyOf(l) == "DEVICE") oldType = ValueOf(l);
      }
    // The caller's port wins; an empty one leaves the port found in the old block.
    if (i < linkPorts.size() && !linkPorts[i].empty()) port = linkPorts[i];
    KeyValues values = LinkValues(e, links[i], port);
    if (i < blocks.size() && oldType == links[i].szDeviceType) {
      Update(blocks[i], values);
      // A block holds at least its MEDIA line, so back() is valid.
      if (!Trim(blocks[i].back()).empty()) blocks[i].push_back("");
      for (auto& l : blocks[i]) section.push_back(l);
    } else {
      // A new link, or one whose kind of device changed: the settings of the
      // old device do not fit the new one.
      for (auto& l : NewLink(values, links[i].szDeviceType)) section.push_back(l);
    }
  }
  while (section.size() > 1 && Trim(section.back()).empty()) section.pop_back();
  for (auto& l : tail) section.push_back(l);

  if (idx >= 0) {
    // The reference stays valid while the lines change, because the sections are rebuilt only by
    // Index at the end.
    const Section& s = sections_[idx];
    lines_.erase(lines_.begin() + static_cast<long>(s.header),
                 lines_.begin() + static_cast<long>(s.end));
    lines_.insert(lines_.begin() + static_cast<long>(s.header), section.begin(), section.end());
  } else {
    // Keeps a blank line between the previous text and a new entry; an empty phone book gets none.
    if (!lines_.empty() && !Trim(lines_.back()).empty()) lines_.push_back("");
    lines_.insert(lines_.end(), section.begin(), section.end());
  }
  Index();
}

bool RasPhoneBook::Delete(const std::string& entry) {
  // Counts down with an unsigned index: the test comes before the decrement, so the loop ends
  // after section 0.
  for (size_t i = sections_.size(); i-- > 0;) {
    if (!AsciiSameText(sections_[i].name, entry)) continue;
    lines_.erase(lines_.begin() + static_cast<long>(sections_[i].header),
                 lines_.begin() + static_cast<long>(sections_[i].end));
    Index();
    return true;
  }
  return false;
}

// The lock needs a file of its own because Save replaces the phone book by renaming; a lock on the
// old file would not hold back a process that opens the new one.
RasPhoneBookLock::RasPhoneBookLock(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path p(path);
  if (p.has_parent_path() && !fs::exists(p.parent_path(), ec)) {
    fs::create_directories(p.parent_path(), ec);
    ::chmod(p.parent_path().c_str(), 0700);
  }
  fd_ = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // Waits until the holder lets go, and starts again after a signal. Each object opens the file
  // anew, so a second lock on the same path within one thread would wait for itself.
  if (fd_ >= 0)
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
}

// Closing the descriptor releases the lock. The lock file stays, so that later processes lock the
// same one.
RasPhoneBookLock::~RasPhoneBookLock() {
  if (fd_ >= 0) ::close(fd_);
}
