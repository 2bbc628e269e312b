#include "engine/dialer_pbk_manager.h"
#include "foundation/sys_utils.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <random>
#include <stdexcept>
#include <typeinfo>

#include "foundation/codepage.h"
#include "foundation/ek_stream.h"
#include "foundation/ini_files.h"
#include "foundation/m_ini_file.h"
#include "foundation/p_wort.h"
#include "foundation/path_help.h"
#include "foundation/str_help.h"
#include "foundation/text_db_client.h"
#include "platform/registry/registry.h"

namespace {

const TTextDBLookup GetText(72);

const char* const kDiverses = "diverses";

// Trim: every byte up to the blank, at both ends.
[[gnu::always_inline]] inline std::string_view TrimView(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

// AnsiSameText without copies: equal lengths, and equal after AnsiLowerCase,
// which lowers ASCII letters and, after a 0xC3 lead byte, the second byte of
// the Latin-1 capitals.
bool SameTextView(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto lower = [](unsigned char c, bool second) -> unsigned char {
    if (second) return c >= 0x80 && c <= 0x9E && c != 0x97 ? c + 0x20 : c;
    return c >= 'A' && c <= 'Z' ? c + 32 : c;
  };
  const size_t n = a.size();
  bool secondA = false, secondB = false;
  for (size_t i = 0; i < n; ++i) {
    auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (lower(x, secondA) != lower(y, secondB)) return false;
    secondA = !secondA && x == 0xC3 && i + 1 < n;
    secondB = !secondB && y == 0xC3 && i + 1 < n;
  }
  return true;
}

// A whole decimal integer (leading and trailing blanks allowed).
bool TryStrToInt(std::string_view text, int32_t& value) {
  std::string_view s = TrimView(text);
  if (s.empty()) return false;
  size_t i = 0;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') neg = s[i++] == '-';
  if (i >= s.size()) return false;
  long long v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
    if (v > 0x80000000LL) return false;
  }
  if (neg) v = -v;
  if (v > 0x7FFFFFFFLL) return false;
  value = static_cast<int32_t>(v);
  return true;
}

int32_t StrToInt(const std::string& text) {
  int32_t v;
  if (!TryStrToInt(text, v))
    throw std::invalid_argument("'" + text + "' ist kein gültiger Integerwert");
  return v;
}

int32_t StrToIntDef(const std::string& text, int32_t def) {
  int32_t v;
  return TryStrToInt(text, v) ? v : def;
}

// The table files hold Windows-1252 text (or UTF-8 from newer writers).
bool IsAscii(std::string_view text) {
  // Whole words, the last one overlapping the one before: table texts are
  // short, and a loop over their last bytes would cost more than the words.
  const char* p = text.data();
  const size_t n = text.size();
  uint64_t high = 0;
  if (n >= 8) {
    uint64_t w;
    for (size_t i = 0; i + 8 <= n; i += 8) {
      std::memcpy(&w, p + i, 8);
      high |= w;
    }
    std::memcpy(&w, p + n - 8, 8);
    high |= w;
  } else if (n >= 4) {
    uint32_t a, b;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, p + n - 4, 4);
    high = a | b;
  } else if (n > 0) {
    high = static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[n / 2]) |
           static_cast<unsigned char>(p[n - 1]);
  }
  return (high & 0x8080808080808080ULL) == 0;
}

void ReadText(EKS_TEKStream& stream, std::string& text) {
  // Read in place when the stream lends its bytes; otherwise into text itself.
  std::string_view read = stream.ReadStringView(text);
  if (read.data() != text.data()) {
    // A new entry's texts are empty: appending spares the general replace.
    text.clear();
    text.append(read.data(), read.size());
  }
  if (!IsAscii(text) && !IsValidUtf8(text)) text = Win1252ToUtf8(text);
}

void ReadText(EKS_TEKStream& stream, RASDef_TWindowClassName& name, std::string& scratch) {
  // Read in place when the stream lends its bytes; otherwise into scratch.
  std::string_view text = stream.ReadStringView(scratch);
  if (IsAscii(text) || IsValidUtf8(std::string(text)))
    name = text;
  else
    name = Win1252ToUtf8(std::string(text));
}

std::string ReadText(EKS_TEKStream& stream) {
  std::string text;
  ReadText(stream, text);
  return text;
}
void WriteText(EKS_TEKStream& stream, const std::string& text) {
  stream.WriteString(Utf8ToWin1252(text));
}

// The start, end and extended end of the three window classes (null for
// another class).
struct WindowTimes {
  TDateTime* From = nullptr;
  TDateTime* To = nullptr;
  TDateTime* ExtTo = nullptr;
  TH_TWeekTimeRange* Week = nullptr;
};

WindowTimes TimesOf(TH_TTimeRange& w) {
  // The exact classes first: a type compare costs less than a cast's search.
  const std::type_info& type = typeid(w);
  if (type == typeid(TH_TAbsTimeRange)) {
    auto& a = static_cast<TH_TAbsTimeRange&>(w);
    return {&a.From, &a.To, &a.ExtTo, nullptr};
  }
  if (type == typeid(TH_TDayTimeRange)) {
    auto& d = static_cast<TH_TDayTimeRange&>(w);
    return {&d.From, &d.To, &d.ExtTo, nullptr};
  }
  if (type == typeid(TH_TWeekTimeRange)) {
    auto& k = static_cast<TH_TWeekTimeRange&>(w);
    return {&k.From, &k.To, &k.ExtTo, &k};
  }
  if (auto* a = dynamic_cast<TH_TAbsTimeRange*>(&w)) return {&a->From, &a->To, &a->ExtTo, nullptr};
  if (auto* d = dynamic_cast<TH_TDayTimeRange*>(&w)) return {&d->From, &d->To, &d->ExtTo, nullptr};
  if (auto* k = dynamic_cast<TH_TWeekTimeRange*>(&w)) return {&k->From, &k->To, &k->ExtTo, k};
  return {};
}

WindowTimes TimesOf(const RASDef_TTimeRangeSlot& slot) {
  if (auto* a = slot.InPlace<TH_TAbsTimeRange>()) return {&a->From, &a->To, &a->ExtTo, nullptr};
  if (auto* d = slot.InPlace<TH_TDayTimeRange>()) return {&d->From, &d->To, &d->ExtTo, nullptr};
  if (auto* k = slot.InPlace<TH_TWeekTimeRange>()) return {&k->From, &k->To, &k->ExtTo, k};
  return slot ? TimesOf(*slot) : WindowTimes{};
}

// The class names of the windows, as ClassName gives them.
const std::string& AbsClassName() {
  static const std::string name = "TH_TAbsTimeRange";
  return name;
}
const std::string& DayClassName() {
  static const std::string name = "TH_TDayTimeRange";
  return name;
}
const std::string& WeekClassName() {
  static const std::string name = "TH_TWeekTimeRange";
  return name;
}

// A new window in the slot when the name is one of the window classes as
// their ClassName spells it.
bool PlaceExactWindow(RASDef_TTimeRangeSlot& slot, std::string_view className) {
  // RASDef_TWindowClassName gives the known names as these very strings.
  if (className.data() == AbsClassName().data()) return slot.emplace<TH_TAbsTimeRange>(), true;
  if (className.data() == DayClassName().data()) return slot.emplace<TH_TDayTimeRange>(), true;
  if (className.data() == WeekClassName().data()) return slot.emplace<TH_TWeekTimeRange>(), true;
  if (className == "TH_TAbsTimeRange")
    slot.emplace<TH_TAbsTimeRange>();
  else if (className == "TH_TDayTimeRange")
    slot.emplace<TH_TDayTimeRange>();
  else if (className == "TH_TWeekTimeRange")
    slot.emplace<TH_TWeekTimeRange>();
  else
    return false;
  return true;
}

// A new window of a class name in the slot (none for an unknown name): the
// names as the table writer spells them first, which needs no compare without
// case.
void PlaceWindow(RASDef_TTimeRangeSlot& slot, const std::string& className) {
  if (PlaceExactWindow(slot, className)) return;
  if (className == "nil") {
    slot = nullptr;
    return;
  }
  std::unique_ptr<TH_TTimeRange> w = TH_CreateTimeRange(className);
  if (!w || !PlaceExactWindow(slot, w->ClassName())) slot = std::move(w);
}

