/*
 * Binary streams over handles, files and memory, with a small format for integers and strings on
 * top. Read and Write may transfer less than asked; ReadBuffer and WriteBuffer turn that into all
 * or an exception, and the typed routines build on them. Memory streams lend their bytes through
 * MemData and MemSize, which lets the typed reads bypass Read while sharing MemPos with it. With
 * Scramble set, each byte passed through the typed routines is XORed with a running key, so reader
 * and writer must start from the same ScrambleKey and process the same bytes in the same order.
 */
#include "foundation/ek_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace {
// The first byte of a stored string tells how its length follows: one byte after the short marker,
// four bytes after the long one.
constexpr uint8_t kShortStringMarker = 0xFA;
constexpr uint8_t kLongStringMarker = 0x8B;
// Long strings are read in pieces of this size, so that a length taken from a
// corrupt file never leads to an allocation larger than the data that arrives.
constexpr int32_t kReadChunk = 64 * 1024;
}  // namespace

EReadError::EReadError() : EStreamError("Stream-Lesefehler") {}
EReadError::EReadError(const std::string& message) : EStreamError(message) {}
EWriteError::EWriteError() : EStreamError("Stream-Schreibfehler") {}

// ---------------------------------------------------------------- TStream

void TStream::ReadBuffer(void* buffer, int32_t count) {
  // Without this test a negative count would skip the loop and pass for a successful read.
  if (count < 0) throw EReadError();
  auto* p = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count) {
    int32_t n = Read(p + done, count - done);
    // 0 means the end or an error. The bytes read before it are in the buffer, and the position
    // has moved past them.
    if (n <= 0) throw EReadError();
    done += n;
  }
}

// Repeats Write until everything is taken. When it raises, the first part of the data may already
// have been written.
void TStream::WriteBuffer(const void* buffer, int32_t count) {
  if (count < 0) throw EWriteError();
  const auto* p = static_cast<const uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count) {
    int32_t n = Write(p + done, count - done);
    if (n <= 0) throw EWriteError();
    done += n;
  }
}

int32_t TStream::Position() { return Seek(0, soFromCurrent); }

void TStream::SetPosition(int32_t position) { Seek(position, soFromBeginning); }

// Finds the size by seeking to the end and back, so the position moves for a moment. A stream that
// cannot seek, such as a pipe, gives -1.
int32_t TStream::Size() {
  int32_t pos = Seek(0, soFromCurrent);
  if (pos < 0) return -1;
  int32_t size = Seek(0, soFromEnd);
  Seek(pos, soFromBeginning);
  return size;
}

// ---------------------------------------------------------------- EKS_TEKStream

uint8_t EKS_TEKStream::NextKey() {
  uint8_t key = ScrambleKey;
  ScrambleKey = static_cast<uint8_t>(((ScrambleKey ^ 0xA5) * 5 + 7) & 0xFF);
  return key;
}

// -1 means unknown, for streams that cannot seek. A memory position beyond the end counts as 0
// bytes left.
int32_t EKS_TEKStream::BytesLeft() {
  if (MemData) return MemPos < MemSize ? MemSize - MemPos : 0;
  int32_t pos = Position();
  int32_t size = pos >= 0 ? Size() : -1;
  if (pos < 0 || size < 0) return -1;
  return size > pos ? size - pos : 0;
}

void EKS_TEKStream::ReadBufSlow(void* buffer, int32_t count) {
  if (MemData) {
    // As ReadBuffer: what is there is taken, and a short read raises.
    if (count < 0) throw EReadError();
    int32_t n = std::min(count, BytesLeft());
    if (n > 0) std::memcpy(buffer, MemData + MemPos, static_cast<size_t>(n));
    // Moves even when the read is short, so after the exception the stream stands at its end. The
    // bytes copied are then still scrambled and the key has not moved.
    MemPos += n;
    if (n < count) throw EReadError();
  } else {
    ReadBuffer(buffer, count);
  }
  if (!Scramble) return;
  auto* p = static_cast<uint8_t*>(buffer);
  for (int32_t i = 0; i < count; ++i) p[i] ^= NextKey();
}

