/*
 * Turns an INI-style text into a Config and picks the behaviour for a dialled number. LoadConfig
 * reads the whole file, then goes through it line by line, handing settings to ApplyRealKey and
 * ApplyBehaviourKey, which check a value before they store it. Settings of number sections are
 * checked at their line but merged with the defaults only after the last line. MatchNumber later
 * searches the merged behaviours in file order.
 */
#include "rasd/rasd_config.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace rasd {

namespace {

// Carriage returns count as blanks, so files with Windows line ends read the same.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// Accepts a decimal number only if it fills the whole string and lies within lo and hi, both
// included. A number too large for long long is clamped by strtoll to its limit, which lies
// outside the ranges used here and so fails too. On failure out is untouched.
bool ParseInt(const std::string& s, long long lo, long long hi, long long* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  long long v = std::strtoll(s.c_str(), &end, 10);
  if (*end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

}  // namespace

Config DefaultConfig() {
  Config c;
  c.devices = {{"ISDN-Adapter", "isdn", 2, {}},
               {"Standardmodem", "modem", 1, {}},
               {"PPPoE-Adapter", "pppoe", 1, {}}};
  c.defaults.pattern = "*";
  return c;
}

// Returns false for an unknown key or a bad value and then leaves the behaviour unchanged.
bool ApplyBehaviourKey(Behaviour* b, const std::string& key, const std::string& value) {
  long long n = 0;
  if (key == "answer" || key == "step" || key == "close") {
    // Times are in milliseconds, from 0 up to one hour.
    if (!ParseInt(value, 0, 3600000, &n)) return false;
    (key == "answer" ? b->answerMs : key == "step" ? b->stepMs : b->closeMs) = static_cast<int>(n);
    return true;
  }
  if (key == "result") {
    static const char* const kResults[] = {"connect",    "busy",        "noanswer",
                                           "nodialtone", "deviceerror", "pppfail"};
    for (const char* r : kResults)
      if (value == r) {
        b->result = value;
        return true;
      }
    return false;
  }
  if (key == "auth") {
    if (value != "any" && value != "accounts") return false;
    b->checkAuth = value == "accounts";
    return true;
  }
  if (key == "drop") {
    char* end = nullptr;
    double d = std::strtod(value.c_str(), &end);
    // Written so that NaN, which fails every comparison, fails here too.
    if (value.empty() || *end != '\0' || !(d >= 0 && d <= 86400)) return false;
    b->dropSeconds = d;
    return true;
  }
  if (key == "recv_rate" || key == "send_rate") {
    if (!ParseInt(value, 0, 1LL << 40, &n)) return false;
    (key == "recv_rate" ? b->recvRate : b->sendRate) = static_cast<uint64_t>(n);
    return true;
  }
  if (key == "ppp_error") {
    // The limit is the largest 32-bit value, so the cast below loses nothing: 4294967295 passes
    // and 4294967296 fails.
    if (!ParseInt(value, 0, 0xFFFFFFFFLL, &n)) return false;
    b->pppError = static_cast<uint32_t>(n);
    return true;
  }
  if (key == "ppp_reply") {
    b->pppReply = value;
    return true;
  }
  return false;
}

bool ApplyRealKey(RealConfig* r, const std::string& key, const std::string& value) {
  long long n = 0;
  if (key == "speed") {
    if (!ParseInt(value, 300, 4000000, &n)) return false;
    r->speed = static_cast<int>(n);
    return true;
  }
  if (key == "answer_timeout" || key == "echo_interval" || key == "echo_failure") {
    // An answer timeout of 0 is refused, while the two echo settings accept it.
    if (!ParseInt(value, key == "answer_timeout" ? 1 : 0, 3600, &n)) return false;
    (key == "answer_timeout"  ? r->answerTimeout
     : key == "echo_interval" ? r->echoInterval
                              : r->echoFailure) = static_cast<int>(n);
    return true;
  }
  std::string* text = key == "pppd"       ? &r->pppd
                      : key == "peers"    ? &r->peers
                      : key == "init"     ? &r->init
                      : key == "lock_dir" ? &r->lockDir
                      : key == "sysfs"    ? &r->sysfs
                      : key == "dev"      ? &r->dev
                                          : nullptr;
  // An empty value is refused rather than blanking the setting.
  if (!text || value.empty()) return false;
  *text = value;
  return true;
}

// On failure config is left as it was and error holds the reason, with the line number when a line
// is at fault.
bool LoadConfig(const std::string& path, Config* config, std::string* error) {
  // A configuration is a few lines: a file far beyond that is a mistake.
  constexpr std::streamsize kMaxSize = 1024 * 1024;
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    *error = "cannot read " + path;
    return false;
  }
  std::string text;
  char chunk[16384];
  // The last chunk is usually short, which makes read fail although bytes arrived; gcount keeps
  // them. A file of 20000 bytes comes as 16384 and then 3616.
  while (file.read(chunk, sizeof chunk) || file.gcount() > 0) {
    text.append(chunk, static_cast<size_t>(file.gcount()));
    if (text.size() > static_cast<size_t>(kMaxSize)) {
      *error = path + ": larger than 1 MiB";
      return false;
    }
  }
  std::istringstream in(text);
  Config c;
  c.defaults.pattern = "*";
  bool devicesGiven = false;
  // Number sections keep their own keys until the file is read, so that
  // [default] may come after them.
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> numbers;
  std::string section;
  std::string line;
  int lineNo = 0;
  auto fail = [&](const std::string& what) {
    *error = path + ":" + std::to_string(lineNo) + ": " + what;
    return false;
  };
  while (std::getline(in, line)) {
    ++lineNo;
    std::string t = Trim(line);
    // Comments are recognised only at the start of a line; a '#' after a value belongs to the
    // value.
    if (t.empty() || t[0] == ';' || t[0] == '#') continue;
    if (t[0] == '[') {
      // This also refuses a lone "[", so the subtraction below cannot wrap.
      if (t.back() != ']') return fail("section header without ']'");
      section = Trim(t.substr(1, t.size() - 2));
      // The header alone counts, so an empty [devices] section means no devices instead of the
      // built-in ones.
      if (section == "devices") devicesGiven = true;
      if (section == "real") continue;
      if (section.rfind("number ", 0) == 0) {
        std::string pattern = Trim(section.substr(7));
        if (pattern.empty()) return fail("number section without a pattern");
        numbers.push_back({pattern, {}});
      } else if (section != "service" && section != "devices" && section != "accounts" &&
                 section != "default") {
        return fail("unknown section [" + section + "]");
      }
      continue;
    }
    // Only the first '=' separates: "a=b=c" gives the key "a" and the value "b=c".
    size_t eq = t.find('=');
    if (eq == std::string::npos) return fail("line without '='");
    std::string key = Trim(t.substr(0, eq)), value = Trim(t.substr(eq + 1));
    if (section == "service") {
      if (key == "dun_version")
        c.dunVersion = value;
      else if (key == "dun_info")
        c.dunInfo = value;
      else if (key == "lines" && (value == "simulated" || value == "real"))
        c.realLines = value == "real";
      else if (key == "idle_exit") {
        long long n = 0;
        if (!ParseInt(value, 0, 86400, &n)) return fail("bad value of idle_exit");
        c.idleExitSeconds = static_cast<int>(n);
      } else
        return fail("unknown key " + key);
    } else if (section == "devices") {
      DeviceConfig d;
      d.name = key;
      std::vector<std::string> parts;
      for (size_t from = 0;;) {
        size_t comma = value.find(',', from);
        // Without another comma the length is huge and substr stops at the end. "modem, 1,
        // /dev/ttyS0" gives three parts; an empty value gives one empty part, so parts[0] exists.
        parts.push_back(Trim(value.substr(from, comma - from)));
        if (comma == std::string::npos) break;
        from = comma + 1;
      }
      d.type = parts[0];
      if (parts.size() > 1) {
        long long n = 0;
        if (!ParseInt(parts[1], 1, 30, &n)) return fail("bad channel count");
        d.channels = static_cast<int>(n);
      }
      for (size_t i = 2; i < parts.size(); ++i) {
        if (parts[i].empty()) return fail("empty device path");
        d.paths.push_back(parts[i]);
      }
      if (d.name.empty() || d.type.empty()) return fail("device without name or type");
      c.devices.push_back(d);
    } else if (section == "real") {
      if (!ApplyRealKey(&c.real, key, value)) return fail("bad setting " + key);
    } else if (section == "accounts") {
      c.accounts.emplace_back(key, value);
    } else if (section == "default") {
      if (!ApplyBehaviourKey(&c.defaults, key, value)) return fail("bad setting " + key);
    } else if (!numbers.empty() && section.rfind("number ", 0) == 0) {
      // The probe is thrown away; it serves to report a bad setting with its own line number.
      Behaviour probe;
      if (!ApplyBehaviourKey(&probe, key, value)) return fail("bad setting " + key);
      numbers.back().second.emplace_back(key, value);
    } else {
      return fail("setting outside a section");
    }
  }
  c.devicesGiven = devicesGiven;
  if (!devicesGiven) c.devices = DefaultConfig().devices;
  // Each number starts from the finished defaults and its own keys then override them: with
  // step=100 in [default] and result=busy in [number 0*], the number gets both. The keys passed
  // the probe, so their results need no check here.
  for (const auto& [pattern, keys] : numbers) {
    Behaviour b = c.defaults;
    b.pattern = pattern;
    for (const auto& [k, v] : keys) ApplyBehaviourKey(&b, k, v);
    c.numbers.push_back(b);
  }
  *config = c;
  return true;
}

// On a mismatch the search returns to the latest star and lets it take one character more. With
// "0*12" and "0112" the star first takes nothing, '2' fails against the second '1', and the retry
// from there matches.
bool GlobMatch(const std::string& pattern, const std::string& text) {
  size_t p = 0, t = 0, starP = std::string::npos, starT = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starT = t;
    } else if (starP != std::string::npos) {
      p = starP + 1;
      t = ++starT;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The text is used up, so anything left but stars means no match: "12?" does not match "12".
  return p == pattern.size();
}

// The first matching section wins, so a narrow pattern must stand before a wide one: after "0*", a
// section "0190*" is not reached for 01905. The result refers into config and is valid only while
// that lives unchanged.
const Behaviour& MatchNumber(const Config& config, const std::string& number) {
  for (const auto& b : config.numbers)
    if (GlobMatch(b.pattern, number)) return b;
  return config.defaults;
}

}  // namespace rasd
