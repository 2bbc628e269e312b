/*
 * Calculates with time windows of three kinds: absolute, daily on chosen weekdays, and weekly from
 * one day to another. Each kind tells whether a moment lies inside, when it next starts or ends,
 * and reads and writes itself as a stream record. The daily and weekly kinds take date-times apart
 * with Split, reckon in whole days and milliseconds, and put the result together with Make.
 * TH_CreateTimeRange supplies an empty object by class name, ready for LoadFromStream.
 */
#include "foundation/th_time_help.h"

#include <strings.h>

#include <cmath>

#include "foundation/ek_stream.h"

namespace {

constexpr int64_t kMsPerDay = 86400000;

// A date-time as its day number and its time of day in milliseconds, split the
// way the date routines split it (the fraction rounded to the millisecond, so
// 05:59:59.9999 counts as 06:00). Comparing whole milliseconds keeps the
// window edges exact where the fractions of two equal times differ in their
// last bit. Values that are no date at all (from a corrupt table) count as
// day 0, midnight, so that they give wrong answers rather than undefined ones.
struct DayMs {
  int64_t day;
  int64_t ms;
};

DayMs Split(TDateTime t) {
  // The limit also keeps the cast to an integer and the day arithmetic within range.
  if (!std::isfinite(t) || std::fabs(t) > 1e9) return {0, 0};
  double days = std::trunc(t);
  int64_t d = static_cast<int64_t>(days);
  int64_t ms = std::llround(std::fabs(t - days) * static_cast<double>(kMsPerDay));
  // Rounding can reach a full day: 0.999999999 of a day rounds to 86400000 ms, which becomes
  // midnight of the next day.
  if (ms >= kMsPerDay) {
    ms -= kMsPerDay;
    d += t < 0 ? -1 : 1;
  }
  return {d, ms};
}

TDateTime Make(int64_t day, int64_t ms) {
  return static_cast<double>(day) + static_cast<double>(ms) / static_cast<double>(kMsPerDay);
}

int64_t TimeMs(TDateTime t) { return Split(t).ms; }

// 30 Dec 1899 (day 0) was a Saturday, index 5.
int DayIndex(int64_t day) { return static_cast<int>(((day + 5) % 7 + 7) % 7); }

// The second modulo brings negative values into 0..6, so -1 becomes 6: the day before Monday (0)
// is Sunday (6).
int Mod7(int v) { return ((v % 7) + 7) % 7; }

// Stores the 8 bytes as they lie in memory; ReadDouble expects the same layout.
void WriteDouble(EKS_TEKStream& s, double v) { s.WriteBuf(&v, 8); }
double ReadDouble(EKS_TEKStream& s) {
  double v;
  s.ReadBuf(&v, 8);
  return v;
}

}  // namespace

int WeekDayIndex(TDateTime t) { return DayIndex(Split(t).day); }
int NextWeekDay(int d) { return Mod7(d + 1); }
int PrevWeekDay(int d) { return Mod7(d - 1); }
// The same day counts as a full week, never 0. From Saturday (5) to Tuesday (1) it is Mod7(-4) =
// 3.
int WeekDayDistance(int fromDay, int toDay) { return fromDay == toDay ? 7 : Mod7(toDay - fromDay); }

TDateTime DayAtTime(int days, TDateTime time, TDateTime date) {
  return Make(Split(date).day + days, TimeMs(time));
}

TH_TDaySet ByteToDaySet(uint8_t b) { return TH_TDaySet{static_cast<uint8_t>(b & 0x7F)}; }
uint8_t DaySetToByte(TH_TDaySet set) { return set.bits & 0x7F; }

// Gives the lowest day of the set. For an empty set day stays untouched, which the weekly
// LoadFromStream relies on.
bool DaySetToIndex(TH_TDaySet set, int& day) {
  for (int d = 0; d <= 6; ++d) {
    if (set.Contains(d)) {
      day = d;
      return true;
    }
  }
  return false;
}

