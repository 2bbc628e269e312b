/*
 * Tests the three sheets of common settings that are lent to an options dialog and later taken
 * back. GetSheets builds the form and fills it from the registry store and the Default.ini values;
 * the dialog then shows the sheets as tabs, and TakeBackSheets ends the loan, with 1 storing the
 * controls and 2 discarding them. Most checks compare the whole stored state as one string, taken
 * before and after. The controller, a set of callbacks for the online state and the system's
 * default entry and autodial, is attached to the form after lending.
 */
#include "engine/forms/dialer_common_settings_form.h"

#include <gtest/gtest.h>

#include <QTabWidget>
#include <memory>
#include <string>
#include <vector>

#include "foundation/dialer_defs.h"
#include "foundation/forms/qt_test_app.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"
#include "support/test_env.h"

namespace {

using kalvar::test::MakeTempDir;

// The path is derived from the text, so "Once - a" gives "/opt/Once - a" and each entry stays
// recognizable in the text that Stored builds. The caller passes ownership on to the AutoStart
// list.
std::unique_ptr<TKV_AutoStartEntry> Entry(const std::string& text, uint8_t mode) {
  auto e = std::make_unique<TKV_AutoStartEntry>();
  e->Path = "/opt/" + text;
  e->CmdLine = "-q";
  e->DisplayText = text;
  e->Mode = mode;
  return e;
}

// Everything the settings hold, as one text to compare.
std::string Stored() {
  // Reads through a new object, so the text shows what is really in the store and not what some
  // form still holds in memory.
  TDialerCommonSettings s;
  s.Load();
  std::string t = s.StartURL + "|" + s.Land + "|" + s.LandISOCode + "|" +
                  std::to_string(s.FAQAutoUpdate) + std::to_string(s.AutoDialOnStart) +
                  std::to_string(s.MinAfterDial) + std::to_string(s.AutoBrowserStart) +
                  std::to_string(s.AskUserBeforeAutodial) + "|" + std::to_string(s.IdleDisconnect) +
                  "|" + std::to_string(s.IdleLevel) + "|" + std::to_string(s.DialAttempts);
  for (int i = 0; i < s.AutoStart.Count(); ++i)
    t += "|" + s.AutoStart[i]->DisplayText + ":" + s.AutoStart[i]->Path;
  return t;
}

// Stands in for the system's dial-up settings. It counts the writes, so a test can tell "not
// written" from "written with the same value".
struct FakeController {
  bool online = false;
  std::string defaultEntry;
  bool autodial = false;
  int writes = 0;
  // The callbacks capture this object by pointer, so it must live as long as the form may call
  // them.
  TCommonSettingsController Port() {
    TCommonSettingsController c;
    c.IsOnline = [this] { return online; };
    c.GetDefaultEntry = [this] { return defaultEntry; };
    c.SetDefaultEntry = [this](const std::string& n) {
      defaultEntry = n;
      ++writes;
    };
    c.GetAutodialEnabled = [this] { return autodial; };
    c.SetAutodialEnabled = [this](bool on) {
      autodial = on;
      ++writes;
    };
    return c;
  }
};

class CommonSettingsFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegSetStorePath(MakeTempDir("reg") + "/registry.db");
    LoadDialerDefs(MakeTempDir("noini") + "/Default.ini");
    SetUI(&ui_);
    ini_.StartURL = "http://provider.example/start";
    // Each entry is "name=code". They are given out of alphabetical order so that the sorting of
    // the country box shows.
    ini_.Laenderkennungen = {"Österreich=AT", "Deutschland=DE"};

