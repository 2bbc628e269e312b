/*
 * Asks three kinds of time window, absolute, daily and weekly, whether they contain a moment and
 * when they next start or end. All three are used through the base TH_TTimeRange, and most moments
 * lie around the turn of 2023 to 2024, where day, week and year change together. ExtTo is a later,
 * extended end that ContainsExtended and NextEnd use; when it is 0, NextEnd falls back to To. The
 * windows are also written to a stream and must be read back in the same order.
 */
#include "foundation/th_time_help.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "foundation/ek_stream.h"
#include "support/test_env.h"

using kalvar::test::MakeTempDir;
using kalvar::test::ReadFile;

namespace {

// Fri 29 Dec 2023, Sat 30, Sun 31, Mon 1 Jan 2024: a week end that is a year end.
TDateTime At(int y, int m, int d, int hh, int nn, int ss = 0) {
  return EncodeDateTime(y, m, d, hh, nn, ss);
}
// A time of day is a fraction of a day, so 06:00 is 0.25 and 18:00 is 0.75.
TDateTime Tod(int hh, int nn) { return EncodeTime(hh, nn, 0, 0); }

// Days count from Monday as 0, and the same number is the day's bit in a stored day byte, so
// Sunday is bit 6.
constexpr int Mon = 0, Wed = 2, Thu = 3, Fri = 4, Sat = 5, Sun = 6;

TH_TDaySet DaysOf(std::initializer_list<int> days) {
  TH_TDaySet s;
  for (int d : days) s.Include(d);
  return s;
}

// ExtTo is left at its default here and in Weekly; tests that need an extended end set it
// afterwards.
TH_TDayTimeRange Daily(std::initializer_list<int> days, TDateTime from, TDateTime to) {
  TH_TDayTimeRange r;
  r.Days = DaysOf(days);
  r.From = from;
  r.To = to;
  return r;
}

TH_TWeekTimeRange Weekly(int fromDay, TDateTime from, int toDay, TDateTime to) {
  TH_TWeekTimeRange r;
  r.FromDay = static_cast<uint8_t>(fromDay);
  r.From = from;
  r.ToDay = static_cast<uint8_t>(toDay);
  r.To = to;
  return r;
}

struct ContainsCase {
  const char* what;
  TDateTime t;
  bool contains;
  bool containsExtended;
};

// Taking the base class lets one loop serve all three kinds of window, and the trace names the
// failing row.
void CheckContains(const TH_TTimeRange& r, const std::vector<ContainsCase>& cases) {
  for (const ContainsCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(r.Contains(c.t), c.contains);
    EXPECT_EQ(r.ContainsExtended(c.t), c.containsExtended);
  }
}

}  // namespace

TEST(TimeHelp, WeekDaysAndWeeks) {
  EXPECT_EQ(WeekDayIndex(At(2023, 12, 31, 12, 0)), Sun);
  EXPECT_EQ(WeekDayIndex(At(2024, 1, 1, 0, 0)), Mon);
  EXPECT_EQ(WeekDayIndex(At(2023, 12, 29, 23, 59, 59)), Fri);
  // Day 0 of TDateTime is 30 December 1899, a Saturday.
  EXPECT_EQ(WeekDayIndex(0.0), Sat);
  EXPECT_EQ(PrevWeekDay(Mon), Sun);
  EXPECT_EQ(NextWeekDay(Sun), Mon);
  // The distance to the same weekday is a full week, not 0. Friday to Monday counts over the week
  // end: Saturday, Sunday, Monday make 3.
  EXPECT_EQ(WeekDayDistance(Wed, Wed), 7);
  EXPECT_EQ(WeekDayDistance(Fri, Mon), 3);

  struct Case {
    TDateTime a, b;
    bool same;
  };
  const std::vector<Case> weeks = {
      {At(2024, 1, 1, 0, 0), At(2024, 1, 7, 23, 59), true},      // Monday .. Sunday
      {At(2024, 1, 7, 23, 59), At(2024, 1, 1, 0, 0), true},      // either order
      {At(2023, 12, 31, 23, 59), At(2024, 1, 1, 0, 0), false},   // Sunday .. Monday
      {At(2023, 12, 29, 10, 0), At(2023, 12, 31, 22, 0), true},  // across the year's last days
      {At(2024, 1, 1, 0, 0), At(2024, 1, 8, 0, 0), false},       // seven days apart
  };
  for (const Case& c : weeks) EXPECT_EQ(SameWeek(c.a, c.b), c.same);

  // The start value 3 shows that an empty set returns false and leaves the variable as it was.
  int day = 3;
  EXPECT_FALSE(DaySetToIndex(TH_TDaySet{}, day));
  EXPECT_EQ(day, 3);
  // 0xFC has bits 2 to 7 set, and the lowest day in the set wins, which gives 2, Wednesday.
  EXPECT_TRUE(DaySetToIndex(ByteToDaySet(0xFC), day));  // bit 7 is ignored
  EXPECT_EQ(day, 2);
  EXPECT_EQ(DaySetToByte(ByteToDaySet(0xFF)), 0x7F);
}

