// The provider's dial-in tables ("timetable.dat", "pooltable.dat"), the choice
// of the number to dial from them, and the stored access accounts.
#pragma once
#include "foundation/comma_text.h"
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/dialer_defs.h"
#include "foundation/dialer_exceptions.h"
#include "foundation/th_time_help.h"
#include "platform/datetime.h"

class EKS_TEKStream;
class TCustomIniFile;

// ---------------------------------------------------------------------------
// Helpers shared by the table entries and the table writer.

// The date-time form of the per-entry settings: "dd.mm.yyyy hh:nn:ss".
std::string RASDef_DateTimeToStr(TDateTime value);
// Reads "d.m.y h:n:s", "d.m.y h:n", "d.m.y", "h:n:s" or "h:n"; false otherwise.
bool RASDef_TryStrToDateTime(const std::string& text, TDateTime& value);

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

// One entry of the dial-in table.
class RASDef_TConnectionInfo {
 public:
  RASDef_TConnectionInfo() = default;
  virtual ~RASDef_TConnectionInfo() = default;
  RASDef_TConnectionInfo(const RASDef_TConnectionInfo&) = delete;
  RASDef_TConnectionInfo& operator=(const RASDef_TConnectionInfo&) = delete;

  std::string TimeRangeClass = "nil";
  std::unique_ptr<TH_TTimeRange> TimeRange;  // null: valid at any time
  std::string Number;
  uint8_t Priority = 0;
  std::string TariffID;
  uint16_t Order = 0;
  std::string Settings;  // comma text of the lines of an ini with section "diverses"
  std::string UserPrefix;
  std::string UserSuffix;

  // A new, empty entry of the same class.
  virtual std::unique_ptr<RASDef_TConnectionInfo> Create() const;
  virtual void LoadFromStream(EKS_TEKStream& Stream);
  virtual void SaveToStream(EKS_TEKStream& Stream) const;
  virtual void LoadFromIni(const std::string& Name, const std::string& Key, const TCustomIniFile& Ini);
  virtual void SaveToIni(const std::string& Name, const std::string& Key, TCustomIniFile& Ini) const;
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
  // After a window has been read: its extended end (and a weekly window's
  // day extension) from the settings, and "extend" written into them.
  void SetExtendedEnd();
};

// A pool entry: its number is drawn by weight from PoolNumbers.
class RASDef_TPoolInfo : public RASDef_TConnectionInfo {
 public:
  std::vector<std::string> PoolNumbers;
  std::vector<std::string> PoolWeights;  // one decimal integer per number

  std::unique_ptr<RASDef_TConnectionInfo> Create() const override;
  void LoadFromStream(EKS_TEKStream& Stream) override;
  void SaveToStream(EKS_TEKStream& Stream) const override;
  void LoadFromIni(const std::string& Name, const std::string& Key, const TCustomIniFile& Ini) override;
  void SaveToIni(const std::string& Name, const std::string& Key, TCustomIniFile& Ini) const override;
  void Assign(const RASDef_TConnectionInfo& Source) override;
  void SelectNumber() override;
  bool HasNumber(const std::string& N) const override;
  void AddNumbers(std::vector<std::string>& Strings) const override;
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

class RASDef_TConnectionRankingList {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  RASDef_TConnectionRanking* Items(int i) const { return items_.at(static_cast<size_t>(i)).get(); }
  RASDef_TConnectionRanking* Add(std::unique_ptr<RASDef_TConnectionRanking> item);
  void Delete(int i);
  void Clear() { items_.clear(); }

 private:
  std::vector<std::unique_ptr<RASDef_TConnectionRanking>> items_;
};

// The whole dial-in table: the entries of "timetable.dat", then those of
// "pooltable.dat".
class RASDef_TConnectionList {
 public:
  RASDef_TConnectionList();
  virtual ~RASDef_TConnectionList() = default;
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
  RASDef_TConnectionInfo* Items(int i) const { return entries_.at(static_cast<size_t>(i)).get(); }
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
  [[noreturn]] void RaiseNoCandidate(int code) const;
  std::vector<std::unique_ptr<RASDef_TConnectionInfo>> entries_;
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
