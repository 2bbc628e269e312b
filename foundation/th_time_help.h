// The time windows of the tariffs: between two absolute date-times, daily
// between two times of day on a set of weekdays, or weekly from a weekday and
// time to a weekday and time. Each answers whether it contains a time (with its
// plain or its extended end), when it starts and ends next, and loads and
// saves itself on a typed stream.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/datetime.h"

class EKS_TEKStream;

// "Never": a date far in the future.
constexpr TDateTime TH_Never = 1000000.0;

// Weekday indexes: Monday = 0 .. Sunday = 6.
struct TH_TDaySet {
  uint8_t bits = 0;  // bit n = weekday n; bit 7 always 0
  bool Contains(int day) const { return day >= 0 && day <= 6 && (bits >> day) & 1; }
  void Include(int day) {
    if (day >= 0 && day <= 6) bits |= uint8_t(1u << day);
  }
  bool Empty() const { return bits == 0; }
  bool operator==(const TH_TDaySet&) const = default;
};

int WeekDayIndex(TDateTime t);
int NextWeekDay(int d);
int PrevWeekDay(int d);
// 7 when equal, else 1..6.
int WeekDayDistance(int fromDay, int toDay);
// The date of `date` plus `days`, at the time of day of `time`.
TDateTime DayAtTime(int days, TDateTime time, TDateTime date);
TH_TDaySet ByteToDaySet(uint8_t b);
uint8_t DaySetToByte(TH_TDaySet set);
// The lowest weekday in the set; false (day unchanged) for the empty set.
bool DaySetToIndex(TH_TDaySet set, int& day);
// Both lie in one Monday-to-Sunday week.
bool SameWeek(TDateTime a, TDateTime b);
// The next moment at or after t that is weekday `day` at the time of day of `time`.
TDateTime NextDayTime(int day, TDateTime t, TDateTime time);

class TH_TTimeRange {
 public:
  virtual ~TH_TTimeRange() = default;
  // The class name as the dial-in table files name the window kind.
  virtual const char* ClassName() const = 0;
  virtual bool Contains(TDateTime t) const = 0;
  virtual bool ContainsExtended(TDateTime t) const = 0;
  // TH_Never when there is none.
  virtual TDateTime NextStart(TDateTime t) const = 0;
  virtual TDateTime NextEnd(TDateTime t) const = 0;
  virtual void SaveToStream(EKS_TEKStream& stream) const = 0;
  virtual void LoadFromStream(EKS_TEKStream& stream) = 0;
  // Copies everything when source is of the same class; otherwise nothing.
  virtual void Assign(const TH_TTimeRange& source) = 0;
};

// A new window of the class named (without regard to case), or null.
std::unique_ptr<TH_TTimeRange> TH_CreateTimeRange(const std::string& className);

class TH_TAbsTimeRange : public TH_TTimeRange {
 public:
  TDateTime From = 0;
  TDateTime To = 0;
  TDateTime ExtTo = 0;

  const char* ClassName() const override { return "TH_TAbsTimeRange"; }
  bool Contains(TDateTime t) const override;
  bool ContainsExtended(TDateTime t) const override;
  TDateTime NextStart(TDateTime t) const override;
  TDateTime NextEnd(TDateTime t) const override;
  void SaveToStream(EKS_TEKStream& stream) const override;
  void LoadFromStream(EKS_TEKStream& stream) override;
  void Assign(const TH_TTimeRange& source) override;
};

// Only the times of day of From, To and ExtTo count. To <= From passes
// midnight (equal times: 24 hours); the part after midnight belongs to the
// previous day's window.
class TH_TDayTimeRange : public TH_TTimeRange {
 public:
  TH_TDaySet Days;
  TDateTime From = 0;
  TDateTime To = 0;
  TDateTime ExtTo = 0;

  const char* ClassName() const override { return "TH_TDayTimeRange"; }
  bool Contains(TDateTime t) const override;
  bool ContainsExtended(TDateTime t) const override;
  TDateTime NextStart(TDateTime t) const override;
  TDateTime NextEnd(TDateTime t) const override;
  void SaveToStream(EKS_TEKStream& stream) const override;
  void LoadFromStream(EKS_TEKStream& stream) override;
  void Assign(const TH_TTimeRange& source) override;

 private:
  bool ContainsUntil(TDateTime t, TDateTime end) const;
};

// Only the times of day of From, To and ExtTo count. A time lies in the window
// only when the window's start and end fall in its own Monday-to-Sunday week.
class TH_TWeekTimeRange : public TH_TTimeRange {
 public:
  uint8_t FromDay = 0;
  uint8_t ToDay = 0;
  uint8_t DayExtend = 0;
  TDateTime From = 0;
  TDateTime To = 0;
  TDateTime ExtTo = 0;

  const char* ClassName() const override { return "TH_TWeekTimeRange"; }
  bool Contains(TDateTime t) const override;
  bool ContainsExtended(TDateTime t) const override;
  TDateTime NextStart(TDateTime t) const override;
  TDateTime NextEnd(TDateTime t) const override;
  void SaveToStream(EKS_TEKStream& stream) const override;
  void LoadFromStream(EKS_TEKStream& stream) override;
  void Assign(const TH_TTimeRange& source) override;

 private:
  bool ContainsUntil(TDateTime t, TDateTime end) const;
};
