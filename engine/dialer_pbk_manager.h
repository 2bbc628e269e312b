// The provider's dial-in tables ("timetable.dat", "pooltable.dat"), the choice
// of the number to dial from them, and the stored access accounts.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <iosfwd>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>
#include "foundation/comma_text.h"

#include "foundation/dialer_defs.h"
#include "foundation/dialer_exceptions.h"
#include "foundation/th_time_help.h"
#include "platform/datetime.h"

class EKS_TEKStream;
class TCustomIniFile;
struct RASDef_TSettingsMemo;

// ---------------------------------------------------------------------------
// Helpers shared by the table entries and the table writer.

// The date-time form of the per-entry settings: "dd.mm.yyyy hh:nn:ss".
std::string RASDef_DateTimeToStr(TDateTime value);
// Reads "d.m.y h:n:s", "d.m.y h:n", "d.m.y", "h:n:s" or "h:n"; false otherwise.
bool RASDef_TryStrToDateTime(const std::string& text, TDateTime& value);
// Whether a table may hold the value as a date-time: a date of the years 1 to
// 9999. Anything else (a window ending at 1e15, not a number) is damage, and
// a table holding it is refused before any date routine sees the value.
bool RASDef_IsTableDateTime(TDateTime value);

// The draws of the pick and of the pool entries take r with 0 <= r < range
// from this source; an empty function restores the program-wide generator.
// Tests put a scripted source here.
using RASDef_TRandomFunc = std::function<int32_t(int32_t range)>;
void RASDef_SetRandomFunc(RASDef_TRandomFunc func);

// ---------------------------------------------------------------------------

class RASDef_EConnectionInfoErr : public DialEx_EException {
 public:
  using DialEx_EException::DialEx_EException;
};

class RASDef_EConnectionListErr : public DialEx_EException {
 public:
  using DialEx_EException::DialEx_EException;
};

// The settings of one table entry: the comma text of the lines of a small ini
// document (section "diverses"), as the table holds it, and the values the
// program reads from it. The values are taken from the text once, whenever
// the text is set, so that a ranking over thousands of entries reads plain
// fields instead of building an ini per entry and value. It stands in for the
// text wherever one is expected.
class RASDef_TEntrySettings {
 public:
  RASDef_TEntrySettings() = default;
  RASDef_TEntrySettings(std::string text) { SetText(std::move(text)); }
  RASDef_TEntrySettings(const char* text) { SetText(text); }
  RASDef_TEntrySettings& operator=(std::string text) {
    SetText(std::move(text));
    return *this;
  }
  RASDef_TEntrySettings& operator=(const char* text) {
    SetText(text);
    return *this;
  }

  const std::string& Text() const { return text_ ? *text_ : Empty(); }
  operator const std::string&() const { return Text(); }
  bool empty() const { return Text().empty(); }
  size_t size() const { return Text().size(); }
  size_t find(std::string_view what, size_t pos = 0) const { return Text().find(what, pos); }

  // "multi" (or a line that is exactly "multi"), "DialerSpeedNumber",
  // "freebie", "GetNoMessageOnTimeError", "dayextend" as the ini reads them.
  bool Multi() const { return multi_; }
  uint8_t SpeedNumber() const { return speedNumber_; }
  bool Freebie() const { return freebie_; }
  bool NoMessageOnTimeError() const { return noMessageOnTimeError_; }
  uint8_t DayExtend() const { return dayExtend_; }
  // "extend" when it is a readable date-time.
  bool Extend(TDateTime& value) const;
  // Writes "extend" into section "diverses" and makes the text what the ini
  // would write: sections and keys in order, blank and comment lines gone.
  void SetExtend(TDateTime value);

  friend bool operator==(const RASDef_TEntrySettings& a, std::string_view b) {
    return a.Text() == b;
  }
  friend std::ostream& operator<<(std::ostream& out, const RASDef_TEntrySettings& s);

 private:
  void SetText(std::string text);
  void Parse();
  void RebuildWithExtend(const std::string& extendLine);
  static const std::string& Empty();
  // The text for a change: a copy of its own when it is shared.
  std::string& OwnText();

