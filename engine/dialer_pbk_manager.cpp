#include "engine/dialer_pbk_manager.h"
#include "foundation/sys_utils.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>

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

// A whole decimal integer (leading and trailing blanks allowed).
bool TryStrToInt(const std::string& text, int32_t& value) {
  std::string s = Trim(text);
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
  if (!TryStrToInt(text, v)) throw std::invalid_argument("'" + text + "' ist kein gültiger Integerwert");
  return v;
}

bool FileExists(const std::string& name) {
  std::error_code ec;
  return std::filesystem::is_regular_file(name, ec);
}

int32_t StrToIntDef(const std::string& text, int32_t def) {
  int32_t v;
  return TryStrToInt(text, v) ? v : def;
}

// The table files hold Windows-1252 text (or UTF-8 from newer writers).
std::string ReadText(EKS_TEKStream& stream) { return FileTextToUtf8(stream.ReadString()); }
void WriteText(EKS_TEKStream& stream, const std::string& text) {
  stream.WriteString(Utf8ToWin1252(text));
}

// Settings of an entry as an ini.
TMIniFile SettingsIni(const std::string& settings) {
  return TMIniFile(CommaTextToStrings(settings));
}

// The end and the extended end of the three window classes.
TDateTime* WindowTo(TH_TTimeRange& w) {
  if (auto* a = dynamic_cast<TH_TAbsTimeRange*>(&w)) return &a->To;
  if (auto* d = dynamic_cast<TH_TDayTimeRange*>(&w)) return &d->To;
  if (auto* k = dynamic_cast<TH_TWeekTimeRange*>(&w)) return &k->To;
  return nullptr;
}

TDateTime* WindowExtTo(TH_TTimeRange& w) {
  if (auto* a = dynamic_cast<TH_TAbsTimeRange*>(&w)) return &a->ExtTo;
  if (auto* d = dynamic_cast<TH_TDayTimeRange*>(&w)) return &d->ExtTo;
  if (auto* k = dynamic_cast<TH_TWeekTimeRange*>(&w)) return &k->ExtTo;
  return nullptr;
}

// The two-line ini document "[section]", "key=<comma text of items>" of a pool list.
std::string PoolListText(const char* section, const char* key, const std::vector<std::string>& items) {
  return StringsToCommaText({std::string("[") + section + "]", std::string(key) + "=" + StringsToCommaText(items)});
}

std::vector<std::string> ReadPoolList(const std::string& text, const char* section, const char* key) {
  TMIniFile ini(CommaTextToStrings(text));
  return CommaTextToStrings(ini.ReadString(section, key, ""));
}

