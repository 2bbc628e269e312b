/*
 * Helpers around the sign-up and its downloads, none of which keeps state between calls. The coded
 * user name is built on the hexadecimal digest, and the stream form of the reply evaluation
 * collects the text and hands it to the string form. Both UnzipFile forms end in UnzipArchive,
 * which selects the entries by name, checks their sizes and only then lets Unpack write. Unpack
 * extracts into a staging folder, checks the targets and renames the files into place. Failures
 * come back as an empty string, false or a status; only EncodeUserName raises errors of its own.
 */
#include "foundation/dialer_utils.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "foundation/codepage.h"
#include "foundation/cxml_element.h"
#include "foundation/cxml_interface.h"
#include "foundation/ek_stream.h"
#include "foundation/xml_errors.h"
#include "platform/registry/registry.h"
#include "platform/shell/shell.h"
#include "platform/temp_files.h"

namespace fs = std::filesystem;

// ---------------------------------------------------------------- digests

namespace {
// True only when the digest was computed and has its full 16 bytes; after false the contents of
// out must not be used.
bool Md5(const std::string& data, unsigned char out[16]) {
  unsigned int len = 0;
  return EVP_Digest(data.data(), data.size(), out, &len, EVP_md5(), nullptr) == 1 && len == 16;
}
}  // namespace

// Writes the high half of each byte first and keeps leading zeros (byte 0x0F gives "0f"), so the
// result has 32 characters, or none when the digest failed.
std::string MD5HexL(const std::string& data) {
  unsigned char md[16];
  if (!Md5(data, md)) return {};
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  for (unsigned char b : md) {
    s += kHex[b >> 4];
    s += kHex[b & 15];
  }
  return s;
}

std::string Base64Encode(const std::string& data) {
  // Four characters for each started group of three bytes, plus one for the zero byte that
  // EVP_EncodeBlock appends. 16 bytes need 4 * 6 + 1 = 25; the resize below then cuts the text to
  // its 24 characters.
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(data.data()),
                          static_cast<int>(data.size()));
  out.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return out;
}

// Encodes the 16 raw digest bytes, not their hexadecimal text, so the result has 24 characters and
// ends in "==".
std::string MD5Base64(const std::string& data) {
  unsigned char md[16];
  if (!Md5(data, md)) return {};
  return Base64Encode(std::string(reinterpret_cast<char*>(md), 16));
}

// ---------------------------------------------------------------- user name

std::string EncodeUserName(const std::string& User, const std::string& Options) {
  // The access servers hash the name as the Windows code page spells it.
  std::string bytes = IsValidUtf8(User) ? Utf8ToWin1252(User) : User;
  std::string digest = MD5HexL(bytes);
  // MD5HexL reports failure as an empty string, on which substr(24) below would raise an unrelated
  // out-of-range error.
  if (digest.size() != 32)
    throw std::runtime_error(
        "Ein interner Fehler ist bei der Codierung des Benutzernamens aufgetreten.");
  uint32_t h = static_cast<uint32_t>(std::strtoul(digest.substr(24).c_str(), nullptr, 16));
  // The rightmost option counts 1, the next 2, then 4: "101" gives 5. A digit above 1 counts with
  // its value, so "12" gives 2 * 1 + 1 * 2 = 4. After 32 digits the weight has been shifted out to
  // 0; digits further left add nothing but must still be decimal.
  uint32_t f = 0, weight = 1;
  for (auto it = Options.rbegin(); it != Options.rend(); ++it) {
    if (*it < '0' || *it > '9')
      throw std::invalid_argument("'" + std::string(1, *it) + "' ist kein gültiger Integerwert");
    f += static_cast<uint32_t>(*it - '0') * weight;
    weight <<= 1;
  }
  char buf[16];
  snprintf(buf, sizeof buf, "%08x", h ^ f);
  // User goes out as it was passed in; only the hashed copy was converted to the code page.
  return std::string("(A") + buf + ")" + User;
}

// ---------------------------------------------------------------- server reply

