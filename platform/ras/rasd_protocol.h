// The wire between the dial-up networking layer and the service kalvar-rasd.
//
// One message is one line: a verb, then TAB-separated "key=value" fields whose
// values are percent-escaped (%, TAB, CR and LF), so entry and device names
// may hold any character. A request gets zero or more "item" lines and then
// one final line, "ok" or "err" with "code=" (a RAS or Win32 code). A dial
// request keeps its connection open after the final line: the service then
// sends one "event" line per state notification, in order, until the
// connection is hung up or removed.
//
// The socket lives in the user's private runtime folder ("rasd.sock"); the
// service accepts only peers of its own user.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/win_types.h"

struct RasdMessage {
  std::string verb;
  std::vector<std::pair<std::string, std::string>> fields;

  RasdMessage() = default;
  explicit RasdMessage(std::string v) : verb(std::move(v)) {}

  RasdMessage& Add(const std::string& key, const std::string& value);
  RasdMessage& Add(const std::string& key, uint64_t value);
  bool Has(const std::string& key) const;
  // The first value of the key, or def.
  std::string Get(const std::string& key, const std::string& def = "") const;
  uint64_t GetNum(const std::string& key, uint64_t def = 0) const;
  // Every value of a repeated key, in order.
  std::vector<std::string> All(const std::string& key) const;

  // The line without its line feed.
  std::string Encode() const;
  // False for an empty line or a field without "=".
  static bool Decode(const std::string& line, RasdMessage* msg);
};

std::string RasdEscape(const std::string& value);
std::string RasdUnescape(const std::string& value);

// "<private runtime folder>/rasd.sock"; empty when there is no private folder.
std::string RasdSocketPath();
// "<private runtime folder>/<name>"; empty when there is no private folder.
std::string RasdRuntimeFile(const std::string& name);

// Splits a byte stream into lines; feed it what a read gave.
class RasdLineReader {
 public:
  void Feed(const char* data, size_t size) { buffer_.append(data, size); }
  // Takes the next complete line (without its line feed).
  bool Next(std::string* line);
  size_t Pending() const { return buffer_.size(); }

 private:
  std::string buffer_;
};
