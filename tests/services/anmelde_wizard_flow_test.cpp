// The sign-up wizard's flow and its provider exchange against a real provider
// server and a real dial-up service: the access data check, the prepared
// session, the failures, the stored account and the debug dumps.
#include "services/anmelde_wizard_flow.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "anmelde_test_peers.h"
#include "engine/dialer_all_settings.h"
#include "engine/dialer_common_settings.h"
#include "engine/dialer_con_control.h"
#include "engine/dialer_ras_connector.h"
#include "engine/dialer_settings.h"
#include "foundation/dialer_defs.h"
#include "foundation/dialer_msgs.h"
#include "foundation/dialer_sync.h"
#include "foundation/reg_hdl.h"
#include "foundation/text_db_client.h"
#include "platform/kernel/kernel.h"
#include "platform/messages/messages.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"
#include "support/capture_log.h"
#include "support/dial_program_folder.h"
#include "support/provider_process.h"
#include "support/rasd_process.h"
#include "support/test_env.h"

namespace fs = std::filesystem;
using kalvar::test::AnmeldePeers;
using kalvar::test::CaptureLog;
using kalvar::test::kAnmeldeSession;
using kalvar::test::ProviderProcess;
using kalvar::test::RasdProcess;
using kalvar::test::ReadFile;
using kalvar::test::WriteFile;

namespace {

// Walks a TAnmeldeWizardFlow through its pages without a window: a test fills the view's fields,
// presses Weiter and reads back the page number, the labels, the recorded boxes and what was
// stored. The fixture starts the peers first and builds the flow only in Open, so a test can store
// accounts, a session or changed settings beforehand. Boxes take their answers from a queue filled
// in advance. What the provider received is read from its recorded requests, and the final outcome
// from modalResult together with ExecuteResult.
const TTextDBLookup Text(87);

// The controls as plain fields; what the flow showed is recorded.
class FakeView : public TAnmeldeWizardView {
 public:
  std::vector<int> panels;
  std::map<std::string, std::string> labels;
  std::string einwahl, shownID, shownPassword;
  std::string user, password;
  // Both boxes start ticked, so a test that says nothing about them gets its password stored.
  bool savePassword = true, showAccSave = true;
  bool back = false, next = false;
  int nextKind = 0, modalResult = 0;
  std::function<void()> onProcess;

