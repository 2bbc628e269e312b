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

// The longest line either side sends or takes: a longer one ends the
// connection (the reader never holds more than this of a line).
constexpr size_t kRasdMaxLine = 64 * 1024;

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
  // The first value of the key as a decimal number; def when it is missing,
  // not a plain decimal or beyond 64 bits.
  uint64_t GetNum(const std::string& key, uint64_t def = 0) const;
  // The same, but false unless the key is there with a plain decimal value of
  // at most max (so that a number from a peer is never cut to fit).
  bool TryGetNum(const std::string& key, uint64_t max, uint64_t* value) const;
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
  // Takes the next complete line (without its line feed). False when there
  // is none yet, and for good once a line is longer than kRasdMaxLine.
  bool Next(std::string* line);
  // A line longer than kRasdMaxLine came (or is coming): the peer breaks the
  // protocol and its connection is to be ended.
  bool Overlong() const { return overlong_; }
  size_t Pending() const { return buffer_.size(); }

 private:
  std::string buffer_;
  size_t scanned_ = 0;  // bytes of buffer_ known to hold no line feed
  bool overlong_ = false;
};