  // Copies share the text until one of them changes it: the entries of a
  // table share the few settings it holds. Null: the empty text.
  std::shared_ptr<std::string> text_;
  bool multi_ = false;
  bool freebie_ = false;
  bool noMessageOnTimeError_ = false;
  bool hasExtend_ = false;
  uint8_t speedNumber_ = 0;
  uint8_t dayExtend_ = 0;
  TDateTime extend_ = 0;
  // Where "extend" goes, known from the parse when the text is already in
  // the form the ini writes (then it is changed in place, not rebuilt).
  bool writtenForm_ = true;
  bool hasDiverses_ = false;
  bool firstExtendBare_ = false;  // the first "extend" of the section has no "="
  int32_t extendBegin_ = -1;      // the first "extend=" line of "diverses", which is overwritten
  int32_t extendEnd_ = -1;
  int32_t diversesEnd_ =
      -1;  // behind the last line of "diverses": where "extend=" goes without one
};

// The time window of an entry, owned as a std::unique_ptr would own it (and
// used like one), but a window of the three kinds the tables hold is kept in
// place inside the entry: a table of thousands of entries then costs no
// allocation per window. A window handed in as a unique_ptr stays where it is.
class RASDef_TTimeRangeSlot {
 public:
  RASDef_TTimeRangeSlot() = default;
  ~RASDef_TTimeRangeSlot() { reset(); }
  RASDef_TTimeRangeSlot(const RASDef_TTimeRangeSlot&) = delete;
  RASDef_TTimeRangeSlot& operator=(const RASDef_TTimeRangeSlot&) = delete;

  template <class W>
  RASDef_TTimeRangeSlot& operator=(std::unique_ptr<W> window) {
    static_assert(std::is_base_of_v<TH_TTimeRange, W>);
    reset();
    window_ = window.release();
    return *this;
  }
  RASDef_TTimeRangeSlot& operator=(std::nullptr_t) {
    reset();
    return *this;
  }

  // A new window of class W in place of the present one.
  template <class W>
  W& emplace() {
    static_assert(std::is_base_of_v<TH_TTimeRange, W> && sizeof(W) <= kSize &&
                  alignof(W) <= kAlign);
    reset();
    W* w = new (place_) W();
    window_ = w;
    inPlace_ = true;
    kind_ = KindOf<W>();
    return *w;
  }
  // The window when it was made here as a W (exactly); null otherwise.
  template <class W>
  W* InPlace() const {
    return KindOf<W>() != 0 && kind_ == KindOf<W>() ? static_cast<W*>(window_) : nullptr;
  }

  TH_TTimeRange* get() const { return window_; }
  TH_TTimeRange* operator->() const { return window_; }
  TH_TTimeRange& operator*() const { return *window_; }
  explicit operator bool() const { return window_ != nullptr; }
  void reset() {
    if (inPlace_)
      window_->~TH_TTimeRange();
    else
      delete window_;
    window_ = nullptr;
    inPlace_ = false;
    kind_ = 0;
  }

  friend bool operator==(const RASDef_TTimeRangeSlot& a, std::nullptr_t) {
    return a.window_ == nullptr;
  }

 private:
  static constexpr size_t kSize =
      std::max({sizeof(TH_TAbsTimeRange), sizeof(TH_TDayTimeRange), sizeof(TH_TWeekTimeRange)});
  static constexpr size_t kAlign =
      std::max({alignof(TH_TAbsTimeRange), alignof(TH_TDayTimeRange), alignof(TH_TWeekTimeRange)});
  template <class W>
  static constexpr uint8_t KindOf() {
    if constexpr (std::is_same_v<W, TH_TAbsTimeRange>)
      return 1;
    else if constexpr (std::is_same_v<W, TH_TDayTimeRange>)
      return 2;
    else if constexpr (std::is_same_v<W, TH_TWeekTimeRange>)
      return 3;
    else
      return 0;
  }

  TH_TTimeRange* window_ = nullptr;
  bool inPlace_ = false;
  uint8_t kind_ = 0;  // KindOf the window made here
  alignas(kAlign) unsigned char place_[kSize];
};

// The class name of an entry's window, used like a std::string. The names of
// the three window classes are longer than a string keeps without an
// allocation; they are shared constants here, and only another name ("nil"
// among them) has a copy of its own.
class RASDef_TWindowClassName {
 public:
  RASDef_TWindowClassName() = default;
  explicit RASDef_TWindowClassName(std::string_view name) { *this = name; }
  RASDef_TWindowClassName& operator=(std::string_view name);

  const std::string& Text() const { return known_ ? *known_ : own_; }
  operator const std::string&() const { return Text(); }
  bool empty() const { return Text().empty(); }
  size_t size() const { return Text().size(); }
  const char* c_str() const { return Text().c_str(); }

