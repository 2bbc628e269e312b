/*
 * Runs the password dialog through its modal call and checks both the result and what is left in
 * the edits. Ask queues a zero timer before the call, so the "user" acts from inside the dialog's
 * own event loop and has to close the dialog before the call can return. The result comes back
 * through a reference, and the dialog object outlives the call so that its edits can be read
 * afterwards. The last test needs no widgets, since a scripted interface answers from a queue.
 */
#include "foundation/forms/passwd_dlg_unit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <functional>

#include "foundation/forms/qt_test_app.h"
#include "platform/ui/ui.h"

namespace {

// Always 44 characters, whether seven were typed or none, so the edits keep neither the text nor
// its length.
const QString kStars(44, QLatin1Char('*'));

// Runs GetPassword and, once the dialog is up, does what the user does.
std::string Ask(TPasswortDlg& dlg, const std::function<void(TPasswortDlg&)>& user,
                const std::string& userName = "kunde@norlit", const std::string& caption = "") {
  // Not empty at the start, so an expected "" proves that GetPassword cleared the argument and did
  // not just leave it alone.
  std::string password = "vorher";
  bool acted = false;
  // The callback holds references to locals of Ask, so it has to run before Ask returns.
  QTimer::singleShot(0, &dlg, [&] {
    acted = true;
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.ED_UserID->text().toStdString(), userName);
    EXPECT_EQ(dlg.ED_Passwd->text(), "");
    user(dlg);
  });
  dlg.GetPassword(userName, caption, password);
  // Without this, a dialog that returned at once would skip the checks in the callback unnoticed.
  EXPECT_TRUE(acted);
  return password;
}

// sendEvent delivers at once and does not take ownership, so the events can live on the stack. The
// press may already close the dialog; the release still needs a living widget.
void Key(QWidget* w, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(w, &release);
}

TEST(PasswortDlg, ShowsItsTextsFromTheTextDatabase) {
  TPasswortDlg dlg;
  EXPECT_EQ(dlg.windowTitle(), "Bitte Passwort eingeben!");
  EXPECT_EQ(dlg.LB_Benutzer->text(), "Benutzer:");
  EXPECT_EQ(dlg.LB_Passwd->text(), "&Passwort:");
  EXPECT_EQ(dlg.BtnOk->text(), "Ok");
  EXPECT_EQ(dlg.BtnCancel->text(), "Abbruch");
  // The "&" in the label makes a shortcut, which moves the focus only when a buddy is set.
  EXPECT_EQ(dlg.LB_Passwd->buddy(), dlg.ED_Passwd);
  EXPECT_TRUE(dlg.ED_UserID->isReadOnly());
  EXPECT_EQ(dlg.ED_Passwd->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(dlg.BtnOk->isDefault());
  EXPECT_EQ(dlg.size(), QSize(339, 103));
}

TEST(PasswortDlg, OnlyOkGivesThePasswordAndBothEditsAreBlankedAfterwards) {
  struct Case {
    const char* how;
    std::function<void(TPasswortDlg&)> act;
    std::string expected;
  } cases[] = {
      {"Ok",
       [](TPasswortDlg& d) {
         d.ED_Passwd->insert("gEhe1m!");
         d.BtnOk->click();
       },
       "gEhe1m!"},
      {"Enter",
       [](TPasswortDlg& d) {
         d.ED_Passwd->insert("pw");
         // The key goes to the edit, where the user would be typing, and has to find its way from
         // there to accepting the dialog.
         Key(d.ED_Passwd, Qt::Key_Return);
       },
       "pw"},
      {"Ok, empty", [](TPasswortDlg& d) { d.BtnOk->click(); }, ""},
      {"Abbruch",
       [](TPasswortDlg& d) {
         d.ED_Passwd->insert("x");
         d.BtnCancel->click();
       },
       ""},
      {"Escape",
       [](TPasswortDlg& d) {
         d.ED_Passwd->insert("x");
         Key(d.ED_Passwd, Qt::Key_Escape);
       },
       ""},
      {"close box",
       [](TPasswortDlg& d) {
         d.ED_Passwd->insert("x");
         d.close();
       },
       ""},
  };
  for (const Case& c : cases) {
    TPasswortDlg dlg;
    EXPECT_EQ(Ask(dlg, c.act), c.expected) << c.how;
    EXPECT_EQ(dlg.ED_Passwd->text(), kStars) << c.how;
    EXPECT_EQ(dlg.ED_UserID->text(), kStars) << c.how;
  }
}

TEST(PasswortDlg, TheFocusIsOnThePasswordAndACaptionReplacesTheOwn) {
  TPasswortDlg dlg;
  Ask(
      dlg,
      [](TPasswortDlg& d) {
        EXPECT_EQ(d.windowTitle(), "Passwort für Konto Post");
        EXPECT_EQ(d.focusWidget(), d.ED_Passwd);
        d.BtnCancel->click();
      },
      "post", "Passwort für Konto Post");
}

TEST(PasswortDlg, ShowPasswortDlgAsksOnce) {
  QTimer::singleShot(0, [] {
    // ShowPasswortDlg makes its own dialog, so the test has to fetch it from Qt as the active
    // modal widget.
    auto* d = dynamic_cast<TPasswortDlg*>(QApplication::activeModalWidget());
    ASSERT_NE(d, nullptr);
    d->ED_Passwd->insert("abc");
    d->BtnOk->click();
  });
  EXPECT_EQ(ShowPasswortDlg("kunde", ""), "abc");
}

// Logic asks through the user interface; a scripted one answers from its queue.
TEST(PasswordPrompt, ScriptedInterfaceAnswersFromItsInputQueue) {
  ScriptedUI ui;
  ui.PushInput(true, "geheim");
  // A refused answer gives "" even though a text is queued with it.
  ui.PushInput(false, "egal");
  EXPECT_EQ(ui.PasswordPrompt("kunde", "Bitte Passwort eingeben!"), "geheim");
  EXPECT_EQ(ui.PasswordPrompt("kunde", ""), "");
  auto asked = ui.Inputs();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_TRUE(asked[0].password);
  EXPECT_EQ(asked[0].prompt, "kunde");
  EXPECT_EQ(asked[0].caption, "Bitte Passwort eingeben!");
}

}  // namespace
