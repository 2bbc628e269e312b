// Reads arbitrary bytes as a downloaded RTF document. Any document is valid
// input; a crash, a read past the text, a hang, text that is not UTF-8 or
// output out of proportion to the input is a finding.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/codepage.h"
#include "foundation/rtf_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy so that the sanitizer sees any read past the text.
  const std::string rtf(reinterpret_cast<const char*>(data), size);
  const std::vector<TRtfParagraph> paragraphs = ReadRtf(rtf);
  if (paragraphs.empty() || paragraphs.size() > size + 1) __builtin_trap();
  // No escape yields more than three bytes of text per byte it takes up (a
  // Windows-1252 byte, "\'80" and "\u8364" all become at most that).
  size_t text = 0;
  for (const TRtfParagraph& p : paragraphs) {
    for (const TRtfRun& r : p.Runs) {
      if (r.Text.empty() || !IsValidUtf8(r.Text)) __builtin_trap();
      if (r.HalfPoints < 0 || r.HalfPoints > 3276) __builtin_trap();
      text += r.Text.size();
    }
  }
  if (text > 3 * size) __builtin_trap();
  return 0;
}
