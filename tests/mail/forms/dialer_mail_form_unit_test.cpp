/*
 * Follows one mail window from hidden to shown and back again, driven by posted state messages.
 * The test gives a handler one account and two messages, attaches it to the form, posts
 * WM_DIALER_MAILSTATE and pumps the queue. Parameter 2 only fills the list, while parameter 1 also
 * shows the window and starts its hide timer.
 */
#include "mail/forms/dialer_mail_form_unit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include "foundation/dialer_msgs.h"
#include "platform/messages/messages.h"

TEST(MailFormWidget, StateMessageFillsTheListAndNewMailShowsTheWindow) {
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name, nullptr};
  QApplication App(argc, argv);
  // The sort state is global, so it is reset to make the order expected below independent of
  // earlier use.
  SortColumn = 0;
  FirstSort = true;
  TServerMessageHandler Handler(0, nullptr);
  auto A = std::make_unique<TMailServerAccount>();
  A->Title = "Konto1";
  TMailServerAccount* Acc = Handler.Accounts.Add(std::move(A));
  for (int i = 0; i < 2; ++i) {
    auto* I = new TServerMessageItem;
    I->Account = Acc;
    I->Msg->UID = "u" + std::to_string(i);
    I->Msg->Subject = "S" + std::to_string(i);
    // S1 gets 38001 against 38000 for S0, so it sorts to the top.
    I->Msg->Date = 38000 + i;
    I->Size = 10 * (i + 1);
    Handler.Messages->Add(I);
  }
  Handler.AllowDial = true;
  TDialer_MailForm Form;
  EXPECT_EQ(Form.windowTitle().toStdString(), "Norlit Kalvar - Eingegangene E-Mails");
  EXPECT_FALSE(Form.BtnDelete->isEnabled());
  Form.SetMailHandler(&Handler, nullptr);

  PostMessage(Form.Handle(), WM_DIALER_MAILSTATE, 2, 2);
  // Posting only queues the message; nothing changes in the form until this runs.
  ProcessMessages();
  EXPECT_FALSE(Form.isVisible());
  ASSERT_EQ(Form.LV_Mails->topLevelItemCount(), 2);
  EXPECT_EQ(Form.LV_Mails->topLevelItem(0)->text(2).toStdString(), "S1");  // newest first
  EXPECT_TRUE(Form.BtnUpdate->isEnabled());

  PostMessage(Form.Handle(), WM_DIALER_MAILSTATE, 1, 2);
  ProcessMessages();
  EXPECT_TRUE(Form.isVisible());
  EXPECT_EQ(Form.LB_Status->text().toStdString(), "Neue E-Mails!");
  EXPECT_TRUE(Form.Timer.isActive());
  EXPECT_EQ(Form.Timer.interval(), 5000);  // it was hidden before

  Form.LV_Mails->topLevelItem(1)->setSelected(true);
  EXPECT_TRUE(Form.BtnDelete->isEnabled());
  EXPECT_FALSE(Form.BtnMailClientStart->isEnabled());  // offline, no linked program

  // Without fading, the window is already hidden when TimerTimer returns.
  Handler.Fadeout = false;
  Form.TimerTimer();
  EXPECT_FALSE(Form.isVisible());
  Form.SetMailHandler(nullptr, nullptr);
}
