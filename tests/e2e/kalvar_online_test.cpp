// What the provider sees of a connection: the real `kalvar` dials through
// kalvar-rasd and reports to kalvar-provider, whose record of requests the
// tests read. The online handler's passes are shortened for the test
// (KALVAR_ONLINE_PASS_MS), everything else runs as for a user.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "e2e/e2e_fixture.h"
#include "platform/ras/ras.h"
#include "platform/ras/rasd_client.h"

namespace kalvar::test {
namespace {

const char kDialLine[] = "Benutzer demo (Tarif ISDN-Flat) wählt Nummer ";
const char kConnectedLine[] = ":Verbindung hergestellt\r\n";
const char kDisconnectedLine[] = ":Verbindung getrennt.\r\n";
const char kIdleCaption[] = "^Norlit Kalvar - automatische Trennung$";

class KalvarOnline : public KalvarE2E {
 protected:
  void SetUp() override {
    setenv("KALVAR_ONLINE_PASS_MS", "2000", 1);
    KalvarE2E::SetUp();
  }
  void TearDown() override { unsetenv("KALVAR_ONLINE_PASS_MS"); }

  std::vector<RecordedRequest> With(const std::string& part) {
    std::vector<RecordedRequest> out;
    for (const RecordedRequest& r : installation.Provider().Requests())
      if (r.target.find(part) != std::string::npos) out.push_back(r);
    return out;
  }
  size_t Count(const std::string& part) { return With(part).size(); }
  bool AwaitRequests(const std::string& part, size_t n) {
    return WaitFor([&] { return Count(part) >= n; });
  }

