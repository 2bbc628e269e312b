/*
 * Converts between calendar fields, Unix time and a date-time held as a double: whole days from 30
 * Dec 1899 plus a fraction for the time of day. Encoding checks the fields, counts days relative
 * to 1970 and shifts them by UnixDateDelta. Decoding goes through ToMillis, which checks the range
 * and splits day from time, and then through CivilFromDays. The local conversions get their fields
 * from the C library's time zone rules. Apart from a constant table the code keeps no state.
 */
#include "platform/datetime.h"

#include <sys/time.h>

#include <cmath>
#include <cstdio>

namespace {
const int kMonthDays[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                               {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

// Days from 1 Jan 0001 (proleptic Gregorian) to the given date, 1-based.
int64_t DaysFromCivil(int y, int m, int d) {
  // Howard Hinnant's algorithm, days relative to 1970-01-01.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Months count from March (March 0, January 10, February 11), so the leap day comes last in the
  // year and shifts no other month. 1 March gives 0, 1 January 306.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 1 Jan 1970 has y = 1969, era 4, yoe 369, doy 306 and doe 135080; 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out of the day count first, so that dividing by 365 cannot run into the
  // next year early.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February close a year begun in March, so they belong to the next calendar year.
  y = static_cast<int>(yy + (m <= 2));
}

[[noreturn]] void RaiseRange(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", value);
  throw EDateTimeRangeError(std::string("Datum/Uhrzeit außerhalb des gültigen Bereichs: ") + text);
}

// Milliseconds since 30 Dec 1899 00:00, the way the VCL counts them: the day
// part and the time part are separate, so negative date-times keep a positive
// time of day. Only values of the calendar's range get here, so the products
// below stay far inside 64 bits.
int64_t ToMillis(TDateTime dt, int64_t& dayPart, int64_t& msOfDay) {
  CheckDateTime(dt);
  double days = std::trunc(dt);
  double frac = std::fabs(dt - days);
  int64_t ms = static_cast<int64_t>(std::llround(frac * MSecsPerDay));
  int64_t d = static_cast<int64_t>(days);
  // Rounding can fill up the day: 0.9999999999 becomes 86400000 ms, which must turn into day 1 at
  // 0 ms, or DecodeTime would report hour 24.
  if (ms >= 86400000) {
    ms -= 86400000;
    d += dt < 0 ? -1 : 1;
  }
  dayPart = d;
  msOfDay = ms;
  return d * 86400000 + ms;
}
}  // namespace

bool IsValidDateTime(TDateTime dt) {
  // Negative values carry their time of day as a positive fraction, so the
  // whole first day lies above MinDateTime - 1; the last day ends below
  // 1 Jan 10000. NaN fails both comparisons.
  constexpr double kFirstDayOfYear10000 = 2958466.0;
  return dt > MinDateTime - 1 && dt < kFirstDayOfYear10000;
}

// ToMillis calls this before converting to integers, as a NaN or huge double has no defined
// int64_t value.
void CheckDateTime(TDateTime dt) {
  if (!IsValidDateTime(dt)) RaiseRange(dt);
}

bool IsLeapYear(int year) { return (year % 4 == 0) && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
  // Keeps a bad month from indexing outside the table.
  if (month < 1 || month > 12) return 0;
  return kMonthDays[IsLeapYear(year) ? 1 : 0][month - 1];
}

bool IsValidDate(int year, int month, int day) {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= DaysInMonth(year, month);
}

bool IsValidTime(int hour, int min, int sec, int msec) {
  return hour >= 0 && hour < 24 && min >= 0 && min < 60 && sec >= 0 && sec < 60 && msec >= 0 &&
         msec < 1000;
}

// On failure result stays untouched; EncodeDate relies on this to return 0, which is 30 Dec 1899.
bool TryEncodeDate(int year, int month, int day, TDateTime& result) {
  if (!IsValidDate(year, month, day)) return false;
  result = static_cast<double>(DaysFromCivil(year, month, day)) + UnixDateDelta;
  return true;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& result) {
  if (!IsValidTime(hour, min, sec, msec)) return false;
  result = (hour * 3600000.0 + min * 60000.0 + sec * 1000.0 + msec) / MSecsPerDay;
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime r = 0;
  TryEncodeDate(year, month, day, r);
  return r;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
  TDateTime r = 0;
  TryEncodeTime(hour, min, sec, msec, r);
  return r;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec) {
  TDateTime d = EncodeDate(year, month, day);
  TDateTime t = EncodeTime(hour, min, sec, msec);
  // Before day 0 the time is subtracted: day -1 at 06:00 becomes -1.25, which ToMillis splits back
  // into -1 and 21600000 ms.
  return d >= 0 ? d + t : d - t;
}

void DecodeDate(TDateTime dt, int& year, int& month, int& day) {
  int64_t d, ms;
  ToMillis(dt, d, ms);
  CivilFromDays(d - static_cast<int64_t>(UnixDateDelta), year, month, day);
}

void DecodeTime(TDateTime dt, int& hour, int& min, int& sec, int& msec) {
  int64_t d, ms;
  ToMillis(dt, d, ms);
  hour = static_cast<int>(ms / 3600000);
  min = static_cast<int>(ms / 60000 % 60);
  sec = static_cast<int>(ms / 1000 % 60);
  msec = static_cast<int>(ms % 1000);
}

void DecodeDateTime(TDateTime dt, int& year, int& month, int& day, int& hour, int& min, int& sec,
                    int& msec) {
  DecodeDate(dt, year, month, day);
  DecodeTime(dt, hour, min, sec, msec);
}

// The remainder of a negative number is negative in C++, hence the second +7: day -8 gives -2,
// then 5, so 6, a Friday.
int DayOfWeek(TDateTime dt) {
  int64_t d, ms;
  ToMillis(dt, d, ms);
  // 30 Dec 1899 was a Saturday (7).
  int64_t r = ((d + 6) % 7 + 7) % 7;  // 0 = Sunday
  return static_cast<int>(r) + 1;
}

int DayOfTheWeek(TDateTime dt) {
  int w = DayOfWeek(dt);  // 1 = Sunday
  return w == 1 ? 7 : w - 1;
}

TDateTime DateOf(TDateTime dt) { return std::trunc(dt); }
TDateTime TimeOf(TDateTime dt) { return std::fabs(dt - std::trunc(dt)); }

TDateTime UnixToDateTimeUTC(time_t t) {
  return static_cast<double>(t) / SecsPerDay + UnixDateDelta;
}

time_t DateTimeToUnixUTC(TDateTime dt) {
  CheckDateTime(dt);
  // Rounds because a second is no exact fraction of a day in binary; truncating could lose one.
  return static_cast<time_t>(std::llround((dt - UnixDateDelta) * SecsPerDay));
}

TDateTime LocalFromUnix(time_t t) {
  struct tm lt;
  // The year must fit the calendar (and tm_year + 1900 an int).
  if (!localtime_r(&t, &lt) || lt.tm_year < 1 - 1900 || lt.tm_year > 9999 - 1900)
    RaiseRange(UnixToDateTimeUTC(t));
  return EncodeDateTime(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min,
                        lt.tm_sec);
}

time_t UnixFromLocal(TDateTime dt) {
  int y, m, d, h, n, s, ms;
  DecodeDateTime(dt, y, m, d, h, n, s, ms);
  struct tm lt = {};
  lt.tm_year = y - 1900;
  lt.tm_mon = m - 1;
  lt.tm_mday = d;
  lt.tm_hour = h;
  lt.tm_min = n;
  lt.tm_sec = s;
  // Lets mktime decide whether summer time applies; 0 would shift summer times by the daylight
  // offset.
  lt.tm_isdst = -1;
  return mktime(&lt);
}

TDateTime RealNowLocal() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  struct tm lt;
  localtime_r(&tv.tv_sec, &lt);
  // Whole division keeps the milliseconds at 999 or less, as EncodeTime turns 1000 into midnight.
  return EncodeDateTime(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min,
                        lt.tm_sec, static_cast<int>(tv.tv_usec / 1000));
}

TDateTime RealNowUTC() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return UnixToDateTimeUTC(tv.tv_sec) + (tv.tv_usec / 1000) / MSecsPerDay;
}
