// Another program's request for a connection, as the system makes it: the
// rasautodial tool loads Hooklib from the program's phone-book entry (the
// Windows default Internet entry) and calls it; Hooklib finds the running
// `kalvar` and waits for its answer. The entry is the one the program wrote
// itself when the user dialed with "Verbinden".
#include <gtest/gtest.h>

#include <string>

#include "e2e/e2e_fixture.h"
#include "platform/ras/mag_ras_api.h"

namespace kalvar::test {
namespace {

const char kQuestionCaption[] = "^Norlit Kalvar Autodial$";
const char kDialLine[] = "Benutzer demo (Tarif ISDN-Flat) wählt Nummer ";

class KalvarAutodial : public KalvarE2E {
 protected:
  // An idle program whose entry exists: it does not dial at start; the user
  // dials once with "Verbinden" and hangs up with "Trennen". The hang-up is
  // over when the connection has left the program's list, which its debug
  // lines tell: until then the program is not ready for another dial.
  void StartIdleWithItsEntry(bool askUser) {
    ChangeCommonSettings([askUser](TDialerCommonSettings& s) {
      s.AutoDialOnStart = false;
      s.AskUserBeforeAutodial = askUser;
    });
    ASSERT_TRUE(kalvar.Start(installation, {"-debug"}));
    window = AwaitMainWindow(kalvar);
    ASSERT_FALSE(window.empty()) << Shown(kalvar);
    ASSERT_TRUE(ClickAt(window, kVerbindenButton));
    ASSERT_TRUE(AwaitLog(":Verbindung hergestellt\r\n")) << Shown(kalvar);
    ASSERT_TRUE(WaitFor([&] { return IsListed(kEntry); })) << Shown(kalvar);
    ASSERT_TRUE(ClickAt(window, kTrennenButton));
    ASSERT_TRUE(AwaitLog(":Verbindung getrennt.\r\n")) << Shown(kalvar);
    ASSERT_TRUE(AwaitLog("Warten auf das Verschwinden der Verbindung beendet.")) << Shown(kalvar);
    ASSERT_TRUE(WaitFor(NoConnections)) << Shown(kalvar);
    EXPECT_EQ(installation.LogCount(kDialLine), 1u);
    ASSERT_TRUE(MagLoadRasApi());
    ASSERT_TRUE(MagRasSetDefaultEntry(kEntry));
  }

  bool StartRequest() {
    return request.Start({BinPath("rasautodial"), "www.example.org"},
                         TestDir() + "/rasautodial.txt");
  }

  void QuitWithItsButton() {
    ASSERT_TRUE(ClickAt(window, kQuitButton));
    EXPECT_EQ(kalvar.Wait(), 0) << Shown(kalvar);
    EXPECT_TRUE(EndsWithClosingLine(installation.DialingLog()));
  }

  KalvarProcess kalvar;
  std::string window;
  ChildProcess request;
};

TEST_F(KalvarAutodial, RequestMakesTheIdleProgramDial) {
  StartIdleWithItsEntry(false);
  if (HasFatalFailure()) return;

  ASSERT_TRUE(StartRequest());
  EXPECT_EQ(request.Wait(), 0) << request.Output() << Shown(kalvar);
  EXPECT_NE(request.Output().find("AutoDial: TRUE, Ergebnis 0"), std::string::npos)
      << request.Output();
  // Released only once the connection was reported to the provider: the
  // dial-in log of this second connection was sent first.
  size_t logs = 0;
  for (const RecordedRequest& r : installation.Provider().Requests())
    logs += r.path.find("DialinLog.html") != std::string::npos;
  EXPECT_EQ(logs, 2u);
  EXPECT_TRUE(installation.LogHas("AutoDial von DLL"));
  EXPECT_TRUE(installation.LogHas("Autodial-Anfrage erhalten. Wird ausgeführt."));
  EXPECT_EQ(installation.LogCount(kDialLine), 2u) << Shown(kalvar);
  EXPECT_TRUE(IsListed(kEntry));
  EXPECT_TRUE(VisibleWindows(kQuestionCaption).empty());

  QuitWithItsButton();
  EXPECT_TRUE(NoConnections());
}

TEST_F(KalvarAutodial, QuestionAnsweredNoReleasesTheRequestAtOnce) {
  StartIdleWithItsEntry(true);
  if (HasFatalFailure()) return;

  ASSERT_TRUE(StartRequest());
  std::string box;
  ASSERT_TRUE(WaitFor(
      [&] {
        const auto found = VisibleWindows(kQuestionCaption);
        if (!found.empty()) box = found.front();
        return !box.empty() || !request.Running();
      },
      kHangBound, std::chrono::milliseconds(100)));
  ASSERT_FALSE(box.empty()) << request.Output() << Shown(kalvar);
  // The request waits for the answer.
  EXPECT_TRUE(request.Running()) << request.Output();

  ASSERT_TRUE(AnswerDialog(box, "Escape"));
  // Released long before Hooklib's own wait (120 s) would end.
  EXPECT_EQ(request.Wait(), 1) << request.Output() << Shown(kalvar);
  EXPECT_NE(request.Output().find("Ergebnis 777"), std::string::npos) << request.Output();
  EXPECT_TRUE(installation.LogHas("Autodial-Anfrage erhalten. Wurde vom Benutzer abgelehnt."))
      << Shown(kalvar);
  EXPECT_EQ(installation.LogCount(kDialLine), 1u) << Shown(kalvar);
  EXPECT_TRUE(NoConnections());
  EXPECT_TRUE(WaitFor([] { return VisibleWindows(kQuestionCaption).empty(); }));

  QuitWithItsButton();
}

}  // namespace
}  // namespace kalvar::test
