// The sign-up wizard's window driven as a user and as the check mode would:
// its controls, the automatic "Weiter", the modal run to the stored account
// and a rejected password that keeps what was typed.
#include "services/forms/kv_anmelde_wizard.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <string>

#include "../anmelde_test_peers.h"
#include "foundation/dialer_msgs.h"
#include "foundation/forms/qt_test_app.h"
#include "foundation/text_db_client.h"
#include "platform/messages/messages.h"

using kalvar::test::AnmeldePeers;

namespace {

const TTextDBLookup Text(87);

// Each test gets freshly started peers, which supply the controller, the log and the scripted
// message boxes. A failed start is fatal in SetUp, so the test body is then not run.
class KVAnmeldeWizard : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(peers.Start()); }
  void TearDown() override { peers.Stop(); }

  // The check mode's press on "Weiter" (it finds the window by its class;
  // tests running side by side would find each other's, so the handle is used).
  static void AutoNext(TKVAnmeldeWizard& form) {
    // Posting merely queues the message; serving the queue right after it means the page has
    // already changed when the caller goes on.
    PostMessage(form.Flow().Handle(), WM_DIALER_AUTONEXT, 0, 0);
    ProcessMessages();
  }

  AnmeldePeers peers;
};

TEST_F(KVAnmeldeWizard, RunsFromWelcomeToTheStoredAccount) {
  // Answers each message box with OK, so that none can hold up the modal run.
  peers.ui.OnMessageBox = [](const ScriptedUI::Box&) { return IDOK; };
  std::string seenPage2, seenEnd;
  TKVAnmeldeWizard form(&peers.log, peers.ctrl.get());
  form.Flow().InitPause = 0;
  // Queued before exec, which blocks until the wizard closes; the whole user session runs inside
  // its loop. The page names seen on the way are kept and compared afterwards.
  QTimer::singleShot(0, &form, [&] {
    EXPECT_EQ(form.windowTitle().toStdString(), Text(106));
    EXPECT_EQ(form.Flow().CurrentPage(), 0);
    EXPECT_FALSE(form.BtnZurueck->isEnabled());
    AutoNext(form);
    seenPage2 = form.PNDummy->currentWidget()->objectName().toStdString();
    EXPECT_TRUE(form.ED_KundenFrage_Benutzer->isEnabled());
    EXPECT_EQ(form.ED_KundenFrage_Passwd->echoMode(), QLineEdit::Password);
    form.ED_KundenFrage_Benutzer->setText("demo");
    form.ED_KundenFrage_Passwd->setText("geheim");
    form.BtnWeiter->click();
    seenEnd = form.findChild<QLabel*>("LBEndeTitel")->text().toStdString();
    EXPECT_EQ(form.BtnWeiter->text().toStdString(), Text(13));
    EXPECT_FALSE(form.BtnCancel->isEnabled());
    // On the end page this button finishes the wizard, which lets exec return.
    form.BtnWeiter->click();
  });
  const int modalResult = form.exec();
  EXPECT_EQ(seenPage2, "PNAltKundenFrage");
  EXPECT_EQ(seenEnd, Text(124));
  // The modal result is not the wizard's answer yet: ExecuteResult translates it, here from 4 to
  // 1.
  EXPECT_EQ(modalResult, 4);
  EXPECT_EQ(form.Flow().ExecuteResult(modalResult), 1);
  const auto users = AnmeldePeers::StoredUsers();
  // Fatal on a mismatch, because the next lines index the first user.
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0]->ID, "demo");
  EXPECT_EQ(users[0]->Passwd, "geheim");
}

TEST_F(KVAnmeldeWizard, RejectedPasswordKeepsTheEntries) {
  TKVAnmeldeWizard form(&peers.log, peers.ctrl.get());
  form.Flow().InitPause = 0;
  // Shown without exec, so the test can act on the form step by step and still read its widgets
  // after the rejection.
  form.show();
  AutoNext(form);
  form.ED_KundenFrage_Benutzer->setText("demo");
  form.ED_KundenFrage_Passwd->setText("falsch");
  form.CB_KundenFrage_PasswdSpeichern->setChecked(false);
  form.BtnWeiter->click();
  // The rejection must produce exactly one message box; the check is fatal because its text is
  // read next.
  ASSERT_EQ(peers.ui.Boxes().size(), 1u);
  EXPECT_EQ(peers.ui.Boxes()[0].text, Text(129));
  EXPECT_EQ(form.PNDummy->currentWidget()->objectName().toStdString(), "PNAltKundenFrage");
  EXPECT_EQ(form.ED_KundenFrage_Benutzer->text().toStdString(), "demo");
  EXPECT_EQ(form.ED_KundenFrage_Passwd->text().toStdString(), "falsch");
  EXPECT_FALSE(form.CB_KundenFrage_PasswdSpeichern->isChecked());
  EXPECT_TRUE(form.BtnWeiter->isEnabled());
  // Both buttons work again, so the user can correct the password or go back from the same page.
  EXPECT_TRUE(form.BtnZurueck->isEnabled());
}

TEST_F(KVAnmeldeWizard, SessionAccountIsShownMaskedUntilAskedForPlainText) {
  // Has to be stored before the wizard is shown, since the session decides its first page:
  // PNStartSession instead of the welcome page.
  AnmeldePeers::StoreSession(kalvar::test::kAnmeldeSession);
  TKVAnmeldeWizard form(&peers.log, peers.ctrl.get());
  form.Flow().InitPause = 0;
  form.show();
  EXPECT_EQ(form.PNDummy->currentWidget()->objectName().toStdString(), "PNStartSession");
  form.BtnWeiter->click();
  EXPECT_EQ(form.PNDummy->currentWidget()->objectName().toStdString(), "PNShowAccount");
  EXPECT_EQ(form.ED_ShowAcc_UserID->text().toStdString(), "demo");
  EXPECT_EQ(form.ED_ShowAcc_Passwd->echoMode(), QLineEdit::Password);
  // The tick box changes the echo mode of the field alone, from masked to readable.
  form.CB_ShowAcc_Klartext->setChecked(true);
  EXPECT_EQ(form.ED_ShowAcc_Passwd->echoMode(), QLineEdit::Normal);
  EXPECT_EQ(form.BtnWeiter->text().toStdString(), Text(13));
  // Closed by the close box: the session is not offered again.
  form.close();
  EXPECT_EQ(AnmeldePeers::StoredSession(), "");
  // Closing here gives 3, as opposed to the 1 of a completed run.
  EXPECT_EQ(form.Flow().ExecuteResult(form.result()), 3);
}

}  // namespace
