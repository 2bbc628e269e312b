// The sign-up's download of the dial-in table against a real provider server:
// a good archive replaces the tables, one that holds other files or tables
// that do not load changes nothing in the program folder.
#include "services/anmelde_exchange.h"

#include <gtest/gtest.h>
#include <utime.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dial_in_table_fixtures.h"
#include "engine/dialer_all_settings.h"
#include "engine/dialer_common_settings.h"
#include "engine/dialer_pbk_manager.h"
#include "foundation/dialer_defs.h"
#include "foundation/text_db_client.h"
#include "platform/messages/messages.h"
#include "platform/ui/ui.h"
#include "services/abort_handler.h"
#include "support/capture_log.h"
#include "support/program_folder.h"
#include "support/provider_defaults.h"
#include "support/provider_process.h"
#include "support/test_env.h"

namespace fs = std::filesystem;
using kalvar::test::ArchiveEntry;
using kalvar::test::CaptureLog;
using kalvar::test::DownloadLeftovers;
using kalvar::test::EmptyFolder;
using kalvar::test::FolderState;
using kalvar::test::ProgramDir;
using kalvar::test::ProviderDefaults;
using kalvar::test::ProviderProcess;
using kalvar::test::ReadFile;
using kalvar::test::RefusedArchive;
using kalvar::test::RefusedOnEveryPath;
using kalvar::test::StaleStagingFolder;
using kalvar::test::WithProviderKeys;
using kalvar::test::WriteArchive;
using kalvar::test::WriteFile;

namespace {

// Expected messages are looked up by number here, so most checks compare with the stored wording
// instead of a copy of it.
const TTextDBLookup Text(87);

// The wizard around the exchange: nothing to show here.
class QuietHost : public TAnmeldeExchangeHost {
 public:
  void ShowPage(int) override {}
  void SetEndPage(const std::string&, const std::string&, const std::string&, const std::string&,
                  int) override {}
  void AbortEnd() override {}
  void RestoreAbortQuestion() override {}
  void SetEinwahlText(const std::string&) override {}
  void SetProgressPosition(int) override {}
  // The one callback that does real work. The leading :: reaches the platform's function; without
  // it the method would call itself without end.
  void ProcessMessages() override { ::ProcessMessages(); }
  void Pause(DWORD) override {}
};

// GoogleTest builds a new fixture for each test, so SetUp starts a provider, settings and exchange
// of its own every time. The checks then read what the exchange left behind: message boxes in ui,
// lines in log, requests recorded by the provider and files in the program folder.
class AnmeldeExchange : public ::testing::Test {
 protected:
  void SetUp() override {
    EmptyFolder(ProgramDir());
    SetUI(&ui);
    // Session 4711 belongs to demo, 4712 to frei. The second password has a space and an
    // ampersand, so its typed form differs from its form-encoded one, which the dump test needs.
    provider = std::make_unique<ProviderProcess>(
        WithProviderKeys({"--base", "/kalvar/", "--account", "demo geheim ISDN-Flat", "--account",
                          "frei \"ge heim&1\" ISDN-Flat", "--session", "4711 demo geheim",
                          "--session", "4712 frei \"ge heim&1\""}));
    ProviderDefaults()
        .InfoURL(provider->HttpsUrl("/kalvar/"), true)
        .Keys()
        .Anmeldung("Provider=1\n")
        .Load(ProgramDir(), *provider);
    settings = std::make_unique<TAllSettings>();
    settings->CommonSettings()->LandISOCode = "DE";
    // The exchange works on the fixture's own objects: tests set the SessionID in settings after
    // this point and SessionCheck uses it, and the account it obtains appears in user.
    exchange = std::make_unique<TAnmeldeExchange>(host, &log, *settings, aborter, user);
  }
  void TearDown() override {
    // The exchange goes first, while the objects it was given still exist. The UI pointer and the
    // debug switch are globals and would otherwise carry over into the next test.
    exchange.reset();
    SetUI(nullptr);
    HttpDebugEnabled = false;
  }

  // The next case: no boxes and no log lines yet, only its fault rule in force.
  void NextCase(const std::string& fault) {
    // The provider's recorded requests are not cleared here, so counts from RequestsTo keep
    // growing through a test. A failed ASSERT leaves just this helper, not the calling test.
    ui.Clear();
    log.Clear();
    ASSERT_TRUE(provider->ClearFaults());
    if (!fault.empty()) {
      ASSERT_TRUE(provider->AddFault(fault));
    }
  }
  std::vector<kalvar::test::RecordedRequest> RequestsTo(const std::string& name) const {
    return provider->Requests("/kalvar/" + name);
  }

