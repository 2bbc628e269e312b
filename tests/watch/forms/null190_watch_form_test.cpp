/*
 * Drives the watch options page as an options dialog would and compares the widgets with the
 * stored settings. Each test borrows the sheet through Lend, works on the form in a callback and
 * hands the sheet back with a modal result: 1 stores the widgets' state, 2 drops it. Checks made
 * after Lend load the settings again, so they see what reached the store. The fixture's ScriptedUI
 * supplies the answers to the number prompts, which are queued before the button is clicked.
 */
#include "watch/forms/null190_watch_form.h"

#include <gtest/gtest.h>

#include <QTabWidget>

#include "engine/dialer_settings.h"
#include "foundation/forms/qt_test_app.h"
#include "platform/shell/shell.h"
#include "platform/ui/ui.h"

namespace {

class WatchFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUI(&ui_);
    // Every test starts from the stored defaults.
    TDialer0190WatchSettings w;
    w.Load();
    w.Activated = false;
    w.AutoStart = false;
    w.Action = 0;
    w.FriendlyNumbers = "";
    w.BadNumbers = "0190,0191,0192,0193,0900";
    w.Save();
  }
  void TearDown() override { SetUI(nullptr); }

  // The options dialog's side of the lending: borrow, let Edit act, give back.
  void Lend(int modalResult, const std::function<void(TNull190WatchForm&)>& edit) {
    // A QTabWidget deletes the pages it holds, and options is destroyed before form. TakeBackSheet
    // therefore has to move the sheet back into PageControl1 before this method ends; the two
    // checks after it confirm the move.
    TNull190WatchForm form;
    QTabWidget options;
    QWidget* sheet = form.GetSheet();
    // A fatal failure returns from Lend alone; the calling test carries on.
    ASSERT_EQ(sheet, form.TabSheet_Watch);
    options.addTab(sheet, sheet->windowTitle());
    EXPECT_EQ(form.PageControl1->count(), 0);
    EXPECT_EQ(options.tabText(0), "0190er Watch");
    EXPECT_EQ(sheet->property("HelpContext").toInt(), 29);
    edit(form);
    form.TakeBackSheet(modalResult);
    EXPECT_EQ(form.PageControl1->indexOf(sheet), 0);
    EXPECT_EQ(options.count(), 0);
  }

  static QStringList Items(const QListWidget* l) {
    QStringList s;
    for (int i = 0; i < l->count(); ++i) s << l->item(i)->text();
    return s;
  }

  ScriptedUI ui_;
};