// Settings of a few lines and the "extend" line that a window adds.
constexpr size_t kSettingsWithExtend = 80;

[[noreturn, gnu::noinline, gnu::cold]] void RefuseTableDateTime(TDateTime value) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", value);
  throw EReadError(std::string("Datum/Uhrzeit außerhalb des gültigen Bereichs: ") + text);
}

// A date-time read from a table file, refused when no date routine may see it.
inline void CheckTableDateTime(TDateTime value) {
  if (RASDef_IsTableDateTime(value)) return;
  RefuseTableDateTime(value);
}

// ---------------------------------------------------------------------------
// The per-entry settings, read the way TMIniFile reads its lines (see
// ini_files.cpp) and split the way CommaTextToStrings splits them
// (comma_text.cpp), without building either.

// Blanks of the comma text: they end an unquoted item (NUL does not).
bool IsCommaBlank(char c) { return c != 0 && static_cast<unsigned char>(c) <= ' '; }

// SameText against a key in ASCII lower case: only ASCII can match it, and
// there SameText ignores the case of letters.
bool IsKey(std::string_view s, std::string_view lowerKey) {
  if (s.size() != lowerKey.size()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != lowerKey[i]) return false;
  }
  return true;
}

// The ini's integer, as ReadInteger reads it; the default when it is none.
int32_t IniInteger(std::string_view text, int32_t def) {
  int v = 0;
  return IniStrToInt(std::string(text), v) ? v : def;
}

// Whether StringsToCommaText puts the item in quotes.
bool NeedsQuotes(std::string_view item) {
  for (char c : item)
    if (static_cast<unsigned char>(c) <= ' ' || c == '"' || c == ',') return true;
  return false;
}

// The two-line ini document "[section]", "key=<comma text of items>" of a pool list.
std::string PoolListText(const char* section, const char* key,
                         const std::vector<std::string>& items) {
  return StringsToCommaText(
      {std::string("[") + section + "]", std::string(key) + "=" + StringsToCommaText(items)});
}

std::vector<std::string> ReadPoolList(const std::string& text, const char* section,
                                      const char* key) {
  TMIniFile ini(CommaTextToStrings(text));
  return CommaTextToStrings(ini.ReadString(section, key, ""));
}

// The program-wide random generator.
std::mt19937& Generator() {
  static std::mt19937 gen(
      static_cast<uint32_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count()));
  return gen;
}

RASDef_TRandomFunc& RandomFunc() {
  static RASDef_TRandomFunc func;
  return func;
}

void Randomize() {
  if (!RandomFunc())
    Generator().seed(static_cast<uint32_t>(
        std::chrono::high_resolution_clock::now().time_since_epoch().count()));
}

// 0 <= result < range; 0 for an empty range.
int32_t Random(int32_t range) {
  if (range <= 0) return 0;
  if (RandomFunc()) {
    int32_t r = RandomFunc()(range);
    return r < 0 || r >= range ? 0 : r;
  }
  return std::uniform_int_distribution<int32_t>(0, range - 1)(Generator());
}

}  // namespace

// ---------------------------------------------------------------------------
// Helpers

std::string RASDef_DateTimeToStr(TDateTime value) { return DateTimeToText(value); }

namespace {

// The parts of a text between every occurrence of sep; false when there are
// more than the parts can take.
template <size_t N>
bool SplitAt(std::string_view text, char sep, std::string_view (&parts)[N], size_t& count) {
  count = 0;
  size_t b = 0;
  for (;;) {
    if (count == N) return false;
    size_t e = text.find(sep, b);
    parts[count++] = text.substr(b, e == std::string_view::npos ? std::string_view::npos : e - b);
    if (e == std::string_view::npos) return true;
    b = e + 1;
  }
}

bool TryStrToDateTimeView(std::string_view text, TDateTime& value) {
  std::string_view s = TrimView(text);
  std::string_view datePart, timePart;
  size_t sp = s.find(' ');
  if (sp != std::string_view::npos) {
    datePart = s.substr(0, sp);
    timePart = TrimView(s.substr(sp + 1));
  } else if (s.find(':') != std::string_view::npos) {
    timePart = s;
  } else {
    datePart = s;
  }
  if (datePart.empty() && timePart.empty()) return false;
  TDateTime date = 0, time = 0;
  if (!datePart.empty()) {
    std::string_view d[4];
    size_t n;
    if (!SplitAt(datePart, '.', d, n)) return false;
    if (n == 4 && d[3].empty()) n = 3;  // "1.2.2004."
    int32_t day, month, year;
    if (n != 3 || !TryStrToInt(d[0], day) || !TryStrToInt(d[1], month) || !TryStrToInt(d[2], year))
      return false;
    if (d[2].size() <= 2 && year >= 0 && year < 50)
      year += 2000;
    else if (d[2].size() <= 2 && year >= 50 && year < 100)
      year += 1900;
    if (!TryEncodeDate(year, month, day, date)) return false;
  }
  if (!timePart.empty()) {
    std::string_view t[3];
    size_t n;
    int32_t h, m, sec = 0;
    if (!SplitAt(timePart, ':', t, n) || n < 2 || !TryStrToInt(t[0], h) || !TryStrToInt(t[1], m) ||
        (n == 3 && !TryStrToInt(t[2], sec)))
      return false;
    if (!TryEncodeTime(h, m, sec, 0, time)) return false;
  }
  // Dates before 30.12.1899 count backwards, with the time still positive.
  value = date < 0 ? date - time : date + time;
  return true;
}

}  // namespace

bool RASDef_TryStrToDateTime(const std::string& text, TDateTime& value) {
  return TryStrToDateTimeView(text, value);
}

bool RASDef_IsTableDateTime(TDateTime value) {
  // 01.01.0001 is day -693593 (its time of day, negative dates count it
  // backwards, reaches towards -693594); 31.12.9999 is day 2958465. NaN fails
  // both tests. The date routines take the same range.
  return value > -693594.0 && value < 2958466.0;
}

void RASDef_SetRandomFunc(RASDef_TRandomFunc func) { RandomFunc() = std::move(func); }

// ---------------------------------------------------------------------------
// RASDef_TEntrySettings

std::ostream& operator<<(std::ostream& out, const RASDef_TEntrySettings& s) {
  return out << s.Text();
}

const std::string& RASDef_TEntrySettings::Empty() {
  static const std::string empty;
  return empty;
}

std::string& RASDef_TEntrySettings::OwnText() {
  if (!text_)
    text_ = std::make_shared<std::string>();
  else if (text_.use_count() > 1)
    text_ = std::make_shared<std::string>(*text_);
  // Sole owner: whatever a former sharer on another thread did with the text
  // is done before it let go of it.
  else
    std::atomic_thread_fence(std::memory_order_acquire);
  return *text_;
}

bool RASDef_TEntrySettings::Extend(TDateTime& value) const {
  if (hasExtend_) value = extend_;
  return hasExtend_;
}

void RASDef_TEntrySettings::SetText(std::string text) {
  if (text.empty())
    text_.reset();
  else
    text_ = std::make_shared<std::string>(std::move(text));
  Parse();
}

