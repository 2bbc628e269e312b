// Reads arbitrary text as an update information file from the update server,
// and as the statement of an installer's signature. Any text is a valid
// outcome (an offer of some build, or build 0; a statement or none); a crash
// or a read past the text is a finding.
#include <cstdint>
#include <string>

#include "services/update_info.h"
#include "services/update_signature.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy so that the sanitizer sees any read past the text.
  std::string text(reinterpret_cast<const char*>(data), size);
  TUpdateInfo info = ReadUpdateInfo(text);
  // What was read came from the text.
  if (!info.UpdateFile.empty() && text.find(info.UpdateFile) == std::string::npos) __builtin_trap();
  ParseUpdateBuild(text);
  // A statement has one form only: what was read is written back unchanged.
  if (auto statement = ParseUpdateStatement(text))
    if (UpdateStatementText(*statement) != text) __builtin_trap();
  return 0;
}
