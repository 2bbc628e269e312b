/*
 * Splits a command line into switches and their values. Both constructors end in Parse, which
 * restores Args from the private copy and counts the switches. The lookups build on IndexOfSwitch,
 * so the first of several equal switches wins, and SwitchIntValue reads through SwitchValue. Args
 * and SwitchChars are public, and the lookups use them as they stand at the call.
 */
#include "foundation/cmd_line_helper.h"
#include "foundation/sys_utils.h"

#include <fstream>
#include <iterator>

namespace {

std::vector<std::string> OwnCommandLine() {
  std::ifstream f("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  size_t start = 0;
  // Each argument in /proc/self/cmdline ends with a NUL byte, so two in a row yield an empty
  // argument, which is kept.
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i] == '\0') {
      args.push_back(all.substr(start, i - start));
      start = i + 1;
    }
  if (start < all.size()) args.push_back(all.substr(start));
  return args;
}

}  // namespace

CmdH_TCmdLineParser::CmdH_TCmdLineParser() : CmdH_TCmdLineParser(OwnCommandLine()) {}

CmdH_TCmdLineParser::CmdH_TCmdLineParser(std::vector<std::string> args)
    : SwitchChars{'-'}, source_(std::move(args)) {
  Parse();
}

bool CmdH_TCmdLineParser::IsSwitch(const std::string& arg) const {
  return !arg.empty() && SwitchChars.count(arg[0]) > 0;
}

void CmdH_TCmdLineParser::Parse() {
  // Changes made to Args are lost here, whereas changed SwitchChars are kept and need this call to
  // bring SwitchCount up to date.
  Args = source_;
  SwitchCount = 0;
  for (const auto& a : Args)
    if (IsSwitch(a)) ++SwitchCount;
}

int CmdH_TCmdLineParser::IndexOfSwitch(const std::string& name) const {
  const std::string wanted = LowerCase(name);
  for (size_t i = 0; i < Args.size(); ++i)
    if (IsSwitch(Args[i]) && LowerCase(Args[i].substr(1)) == wanted) return static_cast<int>(i);
  return -1;
}

bool CmdH_TCmdLineParser::HasSwitch(const std::string& name) const {
  return IndexOfSwitch(name) >= 0;
}

int CmdH_TCmdLineParser::SwitchValueCount(const std::string& name) const {
  int idx = IndexOfSwitch(name);
  if (idx < 0) return -1;
  int n = 0;
  // For "-a 1 2 -b" this gives 2 for "a" and 0 for "b".
  for (size_t i = static_cast<size_t>(idx) + 1; i < Args.size() && !IsSwitch(Args[i]); ++i) ++n;
  return n;
}

std::string CmdH_TCmdLineParser::SwitchValue(const std::string& name, const std::string& def,
                                             int offset) const {
  int idx = IndexOfSwitch(name);
  if (idx < 0 || SwitchValueCount(name) < offset) return def;
  long pos = static_cast<long>(idx) + offset;
  if (pos < 0 || pos >= static_cast<long>(Args.size())) return def;
  return Args[static_cast<size_t>(pos)];
}

int32_t CmdH_TCmdLineParser::SwitchIntValue(const std::string& name, int32_t def,
                                            int offset) const {
  const std::string s = SwitchValue(name, "", offset);
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  if (i >= s.size()) return def;
  long long v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return def;
    v = v * 10 + (s[i] - '0');
    // Checked after each digit, so v cannot overflow; 2147483648 passes because with a minus sign
    // it is the lowest 32-bit value.
    if (v > 0x80000000LL) return def;
  }
  if (neg) v = -v;
  if (v > 0x7FFFFFFFLL) return def;
  return static_cast<int32_t>(v);
}
