// The maintenance dial-in against its real peers: the page dials the support
// number through a real controller and kalvar-rasd, then the jobs fetch the
// dial-in table, check the tariff and look for an update at kalvar-provider.
#include "services/noteinwahl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dial_in_table_fixtures.h"
#include "engine/dialer_all_settings.h"
#include "engine/dialer_common_settings.h"
#include "engine/dialer_con_control.h"
#include "engine/dialer_pbk_manager.h"
#include "engine/dialer_ras_connector.h"
#include "engine/dialer_settings.h"
#include "foundation/dialer_defs.h"
#include "foundation/dialer_sync.h"
#include "foundation/text_db_client.h"
#include "platform/kernel/kernel.h"
#include "platform/messages/messages.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"
#include "services/update_dialog.h"
#include "services/update_mgr.h"
#include "support/capture_log.h"
#include "support/dial_program_folder.h"
#include "support/program_folder.h"
#include "support/provider_defaults.h"
#include "support/provider_process.h"
#include "support/rasd_process.h"
#include "support/test_env.h"
#include "support/update_test_support.h"

namespace fs = std::filesystem;
using kalvar::test::CaptureLog;
using kalvar::test::DownloadLeftovers;
using kalvar::test::EmptyFolder;
using kalvar::test::FolderState;
using kalvar::test::FreshUpdateFolders;
using kalvar::test::HeadlessUpdateDialog;
using kalvar::test::MakeDialProgramFolder;
using kalvar::test::ProviderDefaults;
using kalvar::test::ProviderProcess;
using kalvar::test::RasdProcess;
using kalvar::test::ReadFile;
using kalvar::test::RecordedRequest;
using kalvar::test::RefusedArchive;
using kalvar::test::RefusedOnEveryPath;
using kalvar::test::StaleStagingFolder;
using kalvar::test::WithProviderKeys;
using kalvar::test::WriteArchive;
using kalvar::test::WriteFile;

namespace {

// Yields the program's own message for an entry number, so the expectations below follow the text
// database instead of repeating its wording.
const TTextDBLookup Text(84);

// The last status of a run whose jobs all went through. A failed run ends with kFailed and the
// text of the step that stopped it, for instance kFailed + Text(96) after an unusable table.
const std::string kSuccess = "Wartungsaufgaben erfolgreich ausgeführt.";
const std::string kFailed = "Ein Fehler ist aufgetreten: ";

// The service account answers on 0222, the customer's DSL account only with
// its own password; numbers starting 0111 are busy.
const char kRasdConfig[] =
    "[devices]\n"
    "ISDN-Adapter=isdn,2\n"
    "Standardmodem=modem\n"
    "PPPoE-Adapter=pppoe\n"
    "[accounts]\n"
    "service=servicepw\n"
    "pre(A*)demo@suf=geheim\n"
    "[default]\n"
    "answer=0\nstep=0\nclose=0\nrecv_rate=0\nsend_rate=0\nauth=accounts\n"
    "[number 0111*]\n"
    "result=busy\n";

// The program folder stays the same for the whole test process (the program
// keeps its folder once asked), with the hook library that its entry names.
const std::string& ProgramDir() {
  static const std::string dir = MakeDialProgramFolder();
  return dir;
}

// Gives a test two ways in: MakePage with Click dials through the real line and then runs the
// jobs, while Handler runs the jobs without dialing. Both need StartProvider first, since it loads
// the support numbers and the service URLs. What the code reports is collected in log, status,
// buttons and ui.
class Noteinwahl : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMainThread();
    // The folder outlives a single test, so tables and archives of the test before have to go. The
    // hook library is spared because MakeDialProgramFolder runs once per process and would not
    // bring it back.
    EmptyFolder(ProgramDir(), {"libHooklib.so"});
    FreshUpdateFolders();
    SetUI(&ui);
    SetUpdateDialog(&dialog);
    GlobalDialerMode = dmISDN;
    // The ISDN test looks for the bare number 0222 in the log, so no Amtziffer may be left over
    // from stored settings.
    DialerGlobalModeSettings.SetAmtziffer(dmISDN, "");