void RASDef_TEntrySettings::Parse() {
  multi_ = freebie_ = noMessageOnTimeError_ = hasExtend_ = false;
  speedNumber_ = dayExtend_ = 0;
  extend_ = 0;
  writtenForm_ = true;
  hasDiverses_ = firstExtendBare_ = false;
  extendBegin_ = extendEnd_ = diversesEnd_ = -1;
  if (Text().size() > static_cast<size_t>(INT32_MAX)) {
    writtenForm_ = false;  // beyond the positions kept; rebuilt when written
  }

  enum class In { None, Diverses, Other } in = In::None;
  bool bareMulti = false, iniMulti = false;
  bool seenMulti = false, seenSpeed = false, seenFreebie = false, seenNoMsg = false,
       seenExtend = false, seenDayExtend = false;
  // Section names met so far: a name met again merges into the first, which
  // the written form cannot show. Few entries have more than one section.
  std::string_view sections[4];
  size_t sectionCount = 0;

  // One line of the ini (an item of the comma text) at [b, e) of the text;
  // `inText`: the item is a part of the text (it has no doubled quotes).
  auto line = [&](std::string_view item, size_t b, size_t e, bool quoted, bool closed,
                  bool inText) {
    if (item.empty() || (quoted ? !closed || !NeedsQuotes(item) : NeedsQuotes(item)))
      writtenForm_ = false;
    if (item == "multi") bareMulti = true;
    std::string_view l = TrimView(item);
    if (l.size() != item.size()) writtenForm_ = false;
    if (l.empty() || l[0] == ';') {
      writtenForm_ = false;
      return;
    }
    if (l.front() == '[' && l.back() == ']') {
      std::string_view name = l.substr(1, l.size() - 2);
      for (size_t i = 0; i < sectionCount; ++i)
        if (SameTextView(sections[i], name)) writtenForm_ = false;
      // Names only matter while the text keeps its written form.
      if (inText && sectionCount < std::size(sections))
        sections[sectionCount++] = name;
      else
        writtenForm_ = false;
      in = IsKey(name, "diverses") ? In::Diverses : In::Other;
      if (in == In::Diverses) {
        hasDiverses_ = true;
        diversesEnd_ = static_cast<int32_t>(e);
      }
      return;
    }
    if (in == In::None) return;  // before the first section: the ini ignores it
    size_t eq = l.find('=');
    if (eq != std::string_view::npos &&
        ((eq > 0 && static_cast<unsigned char>(l[eq - 1]) <= ' ') ||
         (eq + 1 < l.size() && static_cast<unsigned char>(l[eq + 1]) <= ' ')))
      writtenForm_ = false;  // the ini writes "key=value"
    if (in != In::Diverses) return;
    diversesEnd_ = static_cast<int32_t>(e);
    std::string_view key = eq == std::string_view::npos ? l : TrimView(l.substr(0, eq));
    std::string_view value =
        eq == std::string_view::npos ? std::string_view() : TrimView(l.substr(eq + 1));
    // The ini answers with the first line of a key.
    if (IsKey(key, "multi")) {
      if (!seenMulti) iniMulti = IniInteger(value, 0) != 0;
      seenMulti = true;
    } else if (IsKey(key, "dialerspeednumber")) {
      if (!seenSpeed) speedNumber_ = static_cast<uint8_t>(IniInteger(value, 0));
      seenSpeed = true;
    } else if (IsKey(key, "freebie")) {
      if (!seenFreebie) freebie_ = IniInteger(value, 0) != 0;
      seenFreebie = true;
    } else if (IsKey(key, "getnomessageontimeerror")) {
      if (!seenNoMsg) noMessageOnTimeError_ = IniInteger(value, 0) != 0;
      seenNoMsg = true;
    } else if (IsKey(key, "dayextend")) {
      if (!seenDayExtend) dayExtend_ = static_cast<uint8_t>(IniInteger(value, 0));
      seenDayExtend = true;
    } else if (IsKey(key, "extend")) {
      if (!seenExtend) {
        firstExtendBare_ = eq == std::string_view::npos;
        TDateTime v;
        hasExtend_ = !value.empty() && TryStrToDateTimeView(value, v);
        if (hasExtend_) extend_ = v;
      }
      seenExtend = true;
      // The line that SetExtend overwrites: the first with a value.
      if (eq != std::string_view::npos && extendBegin_ < 0) {
        extendBegin_ = static_cast<int32_t>(b);
        extendEnd_ = static_cast<int32_t>(e);
      }
    }
  };

  // The items as CommaTextToStrings splits them.
  const std::string& t = Text();
  const size_t n = t.size();
  std::string unquoted;  // a quoted item with doubled quotes inside
  size_t p = 0;
  if (p < n && IsCommaBlank(t[p])) writtenForm_ = false;
  while (p < n && IsCommaBlank(t[p])) ++p;
  while (p < n) {
    const size_t b = p;
    bool quoted = false, closed = false, inText = true;
    std::string_view item;
    if (t[p] == '"') {
      quoted = true;
      const size_t start = ++p;
      bool doubled = false;
      while (p < n) {
        if (t[p] == '"') {
          if (p + 1 < n && t[p + 1] == '"') {
            if (!doubled) unquoted.assign(t, start, p - start);
            doubled = true;
            unquoted += '"';
            p += 2;
            continue;
          }
          closed = true;
          break;
        }
        if (doubled) unquoted += t[p];
        ++p;
      }
      item = doubled ? std::string_view(unquoted) : std::string_view(t).substr(start, p - start);
      inText = !doubled;
      if (closed) ++p;
    } else {
      while (p < n && !IsCommaBlank(t[p]) && t[p] != ',') ++p;
      item = std::string_view(t).substr(b, p - b);
    }
    line(item, b, p, quoted, closed, inText);
    if (p < n && IsCommaBlank(t[p])) writtenForm_ = false;
    while (p < n && IsCommaBlank(t[p])) ++p;
    if (p < n && t[p] == ',') {
      if (p + 1 == n) line({}, n, n, false, false, true);
      ++p;
      if (p < n && IsCommaBlank(t[p])) writtenForm_ = false;
      while (p < n && IsCommaBlank(t[p])) ++p;
    } else if (p < n) {
      writtenForm_ = false;  // two items without a comma between them
    }
  }
  multi_ = bareMulti || iniMulti;
}

namespace {

// RASDef_DateTimeToStr of a value, and what RASDef_TryStrToDateTime reads
// from that text (false when nothing), without printing and parsing it.
struct DateTimeText {
  char chars[64];
  size_t size = 0;
  std::string_view View() const { return {chars, size}; }
};

bool SettingsDateTime(TDateTime value, DateTimeText& text, TDateTime& readBack) {
  int y, mo, d, h, mi, sec, ms;
  DecodeDateTime(value, y, mo, d, h, mi, sec, ms);
  auto twoDigits = [](int v) { return v >= 0 && v <= 99; };
  if (!(y >= 0 && y <= 9999 && twoDigits(mo) && twoDigits(d) && twoDigits(h) && twoDigits(mi) &&
        twoDigits(sec))) {
    std::string printed = RASDef_DateTimeToStr(value);
    text.size = printed.copy(text.chars, sizeof text.chars);
    return RASDef_TryStrToDateTime(printed, readBack);
  }
  auto put = [&text](int v, size_t digits, char behind) {
    for (size_t i = digits; i-- > 0; v /= 10)
      text.chars[text.size + i] = static_cast<char>('0' + v % 10);
    text.size += digits;
    if (behind) text.chars[text.size++] = behind;
  };
  text.size = 0;
  put(d, 2, '.');
  put(mo, 2, '.');
  put(y, 4, ' ');
  put(h, 2, ':');
  put(mi, 2, ':');
  put(sec, 2, 0);
  TDateTime date, time;
  if (!TryEncodeDate(y, mo, d, date) || !TryEncodeTime(h, mi, sec, 0, time)) return false;
  readBack = date < 0 ? date - time : date + time;
  return true;
}

// Appends the line key + "=" + value as StringsToCommaText writes an item.
void AppendCommaLine(std::string& out, std::string_view key, std::string_view value) {
  const bool quote = NeedsQuotes(key) || NeedsQuotes(value);
  if (quote) out += '"';
  for (std::string_view part : {key, std::string_view("="), value}) {
    // Quotes inside are doubled.
    for (size_t q; (q = part.find('"')) != std::string_view::npos; part.remove_prefix(q + 1))
      out.append(part.data(), q + 1) += '"';
    out.append(part);
  }
  if (quote) out += '"';
}

}  // namespace

