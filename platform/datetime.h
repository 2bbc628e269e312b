// Date-times as the stored files and registry values hold them: days since
// 30 Dec 1899 as a double, the fraction the time of day, local time.
#pragma once
#include <cstdint>
#include <ctime>
#include <stdexcept>

using TDateTime = double;

constexpr double MSecsPerDay = 86400000.0;
constexpr double SecsPerDay = 86400.0;
// Days from 30 Dec 1899 to 1 Jan 1970.
constexpr double UnixDateDelta = 25569.0;
// The calendar this module knows: 1 Jan 0001 00:00 to 31 Dec 9999 23:59:59.999.
constexpr double MinDateTime = -693593.0;
constexpr double MaxDateTime = 2958465.99999999;

// A date-time that no calendar date belongs to (beyond the range above, not a
// number, infinite). Values come from files, the registry and peers, so every
// conversion that turns one into calendar parts or integers checks it first
// and raises this instead of overflowing.
class EDateTimeRangeError : public std::range_error {
 public:
  using std::range_error::range_error;
};

// True when dt names a moment of 1 Jan 0001 .. 31 Dec 9999 (a negative value
// counts its fraction as the time of day, so -693593.5 is 1 Jan 0001 12:00).
bool IsValidDateTime(TDateTime dt);
// Raises EDateTimeRangeError unless IsValidDateTime(dt).
void CheckDateTime(TDateTime dt);

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);
bool IsValidDate(int year, int month, int day);
bool IsValidTime(int hour, int min, int sec, int msec);

// Encode* return false (and leave result alone) for invalid parts.
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& result);
// As the Try forms; invalid parts give 0.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int min, int sec, int msec);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec = 0);

// The decoders, the weekday routines, DateTimeToUnixUTC and UnixFromLocal
// raise EDateTimeRangeError for a value outside the range.
void DecodeDate(TDateTime dt, int& year, int& month, int& day);
// Rounded to the millisecond.
void DecodeTime(TDateTime dt, int& hour, int& min, int& sec, int& msec);
void DecodeDateTime(TDateTime dt, int& year, int& month, int& day, int& hour, int& min, int& sec,
                    int& msec);
// 1 = Sunday .. 7 = Saturday (the VCL's DayOfWeek).
int DayOfWeek(TDateTime dt);
// 1 = Monday .. 7 = Sunday (ISO, the VCL's DayOfTheWeek).
int DayOfTheWeek(TDateTime dt);
TDateTime DateOf(TDateTime dt);
TDateTime TimeOf(TDateTime dt);

// Conversions to and from time_t: local time and UTC. UnixToDateTimeUTC is
// plain arithmetic and never raises (its result may lie outside the range);
// LocalFromUnix raises EDateTimeRangeError for a time the C library cannot
// break down or whose year lies beyond 9999.
TDateTime UnixToDateTimeUTC(time_t t);
time_t DateTimeToUnixUTC(TDateTime dt);
TDateTime LocalFromUnix(time_t t);
time_t UnixFromLocal(TDateTime dt);
// The current local and UTC date-time from the real clock (platform Now() may be
// replaced for tests; see kernel.h).
TDateTime RealNowLocal();
TDateTime RealNowUTC();