    // The stored values differ from one another and include one the idle box does not offer, so a
    // mixed-up or lost field changes the compared text.
    TDialerCommonSettings s;
    s.StartURL = "http://mein.example/";
    s.Land = "Deutschland";
    s.LandISOCode = "DE";
    s.FAQAutoUpdate = false;
    s.AutoDialOnStart = true;
    s.MinAfterDial = true;
    s.AutoBrowserStart = false;
    s.AskUserBeforeAutodial = false;
    s.IdleDisconnect = 1000;  // not among the choices
    s.IdleLevel = 1200;
    s.DialAttempts = 7;
    s.AutoStart.Add(Entry("Once - a", 0));
    s.AutoStart.Add(Entry("Login - b", 1));
    s.Save();
    // Taken after Save, as the reference for the tests that expect nothing to be stored.
    before_ = Stored();
  }
  void TearDown() override { SetUI(nullptr); }

  // Lends the sheets to a dialog's page control, as the options dialog does.
  void Lend() {
    std::vector<QWidget*> sheets;
    // The sheets belong to pages_ until they are added to the tab widget, which then becomes their
    // Qt parent.
    pages_.GetSheets(nullptr, &ini_, &sheets, nullptr);
    ASSERT_EQ(sheets.size(), 3u);
    for (QWidget* s : sheets) dialog_.addTab(s, s->windowTitle());
    // The form exists only after GetSheets was given a list to fill, hence the order.
    form_ = pages_.Form();
    ASSERT_NE(form_, nullptr);
  }

  ScriptedUI ui_;
  TDefaultIni ini_;
  TDialerCommonSettingsPages pages_;
  QTabWidget dialog_;
  // Set by Lend and usable only until TakeBackSheets, after which pages_.Form() is null.
  TDialerCommonSettingsForm* form_ = nullptr;
  std::string before_;
};

TEST_F(CommonSettingsFormTest, GetSheetsLendsThreeSheetsFilledFromTheStore) {
  // Without a list to put the sheets in, nothing is lent and no form is made.
  pages_.GetSheets(nullptr, &ini_, nullptr, nullptr);
  EXPECT_EQ(pages_.Form(), nullptr);

  Lend();
  const char* titles[] = {"Allgemein", "Verbindungsoptionen", "Autostart"};
  const int help[] = {17, 18, 28};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(dialog_.widget(i)->windowTitle().toStdString(), titles[i]);
    EXPECT_EQ(dialog_.widget(i)->property("HelpContext").toInt(), help[i]);
  }

  EXPECT_EQ(form_->CB_AutoEinwahl->text().toStdString(), "Automatisch ein&wählen bei Start");
  EXPECT_EQ(form_->TDBLabel6->text().toStdString(), "http://");
  EXPECT_EQ(form_->BtnAutoStart_New->text().toStdString(), "&Neu");
  EXPECT_TRUE(form_->Memo_Autostart->toPlainText().startsWith("Autostart-Programme\n"));

  EXPECT_EQ(form_->ED_BrowserStartseite->text().toStdString(), "mein.example/");
  EXPECT_FALSE(form_->ED_BrowserStartseite->isEnabled());  // the browser does not start
  EXPECT_EQ(form_->Combo_IdleDiscon->count(), 11);
  // The stored 1000 seconds match none of the eleven choices, so the box falls back to "24 h".
  EXPECT_EQ(form_->Combo_IdleDiscon->currentText().toStdString(), "24 h");
  EXPECT_EQ(form_->ED_Einwahlversuche->text().toStdString(), "7");
  EXPECT_EQ(form_->SpE_IdleLevel->value(), 1200);
  EXPECT_TRUE(form_->CB_AutoEinwahl->isChecked());
  EXPECT_TRUE(form_->CB_MinimierenWennOnline->isChecked());
  EXPECT_FALSE(form_->CB_AutoBrowserStart->isChecked());
  EXPECT_FALSE(form_->CB_FAQAutoUpdate->isChecked());
  EXPECT_FALSE(form_->CB_Autodial_Benutzerfrage->isChecked());
  // No controller: Windows' autodial counts as off, so the question is locked.
  EXPECT_FALSE(form_->CB_AutoDial->isChecked());
  EXPECT_FALSE(form_->CB_Autodial_Benutzerfrage->isEnabled());
  EXPECT_EQ(form_->LandBoxNeu->count(), 2);
  EXPECT_EQ(form_->LandBoxNeu->itemText(0).toStdString(), "Deutschland");
  EXPECT_EQ(form_->SelectedLand(), "Deutschland");
  // The box shows only the name; the code comes from the matching "Deutschland=DE" entry.
  EXPECT_EQ(pages_.SelectedLandISOCode(), "DE");
  ASSERT_EQ(form_->List_AutoStart_Once->count(), 2);
  EXPECT_EQ(form_->List_AutoStart_Once->item(1)->text().toStdString(), "Login - b");
  // No line is selected yet, so there is nothing to edit.
  EXPECT_FALSE(form_->BtnAutoStart_Edit->isEnabled());
  pages_.TakeBackSheets(2);
}

TEST_F(CommonSettingsFormTest, AnEmptyStoredStartPageShowsTheOneOfDefaultIni) {
  // The fixture has already stored a start page, so it is emptied here before Lend reads the
  // store.
  TDialerCommonSettings s;
  s.Load();
  s.StartURL = "";
  s.Save();
  Lend();
  EXPECT_EQ(form_->ED_BrowserStartseite->text().toStdString(), "provider.example/start");
  pages_.TakeBackSheets(2);
}

