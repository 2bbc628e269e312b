// The after-connect jobs against a real provider server: the clock check, the
// dial-in table download with its conditional request, the tariff check and
// the chain's one command; the HTTP date reader as a table.
#include "services/after_connect_jobs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "dial_in_table_fixtures.h"
#include "engine/dialer_all_settings.h"
#include "engine/dialer_common_settings.h"
#include "foundation/dialer_defs.h"
#include "foundation/dialer_exceptions.h"
#include "foundation/file_hdl.h"
#include "foundation/text_db_client.h"
#include "foundation/win_inet_http.h"
#include "platform/kernel/kernel.h"
#include "platform/ui/ui.h"
#include "support/fake_online_context.h"
#include "support/program_folder.h"
#include "support/provider_defaults.h"
#include "support/provider_process.h"
#include "support/test_env.h"

namespace fs = std::filesystem;
using kalvar::test::DownloadLeftovers;
using kalvar::test::EmptyFolder;
using kalvar::test::FakeOnlineContext;
using kalvar::test::FolderState;
using kalvar::test::ProgramDir;
using kalvar::test::ProviderDefaults;
using kalvar::test::ProviderProcess;
using kalvar::test::ReadFile;
using kalvar::test::RecordedRequest;
using kalvar::test::RefusedArchive;
using kalvar::test::RefusedOnEveryPath;
using kalvar::test::SourcePath;
using kalvar::test::StaleStagingFolder;
using kalvar::test::WithProviderKeys;
using kalvar::test::WriteArchive;
using kalvar::test::WriteFile;

namespace {

const TTextDBLookup Text(84);

// ------------------------------------------------------------ HTTP dates

TEST(ParseHttpDate, ReadsTheThreeFormsOfHttp) {
  struct Case {
    const char* text;
    int year, month, day, hour, min, sec;
  } cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", 1994, 11, 6, 8, 49, 37},
      {"Date: Sun, 06 Nov 1994 08:49:37 GMT", 1994, 11, 6, 8, 49, 37},
      {"sun, 06 nov 1994 08:49:37 gmt", 1994, 11, 6, 8, 49, 37},
      // RFC 850: the two-digit year at most 50 years ahead, else a century back.
      {"Sunday, 06-Nov-94 08:49:37 GMT", 1994, 11, 6, 8, 49, 37},
      {"Friday, 06-Nov-26 08:49:37 GMT", 2026, 11, 6, 8, 49, 37},
      {"Date: Thursday, 01-Jan-04 00:00:00 GMT", 2004, 1, 1, 0, 0, 0},
      {"Friday, 06-Nov-76 08:49:37 GMT", 2076, 11, 6, 8, 49, 37},
      {"Friday, 06-Nov-77 08:49:37 GMT", 1977, 11, 6, 8, 49, 37},
      // asctime, with and without a label.
      {"Sun Nov  6 08:49:37 1994", 1994, 11, 6, 8, 49, 37},
      {"Date: Sun Nov  6 08:49:37 1994", 1994, 11, 6, 8, 49, 37},
      {"Sat Feb 29 23:59:60 2020", 2020, 2, 29, 23, 59, 59},
      // The weekday is not read: a server may name it in its own words.
      {"So, 06 Nov 1994 08:49:37 GMT", 1994, 11, 6, 8, 49, 37},
      {"Foo, 06 Nov 1994 08:49:37 GMT", 1994, 11, 6, 8, 49, 37},
      {"Date: Mi, 09-Nov-94 08:49:37 GMT", 1994, 11, 9, 8, 49, 37},
      {"Dö Nov  6 08:49:37 1994", 1994, 11, 6, 8, 49, 37},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TDateTime value = 0;
    ASSERT_NO_THROW(value = ParseHttpDate(c.text, 2026));
    EXPECT_DOUBLE_EQ(value, EncodeDateTime(c.year, c.month, c.day, c.hour, c.min, c.sec));
  }
}