int EvaluateServerReply(const std::string& Reply, std::string& Message, std::string& ProductID) {
  // 0 stands for "nothing found yet" and is turned into 3 before the return. ProductID is assigned
  // only where an identifier is found; otherwise the caller's old value stays.
  int status = 0;
  Message.clear();
  std::unique_ptr<TxmlElement> root;
  try {
    // The conversion to UTF-8 is inside the try as well, so text that makes it throw is reported
    // as a wrong format.
    root = ParseXml(FileTextToUtf8(Reply));
  } catch (const std::exception&) {
    Message =
        "Die Rückgabe des Servers hat nicht das richtige Format und kann nicht ausgewertet werden.";
    return 3;
  }
  try {
    // Caught just below, so a missing root ends in the internal error message instead of a null
    // access.
    if (!root) throw std::runtime_error("no root");
    if (TxmlElement* error = root->FindChild("error")) {
      std::vector<TErrorHandler> errors;
      CollectXmlErrors(error, errors);
      for (const TErrorHandler& e : errors) {
        // A rejected name or password does not end the loop, because a later error of another kind
        // outweighs it: "ipusername" followed by some other name gives 3, not 2.
        if (strcasecmp(e.Name.c_str(), "ipusername") == 0 ||
            strcasecmp(e.Name.c_str(), "ippasswort") == 0) {
          status = 2;
        } else {
          status = 3;
          Message = "Der Server meldet einen Fehler in den Daten.";
          break;
        }
      }
    }
  } catch (const std::exception&) {
    Message =
        "Es ist ein interner Fehler aufgetreten! Die vom Server gelieferte Fehlermeldung "
        "konnte nicht verarbeitet werden.";
    return 3;
  }
  // Status 2 comes through here too, and an identifier in the output turns it into 1. After status
  // 3 the output is not looked at.
  if (status != 3) {
    try {
      if (TxmlElement* id = root->ChildByPath("output/produkt_id")) {
        ProductID = id->AsString();
        status = 1;
      }
    } catch (const std::exception&) {
      Message =
          "Es ist ein interner Fehler aufgetreten! Der Serverantwort konnte keine "
          "Tarifkennung entnommen werden.";
      return 3;
    }
  }
  // Reached with neither a collected error nor an identifier, for example when the error element
  // yields no entries.
  if (status == 0) {
    status = 3;
    Message =
        "Die vom Server erhaltene Antwort enthielt keine auswertbare Information, obwohl sie "
        "das richtige Format hatte.";
  }
  return status;
}