    // Loaded before it is changed, so that the other stored settings survive the Save. Land picks
    // the numbers: "Deutschland=D" in the provider's defaults leads to the D_ entries.
    // DialAttempts shows up in the log as "Nr. 1 von 3".
    TDialerCommonSettings common;
    common.Load();
    common.Land = "Deutschland";
    common.LandISOCode = "DE";
    common.DialAttempts = 3;
    common.Save();

    user.ID = "demo";
    user.Passwd = "geheim";
    user.TarifID = "ISDN-Flat";
    RASDef_TRASUserList list;
    // The list owns a copy. Later changes to user leave the stored account alone, which lets the
    // tariff test look at the two separately.
    list.Add(std::make_unique<RASDef_TRASUser>(user));
    list.SaveUsers(cDialDef_BasicPath());
  }
  void TearDown() override {
    // The page goes before the controller, whose raw pointer it was given, and the controller goes
    // before the daemon it dials through. Dialog and UI are unhooked here because they are members
    // and die with the fixture.
    page.reset();
    ctrl.reset();
    FreeDialerTimer();
    rasd.Stop();
    SetUpdateDialog(nullptr);
    SetUI(nullptr);
    GlobalDialerMode = dmISDN;
    TRegistry().DeleteKey(cDialDef_BasicPath());
  }

  // The provider (no newer build unless the test offers one) and an
  // installation that points at it; numbers are the support numbers for
  // Germany.
  void StartProvider(std::vector<std::string> extra = {}, const std::string& numbers = "D_1=0222") {
    // The extra arguments go last on purpose: a test that offers an update adds a second
    // KalvarUpdate entry after the "0 0" one, and the later entry is the one that counts.
    std::vector<std::string> args =
        WithProviderKeys({"--base", "/kalvar/", "--account", "demo geheim ISDN-Flat", "--account",
                          "neu geheim 0", "--update", "KalvarUpdate 0 0 KalvarSetup.exe"});
    args.insert(args.end(), extra.begin(), extra.end());
    // May be called again within a test. The new process is up before the assignment ends the old
    // one, and its request list starts empty. The defaults are loaded again after it because they
    // contain the URLs of this process.
    provider = std::make_unique<ProviderProcess>(args);
    ProviderDefaults()
        .InfoURL(provider->HttpsUrl("/kalvar/"), true)
        .Keys()
        .Update()
        .Anmeldung(
            "Provider=1\nUserID=service\nPasswort=servicepw\nDSLPraefix=pre\nDSLSuffix=@suf\n")
        .More("[Länderkennungen]\nDeutschland=D\nÖsterreich=A\n[Einwahlnummern]\n" + numbers +
              "\nA_1=0223\n")
        .Load(ProgramDir(), *provider);
  }

  // A controller with its devices, as the dialer object holds it, and the page
  // lent to the options dialog.
  void MakePage(TDialerMode mode) {
    ASSERT_TRUE(rasd.Start(kRasdConfig));
    GlobalDialerMode = mode;
    ctrl = std::make_unique<TDialCtrl_Controller>(&log, nullptr);
    auto* ras = static_cast<DialCon_TRASConnector*>(ctrl->Connector);
    // These names must match the [devices] section of kRasdConfig; a renamed device there has to
    // be renamed here too.
    ras->ISDN1Device = "ISDN-Adapter";
    ras->ModemDevice = "Standardmodem";
    ras->DSLDevice = "PPPoE-Adapter";
    ras->SaveSettings();
    // The page works on the fixture's user through the pointer, not on a copy: the DSL test
    // changes the password after this and expects the next Click to dial with it.
    page = std::make_unique<TNoteinwahlPage>(&log, &user);
    page->SetController(ctrl.get(), mode);
    page->OnStatus = [this](const std::string& t) { status.push_back(t); };
    page->OnButtonEnabled = [this](bool e) { buttons.push_back(e); };
  }

  // The jobs alone, on a line of their own (the provider is on loopback).
  std::unique_ptr<TWartungsOnlineHandler> Handler() {
    // A new handler per call, so nothing is carried from one run to the next except what went to
    // disk, the registry or the shared user. The status texts are appended to the same list the
    // page uses.
    return std::make_unique<TWartungsOnlineHandler>(
        &log, [this](const std::string& t) { status.push_back(t); }, &user);
  }

  // Covers all requests since this provider started. A test that makes several runs has to compare
  // the count before and after, not the total.
  std::vector<RecordedRequest> RequestsTo(const std::string& name) const {
    return provider->Requests("/kalvar/" + name);
  }
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const auto& b : ui.Boxes()) texts.push_back(b.text);
    return texts;
  }
  std::vector<std::string> Leftovers() const { return DownloadLeftovers(ProgramDir()); }
  // Reads into a fresh list, so the answer reflects the files as they are now. A load that
  // succeeds but brings no tables counts as a failure.
  bool TablesLoad() {
    RASDef_TConnectionList tables;
    std::string message;
    return tables.LoadDialInTables(message) && tables.Count() > 0;
  }
  // The installer runs as a process of its own and leaves this file behind, so a caller has to
  // wait for it to appear.
  bool Ran() const { return fs::exists(ProgramDir() + "update-installed.txt"); }

  ScriptedUI ui;
  HeadlessUpdateDialog dialog;
  CaptureLog log;
  RASDef_TRASUser user;
  RasdProcess rasd;
  std::unique_ptr<ProviderProcess> provider;
  std::unique_ptr<TDialCtrl_Controller> ctrl;
  std::unique_ptr<TNoteinwahlPage> page;
  std::vector<std::string> status;
  std::vector<bool> buttons;
};

