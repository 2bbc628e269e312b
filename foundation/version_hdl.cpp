/*
 * Finds the version of an ELF executable or library by reading a small named section straight from
 * the file, without loading it. GetFileVersion lets a temporary ElfReader walk the section header
 * table and copy the section's bytes out, then checks and decodes that copy. The reader's ok_ flag
 * is sticky: a failed read clears it and the number helpers yield 0, so several fields can be read
 * before one check. FindSection must set is64_ and big_ from the identification bytes before it
 * reads a number.
 */
#include "foundation/version_hdl.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace {

constexpr char kSectionName[] = ".kalvar_version";
constexpr char kSignature[8] = {'K', 'A', 'L', 'V', 'A', 'R', 'V', '1'};

// Reads the section of one ELF file. Every offset and size of the file is
// checked against the file before it is used: the file may be anything.
class ElfReader {
 public:
  // When the open fails or the name is no regular file, size_ stays 0, so the first Read fails and
  // no separate error is needed.
  explicit ElfReader(const std::string& fileName) {
    fd_ = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode))
      size_ = static_cast<uint64_t>(st.st_size);
  }
  ~ElfReader() {
    if (fd_ >= 0) ::close(fd_);
  }
  ElfReader(const ElfReader&) = delete;
  ElfReader& operator=(const ElfReader&) = delete;

  bool FindSection(const char* name, std::vector<unsigned char>& data) {
    unsigned char ident[EI_NIDENT];
    if (!Read(0, ident, sizeof ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0) return false;
    if (ident[EI_CLASS] != ELFCLASS32 && ident[EI_CLASS] != ELFCLASS64) return false;
    if (ident[EI_DATA] != ELFDATA2LSB && ident[EI_DATA] != ELFDATA2MSB) return false;
    is64_ = ident[EI_CLASS] == ELFCLASS64;
    big_ = ident[EI_DATA] == ELFDATA2MSB;

    uint64_t shoff, entsize, shnum, shstrndx;
    if (is64_) {
      shoff = U(0x28, 8), entsize = U(0x3A, 2), shnum = U(0x3C, 2), shstrndx = U(0x3E, 2);
    } else {
      shoff = U(0x20, 4), entsize = U(0x2E, 2), shnum = U(0x30, 2), shstrndx = U(0x32, 2);
    }
    if (!ok_ || shoff == 0 || entsize < (is64_ ? sizeof(Elf64_Shdr) : sizeof(Elf32_Shdr)))
      return false;
    // Many sections: the real count and string-table index are in section 0.
    if (shnum == 0) shnum = Field(shoff, 0x20, 0x14);
    if (shstrndx == SHN_XINDEX) shstrndx = Field(shoff, 0x28, 0x18);
    // The cap also bounds the arithmetic: 2^20 headers times a 16-bit entsize stays below 2^36.
    if (!ok_ || shnum == 0 || shnum > (1u << 20) || shstrndx >= shnum) return false;

    const uint64_t strOff = SectionOffset(shoff + shstrndx * entsize);
    const uint64_t strSize = SectionSize(shoff + shstrndx * entsize);
    if (!ok_ || strSize > (1u << 24)) return false;
    // The extra zero ends a last name that has no terminator, so strcmp stays inside the buffer.
    std::vector<char> names(strSize + 1, 0);
    if (!Read(strOff, names.data(), strSize)) return false;

    for (uint64_t i = 0; i < shnum; ++i) {
      const uint64_t hdr = shoff + i * entsize;
      const uint64_t nameIdx = Field(hdr, 0, 0);
      if (!ok_) return false;
      if (nameIdx >= strSize || std::strcmp(&names[nameIdx], name) != 0) continue;
      // A NOBITS section takes no space in the file, so its offset leads to no content.
      if (Field(hdr, 4, 4) == SHT_NOBITS) return false;
      const uint64_t off = SectionOffset(hdr), size = SectionSize(hdr);
      if (!ok_ || size > 4096) return false;
      data.resize(size);
      return Read(off, data.data(), size);
    }
    return false;
  }

 private:
  bool Read(uint64_t off, void* buf, uint64_t len) {
    // Testing off first keeps size_ - off from wrapping: with size 100, off 90 and len 20, 20 > 10
    // fails.
    if (fd_ < 0 || off > size_ || len > size_ - off) return ok_ = false;
    auto* p = static_cast<unsigned char*>(buf);
    while (len > 0) {
      ssize_t n = ::pread(fd_, p, len, static_cast<off_t>(off));
      if (n <= 0) return ok_ = false;
      p += n, off += static_cast<uint64_t>(n), len -= static_cast<uint64_t>(n);
    }
    return true;
  }
  // An unsigned number of len bytes at off, in the file's byte order.
  uint64_t U(uint64_t off, int len) {
    unsigned char b[8];
    if (!Read(off, b, static_cast<uint64_t>(len))) return 0;
    uint64_t v = 0;
    // Bytes 12 34 (hex) give 0x1234 in a big-endian file and 0x3412 in a little-endian one.
    for (int k = 0; k < len; ++k) v |= static_cast<uint64_t>(b[big_ ? len - 1 - k : k]) << (8 * k);
    return v;
  }
  // A field of a section header: sh_name/sh_type are 4 bytes in both classes;
  // the later ones are 8 bytes wide in 64-bit files.
  uint64_t Field(uint64_t hdr, uint64_t off64, uint64_t off32) {
    const uint64_t off = is64_ ? off64 : off32;
    // sh_link (0x28) and sh_info (0x2C) stay 4 bytes in 64-bit files; a wide read at 0x28 would
    // merge them.
    const bool wide = is64_ && off64 >= 8 && off64 != 0x28 && off64 != 0x2C;
    return U(hdr + off, wide ? 8 : 4);
  }
  uint64_t SectionOffset(uint64_t hdr) { return Field(hdr, 0x18, 0x10); }
  uint64_t SectionSize(uint64_t hdr) { return Field(hdr, 0x20, 0x14); }

  int fd_ = -1;
  uint64_t size_ = 0;
  bool is64_ = false, big_ = false, ok_ = true;
};

}  // namespace

bool GetFileVersion(const std::string& fileName, int& major, int& minor, int& release, int& build) {
  major = minor = release = build = 0;
  std::vector<unsigned char> d;
  if (!ElfReader(fileName).FindSection(kSectionName, d)) return false;
  if (d.size() < 16 || std::memcmp(d.data(), kSignature, sizeof kSignature) != 0) return false;
  // Little-endian whatever the ELF byte order: bytes 02 01 give 258. Part 3 ends at d[15], hence
  // the minimum of 16.
  auto part = [&](int k) { return d[8 + 2 * k] | (d[9 + 2 * k] << 8); };
  major = part(0), minor = part(1), release = part(2), build = part(3);
  return true;
}

std::string GetFileVersionString(const std::string& fileName) {
  int a, b, c, d;
  if (!GetFileVersion(fileName, a, b, c, d)) return "";
  return std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c) + "." +
         std::to_string(d);
}