void RASDef_TEntrySettings::SetExtend(TDateTime value) {
  DateTimeText when;
  TDateTime readBack = 0;
  const bool readable = SettingsDateTime(value, when, readBack);
  if (!writtenForm_) {
    RebuildWithExtend("extend=" + std::string(when.View()));
    return;
  }
  // The text is already what the ini writes: the line goes in place.
  std::string& text = OwnText();
  if (extendBegin_ >= 0 || (hasDiverses_ && static_cast<size_t>(diversesEnd_) < text.size())) {
    std::string item;
    AppendCommaLine(item, "extend", when.View());
    const auto size = static_cast<int32_t>(item.size());
    if (extendBegin_ >= 0) {
      text.replace(static_cast<size_t>(extendBegin_),
                   static_cast<size_t>(extendEnd_ - extendBegin_), item);
    } else {
      text.insert(static_cast<size_t>(diversesEnd_), "," + item);
      extendBegin_ = diversesEnd_ + 1;
    }
    extendEnd_ = extendBegin_ + size;
  } else {
    // "diverses" is the last section or there is none: the line goes at the end.
    text.reserve(text.size() + std::size(",[diverses],\"extend=\"") + when.size);
    if (!text.empty()) text += ',';
    if (!hasDiverses_) text += "[diverses],";
    hasDiverses_ = true;
    extendBegin_ = static_cast<int32_t>(text.size());
    AppendCommaLine(text, "extend", when.View());
    extendEnd_ = static_cast<int32_t>(text.size());
  }
  if (text.size() > static_cast<size_t>(INT32_MAX)) writtenForm_ = false;
  // A bare "extend" line in front still hides the value from the ini.
  if (!firstExtendBare_) {
    hasExtend_ = readable;
    if (readable) extend_ = readBack;
  }
}

void RASDef_TEntrySettings::RebuildWithExtend(const std::string& extendLine) {
  // Rebuilt as the ini would write it (sections and keys in order, blank and
  // comment lines gone), but lines are kept as they stand: a bare "multi"
  // must stay a bare "multi", and lines in front of the first section, which
  // the ini ignores, still count for it.
  struct Section {
    std::string name;
    std::vector<std::string> lines;
  };
  std::vector<std::string> head;
  std::vector<Section> sections;
  Section* cur = nullptr;
  auto find = [&](const std::string& name) -> Section* {
    for (auto& s : sections)
      if (AnsiSameText(s.name, name)) return &s;
    return nullptr;
  };
  auto keyOf = [](const std::string& line) {
    size_t eq = line.find('=');
    return eq == std::string::npos ? line : Trim(line.substr(0, eq));
  };
  for (const auto& raw : CommaTextToStrings(Text())) {
    std::string line = Trim(raw);
    if (line.empty() || line[0] == ';') continue;
    if (line.front() == '[' && line.back() == ']') {
      std::string name = line.substr(1, line.size() - 2);
      cur = find(name);
      if (!cur) {
        sections.push_back({name, {}});
        cur = &sections.back();
      }
      continue;
    }
    if (!cur) {
      head.push_back(line);
      continue;
    }
    size_t eq = line.find('=');
    cur->lines.push_back(eq == std::string::npos
                             ? line
                             : Trim(line.substr(0, eq)) + "=" + Trim(line.substr(eq + 1)));
  }
  Section* div = find(kDiverses);
  if (!div) {
    sections.push_back({kDiverses, {}});
    div = &sections.back();
  }
  bool written = false;
  for (auto& l : div->lines)
    if (l.find('=') != std::string::npos && SameText(keyOf(l), "extend")) {
      l = extendLine;
      written = true;
      break;
    }
  if (!written) div->lines.push_back(extendLine);

  std::vector<std::string> out = head;
  for (const auto& s : sections) {
    out.push_back("[" + s.name + "]");
    out.insert(out.end(), s.lines.begin(), s.lines.end());
  }
  SetText(StringsToCommaText(out));
}

// ---------------------------------------------------------------------------
// RASDef_TWindowClassName

RASDef_TWindowClassName& RASDef_TWindowClassName::operator=(std::string_view name) {
  const std::string* known = nullptr;
  switch (name.size()) {
    case 16: known = name[4] == 'A' ? &AbsClassName() : &DayClassName(); break;
    case 17: known = &WeekClassName(); break;
    default: break;
  }
  if (known && name == *known) {
    known_ = known;
    return *this;
  }
  own_.assign(name);
  known_ = nullptr;
  return *this;
}

std::ostream& operator<<(std::ostream& out, const RASDef_TWindowClassName& n) {
  return out << n.Text();
}

// ---------------------------------------------------------------------------
// RASDef_TConnectionInfo

std::unique_ptr<RASDef_TConnectionInfo> RASDef_TConnectionInfo::Create() const {
  return std::make_unique<RASDef_TConnectionInfo>();
}

// The settings of the entries of one table as they came out of the load,
// by the bytes read and the window's end: a table holds few different
// settings and few different windows, and the same two give the same result.
// A few of them are kept, the newest in place of the oldest.
struct RASDef_TSettingsMemo {
  struct Slot {
    std::string raw;
    bool windowed = false;
    uint64_t to = 0;  // the bits of the window's end
    RASDef_TEntrySettings settings;
    TDateTime extTo = 0;
  };
  static constexpr size_t kSlots = 16;
  Slot slots[kSlots];
  size_t used = 0;
  size_t next = 0;
  std::string scratch;  // the bytes of a stream that does not lend them

  // The lists of the pool entries (0: numbers, 1: weights) by their text, the
  // same way: a few of each.
  struct PoolSlot {
    std::string text;
    std::vector<std::string> items;
  };
  static constexpr size_t kPoolSlots = 4;
  PoolSlot pool[2][kPoolSlots];
  size_t poolUsed[2] = {0, 0};
  size_t poolNext[2] = {0, 0};

  const std::vector<std::string>& PoolList(int list, const std::string& text, const char* section,
                                           const char* key) {
    for (size_t i = 0; i < poolUsed[list]; ++i)
      if (pool[list][i].text == text) return pool[list][i].items;
    PoolSlot& s = pool[list][poolNext[list]];
    poolNext[list] = (poolNext[list] + 1) % kPoolSlots;
    if (poolUsed[list] < kPoolSlots) ++poolUsed[list];
    s.items = ReadPoolList(text, section, key);
    s.text = text;
    return s.items;
  }

  const Slot* Find(std::string_view raw, bool windowed, uint64_t to) const {
    for (size_t i = 0; i < used; ++i) {
      const Slot& s = slots[i];
      if (s.to == to && s.windowed == windowed && s.raw == raw) return &s;
    }
    return nullptr;
  }
  void Keep(std::string_view raw, bool windowed, uint64_t to, const RASDef_TEntrySettings& settings,
            TDateTime extTo) {
    Slot& s = slots[next];
    next = (next + 1) % kSlots;
    if (used < kSlots) ++used;
    s.raw.assign(raw);
    s.windowed = windowed;
    s.to = to;
    s.settings = settings;
    s.extTo = extTo;
  }
};

void RASDef_TConnectionInfo::LoadFromStream(EKS_TEKStream& Stream) { LoadEntry(Stream, nullptr); }

void RASDef_TConnectionInfo::LoadEntry(EKS_TEKStream& Stream, RASDef_TSettingsMemo* Memo) {
  std::string className;
  ReadText(Stream, Number);
  ReadText(Stream, TariffID);
  Priority = Stream.ReadByte();
  ReadText(Stream, TimeRangeClass, Memo ? Memo->scratch : className);
  PlaceWindow(TimeRange, TimeRangeClass);
  WindowTimes w;
  if (TimeRange) {
    TimeRange->LoadFromStream(Stream);
    // Checked as read: the extended end below converts them.
    w = TimesOf(TimeRange);
    if (w.From) CheckTableDateTime(*w.From);
    if (w.To) CheckTableDateTime(*w.To);
  }
  ReadText(Stream, UserPrefix);
  ReadText(Stream, UserSuffix);
  if (Memo) {
    std::string_view raw = Stream.ReadStringView(Memo->scratch);
    uint16_t order = 0;
    Stream.ReadBuf(&order, 2);
    Order = order;
    uint64_t to = 0;
    if (w.To) std::memcpy(&to, w.To, sizeof to);
    if (const RASDef_TSettingsMemo::Slot* known = Memo->Find(raw, w.To != nullptr, to)) {
      Settings = known->settings;
      if (w.To) {
        *w.ExtTo = known->extTo;
        if (w.Week) w.Week->DayExtend = Settings.DayExtend();
      }
      return;
    }
    std::string settings;
    if (TimeRange) settings.reserve(kSettingsWithExtend);
    settings.assign(raw);
    if (!IsAscii(settings) && !IsValidUtf8(settings)) settings = Win1252ToUtf8(settings);
    Settings = std::move(settings);
    if (TimeRange) SetExtendedEnd();
    Memo->Keep(raw, w.To != nullptr, to, Settings, w.To ? *w.ExtTo : 0);
    return;
  }
  std::string settings;
  // The window's end goes into the settings below: room for it now spares
  // growing the text then.
  if (TimeRange) settings.reserve(kSettingsWithExtend);
  ReadText(Stream, settings);
  Settings = std::move(settings);
  uint16_t order = 0;
  Stream.ReadBuf(&order, 2);
  Order = order;
  if (TimeRange) SetExtendedEnd();
}