// ------------------------------------------------------------ the page's run

TEST_F(Noteinwahl, IsdnDialsTheSupportNumberAndFetchesANewTableUnconditionally) {
  StartProvider();
  MakePage(dmISDN);
  // The table is gone, the archive of an earlier download is still there: a
  // conditional request would get nothing.
  WriteFile(ProgramDir() + "timetable.zip", "alt");
  // Confirms the starting point: the leftover archive alone does not make up for the missing
  // table.
  EXPECT_FALSE(TablesLoad());
  EXPECT_TRUE(page->ButtonEnabled());

  page->Click();

  // The support number with the service account of "Default.ini"; the
  // connection stays up.
  EXPECT_TRUE(log.Has("Wartungseinwahl gestartet."));
  EXPECT_TRUE(log.Has("wählt Nummer 0222 im Wahlversuch Nr. 1 von 3."));
  EXPECT_TRUE(ctrl->IsOnline());
  EXPECT_FALSE(page->ButtonEnabled());
  // A single change, to disabled: the button stays off while the line is up. A failed dial would
  // add a second entry, true.
  EXPECT_EQ(buttons, std::vector<bool>{false});

  const auto tables = RequestsTo("de/timetable.zip");
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_FALSE(tables[0].HasHeader("If-Modified-Since"));
  EXPECT_NE(tables[0].target.find("?produktid=ISDN-Flat&provider=1&user=demo&ver="),
            std::string::npos);
  // Without a table the version sent is the zero date of TDateTime, 30 Dec 1899, with comma and
  // colons percent-encoded, and internal version 0.
  EXPECT_NE(tables[0].target.find("&ttver=Sat%2C+30+Dec+1899+00%3A00%3A00+GMT&intver=0"),
            std::string::npos)
      << tables[0].target;
  EXPECT_EQ(tables[0].target.find("&rand="), std::string::npos);
  EXPECT_TRUE(TablesLoad());
  EXPECT_TRUE(Leftovers().empty());

  const auto tariff = RequestsTo("tarifinfo");
  ASSERT_EQ(tariff.size(), 1u);
  EXPECT_EQ(tariff[0].auth, "valid");
  EXPECT_EQ(tariff[0].body, "username=demo&passwort=geheim");
  EXPECT_EQ(RequestsTo("update/kalvarupdate.upi").size(), 1u);

  // The dial's texts, then the jobs' steps.
  ASSERT_GE(status.size(), 6u);
  // The number of dial texts before "Verbunden" is left open, so the list is compared from its
  // end. After it come table fetch, table done, tariff check, update check and the closing text.
  const std::vector<std::string> jobs(status.end() - 6, status.end());
  EXPECT_EQ(jobs, (std::vector<std::string>{"Verbunden", Text(90), Text(95), Text(32), Text(35),
                                            kSuccess}));
  // The streamed part is evaluated only when the expectation fails, so indexing the first box is
  // fine although the list is normally empty.
  EXPECT_TRUE(ui.Boxes().empty()) << BoxTexts()[0];
}

