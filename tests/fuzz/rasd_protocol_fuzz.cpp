// What a peer of the dial-up service can send it: arbitrary bytes on its
// socket (split into lines, each decoded as a request) and an arbitrary
// configuration file. A message that decodes encodes back to a line that
// decodes to the same message; a crash or a read past the data is a finding.
#include <algorithm>
#include <cstdint>
#include <string>

#include "fuzz_memfile.h"
#include "platform/ras/rasd_protocol.h"
#include "rasd/rasd_config.h"

namespace {

bool SameMessage(const RasdMessage& a, const RasdMessage& b) {
  return a.verb == b.verb && a.fields == b.fields;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RasdLineReader reader;
  // Fed in pieces, as reads deliver it.
  for (size_t at = 0; at < size;) {
    const size_t piece = 1 + data[at] % 61;
    reader.Feed(reinterpret_cast<const char*>(data) + at, std::min(piece, size - at));
    at += piece;
    std::string line;
    while (reader.Next(&line)) {
      if (line.size() > kRasdMaxLine) __builtin_trap();
      RasdMessage msg;
      if (!RasdMessage::Decode(line, &msg)) continue;
      RasdMessage back;
      if (!RasdMessage::Decode(msg.Encode(), &back) || !SameMessage(msg, back)) __builtin_trap();
      uint64_t n = 0;
      for (const auto& [key, value] : msg.fields) {
        msg.GetNum(key);
        if (msg.TryGetNum(key, UINT32_MAX, &n) && n > UINT32_MAX) __builtin_trap();
        rasd::Behaviour b;
        rasd::ApplyBehaviourKey(&b, key, value);
        if (b.dropSeconds != b.dropSeconds) __builtin_trap();  // NaN taken
      }
    }
    if (reader.Overlong()) break;
  }
  FuzzMemFile file(data, size);
  rasd::Config config;
  std::string error;
  if (rasd::LoadConfig(file.Path(), &config, &error)) {
    for (const auto& d : config.devices)
      if (d.channels < 1 || d.channels > 30) __builtin_trap();
    rasd::MatchNumber(config, "0190123456");
  }
  return 0;
}