void RASDef_TConnectionInfo::SaveToStream(EKS_TEKStream& Stream) const {
  WriteText(Stream, Number);
  WriteText(Stream, TariffID);
  Stream.WriteByte(Priority);
  WriteText(Stream, TimeRangeClass);
  if (TimeRange) TimeRange->SaveToStream(Stream);
  WriteText(Stream, UserPrefix);
  WriteText(Stream, UserSuffix);
  WriteText(Stream, Settings);
  uint16_t order = Order;
  Stream.WriteBuf(&order, 2);
}

void RASDef_TConnectionInfo::LoadFromIni(const std::string& Name, const std::string& Key,
                                         const TCustomIniFile& Ini) {
  std::vector<std::string> items = CommaTextToStrings(Ini.ReadString("TarifZT_" + Name, Key, ""));
  auto item = [&](size_t i) { return i < items.size() ? items[i] : std::string(); };
  Number = item(0);
  Priority = static_cast<uint8_t>(StrToInt(item(1)));
  TariffID = item(2);
  UserPrefix = item(3);
  UserSuffix = item(4);
  Order = static_cast<uint16_t>(StrToInt(item(5)));
  Settings = item(6);
  TimeRangeClass = item(7);
  PlaceWindow(TimeRange, TimeRangeClass);
  if (auto* a = dynamic_cast<TH_TAbsTimeRange*>(TimeRange.get())) {
    a->From = TextToDateTime(item(8));
    a->To = TextToDateTime(item(9));
  } else if (auto* d = dynamic_cast<TH_TDayTimeRange*>(TimeRange.get())) {
    d->From = TextToDateTime(item(8));
    d->To = TextToDateTime(item(9));
    d->Days = ByteToDaySet(static_cast<uint8_t>(StrToIntDef(item(10), 0)));
  } else if (auto* w = dynamic_cast<TH_TWeekTimeRange*>(TimeRange.get())) {
    w->From = TextToDateTime(item(8));
    w->FromDay = static_cast<uint8_t>(StrToIntDef(item(9), 0));
    w->To = TextToDateTime(item(10));
    w->ToDay = static_cast<uint8_t>(StrToIntDef(item(11), 0));
  }
  if (TimeRange) SetExtendedEnd();
}

void RASDef_TConnectionInfo::SaveToIni(const std::string& Name, const std::string& Key,
                                       TCustomIniFile& Ini) const {
  std::vector<std::string> items = {Number,     std::to_string(Priority), TariffID, UserPrefix,
                                    UserSuffix, std::to_string(Order),    Settings, TimeRangeClass};
  if (auto* a = dynamic_cast<const TH_TAbsTimeRange*>(TimeRange.get())) {
    items.push_back(DateTimeToText(a->From));
    items.push_back(DateTimeToText(a->To));
  } else if (auto* d = dynamic_cast<const TH_TDayTimeRange*>(TimeRange.get())) {
    items.push_back(DateTimeToText(d->From));
    items.push_back(DateTimeToText(d->To));
    items.push_back(std::to_string(DaySetToByte(d->Days)));
  } else if (auto* w = dynamic_cast<const TH_TWeekTimeRange*>(TimeRange.get())) {
    items.push_back(DateTimeToText(w->From));
    items.push_back(std::to_string(w->FromDay));
    items.push_back(DateTimeToText(w->To));
    items.push_back(std::to_string(w->ToDay));
  }
  Ini.WriteString("TarifZT_" + Name, Key, StringsToCommaText(items));
}

void RASDef_TConnectionInfo::Assign(const RASDef_TConnectionInfo& Source) {
  if (&Source == this) return;
  Number = Source.Number;
  TariffID = Source.TariffID;
  Priority = Source.Priority;
  UserPrefix = Source.UserPrefix;
  UserSuffix = Source.UserSuffix;
  Settings = Source.Settings;
  Order = Source.Order;
  TimeRange.reset();
  TimeRangeClass = "nil";
  if (Source.TimeRange) {
    PlaceWindow(TimeRange, std::string(Source.TimeRange->ClassName()));
    if (TimeRange) {
      TimeRange->Assign(*Source.TimeRange);
      TimeRangeClass = TimeRange->ClassName();
    }
  }
}

void RASDef_TConnectionInfo::GetNumber(std::string& ANumber) const {
  ANumber = GlobalDialerMode == dmDSL ? UserPrefix : Number;
}

std::string RASDef_TConnectionInfo::GetNumber() const {
  std::string n;
  GetNumber(n);
  return n;
}

bool RASDef_TConnectionInfo::HasNumber(const std::string& N) const {
  return AnsiSameText(N, GetNumber());
}

void RASDef_TConnectionInfo::AddNumbers(std::vector<std::string>& Strings) const {
  Strings.push_back(GetNumber());
}

bool RASDef_TConnectionInfo::GetMulti() const { return Settings.Multi(); }

uint8_t RASDef_TConnectionInfo::GetSpeedNumber() const { return Settings.SpeedNumber(); }

bool RASDef_TConnectionInfo::GetFreebie() const { return Settings.Freebie(); }

bool RASDef_TConnectionInfo::GetNoMessageOnTimeError() const {
  return Settings.NoMessageOnTimeError();
}

TDateTime RASDef_TConnectionInfo::GetExtend(TDateTime Default) const {
  TDateTime v;
  return Settings.Extend(v) ? v : Default;
}

uint8_t RASDef_TConnectionInfo::GetDayExtend() const { return Settings.DayExtend(); }

void RASDef_TConnectionInfo::SetExtend(TDateTime Value) { Settings.SetExtend(Value); }

void RASDef_TConnectionInfo::SetExtendedEnd() {
  WindowTimes w = TimesOf(TimeRange);
  if (!w.To) return;
  *w.ExtTo = GetExtend(*w.To);
  SetExtend(*w.ExtTo);
  if (w.Week) w.Week->DayExtend = GetDayExtend();
}

// ---------------------------------------------------------------------------
// RASDef_TPoolInfo

std::unique_ptr<RASDef_TConnectionInfo> RASDef_TPoolInfo::Create() const {
  return std::make_unique<RASDef_TPoolInfo>();
}

void RASDef_TPoolInfo::LoadFromStream(EKS_TEKStream& Stream) { LoadPoolEntry(Stream, nullptr); }

void RASDef_TPoolInfo::LoadPoolEntry(EKS_TEKStream& Stream, RASDef_TSettingsMemo* Memo) {
  LoadEntry(Stream, Memo);
  PoolNumbers.clear();
  PoolWeights.clear();
  std::vector<std::string> numbers, weights;
  if (Memo) {
    numbers = Memo->PoolList(0, ReadText(Stream), "pool_str1", "nummer");
    weights = Memo->PoolList(1, ReadText(Stream), "pool_str2", "gewicht");
  } else {
    numbers = ReadPoolList(ReadText(Stream), "pool_str1", "nummer");
    weights = ReadPoolList(ReadText(Stream), "pool_str2", "gewicht");
  }
  if (numbers.size() != weights.size())
    throw RASDef_EConnectionInfoErr(
        "Interner Fehler in der Pool-Tabelle: Listen haben unterschiedliche Elementzahl.", 1);
  PoolNumbers = std::move(numbers);
  PoolWeights = std::move(weights);
}

