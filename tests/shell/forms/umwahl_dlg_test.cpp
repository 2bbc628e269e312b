/*
 * Checks the dialog that asks whether to switch to a cheaper connection: its German texts, its
 * window flag and the number exec returns for each answer. Answer runs the dialog modally, while
 * the first test only builds it and reads its widgets.
 */
#include "shell/forms/umwahl_dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <functional>
#include <string>

#include "../../foundation/forms/qt_test_app.h"

namespace {

// Shows the dialog modally and answers it with act once it is on screen.
int Answer(const std::function<void(TUmwahlDlg&)>& act) {
  TUmwahlDlg dlg;
  // A zero timer fires only once exec has started its event loop, so act finds a running dialog
  // that its click can end.
  QTimer::singleShot(0, &dlg, [&] { act(dlg); });
  return dlg.exec();
}

TEST(UmwahlDlg, ShowsTheQuestionReadOnlyOnTop) {
  TUmwahlDlg dlg;
  EXPECT_EQ(dlg.windowTitle().toStdString(), "Umwahl erforderlich!");
  EXPECT_EQ(dlg.Memo1->toPlainText().toStdString(),
            "Der Norlit Kalvar hat festgestellt, daß die gegenwärtige Verbindung nicht mehr die "
            "günstigste "
            "Verbindung darstellt. Der Kalvar kann automatisch zur günstigsten Verbindung "
            "umwählen. Vorgänge, "
            "die auf einem verbindungsorientierten Protokoll basieren (insbesondere Downloads) "
            "werden dabei "
            "allerdings unterbrochen.");
  EXPECT_TRUE(dlg.Memo1->isReadOnly());
  EXPECT_EQ(dlg.Button1->text().toStdString(), "Umwählen");
  EXPECT_EQ(dlg.Button2->text().toStdString(), "Abbruch");
  EXPECT_TRUE(dlg.windowFlags() & Qt::WindowStaysOnTopHint);
}

// Button1 gives 1 and Button2 gives 2; a caller has to test for exactly 1, since a refusal is not
// zero.
TEST(UmwahlDlg, OnlyUmwaehlenGivesOne) {
  EXPECT_EQ(Answer([](TUmwahlDlg& d) { d.Button1->click(); }), 1);
  EXPECT_EQ(Answer([](TUmwahlDlg& d) { d.Button2->click(); }), 2);
  // Closing the window is no consent.
  EXPECT_NE(Answer([](TUmwahlDlg& d) { d.close(); }), 1);
}

}  // namespace
