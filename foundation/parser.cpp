/*
 * Expands a template in one pass from left to right. ParseTemplate copies it into Source and
 * alternates ReadTag and ReadText, which move one shared position. Results are collected apart
 * from Source, so a delimiter inside an inserted value is not expanded again. Condition turns a
 * function's "1" or "0" into the output flag. A handler must not call ParseTemplate on the same
 * parser, as that replaces Source under the running loop.
 */
#include "foundation/parser.h"
#include "foundation/sys_utils.h"

#include <cmath>
#include <cstdio>

namespace {

// Only s is lower-cased, so prefix must be given in lower case.
bool StartsTextAscii(const std::string& s, const std::string& prefix) {
  return s.size() >= prefix.size() && LowerCase(s.substr(0, prefix.size())) == prefix;
}

// The German locale's short date and long time ("dd.mm.yyyy hh:nn:ss"); a
// date-time at midnight is written without its time, as the VCL does.
std::string DateTimeText(TDateTime dt) {
  int y, mo, d, h, mi, s, ms;
  DecodeDateTime(dt, y, mo, d, h, mi, s, ms);
  char buf[48];
  // Milliseconds count too: half a second past midnight is still written with "00:00:00".
  if (h == 0 && mi == 0 && s == 0 && ms == 0)
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", d, mo, y);
  else
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d:%02d", d, mo, y, h, mi, s);
  return buf;
}

// Fifteen significant digits with the German decimal comma, as FloatToStr.
std::string FloatText(double v) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
  char buf[64];
  // Rounding to 15 digits hides binary noise: 0.1 + 0.2 comes out as "0,3".
  std::snprintf(buf, sizeof buf, "%.15G", v);
  std::string r = buf;
  for (char& c : r)
    if (c == '.') c = ',';
  return r;
}

}  // namespace

std::string TagValueToText(const TTagValue& Value) {
  struct Visitor {
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(int64_t i) const { return std::to_string(i); }
    std::string operator()(double d) const { return FloatText(d); }
    std::string operator()(bool b) const { return b ? "True" : "False"; }
    std::string operator()(const TTagDateTime& d) const { return DateTimeText(d.Value); }
  };
  return std::visit(Visitor{}, Value);
}

// The lambda holds this, which stays valid because the parser cannot be copied; its virtual call
// reaches a derived class's override.
PAR_TTagParser::PAR_TTagParser() {
  OnFunction = [this](PAR_TTagParser* Sender, const std::string& Name, std::string& Result,
                      const std::string& Arguments) {
    CallFunction(Sender, Name, Result, Arguments);
  };
}

void PAR_TTagParser::ReadText(size_t& Position, std::string& Text) {
  // An empty delimiter would be found at Position itself and ParseTemplate would never advance, so
  // it counts as absent.
  size_t next = Delimiter.empty() ? std::string::npos : Source.find(Delimiter, Position);
  if (next == std::string::npos) {
    Text = Position < Source.size() ? Source.substr(Position) : std::string();
    Position = Source.size();
  } else {
    Text = Source.substr(Position, next - Position);
    Position = next;
  }
}

bool PAR_TTagParser::ReadTag(size_t& Position, std::string& Tag) {
  if (Delimiter.empty() || Source.compare(Position, Delimiter.size(), Delimiter) != 0) return false;
  Position += Delimiter.size();
  size_t close = Source.find(Delimiter, Position);
  // Position is already past the opening delimiter, so the rest becomes text without it: "a___b"
  // expands to "ab".
  if (close == std::string::npos) return false;
  Tag = Source.substr(Position, close - Position);
  Position = close + Delimiter.size();
  return true;
}

void PAR_TTagParser::CallFunction(PAR_TTagParser* /*Sender*/, const std::string& Name,
                                  std::string& Result, const std::string& Arguments) {
  if (Name == "isempty")
    Result = Trim(GetVariable(Arguments)).empty() ? "1" : "0";
  else
    Result.clear();
}

std::string PAR_TTagParser::GetVariable(const std::string& Name) {
  if (!OnGetVariable) return std::string();
  TTagValue value{std::string()};
  if (!OnGetVariable(LowerCase(Name), value)) return std::string();
  return TagValueToText(value);
}

std::string PAR_TTagParser::CallTagFunction(const std::string& Tag) {
  if (!OnFunction) return std::string();
  std::string t = Tag;
  // The function character is optional here: "%if:isempty(x)" and "%if:!isempty(x)" run the same
  // function.
  if (!t.empty() && t[0] == FunctionChar) t.erase(0, 1);
  std::string name, arguments, result;
  size_t open = t.find('(');
  if (open != std::string::npos) {
    name = t.substr(0, open);
    // The first ")" ends the arguments; without one, everything after "(" is passed.
    size_t close = t.find(')', open + 1);
    arguments =
        t.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
  }
  OnFunction(this, LowerCase(name), result, arguments);
  return result;
}

// Called only while output is on. Any result but the expected digit drops the block; a tag of
// neither form leaves Output alone, so the "%end" of a kept block simply vanishes.
void PAR_TTagParser::Condition(std::string Tag, bool& Output) {
  Tag.erase(0, 1);  // the control character
  if (StartsTextAscii(Tag, "if:")) {
    Tag.erase(0, 3);
    Output = CallTagFunction(Tag) == "1";
  }
  if (StartsTextAscii(Tag, "ifnot:")) {
    Tag.erase(0, 6);
    Output = CallTagFunction(Tag) == "0";
  }
}

void PAR_TTagParser::ParseTemplate(std::string& Text) {
  Source = Text;
  std::string result, piece;
  bool output = true;
  int depth = 0;
  size_t position = 0;
  while (position < Source.size()) {
    std::string tag;
    if (ReadTag(position, tag)) {
      bool control = !tag.empty() && tag[0] == ControlChar;
      if (output) {
        if (control) {
          Condition(tag, output);
          // The dropped block is level 1, and a nested "%if:" raises depth to 2. Its "%end" brings
          // it back to 1 and only the outer "%end" reaches 0, which turns output on again.
          if (!output) depth = 1;
        } else if (!tag.empty() && tag[0] == FunctionChar) {
          result += CallTagFunction(tag);
        } else {
          result += GetVariable(tag);
        }
      } else if (control) {
        if (StartsTextAscii(tag.substr(1), "end")) {
          if (depth > 0) --depth;
          if (depth == 0) output = true;
        } else {
          ++depth;
        }
      }
    }
    ReadText(position, piece);
    if (output) result += piece;
  }
  Source.clear();
  Text = result;
}
