// kalvar-tablewriter: turns a readable description of a dial-in table into the
// provider's binary files "timetable.dat" and "pooltable.dat", and optionally
// packs them into "timetable.zip" with a password. The provider server and the
// tests make their table files with it. See Usage() for the description.
#include <zip.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/dialer_pbk_manager.h"
#include "foundation/ek_stream.h"
#include "foundation/th_time_help.h"
#include "platform/datetime.h"
#include "platform/text_util.h"
#include "platform/tool_options.h"

namespace {

// Turns the text description into binary tables in three stages: the text is cut into named
// sections of raw strings, the strings are converted and checked, and the results go byte by byte
// to a stream. The sections stay in one list that the tables only point into, so that list has to
// outlive the writing and must not change after the pointers are taken. Conversion errors travel
// as exceptions to main, which prints them and returns 1. The timetable is written on each
// successful run, the pool table only when a pool section appears, and the optional archive is
// built last from the files on disk.
const char* const kUsage = R"(Usage: kalvar-tablewriter [options] DESCRIPTION OUTDIR

Writes OUTDIR/timetable.dat and, when the description has a [pooltable]
section or [pool] entries, OUTDIR/pooltable.dat.

Options:
  --zip                 also pack the written files into OUTDIR/timetable.zip
  --password PW         encrypt the archive's entries with PW (traditional
                        PKWARE encryption, as the program's unpacker expects)
  --password-file FILE  read the password from the first line of FILE
  --aes                 encrypt with AES-256 instead
  --help                this text

The description is a line-based text (UTF-8). Blank lines and lines starting
with "#" or ";" are ignored; "key = value" lines belong to the section above
them; sections may repeat ([entry] and [pool] once per entry, in file order).

  [timetable]          the header of "timetable.dat"
    version   = dd.mm.yyyy hh:nn:ss  (or a number: days since 30.12.1899; a
                       date-time beyond 01.01.0001 .. 31.12.9999 is refused)
    threshold = N      DialTimeThreshold in seconds (4 bytes after the entries)
    count     = N      the entry count written (default: the [entry] sections)
    trailer   = HEX    raw bytes appended at the very end ("01 02 03")

  [template]           the template entry (keys as [entry]; default: empty)

  [entry]              one entry of "timetable.dat"
    number    = TEXT   the number to dial
    tariff    = TEXT   the tariff id
    priority  = 0..255
    order     = 0..65535
    prefix    = TEXT   UserPrefix (for DSL also the entry's identifier)
    suffix    = TEXT   UserSuffix
    setting   = LINE   one line of the entry's settings (repeatable); a
                       "[diverses]" header is put in front unless the first
                       line is a section header; e.g. "multi=1",
                       "DialerSpeedNumber=2", "extend=...", or a bare "multi"
    settings  = TEXT   the settings string exactly as written (wins over setting)
    window    = none | abs | day | week
    from, to  = dd.mm.yyyy hh:nn:ss, or hh:nn[:ss] for day and week windows
    days      = the weekdays of a day window: Mo,Di,Mi,Do,Fr,Sa,So or 0..6
                (Monday = 0), comma-separated
    fromday, today = the weekdays of a week window (Mo..So or 0..6)
    class     = TEXT   the window class name written (default: the window's
                       class, "nil" without a window); an unknown name with a
                       window still writes the window's record behind it

  [pooltable]          the header of "pooltable.dat"
    version, count, trailer  as for [timetable]

  [pool]               one pool entry of "pooltable.dat": the keys of [entry] and
    numbers   = A,B,C  the pool's numbers
    weights   = 1,3,0  one weight per number (written as given)

Exit status 0 on success, 1 on an error in the description or while writing,
2 for a wrong command line.
)";

// One bracketed section with its values still as text. Pairs stay in file order and duplicates are
// kept: Get takes the first match, while All returns each one, which is what makes a repeatable
// key work. Keys are compared exactly, so callers pass them in lower case, as Parse stores them. A
// key that no reader asks for has no effect.
struct Section {
  std::string name;
  int line = 0;
  std::vector<std::pair<std::string, std::string>> values;