void EKS_TEKStream::WriteBuf(const void* buffer, int32_t count) {
  if (!Scramble) {
    WriteBuffer(buffer, count);
    return;
  }
  // Scrambles byte by byte into a local, as the caller's buffer is const. The key steps before
  // each write, so it has moved even if that write raises.
  const auto* p = static_cast<const uint8_t*>(buffer);
  for (int32_t i = 0; i < count; ++i) {
    uint8_t b = p[i] ^ NextKey();
    WriteBuffer(&b, 1);
  }
}

int32_t EKS_TEKStream::ReadInteger() {
  uint8_t b[4];
  ReadBuf(b, 4);
  // Lowest byte first: 2C 01 00 00 gives 300, and four bytes FF give -1. The casts come before the
  // shifts because a byte of 0x80 or more shifted by 24 would not fit an int.
  uint32_t v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  return static_cast<int32_t>(v);
}

uint8_t EKS_TEKStream::ReadByteSlow() {
  uint8_t b;
  ReadBuf(&b, 1);
  return b;
}

void EKS_TEKStream::WriteByte(uint8_t value) { WriteBuf(&value, 1); }

std::string EKS_TEKStream::ReadString() {
  std::string s;
  ReadString(s);
  return s;
}

// Reads marker and length and leaves the position at the first character. An unknown marker gives
// length 0, with that one byte used up.
uint32_t EKS_TEKStream::ReadStringLength() {
  uint8_t marker = ReadByte();
  uint32_t len = 0;
  if (marker == kLongStringMarker) {
    // A negative stored length becomes a value above INT32_MAX through the cast and is refused
    // below.
    len = static_cast<uint32_t>(ReadInteger());
  } else if (marker == kShortStringMarker) {
    len = ReadByte();
  } else {
    return 0;
  }
  if (len == 0) return 0;
  // A length beyond the data is a corrupt file, not a request for memory.
  int32_t avail = MemData ? (MemPos < MemSize ? MemSize - MemPos : 0) : BytesLeft();
  // A length of 1000 with 20 bytes left raises. When the rest is unknown (-1) only the first test
  // applies, and ReadString limits memory by reading in pieces.
  if (len > static_cast<uint32_t>(INT32_MAX) ||
      (avail >= 0 && len > static_cast<uint32_t>(avail))) {
    throw EReadError();
  }
  return len;
}

// On plain memory the view points into the stream's own bytes and holds only until these change or
// go away. Otherwise the text is in Scratch and the view lasts as long as Scratch is left alone.
std::string_view EKS_TEKStream::ReadStringViewSlow(std::string& Scratch) {
  if (!MemData || Scramble) {
    ReadString(Scratch);
    return Scratch;
  }
  const uint32_t len = ReadStringLength();
  std::string_view text(MemData + MemPos, len);
  MemPos += static_cast<int32_t>(len);
  return text;
}

void EKS_TEKStream::ReadString(std::string& Text) {
  Text.clear();
  const uint32_t len = ReadStringLength();
  if (len == 0) return;
  if (MemData) {
    Text.assign(MemData + MemPos, len);
    MemPos += static_cast<int32_t>(len);
    // The copy above bypassed ReadBuf, so the key must be applied here, one step for each
    // character.
    if (Scramble)
      for (char& c : Text) c = static_cast<char>(static_cast<uint8_t>(c) ^ NextKey());
    return;
  }
  Text.reserve(len < static_cast<uint32_t>(kReadChunk) ? len : kReadChunk);
  uint32_t left = len;
  while (left > 0) {
    // The text grows only as data arrives: 150000 bytes come as 65536, 65536 and 18928. If the
    // data ends early, ReadBuf raises before the next piece is allocated.
    int32_t n = left < static_cast<uint32_t>(kReadChunk) ? static_cast<int32_t>(left) : kReadChunk;
    size_t at = Text.size();
    Text.resize(at + n);
    ReadBuf(Text.data() + at, n);
    left -= n;
  }
}