  friend bool operator==(const RASDef_TWindowClassName& a, const RASDef_TWindowClassName& b) {
    return a.Text() == b.Text();
  }
  friend bool operator==(const RASDef_TWindowClassName& a, const std::string& b) {
    return a.Text() == b;
  }
  friend bool operator==(const RASDef_TWindowClassName& a, std::string_view b) {
    return a.Text() == b;
  }
  friend bool operator==(const RASDef_TWindowClassName& a, const char* b) { return a.Text() == b; }
  friend std::ostream& operator<<(std::ostream& out, const RASDef_TWindowClassName& n);

 private:
  const std::string* known_ = nullptr;  // one of the window classes; null: the name is own_
  std::string own_ = "nil";
};

// One entry of the dial-in table.
class RASDef_TConnectionInfo {
 public:
  RASDef_TConnectionInfo() = default;
  virtual ~RASDef_TConnectionInfo() = default;
  RASDef_TConnectionInfo(const RASDef_TConnectionInfo&) = delete;
  RASDef_TConnectionInfo& operator=(const RASDef_TConnectionInfo&) = delete;

  RASDef_TWindowClassName TimeRangeClass;  // "nil" at first
  RASDef_TTimeRangeSlot TimeRange;         // null: valid at any time
  std::string Number;
  uint8_t Priority = 0;
  std::string TariffID;
  uint16_t Order = 0;
  RASDef_TEntrySettings Settings;
  std::string UserPrefix;
  std::string UserSuffix;

  // A new, empty entry of the same class.
  virtual std::unique_ptr<RASDef_TConnectionInfo> Create() const;
  virtual void LoadFromStream(EKS_TEKStream& Stream);
  virtual void SaveToStream(EKS_TEKStream& Stream) const;
  virtual void LoadFromIni(const std::string& Name, const std::string& Key,
                           const TCustomIniFile& Ini);
  virtual void SaveToIni(const std::string& Name, const std::string& Key,
                         TCustomIniFile& Ini) const;
  virtual void Assign(const RASDef_TConnectionInfo& Source);
  virtual void SelectNumber() {}
  virtual bool HasNumber(const std::string& N) const;
  virtual void AddNumbers(std::vector<std::string>& Strings) const;

  // Number for ISDN and analogue modem, UserPrefix for DSL.
  void GetNumber(std::string& ANumber) const;
  std::string GetNumber() const;

  bool GetMulti() const;
  uint8_t GetSpeedNumber() const;
  bool GetFreebie() const;
  bool GetNoMessageOnTimeError() const;
  TDateTime GetExtend(TDateTime Default) const;
  uint8_t GetDayExtend() const;
  void SetExtend(TDateTime Value);

 protected:
  friend class RASDef_TConnectionList;

  // After a window has been read: its extended end (and a weekly window's
  // day extension) from the settings, and "extend" written into them.
  void SetExtendedEnd();
  // LoadFromStream; with a memo, settings met before in the same table (with
  // the same window end) are taken from it instead of being worked out again.
  void LoadEntry(EKS_TEKStream& Stream, RASDef_TSettingsMemo* Memo);
};

// A pool entry: its number is drawn by weight from PoolNumbers.
class RASDef_TPoolInfo : public RASDef_TConnectionInfo {
 public:
  std::vector<std::string> PoolNumbers;
  std::vector<std::string> PoolWeights;  // one decimal integer per number

  std::unique_ptr<RASDef_TConnectionInfo> Create() const override;
  void LoadFromStream(EKS_TEKStream& Stream) override;
  void SaveToStream(EKS_TEKStream& Stream) const override;
  void LoadFromIni(const std::string& Name, const std::string& Key,
                   const TCustomIniFile& Ini) override;
  void SaveToIni(const std::string& Name, const std::string& Key,
                 TCustomIniFile& Ini) const override;
  void Assign(const RASDef_TConnectionInfo& Source) override;
  void SelectNumber() override;
  bool HasNumber(const std::string& N) const override;
  void AddNumbers(std::vector<std::string>& Strings) const override;

 private:
  friend class RASDef_TConnectionList;
  void LoadPoolEntry(EKS_TEKStream& Stream, RASDef_TSettingsMemo* Memo);
};

// One candidate of a selection.
class RASDef_TConnectionRanking {
 public:
  RASDef_TConnectionInfo* Entry = nullptr;  // not owned
  uint8_t Priority = 0;
  TDateTime NextChangeAt = 0;
  int32_t UsageCount = 0;

  void Assign(const RASDef_TConnectionRanking& Source);
};