// The user changes every control; then the dialog ends with Result.
void ChangeEverything(TDialerCommonSettingsForm* f) {
  f->CB_AutoEinwahl->setChecked(false);
  f->CB_MinimierenWennOnline->setChecked(false);
  f->CB_AutoBrowserStart->setChecked(true);
  f->ED_BrowserStartseite->setText("www.neu.example");
  f->CB_FAQAutoUpdate->setChecked(true);
  f->CB_AutoDial->setChecked(true);
  f->CB_Autodial_Benutzerfrage->setChecked(true);
  // Not a number, to reach the fallback when the field is read.
  f->ED_Einwahlversuche->setText("abc");
  f->Combo_IdleDiscon->setCurrentIndex(2);
  f->SpE_IdleLevel->setValue(300);
  // No country at all, so that both the name and its code must be stored as empty.
  f->LandBoxNeu->setCurrentIndex(-1);
  f->List_AutoStart_Once->setCurrentRow(1);
  // Moves row 1 up: "Once - a, Login - b" becomes "Login - b, Once - a".
  f->BtnAutoStart_Up->click();
  // Replaces the entry dialog, which would otherwise wait for a user. Returning true means the
  // entry was confirmed, and it must be set before the button is clicked.
  f->EditAutoStartEntry = [](QWidget*, TKV_AutoStartEntry& e) {
    e.DisplayText = "Once - neu";
    e.Path = "/opt/neu";
    return true;
  };
  f->BtnAutoStart_New->click();
}

TEST_F(CommonSettingsFormTest, CancelPutsTheSheetsBackAndStoresNothing) {
  Lend();
  FakeController windows;
  form_->Controller = windows.Port();
  // The same changes as in the OK test, so the only difference between the two is the result
  // passed to TakeBackSheets.
  ChangeEverything(form_);
  pages_.TakeBackSheets(2);
  EXPECT_EQ(Stored(), before_);
  EXPECT_EQ(windows.writes, 0);
  // Taking back removes the tabs from the dialog even on cancel.
  EXPECT_EQ(dialog_.count(), 0);
  EXPECT_EQ(pages_.Form(), nullptr);
}

TEST_F(CommonSettingsFormTest, OkStoresWhatTheControlsSay) {
  Lend();
  FakeController windows;
  form_->Controller = windows.Port();
  ChangeEverything(form_);
  ASSERT_EQ(form_->List_AutoStart_Once->count(), 3);
  pages_.TakeBackSheets(1);
  EXPECT_EQ(dialog_.count(), 0);

  // The switches read 1, 0, 0, 1, 1: help update on, dial on start off, minimize off, browser on,
  // question on. Choice 2 of the idle box is 600 seconds, the level is 300, and "abc" became 3
  // attempts. The new entry comes after the two that were swapped.
  EXPECT_EQ(Stored(),
            "http://www.neu.example|||10011|600|300|3"
            "|Login - b:/opt/Login - b|Once - a:/opt/Once - a|Once - neu:/opt/neu");
  // Switching autodial on also makes the program's own entry the default one.
  EXPECT_EQ(windows.defaultEntry, cDialDef_NorlitEntryName());
  EXPECT_TRUE(windows.autodial);
}

// The controls are the only source on OK: a stored value the form could not show is replaced by
// what it showed instead, while values it could show come back unchanged.
TEST_F(CommonSettingsFormTest, OkWithoutChangesStoresTheFallbacksOfUnlistedValues) {
  Lend();
  pages_.TakeBackSheets(1);
  TDialerCommonSettings s;
  s.Load();
  EXPECT_EQ(s.IdleDisconnect, 86400);  // 1000 was shown as "24 h"
  EXPECT_EQ(s.StartURL, "http://mein.example/");
  EXPECT_EQ(s.DialAttempts, 7);
  EXPECT_EQ(s.Land, "Deutschland");
  EXPECT_EQ(s.LandISOCode, "DE");
  ASSERT_EQ(s.AutoStart.Count(), 2);
  // Neither the command line nor the mode appears in the list, so these checks prove that the
  // entries are carried through whole.
  EXPECT_EQ(s.AutoStart[0]->CmdLine, "-q");
  EXPECT_EQ(s.AutoStart[1]->Mode, 1);
}