// Reads from the current position until Read returns 0 or less. A stream that reports a read error
// as 0 therefore has the text received so far evaluated.
int EvaluateServerReply(TStream& Reply, std::string& Message, std::string& ProductID) {
  std::string text;
  char buf[8192];
  int32_t n;
  while ((n = Reply.Read(buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  return EvaluateServerReply(text, Message, ProductID);
}

// ---------------------------------------------------------------- unpacking

namespace {

struct ZipCloser {
  // The archive is only read, so it is discarded rather than closed with zip_close, which would
  // write changes back.
  void operator()(zip_t* z) const { zip_discard(z); }
};

// The components of a relative path ("\" counts as a separator, as the
// archives come from Windows); false for a name that is absolute, names a
// drive or climbs out with "..".
bool SafeComponents(const std::string& name, std::vector<std::string>& parts) {
  parts.clear();
  if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
  if (name.size() >= 2 && name[1] == ':') return false;
  std::string part;
  // Ends one component. Empty ones and "." are dropped, so "a//.\b" gives a and b. A name such as
  // "./" succeeds with no parts at all, which callers must test for.
  auto flush = [&]() {
    if (part == "..") return false;
    if (!part.empty() && part != ".") parts.push_back(part);
    part.clear();
    return true;
  };
  for (char c : name) {
    if (c == '/' || c == '\\') {
      if (!flush()) return false;
    } else {
      part += c;
    }
  }
  // The last component has no separator behind it; without this flush it would be lost, and "a/.."
  // would pass.
  return flush();
}

// Rebuilds a name with single "/" separators, so that "a\b" and "a//b" compare equal once they
// have been split.
std::string Join(const std::vector<std::string>& parts) {
  std::string s;
  for (const auto& p : parts) s += (s.empty() ? "" : "/") + p;
  return s;
}

// Entries whose attributes cannot be read count as special. For Unix entries the file mode is in
// the upper 16 bits: 0xA1FF0000 gives type 0xA000, a symbolic link, hence true. Type 0 means that
// no type was recorded and passes as an ordinary entry.
bool IsLinkOrSpecial(zip_t* za, zip_uint64_t index) {
  zip_uint8_t opsys = 0;
  zip_uint32_t attr = 0;
  if (zip_file_get_external_attributes(za, index, 0, &opsys, &attr) != 0) return true;
  if (opsys != ZIP_OPSYS_UNIX) return false;
  mode_t type = static_cast<mode_t>(attr >> 16) & S_IFMT;
  return type != 0 && type != S_IFREG && type != S_IFDIR;
}

struct Planned {
  zip_uint64_t index;
  // Joined from components that passed SafeComponents, so it is relative and has no "..". With a
  // list of expected names it carries the spelling of the list.
  std::string rel;  // where it goes, below the destination
  bool dir;
};

// Writes one entry to path and holds it to the size in the directory. On failure a partial file
// may remain; Unpack removes it with the staging folder.
bool ExtractEntry(zip_t* za, const Planned& p, const std::string& path) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(za, p.index, 0, &st) != 0) return false;
  zip_file_t* zf = zip_fopen_index(za, p.index, 0);
  if (!zf) return false;
  // O_NOFOLLOW makes the open fail if the last component of path is a symbolic link, instead of
  // writing through it.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  bool ok = fd >= 0;
  zip_uint64_t total = 0;
  char buf[65536];
  while (ok) {
    zip_int64_t n = zip_fread(zf, buf, sizeof buf);
    if (n < 0) ok = false;
    if (n <= 0) break;
    total += static_cast<zip_uint64_t>(n);
    // More data than the directory promised is a broken or hostile archive.
    if ((st.valid & ZIP_STAT_SIZE) && total > st.size) ok = false;
    // write may take fewer bytes than offered, so the rest is offered again from off; an
    // interrupted call is simply repeated.
    for (zip_int64_t off = 0; ok && off < n;) {
      ssize_t w = ::write(fd, buf + off, static_cast<size_t>(n - off));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0)
        ok = false;
      else
        off += w;
    }
  }
  // The loop catches entries that are too long, this line those that end early, such as 80 bytes
  // where the directory says 100.
  if ((st.valid & ZIP_STAT_SIZE) && total != st.size) ok = false;
  // Closing reports a checksum mismatch of the data read.
  if (zip_fclose(zf) != 0) ok = false;
  // A delayed write error can first show up at close, so its result counts too.
  if (fd >= 0 && ::close(fd) != 0) ok = false;
  return ok;
}

// Every folder between dest and the target must be a real folder (no link a
// local user could have put there to redirect the files).
bool TargetUsable(const std::string& dest, const Planned& p) {
  std::vector<std::string> parts;
  // The result can be ignored: rel was joined from components that already passed this test.
  SafeComponents(p.rel, parts);
  std::string path = dest;
  for (size_t i = 0; i < parts.size(); ++i) {
    path += "/" + parts[i];
    struct stat st;
    // The first missing component settles the answer, since nothing can exist below it. Any other
    // lstat error refuses the target.
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    bool last = i + 1 == parts.size();
    if (!last || p.dir) {
      if (!S_ISDIR(st.st_mode)) return false;
    } else if (S_ISDIR(st.st_mode)) {
      return false;
    }
  }
  return true;
}

// The sizes the directory gives for the entries to unpack stay within the
// bounds; extraction then holds each entry to its size.
bool WithinBounds(zip_t* za, const std::vector<Planned>& plan) {
  if (plan.size() > kUnzipMaxEntries) return false;
  uint64_t total = 0;
  for (const Planned& p : plan) {
    if (p.dir) continue;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, p.index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) return false;
    // Written as a subtraction because total never exceeds the maximum, while a sum with a huge
    // st.size could wrap. With 60 of 64 MiB used, an entry of 5 MiB is refused as 5 > 4.
    if (st.size > kUnzipMaxUnpackedSize - total) return false;
    total += st.size;
    if (st.size > kUnzipRatioFloor) {
      if (!(st.valid & ZIP_STAT_COMP_SIZE)) return false;
      // The division rounds down: 10 MiB (10485760 bytes) packed into 100000 bytes gives 104 and
      // is refused, into 110000 bytes gives 95 and passes. The maximum with 1 avoids dividing by a
      // packed size of zero.
      if (st.size / std::max<zip_uint64_t>(st.comp_size, 1) >= kUnzipMaxRatio) return false;
    }
  }
  return true;
}