void RASDef_TPoolInfo::SaveToStream(EKS_TEKStream& Stream) const {
  RASDef_TConnectionInfo::SaveToStream(Stream);
  WriteText(Stream, PoolListText("pool_str1", "nummer", PoolNumbers));
  WriteText(Stream, PoolListText("pool_str2", "gewicht", PoolWeights));
}

void RASDef_TPoolInfo::LoadFromIni(const std::string& Name, const std::string& Key,
                                   const TCustomIniFile& Ini) {
  RASDef_TConnectionInfo::LoadFromIni(Name, Key, Ini);
  TMIniFile pool(CommaTextToStrings(Ini.ReadString("TarifPT_" + Name, Key, "")));
  PoolNumbers = CommaTextToStrings(pool.ReadString("poolinfo", "nummer", ""));
  PoolWeights = CommaTextToStrings(pool.ReadString("poolinfo", "gewicht", ""));
}

void RASDef_TPoolInfo::SaveToIni(const std::string& Name, const std::string& Key,
                                 TCustomIniFile& Ini) const {
  RASDef_TConnectionInfo::SaveToIni(Name, Key, Ini);
  Ini.WriteString("TarifPT_" + Name, Key,
                  StringsToCommaText({"[poolinfo]", "nummer=" + StringsToCommaText(PoolNumbers),
                                      "gewicht=" + StringsToCommaText(PoolWeights)}));
}

void RASDef_TPoolInfo::Assign(const RASDef_TConnectionInfo& Source) {
  auto* pool = dynamic_cast<const RASDef_TPoolInfo*>(&Source);
  if (!pool || pool == this) return;
  RASDef_TConnectionInfo::Assign(Source);
  PoolNumbers = CommaTextToStrings(StringsToCommaText(pool->PoolNumbers));
  PoolWeights = CommaTextToStrings(StringsToCommaText(pool->PoolWeights));
}

void RASDef_TPoolInfo::SelectNumber() {
  int64_t total = 0;
  std::vector<int32_t> weights;
  for (const auto& w : PoolWeights) {
    int32_t v;
    if (!TryStrToInt(w, v))
      throw RASDef_EConnectionInfoErr(
          "Interner Fehler in der Pool-Tabelle: Ungültige Gewichtsangabe.", 2);
    weights.push_back(v);
    total += v;
  }
  int32_t r = total > 0 ? Random(static_cast<int32_t>(total > INT32_MAX ? INT32_MAX : total)) : 0;
  int64_t sum = 0;
  for (size_t i = 0; i < weights.size(); ++i) {
    sum += weights[i];
    if (sum > r) {
      Number = PoolNumbers.at(i);
      return;
    }
  }
  // Nothing to draw (weights summing to 0 or less): the list's index error.
  throw std::out_of_range("Listenindex überschreitet das Maximum (" +
                          std::to_string(PoolNumbers.size()) + ")");
}

bool RASDef_TPoolInfo::HasNumber(const std::string& N) const {
  if (GlobalDialerMode == dmDSL) return RASDef_TConnectionInfo::HasNumber(N);
  for (const auto& n : PoolNumbers)
    if (AnsiSameText(n, N)) return true;
  return false;
}

void RASDef_TPoolInfo::AddNumbers(std::vector<std::string>& Strings) const {
  if (GlobalDialerMode == dmDSL) {
    RASDef_TConnectionInfo::AddNumbers(Strings);
    return;
  }
  Strings.insert(Strings.end(), PoolNumbers.begin(), PoolNumbers.end());
}

// ---------------------------------------------------------------------------
// Ranking

void RASDef_TConnectionRanking::Assign(const RASDef_TConnectionRanking& Source) {
  Entry = Source.Entry;
  Priority = Source.Priority;
  NextChangeAt = Source.NextChangeAt;
  UsageCount = Source.UsageCount;
}

RASDef_TConnectionRanking* RASDef_TConnectionRankingList::Add(
    const RASDef_TConnectionRanking& item) {
  items_.emplace_back().Assign(item);
  return &items_.back();
}

void RASDef_TConnectionRankingList::Delete(int i) {
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
}

namespace {

bool IsPool(const RASDef_TConnectionInfo* e) {
  return dynamic_cast<const RASDef_TPoolInfo*>(e) != nullptr;
}

bool ServesMode(uint8_t speedNumber, TDialerMode mode) {
  switch (mode) {
    case dmISDN: return speedNumber == 0 || speedNumber == 2;
    case dmAnalog: return speedNumber == 0 || speedNumber == 1;
    case dmDSL: return speedNumber == 3;
  }
  return false;
}

// The answers of the windows for one time, worked out once per window: the
// entries of a table share few different windows, and a window of one of the
// three classes answers by its fields alone. A window is known by its class
// and the bits of its fields; the first windows met are kept, the others are
// asked each time.
class WindowAnswers {
 public:
  static constexpr uint8_t kNone = 0xFF;

  explicit WindowAnswers(TDateTime time) : time_(time) {}

  // The slot of the entry's window; kNone when it is not kept.
  uint8_t SlotOf(const RASDef_TTimeRangeSlot& window) {
    Key key;
    if (!KeyOf(window, key)) return kNone;
    for (uint8_t i = 0; i < used_; ++i)
      if (slots_[i].key == key) return i;
    if (used_ == kSlots) return kNone;
    Slot& s = slots_[used_];
    s.key = key;
    s.window = window.get();
    s.nextStart = s.window->NextStart(time_);
    s.nextEnd = s.window->NextEnd(time_);
    return used_++;
  }
  TDateTime NextChange(uint8_t slot, const TH_TTimeRange& w) const {
    if (slot == kNone) {
      TDateTime s = w.NextStart(time_), n = w.NextEnd(time_);
      return s < n ? s : n;
    }
    const Slot& s = slots_[slot];
    return s.nextStart < s.nextEnd ? s.nextStart : s.nextEnd;
  }
  bool Contains(uint8_t slot, const TH_TTimeRange& w) {
    if (slot == kNone) return w.Contains(time_);
    Slot& s = slots_[slot];
    if (s.contains < 0) s.contains = s.window->Contains(time_);
    return s.contains != 0;
  }
  bool ContainsExtended(uint8_t slot, const TH_TTimeRange& w) {
    if (slot == kNone) return w.ContainsExtended(time_);
    Slot& s = slots_[slot];
    if (s.containsExtended < 0) s.containsExtended = s.window->ContainsExtended(time_);
    return s.containsExtended != 0;
  }

 private:
  struct Key {
    uint64_t from = 0, to = 0, extTo = 0;
    uint32_t kind = 0;  // the class and its small fields
    bool operator==(const Key&) const = default;
  };
  struct Slot {
    Key key;
    const TH_TTimeRange* window = nullptr;  // the first window of this key
    TDateTime nextStart = 0, nextEnd = 0;
    int8_t contains = -1, containsExtended = -1;  // -1: not asked yet
  };
  static constexpr uint8_t kSlots = 16;

  static uint64_t Bits(TDateTime v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
  }
  static bool KeyOf(const RASDef_TTimeRangeSlot& window, Key& key) {
    if (auto* a = window.InPlace<TH_TAbsTimeRange>()) {
      key = {Bits(a->From), Bits(a->To), Bits(a->ExtTo), 1};
    } else if (auto* d = window.InPlace<TH_TDayTimeRange>()) {
      key = {Bits(d->From), Bits(d->To), Bits(d->ExtTo), 2u | uint32_t(d->Days.bits) << 8};
    } else if (auto* k = window.InPlace<TH_TWeekTimeRange>()) {
      key = {
          Bits(k->From), Bits(k->To), Bits(k->ExtTo),
          3u | uint32_t(k->FromDay) << 8 | uint32_t(k->ToDay) << 16 | uint32_t(k->DayExtend) << 24};
    } else {
      return false;
    }
    return true;
  }