  bool Has(const std::string& key) const {
    for (const auto& [k, v] : values)
      if (k == key) return true;
    return false;
  }
  std::string Get(const std::string& key, const std::string& def = "") const {
    for (const auto& [k, v] : values)
      if (k == key) return v;
    return def;
  }
  std::vector<std::string> All(const std::string& key) const {
    std::vector<std::string> r;
    for (const auto& [k, v] : values)
      if (k == key) r.push_back(v);
    return r;
  }
};

// The line reported is that of the section's header, not of the faulty key, since Section stores
// no line per value. Being noreturn, it lets WeekDay end in this call without a return statement.
[[noreturn]] void Fail(const Section& s, const std::string& what) {
  throw std::runtime_error("[" + s.name + "] at line " + std::to_string(s.line) + ": " + what);
}

// Splits the text into sections without judging their names or keys; main refuses unknown section
// names later. Throws on a line that is neither a header nor a pair, and on a pair that comes
// before the first header.
std::vector<Section> Parse(const std::string& text) {
  std::vector<Section> sections;
  std::istringstream in(text);
  std::string raw;
  int n = 0;
  while (std::getline(in, raw)) {
    ++n;
    std::string line = TrimWhitespace(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    // Tested before the search for "=", so a line such as "[a=b]" is a header and not a pair.
    if (line.front() == '[' && line.back() == ']') {
      sections.push_back({AsciiLowerCase(TrimWhitespace(line.substr(1, line.size() - 2))), n, {}});
      continue;
    }
    // Only the first "=" separates key and value: "setting = multi=1" gives the key "setting" and
    // the value "multi=1".
    size_t eq = line.find('=');
    if (eq == std::string::npos || sections.empty())
      throw std::runtime_error("line " + std::to_string(n) + ": expected [section] or key = value");
    sections.back().values.emplace_back(AsciiLowerCase(TrimWhitespace(line.substr(0, eq))),
                                        TrimWhitespace(line.substr(eq + 1)));
  }
  return sections;
}

// Returns def unchecked when the key is missing; a key that is present but empty is an error.
// Parsing is strictly decimal, so "010" is 10, while "0x10" stops at the "x" and is refused.
long long Integer(const Section& s, const std::string& key, long long lo, long long hi,
                  long long def) {
  if (!s.Has(key)) return def;
  std::string v = s.Get(key);
  char* end = nullptr;
  long long r = std::strtoll(v.c_str(), &end, 10);
  // The empty test is needed because strtoll gives 0 for "" with end already at the terminator. A
  // number too large for long long comes back clamped to its limit, and the 32-bit or smaller
  // bounds used here then refuse it.
  if (v.empty() || *end || r < lo || r > hi)
    Fail(s, key + " must be an integer from " + std::to_string(lo) + " to " + std::to_string(hi));
  return r;
}

// A number is taken as days since 30.12.1899, but only one the program can
// read back: a table with a date beyond the calendar is a damaged table.
TDateTime DateTime(const Section& s, const std::string& key) {
  std::string v = s.Get(key);
  TDateTime t;
  // The date-time reading is tried first; only text it rejects is read as a day count. So 36526.5
  // would stand for noon on 01.01.2000, the fraction being the part of the day.
  if (RASDef_TryStrToDateTime(v, t)) return t;
  char* end = nullptr;
  double d = std::strtod(v.c_str(), &end);
  if (v.empty() || *end) Fail(s, key + ": not a date-time: \"" + v + "\"");
  if (!IsValidDateTime(d))
    Fail(s, key + ": no date between 01.01.0001 and 31.12.9999: \"" + v + "\"");
  return d;
}

// Accepts the two-letter German names in either case or a single digit, and returns 0 for Monday
// to 6 for Sunday. Empty text matches nothing and fails, so a week window must name both of its
// days.
int WeekDay(const Section& s, const std::string& key, const std::string& text) {
  static const char* const names[] = {"mo", "di", "mi", "do", "fr", "sa", "so"};
  std::string t = AsciiLowerCase(TrimWhitespace(text));
  for (int i = 0; i < 7; ++i)
    if (t == names[i] || t == std::to_string(i)) return i;
  Fail(s, key + ": not a weekday: \"" + text + "\"");
}

// Splits at commas and trims each item. Empty text gives an empty list and a trailing comma adds
// no item, but "1,,3" gives three items with an empty one in the middle.
std::vector<std::string> List(const std::string& text) {
  std::vector<std::string> r;
  std::string item;
  std::istringstream in(text);
  while (std::getline(in, item, ',')) r.push_back(TrimWhitespace(item));
  return r;
}

// Blanks are dropped before pairing, so they need not fall on byte borders: "01 02 03" and "0102
// 03" both give three bytes. The result may hold zero bytes, so its length must come from size().
// A missing key gives an empty string.
std::string Hex(const Section& s, const std::string& key) {
  std::string out, digits;
  for (char c : s.Get(key))
    if (c != ' ') digits += c;
  if (digits.size() % 2) Fail(s, key + ": odd number of hexadecimal digits");
  for (size_t i = 0; i < digits.size(); i += 2) {
    char* end = nullptr;
    std::string byte = digits.substr(i, 2);
    long v = std::strtol(byte.c_str(), &end, 16);
    if (*end) Fail(s, key + ": not hexadecimal: \"" + byte + "\"");
    out += static_cast<char>(v);
  }
  return out;
}

// Fills the fields shared by timetable entries, pool entries and the template from one section.
// Text that is missing becomes empty and numbers become 0; a window kind other than "none" makes
// its own keys necessary where the conversion helpers refuse empty text.
void FillEntry(const Section& s, RASDef_TConnectionInfo& e) {
  e.Number = s.Get("number");
  e.TariffID = s.Get("tariff");
  e.Priority = static_cast<uint8_t>(Integer(s, "priority", 0, 255, 0));
  e.Order = static_cast<uint16_t>(Integer(s, "order", 0, 65535, 0));
  e.UserPrefix = s.Get("prefix");
  e.UserSuffix = s.Get("suffix");
  if (s.Has("settings")) {
    e.Settings = s.Get("settings");
  } else {
    std::vector<std::string> lines = s.All("setting");
    // Only the first line is examined: a lone "multi=1" becomes the two lines "[diverses]" and
    // "multi=1", whereas a list starting with "[other]" is left as it is.
    if (!lines.empty() && lines.front().rfind("[", 0) != 0)
      lines.insert(lines.begin(), "[diverses]");
    e.Settings = lines.empty() ? "" : StringsToCommaText(lines);
  }

  std::string kind = AsciiLowerCase(s.Get("window", "none"));
  if (kind == "abs") {
    auto w = std::make_unique<TH_TAbsTimeRange>();
    w->From = DateTime(s, "from");
    // ExtTo gets the same end as To here and in the two other window kinds; the description has no
    // key of its own for it.
    w->To = w->ExtTo = DateTime(s, "to");
    e.TimeRange = std::move(w);
  } else if (kind == "day") {
    auto w = std::make_unique<TH_TDayTimeRange>();
    w->From = DateTime(s, "from");
    w->To = w->ExtTo = DateTime(s, "to");
    // Without the key all seven days are included. A key given with an empty value yields an empty
    // list, so no day is included.
    for (const auto& d : List(s.Get("days", "0,1,2,3,4,5,6")))
      w->Days.Include(WeekDay(s, "days", d));
    e.TimeRange = std::move(w);
  } else if (kind == "week") {
    auto w = std::make_unique<TH_TWeekTimeRange>();
    w->From = DateTime(s, "from");
    w->FromDay = static_cast<uint8_t>(WeekDay(s, "fromday", s.Get("fromday")));
    w->To = w->ExtTo = DateTime(s, "to");
    w->ToDay = static_cast<uint8_t>(WeekDay(s, "today", s.Get("today")));
    e.TimeRange = std::move(w);
  } else if (kind != "none") {
    Fail(s, "window must be none, abs, day or week");
  }
  // Has to follow the window branches, because the default name is asked of the range object they
  // have just stored. The key replaces only the name and leaves the object itself in place.
  e.TimeRangeClass = s.Get("class", e.TimeRange ? e.TimeRange->ClassName() : "nil");
}

// Pointers into the section list owned by main; header stays null when the description has no such
// section.
struct Table {
  const Section* header = nullptr;
  std::vector<const Section*> entries;
};

// Builds all entries in memory, converts the header values, and only then opens the file. A null
// header or template means defaults.
void WriteTable(const std::string& path, const Table& t, bool pool, const Section* templ) {
  std::vector<std::unique_ptr<RASDef_TConnectionInfo>> entries;
  for (const Section* s : t.entries) {
    // The explicit base-class pointer gives both branches of the conditional one common type.
    auto e = pool ? std::unique_ptr<RASDef_TConnectionInfo>(std::make_unique<RASDef_TPoolInfo>())
                  : std::make_unique<RASDef_TConnectionInfo>();
    FillEntry(*s, *e);
    if (pool) {
      // This downcast is valid because the same pool flag chose the RASDef_TPoolInfo object above.
      auto* p = static_cast<RASDef_TPoolInfo*>(e.get());
      p->PoolNumbers = List(s->Get("numbers"));
      p->PoolWeights = List(s->Get("weights"));
    }
    entries.push_back(std::move(e));
  }
  // Stands in for a missing header, so the lookups below need no null checks and simply yield
  // their defaults.
  Section none{pool ? "pooltable" : "timetable", 0, {}};
  const Section& h = t.header ? *t.header : none;

  // Everything is checked before the file is made, so a refused description
  // leaves no table behind.
  TDateTime version = h.Has("version") ? DateTime(h, "version") : 0;
  // The default is the real number of entries. A count given in the description changes only this
  // field: with count = 5 and two [entry] sections, the file says 5 and still holds two entries.
  int32_t count = static_cast<int32_t>(
      Integer(h, "count", INT32_MIN, INT32_MAX, static_cast<long long>(entries.size())));
  RASDef_TConnectionInfo tmpl;
  if (!pool && templ) FillEntry(*templ, tmpl);
  int32_t threshold = static_cast<int32_t>(Integer(h, "threshold", INT32_MIN, INT32_MAX, 0));
  std::string trailer = Hex(h, "trailer");

  EKS_TEKFileStream out(path, fmCreate);
  // The order of writes is the file format: 8 bytes of version, 4 of count, the template
  // (timetable only), the entries, the threshold, the trailer. The template is written even when
  // none is described, then with default fields.
  out.WriteBuf(&version, 8);
  out.WriteBuf(&count, 4);
  if (!pool) tmpl.SaveToStream(out);
  for (const auto& e : entries) e->SaveToStream(out);
  // Depends on the key being present, not on its value: "threshold = 0" writes four zero bytes, a
  // missing key writes nothing.
  if (!pool && h.Has("threshold")) out.WriteBuf(&threshold, 4);
  if (!trailer.empty()) out.WriteBuf(trailer.data(), static_cast<int32_t>(trailer.size()));
}

// Packs the named files from dir under their bare names, so the archive holds no directory part.
// An existing archive is replaced. An empty password leaves the entries unencrypted, whatever aes
// says.
void Zip(const std::string& dir, const std::vector<std::string>& names, const std::string& password,
         bool aes) {
  std::string path = dir + "/timetable.zip";
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) throw std::runtime_error("cannot create " + path);
  for (const auto& name : names) {
    std::string file = dir + "/" + name;
    // libzip only notes the file here and reads it during zip_close, so the files must stay in
    // place until then. The range 0, -1 means the whole file.
    zip_source_t* src = zip_source_file(z, file.c_str(), 0, -1);
    zip_int64_t idx = src ? zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE) : -1;
    if (idx < 0) {
      // zip_file_add takes over the source only on success; after a failure it still belongs to
      // the caller and has to be freed.
      if (src) zip_source_free(src);
      std::string msg = zip_strerror(z);
      zip_discard(z);
      throw std::runtime_error("cannot add " + file + ": " + msg);
    }
    if (!password.empty() &&
        zip_file_set_encryption(z, static_cast<zip_uint64_t>(idx),
                                aes ? ZIP_EM_AES_256 : ZIP_EM_TRAD_PKWARE, password.c_str()) != 0) {
      std::string msg = zip_strerror(z);
      zip_discard(z);
      throw std::runtime_error("cannot encrypt " + name + ": " + msg);
    }
  }
  // The archive is really written here, so read and write errors can first show up at this point.
  // A failed zip_close leaves the handle open, hence the discard after its message has been
  // copied.
  if (zip_close(z) != 0) {
    std::string msg = zip_strerror(z);
    zip_discard(z);
    throw std::runtime_error("cannot write " + path + ": " + msg);
  }
}