TEST(TimeHelp, AbsoluteWindow) {
  TH_TAbsTimeRange r;
  r.From = At(2023, 12, 31, 22, 0);
  r.To = At(2024, 1, 1, 2, 0);
  r.ExtTo = At(2024, 1, 1, 3, 0);
  // The start belongs to the window and the end does not; the extended end is left out in the same
  // way.
  CheckContains(r, {
                       {"before", At(2023, 12, 31, 21, 59), false, false},
                       {"at the start", r.From, true, true},
                       {"across the year end", At(2024, 1, 1, 0, 30), true, true},
                       {"at the end", r.To, false, true},
                       {"at the extended end", r.ExtTo, false, false},
                   });
  EXPECT_EQ(r.NextStart(At(2023, 12, 1, 0, 0)), r.From);
  EXPECT_EQ(r.NextStart(At(2024, 1, 1, 0, 30)), TH_Never);  // inside, after the start
  // 02:30 is past To but before ExtTo, so the extended end is the next one. At ExtTo itself no end
  // is left, because the next end must lie after the given moment.
  EXPECT_EQ(r.NextEnd(At(2024, 1, 1, 2, 30)), r.ExtTo);
  EXPECT_EQ(r.NextEnd(r.ExtTo), TH_Never);
  r.ExtTo = 0;
  EXPECT_EQ(r.NextEnd(At(2023, 12, 1, 0, 0)), r.To);
}

TEST(TimeHelp, DailyWindowAcrossMidnight) {
  // To is earlier in the day than From, so the window runs into the next morning and belongs to
  // the day it starts on. Saturday 05:59 is inside although only Friday is in the set, and ExtTo
  // also means Saturday.
  TH_TDayTimeRange fri = Daily({Fri}, Tod(22, 0), Tod(6, 0));
  fri.ExtTo = Tod(7, 0);
  CheckContains(fri, {
                         {"Friday 23:00", At(2023, 12, 29, 23, 0), true, true},
                         {"Saturday 05:59", At(2023, 12, 30, 5, 59), true, true},
                         {"Saturday 06:00", At(2023, 12, 30, 6, 0), false, true},
                         {"Saturday 06:59", At(2023, 12, 30, 6, 59), false, true},
                         {"Saturday 07:00", At(2023, 12, 30, 7, 0), false, false},
                         {"Friday 21:59", At(2023, 12, 29, 21, 59), false, false},
                         {"Thursday 23:00", At(2023, 12, 28, 23, 0), false, false},
                     });

  // The dial-in tables set the extended end to the end when nothing extends it.
  TH_TDayTimeRange sun = Daily({Sun}, Tod(22, 0), Tod(6, 0));
  // With both ends equal, Contains and ContainsExtended must give the same answer for each moment.
  sun.ExtTo = sun.To;
  CheckContains(sun, {
                         {"Sunday 31 Dec 23:00", At(2023, 12, 31, 23, 0), true, true},
                         {"Monday 1 Jan 05:59:59", At(2024, 1, 1, 5, 59, 59), true, true},
                         {"Monday 1 Jan 06:00", At(2024, 1, 1, 6, 0), false, false},
                     });

  // Equal From and To mean a whole day, not an empty window: Monday 08:00 up to Tuesday 08:00.
  TH_TDayTimeRange allDay = Daily({Mon}, Tod(8, 0), Tod(8, 0));
  allDay.ExtTo = allDay.To;
  CheckContains(allDay, {
                            {"Monday 07:59", At(2024, 1, 1, 7, 59), false, false},
                            {"Monday 08:00", At(2024, 1, 1, 8, 0), true, true},
                            {"Tuesday 07:59", At(2024, 1, 2, 7, 59), true, true},
                            {"Tuesday 08:00", At(2024, 1, 2, 8, 0), false, false},
                        });

  CheckContains(Daily({}, Tod(0, 0), Tod(23, 0)),
                {{"no days", At(2024, 1, 1, 12, 0), false, false}});
}