  TDateTime time_;
  Slot slots_[kSlots];
  uint8_t used_ = 0;
};

}  // namespace

// ---------------------------------------------------------------------------
// RASDef_TConnectionList

RASDef_TConnectionList::RASDef_TConnectionList()
    : TemplateEntry(std::make_unique<RASDef_TConnectionInfo>()) {
  // The program-wide generator is seeded once, at its first use.
  Randomize();
}

RASDef_TConnectionList::~RASDef_TConnectionList() = default;

// Room for entries of one class, made in place one after another; they are
// destroyed with the block.
struct RASDef_TConnectionList::EntryBlock {
  virtual ~EntryBlock() = default;
};

template <class T>
struct RASDef_TConnectionList::TypedEntryBlock : EntryBlock {
  explicit TypedEntryBlock(size_t capacity)
      : items(static_cast<T*>(::operator new(capacity * sizeof(T), std::align_val_t(alignof(T))))),
        capacity(capacity) {}
  ~TypedEntryBlock() override {
    while (used > 0) items[--used].~T();
    ::operator delete(items, std::align_val_t(alignof(T)));
  }
  TypedEntryBlock(const TypedEntryBlock&) = delete;
  TypedEntryBlock& operator=(const TypedEntryBlock&) = delete;

  bool Full() const { return used == capacity; }
  T* Make() {
    T* e = new (items + used) T();
    ++used;
    return e;
  }

  T* items;
  size_t capacity;
  size_t used = 0;
};

namespace {

// Entries per block at most. A table's entries go into one block as far as
// it reaches; a count that the file cannot hold is never allocated far ahead
// of the entries that actually arrive (and what is not made is not touched).
constexpr size_t kEntriesPerBlock = 65536;

}  // namespace

RASDef_TConnectionInfo* RASDef_TConnectionList::Add(std::unique_ptr<RASDef_TConnectionInfo> entry) {
  added_.push_back(std::move(entry));
  entries_.push_back(added_.back().get());
  return entries_.back();
}

void RASDef_TConnectionList::Clear() {
  // The candidate lists point into the entries.
  Candidates.Clear();
  CurrentCandidates.Clear();
  ExtendedCandidates.Clear();
  entries_.clear();
  blocks_.clear();
  added_.clear();
}

std::string RASDef_TConnectionList::GetErrorText(int Code) {
  if (Code < 1 || Code > 6) return {};
  return GetText(Code - 1);
}

namespace {

// A table file is read whole and parsed from memory. Tables have a few
// hundred entries of some hundred bytes each; far more is no table.
constexpr int32_t kMaxTableFileSize = 64 * 1024 * 1024;

// The smallest entry record: six strings of one unknown marker byte each,
// the priority and the order.
constexpr int32_t kMinEntryRecordSize = 6 + 1 + 2;

TDateTime ReadVersion(EKS_TEKStream& stream) {
  TDateTime version = 0;
  stream.ReadBuf(&version, 8);
  CheckTableDateTime(version);
  return version;
}

// Room for the entries a file announces, as far as its bytes can hold them.
size_t EntriesToExpect(int32_t count, EKS_TEKStream& stream) {
  int32_t left = stream.Size() - stream.Position();
  if (count <= 0 || left <= 0) return 0;
  return static_cast<size_t>(std::min(count, left / kMinEntryRecordSize));
}

}  // namespace

template <class T>
void RASDef_TConnectionList::ReadEntries(EKS_TEKStream& stream, int32_t count) {
  const size_t expected = EntriesToExpect(count, stream);
  entries_.reserve(entries_.size() + expected);
  TypedEntryBlock<T>* block = nullptr;
  auto memo = std::make_unique<RASDef_TSettingsMemo>();
  for (int32_t i = 0; i < count; ++i) {
    if (!block || block->Full()) {
      const size_t left = expected > static_cast<size_t>(i) ? expected - static_cast<size_t>(i) : 1;
      auto b = std::make_unique<TypedEntryBlock<T>>(std::min(left, kEntriesPerBlock));
      block = b.get();
      blocks_.push_back(std::move(b));
    }
    T* entry = block->Make();
    entries_.push_back(entry);
    if constexpr (std::is_same_v<T, RASDef_TPoolInfo>)
      entry->LoadPoolEntry(stream, memo.get());
    else
      entry->LoadEntry(stream, memo.get());
  }
}

void RASDef_TConnectionList::LoadTimeTable(const std::string& FileName) {
  Clear();
  try {
    EKS_TEKBufferedFileStream stream(FileName, kMaxTableFileSize);
    TDateTime version = ReadVersion(stream);
    int32_t count = stream.ReadInteger();
    auto tmpl = std::make_unique<RASDef_TConnectionInfo>();
    tmpl->LoadFromStream(stream);
    ReadEntries<RASDef_TConnectionInfo>(stream, count);
    int32_t size = stream.Size();
    if (size >= 0 && stream.Position() == size - 4) DialTimeThreshold = stream.ReadInteger();
    // Only a table that loaded completely changes the version stamp.
    TableVersion = version;
    TemplateEntry = std::move(tmpl);
  } catch (const std::exception& e) {
    Clear();
    throw RASDef_EConnectionListErr(GetErrorText(1), 1, {e.what()});
  }
}

void RASDef_TConnectionList::LoadPoolTable(const std::string& FileName) {
  try {
    EKS_TEKBufferedFileStream stream(FileName, kMaxTableFileSize);
    TDateTime version = ReadVersion(stream);
    int32_t count = stream.ReadInteger();
    ReadEntries<RASDef_TPoolInfo>(stream, count);
    PoolVersion = version;
  } catch (const std::exception& e) {
    Clear();
    throw RASDef_EConnectionListErr(GetErrorText(1), 1, {e.what()});
  }
}

bool RASDef_TConnectionList::LoadDialInTables(std::string& Message) {
  bool result = false;
  Message.clear();
  TimeTableFile = GetProgramFileName("timetable.dat");
  if (FileExists(TimeTableFile)) {
    try {
      LoadTimeTable(TimeTableFile);
      Message = Format("Zeitentabelle geladen: %s; interne Versionskennung: %s",
                       {TimeTableFile, RASDef_DateTimeToStr(TableVersion)});
      result = true;
    } catch (const std::exception& e) {
      Message = Format("Laden der Zeitentabelle gescheitert: %s", {e.what()});
    }
  } else {
    Message = Format("Einwahltabelle konnte nicht gefunden werden. Dateiname: %s", {TimeTableFile});
  }
  PoolTableFile = GetProgramFileName("pooltable.dat");
  if (result && FileExists(PoolTableFile)) {
    try {
      LoadPoolTable(PoolTableFile);
      Message = Format("Zeiten- und Pooltabelle geladen: %s - %s; interne Versionskennung: %s",
                       {TimeTableFile, PoolTableFile, RASDef_DateTimeToStr(PoolVersion)});
    } catch (const std::exception& e) {
      result = false;
      Message = Format(": %s", {e.what()});
    }
  }
  return result;
}

void RASDef_TConnectionList::RaiseNoCandidate(int code) const {
  throw RASDef_EConnectionListErr(GetErrorText(code), code);
}