// The candidates are held in place, not one allocation each: a ranking makes
// thousands of them. Adding keeps the items already there where they are.
class RASDef_TConnectionRankingList {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  RASDef_TConnectionRanking* Items(int i) { return &items_.at(static_cast<size_t>(i)); }
  const RASDef_TConnectionRanking* Items(int i) const { return &items_.at(static_cast<size_t>(i)); }
  RASDef_TConnectionRanking* Add(const RASDef_TConnectionRanking& item);
  RASDef_TConnectionRanking* Add(std::unique_ptr<RASDef_TConnectionRanking> item) {
    return Add(*item);
  }
  void Delete(int i);
  void Clear() { items_.clear(); }

 private:
  std::deque<RASDef_TConnectionRanking> items_;
};

// The whole dial-in table: the entries of "timetable.dat", then those of
// "pooltable.dat".
class RASDef_TConnectionList {
 public:
  RASDef_TConnectionList();
  virtual ~RASDef_TConnectionList();
  RASDef_TConnectionList(const RASDef_TConnectionList&) = delete;
  RASDef_TConnectionList& operator=(const RASDef_TConnectionList&) = delete;

  TDateTime TableVersion = 0;
  TDateTime PoolVersion = 0;
  std::string TimeTableFile;
  std::string PoolTableFile;
  int32_t DialTimeThreshold = 0;
  std::unique_ptr<RASDef_TConnectionInfo> TemplateEntry;

  // Ranking.
  RASDef_TConnectionRankingList Candidates;
  RASDef_TConnectionRankingList CurrentCandidates;
  RASDef_TConnectionRankingList ExtendedCandidates;
  bool Bundling = false;
  uint16_t MaxPoolOrder = 0;
  TDateTime NextChange = TH_Never;

  int Count() const { return static_cast<int>(entries_.size()); }
  RASDef_TConnectionInfo* Items(int i) const { return entries_.at(static_cast<size_t>(i)); }
  RASDef_TConnectionInfo* Add(std::unique_ptr<RASDef_TConnectionInfo> entry);
  void Clear();

  bool LoadDialInTables(std::string& Message);
  void LoadTimeTable(const std::string& FileName);
  void LoadPoolTable(const std::string& FileName);
  static std::string GetErrorText(int Code);

  virtual int SelectCandidates(const std::string& TariffID, bool ABundling, TDateTime Time,
                               TDialerMode Mode);
  RASDef_TConnectionInfo* PickConnection();
  RASDef_TConnectionInfo* FindEntryByNumber(const std::string& ANumber) const;

 private:
  struct EntryBlock;
  template <class T>
  struct TypedEntryBlock;
  template <class T>
  void ReadEntries(EKS_TEKStream& stream, int32_t count);
  [[noreturn]] void RaiseNoCandidate(int code) const;

  // In table order. The entries of a loaded table live in blocks of many
  // entries each, one allocation per block; those handed to Add are kept as
  // they come.
  std::vector<RASDef_TConnectionInfo*> entries_;
  std::vector<std::unique_ptr<EntryBlock>> blocks_;
  std::vector<std::unique_ptr<RASDef_TConnectionInfo>> added_;
};

// ---------------------------------------------------------------------------
// Access accounts.

class RASDef_TRASUser {
 public:
  std::string TarifID;
  std::string ID;
  std::string Passwd;  // plain text; scrambled only in the registry

  void Assign(const RASDef_TRASUser* Source);
};

class RASDef_TRASUserList {
 public:
  RASDef_TRASUserList() = default;
  RASDef_TRASUserList(const RASDef_TRASUserList&) = delete;
  RASDef_TRASUserList& operator=(const RASDef_TRASUserList&) = delete;

  int Count() const { return static_cast<int>(items_.size()); }
  RASDef_TRASUser* Items(int i) const { return items_.at(static_cast<size_t>(i)).get(); }
  RASDef_TRASUser* Add(std::unique_ptr<RASDef_TRASUser> user);
  void Delete(int i);
  void Clear() { items_.clear(); }

  RASDef_TRASUser* FindUser(const std::string& AID) const;
  void SaveUsers(const std::string& Base) const;
  void LoadUsers(const std::string& Base);

  static void SaveLastUser(const std::string& Base, const std::string& AID);
  static void LoadLastUser(const std::string& Base, std::string& AID);
  static void SaveNewUser(const std::string& Base, const std::string& AID);
  static void LoadNewUser(const std::string& Base, std::string& AID);

 private:
  std::vector<std::unique_ptr<RASDef_TRASUser>> items_;
};