bool SameWeek(TDateTime a, TDateTime b) {
  // The distance check also bounds the loop below to about a week of days.
  if (!std::isfinite(a) || !std::isfinite(b) || std::fabs(a - b) >= 7) return false;
  int64_t from = Split(a < b ? a : b).day;
  int64_t to = Split(a < b ? b : a).day;
  // Weeks run from Monday to Sunday, so a Sunday before the later day means a week boundary was
  // crossed. Saturday and Sunday share a week, Sunday and the following Monday do not.
  for (int64_t d = from; d < to; ++d) {
    if (DayIndex(d) == 6) return false;
  }
  return true;
}

TDateTime NextDayTime(int day, TDateTime t, TDateTime time) {
  DayMs now = Split(t);
  int64_t at = TimeMs(time);
  int wd = DayIndex(now.day);
  // On the wanted weekday itself today still counts until the time has passed, the exact moment
  // included; after that it is a week later.
  if (wd == day) return Make(now.ms > at ? now.day + 7 : now.day, at);
  // From Wednesday (2) to Monday (0) it is Mod7(-2) = 5 days ahead.
  return Make(now.day + Mod7(day - wd), at);
}

// Letter case is ignored. The caller owns the object and must expect null for an unknown name.
std::unique_ptr<TH_TTimeRange> TH_CreateTimeRange(const std::string& className) {
  if (strcasecmp(className.c_str(), "TH_TAbsTimeRange") == 0)
    return std::make_unique<TH_TAbsTimeRange>();
  if (strcasecmp(className.c_str(), "TH_TDayTimeRange") == 0)
    return std::make_unique<TH_TDayTimeRange>();
  if (strcasecmp(className.c_str(), "TH_TWeekTimeRange") == 0)
    return std::make_unique<TH_TWeekTimeRange>();
  return nullptr;
}

// ---------------------------------------------------------------- absolute

bool TH_TAbsTimeRange::Contains(TDateTime t) const { return From <= t && t < To; }
bool TH_TAbsTimeRange::ContainsExtended(TDateTime t) const { return From <= t && t < ExtTo; }
TDateTime TH_TAbsTimeRange::NextStart(TDateTime t) const { return t < From ? From : TH_Never; }
TDateTime TH_TAbsTimeRange::NextEnd(TDateTime t) const {
  // An ExtTo of 0 means that no extended end is set.
  TDateTime e = ExtTo > 0 ? ExtTo : To;
  return t < e ? e : TH_Never;
}

// ExtTo is not part of the record, so loading leaves it as it was. The order of the fields must
// match LoadFromStream.
void TH_TAbsTimeRange::SaveToStream(EKS_TEKStream& stream) const {
  WriteDouble(stream, From);
  WriteDouble(stream, To);
}

void TH_TAbsTimeRange::LoadFromStream(EKS_TEKStream& stream) {
  From = ReadDouble(stream);
  To = ReadDouble(stream);
}

// A source of another kind is ignored and the object stays unchanged.
void TH_TAbsTimeRange::Assign(const TH_TTimeRange& source) {
  if (auto* s = dynamic_cast<const TH_TAbsTimeRange*>(&source)) *this = *s;
}

// ---------------------------------------------------------------- daily

bool TH_TDayTimeRange::ContainsUntil(TDateTime t, TDateTime end) const {
  DayMs now = Split(t);
  int d = DayIndex(now.day);
  int64_t from = TimeMs(From), to = TimeMs(end), f = now.ms;
  // An end at or before the start means a window running past midnight. With 22:00 to 06:00 on
  // Monday only, Monday 23:00 matches the second test and Tuesday 05:00 the third, which asks for
  // the day before. Equal times make a window of 24 hours.
  if (Days.Contains(d) && to > from) return from <= f && f < to;
  if (Days.Contains(d) && to <= from && f >= from) return true;
  if (Days.Contains(PrevWeekDay(d)) && to <= from && f < to) return true;
  return false;
}

bool TH_TDayTimeRange::Contains(TDateTime t) const { return ContainsUntil(t, To); }
bool TH_TDayTimeRange::ContainsExtended(TDateTime t) const { return ContainsUntil(t, ExtTo); }