  void ShowPanel(int Page) override { panels.push_back(Page); }
  void SetButtons(bool Back, bool Next, int NextKind, bool) override {
    back = Back;
    next = Next;
    // A kind of 0 leaves the last one standing, so a test reads the latest kind that was really
    // set, such as 3 on the end page.
    if (NextKind) nextKind = NextKind;
  }
  void SetLabel(const std::string& Name, const std::string& T) override { labels[Name] = T; }
  void SetEinwahlText(const std::string& T) override { einwahl = T; }
  void SetProgressPosition(int) override {}
  void ShowAccount(const std::string& ID, const std::string& P) override {
    shownID = ID;
    shownPassword = P;
  }
  void FocusUserEntry() override {}
  std::string UserEntry() const override { return user; }
  std::string PasswordEntry() const override { return password; }
  bool SavePasswordTicked() const override { return savePassword; }
  bool ShowAccSavePasswordTicked() const override { return showAccSave; }
  // Runs the real message queue and then the hook. The leading :: is needed: the plain name would
  // find this member and call itself without end.
  void ProcessMessages() override {
    ::ProcessMessages();
    if (onProcess) onProcess();
  }
  void CloseModal(int R) override { modalResult = R; }
};

class AnmeldeWizardFlow : public ::testing::Test {
 protected:
  // When the peers do not start, the fatal failure skips the test body, but TearDown still runs;
  // flow is then null and reset does nothing.
  void SetUp() override { ASSERT_TRUE(peers.Start()); }
  void TearDown() override {
    // The flow holds plain pointers to the log and the connection control inside peers, so it has
    // to go before they are stopped.
    flow.reset();
    peers.Stop();
  }
  void Open() {
    flow = std::make_unique<TAnmeldeWizardFlow>(view, &log, peers.ctrl.get());
    flow->InitPause = 0;
    // Picks the first page: 0 normally, 1 when a session is stored. StoreSession therefore has to
    // come before Open.
    flow->FirstShow();
  }
  // Access data through the entry page.
  void Enter(const std::string& user, const std::string& password) {
    view.user = user;
    view.password = password;
    // From the welcome page this takes two presses, 0 to 2 and then the check; from page 2 only
    // the second. The ASSERT below ends just this helper, not the calling test, which then goes on
    // to its own checks.
    if (flow->CurrentPage() == 0) flow->Weiter();
    ASSERT_EQ(flow->CurrentPage(), 2);
    flow->Weiter();
  }
  AnmeldePeers peers;
  // References into peers, which must stay declared above them because members are initialised in
  // order of declaration.
  ScriptedUI& ui = peers.ui;
  CaptureLog& log = peers.log;
  FakeView view;
  std::unique_ptr<TAnmeldeWizardFlow> flow;
};

TEST_F(AnmeldeWizardFlow, AccessCheckStoresTheAccountOverAnExistingOneOfTheSameName) {
  // Stored before in other letter case: updated, not duplicated.
  RASDef_TRASUserList before;
  auto old = std::make_unique<RASDef_TRASUser>();
  old->ID = "DEMO";
  old->Passwd = "alt";
  // Differs from the provider's "ISDN-Flat", so the check at the end shows that the tariff was
  // overwritten along with the password.
  old->TarifID = "alt";
  before.Add(std::move(old));
  before.SaveUsers(cDialDef_BasicPath());
  HttpDebugEnabled = true;

  Open();
  EXPECT_EQ(flow->CurrentPage(), 0);
  Enter("demo", "geheim");
  EXPECT_EQ(flow->CurrentPage(), 13);
  EXPECT_EQ(view.labels["LBEndeTitel"], Text(124));
  EXPECT_EQ(view.labels["LBEndeText"], Text(125));
  EXPECT_EQ(view.nextKind, 3);
  EXPECT_TRUE(ui.Boxes().empty());
  EXPECT_TRUE(fs::is_regular_file(peers.Dir() + "timetable.dat"));
  EXPECT_TRUE(peers.ctrl->IsOnline());  // the dial-in stays up

  // The server's clock first, then the signed POST with the form.
  const auto tariff = peers.RequestsTo("tarifinfo");
  // Fatal on purpose: the lines below index the first request.
  ASSERT_EQ(tariff.size(), 1u);
  EXPECT_EQ(tariff[0].method, "POST");
  EXPECT_EQ(tariff[0].body, "username=demo&passwort=geheim");
  EXPECT_EQ(tariff[0].Header("Content-Type"), "application/x-www-form-urlencoded");
  ASSERT_EQ(peers.RequestsTo("servertime").size(), 1u);
  EXPECT_LT(peers.RequestsTo("servertime")[0].seq, tariff[0].seq);
  peers.ExpectSafeDumps({"WizardTarif_Frage.txt", "WizardTarif_Antwort.txt"});

  flow->Weiter();
  EXPECT_EQ(view.modalResult, 4);
  EXPECT_EQ(flow->ExecuteResult(view.modalResult), 1);
  RASDef_TRASUserList after;
  after.LoadUsers(cDialDef_BasicPath());
  ASSERT_EQ(after.Count(), 1);
  EXPECT_EQ(after.Items(0)->ID, "DEMO");  // the entry found is updated, its name kept
  EXPECT_EQ(after.Items(0)->Passwd, "geheim");
  EXPECT_EQ(after.Items(0)->TarifID, "ISDN-Flat");
  // Scrambled in the store.
  EXPECT_NE(RegReadString(HKEY_CURRENT_USER, cDialDef_BasicPath() + "\\users\\DEMO\\Passwd", ""),
            "geheim");
  std::string newUser;
  RASDef_TRASUserList::LoadNewUser(cDialDef_BasicPath(), newUser);
  // The new user's name is kept as typed, although the account itself goes on under "DEMO".
  EXPECT_EQ(newUser, "demo");
}

TEST_F(AnmeldeWizardFlow, UntickedPasswordIsStoredEmpty) {
  Open();
  // The check itself still runs with "geheim" and reaches page 13; only the stored copy is left
  // empty.
  view.savePassword = false;
  Enter("demo", "geheim");
  ASSERT_EQ(flow->CurrentPage(), 13);
  flow->Weiter();
  EXPECT_EQ(view.modalResult, 4);
  RASDef_TRASUserList after;
  after.LoadUsers(cDialDef_BasicPath());
  ASSERT_EQ(after.Count(), 1);
  EXPECT_EQ(after.Items(0)->ID, "demo");
  EXPECT_EQ(after.Items(0)->Passwd, "");
}

TEST_F(AnmeldeWizardFlow, WrongPasswordReturnsToTheEntryPageWithTheEntriesKept) {
  Open();
  Enter("demo", "falsch");
  EXPECT_EQ(flow->CurrentPage(), 2);
  ASSERT_EQ(ui.Boxes().size(), 1u);
  EXPECT_EQ(ui.Boxes()[0].text, Text(129));
  EXPECT_EQ(view.user, "demo");
  EXPECT_TRUE(view.back && view.next);
  // A refused password is not a failed run: the flow stays on page 2 and can be tried again,
  // unlike the failed POST further down, which sets Failed.
  EXPECT_FALSE(flow->Failed());
  // Corrected, the second try goes through on the same connection.
  view.password = "geheim";
  flow->Weiter();
  EXPECT_EQ(flow->CurrentPage(), 13);
  EXPECT_EQ(view.labels["LBEndeTitel"], Text(124));
}

TEST_F(AnmeldeWizardFlow, EmptyEntryAsksForBoth) {
  Open();
  Enter("demo", "");
  EXPECT_EQ(flow->CurrentPage(), 2);
  ASSERT_EQ(ui.Boxes().size(), 1u);
  EXPECT_EQ(ui.Boxes()[0].text, Text(109));
  EXPECT_TRUE(view.back && view.next);
  // The empty password is caught before any tariff request goes out.
  EXPECT_TRUE(peers.RequestsTo("tarifinfo").empty());
}

TEST_F(AnmeldeWizardFlow, PreparedSessionIsUsedOnce) {
  peers.StoreSession(kAnmeldeSession);
  HttpDebugEnabled = true;
  Open();
  EXPECT_EQ(flow->CurrentPage(), 1);
  // One press runs both exchanges, the session check and then the tariff request, with nothing
  // typed into the view.
  flow->Weiter();
  EXPECT_EQ(flow->CurrentPage(), 12);
  EXPECT_EQ(view.shownID, "demo");
  EXPECT_EQ(view.shownPassword, "geheim");
  ASSERT_EQ(peers.RequestsTo("checksession").size(), 1u);
  peers.ExpectSafeDumps({"SessionID_Frage.txt", "SessionID_Antwort.txt", "WizardTarif_Frage.txt",
                         "WizardTarif_Antwort.txt"});
  flow->Weiter();
  EXPECT_EQ(view.modalResult, 4);
  EXPECT_EQ(peers.StoredSession(), "");
  RASDef_TRASUserList after;
  after.LoadUsers(cDialDef_BasicPath());
  ASSERT_EQ(after.Count(), 1);
  EXPECT_EQ(after.Items(0)->Passwd, "geheim");
}

TEST_F(AnmeldeWizardFlow, FailedSessionIsClearedToo) {
  peers.StoreSession("ffffffffffffffffffffffffffffffff");
  Open();
  ASSERT_EQ(flow->CurrentPage(), 1);
  ui.PushAnswer(IDRETRY);  // the unknown session: asked again, then the box is closed
  flow->Weiter();
  // One queued answer makes two requests and two boxes: IDRETRY answers the first box, and the
  // second finds the queue empty and counts as closed.
  EXPECT_EQ(peers.RequestsTo("checksession").size(), 2u);
  ASSERT_EQ(ui.Boxes().size(), 2u);
  EXPECT_NE(ui.Boxes()[0].text.find("Die Antwort des Servers hat nicht das erwartete Format."),
            std::string::npos);
  EXPECT_EQ(flow->CurrentPage(), 10);
  EXPECT_TRUE(peers.RequestsTo("tarifinfo").empty());
  flow->Closed();
  EXPECT_EQ(peers.StoredSession(), "");
}

TEST_F(AnmeldeWizardFlow, FailedTariffPostEndsWhenTheBoxIsClosed) {
  peers.StoreSession(kAnmeldeSession);
  Open();
  // The fault has no count, so it hits the first POST, its retry and the later try by hand alike.
  ASSERT_TRUE(peers.provider->AddFault("match=tarifinfo status=500"));
  // Not needed for the prepared session; these are for the entry page, where Weiter is pressed
  // directly further down.
  view.user = "demo";
  view.password = "geheim";
  // Retry once, then the box is closed: that gives up like Abort.
  ui.PushAnswer(IDRETRY);
  flow->Weiter();  // page 1: the session check succeeds, the tariff POST fails
  EXPECT_EQ(peers.RequestsTo("tarifinfo").size(), 2u);
  EXPECT_EQ(peers.RequestsTo("servertime").size(), 2u);  // the clock again before each POST
  ASSERT_EQ(ui.Boxes().size(), 2u);
  EXPECT_EQ(ui.Boxes()[1].text, Text(136));
  EXPECT_EQ(flow->CurrentPage(), 10);

  // By hand on the entry page: fails the same way and ends failed.
  flow->Weiter();
  ui.Clear();
  // No answer is queued now, so the first box ends it. The failure leads to page 13 here, whereas
  // the prepared session's led to page 10 and left the entry by hand open.
  flow->Weiter();
  EXPECT_EQ(flow->CurrentPage(), 13);
  EXPECT_EQ(view.labels["LBEndeTitel"], Text(130));
  EXPECT_EQ(view.labels["LBEnde_Fehlertext"], Text(132));
  EXPECT_TRUE(flow->Failed());
  flow->Weiter();
  EXPECT_EQ(view.modalResult, 3);
  EXPECT_EQ(flow->ExecuteResult(view.modalResult), 2);
  EXPECT_EQ(peers.StoredSession(), "");
  RASDef_TRASUserList after;
  after.LoadUsers(cDialDef_BasicPath());
  EXPECT_EQ(after.Count(), 0);
}

TEST_F(AnmeldeWizardFlow, FailedDialInAsksForTheSystemWizard) {
  TRegistry().DeleteKey(cDialDef_BasicPath() + "\\devices");
  std::string ini = ReadFile(peers.Dir() + "Default.ini");
  // Both strings have 8 characters. Were the entry absent, find would give npos and replace would
  // throw, so the test cannot run on with the working number.
  ini.replace(ini.find("D_1=0222"), 8, "D_1=0111");
  WriteFile(peers.Dir() + "Default.ini", ini);
  TDialerCommonSettings common;
  // Loaded first so that Save changes the number of attempts and keeps the other settings.
  common.Load();
  common.DialAttempts = 1;
  common.Save();
  Open();
  Enter("demo", "geheim");
  EXPECT_EQ(flow->CurrentPage(), 13);
  EXPECT_EQ(view.labels["LBEndeTitel"], Text(117));
  EXPECT_EQ(view.labels["LBEnde_Fehlerueberschrift"], Text(119));
  EXPECT_TRUE(flow->RerunSystemWizard());
  EXPECT_TRUE(peers.RequestsTo("tarifinfo").empty());
  flow->Weiter();
  EXPECT_EQ(view.modalResult, 3);
  // Modal result 3 gave 2 after the failed POST but gives 5 here, where RerunSystemWizard is true:
  // the result depends on the flow's state as well as on the button.
  EXPECT_EQ(flow->ExecuteResult(view.modalResult), 5);
}

TEST_F(AnmeldeWizardFlow, CancelOnTheWelcomePageEndsWithoutAQuestion) {
  Open();
  flow->Abbrechen();
  EXPECT_TRUE(ui.Boxes().empty());
  EXPECT_EQ(flow->CurrentPage(), 13);
  EXPECT_EQ(view.labels["LBEndeTitel"], Text(76));
  // Cancelling only moves to the end page; the dialog closes with this further press.
  flow->Weiter();
  EXPECT_EQ(view.modalResult, 3);
  EXPECT_TRUE(log.Has(Text(111)));
}

TEST_F(AnmeldeWizardFlow, AutomaticNextMessagePressesWeiter) {
  Open();
  // Posting only queues the message; ProcessMessages delivers it to the flow's handle, and the
  // page goes from 0 to 2 as with a press of Weiter.
  PostMessage(flow->Handle(), WM_DIALER_AUTONEXT, 0, 0);
  ProcessMessages();
  EXPECT_EQ(flow->CurrentPage(), 2);
}

}  // namespace
