// Streams with typed reads and writes (32-bit integers, bytes, length-marked
// strings) over an operating-system file handle or over bytes in memory; the
// dial-in table files are read and written through them. Every byte moved can
// be scrambled with a stepped XOR key (dormant: nothing switches it on).
#pragma once
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

// The stream errors of the VCL's stream classes.
class EStreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// A read that could not deliver the bytes asked for (also: a string length that
// runs past the end of the data).
class EReadError : public EStreamError {
 public:
  EReadError();
  // Data that arrived but cannot be right (a value out of its range).
  explicit EReadError(const std::string& message);
};
class EWriteError : public EStreamError {
 public:
  EWriteError();
};
// A file that could not be opened: "Datei <name> kann nicht geöffnet werden".
class EFCreateError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

// Open modes of EKS_TEKFileStream (as the VCL names them). The share bits are
// accepted and have no effect on this platform.
constexpr uint16_t fmCreate = 0xFFFF;
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;
constexpr uint16_t fmShareCompat = 0x0000;
constexpr uint16_t fmShareExclusive = 0x0010;
constexpr uint16_t fmShareDenyWrite = 0x0020;
constexpr uint16_t fmShareDenyRead = 0x0030;
constexpr uint16_t fmShareDenyNone = 0x0040;

// Seek origins.
constexpr uint16_t soFromBeginning = 0;
constexpr uint16_t soFromCurrent = 1;
constexpr uint16_t soFromEnd = 2;

// The VCL stream base: byte transfer through the concrete class's Read, Write
// and Seek; whole-block reads and writes that raise on a short transfer.
class TStream {
 public:
  virtual ~TStream() = default;
  // Count of bytes moved; 0 on failure.
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  virtual int32_t Write(const void* buffer, int32_t count) = 0;
  // New position, or -1 when the stream cannot seek.
  virtual int32_t Seek(int32_t offset, uint16_t origin) = 0;

  // Reads exactly count bytes or raises EReadError.
  void ReadBuffer(void* buffer, int32_t count);
  // Writes exactly count bytes or raises EWriteError.
  void WriteBuffer(const void* buffer, int32_t count);
  int32_t Position();
  void SetPosition(int32_t position);
  // -1 when the stream cannot tell.
  int32_t Size();
};

class EKS_TEKStream : public TStream {
 public:
  bool Scramble = false;
  uint8_t ScrambleKey = 0;

  void ReadBuf(void* buffer, int32_t count) {
    // Whole values from a stream over memory are taken here: tables read
    // several per entry.
    if (MemData && !Scramble && count >= 0 && MemPos >= 0 && count <= MemSize - MemPos) {
      std::memcpy(buffer, MemData + MemPos, static_cast<size_t>(count));
      MemPos += count;
      return;
    }
    ReadBufSlow(buffer, count);
  }
  void WriteBuf(const void* buffer, int32_t count);
  int32_t ReadInteger();
  uint8_t ReadByte() {
    // The byte of a stream over memory is taken here: tables read a few per entry.
    if (MemData && !Scramble && MemPos >= 0 && MemPos < MemSize)
      return static_cast<uint8_t>(MemData[MemPos++]);
    return ReadByteSlow();
  }
  void WriteByte(uint8_t value);
  // Marker 0xFA and a 1-byte length, or 0x8B and a 4-byte length; any other
  // marker gives the empty text (the marker is consumed). A length that runs
  // past the end of the data raises EReadError.
  std::string ReadString();
  // The same into Text, whose memory is used when it is large enough.
  void ReadString(std::string& Text);
  // The same, seen where it lies when the stream is over memory and not
  // scrambled (then nothing is copied); otherwise read into Scratch. The view
  // is valid until the stream or Scratch changes.
  std::string_view ReadStringView(std::string& Scratch) {
    // The short strings of a stream over memory are taken here: tables hold
    // several per entry.
    if (MemData && !Scramble && MemPos >= 0 && MemSize - MemPos >= 2 &&
        static_cast<uint8_t>(MemData[MemPos]) == 0xFA) {
      const auto len = static_cast<uint8_t>(MemData[MemPos + 1]);
      if (len <= MemSize - MemPos - 2) {
        std::string_view text(MemData + MemPos + 2, len);
        MemPos += 2 + len;
        return text;
      }
    }
    return ReadStringViewSlow(Scratch);
  }
  void WriteString(const std::string& text);

 protected:
  // A stream over memory lends its bytes to the typed reads, which then take
  // each value straight from them instead of calling Read and Seek for it:
  // MemSize bytes at MemData, read from MemPos on. Null for other streams.
  const char* MemData = nullptr;
  int32_t MemSize = 0;
  int32_t MemPos = 0;

 private:
  uint8_t NextKey();
  uint8_t ReadByteSlow();
  void ReadBufSlow(void* buffer, int32_t count);
  // The marker and the length of a string: the length that may be read
  // (0 for an unknown marker), checked against the data left.
  uint32_t ReadStringLength();
  std::string_view ReadStringViewSlow(std::string& Scratch);
  // Bytes between the position and the end; -1 when the stream cannot tell.
  int32_t BytesLeft();
};

class EKS_TEKHandleStream : public EKS_TEKStream {
 public:
  explicit EKS_TEKHandleStream(int32_t handle);
  int32_t Handle;

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int32_t Seek(int32_t offset, uint16_t origin) override;
};

class EKS_TEKFileStream : public EKS_TEKHandleStream {
 public:
  // fmCreate creates (or empties) the file for writing; any other mode opens an
  // existing file and raises EFCreateError when that fails.
  EKS_TEKFileStream(const std::string& fileName, uint16_t mode);
  ~EKS_TEKFileStream() override;
  EKS_TEKFileStream(const EKS_TEKFileStream&) = delete;
  EKS_TEKFileStream& operator=(const EKS_TEKFileStream&) = delete;

  const std::string FileName;
  bool Writable() const { return writable_; }

 private:
  bool writable_ = false;
};

// A typed stream over bytes in memory: reads and seeks are plain copies, no
// system call. Writes overwrite at the position and extend the bytes.
class EKS_TEKMemoryStream : public EKS_TEKStream {
 public:
  EKS_TEKMemoryStream();
  explicit EKS_TEKMemoryStream(std::string bytes);
  EKS_TEKMemoryStream(const EKS_TEKMemoryStream&) = delete;
  EKS_TEKMemoryStream& operator=(const EKS_TEKMemoryStream&) = delete;

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int32_t Seek(int32_t offset, uint16_t origin) override;

  const std::string& Bytes() const { return bytes_; }

 private:
  void LendBytes();

  std::string bytes_;
};

// A file read in one piece when the stream is made, then read from memory: for
// readers that go through a whole file value by value (the dial-in tables),
// where a system call per value would cost more than the parsing. Only
// regular files are read, and only up to MaxSize bytes: a larger file is
// refused with EReadError. Failing to open raises EFCreateError as
// EKS_TEKFileStream does. The stream is read-only: Write moves nothing.
class EKS_TEKBufferedFileStream : public EKS_TEKMemoryStream {
 public:
  static constexpr int32_t DefaultMaxSize = 64 * 1024 * 1024;

  explicit EKS_TEKBufferedFileStream(const std::string& fileName, int32_t maxSize = DefaultMaxSize);

  int32_t Write(const void* buffer, int32_t count) override;

  const std::string FileName;
};