// The program-wide random generator.
std::mt19937& Generator() {
  static std::mt19937 gen(static_cast<uint32_t>(
      std::chrono::high_resolution_clock::now().time_since_epoch().count()));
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

bool RASDef_TryStrToDateTime(const std::string& text, TDateTime& value) {
  std::string s = Trim(text);
  std::string datePart, timePart;
  size_t sp = s.find(' ');
  if (sp != std::string::npos) {
    datePart = s.substr(0, sp);
    timePart = Trim(s.substr(sp + 1));
  } else if (s.find(':') != std::string::npos) {
    timePart = s;
  } else {
    datePart = s;
  }
  if (datePart.empty() && timePart.empty()) return false;
  auto split = [](const std::string& t, char sep) {
    std::vector<std::string> parts;
    size_t b = 0;
    for (;;) {
      size_t e = t.find(sep, b);
      parts.push_back(t.substr(b, e == std::string::npos ? std::string::npos : e - b));
      if (e == std::string::npos) break;
      b = e + 1;
    }
    return parts;
  };
  TDateTime date = 0, time = 0;
  if (!datePart.empty()) {
    auto d = split(datePart, '.');
    if (d.size() == 4 && d[3].empty()) d.pop_back();  // "1.2.2004."
    int32_t day, month, year;
    if (d.size() != 3 || !TryStrToInt(d[0], day) || !TryStrToInt(d[1], month) ||
        !TryStrToInt(d[2], year))
      return false;
    if (d[2].size() <= 2 && year >= 0 && year < 50) year += 2000;
    else if (d[2].size() <= 2 && year >= 50 && year < 100) year += 1900;
    if (!TryEncodeDate(year, month, day, date)) return false;
  }
  if (!timePart.empty()) {
    auto t = split(timePart, ':');
    int32_t h, m, sec = 0;
    if (t.size() < 2 || t.size() > 3 || !TryStrToInt(t[0], h) || !TryStrToInt(t[1], m) ||
        (t.size() == 3 && !TryStrToInt(t[2], sec)))
      return false;
    if (!TryEncodeTime(h, m, sec, 0, time)) return false;
  }
  // Dates before 30.12.1899 count backwards, with the time still positive.
  value = date < 0 ? date - time : date + time;
  return true;
}

void RASDef_SetRandomFunc(RASDef_TRandomFunc func) { RandomFunc() = std::move(func); }

// ---------------------------------------------------------------------------
// RASDef_TConnectionInfo

std::unique_ptr<RASDef_TConnectionInfo> RASDef_TConnectionInfo::Create() const {
  return std::make_unique<RASDef_TConnectionInfo>();
}

void RASDef_TConnectionInfo::LoadFromStream(EKS_TEKStream& Stream) {
  Number = ReadText(Stream);
  TariffID = ReadText(Stream);
  Priority = Stream.ReadByte();
  TimeRangeClass = ReadText(Stream);
  TimeRange = TH_CreateTimeRange(TimeRangeClass);
  if (TimeRange) TimeRange->LoadFromStream(Stream);
  UserPrefix = ReadText(Stream);
  UserSuffix = ReadText(Stream);
  Settings = ReadText(Stream);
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
  TimeRange = TH_CreateTimeRange(TimeRangeClass);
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
  std::vector<std::string> items = {Number,     std::to_string(Priority), TariffID,
                                    UserPrefix, UserSuffix,               std::to_string(Order),
                                    Settings,   TimeRangeClass};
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
    TimeRange = TH_CreateTimeRange(Source.TimeRange->ClassName());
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

bool RASDef_TConnectionInfo::HasNumber(const std::string& N) const { return SameText(N, GetNumber()); }

void RASDef_TConnectionInfo::AddNumbers(std::vector<std::string>& Strings) const {
  Strings.push_back(GetNumber());
}

bool RASDef_TConnectionInfo::GetMulti() const {
  std::vector<std::string> lines = CommaTextToStrings(Settings);
  for (const auto& l : lines)
    if (l == "multi") return true;
  return TMIniFile(lines).ReadBool(kDiverses, "multi", false);
}

uint8_t RASDef_TConnectionInfo::GetSpeedNumber() const {
  return static_cast<uint8_t>(SettingsIni(Settings).ReadInteger(kDiverses, "DialerSpeedNumber", 0));
}

bool RASDef_TConnectionInfo::GetFreebie() const {
  return SettingsIni(Settings).ReadBool(kDiverses, "freebie", false);
}

bool RASDef_TConnectionInfo::GetNoMessageOnTimeError() const {
  return SettingsIni(Settings).ReadBool(kDiverses, "GetNoMessageOnTimeError", false);
}

TDateTime RASDef_TConnectionInfo::GetExtend(TDateTime Default) const {
  TDateTime v;
  std::string text = SettingsIni(Settings).ReadString(kDiverses, "extend", "");
  return RASDef_TryStrToDateTime(text, v) ? v : Default;
}

uint8_t RASDef_TConnectionInfo::GetDayExtend() const {
  return static_cast<uint8_t>(SettingsIni(Settings).ReadInteger(kDiverses, "dayextend", 0));
}

void RASDef_TConnectionInfo::SetExtend(TDateTime Value) {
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
      if (SameText(s.name, name)) return &s;
    return nullptr;
  };
  auto keyOf = [](const std::string& line) {
    size_t eq = line.find('=');
    return eq == std::string::npos ? line : Trim(line.substr(0, eq));
  };
  for (const auto& raw : CommaTextToStrings(Settings)) {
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
    cur->lines.push_back(eq == std::string::npos ? line
                                                 : Trim(line.substr(0, eq)) + "=" + Trim(line.substr(eq + 1)));
  }
  Section* div = find(kDiverses);
  if (!div) {
    sections.push_back({kDiverses, {}});
    div = &sections.back();
  }
  std::string extendLine = "extend=" + RASDef_DateTimeToStr(Value);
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
  Settings = StringsToCommaText(out);
}

void RASDef_TConnectionInfo::SetExtendedEnd() {
  if (!TimeRange) return;
  TDateTime* to = WindowTo(*TimeRange);
  TDateTime* extTo = WindowExtTo(*TimeRange);
  if (!to || !extTo) return;
  *extTo = GetExtend(*to);
  SetExtend(*extTo);
  if (auto* w = dynamic_cast<TH_TWeekTimeRange*>(TimeRange.get())) w->DayExtend = GetDayExtend();
}

// ---------------------------------------------------------------------------
// RASDef_TPoolInfo

std::unique_ptr<RASDef_TConnectionInfo> RASDef_TPoolInfo::Create() const {
  return std::make_unique<RASDef_TPoolInfo>();
}

void RASDef_TPoolInfo::LoadFromStream(EKS_TEKStream& Stream) {
  RASDef_TConnectionInfo::LoadFromStream(Stream);
  PoolNumbers.clear();
  PoolWeights.clear();
  std::vector<std::string> numbers = ReadPoolList(ReadText(Stream), "pool_str1", "nummer");
  std::vector<std::string> weights = ReadPoolList(ReadText(Stream), "pool_str2", "gewicht");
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
      throw RASDef_EConnectionInfoErr("Interner Fehler in der Pool-Tabelle: Ungültige Gewichtsangabe.", 2);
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
    if (SameText(n, N)) return true;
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
    std::unique_ptr<RASDef_TConnectionRanking> item) {
  items_.push_back(std::move(item));
  return items_.back().get();
}

void RASDef_TConnectionRankingList::Delete(int i) {
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
}

namespace {

std::unique_ptr<RASDef_TConnectionRanking> CopyOf(const RASDef_TConnectionRanking& r) {
  auto c = std::make_unique<RASDef_TConnectionRanking>();
  c->Assign(r);
  return c;
}

bool IsPool(const RASDef_TConnectionInfo* e) { return dynamic_cast<const RASDef_TPoolInfo*>(e) != nullptr; }

bool ServesMode(uint8_t speedNumber, TDialerMode mode) {
  switch (mode) {
    case dmISDN: return speedNumber == 0 || speedNumber == 2;
    case dmAnalog: return speedNumber == 0 || speedNumber == 1;
    case dmDSL: return speedNumber == 3;
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// RASDef_TConnectionList

RASDef_TConnectionList::RASDef_TConnectionList()
    : TemplateEntry(std::make_unique<RASDef_TConnectionInfo>()) {
  // The program-wide generator is seeded once, at its first use.
  Randomize();
}

RASDef_TConnectionInfo* RASDef_TConnectionList::Add(std::unique_ptr<RASDef_TConnectionInfo> entry) {
  entries_.push_back(std::move(entry));
  return entries_.back().get();
}

void RASDef_TConnectionList::Clear() {
  // The candidate lists point into the entries.
  Candidates.Clear();
  CurrentCandidates.Clear();
  ExtendedCandidates.Clear();
  entries_.clear();
}

std::string RASDef_TConnectionList::GetErrorText(int Code) {
  if (Code < 1 || Code > 6) return {};
  return GetText(Code - 1);
}

void RASDef_TConnectionList::LoadTimeTable(const std::string& FileName) {
  Clear();
  try {
    EKS_TEKFileStream stream(FileName, fmOpenRead | fmShareDenyWrite);
    TDateTime version = 0;
    stream.ReadBuf(&version, 8);
    int32_t count = stream.ReadInteger();
    auto tmpl = std::make_unique<RASDef_TConnectionInfo>();
    tmpl->LoadFromStream(stream);
    for (int32_t i = 0; i < count; ++i) {
      auto entry = std::make_unique<RASDef_TConnectionInfo>();
      entry->LoadFromStream(stream);
      Add(std::move(entry));
    }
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
    EKS_TEKFileStream stream(FileName, fmOpenRead | fmShareDenyWrite);
    TDateTime version = 0;
    stream.ReadBuf(&version, 8);
    int32_t count = stream.ReadInteger();
    for (int32_t i = 0; i < count; ++i) {
      auto entry = std::make_unique<RASDef_TPoolInfo>();
      entry->LoadFromStream(stream);
      Add(std::move(entry));
    }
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
  for (const auto& e : entries_) {
    if (!SameText(e->TariffID, TariffID)) continue;
    if (Bundling && !(e->GetMulti() || Mode == dmDSL)) continue;
    if (!ServesMode(e->GetSpeedNumber(), Mode)) continue;
    auto r = std::make_unique<RASDef_TConnectionRanking>();
    r->Entry = e.get();
    r->Priority = e->Priority;
    if (e->TimeRange) {
      TDateTime s = e->TimeRange->NextStart(Time), n = e->TimeRange->NextEnd(Time);
      r->NextChangeAt = s < n ? s : n;
    }
    Candidates.Add(std::move(r));
  }

  CurrentCandidates.Clear();
  ExtendedCandidates.Clear();
  for (int level = 2; level >= 0 && CurrentCandidates.Count() == 0; --level) {
    for (int i = 0; i < Candidates.Count(); ++i) {
      const RASDef_TConnectionRanking& r = *Candidates.Items(i);
      if (r.Priority != level) continue;
      const TH_TTimeRange* w = r.Entry->TimeRange.get();
      if (!w || w->Contains(Time)) CurrentCandidates.Add(CopyOf(r));
      if (!w || w->ContainsExtended(Time)) ExtendedCandidates.Add(CopyOf(r));
    }
  }

  if (CurrentCandidates.Count() == 0) {
    if (Bundling) RaiseNoCandidate(6);
    throw RASDef_EConnectionListErr(GetErrorText(3), 3,
                                    {RASDef_DateTimeToStr(Time), GetConnectionTypeName(Mode), TariffID});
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
    if (CurrentCandidates.Items(i)->UsageCount > maxUse) maxUse = CurrentCandidates.Items(i)->UsageCount;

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
  RASDef_TConnectionRanking* chosen = pool[static_cast<size_t>(Random(static_cast<int32_t>(pool.size())))];
  chosen->Entry->SelectNumber();
  ++chosen->UsageCount;
  return chosen->Entry;
}

RASDef_TConnectionInfo* RASDef_TConnectionList::FindEntryByNumber(const std::string& ANumber) const {
  for (int i = 0; i < CurrentCandidates.Count(); ++i)
    if (CurrentCandidates.Items(i)->Entry->HasNumber(ANumber)) return CurrentCandidates.Items(i)->Entry;
  for (int i = 0; i < ExtendedCandidates.Count(); ++i)
    if (ExtendedCandidates.Items(i)->Entry->HasNumber(ANumber)) return ExtendedCandidates.Items(i)->Entry;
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

void RASDef_TRASUserList::Delete(int i) { items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i)); }

RASDef_TRASUser* RASDef_TRASUserList::FindUser(const std::string& AID) const {
  for (const auto& u : items_)
    if (SameText(u->ID, AID)) return u.get();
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
  if (reg.GetDataType(name) != TRegDataType::rdString && reg.GetDataType(name) != TRegDataType::rdExpandString)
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