void EKS_TEKStream::WriteString(const std::string& text) {
  if (text.size() > static_cast<size_t>(INT32_MAX)) throw EWriteError();
  // 255 is the largest length that fits one byte. 255 characters start with FA FF, 256 with 8B 00
  // 01 00 00, in the byte order ReadInteger expects; an empty text is FA 00.
  if (text.size() > 255) {
    WriteByte(kLongStringMarker);
    uint32_t n = static_cast<uint32_t>(text.size());
    uint8_t b[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
    WriteBuf(b, 4);
  } else {
    WriteByte(kShortStringMarker);
    WriteByte(static_cast<uint8_t>(text.size()));
  }
  WriteBuf(text.data(), static_cast<int32_t>(text.size()));
}

// ---------------------------------------------------------------- EKS_TEKHandleStream

EKS_TEKHandleStream::EKS_TEKHandleStream(int32_t handle) : Handle(handle) {}

int32_t EKS_TEKHandleStream::Read(void* buffer, int32_t count) {
  // A handle of 0 or below counts as not open, which also covers the -1 of a failed open.
  if (Handle <= 0 || count <= 0) return 0;
  ssize_t n;
  do {
    n = ::read(Handle, buffer, static_cast<size_t>(count));
  } while (n < 0 && errno == EINTR);
  // An error looks like the end of the data here; ReadBuffer turns either into an exception.
  return n < 0 ? 0 : static_cast<int32_t>(n);
}

int32_t EKS_TEKHandleStream::Write(const void* buffer, int32_t count) {
  if (Handle <= 0 || count <= 0) return 0;
  ssize_t n;
  do {
    n = ::write(Handle, buffer, static_cast<size_t>(count));
  } while (n < 0 && errno == EINTR);
  // May be less than count; WriteBuffer sends the rest and raises on 0.
  return n < 0 ? 0 : static_cast<int32_t>(n);
}

int32_t EKS_TEKHandleStream::Seek(int32_t offset, uint16_t origin) {
  if (Handle <= 0) return -1;
  // An origin other than the two tested counts from the beginning.
  int whence = origin == soFromCurrent ? SEEK_CUR : origin == soFromEnd ? SEEK_END : SEEK_SET;
  off_t r = ::lseek(Handle, offset, whence);
  // Positions are 32-bit, so an offset beyond INT32_MAX is reported as a failure.
  if (r < 0 || r > INT32_MAX) return -1;
  return static_cast<int32_t>(r);
}

// ---------------------------------------------------------------- EKS_TEKFileStream

namespace {
int OpenForMode(const std::string& fileName, uint16_t mode, bool& writable) {
  // fmCreate is compared as a whole value before the low two bits choose the access. writable is
  // only ever set to true here, so the caller must start it as false.
  if (mode == fmCreate) {
    writable = true;
    return ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  }
  int flags;
  switch (mode & 0x0003) {
    case fmOpenRead: flags = O_RDONLY; break;
    case fmOpenWrite:
      flags = O_WRONLY;
      writable = true;
      break;
    case fmOpenReadWrite:
      flags = O_RDWR;
      writable = true;
      break;
    // The fourth value of the two bits names no access; the constructor then raises as for a file
    // that cannot be opened.
    default: errno = EINVAL; return -1;
  }
  return ::open(fileName.c_str(), flags | O_CLOEXEC);
}
}  // namespace

EKS_TEKFileStream::EKS_TEKFileStream(const std::string& fileName, uint16_t mode)
    : EKS_TEKHandleStream(-1), FileName(fileName) {
  Handle = OpenForMode(fileName, mode, writable_);
  // Only opening an existing file raises. After a failed fmCreate Handle stays -1, so Read and
  // Write return 0 and Seek returns -1.
  if (mode != fmCreate && Handle < 0) {
    throw EFCreateError("Datei " + fileName + " kann nicht geöffnet werden");
  }
}

EKS_TEKFileStream::~EKS_TEKFileStream() {
  if (Handle > 0) ::close(Handle);
  Handle = 0;
}

// ---------------------------------------------------------------- EKS_TEKMemoryStream

EKS_TEKMemoryStream::EKS_TEKMemoryStream() { LendBytes(); }

EKS_TEKMemoryStream::EKS_TEKMemoryStream(std::string bytes) : bytes_(std::move(bytes)) {
  // Positions are 32-bit, as on every stream.
  if (bytes_.size() > static_cast<size_t>(INT32_MAX)) throw EReadError();
  LendBytes();
}

// Must run after each change of bytes_: a resize may move the data, and MemData would then point
// to freed memory.
void EKS_TEKMemoryStream::LendBytes() {
  MemData = bytes_.data();
  MemSize = static_cast<int32_t>(bytes_.size());
}

int32_t EKS_TEKMemoryStream::Read(void* buffer, int32_t count) {
  if (count <= 0 || MemPos >= MemSize) return 0;
  int32_t n = std::min(count, MemSize - MemPos);
  std::memcpy(buffer, MemData + MemPos, static_cast<size_t>(n));
  MemPos += n;
  return n;
}

int32_t EKS_TEKMemoryStream::Write(const void* buffer, int32_t count) {
  // The end of the write must fit a 32-bit position; otherwise nothing is stored and WriteBuffer
  // raises.
  if (count <= 0 || count > INT32_MAX - MemPos) return 0;
  const auto at = static_cast<size_t>(MemPos);
  const auto n = static_cast<size_t>(count);
  // A position beyond the end (after a seek) leaves zero bytes in between.
  if (bytes_.size() < at + n) bytes_.resize(at + n);
  std::memcpy(bytes_.data() + at, buffer, n);
  LendBytes();
  MemPos += count;
  return count;
}

int32_t EKS_TEKMemoryStream::Seek(int32_t offset, uint16_t origin) {
  int64_t base = origin == soFromCurrent ? MemPos : origin == soFromEnd ? MemSize : 0;
  // Added in 64 bits, so the sum cannot overflow before it is tested. A refused seek leaves MemPos
  // unchanged; one beyond the end is allowed.
  int64_t to = base + offset;
  if (to < 0 || to > INT32_MAX) return -1;
  MemPos = static_cast<int32_t>(to);
  return MemPos;
}

// ---------------------------------------------------------------- EKS_TEKBufferedFileStream

namespace {

// Closes the descriptor on every way out of ReadWholeFile, including the exceptions.
struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// The whole of a regular file, at most maxSize bytes (EReadError beyond).
std::string ReadWholeFile(const std::string& fileName, int32_t maxSize) {
  auto cannotOpen = [&] {
    return EFCreateError("Datei " + fileName + " kann nicht geöffnet werden");
  };
  // Not blocking: a FIFO in the file's place must not hang the open.
  FdCloser f{::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (f.fd < 0) throw cannotOpen();
  struct stat st;
  // Examines the opened descriptor rather than the name, so the file tested is the one that is
  // read.
  if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) throw cannotOpen();
  if (maxSize < 0 || st.st_size > maxSize) throw EReadError();
  // One byte more than the file holds, so that the end is seen without a
  // second pass; a file that grows meanwhile is read on up to the bound.
  std::string bytes(static_cast<size_t>(st.st_size) + 1, '\0');
  size_t done = 0;
  for (;;) {
    // The buffer may reach maxSize + 1, and that extra byte reveals a file that is too long: with
    // a bound of 100, a 101st byte raises, while exactly 100 end at the next read of 0.
    if (done == bytes.size()) {
      if (done > static_cast<size_t>(maxSize)) throw EReadError();
      bytes.resize(std::min(bytes.size() * 2, static_cast<size_t>(maxSize) + 1));
    }
    ssize_t n = ::read(f.fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EReadError();
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  // Drops the spare byte and whatever a file that shrank meanwhile did not deliver.
  bytes.resize(done);
  return bytes;
}

}  // namespace

// The file is read and closed before the stream is usable, so later changes to it are not seen.
EKS_TEKBufferedFileStream::EKS_TEKBufferedFileStream(const std::string& fileName, int32_t maxSize)
    : EKS_TEKMemoryStream(ReadWholeFile(fileName, maxSize)), FileName(fileName) {}

// Refuses all data, so WriteBuffer raises; the inherited Write would change only the copy in
// memory and report success.
int32_t EKS_TEKBufferedFileStream::Write(const void*, int32_t) { return 0; }
