// Reads arbitrary bytes the way the dial-in tables are read: strings, bytes,
// integers, 8-byte values and time windows named by a string, until the data
// runs out. Anything but the stream read error is a finding; so is a string
// that does not read back as it was written.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "foundation/ek_stream.h"
#include "foundation/th_time_help.h"

namespace {

int MemFile(const uint8_t* data, size_t size) {
  int fd = memfd_create("fuzz", MFD_CLOEXEC);
  if (fd < 0) abort();
  if (size && write(fd, data, size) != static_cast<ssize_t>(size)) abort();
  lseek(fd, 0, SEEK_SET);
  return fd;
}

void CheckRoundTrip(const std::string& s) {
  int fd = MemFile(nullptr, 0);
  {
    EKS_TEKHandleStream out(fd);
    out.WriteString(s);
  }
  lseek(fd, 0, SEEK_SET);
  EKS_TEKHandleStream in(fd);
  if (in.ReadString() != s) abort();
  close(fd);
}

void ReadAll(EKS_TEKStream& in) {
  const TDateTime probe = 45291.5;  // 31 Dec 2023, noon
  try {
    for (;;) {
      uint8_t op = in.ReadByte();
      switch (op % 5) {
        case 0: {
          std::string s = in.ReadString();
          CheckRoundTrip(s);
          break;
        }
        case 1: in.ReadInteger(); break;
        case 2: {
          uint16_t order;
          in.ReadBuf(&order, 2);
          break;
        }
        case 3: {
          double d;
          in.ReadBuf(&d, 8);
          break;
        }
        case 4: {
          static const char* kinds[] = {"TH_TAbsTimeRange", "th_tdaytimerange",
                                        "TH_TWEEKTIMERANGE"};
          auto range = TH_CreateTimeRange(kinds[(op / 5) % 3]);
          range->LoadFromStream(in);
          double ext;
          in.ReadBuf(&ext, 8);
          if (auto* a = dynamic_cast<TH_TAbsTimeRange*>(range.get())) a->ExtTo = ext;
          if (auto* d = dynamic_cast<TH_TDayTimeRange*>(range.get())) d->ExtTo = ext;
          if (auto* w = dynamic_cast<TH_TWeekTimeRange*>(range.get())) w->ExtTo = ext;
          for (TDateTime t : {probe, ext}) {
            range->Contains(t);
            range->ContainsExtended(t);
            range->NextStart(t);
            range->NextEnd(t);
          }
          break;
        }
      }
    }
  } catch (const EReadError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte chooses scrambling, its key and a seekable or a piped source.
  const uint8_t mode = data[0];
  ++data;
  --size;
  int fd;
  if ((mode & 0x80) && size < 60000) {
    int p[2];
    if (pipe(p) != 0) abort();
    if (size && write(p[1], data, size) != static_cast<ssize_t>(size)) abort();
    close(p[1]);
    fd = p[0];
  } else {
    fd = MemFile(data, size);
  }
  EKS_TEKHandleStream in(fd);
  in.Scramble = mode & 0x40;
  in.ScrambleKey = static_cast<uint8_t>(mode * 37);
  ReadAll(in);
  close(fd);
  return 0;
}
