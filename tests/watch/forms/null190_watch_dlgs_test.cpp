/*
 * Drives the watch's dialogs as a user would and checks their texts, starting state and answers.
 * Most tests go through WithDialog, which queues the user's actions, opens the dialog modally and
 * gets control back once those actions have ended it. Answers are compared after that, outside the
 * dialog. The last test takes the same path through the installed dialogs object instead of a
 * form's own Execute.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QImage>
#include <QTimer>
#include <functional>

#include "foundation/forms/qt_test_app.h"
#include "support/test_env.h"
#include "watch/forms/null190_watch_bad_number_in_future_dlg.h"
#include "watch/forms/null190_watch_common_yes_no_dlg.h"
#include "watch/forms/null190_watch_idle_disconnect_dlg.h"
#include "watch/forms/null190_watch_info_dlg.h"
#include "watch/forms/null190_watch_new_custom_default_dialer_dlg.h"
#include "watch/forms/null190_watch_qt_dialogs.h"

namespace {

// Runs Show (which opens a dialog modally); User acts on the dialog once it is up.
template <class Dlg>
void WithDialog(const std::function<void()>& show, const std::function<void(Dlg&)>& user) {
  // Shows after the dialog has gone that the user's part really ran; otherwise its checks could be
  // skipped unnoticed.
  bool acted = false;
  // Queued before show() blocks, so it fires inside the dialog's own event loop. The captured
  // references stay valid because show() returns only after the dialog has ended.
  QTimer::singleShot(0, [&] {
    // Null both when no modal dialog is up and when it is of another type. The assertion below
    // then leaves just this lambda, and acted stays false.
    auto* dlg = dynamic_cast<Dlg*>(QApplication::activeModalWidget());
    ASSERT_NE(dlg, nullptr);
    acted = true;
    EXPECT_EQ(dlg->windowTitle(), "Norlit Kalvar - 0190 Watch");
    EXPECT_TRUE(dlg->windowFlags() & Qt::WindowStaysOnTopHint);
    user(*dlg);
  });
  show();
  EXPECT_TRUE(acted);
}

TEST(Null190WatchDlgsTest, InfoShowsTheTextWithItsLineBreaks) {
  // A program folder without a logo.
  setenv("KALVAR_PROGRAM_DIR", kalvar::test::MakeTempDir("prog").c_str(), 1);
  WithDialog<TNull190WatchInfoDlg>(
      [] { TNull190WatchInfoDlg::Execute(nullptr, "Zeile 1\rZeile 2"); },
      [](TNull190WatchInfoDlg& d) {
        // The carriage return passed to Execute arrives in the label as a line feed.
        EXPECT_EQ(d.Label1->text(), "Zeile 1\nZeile 2");
        EXPECT_EQ(d.Button1->text(), "OK");
        // No logo in the program folder: the picture stays empty.
        EXPECT_TRUE(d.Image1->pixmap().isNull());
        // Ends the modal loop, so that Execute returns and the test goes on.
        d.Button1->click();
      });
  unsetenv("KALVAR_PROGRAM_DIR");
}

TEST(Null190WatchDlgsTest, LogoBesideTheProgramIsShown) {
  const std::string dir = kalvar::test::MakeTempDir("prog");
  // Unequal sides, so that a scaled or turned picture would fail the size check.
  QImage logo(8, 6, QImage::Format_RGB32);
  logo.fill(Qt::red);
  ASSERT_TRUE(logo.save(QString::fromStdString(dir + "/Logo_klein.bmp"), "BMP"));
  setenv("KALVAR_PROGRAM_DIR", dir.c_str(), 1);
  TNull190WatchInfoDlg d;
  // The folder matters only while the form is constructed; the picture is checked after the
  // variable is gone.
  unsetenv("KALVAR_PROGRAM_DIR");
  EXPECT_EQ(d.Image1->pixmap().size(), QSize(8, 6));
}

TEST(Null190WatchDlgsTest, TwoButtonQuestionIsTrueOnlyForTheFirstButton) {
  enum How { First, Second, Close };
  for (How how : {First, Second, Close}) {
    // Starts as the opposite of the expected answer, so an Execute that returned the wrong value
    // could not pass by chance: for First it goes from false to true.
    bool result = !(how == First);
    WithDialog<TNull190WatchCommonYesNoDlg>(
        [&] {
          result = TNull190WatchCommonYesNoDlg::Execute(nullptr, "Eintrag \"A & B\"\r<b>x</b>",
                                                        "&Ja", "&Nein");
        },
        [&](TNull190WatchCommonYesNoDlg& d) {
          EXPECT_EQ(d.Label1->text(), "Eintrag \"A & B\"\n<b>x</b>");
          // Plain text keeps Qt from taking the <b> in an entry's name for markup.
          EXPECT_EQ(d.Label1->textFormat(), Qt::PlainText);
          EXPECT_EQ(d.Button1->text(), "&Ja");
          EXPECT_EQ(d.Button2->text(), "&Nein");
          if (how == First) d.Button1->click();
          if (how == Second) d.Button2->click();
          // Closing the window without a button must count as the second answer.
          if (how == Close) d.close();
        });
    EXPECT_EQ(result, how == First) << how;
  }
}

TEST(Null190WatchDlgsTest, CountdownDisconnectsOnItsOwnOrKeepsOnRequest) {
  // Left alone: the tick that shows 0 ends it as disconnect.
  bool result = false;
  WithDialog<TNull190WatchIdleDisconnectDlg>(
      [&] { result = TNull190WatchIdleDisconnectDlg::Execute(nullptr, "0190111"); },
      [](TNull190WatchIdleDisconnectDlg& d) {
        EXPECT_TRUE(d.Timer1->isActive());
        EXPECT_EQ(d.Timer1->interval(), 1000);
        EXPECT_EQ(d.ProgressBar1->maximum(), 20);
        EXPECT_EQ(d.Label1->text(),
                  "Verdächtige Verbindung mit der Nummer:\n0190111\ngefunden! Soll diese nun "
                  "getrennt werden?\n\nAutomatische Trennung erfolgt in 20 Sekunden.");
        // A real tick in between would shift the counts checked below.
        d.Timer1->stop();  // the test ticks by hand
        // The first tick still shows 20 and each later one shows one less, so tick n shows 21 - n:
        // the second gives 19, the twentieth 1, and the twenty-first gives 0 and ends the dialog.
        d.Timer1Timer();
        EXPECT_EQ(d.ProgressBar1->value(), 20);
        d.Timer1Timer();
        EXPECT_EQ(d.ProgressBar1->value(), 19);
        EXPECT_TRUE(d.Label1->text().endsWith("in 19 Sekunden."));
        for (int tick = 3; tick <= 20; ++tick) d.Timer1Timer();
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(d.ProgressBar1->value(), 1);
        d.Timer1Timer();
        EXPECT_EQ(d.ProgressBar1->value(), 0);
      });
  EXPECT_TRUE(result);

  enum How { Keep, Disconnect, Close };
  for (How how : {Keep, Disconnect, Close}) {
    // Again the opposite of the expected answer; only Disconnect may turn it to true.
    result = how != Disconnect;
    WithDialog<TNull190WatchIdleDisconnectDlg>(
        [&] { result = TNull190WatchIdleDisconnectDlg::Execute(nullptr, "0190"); },
        [&](TNull190WatchIdleDisconnectDlg& d) {
          EXPECT_EQ(d.TDBButton1->text(), "&Trennen");
          EXPECT_EQ(d.TDBButton2->text(), "&Beibehalten");
          // One tick first, so that the buttons are tried with the countdown already begun.
          d.Timer1Timer();
          if (how == Keep) d.TDBButton2->click();
          if (how == Disconnect) d.TDBButton1->click();
          // Closing the window keeps the connection, unlike letting the countdown run out.
          if (how == Close) d.close();
        });
    EXPECT_EQ(result, how == Disconnect) << how;
  }
}

TEST(Null190WatchDlgsTest, DeleteQuestion) {
  struct Case {
    std::string number;
    bool yes;
    std::string shown;
  };
  for (const Case& c : {Case{"", true, "unbekannt"}, Case{"0190222", false, "0190222"}}) {
    // Execute answers through del, which starts as the opposite of what the case expects. An empty
    // number is shown as "unbekannt".
    bool del = !c.yes;
    WithDialog<TNull190WatchBadNumberInFutureDlg>(
        [&] { TNull190WatchBadNumberInFutureDlg::Execute(nullptr, c.number, del, "Fremd"); },
        [&](TNull190WatchBadNumberInFutureDlg& d) {
          EXPECT_EQ(d.LB_Nummer->text().toStdString(), c.shown);
          EXPECT_EQ(d.LB_Eintrag->text(), "Fremd");
          EXPECT_EQ(d.focusWidget(), d.Button1);
          (c.yes ? d.Button1 : d.Button2)->click();
        });
    EXPECT_EQ(del, c.yes) << c.number;
  }
  // Starts as true, so closing the window has to write false and not just leave the variable
  // alone.
  bool del = true;
  WithDialog<TNull190WatchBadNumberInFutureDlg>(
      [&] { TNull190WatchBadNumberInFutureDlg::Execute(nullptr, "1", del, "E"); },
      [](TNull190WatchBadNumberInFutureDlg& d) { d.close(); });
  EXPECT_FALSE(del);
}

TEST(Null190WatchDlgsTest, DefaultEntryChoice) {
  const std::vector<std::string> names{"Kalvar-Internet", "Fremd"};
  struct Case {
    std::string newDefault;
    int startIndex;
    int pick;  // -1: cancel
    std::string chosen;
  };
  // The box lists "-- keinen --" before the names, so a name's index is its position in names plus
  // one: "Fremd" is names[1] and starts at 2. Picking 0 gives an empty choice.
  const Case cases[] = {
      {"Fremd", 2, -1, "Fremd"},  // cancelled: the new default unchanged
      {"Fremd", 2, 0, ""},        // "-- keinen --" confirmed
      {"Fremd", 2, 1, "Kalvar-Internet"},
      {"Unbekannt", 0, 2, "Fremd"},  // not among the names: none selected first
  };
  for (const Case& c : cases) {
    // A value that no case expects, so a run that leaves chosen untouched fails. Even cancelling
    // has to write the new default into it.
    std::string chosen = "vorher";
    WithDialog<TNull190WatchNewCustomDefaultDialerDlg>(
        [&] {
          TNull190WatchNewCustomDefaultDialerDlg::Execute(nullptr, c.newDefault, chosen, names,
                                                          "Alt");
        },
        [&](TNull190WatchNewCustomDefaultDialerDlg& d) {
          EXPECT_EQ(d.LB_OldDefault->text(), "Alt");
          EXPECT_EQ(d.LB_NewDefault->text().toStdString(), c.newDefault);
          // The two names and "-- keinen --"; the item and index checks below rely on this count.
          ASSERT_EQ(d.CB_Dialer->count(), 3);
          EXPECT_EQ(d.CB_Dialer->itemText(0), "-- keinen --");
          EXPECT_FALSE(d.CB_Dialer->isEditable());
          EXPECT_EQ(d.CB_Dialer->currentIndex(), c.startIndex);
          EXPECT_TRUE(d.LB_Erklaer->text().endsWith("oder  \"Kalvar-Internet\"."));
          if (c.pick < 0) {
            d.Button2->click();
          } else {
            d.CB_Dialer->setCurrentIndex(c.pick);
            d.Button1->click();
          }
        });
    EXPECT_EQ(chosen, c.chosen) << c.newDefault << c.pick;
  }
}

TEST(Null190WatchDlgsTest, InstalledFormsAnswerTheWatch) {
  TNull190WatchQtDialogs forms;
  SetNull190WatchDialogs(&forms);
  bool result = false;
  WithDialog<TNull190WatchCommonYesNoDlg>(
      [&] { result = Null190WatchDialogs().CommonYesNo(0, "?", "Ja", "Nein"); },
      [](TNull190WatchCommonYesNoDlg& d) { d.Button1->click(); });
  EXPECT_TRUE(result);
  // Takes the local object out before it is destroyed, so that no later call reaches it.
  SetNull190WatchDialogs(nullptr);
}

}  // namespace