TDateTime TH_TDayTimeRange::NextStart(TDateTime t) const {
  DayMs now = Split(t);
  int d = DayIndex(now.day);
  int64_t from = TimeMs(From);
  if (Days.Contains(d) && now.ms <= from) return Make(now.day, from);
  // Goes up to 7 so that a set holding only today's weekday finds it again next week; an empty set
  // gives TH_Never.
  for (int i = 1; i <= 7; ++i) {
    if (Days.Contains(Mod7(d + i))) return Make(now.day + i, from);
  }
  return TH_Never;
}

TDateTime TH_TDayTimeRange::NextEnd(TDateTime t) const {
  bool extended = ExtTo > 0;
  int64_t e = TimeMs(extended ? ExtTo : To);
  DayMs now = Split(t);
  if (extended ? ContainsExtended(t) : Contains(t)) {
    // Inside a 22:00 to 06:00 window, 23:00 is past the end's time of day, so the end is tomorrow;
    // at 05:00 it is today.
    return Make(now.ms <= e ? now.day : now.day + 1, e);
  }
  TDateTime s = NextStart(t);
  if (s == TH_Never) return TH_Never;
  // Outside, the end belongs to the next start, one day later when the window passes midnight.
  return Make(Split(s).day + (e <= TimeMs(From) ? 1 : 0), e);
}

void TH_TDayTimeRange::SaveToStream(EKS_TEKStream& stream) const {
  WriteDouble(stream, From);
  WriteDouble(stream, To);
  stream.WriteByte(DaySetToByte(Days));
}

void TH_TDayTimeRange::LoadFromStream(EKS_TEKStream& stream) {
  From = ReadDouble(stream);
  To = ReadDouble(stream);
  Days = ByteToDaySet(stream.ReadByte());
}

void TH_TDayTimeRange::Assign(const TH_TTimeRange& source) {
  if (auto* s = dynamic_cast<const TH_TDayTimeRange*>(&source)) *this = *s;
}

// ---------------------------------------------------------------- weekly

TDateTime TH_TWeekTimeRange::NextStart(TDateTime t) const { return NextDayTime(FromDay, t, From); }

TDateTime TH_TWeekTimeRange::NextEnd(TDateTime t) const {
  return NextDayTime(ToDay, t, ExtTo > 0 ? ExtTo : To);
}

bool TH_TWeekTimeRange::ContainsUntil(TDateTime t, TDateTime end) const {
  // The start of this week's window still ahead means: not yet inside.
  if (SameWeek(t, NextStart(t))) return false;
  // For a window from Tuesday to Thursday, a Wednesday has its next start in another week and its
  // next end in this one, so it is inside. On Friday the next end is a week away, so it is not.
  return SameWeek(t, NextDayTime(ToDay, t, end));
}

bool TH_TWeekTimeRange::Contains(TDateTime t) const { return ContainsUntil(t, To); }
bool TH_TWeekTimeRange::ContainsExtended(TDateTime t) const { return ContainsUntil(t, ExtTo); }

void TH_TWeekTimeRange::SaveToStream(EKS_TEKStream& stream) const {
  WriteDouble(stream, From);
  WriteDouble(stream, To);
  // Each day is stored as a set with one member, the same byte form the daily record uses.
  TH_TDaySet from, to;
  from.Include(FromDay);
  to.Include(ToDay);
  stream.WriteByte(DaySetToByte(from));
  stream.WriteByte(DaySetToByte(to));
}

void TH_TWeekTimeRange::LoadFromStream(EKS_TEKStream& stream) {
  From = ReadDouble(stream);
  To = ReadDouble(stream);
  // An empty set in the stream keeps the present day; of several days the lowest is taken. Both
  // bytes are read in either case, so the stream position stays right.
  int day = FromDay;
  if (DaySetToIndex(ByteToDaySet(stream.ReadByte()), day)) FromDay = static_cast<uint8_t>(day);
  day = ToDay;
  if (DaySetToIndex(ByteToDaySet(stream.ReadByte()), day)) ToDay = static_cast<uint8_t>(day);
}

void TH_TWeekTimeRange::Assign(const TH_TTimeRange& source) {
  if (auto* s = dynamic_cast<const TH_TWeekTimeRange*>(&source)) *this = *s;
}
