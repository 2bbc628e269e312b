/*
 * Tests the modal dialog that lists the current connections and returns the one the user wants to
 * end, or null. TAllConnsForm::Execute creates the form itself and blocks, so a queued callback
 * finds it as the active modal widget, inspects it and presses a button. The list is shared
 * between test and dialog and may change while the dialog is open; the answer must then still be
 * the very connection that was selected.
 */
#include "engine/forms/dialer_all_connections_unit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <functional>

#include "foundation/forms/qt_test_app.h"
#include "support/test_env.h"

namespace {

struct Conn {
  std::string name, number, type;
  DialCon_TConnectionState state;
};

// Fills the list with three connections in three different states, one of them without a number,
// so that the status texts and an empty column are covered.
class AllConnsFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const Conn& c : {Conn{"Kalvar", "0192123", "isdn", DialCon_csConnected},
                          Conn{"Fremd A", "0800111", "modem", DialCon_csConnecting},
                          Conn{"Fremd B", "", "pppoe", DialCon_csDisconnecting}}) {
      auto* con = new DialCon_TConnection;
      con->SetName(c.name);
      con->SetNumber(c.number);
      con->SetConnectionType(c.type);
      con->State = c.state;
      list_.Add(con);
    }
  }

  // Runs Execute; User acts on the dialog once it is up.
  DialCon_TConnection* Choose(const std::function<void(TAllConnsForm&)>& user) {
    bool acted = false;
    // Must be queued before Execute, which does not return until the dialog has ended.
    QTimer::singleShot(0, [&] {
      // Execute does not hand out its form, so it is fetched from Qt; the cast gives null if some
      // other window is modal.
      auto* form = dynamic_cast<TAllConnsForm*>(QApplication::activeModalWidget());
      ASSERT_NE(form, nullptr);
      acted = true;
      user(*form);
    });
    DialCon_TConnection* chosen = TAllConnsForm::Execute(nullptr, &list_);
    // Catches an Execute that returned without the callback reaching the form, in which case the
    // checks inside it would not have run.
    EXPECT_TRUE(acted);
    return chosen;
  }

  DialCon_TConnectionList list_{0, nullptr};
};

TEST_F(AllConnsFormTest, ListsEveryConnectionNumberedFromZero) {
  DialCon_TConnection* chosen = Choose([](TAllConnsForm& f) {
    EXPECT_EQ(f.windowTitle(), "Welche Verbindung soll getrennt werden?");
    // The stored sizes, wider where the titles and lines need it: every
    // column in sight without scrolling sideways.
    EXPECT_GE(f.width(), 591);
    EXPECT_EQ(f.height(), 151);
    QTreeWidgetItem* header = f.ListView1->headerItem();
    const QStringList titles{"Nr.", "Verbindung", "Status", "Verbunden mit", "Verbindungstyp"};
    const int widths[] = {30, 275, 100, 100, 150};
    int total = 0;
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(header->text(i), titles[i]);
      EXPECT_GE(f.ListView1->columnWidth(i), widths[i]);
      total += f.ListView1->columnWidth(i);
    }
    // The sum of the columns must fit the viewport, not the form, because the frame takes some of
    // the width.
    EXPECT_LE(total, f.ListView1->viewport()->width());
    EXPECT_EQ(f.TDBButton1->text(), "Trennen");
    EXPECT_EQ(f.TDBButton2->text(), "Abbruch");
    const QStringList rows[] = {{"0", "Kalvar", "Verbunden", "0192123", "isdn"},
                                {"1", "Fremd A", "Verbinde...", "0800111", "modem"},
                                {"2", "Fremd B", "Verbindung wird getrennt...", "", "pppoe"}};
    ASSERT_EQ(f.ListView1->topLevelItemCount(), 3);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 5; ++c) EXPECT_EQ(f.ListView1->topLevelItem(r)->text(c), rows[r][c]);
    // Nothing changed: "Trennen" ends the first connection.
    f.TDBButton1->click();
  });
  // The first line is preselected, so confirming at once returns item 0 rather than null.
  EXPECT_EQ(chosen, list_.Items(0));
}

TEST_F(AllConnsFormTest, TheSelectedLineIsTheAnswerOnlyAfterTrennen) {
  struct Case {
    const char* what;
    std::function<void(TAllConnsForm&)> user;
    int expected;  // index in the list, -1 = nil
  };
  const Case cases[] = {
      {"second line",
       [](TAllConnsForm& f) {
         f.ListView1->setCurrentItem(f.ListView1->topLevelItem(2));
         f.TDBButton1->click();
       },
       2},
      {"Abbruch",
       [](TAllConnsForm& f) {
         f.ListView1->setCurrentItem(f.ListView1->topLevelItem(1));
         f.TDBButton2->click();
       },
       -1},
      {"window closed", [](TAllConnsForm& f) { f.close(); }, -1},
      {"nothing selected",
       [](TAllConnsForm& f) {
         f.ListView1->clearSelection();
         f.TDBButton1->click();
       },
       -1},
  };
  for (const Case& c : cases) {
    DialCon_TConnection* chosen = Choose(c.user);
    // The case's name is added to the message, since all cases fail on this same line.
    EXPECT_EQ(chosen, c.expected < 0 ? nullptr : list_.Items(c.expected)) << c.what;
  }
}

TEST_F(AllConnsFormTest, AConnectionGoneWhileTheDialogIsOpenIsNotReturned) {
  // The identifier is read now, because the object must not be touched once RemoveConnection has
  // run.
  const int32_t goneID = list_.Items(1)->ID;
  DialCon_TConnection* chosen = Choose([&](TAllConnsForm& f) {
    f.ListView1->setCurrentItem(f.ListView1->topLevelItem(1));
    list_.RemoveConnection(goneID);
    // A newcomer may even get the freed identifier; it is not the one chosen.
    auto* newcomer = new DialCon_TConnection;
    newcomer->SetName("Neu");
    list_.Add(newcomer);
    // Set after Add, so that the newcomer ends up with the old identifier whatever Add gave it. A
    // lookup by identifier alone would now return the wrong connection.
    newcomer->ID = goneID;
    f.TDBButton1->click();
  });
  EXPECT_EQ(chosen, nullptr);
  // The dialog does not follow the list, but what stays answers as before.
  DialCon_TConnection* first = list_.Items(0);
  // A second dialog over the changed list still preselects its first line, and item 0 was not
  // affected by the removal.
  EXPECT_EQ(Choose([](TAllConnsForm& f) { f.TDBButton1->click(); }), first);
}

TEST_F(AllConnsFormTest, AnEmptyListChoosesNothing) {
  // A list of its own, because the fixture's already holds three entries. With no lines there is
  // nothing to preselect, so even the confirming button yields null.
  DialCon_TConnectionList empty(0, nullptr);
  bool acted = false;
  QTimer::singleShot(0, [&] {
    auto* form = dynamic_cast<TAllConnsForm*>(QApplication::activeModalWidget());
    ASSERT_NE(form, nullptr);
    acted = true;
    EXPECT_EQ(form->ListView1->topLevelItemCount(), 0);
    form->TDBButton1->click();
  });
  EXPECT_EQ(TAllConnsForm::Execute(nullptr, &empty), nullptr);
  EXPECT_TRUE(acted);
}

}  // namespace
