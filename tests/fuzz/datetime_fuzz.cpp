// Date-times as files, the registry and peers hand them over: any 8 bytes.
// Each conversion either gives its parts or raises EDateTimeRangeError; a
// value it accepts converts back to itself (to the millisecond). Overflow and
// other undefined behaviour are findings.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "platform/datetime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  double v;
  std::memcpy(&v, data, 8);
  const bool valid = IsValidDateTime(v);
  int y, m, d, h, n, s, ms;
  try {
    DecodeDateTime(v, y, m, d, h, n, s, ms);
    if (!valid) __builtin_trap();
    const TDateTime back = EncodeDateTime(y, m, d, h, n, s, ms);
    // Years 0 and 10000 (a value a hair beyond the first or last day rounds
    // into them) have no encoding, and a value between -1 and 0 names the
    // same moment as its positive counterpart (the day part is 0 either way).
    if (y >= 1 && y <= 9999 && !(v > -1 && v < 0) && std::fabs(back - v) > 0.6 / 86400000)
      __builtin_trap();
    DayOfWeek(v);
    DayOfTheWeek(v);
    DateTimeToUnixUTC(v);
  } catch (const EDateTimeRangeError&) {
    if (valid) __builtin_trap();
  }
  if (size >= 16) {
    time_t t;
    std::memcpy(&t, data + 8, sizeof t);
    try {
      LocalFromUnix(t);
    } catch (const EDateTimeRangeError&) {
    }
    UnixToDateTimeUTC(t);
  }
  return 0;
}