TEST_F(WatchFormTest, OkStoresEverythingAndStartsAtLogOn) {
  Lend(1, [&](TNull190WatchForm& f) {
    EXPECT_EQ(f.Memo_0190ErklaerText->toPlainText().left(29), "Diese Funktion überwacht Ihr ");
    EXPECT_FALSE(f.CB_Watch->isChecked());
    EXPECT_TRUE(f.RB_Action1->isChecked());
    EXPECT_EQ(Items(f.LB_BadNumbers), (QStringList{"0190", "0191", "0192", "0193", "0900"}));
    f.CB_Watch->setChecked(true);
    f.CB_WinWatch->setChecked(true);
    f.RB_Action3->setChecked(true);
    ui_.PushInput(true, "0190 123");
    f.Btn_AddFriendlyNumber->click();
    ui_.PushInput(true, "");  // an empty answer adds nothing
    f.Btn_AddBadNumber->click();
    ui_.PushInput(false, "0137");  // cancelled
    f.Btn_AddBadNumber->click();
    ui_.PushInput(true, "0137");
    f.Btn_AddBadNumber->click();
    // Several selected numbers go at once.
    f.LB_BadNumbers->item(1)->setSelected(true);
    f.LB_BadNumbers->item(3)->setSelected(true);
    // The list now holds 0190, 0191, 0192, 0193, 0900, 0137. Rows 1 and 3 are 0191 and 0193, which
    // leaves 0190,0192,0900,0137 to be stored.
    f.Btn_DelBadNumber->click();
  });
  auto inputs = ui_.Inputs();
  // One prompt for the friendly list and three for the bad one: the empty and the cancelled
  // answers are recorded too.
  ASSERT_EQ(inputs.size(), 4u);
  EXPECT_EQ(inputs[0].caption, "Liste unkritischer Nummern erweitern...");
  EXPECT_EQ(inputs[1].caption, "Liste verdächtiger Nummern erweitern...");
  EXPECT_EQ(inputs[0].prompt, "Neue Nummer:");
  EXPECT_EQ(inputs[0].value, "");

  TDialer0190WatchSettings w;
  // Preset to true so that the check below proves that Load clears it.
  w.HasBeenActivated = true;
  w.Load();
  EXPECT_TRUE(w.Activated);
  EXPECT_FALSE(w.HasBeenActivated);
  EXPECT_TRUE(w.AutoStart);
  EXPECT_EQ(w.Action, 2);
  EXPECT_EQ(w.BadNumbers, "0190,0192,0900,0137");
  EXPECT_EQ(w.FriendlyNumbers, "\"0190 123\"");
  const std::string run = GetAutostartCommand("Kalvar");
  // The suffix is 13 characters long, blank included; a shorter command makes substr throw.
  EXPECT_EQ(run.substr(run.size() - 13), " -watchermode");

  // Loaded again, the page shows what was stored; switching off greys the
  // whole group and removes the start at log-on.
  Lend(1, [&](TNull190WatchForm& f) {
    EXPECT_TRUE(f.CB_Watch->isChecked());
    EXPECT_TRUE(f.CB_WinWatch->isChecked());
    EXPECT_TRUE(f.RB_Action3->isChecked());
    EXPECT_EQ(Items(f.LB_FriendlyNumbers), QStringList{"0190 123"});
    EXPECT_TRUE(f.CB_WinWatch->isEnabled());
    f.CB_Watch->setChecked(false);
    for (QWidget* w : std::initializer_list<QWidget*>{
             f.CB_WinWatch, f.LB_Watch, f.RB_Action1, f.RB_Action2, f.RB_Action3,
             f.LB_BadNumbersTitle, f.LB_BadNumbers, f.Btn_AddBadNumber, f.Btn_DelBadNumber,
             f.LB_FriendlyNumbersTitle, f.LB_FriendlyNumbers, f.Btn_AddFriendlyNumber,
             f.Btn_DelFriendlyNumber})
      EXPECT_FALSE(w->isEnabled());
    EXPECT_TRUE(f.CB_Watch->isEnabled());
  });
  EXPECT_EQ(GetAutostartCommand("Kalvar"), "");
  w.Load();
  EXPECT_FALSE(w.Activated);
}

TEST_F(WatchFormTest, CancelLeavesTheStoreUnchanged) {
  Lend(2, [&](TNull190WatchForm& f) {
    f.CB_Watch->setChecked(true);
    f.CB_WinWatch->setChecked(true);
    f.RB_Action2->setChecked(true);
    f.LB_BadNumbers->selectAll();
    f.Btn_DelBadNumber->click();
    // The list on the page is empty now, yet the stored one must still hold its five numbers after
    // the cancel.
    EXPECT_EQ(f.LB_BadNumbers->count(), 0);
  });
  TDialer0190WatchSettings w;
  w.Load();
  EXPECT_FALSE(w.Activated);
  EXPECT_EQ(w.Action, 0);
  EXPECT_EQ(w.BadNumbers, "0190,0191,0192,0193,0900");
  EXPECT_EQ(GetAutostartCommand("Kalvar"), "");
}

TEST_F(WatchFormTest, UnknownStoredActionKeepsTheFirstChoice) {
  TDialer0190WatchSettings w;
  w.Load();
  // No radio button stands for 7, so the first stays checked and OK writes its value: 7 becomes 0.
  w.Action = 7;
  w.Save();
  Lend(1, [](TNull190WatchForm& f) {
    EXPECT_TRUE(f.RB_Action1->isChecked());
    EXPECT_FALSE(f.RB_Action2->isChecked() || f.RB_Action3->isChecked());
  });
  w.Load();
  EXPECT_EQ(w.Action, 0);
}

}  // namespace