// Works in three passes over the plan: extract to staging, check the targets, move. Once ok is
// false the remaining passes do nothing, and control still reaches the removal of the staging
// folder.
bool Unpack(zip_t* za, const std::string& dest, const std::vector<Planned>& plan) {
  const std::string stagingFor = dest + "/" + kUnzipStagingName;
  RemoveStaleTempFiles(stagingFor);
  const std::string staging = CreateTempFolderFor(stagingFor);
  if (staging.empty()) return false;
  std::error_code ec;
  bool ok = true;
  for (const Planned& p : plan) {
    fs::path to = fs::path(staging) / p.rel;
    if (p.dir) {
      fs::create_directories(to, ec);
      if (ec) ok = false;
    } else {
      // An archive need not list its folders, so each file has its parent folder created first.
      fs::create_directories(to.parent_path(), ec);
      if (ec || !ExtractEntry(za, p, to.string())) ok = false;
    }
    if (!ok) break;
  }
  // All targets are checked before the first rename, so that an unusable one stops the work while
  // nothing has been moved.
  for (const Planned& p : plan) {
    if (!ok) break;
    ok = TargetUsable(dest, p);
  }
  // Everything unpacked: now into place.
  for (const Planned& p : plan) {
    if (!ok) break;
    fs::path to = fs::path(dest) / p.rel;
    if (p.dir) {
      fs::create_directories(to, ec);
      ok = !ec;
    } else {
      fs::create_directories(to.parent_path(), ec);
      // Staging lies below dest, normally on the same file system, which rename requires; an
      // existing file is replaced in one step.
      ok = !ec && ::rename((fs::path(staging) / p.rel).c_str(), to.c_str()) == 0;
    }
  }
  // Runs after success and failure alike; an error here does not change the result.
  fs::remove_all(staging, ec);
  return ok;
}

}  // namespace

bool UnzipArchive(const std::string& ArchiveName, const std::string& Password,
                  const std::string& DestDir, const std::vector<std::string>& ExpectedNames) {
  struct stat ast;
  if (::stat(ArchiveName.c_str(), &ast) != 0 || !S_ISREG(ast.st_mode)) return false;

  std::vector<std::vector<std::string>> expected;
  for (const std::string& name : ExpectedNames) {
    std::vector<std::string> parts;
    // Expected names obey the same rules as entry names; one that is empty or climbs out refuses
    // the call before the archive is opened.
    if (!SafeComponents(name, parts) || parts.empty()) return false;
    expected.push_back(parts);
  }

  int err = 0;
  std::unique_ptr<zip_t, ZipCloser> za(
      zip_open(ArchiveName.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err));
  if (!za) return false;
  // Set on the archive as a whole, so ExtractEntry can open encrypted entries without being given
  // the password.
  if (!Password.empty() && zip_set_default_password(za.get(), Password.c_str()) != 0) return false;

  zip_int64_t count = zip_get_num_entries(za.get(), 0);
  if (count < 0 || static_cast<uint64_t>(count) > kUnzipMaxEntries) return false;
  std::vector<Planned> plan;
  std::vector<bool> found(expected.size(), false);
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    const char* raw = zip_get_name(za.get(), i, 0);
    if (!raw) return false;
    std::string name = raw;
    std::vector<std::string> parts;
    bool safe = SafeComponents(name, parts);
    // Taken from the raw name, because SafeComponents drops the trailing separator that marks a
    // folder.
    bool dir = !name.empty() && (name.back() == '/' || name.back() == '\\');
    if (expected.empty()) {
      if (!safe || IsLinkOrSpecial(za.get(), i)) return false;
      // An entry like "./" means the destination itself and needs no work; a name without
      // components that is not a folder is refused.
      if (parts.empty()) {
        if (!dir) return false;
        continue;
      }
      plan.push_back({i, Join(parts), dir});
      continue;
    }
    // With a list given, entries that cannot match are passed over rather than refusing the
    // archive, as they are never written.
    if (!safe || dir) continue;
    for (size_t k = 0; k < expected.size(); ++k) {
      if (strcasecmp(Join(parts).c_str(), Join(expected[k]).c_str()) != 0) continue;
      // Two entries for one expected file: which one is meant is unclear.
      if (found[k] || IsLinkOrSpecial(za.get(), i)) return false;
      found[k] = true;
      plan.push_back({i, Join(expected[k]), false});
    }
  }
  // One missing expected file fails the call before DestDir is created or anything is written.
  for (bool f : found) {
    if (!f) return false;
  }

  if (!WithinBounds(za.get(), plan)) return false;
  std::error_code ec;
  fs::create_directories(DestDir, ec);
  if (ec) return false;
  return Unpack(za.get(), DestDir, plan);
}

