// Reads arbitrary text as an HTTP date (the server time of the clock check).
// EHttpDateError is the documented outcome of what is no date; a date read
// must be a real one that converts back to its parts; anything else is a
// finding.
#include <cstdint>
#include <string>

#include "platform/datetime.h"
#include "services/after_connect_jobs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first two bytes choose the year of the clock (two-digit years depend on it).
  const int year = 1900 + (data[0] | (data[1] << 8)) % 8100;
  const std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);
  TDateTime t;
  try {
    t = ParseHttpDate(text, year);
  } catch (const EHttpDateError&) {
    return 0;
  }
  if (!IsValidDateTime(t)) __builtin_trap();
  int y, m, d, h, n, s, ms;
  DecodeDateTime(t, y, m, d, h, n, s, ms);
  if (EncodeDateTime(y, m, d, h, n, s, ms) != t) __builtin_trap();
  return 0;
}