// DSL does not use the service account. The line knows the name built from prefix, account ID and
// suffix, "pre(A*)demo@suf", with the customer's password "geheim".
TEST_F(Noteinwahl, DslDialsWithTheAccountsOwnAccessData) {
  StartProvider();
  MakePage(dmDSL);
  EXPECT_EQ(page->Explanation(), GetDBText(71, 1));
  page->Click();
  EXPECT_TRUE(log.Has("Benutzer demo (Wartungseinwahl) wählt Nummer D im Wahlversuch Nr. 1"));
  EXPECT_TRUE(ctrl->IsOnline());
  EXPECT_EQ(status.back(), kSuccess);

  // Another password is refused by the line: the account's own is what was used.
  ctrl->Disconnect();
  // Disconnect may return before the line is down. Messages are served meanwhile so that the
  // hang-up can finish, for at most 500 x 20 ms = 10 s.
  for (int i = 0; i < 500 && ctrl->IsOnline(); ++i) WaitAndProcessMessages(20);
  ASSERT_FALSE(ctrl->IsOnline());
  user.Passwd = "falsch";
  status.clear();
  buttons.clear();
  page->Click();
  EXPECT_FALSE(ctrl->IsOnline());
  // rfind with position 0 tests for a prefix; the error text after it comes from the dialer and is
  // left open.
  EXPECT_EQ(status.back().rfind("Einwahl war nicht erfolgreich! Fehlermeldung: ", 0), 0u);
}

TEST_F(Noteinwahl, FailedDialLeavesTheButtonUsable) {
  // Both numbers match "0111*" and are busy, so moving on to the second number cannot rescue the
  // dial.
  StartProvider({}, "D_1=01110\nD_2=01111");
  MakePage(dmAnalog);
  EXPECT_EQ(page->Explanation(), GetDBText(71, 0));
  page->Click();
  EXPECT_FALSE(ctrl->IsOnline());
  EXPECT_EQ(buttons, (std::vector<bool>{false, true}));
  EXPECT_TRUE(page->ButtonEnabled());
  ASSERT_FALSE(status.empty());
  const std::string failed = "Einwahl war nicht erfolgreich! Fehlermeldung: ";
  EXPECT_EQ(status.back().rfind(failed, 0), 0u);
  EXPECT_GT(status.back().size(), failed.size());  // the dialer's error text follows
  EXPECT_TRUE(log.Has("Wartungseinwahl gescheitert, nicht verbunden."));
  // The provider on loopback could be reached without a line, so an empty list proves that the
  // jobs were not started after the failed dial.
  EXPECT_TRUE(provider->Requests().empty());
}

// ------------------------------------------------------------ the jobs