bool UnzipFile(const std::string& ArchiveName, const std::string& Password,
               const std::vector<std::string>& ExpectedNames) {
  fs::path dir = fs::path(ArchiveName).parent_path();
  // A bare name such as "faq.zip" has no parent path and unpacks into the current folder.
  return UnzipArchive(ArchiveName, Password, dir.empty() ? "." : dir.string(), ExpectedNames);
}

bool UnzipFile(const std::string& ArchiveName, const std::string& Password) {
  return UnzipFile(ArchiveName, Password, {});
}

// ---------------------------------------------------------------- texts

std::string ExtractUserName(const std::string& Login) {
  // The "/" is handled first, so an "@" before it does not count: "x/user@realm" gives "user", and
  // "a@b/c" gives "c".
  std::string s = Login;
  size_t slash = s.find('/');
  if (slash != std::string::npos) s.erase(0, slash + 1);
  size_t at = s.find('@');
  if (at != std::string::npos) s.erase(at);
  return s;
}

std::string ExtractProgramPath(const std::string& CommandLine) {
  if (CommandLine.empty()) return {};
  if (CommandLine[0] == '"') {
    size_t close = CommandLine.find('"', 1);
    // The second argument is a length: in "ab" c with its quotes, the closing quote is at 3, which
    // leaves 2 characters. Without a closing quote the whole rest is taken.
    return CommandLine.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  }
  // Without any quote the whole line comes back, arguments included.
  return CommandLine.substr(0, CommandLine.find('"'));
}

// ---------------------------------------------------------------- system

namespace {
// A missing key, a missing value and a registry error all give the same empty result, so callers
// cannot tell them apart.
std::string ReadRegistryText(HKEY root, const std::string& key, const std::string& name) {
  try {
    TRegistry reg(KEY_READ);
    reg.RootKey = root;
    if (!reg.OpenKeyReadOnly(key) || !reg.ValueExists(name)) return {};
    return reg.ReadString(name);
  } catch (const ERegistryException&) {
    return {};
  }
}
}  // namespace

std::string GetDefaultBrowserCommand() {
  return ReadRegistryText(HKEY_CLASSES_ROOT, "\\http\\shell\\open\\command", "");
}

std::string GetDefaultMailClient() {
  return ReadRegistryText(HKEY_LOCAL_MACHINE, "\\SOFTWARE\\Clients\\Mail", "");
}

std::string GetIEVersion() {
  return ReadRegistryText(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Internet Explorer", "Version");
}

void GetWindowsVersionText(std::string& Version, DWORD& Build) {
  WindowsVersion v = GetWindowsVersion();
  Version = std::to_string(v.major) + "." + std::to_string(v.minor);
  // Only the low 16 bits are kept: 0x12345 would give 0x2345.
  Build = v.nt ? (v.build & 0xFFFF) : 0;
}