TEST(TimeHelp, DailyWindowNextStartAndEnd) {
  struct Case {
    const char* what;
    TH_TDayTimeRange r;
    TDateTime t, nextStart, nextEnd;
  };
  const TH_TDayTimeRange office = Daily({0, 1, 2, 3, 4}, Tod(8, 0), Tod(18, 0));
  const TH_TDayTimeRange night = Daily({Fri}, Tod(22, 0), Tod(6, 0));
  TH_TDayTimeRange nightExt = night;
  nightExt.ExtTo = Tod(7, 0);
  // The next start and the next end may belong to different windows. On Friday 29 December at
  // 23:00 the running night ends on 30 December at 06:00, while the next one starts on 5 January
  // at 22:00.
  const std::vector<Case> cases = {
      {"office hours, Friday evening", office, At(2023, 12, 29, 19, 0), At(2024, 1, 1, 8, 0),
       At(2024, 1, 1, 18, 0)},
      {"office hours, Monday 08:00 exactly", office, At(2024, 1, 1, 8, 0), At(2024, 1, 1, 8, 0),
       At(2024, 1, 1, 18, 0)},
      {"Wednesday only, after its end", Daily({Wed}, Tod(8, 0), Tod(18, 0)), At(2024, 1, 3, 20, 0),
       At(2024, 1, 10, 8, 0), At(2024, 1, 10, 18, 0)},
      {"night, inside", night, At(2023, 12, 29, 23, 0), At(2024, 1, 5, 22, 0),
       At(2023, 12, 30, 6, 0)},
      {"night, inside after midnight", night, At(2023, 12, 30, 5, 0), At(2024, 1, 5, 22, 0),
       At(2023, 12, 30, 6, 0)},
      {"night, before it", night, At(2023, 12, 29, 12, 0), At(2023, 12, 29, 22, 0),
       At(2023, 12, 30, 6, 0)},
      {"night extended, inside the extension", nightExt, At(2023, 12, 30, 6, 30),
       At(2024, 1, 5, 22, 0), At(2023, 12, 30, 7, 0)},
      {"no days", Daily({}, Tod(8, 0), Tod(9, 0)), At(2024, 1, 1, 0, 0), TH_Never, TH_Never},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A start at the asked moment counts as the next one, as Monday 08:00 shows. After Wednesday's
    // window has ended, the search has to go seven days on to reach 10 January.
    EXPECT_DOUBLE_EQ(c.r.NextStart(c.t), c.nextStart);
    EXPECT_DOUBLE_EQ(c.r.NextEnd(c.t), c.nextEnd);
  }
}