int RASDef_TConnectionList::SelectCandidates(const std::string& TariffID, bool ABundling,
                                             TDateTime Time, TDialerMode Mode) {
  Candidates.Clear();
  Bundling = ABundling;
  WindowAnswers answers(Time);
  std::vector<uint8_t> slots;  // the answers' slot of each candidate's window
  for (RASDef_TConnectionInfo* e : entries_) {
    if (e->TariffID != TariffID && !SameTextView(e->TariffID, TariffID)) continue;
    if (Bundling && !(e->GetMulti() || Mode == dmDSL)) continue;
    if (!ServesMode(e->GetSpeedNumber(), Mode)) continue;
    RASDef_TConnectionRanking r;
    r.Entry = e;
    r.Priority = e->Priority;
    uint8_t slot = WindowAnswers::kNone;
    if (e->TimeRange) {
      slot = answers.SlotOf(e->TimeRange);
      r.NextChangeAt = answers.NextChange(slot, *e->TimeRange);
    }
    if (slots.empty()) slots.reserve(entries_.size());
    slots.push_back(slot);
    Candidates.Add(r);
  }

  CurrentCandidates.Clear();
  ExtendedCandidates.Clear();
  for (int level = 2; level >= 0 && CurrentCandidates.Count() == 0; --level) {
    for (int i = 0; i < Candidates.Count(); ++i) {
      const RASDef_TConnectionRanking& r = *Candidates.Items(i);
      if (r.Priority != level) continue;
      const TH_TTimeRange* w = r.Entry->TimeRange.get();
      const uint8_t slot = slots[static_cast<size_t>(i)];
      if (!w || answers.Contains(slot, *w)) CurrentCandidates.Add(r);
      if (!w || answers.ContainsExtended(slot, *w)) ExtendedCandidates.Add(r);
    }
  }

  if (CurrentCandidates.Count() == 0) {
    if (Bundling) RaiseNoCandidate(6);
    throw RASDef_EConnectionListErr(
        GetErrorText(3), 3, {RASDef_DateTimeToStr(Time), GetConnectionTypeName(Mode), TariffID});
  }

  NextChange = TH_Never;
  for (int i = 0; i < Candidates.Count(); ++i) {
    TDateTime at = Candidates.Items(i)->NextChangeAt;
    if (at > 0 && at < NextChange) NextChange = at;
  }

  MaxPoolOrder = 0;
  for (int i = 0; i < CurrentCandidates.Count(); ++i) {
    const RASDef_TConnectionInfo* e = CurrentCandidates.Items(i)->Entry;
    if (IsPool(e) && e->Order > MaxPoolOrder) MaxPoolOrder = e->Order;
  }
  return CurrentCandidates.Count();
}

RASDef_TConnectionInfo* RASDef_TConnectionList::PickConnection() {
  if (CurrentCandidates.Count() == 0) RaiseNoCandidate(Bundling ? 6 : 4);

  int32_t maxUse = 0;
  for (int i = 0; i < CurrentCandidates.Count(); ++i)
    if (CurrentCandidates.Items(i)->UsageCount > maxUse)
      maxUse = CurrentCandidates.Items(i)->UsageCount;

  std::vector<RASDef_TConnectionRanking*> pool;
  for (int i = 0; i < CurrentCandidates.Count(); ++i)
    if (CurrentCandidates.Items(i)->UsageCount < maxUse) pool.push_back(CurrentCandidates.Items(i));
  if (pool.empty())
    for (int i = 0; i < CurrentCandidates.Count(); ++i) pool.push_back(CurrentCandidates.Items(i));

  // Keys are compared at full width: an order near 65535 plus the pool offset
  // must not wrap round and leave nothing to pick.
  auto key = [this](const RASDef_TConnectionRanking* r) -> int32_t {
    const RASDef_TConnectionInfo* e = r->Entry;
    return IsPool(e) ? e->Order : int32_t(e->Order) + MaxPoolOrder + 1;
  };
  int32_t minKey = key(pool.front());
  for (auto* r : pool)
    if (key(r) < minKey) minKey = key(r);
  for (size_t i = pool.size(); i-- > 0;)
    if (key(pool[i]) > minKey) pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(i));

  Randomize();
  RASDef_TConnectionRanking* chosen =
      pool[static_cast<size_t>(Random(static_cast<int32_t>(pool.size())))];
  chosen->Entry->SelectNumber();
  ++chosen->UsageCount;
  return chosen->Entry;
}

RASDef_TConnectionInfo* RASDef_TConnectionList::FindEntryByNumber(
    const std::string& ANumber) const {
  for (int i = 0; i < CurrentCandidates.Count(); ++i)
    if (CurrentCandidates.Items(i)->Entry->HasNumber(ANumber))
      return CurrentCandidates.Items(i)->Entry;
  for (int i = 0; i < ExtendedCandidates.Count(); ++i)
    if (ExtendedCandidates.Items(i)->Entry->HasNumber(ANumber))
      return ExtendedCandidates.Items(i)->Entry;
  return nullptr;
}

// ---------------------------------------------------------------------------
// Access accounts

namespace {

std::string WithBackslash(const std::string& base) {
  return !base.empty() && base.back() == '\\' ? base : base + "\\";
}

}  // namespace

void RASDef_TRASUser::Assign(const RASDef_TRASUser* Source) {
  if (!Source || Source == this) return;
  ID = Source->ID;
  Passwd = Source->Passwd;
  TarifID = Source->TarifID;
}

RASDef_TRASUser* RASDef_TRASUserList::Add(std::unique_ptr<RASDef_TRASUser> user) {
  items_.push_back(std::move(user));
  return items_.back().get();
}

void RASDef_TRASUserList::Delete(int i) {
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
}

RASDef_TRASUser* RASDef_TRASUserList::FindUser(const std::string& AID) const {
  for (const auto& u : items_)
    if (AnsiSameText(u->ID, AID)) return u.get();
  return nullptr;
}

void RASDef_TRASUserList::SaveUsers(const std::string& Base) const {
  const std::string users = WithBackslash(Base) + "users\\";
  TRegistry reg;
  reg.RootKey = HKEY_CURRENT_USER;
  reg.DeleteKey(users);
  for (const auto& u : items_) {
    reg.CloseKey();
    if (!reg.OpenKey(users + u->ID, true)) continue;
    try {
      reg.WriteString("ID", u->ID);
      reg.WriteString("Passwd", ScramblePassword(cDialDef_PasswordKey(), u->Passwd));
      reg.WriteString("TarifID", u->TarifID);
    } catch (const ERegistryException&) {
      // Reported by nobody: the account is as good as skipped.
    }
  }
  reg.CloseKey();
}

void RASDef_TRASUserList::LoadUsers(const std::string& Base) {
  Clear();
  const std::string users = WithBackslash(Base) + "users";
  try {
    TRegistry reg(KEY_READ);
    reg.RootKey = HKEY_CURRENT_USER;
    if (!reg.OpenKeyReadOnly(users)) return;
    std::vector<std::string> names = reg.GetKeyNames();
    for (const auto& name : names) {
      reg.CloseKey();
      if (!reg.OpenKeyReadOnly(users + "\\" + name)) continue;
      auto u = std::make_unique<RASDef_TRASUser>();
      u->ID = reg.ReadString("ID");
      u->Passwd = UnscramblePassword(cDialDef_PasswordKey(), reg.ReadString("Passwd"));
      u->TarifID = reg.ReadString("TarifID");
      Add(std::move(u));
    }
  } catch (...) {
    Clear();
    throw;
  }
}

namespace {

void SaveNamedUser(const std::string& Base, const std::string& name, const std::string& id) {
  TRegistry reg;
  reg.RootKey = HKEY_CURRENT_USER;
  if (reg.OpenKey(WithBackslash(Base) + name, true)) reg.WriteString(name, id);
}

void LoadNamedUser(const std::string& Base, const std::string& name, std::string& id) {
  id.clear();
  TRegistry reg(KEY_READ);
  reg.RootKey = HKEY_CURRENT_USER;
  if (!reg.OpenKeyReadOnly(WithBackslash(Base) + name)) return;
  if (reg.GetDataType(name) != TRegDataType::rdString &&
      reg.GetDataType(name) != TRegDataType::rdExpandString)
    return;
  id = reg.ReadString(name);
}

}  // namespace

void RASDef_TRASUserList::SaveLastUser(const std::string& Base, const std::string& AID) {
  SaveNamedUser(Base, "LastUser", AID);
}

void RASDef_TRASUserList::LoadLastUser(const std::string& Base, std::string& AID) {
  LoadNamedUser(Base, "LastUser", AID);
}

void RASDef_TRASUserList::SaveNewUser(const std::string& Base, const std::string& AID) {
  SaveNamedUser(Base, "NewUser", AID);
}

void RASDef_TRASUserList::LoadNewUser(const std::string& Base, std::string& AID) {
  LoadNamedUser(Base, "NewUser", AID);
}