TEST_F(CommonSettingsFormTest, FAQNowIsOfferedOnlineAndNeedsACountry) {
  int updates = 0;
  pages_.OnFAQUpdateNow = [&] { ++updates; };
  Lend();
  FakeController windows;
  form_->Controller = windows.Port();

  // The dialog is really shown here, because the button's state is worked out when its sheet comes
  // into view.
  dialog_.show();
  dialog_.setCurrentIndex(0);
  EXPECT_FALSE(form_->BtnFAQUpdateNow->isEnabled());
  EXPECT_TRUE(form_->LB_FAQUpdate_Erklaerung->isEnabled());

  windows.online = true;
  // Going online changes nothing by itself; leaving the sheet and coming back makes the form ask
  // the controller again.
  dialog_.setCurrentIndex(1);
  dialog_.setCurrentIndex(0);
  ASSERT_TRUE(form_->BtnFAQUpdateNow->isEnabled());
  // The explanation is the button's opposite: it is enabled just while the button is not.
  EXPECT_FALSE(form_->LB_FAQUpdate_Erklaerung->isEnabled());

  form_->BtnFAQUpdateNow->click();
  EXPECT_EQ(updates, 1);
  EXPECT_TRUE(ui_.Boxes().empty());

  // Without a country the click leads to a message box and the counter stays at 1.
  form_->LandBoxNeu->setCurrentIndex(-1);
  form_->BtnFAQUpdateNow->click();
  EXPECT_EQ(updates, 1);
  ASSERT_EQ(ui_.Boxes().size(), 1u);
  // Searching backwards from position 0 can match only there, so this checks how the text begins.
  EXPECT_EQ(ui_.Boxes()[0].text.rfind("Um diese Funktion aufrufen zu können, muß ein Standort", 0),
            0u);
  pages_.TakeBackSheets(2);
}

TEST_F(CommonSettingsFormTest, AutoStartButtonsFollowTheSelection) {
  Lend();
  auto* f = form_;
  f->EditAutoStartEntry = [](QWidget*, TKV_AutoStartEntry& e) {
    e.DisplayText = "Login - x";
    return true;
  };
  // Row 0 of two, so moving down is possible.
  f->List_AutoStart_Once->setCurrentRow(0);
  EXPECT_TRUE(f->BtnAutoStart_Edit->isEnabled());
  EXPECT_TRUE(f->BtnAutoStart_Down->isEnabled());
  f->BtnAutoStart_Edit->click();
  EXPECT_EQ(f->List_AutoStart_Once->item(0)->text().toStdString(), "Login - x");
  f->BtnAutoStart_Down->click();
  // The selection moves along with the entry, so the delete that follows hits "Login - x" and not
  // the other one.
  EXPECT_EQ(f->List_AutoStart_Once->currentRow(), 1);
  EXPECT_EQ(f->List_AutoStart_Once->item(1)->text().toStdString(), "Login - x");
  f->BtnAutoStart_Delete->click();
  EXPECT_EQ(f->List_AutoStart_Once->count(), 1);
  // After the deletion no line is selected, although one entry remains, and the buttons are locked
  // again.
  EXPECT_FALSE(f->BtnAutoStart_Delete->isEnabled());
  EXPECT_FALSE(f->BtnAutoStart_Up->isEnabled());

  // A new entry the user cancels is not added.
  f->EditAutoStartEntry = [](QWidget*, TKV_AutoStartEntry&) { return false; };
  f->BtnAutoStart_New->click();
  EXPECT_EQ(f->List_AutoStart_Once->count(), 1);
  pages_.TakeBackSheets(2);
}

TEST_F(CommonSettingsFormTest, SheetsFreedWithTheirDialogAreNotReadBack) {
  // The sheets are not added to the fixture's dialog, since that one lives until the end of the
  // test and here it has to go first.
  std::vector<QWidget*> sheets;
  pages_.GetSheets(nullptr, &ini_, &sheets, nullptr);
  {
    QTabWidget dialog;
    for (QWidget* s : sheets) dialog.addTab(s, s->windowTitle());
    // A value that would show up in the store if the freed controls were still read.
    pages_.Form()->ED_Einwahlversuche->setText("42");
  }
  // Called with OK on purpose: the sheets died with their tab widget, so even OK must neither
  // touch nor store anything.
  pages_.TakeBackSheets(1);
  EXPECT_EQ(Stored(), before_);
  EXPECT_EQ(pages_.Form(), nullptr);
}

}  // namespace
