#include "platform/datetime.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>

namespace {

struct Case {
  int y, m, d, h, n, s, ms;
  double value;
};

// Days since 30 Dec 1899; before it the day part counts back while the time
// of day still counts forward.
const Case kCases[] = {
    {1899, 12, 30, 0, 0, 0, 0, 0.0},       {1970, 1, 1, 0, 0, 0, 0, 25569.0},
    {2000, 1, 1, 18, 0, 0, 0, 36526.75},   {2024, 2, 29, 12, 0, 0, 0, 45351.5},
    {1899, 12, 29, 6, 0, 0, 0, -1.25},     {1, 1, 1, 0, 0, 0, 0, -693593.0},
    {9999, 12, 31, 0, 0, 0, 0, 2958465.0},
};

TEST(DateTime, EncodeAndDecodeAgree) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.value);
    EXPECT_DOUBLE_EQ(EncodeDateTime(c.y, c.m, c.d, c.h, c.n, c.s, c.ms), c.value);
    int y, m, d, h, n, s, ms;
    DecodeDateTime(c.value, y, m, d, h, n, s, ms);
    EXPECT_EQ((std::array<int, 7>{y, m, d, h, n, s, ms}),
              (std::array<int, 7>{c.y, c.m, c.d, c.h, c.n, c.s, c.ms}));
  }
  // A time a hair before midnight rounds to the next day, not to 24:00.
  int y, m, d, h, n, s, ms;
  DecodeDateTime(45351.99999999999, y, m, d, h, n, s, ms);
  EXPECT_EQ((std::array<int, 7>{y, m, d, h, n, s, ms}),
            (std::array<int, 7>{2024, 3, 1, 0, 0, 0, 0}));
}

TEST(DateTime, InvalidPartsAreRefused) {
  double r = 7;
  EXPECT_FALSE(TryEncodeDate(2023, 2, 29, r));
  EXPECT_FALSE(TryEncodeDate(2024, 13, 1, r));
  EXPECT_FALSE(TryEncodeDate(0, 1, 1, r));
  EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, r));
  EXPECT_FALSE(TryEncodeTime(0, 0, 60, 0, r));
  EXPECT_EQ(r, 7);
  EXPECT_TRUE(TryEncodeDate(2000, 2, 29, r));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_EQ(EncodeDate(2023, 2, 29), 0);
}

TEST(DateTime, WeekdaysAndParts) {
  double thursday = EncodeDateTime(2024, 2, 29, 12, 0, 0);
  EXPECT_EQ(DayOfWeek(thursday), 5);     // 1 = Sunday
  EXPECT_EQ(DayOfTheWeek(thursday), 4);  // 1 = Monday
  EXPECT_EQ(DayOfWeek(0), 7);            // 30 Dec 1899 was a Saturday
  EXPECT_EQ(DayOfTheWeek(EncodeDate(2024, 3, 3)), 7);
  EXPECT_EQ(DateOf(thursday), 45351.0);
  EXPECT_EQ(TimeOf(thursday), 0.5);
  EXPECT_EQ(TimeOf(-1.25), 0.25);
}

TEST(DateTime, UnixTimes) {
  EXPECT_EQ(UnixToDateTimeUTC(0), 25569.0);
  EXPECT_EQ(DateTimeToUnixUTC(25569.5), 43200);
  EXPECT_EQ(DateTimeToUnixUTC(UnixToDateTimeUTC(1700000000)), 1700000000);
  time_t t = 1700000000;
  EXPECT_EQ(UnixFromLocal(LocalFromUnix(t)), t);
  EXPECT_NEAR(RealNowLocal() - LocalFromUnix(time(nullptr)), 0, 1.0 / 86400 * 2);
}

// Values from a damaged table, the registry or a peer: every conversion to
// calendar parts or integers refuses them instead of overflowing.
TEST(DateTime, ValuesBeyondTheCalendarAreRefused) {
  const double inf = std::numeric_limits<double>::infinity();
  const double bad[] = {
      1e15,    -1e15, 2958466.0, -693594.0, 9.3e18,
      -9.3e18, 1e300, inf,       -inf,      std::numeric_limits<double>::quiet_NaN()};
  int y, m, d, h, n, s, ms;
  const std::function<void(double)> conversions[] = {
      [&](double v) { DecodeDate(v, y, m, d); },
      [&](double v) { DecodeTime(v, h, n, s, ms); },
      [&](double v) { DecodeDateTime(v, y, m, d, h, n, s, ms); },
      [](double v) { DayOfWeek(v); },
      [](double v) { DayOfTheWeek(v); },
      [](double v) { DateTimeToUnixUTC(v); },
      [](double v) { UnixFromLocal(v); },
  };
  for (double v : bad) {
    SCOPED_TRACE(v);
    EXPECT_FALSE(IsValidDateTime(v));
    EXPECT_THROW(CheckDateTime(v), EDateTimeRangeError);
    for (size_t i = 0; i < std::size(conversions); ++i) {
      SCOPED_TRACE(i);
      EXPECT_THROW(conversions[i](v), EDateTimeRangeError);
    }
  }
  // The first and the last moment of the calendar still convert.
  DecodeDateTime(-693593.5, y, m, d, h, n, s, ms);
  EXPECT_EQ((std::array<int, 4>{y, m, d, h}), (std::array<int, 4>{1, 1, 1, 12}));
  DecodeDateTime(2958465.9999, y, m, d, h, n, s, ms);
  EXPECT_EQ((std::array<int, 4>{y, m, d, h}), (std::array<int, 4>{9999, 12, 31, 23}));
  EXPECT_TRUE(IsValidDateTime(1000000.0));
  // A time_t beyond year 9999 has no local date-time either.
  EXPECT_THROW(LocalFromUnix(static_cast<time_t>(1) << 50), EDateTimeRangeError);
  EXPECT_THROW(LocalFromUnix(std::numeric_limits<time_t>::max()), EDateTimeRangeError);
}

}  // namespace