std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args;
  bool zip = false, aes = false;
  std::string password;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--version") {
      std::printf("kalvar-tablewriter %s\n", ToolVersion());
      return 0;
    } else if (a == "--zip") {
      zip = true;
    } else if (a == "--aes") {
      // Like the password, this matters only together with --zip.
      aes = true;
    } else if ((a == "--password" || a == "--password-file") && i + 1 < argc) {
      try {
        if (a == "--password") {
          password = argv[++i];
        } else {
          std::string text = ReadAll(argv[++i]);
          // Trimming also removes the carriage return of a CRLF file, and any blanks around the
          // password; one given with --password is taken unchanged. Without a newline, find
          // returns npos and the whole text is used.
          password = TrimWhitespace(text.substr(0, text.find('\n')));
        }
      } catch (const std::exception& e) {
        std::fprintf(stderr, "kalvar-tablewriter: %s\n", e.what());
        return 1;
      }
    } else if (a.rfind("--", 0) == 0) {
      std::fprintf(stderr, "kalvar-tablewriter: unknown option %s\n%s", a.c_str(), kUsage);
      return 2;
    } else {
      args.push_back(a);
    }
  }
  if (args.size() != 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  try {
    std::vector<Section> sections = Parse(ReadAll(args[0]));
    // Both tables and templ point into sections, so nothing may be added to that vector from here
    // on. Where a header or template section is repeated, the last one counts; [entry] and [pool]
    // sections accumulate in file order.
    Table time, pool;
    const Section* templ = nullptr;
    bool hasPool = false;
    for (const Section& s : sections) {
      if (s.name == "timetable")
        time.header = &s;
      else if (s.name == "pooltable")
        pool.header = &s, hasPool = true;
      else if (s.name == "template")
        templ = &s;
      else if (s.name == "entry")
        time.entries.push_back(&s);
      else if (s.name == "pool")
        pool.entries.push_back(&s), hasPool = true;
      else
        Fail(s, "unknown section");
    }
    const std::string& dir = args[1];
    std::vector<std::string> written = {"timetable.dat"};
    WriteTable(dir + "/timetable.dat", time, false, templ);
    if (hasPool) {
      WriteTable(dir + "/pooltable.dat", pool, true, nullptr);
      written.push_back("pooltable.dat");
    }
    // Runs after both WriteTable calls have returned, when their stream objects are gone, and
    // packs only the files written in this run.
    if (zip) Zip(dir, written, password, aes);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kalvar-tablewriter: %s\n", e.what());
    return 1;
  }
  return 0;
}