TEST_F(Noteinwahl, ABadTableReplyKeepsTheOldTables) {
  StartProvider();
  // A good table from an earlier download.
  ASSERT_TRUE(Handler()->DownloadDialInTable());
  // Kept as the state that each bad reply must leave untouched, the table as well as the archive
  // it came from.
  const std::string table = ReadFile(ProgramDir() + "timetable.dat");
  const std::string archive = ReadFile(ProgramDir() + "timetable.zip");
  // statusText is the entry number of the step's failure text. It is 96 when a reply came but was
  // unusable and 94 when the server refused the file. Each fault has count=1, so it is used up by
  // its own case and the next one starts with a working server.
  struct Case {
    const char* name;
    const char* fault;
    int statusText;
    std::string box;
    std::vector<std::string> logged;
  } cases[] = {
      {"empty reply", "match=timetable.zip empty count=1", 96, Text(73), {Text(72), Text(73)}},
      {"not an archive",
       "match=timetable.zip body=kaputt count=1",
       96,
       Text(97),
       {Text(46), Text(92)}},
      {"not on the server",
       "match=timetable.zip status=404 count=1",
       94,
       Text(51),
       {"Einwahltabelle ist ein Fehler aufgetreten. Fehlermeldung: 404"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui.Clear();
    log.Clear();
    status.clear();
    // The provider runs through all cases, so its request list keeps growing; only an unchanged
    // count shows that no tariff check followed.
    const size_t tariffChecks = RequestsTo("tarifinfo").size();
    ASSERT_TRUE(provider->AddFault(c.fault));
    EXPECT_FALSE(Handler()->Run());
    EXPECT_EQ(status, (std::vector<std::string>{Text(90), Text(c.statusText),
                                                kFailed + Text(c.statusText)}));
    ASSERT_EQ(ui.Boxes().size(), 1u);
    EXPECT_EQ(ui.Boxes()[0].text, c.box);
    EXPECT_EQ(ui.Boxes()[0].caption, "Norlit Kalvar");
    // The low byte holds the button set and the icon: 0x30 for the exclamation mark plus 0 for OK.
    // Higher flags are left out of the comparison.
    EXPECT_EQ(ui.Boxes()[0].flags & 0xFF, MB_ICONEXCLAMATION | MB_OK);
    for (const std::string& l : c.logged) EXPECT_TRUE(log.Has(l)) << l;
    EXPECT_EQ(ReadFile(ProgramDir() + "timetable.dat"), table);
    EXPECT_EQ(ReadFile(ProgramDir() + "timetable.zip"), archive);
    EXPECT_TRUE(Leftovers().empty());
    // The run stops at the first failure.
    EXPECT_EQ(RequestsTo("tarifinfo").size(), tariffChecks);
  }
}

TEST_F(Noteinwahl, ARefusedArchiveKeepsTheTablesAndTheArchive) {
  StartProvider();
  // Puts a good table and archive in place first, so that a refused one has something it could
  // damage.
  ASSERT_TRUE(Handler()->DownloadDialInTable());
  const std::string site = provider->Dir() + "/site/timetable/";
  const std::string table = ReadFile(site + "timetable.dat");
  // The shared cases are joined by one particular to this path: a readable archive with a good
  // table is still refused as a whole when it carries a file that does not belong to the table.
  std::vector<RefusedArchive> cases = RefusedOnEveryPath(table);
  cases.insert(
      cases.end(),
      {
          {"the program itself beside the table",
           {{"timetable.dat", table}, {"kalvar", "#!/bin/sh\n"}},
           "Das Archiv enthält die Datei \"kalvar\", die nicht zur Einwahltabelle gehört."},
      });
  for (const RefusedArchive& c : cases) {
    SCOPED_TRACE(c.name);
    ui.Clear();
    log.Clear();
    status.clear();
    WriteArchive(site + "timetable.zip", c.entries);
    // Taken before the stale staging folder is made. Equality afterwards therefore demands two
    // things: nothing was replaced, and the old staging folder was cleared along with the new one.
    const auto before = FolderState(ProgramDir());
    const std::string stale = StaleStagingFolder(ProgramDir());
    EXPECT_FALSE(Handler()->DownloadDialInTable());
    EXPECT_EQ(status, std::vector<std::string>{Text(96)});
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{Text(97)});
    EXPECT_TRUE(log.Has(c.reason)) << c.reason;
    EXPECT_TRUE(log.Has(Text(92)));
    // Nothing replaced; the staging folders are gone.
    EXPECT_EQ(FolderState(ProgramDir()), before);
    EXPECT_FALSE(fs::exists(stale));
  }
}

TEST_F(Noteinwahl, TariffCheckTakesANewTariffOverAndFailsWithoutAPassword) {
  StartProvider();
  {
    RASDef_TRASUserList list;
    list.LoadUsers(cDialDef_BasicPath());
    // SetUp stored "ISDN-Flat", which is also the expected result. Storing another tariff first
    // makes the check at the end prove that the change was really written.
    list.FindUser("demo")->TarifID = "Modem-Minute";
    list.SaveUsers(cDialDef_BasicPath());
  }
  struct Case {
    const char* name;
    std::string id, stored, tariff;
    std::vector<std::pair<bool, std::string>> prompt;  // the user's answer to the password prompt
    bool ok;
    std::string sent;  // the request body ("" none made)
    std::string logged;
  } cases[] = {
      {"changed tariff",
       "demo",
       "geheim",
       "Modem-Minute",
       {},
       true,
       "username=demo&passwort=geheim",
       "Wartungseinwahl: Tarifwechsel wurde erkannt. Alter Tarif: Modem-Minute - Neuer Tarif: "
       "ISDN-Flat"},
      {"no stored password, typed one used for this request",
       "demo",
       "",
       "ISDN-Flat",
       {{true, "geheim"}},
       true,
       "username=demo&passwort=geheim",
       ""},
      {"no stored password, prompt cancelled",
       "demo",
       "",
       "ISDN-Flat",
       {{false, ""}},
       false,
       "",
       ""},
      {"tariff 0",
       "neu",
       "geheim",
       "ISDN-Flat",
       {},
       false,
       "username=neu&passwort=geheim",
       "Wartungseinwahl: " + Text(53)},
      {"access data refused",
       "demo",
       "falsch",
       "ISDN-Flat",
       {},
       false,
       "username=demo&passwort=falsch",
       "Wartungseinwahl: " + Text(57)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui.Clear();
    log.Clear();
    status.clear();
    user.ID = c.id;
    user.Passwd = c.stored;
    user.TarifID = c.tariff;
    for (const auto& [accept, value] : c.prompt) ui.PushInput(accept, value);
    const size_t before = RequestsTo("tarifinfo").size();
    EXPECT_EQ(Handler()->CheckTariff(), c.ok);
    const auto requests = RequestsTo("tarifinfo");
    // One request per case at most. A cancelled prompt must stop the check before anything is
    // sent, hence no request for an empty body.
    ASSERT_EQ(requests.size() - before, c.sent.empty() ? 0u : 1u);
    if (!c.sent.empty()) {
      EXPECT_EQ(requests.back().body, c.sent);
    }
    // The password prompt appears exactly as often as it was scripted, so it stays away when a
    // password is stored.
    EXPECT_EQ(ui.Inputs().size(), c.prompt.size());
    EXPECT_EQ(user.Passwd, c.stored);  // a typed password serves this request only
    EXPECT_EQ(user.TarifID, c.ok ? "ISDN-Flat" : c.tariff);
    if (!c.logged.empty()) {
      EXPECT_TRUE(log.Has(c.logged)) << c.logged;
    }
    EXPECT_TRUE(ui.Boxes().empty());
    EXPECT_TRUE(RequestsTo("de/tarif.dat").empty());
  }
  // The new tariff reached the stored account list.
  RASDef_TRASUserList stored;
  stored.LoadUsers(cDialDef_BasicPath());
  ASSERT_NE(stored.FindUser("demo"), nullptr);
  EXPECT_EQ(stored.FindUser("demo")->TarifID, "ISDN-Flat");

  // In a run, the cancelled prompt ends it with its own text.
  user.ID = "demo";
  user.Passwd = "";
  // The table download comes first in a run and succeeds here, so the prompt is reached and its
  // cancellation is what ends the run.
  ui.PushInput(false);
  status.clear();
  auto handler = Handler();
  EXPECT_FALSE(handler->Run());
  EXPECT_EQ(status.back(), kFailed + "Tarifprüfung nicht möglich: Kein Passwort eingegeben.");
  // The failing step reports its own text first; the run then repeats it behind kFailed as the
  // last status.
  EXPECT_EQ(status[status.size() - 2], "Tarifprüfung nicht möglich: Kein Passwort eingegeben.");
}

TEST_F(Noteinwahl, FoundUpdateIsOfferedAndItsInstallerStarted) {
  // Same build as in the test for declined updates, but with the second number 1, which makes the
  // update compulsory.
  StartProvider({"--update", "KalvarUpdate 3 1 KalvarSetup.exe"});
  EXPECT_TRUE(Handler()->Run());
  EXPECT_EQ(status.back(), kSuccess);
  // The dialog with its own texts, and a Cancel even for a compulsory update.
  ASSERT_EQ(dialog.shown.size(), 1u);
  const TUpdateDialogParams& p = dialog.shown[0];
  EXPECT_EQ(p.ProgramName, "KalvarUpdate");
  EXPECT_EQ(p.ServerFolderURL, provider->HttpsUrl("/kalvar/update"));
  EXPECT_EQ(p.Status, 100);
  EXPECT_TRUE(p.Caption.empty() && p.TitleText.empty() && p.NormalText.empty() &&
              p.ForceText.empty());
  EXPECT_TRUE(TUDM_KleinerDlgModel(p, nullptr).CancelEnabled());
  EXPECT_TRUE(log.Has(Text(88)));
  EXPECT_TRUE(log.Has(Text(89)));
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{
                            "Bitte beenden Sie den Norlit Kalvar jetzt, damit der Updatevorgang "
                            "abgeschlossen werden kann."});
  // The started installer is not waited for by the run, so its trace is polled for, at most 1500 x
  // 20 ms = 30 s.
  for (int i = 0; i < 1500 && !Ran(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(Ran()) << "the installer did not run";
}

TEST_F(Noteinwahl, DeclinedOrFailedUpdateFailsTheRun) {
  // Declined.
  StartProvider({"--update", "KalvarUpdate 3 0 KalvarSetup.exe"});
  dialog.cancel = true;
  EXPECT_FALSE(Handler()->Run());
  // Declining counts as a failed update step, reported with the step's own text, but without a
  // box, since the user made the choice.
  EXPECT_EQ(status.back(), kFailed + Text(35));
  EXPECT_TRUE(ui.Boxes().empty());

  // The download fails once; Retry opens the dialog again for the same folder.
  StartProvider({"--update", "KalvarUpdate 3 0 KalvarSetup.exe", "--fault",
                 "match=kalvarsetup.exe status=500 count=1"});
  dialog.cancel = false;
  dialog.shown.clear();
  // Queued before the call because the box is answered from the script while CheckForProgramUpdate
  // runs. The fault has count=1, so the second download gets through.
  ui.PushAnswer(IDRETRY);
  EXPECT_TRUE(Handler()->CheckForProgramUpdate());
  ASSERT_EQ(dialog.shown.size(), 2u);
  EXPECT_EQ(dialog.shown[1].ServerFolderURL, dialog.shown[0].ServerFolderURL);
  // At least one: the successful second try may add a box of its own. The failure box is the
  // first, as the declined run left none behind.
  ASSERT_GE(ui.Boxes().size(), 1u);
  EXPECT_EQ(ui.Boxes()[0].text, Text(79));
  EXPECT_EQ(ui.Boxes()[0].flags & 0xFF, MB_ICONEXCLAMATION | MB_RETRYCANCEL);
  EXPECT_TRUE(log.Has("Herunterladen des Updates gescheitert! Fehlermeldung: 500"));

  // The update server cannot be asked.
  StartProvider({"--fault", "match=kalvarupdate.upi status=503"});
  // The boxes of the retry are still recorded and would spoil the exact count below. The fault of
  // this provider has no count, so it is not used up by one request.
  ui.Clear();
  status.clear();
  EXPECT_FALSE(Handler()->Run());
  EXPECT_EQ(status.back(), kFailed + Text(35));
  ASSERT_EQ(ui.Boxes().size(), 1u);
  // Compared as a prefix; the reason after "503 - " is left open.
  const std::string box =
      "Bei der Suche nach einem Update für den Norlit Kalvar ist ein Fehler aufgetreten.\n"
      "Fehlermeldung: 503 - ";
  EXPECT_EQ(ui.Boxes()[0].text.rfind(box, 0), 0u) << ui.Boxes()[0].text;
  EXPECT_TRUE(log.Has("Fehler bei der Updateprüfung. Fehlermeldung: 503"));
}

}  // namespace
