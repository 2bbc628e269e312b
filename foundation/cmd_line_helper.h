// The command line parser: switches are arguments that begin with a switch
// character ("-"); the arguments after a switch, up to the next switch, are
// its values.
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <vector>

class CmdH_TCmdLineParser {
 public:
  // The process's own command line (/proc/self/cmdline).
  CmdH_TCmdLineParser();
  // The given arguments, the program path first.
  explicit CmdH_TCmdLineParser(std::vector<std::string> args);

  std::vector<std::string> Args;  // the program path and every argument, in order
  std::set<char> SwitchChars;     // {'-'}
  int32_t SwitchCount = 0;        // arguments that begin with a switch character

  // Reads the arguments again and counts the switches.
  void Parse();
  // The index in Args of the first switch with this name (compared without
  // case); -1 when there is none.
  int IndexOfSwitch(const std::string& name) const;
  bool HasSwitch(const std::string& name) const;
  // -1 when the switch is absent, else the number of arguments after it up to
  // the next switch.
  int SwitchValueCount(const std::string& name) const;
  // The argument Offset places after the switch (1 is its first value), or
  // Default when the switch or that value is missing.
  std::string SwitchValue(const std::string& name, const std::string& def = "",
                          int offset = 1) const;
  // SwitchValue as a decimal 32-bit integer; Default when it is missing or no number.
  int32_t SwitchIntValue(const std::string& name, int32_t def, int offset = 1) const;

 private:
  bool IsSwitch(const std::string& arg) const;
  std::vector<std::string> source_;
};