TEST(TimeHelp, WeeklyWindowNeedsItsOwnWeek) {
  TH_TWeekTimeRange weekend = Weekly(Fri, Tod(18, 0), Sun, Tod(23, 0));
  weekend.ExtTo = Tod(23, 30);
  // The borders differ from those of the daily window. At Friday 18:00 the next start is still
  // that moment, so the window is not yet entered, while Sunday 23:00 is still inside and only the
  // second after it is out.
  CheckContains(
      weekend,
      {
          {"Friday 17:59", At(2023, 12, 29, 17, 59), false, false},
          {"Friday 18:00, its start still this moment", At(2023, 12, 29, 18, 0), false, false},
          {"Saturday 10:00", At(2023, 12, 30, 10, 0), true, true},
          {"Sunday 22:59 on New Year's Eve", At(2023, 12, 31, 22, 59), true, true},
          {"Sunday 23:00", At(2023, 12, 31, 23, 0), true, true},
          {"Sunday 23:00:01", At(2023, 12, 31, 23, 0, 1), false, true},
          {"Sunday 23:30", At(2023, 12, 31, 23, 30), false, true},
          {"Sunday 23:30:01", At(2023, 12, 31, 23, 30, 1), false, false},
          {"Monday after", At(2024, 1, 1, 0, 0), false, false},
      });
  EXPECT_DOUBLE_EQ(weekend.NextStart(At(2023, 12, 30, 10, 0)), At(2024, 1, 5, 18, 0));
  EXPECT_DOUBLE_EQ(weekend.NextStart(At(2023, 12, 29, 18, 0)), At(2023, 12, 29, 18, 0));
  EXPECT_DOUBLE_EQ(weekend.NextEnd(At(2023, 12, 30, 10, 0)), At(2023, 12, 31, 23, 30));
  weekend.ExtTo = 0;
  // One second past the end, and without an extension, the next end is a week later.
  EXPECT_DOUBLE_EQ(weekend.NextEnd(At(2023, 12, 31, 23, 0, 1)), At(2024, 1, 7, 23, 0));

  // Weeks run from Monday to Sunday, so this window would start in one week and end in the next.
  // It is expected to contain nothing, not even Sunday 23:00.
  TH_TWeekTimeRange overWeekEnd = Weekly(Sun, Tod(20, 0), Mon, Tod(6, 0));
  CheckContains(overWeekEnd, {
                                 {"Sunday 23:00", At(2023, 12, 31, 23, 0), false, false},
                                 {"Monday 00:30", At(2024, 1, 1, 0, 30), false, false},
                                 {"Monday 05:00", At(2024, 1, 1, 5, 0), false, false},
                             });

  // A window within one day works. Its ExtTo is not set, and ContainsExtended is then false even
  // where Contains is true.
  CheckContains(Weekly(Wed, Tod(8, 0), Wed, Tod(18, 0)),
                {{"Wednesday 10:00", At(2024, 1, 3, 10, 0), true, false},
                 {"Wednesday 18:00", At(2024, 1, 3, 18, 0), true, false},
                 {"Wednesday 07:00", At(2024, 1, 3, 7, 0), false, false},
                 {"Thursday 10:00", At(2024, 1, 4, 10, 0), false, false}});
}

TEST(TimeHelp, WindowsSaveAndLoadTheirRecords) {
  std::string path = MakeTempDir("t") + "/w.dat";
  TH_TAbsTimeRange abs;
  abs.From = At(2023, 12, 31, 22, 0);
  abs.To = At(2024, 1, 1, 2, 0);
  TH_TDayTimeRange day = Daily({Mon, Fri, Sun}, Tod(22, 0), Tod(6, 0));
  TH_TWeekTimeRange week = Weekly(Fri, Tod(18, 0), Sun, Tod(23, 0));
  {
    // The inner scope closes the stream before the file is read back.
    EKS_TEKFileStream out(path, fmCreate);
    abs.SaveToStream(out);
    day.SaveToStream(out);
    week.SaveToStream(out);
  }
  std::string raw = ReadFile(path);
  // The records follow each other without names or lengths. Each has two doubles, 16 bytes; the
  // daily one adds a byte for its days, the weekly one a byte each for its first and last day.
  // ExtTo is not stored.
  ASSERT_EQ(raw.size(), 16u + 17u + 18u);
  double d;
  std::memcpy(&d, raw.data(), 8);
  EXPECT_EQ(d, abs.From);
  // The day byte of the second record is at 16 + 16 = 32, and bits 0, 4 and 6 make 0x51.
  EXPECT_EQ(static_cast<uint8_t>(raw[32]), 0x51);  // Monday, Friday, Sunday
  // The weekly record starts at 33, so its day bytes are at 49 and 50. A single day is stored as
  // its bit, not its number: Friday, 4, becomes 0x10.
  EXPECT_EQ(static_cast<uint8_t>(raw[49]), 0x10);  // Friday
  EXPECT_EQ(static_cast<uint8_t>(raw[50]), 0x40);  // Sunday

  EKS_TEKFileStream in(path, fmOpenRead);
  // The names are matched without regard to case, and an unknown one gives a null pointer. The
  // file does not tell the kinds apart, so the reader has to know the order.
  auto a = TH_CreateTimeRange("th_tabstimerange");
  auto b = TH_CreateTimeRange("TH_TDAYTIMERANGE");
  auto c = TH_CreateTimeRange("TH_TWeekTimeRange");
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(TH_CreateTimeRange("TH_TOtherRange"), nullptr);
  a->LoadFromStream(in);
  b->LoadFromStream(in);
  c->LoadFromStream(in);
  auto& la = dynamic_cast<TH_TAbsTimeRange&>(*a);
  auto& lb = dynamic_cast<TH_TDayTimeRange&>(*b);
  auto& lc = dynamic_cast<TH_TWeekTimeRange&>(*c);
  EXPECT_EQ(la.From, abs.From);
  EXPECT_EQ(la.To, abs.To);
  EXPECT_EQ(lb.Days, day.Days);
  EXPECT_EQ(lb.To, day.To);
  EXPECT_EQ(lc.FromDay, Fri);
  EXPECT_EQ(lc.ToDay, Sun);
  // The three records used up the file, so a fourth read must throw and not return half a window.
  EXPECT_THROW(a->LoadFromStream(in), EReadError);
}

