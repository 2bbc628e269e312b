// Streams with typed reads and writes (32-bit integers, bytes, length-marked
// strings) over an operating-system file handle; the dial-in table files are
// read and written through them. Every byte moved can be scrambled with a
// stepped XOR key (dormant: nothing switches it on).
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>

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

  void ReadBuf(void* buffer, int32_t count);
  void WriteBuf(const void* buffer, int32_t count);
  int32_t ReadInteger();
  uint8_t ReadByte();
  void WriteByte(uint8_t value);
  // Marker 0xFA and a 1-byte length, or 0x8B and a 4-byte length; any other
  // marker gives the empty text (the marker is consumed). A length that runs
  // past the end of the data raises EReadError.
  std::string ReadString();
  void WriteString(const std::string& text);

 private:
  uint8_t NextKey();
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