  static void DropLines() {
    std::vector<RASCONN> conns;
    ASSERT_EQ(RasEnumConnections(&conns), 0u);
    for (const RASCONN& c : conns)
      ASSERT_EQ(RasdControl("drop", {{"handle", std::to_string(c.hrasconn)}, {"error", "629"}}),
                0u);
  }
};

TEST_F(KalvarOnline, ConnectJobsChainPassesAndALineDrop) {
  KalvarProcess kalvar;
  ASSERT_TRUE(kalvar.Start(installation));
  const std::string window = AwaitMainWindow(kalvar);
  ASSERT_FALSE(window.empty()) << Shown(kalvar);
  ASSERT_TRUE(AwaitLog(kConnectedLine)) << Shown(kalvar);

  // Life sign and dial-in log, then the start page in the browser, as one
  // argument.
  ASSERT_TRUE(AwaitRequests("/LoginCount.html?", 1)) << Shown(kalvar);
  ASSERT_TRUE(AwaitRequests("/DialinLog.html?", 1)) << Shown(kalvar);
  EXPECT_EQ(With("/LoginCount.html?")[0].target.find("alive=false"), std::string::npos);
  const std::string startPage =
      "http://127.0.0.1:" + std::to_string(installation.Provider().HttpPort()) +
      "/kalvar/start.html";
  ASSERT_TRUE(WaitFor([&] {
    return installation.OpenedPages().find(startPage + "\n") != std::string::npos;
  })) << installation.OpenedPages()
      << Shown(kalvar);
  // The window paints without the X server's shared-memory images, and the
  // programs Kalvar starts don't inherit that setting of its own.
  const std::string maps = ReadFile("/proc/" + std::to_string(kalvar.Pid()) + "/maps");
  EXPECT_EQ(maps.find("memfd:xorg"), std::string::npos) << maps;
  EXPECT_EQ(maps.find("SYSV"), std::string::npos) << maps;
  EXPECT_EQ(installation.BrowserEnvironment().find("QT_XCB_NO_MITSHM"), std::string::npos);
  EXPECT_NE(installation.BrowserEnvironment().find("DISPLAY="), std::string::npos);

  // The chain: update check, server time, table, signed tariff check.
  ASSERT_TRUE(AwaitRequests("/tarifinfo?", 1)) << Shown(kalvar);
  const long update = With("/update/kalvarupdate.upi")[0].seq;
  const long time = With("/servertime")[0].seq;
  const long table = With("/timetable.zip?")[0].seq;
  const RecordedRequest tariff = With("/tarifinfo?")[0];
  EXPECT_LT(update, time);
  EXPECT_LT(time, table);
  EXPECT_LT(table, tariff.seq);
  EXPECT_NE(tariff.target.find("auth="), std::string::npos) << tariff.target;
  EXPECT_EQ(tariff.method, "POST");

  // A pass: another life sign.
  ASSERT_TRUE(AwaitRequests("/LoginCount.html?", 2)) << Shown(kalvar);

  // The line drops: the last life sign of that connection, then a new dial
  // gets connect jobs of its own (the chain ran once for this run).
  DropLines();
  ASSERT_TRUE(AwaitLog(kDisconnectedLine)) << Shown(kalvar);
  ASSERT_TRUE(AwaitRequests("alive=false", 1)) << Shown(kalvar);
  ASSERT_TRUE(WaitFor(NoConnections)) << Shown(kalvar);
  const size_t lifeSigns = Count("/LoginCount.html?");
  // The button takes a click once the program has seen the line go.
  ASSERT_TRUE(WaitFor([&] {
    if (installation.LogCount(kDialLine) >= 2) return true;
    ClickAt(window, kVerbindenButton);
    return WaitFor([&] { return installation.LogCount(kDialLine) >= 2; }, std::chrono::seconds(3));
  })) << Shown(kalvar);
  ASSERT_TRUE(AwaitLog(kConnectedLine, 2)) << Shown(kalvar);
  ASSERT_TRUE(AwaitRequests("/DialinLog.html?", 2)) << Shown(kalvar);
  EXPECT_GT(Count("/LoginCount.html?"), lifeSigns);
  EXPECT_EQ(Count("/servertime"), 1u);

  // Quitting ends the second connection with its last life sign too.
  ASSERT_TRUE(ClickAt(window, kQuitButton));
  EXPECT_EQ(kalvar.Wait(), 0) << Shown(kalvar);
  EXPECT_EQ(Count("alive=false"), 2u);
  EXPECT_TRUE(NoConnections());

  // The next run asks for the table only if it changed since it was fetched.
  KalvarProcess again;
  ASSERT_TRUE(again.Start(installation));
  ASSERT_TRUE(AwaitRequests("/timetable.zip?", 2)) << Shown(again);
  EXPECT_FALSE(With("/timetable.zip?")[1].Header("If-Modified-Since").empty());
  again.Signal(SIGTERM);
  EXPECT_EQ(again.Wait(), 0) << Shown(again);
  EXPECT_EQ(installation.LogCount("Einwahltabelle heruntergeladen."), 1u);
}

TEST_F(KalvarOnline, IdleLineIsCountedDownKeptAndThenHungUp) {
  // Every pass counts as idle; a second without traffic is enough.
  ChangeCommonSettings([](TDialerCommonSettings& s) {
    s.IdleDisconnect = 1;
    s.IdleLevel = 1000000000;
  });
  KalvarProcess kalvar;
  ASSERT_TRUE(kalvar.Start(installation));
  ASSERT_FALSE(AwaitMainWindow(kalvar).empty()) << Shown(kalvar);
  ASSERT_TRUE(AwaitLog(kConnectedLine)) << Shown(kalvar);

  // The first countdown is kept ("Beibehalten" is the dialog's cancel button).
  std::vector<std::string> dialogs;
  ASSERT_TRUE(WaitFor([&] { return !(dialogs = VisibleWindows(kIdleCaption)).empty(); }))
      << Shown(kalvar);
  ASSERT_TRUE(AnswerDialog(dialogs[0], "Escape"));
  ASSERT_TRUE(WaitFor([&] { return VisibleWindows(kIdleCaption).empty(); })) << Shown(kalvar);
  EXPECT_TRUE(IsListed(kEntry));

  // A new idle period, a new countdown: "Trennen" is its default button.
  ASSERT_TRUE(WaitFor([&] { return !(dialogs = VisibleWindows(kIdleCaption)).empty(); }))
      << Shown(kalvar);
  ASSERT_TRUE(AnswerDialog(dialogs[0], "Return"));
  ASSERT_TRUE(AwaitLog("min ohne Datenaufkommen. Automatische Trennung wird eingeleitet..."))
      << Shown(kalvar);
  ASSERT_TRUE(AwaitLog(kDisconnectedLine)) << Shown(kalvar);
  ASSERT_TRUE(WaitFor(NoConnections)) << Shown(kalvar);
  ASSERT_TRUE(AwaitRequests("alive=false", 1)) << Shown(kalvar);

  kalvar.Signal(SIGTERM);
  EXPECT_EQ(kalvar.Wait(), 0) << Shown(kalvar);
}

// The provider offers a newer build. The update dialog offers it, "Weiter"
// downloads it, the question before the installation is answered with OK; a
// correctly signed installer runs and the program ends, a badly signed one
// never runs.
class KalvarUpdateOffer : public KalvarOnline {
 protected:
  void Offer(const std::string& signature) {
    installation.ProviderArgs = {"--update", "KalvarUpdate 2 0 kalvarsetup.exe",
                                 "--update-signature", signature};
  }
  // A window of the program other than its main window: a dialog or a box.
  static std::string AwaitDialog(KalvarProcess& kalvar, const std::string& main,
                                 const std::string& titleRegex) {
    std::string found;
    WaitFor([&] {
      for (const std::string& id : VisibleWindows(titleRegex))
        if (id != main) found = id;
      return !found.empty() || !kalvar.Running();
    });
    return found;
  }
  std::string Marker() const { return installation.ProgramDir() + "update-installed.txt"; }
};

class KalvarUpdateSigned : public KalvarUpdateOffer {
 protected:
  void SetUp() override {
    Offer("good");
    KalvarOnline::SetUp();
  }
};

class KalvarUpdateTampered : public KalvarUpdateOffer {
 protected:
  void SetUp() override {
    Offer("tampered");
    KalvarOnline::SetUp();
  }
};

TEST_F(KalvarUpdateSigned, IsDownloadedVerifiedAndStarted) {
  KalvarProcess kalvar;
  ASSERT_TRUE(kalvar.Start(installation));
  const std::string main = AwaitMainWindow(kalvar);
  ASSERT_FALSE(main.empty()) << Shown(kalvar);
  const std::string dialog =
      AwaitDialog(kalvar, main, "^Ein Update des Norlit Kalvars liegt vor!$");
  ASSERT_FALSE(dialog.empty()) << Shown(kalvar);
  ASSERT_TRUE(AnswerDialog(dialog, "Return"));  // "&Weiter"
  const std::string question = AwaitDialog(kalvar, main, std::string("^") + kMainTitle + "$");
  ASSERT_FALSE(question.empty()) << Shown(kalvar);
  ASSERT_TRUE(AnswerDialog(question, "Return"));  // OK: install now
  EXPECT_EQ(kalvar.Wait(), 0) << Shown(kalvar);
  ASSERT_TRUE(WaitFor([&] { return !ReadFile(Marker()).empty(); })) << Shown(kalvar);
  EXPECT_TRUE(
      installation.LogHas("Das Update wurde heruntergeladen, starte das Installationsprogramm."));
  EXPECT_TRUE(NoConnections());
}

TEST_F(KalvarUpdateTampered, NeverRuns) {
  KalvarProcess kalvar;
  ASSERT_TRUE(kalvar.Start(installation));
  const std::string main = AwaitMainWindow(kalvar);
  ASSERT_FALSE(main.empty()) << Shown(kalvar);
  const std::string dialog =
      AwaitDialog(kalvar, main, "^Ein Update des Norlit Kalvars liegt vor!$");
  ASSERT_FALSE(dialog.empty()) << Shown(kalvar);
  ASSERT_TRUE(AnswerDialog(dialog, "Return"));
  const std::string question = AwaitDialog(kalvar, main, std::string("^") + kMainTitle + "$");
  ASSERT_FALSE(question.empty()) << Shown(kalvar);
  ASSERT_TRUE(AnswerDialog(question, "Return"));
  ASSERT_TRUE(AwaitLog("Die Installationsdatei konnte nicht ausgeführt werden! Fehlercode: 108"))
      << Shown(kalvar);
  // "Abbrechen" in the Retry/Cancel box: the chain goes on without the update.
  const std::string failed = AwaitDialog(kalvar, main, std::string("^") + kMainTitle + "$");
  ASSERT_FALSE(failed.empty()) << Shown(kalvar);
  ASSERT_TRUE(AnswerDialog(failed, "Escape"));
  ASSERT_TRUE(AwaitRequests("/tarifinfo?", 1)) << Shown(kalvar);
  EXPECT_TRUE(ReadFile(Marker()).empty());
  EXPECT_TRUE(kalvar.Running());
  kalvar.Signal(SIGTERM);
  EXPECT_EQ(kalvar.Wait(), 0) << Shown(kalvar);
}

}  // namespace
}  // namespace kalvar::test
