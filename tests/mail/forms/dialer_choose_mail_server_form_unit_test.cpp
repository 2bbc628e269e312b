/*
 * Drives the modal server chooser from inside its own event loop. Choose queues a zero-delay timer
 * and then calls Execute, which blocks; the timer finds the open form, checks its captions and
 * hands it to the case's callback. That callback has to end the dialog, and Execute's answer goes
 * back to the table: the row index after confirming, -1 otherwise.
 */
#include "mail/forms/dialer_choose_mail_server_form_unit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <functional>

#include "foundation/forms/qt_test_app.h"
#include "support/test_env.h"

namespace {

int Choose(const std::function<void(TDialer_ChooseMailserverForm&)>& user) {
  // Stays false if the timer never reached the form, so a run without user action can't pass
  // unnoticed.
  bool acted = false;
  QTimer::singleShot(0, [&] {
    auto* form = dynamic_cast<TDialer_ChooseMailserverForm*>(QApplication::activeModalWidget());
    ASSERT_NE(form, nullptr);
    acted = true;
    EXPECT_EQ(form->windowTitle(), "E-Mailserver");
    EXPECT_EQ(form->LB_Text->text(), "Bitte wählen");
    EXPECT_EQ(form->BtnOk->text(), "Ok");
    EXPECT_EQ(form->BtnCancel->text(), "Abbrechen");
    EXPECT_EQ(form->List_Mailserver->count(), 3);
    user(*form);
  });
  const int chosen = TDialer_ChooseMailserverForm::Execute(nullptr, "E-Mailserver", "Bitte wählen",
                                                           {"A", "B", "manuelle Konfiguration"});
  EXPECT_TRUE(acted);
  return chosen;
}

TEST(ChooseMailserverFormTest, AnswersTheSelectedLineOnlyWhenConfirmed) {
  struct Case {
    const char* what;
    std::function<void(TDialer_ChooseMailserverForm&)> user;
    int expected;
  };
  const Case cases[] = {
      {"Ok",
       [](TDialer_ChooseMailserverForm& f) {
         f.List_Mailserver->setCurrentRow(1);
         f.BtnOk->click();
       },
       1},
      {"double click",
       [](TDialer_ChooseMailserverForm& f) {
         f.List_Mailserver->setCurrentRow(2);
         // Emitted by hand in place of a real double click; it must close the dialog without
         // BtnOk.
         emit f.List_Mailserver->itemDoubleClicked(f.List_Mailserver->item(2));
       },
       2},
      {"Ok without a line", [](TDialer_ChooseMailserverForm& f) { f.BtnOk->click(); }, -1},
      {"Abbrechen",
       [](TDialer_ChooseMailserverForm& f) {
         // A row is selected first, so -1 can only come from the cancelling.
         f.List_Mailserver->setCurrentRow(0);
         f.BtnCancel->click();
       },
       -1},
      {"closed",
       [](TDialer_ChooseMailserverForm& f) {
         f.List_Mailserver->setCurrentRow(0);
         f.close();
       },
       -1},
  };
  for (const Case& c : cases) EXPECT_EQ(Choose(c.user), c.expected) << c.what;
}

}  // namespace