  ScriptedUI ui;
  QuietHost host;
  CaptureLog log;
  abort_TAborter aborter{0};
  RASDef_TRASUser user;
  std::unique_ptr<ProviderProcess> provider;
  std::unique_ptr<TAllSettings> settings;
  // Declared last so that it is destroyed first, even if TearDown did not reset it.
  std::unique_ptr<TAnmeldeExchange> exchange;
};

TEST_F(AnmeldeExchange, TableDownloadTakesOnlyTablesThatLoad) {
  const std::string site = provider->Dir() + "/site/timetable/";
  const std::string table = ReadFile(site + "timetable.dat");
  // Both originals are read before the loop overwrites the served archive; this one is put back
  // for the successful download at the end.
  const std::string published = ReadFile(site + "timetable.zip");
  // An earlier table and its archive, fetched two hours ago.
  WriteFile(ProgramDir() + "timetable.dat", table);
  // Plain text that matches no served archive, so a replacement cannot go unnoticed.
  WriteFile(ProgramDir() + "timetable.zip", "das alte Archiv");
  const time_t twoHoursAgo = std::time(nullptr) - 7200;
  struct utimbuf times {
    twoHoursAgo, twoHoursAgo
  };
  ASSERT_EQ(utime((ProgramDir() + "timetable.zip").c_str(), &times), 0);
  WriteFile(ProgramDir() + "registry.db", "store");

  std::vector<RefusedArchive> cases = RefusedOnEveryPath(table);
  // Both added cases carry the good table as well, so the refusal has to come from the second
  // entry and must cover the whole archive.
  cases.insert(cases.end(), {
                                {"the registry store",
                                 {{"timetable.dat", table}, {"registry.db", "boese"}},
                                 "Das Archiv enthält die Datei \"registry.db\", die nicht zur "
                                 "Einwahltabelle gehört."},
                                {"a name that climbs out",
                                 {{"timetable.dat", table}, {"../timetable.dat", "boese"}},
                                 "Das Archiv enthält den unzulässigen Pfad \"../timetable.dat\"."},
                            });
  for (const RefusedArchive& c : cases) {
    SCOPED_TRACE(c.name);
    log.Clear();
    WriteArchive(site + "timetable.zip", c.entries);
    // The snapshot has to come before the stale staging folder is created. The later comparison
    // then holds only if the download has removed that folder too; with the two lines swapped, a
    // correct cleanup would look like a change.
    const auto before = FolderState(ProgramDir());
    const std::string stale = StaleStagingFolder(ProgramDir());
    std::string error;
    EXPECT_FALSE(exchange->DownloadDialInTable(error));
    // rfind with start position 0 can match only at the very beginning, so this is a prefix test.
    // The specific reason follows somewhere after the prefix.
    EXPECT_EQ(error.rfind(Text(198) + " ", 0), 0u) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_TRUE(log.Has(c.reason));
    // Text(197) is the line that the successful download below does log.
    EXPECT_FALSE(log.Has(Text(197)));
    // Nothing replaced, the archive's date included: the next after-connect
    // check must not be told that its table is current.
    EXPECT_EQ(FolderState(ProgramDir()), before);
    EXPECT_FALSE(fs::exists(stale));
  }

  // The provider's own archive (with its password) replaces table and archive.
  WriteFile(site + "timetable.zip.new", published);
  // The rename puts the complete file in place in one step, so the server cannot read a
  // half-written archive.
  fs::rename(site + "timetable.zip.new", site + "timetable.zip");
  std::string error;
  EXPECT_TRUE(exchange->DownloadDialInTable(error)) << error;
  EXPECT_EQ(ReadFile(ProgramDir() + "timetable.zip"), published);
  EXPECT_TRUE(log.Has(Text(197)));
  EXPECT_TRUE(DownloadLeftovers(ProgramDir()).empty());
  RASDef_TConnectionList tables;
  std::string message;
  // Matching archive bytes do not show that the table is usable, so the program's own loader has
  // to accept it.
  EXPECT_TRUE(tables.LoadDialInTables(message)) << message;
}

TEST_F(AnmeldeExchange, SessionReplyWithoutBothAccessDataAsksAboutItsFormat) {
  const std::string unexpected =
      "Bei der automatischen Konfiguration der Anmeldedaten ist ein Fehler aufgetreten.\r\n"
      "Die Fehlermeldung lautet: \r\nDie Antwort des Servers hat nicht das erwartete Format. "
      "Der Vorgang wird abgebrochen.";
  settings->InternalSettings()->SessionID = "4711";
  struct Case {
    const char* name;
    const char* reply;
    int answer;
    int32_t result;
  } cases[] = {
      {"no password, Retry", "username=demo\r\n", IDRETRY, TAnmeldeExchange::srRetry},
      {"an empty password, Abort", "username=demo\r\npasswd=\r\n", IDCANCEL,
       TAnmeldeExchange::srGiveUp},
      {"no user name, box closed", "passwd=geheim\r\n", 0, TAnmeldeExchange::srGiveUp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NextCase(std::string("match=checksession body=\"") + c.reply + "\"");
    // An answer of 0 scripts nothing, which stands for a box closed without a choice and has to
    // end in srGiveUp, just like IDCANCEL.
    if (c.answer) ui.PushAnswer(c.answer);
    EXPECT_EQ(exchange->SessionCheck(), c.result);
    // ASSERT, because the next line indexes the first box.
    ASSERT_EQ(ui.Boxes().size(), 1u);
    EXPECT_EQ(ui.Boxes()[0].text, unexpected);
    EXPECT_TRUE(
        log.Has("ist ein Fehler aufgetreten: Die Antwort des Servers hat nicht das "
                "erwartete Format."));
  }
  // The repeated request gets the whole session.
  NextCase("");
  EXPECT_EQ(exchange->SessionCheck(), TAnmeldeExchange::srSuccess);
  EXPECT_EQ(user.ID, "demo");
  EXPECT_EQ(user.Passwd, "geheim");
  EXPECT_TRUE(ui.Boxes().empty());
}

TEST_F(AnmeldeExchange, ServerTimeFailureAsksBeforeTheTariffIsPosted) {
  // With count=1 the fault hits one request, so the second call gets a real server time without
  // clearing the rule.
  NextCase("match=servertime status=500 count=1");
  ui.PushAnswer(IDRETRY);
  std::string reply;
  EXPECT_EQ(exchange->TariffInfo("demo", "geheim", reply), TAnmeldeExchange::srRetry);
  ASSERT_EQ(ui.Boxes().size(), 1u);
  EXPECT_EQ(ui.Boxes()[0].text, Text(134));
  // The logged line has a value in place of %s, so the comparison stops just before the
  // placeholder.
  EXPECT_TRUE(log.Has(Text(133).substr(0, Text(133).find("%s"))));
  EXPECT_TRUE(RequestsTo("tarifinfo").empty());
  EXPECT_TRUE(reply.empty());

  // Asked again: the clock first, then the post.
  EXPECT_EQ(exchange->TariffInfo("demo", "geheim", reply), TAnmeldeExchange::srSuccess);
  const auto clock = RequestsTo("servertime");
  const auto posts = RequestsTo("tarifinfo");
  // One clock request failed and one succeeded, but there is a single post. The sequence numbers
  // then show that the post followed the second clock request.
  ASSERT_EQ(clock.size(), 2u);
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_LT(clock[1].seq, posts[0].seq);
  EXPECT_NE(reply.find("ISDN-Flat"), std::string::npos) << reply;

  // The box closed otherwise gives up.
  NextCase("match=servertime status=500 count=1");
  EXPECT_EQ(exchange->TariffInfo("demo", "geheim", reply), TAnmeldeExchange::srGiveUp);
  // Still the one post from the successful call above, so the failed attempt added none.
  EXPECT_EQ(RequestsTo("tarifinfo").size(), 1u);
}

TEST_F(AnmeldeExchange, EmptyTableArchiveIsRefusedAndWritesNothing) {
  NextCase("match=timetable.zip empty");
  const auto before = FolderState(ProgramDir());
  std::string error;
  EXPECT_FALSE(exchange->DownloadDialInTable(error));
  // The whole error is compared: unlike a refused archive, an empty one gets no Text(198) prefix.
  EXPECT_EQ(error, Text(142));
  EXPECT_TRUE(log.Has(Text(142)));
  EXPECT_EQ(FolderState(ProgramDir()), before);
}

TEST_F(AnmeldeExchange, DumpsHideThePasswordTypedAndEncoded) {
  // Switched on before the first request, so that the session dumps are written as well.
  HttpDebugEnabled = true;
  const std::string password = "ge heim&1";
  settings->InternalSettings()->SessionID = "4712";
  ASSERT_EQ(exchange->SessionCheck(), TAnmeldeExchange::srSuccess);
  ASSERT_EQ(user.Passwd, password);
  std::string reply;
  ASSERT_EQ(exchange->TariffInfo("frei", password, reply), TAnmeldeExchange::srSuccess);
  // Form encoding turns the space into + and the ampersand into %26, so "ge heim&1" is sent as
  // "ge+heim%261".
  ASSERT_EQ(RequestsTo("tarifinfo").back().body, "username=frei&passwort=ge+heim%261");
  // A reply that repeats the password outside any "passwort=".
  NextCase("match=tarifinfo body=\"Unbekannt: ge heim&1 (ge+heim%261)\"");
  ASSERT_EQ(exchange->TariffInfo("frei", password, reply), TAnmeldeExchange::srSuccess);
  for (const char* name : {"SessionID_Frage.txt", "SessionID_Antwort.txt", "WizardTarif_Frage.txt",
                           "WizardTarif_Antwort.txt"}) {
    SCOPED_TRACE(name);
    const std::string dump = ReadFile(ProgramDir() + name);
    // A dump without content would pass the search below without proving anything.
    EXPECT_FALSE(dump.empty());
    // Fragments also catch a password that is masked in part. Hiding it only up to the space would
    // leave "heim&1", and stopping at the encoded ampersand would leave "%261".
    for (const char* part : {"heim", "&1", "%261"})
      EXPECT_EQ(dump.find(part), std::string::npos) << part << " in\n" << dump;
  }
}

}  // namespace