TEST(ParseHttpDate, RefusesWhatIsNoDate) {
  for (const char* text :
       {"", "kein Datum", "Sun, 06 Foo 1994 08:49:37 GMT", "Sun, 31 Feb 1994 08:49:37 GMT",
        "Sun, 06 Nov 1994 24:00:00 GMT", "Sun, 06 Nov 1994", "Sun, 06 Nov 994 08:49:37 GMT",
        "Sun, 06 Nov 1994 08:49:xx GMT", "Sun Nov  6 08:49:37",
        "Sun, 99999999999 Nov 1994 08:49:37 GMT", "Date:"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(ParseHttpDate(text, 2026), EHttpDateError);
  }
}

// ------------------------------------------------------------ the jobs' frame

std::string Utc(time_t t, const char* format) {
  char buf[80];
  struct tm tm;
  gmtime_r(&t, &tm);
  strftime(buf, sizeof buf, format, &tm);
  return buf;
}

class AfterConnectJobs : public ::testing::Test {
 protected:
  void SetUp() override {
    EmptyFolder(ProgramDir());
    SetUI(&ui);
  }
  void TearDown() override {
    SetUI(nullptr);
    ResetClock();
    HttpDebugEnabled = false;
  }

  // The provider with the test's accounts and an installation pointed at it.
  void Start(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = WithProviderKeys(
        {"--base", "/kalvar/", "--account", "demo geheim ISDN-Flat", "--account", "neu geheim 0"});
    args.insert(args.end(), extra.begin(), extra.end());
    provider = std::make_unique<ProviderProcess>(args);
    ProviderDefaults()
        .InfoURL(provider->HttpsUrl("/kalvar/"), true)
        .Keys()
        .Anmeldung("Provider=1\n")
        .Load(ProgramDir(), *provider);
    ctx = std::make_unique<FakeOnlineContext>();
    ctx->settings.CommonSettings()->LandISOCode = "DE";
    ctx->user.ID = "demo";
    ctx->user.Passwd = "geheim";
    ctx->user.TarifID = "ISDN-Flat";
    ctx->connection.TableVersion = EncodeDateTime(2004, 3, 1, 12, 0, 0);
  }

  // The next case of a table: no boxes and no log lines yet, and only its
  // fault rule ("" none) in force.
  bool NextCase(const std::string& fault) {
    ui.Clear();
    ctx->log.Clear();
    return provider->ClearFaults() && (fault.empty() || provider->AddFault(fault));
  }

  // The computer's clock this far from the true time.
  void ClockOff(double minutes) {
    SetClock({nullptr, [minutes] { return RealNowLocal() + minutes / (24 * 60); }});
  }

  std::vector<RecordedRequest> RequestsTo(const std::string& name) const {
    return provider->Requests("/kalvar/" + name);
  }
  std::vector<std::string> Leftovers() const { return DownloadLeftovers(ProgramDir()); }
  // The provider published its table an hour ago.
  void PublishedAnHourAgo() {
    const time_t then = std::time(nullptr) - 3600;
    struct utimbuf times {
      then, then
    };
    ASSERT_EQ(utime((provider->Dir() + "/site/timetable/timetable.zip").c_str(), &times), 0);
  }

  ScriptedUI ui;
  std::unique_ptr<ProviderProcess> provider;
  std::unique_ptr<FakeOnlineContext> ctx;
};

// ------------------------------------------------------------ clock check

TEST_F(AfterConnectJobs, ClockCheckAsksOnlyWhenMoreThanFiveMinutesOff) {
  Start();
  const time_t now = std::time(nullptr);
  struct Case {
    const char* name;
    double offMinutes;
    bool noClockMessage;
    std::string fault;
    int answer;  // 0: no box expected
    int32_t code;
    std::string logged;
  } cases[] = {
      {"6 minutes ahead, Abort hangs up", 6, false, "", IDABORT, 5, Text(71)},
      {"6 minutes behind, Ignore stays online", -6, false, "", IDIGNORE, 0, Text(38)},
      {"4 minutes off", 4, false, "", 0, 0, ""},
      {"6 minutes off with a tariff that does not mind", 6, true, "", 0, 0,
       "Die Abweichung kann beim vorliegenden Tarif ignoriert werden."},
      {"RFC 850 date of this year", 0, false,
       "match=servertime body=\"" + Utc(now, "%A, %d-%b-%y %H:%M:%S GMT") + "\"", 0, 0, ""},
      {"asctime date, 6 minutes ahead", 6, false,
       "match=servertime body=\"" + Utc(now, "%a %b %e %H:%M:%S %Y") + "\"", IDIGNORE, 0, Text(38)},
      {"no Date header", 6, false, "match=servertime nodate", 0, 0, Text(76)},
      {"a body that is no date", 6, false, "match=servertime body=\"kein Datum\"", 0, 0, Text(83)},
      {"a reply beyond any date line's size", 0, false,
       "match=servertime body=\"Sun, 06 Nov 1994 08:49:37 GMT\r\n" + std::string(70000, 'x') + "\"",
       0, 0, "Fehlermeldung: " + std::to_string(ERROR_INTERNET_OPERATION_CANCELLED)},
      {"server error", 6, false, "match=servertime status=500", 0, 0,
       "Bei der Kontaktaufnahme mit dem Server ist ein Fehler aufgetreten. Fehlermeldung: 500"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(NextCase(c.fault));
    ClockOff(c.offMinutes);
    ctx->connection.NoClockMessage = c.noClockMessage;
    if (c.answer) ui.PushAnswer(c.answer);

    EXPECT_EQ(GetServerTime(*ctx), c.code);
    const auto boxes = ui.Boxes();
    ASSERT_EQ(boxes.size(), c.answer ? 1u : 0u);
    if (c.answer) {
      EXPECT_EQ(boxes[0].flags & 0xFF, MB_ICONEXCLAMATION | MB_ABORTRETRYIGNORE);
      EXPECT_EQ(boxes[0].caption, "Norlit Kalvar");
      EXPECT_NE(boxes[0].text.find("Zeit des Anmeldeservers (GMT)"), std::string::npos);
    }
    if (!c.logged.empty()) {
      EXPECT_TRUE(ctx->log.Has(c.logged)) << c.logged;
    }
    EXPECT_EQ(ctx->statusTexts.back(), Text(80));
  }
}

TEST_F(AfterConnectJobs, ClockCorrectedAfterRetryAsksForARerank) {
  Start();
  std::atomic<double> off{7};
  SetClock({nullptr, [&off] { return RealNowLocal() + off.load() / (24 * 60); }});
  ui.OnMessageBox = [&off](const ScriptedUI::Box&) {
    off = 0;  // the user sets the clock right, then chooses Retry
    return IDRETRY;
  };
  int32_t code = -1;
  EXPECT_TRUE(CheckServerTimeJob(*ctx, code));
  EXPECT_EQ(code, 1);
  EXPECT_EQ(ui.Boxes().size(), 1u);
  EXPECT_EQ(RequestsTo("servertime").size(), 2u);
}

// ------------------------------------------------------------ dial-in table

TEST_F(AfterConnectJobs, DialInTableIsNotFetchedAgainWhenUnchanged) {
  Start();
  PublishedAnHourAgo();
  // A pool table of an earlier table must not be read with the new one.
  WriteFile(ProgramDir() + "pooltable.dat", "alt");

  EXPECT_EQ(DownloadDialInTable(*ctx), 1);
  EXPECT_TRUE(fs::is_regular_file(ProgramDir() + "timetable.dat"));
  EXPECT_FALSE(fs::exists(ProgramDir() + "pooltable.dat"));
  EXPECT_TRUE(fs::is_regular_file(ProgramDir() + "timetable.zip"));
  EXPECT_TRUE(Leftovers().empty());
  EXPECT_TRUE(ctx->log.Has(Text(91)));

  EXPECT_EQ(DownloadDialInTable(*ctx), 0);
  const auto requests = RequestsTo("de/timetable.zip");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_FALSE(requests[0].HasHeader("If-Modified-Since"));
  EXPECT_NE(requests[0].target.find("?produktid=ISDN-Flat&provider=1&user=demo&ver="),
            std::string::npos);
  EXPECT_NE(requests[0].target.find("&ttver=30121899000000&intver=01032004120000&rand="),
            std::string::npos);
  EXPECT_EQ(requests[1].Header("If-Modified-Since"),
            tWinInetHttp::FormatHttpDate(GetFileDateTime(ProgramDir() + "timetable.zip")));
  EXPECT_TRUE(ui.Boxes().empty());
  EXPECT_EQ(ctx->statusTexts.back(), Text(34));
}

TEST_F(AfterConnectJobs, ArchiveStampIsSentInUtc) {
  // Three hours east of Greenwich, so local time and UTC differ.
  const std::string oldTz = getenv("TZ") ? getenv("TZ") : "";
  setenv("TZ", "KLV-3", 1);
  tzset();
  Start();
  const std::string archive = ProgramDir() + "timetable.zip";
  WriteFile(archive, "alt");
  const time_t stamp = 1078142400;  // 1 March 2004, 12:00:00 UTC
  struct utimbuf times {
    stamp, stamp
  };
  ASSERT_EQ(utime(archive.c_str(), &times), 0);
  const std::string query = BuildDialInTableQuery(*ctx, archive);
  if (oldTz.empty())
    unsetenv("TZ");
  else
    setenv("TZ", oldTz.c_str(), 1);
  tzset();
  EXPECT_NE(query.find("&ttver=01032004120000&intver="), std::string::npos) << query;
}

TEST_F(AfterConnectJobs, DialInTableBringsItsPoolTable) {
  Start({"--timetable", SourcePath("scripts/demo/timetable-modem.txt")});
  EXPECT_EQ(DownloadDialInTable(*ctx), 1);
  EXPECT_TRUE(fs::is_regular_file(ProgramDir() + "timetable.dat"));
  EXPECT_TRUE(fs::is_regular_file(ProgramDir() + "pooltable.dat"));
}

TEST_F(AfterConnectJobs, ABrokenDialInTableIsNotKept) {
  Start();
  PublishedAnHourAgo();
  struct Case {
    const char* name;
    const char* fault;
    std::string box;
  } cases[] = {
      {"not an archive", "match=timetable.zip body=kaputt count=1", Text(92)},
      {"empty body", "match=timetable.zip empty count=1", Text(73)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui.Clear();
    ASSERT_TRUE(provider->AddFault(c.fault));
    ui.PushAnswer(IDCANCEL);
    EXPECT_EQ(DownloadDialInTable(*ctx), 5);
    ASSERT_EQ(ui.Boxes().size(), 1u);
    EXPECT_EQ(ui.Boxes()[0].text, c.box);
    EXPECT_EQ(ui.Boxes()[0].flags & 0xFF, MB_ICONEXCLAMATION | MB_RETRYCANCEL);
    EXPECT_FALSE(fs::exists(ProgramDir() + "timetable.zip"));
    EXPECT_FALSE(fs::exists(ProgramDir() + "timetable.dat"));
    EXPECT_TRUE(Leftovers().empty());
  }
  // The next check asks unconditionally and gets a good copy.
  EXPECT_EQ(DownloadDialInTable(*ctx), 1);
  const auto requests = RequestsTo("de/timetable.zip");
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_FALSE(requests[2].HasHeader("If-Modified-Since"));

  // Retry fetches again at once.
  fs::remove(ProgramDir() + "timetable.zip");
  ASSERT_TRUE(provider->AddFault("match=timetable.zip body=kaputt count=1"));
  ui.PushAnswer(IDRETRY);
  int32_t code = -1;
  EXPECT_TRUE(CheckDialInTableJob(*ctx, code));
  EXPECT_EQ(code, 1);
  EXPECT_EQ(RequestsTo("de/timetable.zip").size(), 5u);

  // A server error is only logged.
  ASSERT_TRUE(provider->AddFault("match=timetable.zip status=500 count=1"));
  EXPECT_EQ(DownloadDialInTable(*ctx), 0);
  EXPECT_TRUE(ctx->log.Has("Einwahltabelle ist ein Fehler aufgetreten. Fehlermeldung: 500"));
}

TEST_F(AfterConnectJobs, ARefusedArchiveKeepsTheTablesAndTheArchiveDate) {
  Start();
  PublishedAnHourAgo();
  ASSERT_EQ(DownloadDialInTable(*ctx), 1);
  // The stored archive is older than the one the provider publishes.
  const time_t twoHoursAgo = std::time(nullptr) - 7200;
  struct utimbuf times {
    twoHoursAgo, twoHoursAgo
  };
  ASSERT_EQ(utime((ProgramDir() + "timetable.zip").c_str(), &times), 0);
  const std::string archiveDate =
      tWinInetHttp::FormatHttpDate(GetFileDateTime(ProgramDir() + "timetable.zip"));
  const std::string site = provider->Dir() + "/site/timetable/";
  const std::string table = ReadFile(site + "timetable.dat");
  const std::string published = ReadFile(site + "timetable.zip");
  std::vector<RefusedArchive> cases = RefusedOnEveryPath(table);
  for (const RefusedArchive& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(NextCase(""));
    WriteArchive(site + "timetable.zip", c.entries);
    PublishedAnHourAgo();
    const auto before = FolderState(ProgramDir());
    const std::string stale = StaleStagingFolder(ProgramDir());
    ui.PushAnswer(IDCANCEL);
    EXPECT_EQ(DownloadDialInTable(*ctx), 5);
    ASSERT_EQ(ui.Boxes().size(), 1u);
    EXPECT_EQ(ui.Boxes()[0].text, Text(92));
    EXPECT_TRUE(ctx->log.Has(c.reason)) << c.reason;
    EXPECT_FALSE(ctx->log.Has(Text(91)));
    // Nothing replaced, the archive's date included; the staging folders are gone.
    EXPECT_EQ(FolderState(ProgramDir()), before);
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_EQ(RequestsTo("de/timetable.zip").back().Header("If-Modified-Since"), archiveDate);
  }
  // So the next check still asks for the provider's table, and takes a good one.
  WriteFile(site + "timetable.zip.new", published);
  fs::rename(site + "timetable.zip.new", site + "timetable.zip");
  PublishedAnHourAgo();
  EXPECT_EQ(DownloadDialInTable(*ctx), 1);
  EXPECT_EQ(ReadFile(ProgramDir() + "timetable.zip"), published);
}

// ------------------------------------------------------------ tariff check

TEST_F(AfterConnectJobs, ChangedTariffIsTakenOverAndAnnounced) {
  Start();
  HttpDebugEnabled = true;
  ctx->user.TarifID = "Modem-Minute";
  int32_t code = -1;
  EXPECT_TRUE(CheckTariffJob(*ctx, code));
  EXPECT_EQ(code, 1);
  EXPECT_EQ(ctx->reportedTariffs, std::vector<std::string>{"ISDN-Flat"});
  EXPECT_TRUE(ctx->log.Has("Alter Tarif: Modem-Minute - Neuer Tarif: ISDN-Flat"));

  const auto requests = provider->Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/kalvar/tarifinfo");
  EXPECT_EQ(requests[0].auth, "valid");
  EXPECT_EQ(requests[0].body, "username=demo&passwort=geheim");
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(requests[1].method, "GET");
  EXPECT_EQ(requests[1].path, "/kalvar/de/tarif.dat");
  EXPECT_TRUE(requests[1].body.empty());

  const auto boxes = ui.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find("Ihr neuer Tarif \"Norlit Flat ISDN\""), std::string::npos);
  EXPECT_EQ(boxes[0].flags & 0xFF, MB_OK);
  EXPECT_EQ(ctx->statusTexts.back(), Text(33));
  // The dumps hold the request and the reply, never the password.
  const std::string asked = ReadFile(ProgramDir() + "tarifcheckfrage.txt");
  EXPECT_NE(asked.find("/kalvar/tarifinfo?"), std::string::npos);
  EXPECT_NE(asked.find("auth="), std::string::npos);
  const std::string answer = ReadFile(ProgramDir() + "tarifcheckanswer.txt");
  EXPECT_NE(answer.find("Errorcode: 200"), std::string::npos);
  EXPECT_EQ(answer.find("geheim"), std::string::npos);

  // The same tariff (in other letters) changes nothing and fetches nothing.
  ui.Clear();
  ctx->user.TarifID = "isdn-flat";
  EXPECT_EQ(CheckTariff(*ctx), 0);
  EXPECT_EQ(RequestsTo("de/tarif.dat").size(), 1u);
  EXPECT_TRUE(ui.Boxes().empty());
  EXPECT_EQ(ctx->reportedTariffs.size(), 1u);
}

TEST_F(AfterConnectJobs, AccessDataWithUmlautsReachTheProviderAsTyped) {
  Start({"--account", "Müller Straße ISDN-Flat"});
  ctx->user.ID = "Müller";
  ctx->user.Passwd = "Straße";
  EXPECT_EQ(CheckTariff(*ctx), 0);
  EXPECT_TRUE(ui.Boxes().empty());
  EXPECT_FALSE(ctx->log.Has(Text(57)));
  const auto requests = RequestsTo("tarifinfo");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, "username=M%FCller&passwort=Stra%DFe");
}

TEST_F(AfterConnectJobs, TariffCheckErrorsAskTheUser) {
  Start();
  struct Case {
    const char* name;
    std::string user, password, tariff, fault;
    std::vector<int> answers;
    int32_t code;
    size_t checks;    // tariff requests made
    std::string box;  // the first box's text ("" none)
    std::string logged;
  } cases[] = {
      {"tariff 0, Ignore", "neu", "geheim", "ISDN-Flat", "", {IDIGNORE}, 3, 1, Text(53), Text(54)},
      {"rejected access data, Retry then Cancel",
       "demo",
       "falsch",
       "ISDN-Flat",
       "",
       {IDRETRY, IDCANCEL},
       5,
       2,
       Text(57),
       Text(57)},
      {"unreadable reply, Ignore",
       "demo",
       "geheim",
       "ISDN-Flat",
       "match=tarifinfo body=kaputt",
       {IDIGNORE},
       3,
       1,
       "",
       Text(61)},
      {"server error",
       "demo",
       "geheim",
       "ISDN-Flat",
       "match=tarifinfo status=500",
       {},
       0,
       1,
       "",
       "Bei der Prüfung der Tarifkennung ist ein Fehler aufgetreten. Fehlermeldung: 500"},
      {"changed, description missing",
       "demo",
       "geheim",
       "DSL-Flat",
       "match=tarif.dat status=404",
       {IDOK},
       1,
       1,
       Format(Text(49), {"ISDN-Flat"}),
       Text(42).substr(0, 40)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(NextCase(c.fault));
    const size_t before = RequestsTo("tarifinfo").size();
    ctx->user.ID = c.user;
    ctx->user.Passwd = c.password;
    ctx->user.TarifID = c.tariff;
    for (int a : c.answers) ui.PushAnswer(a);

    int32_t code = -1;
    EXPECT_EQ(CheckTariffJob(*ctx, code), c.code != 3 && c.code != 5);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(RequestsTo("tarifinfo").size() - before, c.checks);
    const auto boxes = ui.Boxes();
    EXPECT_EQ(boxes.size(), c.answers.size());
    if (!c.box.empty() && !boxes.empty()) {
      EXPECT_EQ(boxes[0].text, c.box);
    }
    EXPECT_TRUE(ctx->log.Has(c.logged)) << c.logged;
  }
}

// ------------------------------------------------------------ the chain

TEST_F(AfterConnectJobs, ChainKeepsTheRerankOfANewTable) {
  Start();
  ctx->state.JobsPending = true;
  RunAfterConnectJobs(*ctx);
  EXPECT_FALSE(ctx->state.JobsPending);
  EXPECT_TRUE(ctx->state.JobsDone);
  EXPECT_EQ(ctx->mainThreadRuns, 1);  // the update check
  // The new table asked for a re-rank; the tariff check that followed had nothing to say.
  EXPECT_EQ(ctx->posted, std::vector<WPARAM>{1});
  EXPECT_EQ(RequestsTo("servertime").size(), 1u);
  EXPECT_EQ(RequestsTo("de/timetable.zip").size(), 1u);
  EXPECT_EQ(RequestsTo("tarifinfo").size(), 1u);
  EXPECT_TRUE(ui.Boxes().empty());
  EXPECT_EQ(ctx->status, "");

  // Once per run.
  RunAfterConnectJobs(*ctx);
  EXPECT_EQ(ctx->posted.size(), 1u);
}

TEST_F(AfterConnectJobs, ChainStopsWhenTheUserHangsUp) {
  Start();
  ClockOff(6);
  ui.PushAnswer(IDABORT);
  ctx->state.JobsPending = true;
  RunAfterConnectJobs(*ctx);
  EXPECT_EQ(ctx->posted, std::vector<WPARAM>{5});
  EXPECT_EQ(RequestsTo("servertime").size(), 1u);
  EXPECT_TRUE(RequestsTo("de/timetable.zip").empty());
  EXPECT_TRUE(RequestsTo("tarifinfo").empty());
}

TEST_F(AfterConnectJobs, SwitchOfflineEndsTheChainAtAnOpenBox) {
  Start();
  ClockOff(6);
  // The box stays open until the hang-up closes it.
  ui.PushAnswer(ScriptedUI::kHoldUntilCancelled);
  std::thread hangUp([this] {
    for (int i = 0; i < 3000 && ui.Boxes().empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ctx->active = false;
    ctx->cancel.Cancel();
  });
  ctx->state.JobsPending = true;
  RunAfterConnectJobs(*ctx);
  hangUp.join();
  EXPECT_EQ(ui.Boxes().size(), 1u);
  EXPECT_TRUE(ctx->posted.empty());
  EXPECT_TRUE(RequestsTo("de/timetable.zip").empty());
  EXPECT_TRUE(RequestsTo("tarifinfo").empty());
}

TEST_F(AfterConnectJobs, RetryAfterTheSwitchOfflineDoesNotAskAgain) {
  Start();
  ClockOff(6);
  // The user chose Retry just as the connection went.
  ui.OnMessageBox = [this](const ScriptedUI::Box&) {
    ctx->active = false;
    return IDRETRY;
  };
  ctx->state.JobsPending = true;
  RunAfterConnectJobs(*ctx);
  EXPECT_EQ(ui.Boxes().size(), 1u);
  EXPECT_EQ(RequestsTo("servertime").size(), 1u);
  EXPECT_TRUE(ctx->posted.empty());
  EXPECT_TRUE(RequestsTo("tarifinfo").empty());
}

}  // namespace