TEST(TimeHelp, WeeklyRecordWithEmptyDayBytesKeepsItsDays) {
  std::string path = MakeTempDir("e") + "/w.dat";
  {
    EKS_TEKFileStream out(path, fmCreate);
    double t = Tod(8, 0);
    out.WriteBuf(&t, 8);
    out.WriteBuf(&t, 8);
    // A zero byte has no day bit set and so names no day. Loading must then keep the days the
    // window had before, here Wednesday and Thursday.
    out.WriteByte(0);
    out.WriteByte(0);
  }
  EKS_TEKFileStream in(path, fmOpenRead);
  TH_TWeekTimeRange w = Weekly(Wed, 0, Thu, 0);
  w.LoadFromStream(in);
  EXPECT_EQ(w.FromDay, Wed);
  EXPECT_EQ(w.ToDay, Thu);
}

TEST(TimeHelp, AssignCopiesOnlyTheSameKind) {
  TH_TWeekTimeRange src = Weekly(Fri, Tod(18, 0), Sun, Tod(23, 0));
  src.ExtTo = Tod(23, 30);
  src.DayExtend = 2;
  TH_TWeekTimeRange dst;
  // Assign also has to carry ExtTo and DayExtend, which the stream records leave out.
  dst.Assign(src);
  EXPECT_EQ(dst.FromDay, Fri);
  EXPECT_EQ(dst.ExtTo, src.ExtTo);
  EXPECT_EQ(dst.DayExtend, 2);

  TH_TDayTimeRange other = Daily({Mon}, Tod(1, 0), Tod(2, 0));
  // Assigning another kind of window changes nothing and does not throw.
  other.Assign(src);
  EXPECT_EQ(other.Days, DaysOf({Mon}));
  EXPECT_EQ(other.From, Tod(1, 0));
}

TEST(TimeHelp, NonsenseTimesFromACorruptTableGiveAnswersNotCrashes) {
  // NaN compares false with everything, and the other values are far too large for an integer day
  // number, where a plain conversion is undefined.
  const double bad[] = {std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity(), -1e300, 1e300};
  for (double v : bad) {
    TH_TDayTimeRange d = Daily({Mon, Sun}, v, v);
    TH_TWeekTimeRange w = Weekly(Sun, v, Mon, v);
    TH_TAbsTimeRange a;
    a.From = v;
    a.To = v;
    for (const TH_TTimeRange* r : std::initializer_list<const TH_TTimeRange*>{&d, &w, &a}) {
      // The results are dropped on purpose: it only matters that each call returns.
      r->Contains(At(2024, 1, 1, 0, 0));
      r->Contains(v);
      r->NextStart(v);
      r->NextEnd(At(2024, 1, 1, 0, 0));
    }
  }
}
