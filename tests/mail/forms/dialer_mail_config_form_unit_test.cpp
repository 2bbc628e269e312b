/*
 * Tests the mail options sheet together with the settings and accounts kept in the registry. The
 * fixture stores known settings and three accounts, then creates the handler; Lend moves the sheet
 * into a foreign tab widget, lets the test click, and returns it with a modal result. Result 1
 * writes the controls to the registry and the handler, result 2 drops them. Afterwards the tests
 * read the registry again instead of trusting the form.
 */
#include "mail/forms/dialer_mail_config_form_unit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <cstdlib>
#include <functional>

#include "foundation/forms/qt_test_app.h"
#include "foundation/reg_hdl.h"
#include "mail/forms/dialer_mail_konto_edit_form_unit.h"
#include "mail/server_message_handler.h"
#include "platform/messages/messages.h"
#include "platform/shell/shell.h"
#include "platform/ui/ui.h"
#include "support/test_env.h"

using namespace kalvar::test;

namespace {

// Host and user name derive from the title, so "anna" gets the host "pop.anna.example".
std::unique_ptr<TMailServerAccount> Account(const std::string& title, bool active) {
  auto a = std::make_unique<TMailServerAccount>();
  a->Title = title;
  a->Active = active;
  a->Host = "pop." + title + ".example";
  a->UserName = title;
  return a;
}

// Loads a fresh list from the registry, so it sees what was really saved and not what the handler
// holds. An active account reads "anna+", an inactive one "anna-".
std::vector<std::string> StoredTitles() {
  TMailServerAccountList list;
  list.LoadFromRegistry(MailAccountsRegPath());
  std::vector<std::string> titles;
  for (int i = 0; i < list.Count(); ++i)
    titles.push_back(list.Get(i)->Title + (list.Get(i)->Active ? "+" : "-"));
  return titles;
}

// Uses the same "+" and "-" notation as StoredTitles, here for the check marks, so shown and
// stored lists compare as equal strings.
QStringList Lines(const QListWidget* l) {
  QStringList s;
  for (int i = 0; i < l->count(); ++i)
    s << l->item(i)->text() + (l->item(i)->checkState() == Qt::Checked ? "+" : "-");
  return s;
}

// Runs User on the account editor once it is up.
void OnEditor(const std::function<void(TMailKontoEditForm&)>& user) {
  // Captures by copy: OnEditor returns before the timer fires, and a temporary callback passed to
  // it would be gone by then. The call must come before the click that opens the editor, because
  // that click blocks until the editor closes.
  QTimer::singleShot(0, [=] {
    auto* form = dynamic_cast<TMailKontoEditForm*>(QApplication::activeModalWidget());
    ASSERT_NE(form, nullptr);
    user(*form);
  });
}

class MailConfigFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMainThread();
    SetUI(&ui_);
    TMailHandlerSettings s;
    s.Interval = 900;  // not one of the choices
    s.AllowDial = true;
    s.PlaySound = false;
    s.HideWindow = true;
    SaveMailHandlerSettings(s);
    TMailServerAccountList list;
    list.Add(Account("anna", true));
    list.Add(Account("bert", false));
    list.Add(Account("carl", true));
    list.SaveToRegistry(MailAccountsRegPath());
    // Created after the registry is filled, since the tests expect it to hold the three stored
    // accounts without loading them themselves.
    handler_ = std::make_unique<TServerMessageHandler>(0, nullptr);
  }
  void TearDown() override {
    // The Windows version is process-wide, so a test that changed it must not pass it on to the
    // next one.
    ResetWindowsVersion();
    SetUI(nullptr);
  }

  // The options dialog's side of the lending: borrow, let Edit act, give back.
  void Lend(int modalResult, const std::function<void(TMailConfigForm&)>& edit) {
    TMailConfigForm form(nullptr, handler_.get());
    QTabWidget options;
    QWidget* sheet = form.GetSheet();
    ASSERT_EQ(sheet, form.TabSheet_MailKonfiguration);
    // Adding the page gives it a new parent, which is why the form's own PageControl1 is empty
    // right after.
    options.addTab(sheet, sheet->windowTitle());
    EXPECT_EQ(form.PageControl1->count(), 0);
    EXPECT_EQ(options.tabText(0), "E-Mail");
    EXPECT_EQ(sheet->property("HelpContext").toInt(), 32);
    edit(form);
    // The sheet must go back before this function ends: options is destroyed before form and would
    // delete a page it still owns.
    form.TakeBackSheet(modalResult);
    EXPECT_EQ(form.PageControl1->indexOf(sheet), 0);
    EXPECT_EQ(options.count(), 0);
  }

  ScriptedUI ui_;
  std::unique_ptr<TServerMessageHandler> handler_;
};

TEST_F(MailConfigFormTest, OkStoresTheControlsAndTheLinesInOrder) {
  Lend(1, [&](TMailConfigForm& f) {
    EXPECT_TRUE(f.Memo1->toPlainText().startsWith("Der Norlit Kalvar kann Ihre E-Mailkonten "));
    EXPECT_EQ(f.Combo_MailCheckInterval->count(), 9);
    // The stored 900 seconds match no entry, so the form shows "2 h" instead.
    EXPECT_EQ(f.Combo_MailCheckInterval->currentText(), "2 h");
    EXPECT_TRUE(f.CB_CheckForMail->isChecked());
    EXPECT_FALSE(f.CB_MailSound->isChecked());
    // AllowDial was stored as true, yet its box is hidden; after Ok the setting reads false.
    EXPECT_FALSE(f.CB_MailAutoDial->isVisibleTo(f.TabSheet_MailKonfiguration));
    EXPECT_EQ(Lines(f.List_Mailkonten), (QStringList{"anna+", "bert-", "carl+"}));

    // Entry 2 stands for 360 seconds, as the stored interval shows below.
    f.Combo_MailCheckInterval->setCurrentIndex(2);
    f.CB_MailSound->click();
    f.Combo_SoundFile->setEditText("/media/ding.wav");
    f.CB_ZeigePopup->click();
    f.CB_HideWithFadeOut->setChecked(false);
    f.List_Mailkonten->item(1)->setCheckState(Qt::Checked);  // the user's check mark
    // Deleting row 0 leaves bert, carl. Row 1 is then carl, and moving it up gives carl, bert;
    // bert keeps the check mark set before the move.
    f.List_Mailkonten->setCurrentRow(0);
    f.BtnKonto_Delete->click();
    f.List_Mailkonten->setCurrentRow(1);
    f.BtnKonto_Up->click();
    EXPECT_EQ(Lines(f.List_Mailkonten), (QStringList{"carl+", "bert+"}));
    // Nothing reaches the handler before the dialog ends.
    EXPECT_EQ(handler_->Accounts.Count(), 3);
  });
  EXPECT_EQ(StoredTitles(), (std::vector<std::string>{"carl+", "bert+"}));
  // An assertion, because Get(0) below needs a filled list.
  ASSERT_EQ(handler_->Accounts.Count(), 2);
  EXPECT_EQ(handler_->Accounts.Get(0)->Title, "carl");
  EXPECT_EQ(handler_->Interval, 360);
  TMailHandlerSettings s;
  LoadMailHandlerSettings(s);
  EXPECT_EQ(s.Interval, 360);
  EXPECT_FALSE(s.AllowDial);
  EXPECT_TRUE(s.PlaySound);
  EXPECT_EQ(s.SoundFile, "/media/ding.wav");
  EXPECT_FALSE(s.ShowWindow);
  // Not touched in the form, so it keeps its stored value even though the fade-out box was
  // cleared.
  EXPECT_TRUE(s.HideWindow);
  EXPECT_FALSE(s.Fadeout);
}

TEST_F(MailConfigFormTest, AnUnlistedIntervalIsStoredAsTwoHours) {
  // Confirming without any edit still writes: the "2 h" shown in place of 900 is saved as 7200
  // seconds.
  Lend(1, [](TMailConfigForm&) {});
  TMailHandlerSettings s;
  LoadMailHandlerSettings(s);
  EXPECT_EQ(s.Interval, 7200);
  EXPECT_FALSE(s.AllowDial);
}

TEST_F(MailConfigFormTest, CancelKeepsEverythingAsStored) {
  // Changes the account list, a check box and the interval, so that each kind of control is shown
  // to be dropped on result 2.
  Lend(2, [&](TMailConfigForm& f) {
    f.List_Mailkonten->setCurrentRow(0);
    f.BtnKonto_Delete->click();
    f.CB_CheckForMail->click();
    f.Combo_MailCheckInterval->setCurrentIndex(0);
  });
  EXPECT_EQ(StoredTitles(), (std::vector<std::string>{"anna+", "bert-", "carl+"}));
  EXPECT_EQ(handler_->Accounts.Count(), 3);
  TMailHandlerSettings s;
  LoadMailHandlerSettings(s);
  // The stored 900 survives although the form can't show it; only Ok replaces it.
  EXPECT_EQ(s.Interval, 900);
  EXPECT_TRUE(s.Active);
}

TEST_F(MailConfigFormTest, NewAndEditGoThroughTheAccountEditor) {
  Lend(1, [&](TMailConfigForm& f) {
    OnEditor([](TMailKontoEditForm& e) {
      e.ED_Bezeichnung->setText("dora");
      e.CB_KontoAktiv->setChecked(false);
      e.BtnOk->click();
    });
    f.BtnKonto_New->click();
    OnEditor([](TMailKontoEditForm& e) {
      // The cancelled new account must leave no line behind, so the list ends with dora.
      e.ED_Bezeichnung->setText("verworfen");
      e.BtnCancel->click();
    });
    f.BtnKonto_New->click();
    EXPECT_EQ(Lines(f.List_Mailkonten), (QStringList{"anna+", "bert-", "carl+", "dora-"}));

    f.List_Mailkonten->setCurrentRow(1);
    OnEditor([](TMailKontoEditForm& e) {
      EXPECT_EQ(e.ED_Bezeichnung->text(), "bert");
      e.ED_Bezeichnung->setText("berta");
      e.CB_KontoAktiv->setChecked(true);
      e.BtnOk->click();
    });
    f.BtnKonto_Edit->click();
    f.List_Mailkonten->setCurrentRow(2);
    // Renames and then cancels, which must leave carl as it was.
    OnEditor([](TMailKontoEditForm& e) {
      e.ED_Bezeichnung->setText("nicht carl");
      e.BtnCancel->click();
    });
    f.BtnKonto_Edit->click();
    EXPECT_EQ(Lines(f.List_Mailkonten), (QStringList{"anna+", "berta+", "carl+", "dora-"}));
  });
  EXPECT_EQ(StoredTitles(), (std::vector<std::string>{"anna+", "berta+", "carl+", "dora-"}));
}

TEST_F(MailConfigFormTest, AccountButtonsFollowTheSelection) {
  Lend(2, [&](TMailConfigForm& f) {
    // One digit per button in the order Edit, Delete, Up, Down, so "1100" means an account is
    // selected but can't be moved.
    auto state = [&] {
      return QString("%1%2%3%4")
          .arg(f.BtnKonto_Edit->isEnabled())
          .arg(f.BtnKonto_Delete->isEnabled())
          .arg(f.BtnKonto_Up->isEnabled())
          .arg(f.BtnKonto_Down->isEnabled());
    };
    EXPECT_EQ(state(), "0000");
    f.List_Mailkonten->setCurrentRow(2);
    EXPECT_EQ(state(), "1111");
    // Moves at either end do nothing. The selection travels with the account, so carl climbs from
    // row 2 to 0 in two clicks and the third has no effect.
    f.BtnKonto_Down->click();  // already the last
    f.BtnKonto_Up->click();
    f.BtnKonto_Up->click();
    f.BtnKonto_Up->click();  // already the first
    EXPECT_EQ(Lines(f.List_Mailkonten), (QStringList{"carl+", "anna+", "bert-"}));
    EXPECT_EQ(f.SelectedAccount(), 0);
    // Deleting clears the selection, which disables all four buttons. Qt ignores click() on a
    // disabled button, so the next click removes nothing.
    f.BtnKonto_Delete->click();
    EXPECT_EQ(state(), "0000");
    f.BtnKonto_Delete->click();  // nothing selected: nothing goes
    f.List_Mailkonten->setCurrentRow(1);
    f.BtnKonto_Delete->click();
    EXPECT_EQ(Lines(f.List_Mailkonten), (QStringList{"anna+"}));
    f.List_Mailkonten->setCurrentRow(0);
    // With a single account left there is nowhere to move it, so Up and Down stay off despite the
    // selection.
    EXPECT_EQ(state(), "1100");
  });
}

TEST_F(MailConfigFormTest, CheckAndFadeOutBoxesFollowTheirSwitches) {
  struct Case {
    WindowsVersion v;
    bool fade;
  };
  const Case cases[] = {
      {{false, 4, 90, 3000}, false}, {{true, 5, 0, 2195}, true}, {{true, 5, 1, 2600}, true}};
  for (const Case& c : cases) {
    // Set before Lend, so the version already holds while the form is built.
    SetWindowsVersion(c.v);
    Lend(2, [&](TMailConfigForm& f) {
      EXPECT_TRUE(f.CB_ZeigePopup->isEnabled());
      EXPECT_TRUE(f.Combo_MailCheckInterval->isEnabled());
      EXPECT_EQ(f.CB_HideWithFadeOut->isEnabled(), c.fade);
      // The fade-out box needs both auto-hide and a version that can fade. Switching auto-hide off
      // and on again must therefore return it to c.fade and not simply enable it.
      f.CB_AutoHidePopup->click();
      EXPECT_FALSE(f.CB_HideWithFadeOut->isEnabled());
      f.CB_AutoHidePopup->click();
      EXPECT_EQ(f.CB_HideWithFadeOut->isEnabled(), c.fade);
      f.CB_CheckForMail->click();
      EXPECT_FALSE(f.CB_ZeigePopup->isEnabled());
      EXPECT_FALSE(f.Combo_MailCheckInterval->isEnabled());
      EXPECT_FALSE(f.LB_MailCheckInterval->isEnabled());
      f.CB_CheckForMail->click();
      EXPECT_TRUE(f.LB_MailCheckInterval->isEnabled());
    });
  }
}

TEST_F(MailConfigFormTest, SoundControlsTheMediaFolderAndBrowsing) {
  const std::string media = MakeTempDir("media");
  const std::string wav = WriteFile(media + "/ding.wav", "RIFF");
  // Lies in the same folder but must not be offered, hence the single entry expected in the list.
  WriteFile(media + "/liesmich.txt", "");
  RegWriteString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MediaPath",
                 media);
  // Outside the media folder, so it can be reached only by browsing; its upper-case ending also
  // has to be accepted.
  const std::string other = WriteFile(MakeTempDir("anders") + "/tada.WAV", "RIFF");
  // The command exits at once with success, so playing needs no sound device.
  setenv("KALVAR_PLAYER", "/bin/true", 1);
  Lend(1, [&](TMailConfigForm& f) {
    ASSERT_EQ(f.Combo_SoundFile->count(), 1);
    EXPECT_EQ(f.Combo_SoundFile->itemText(0).toStdString(), wav);
    EXPECT_FALSE(f.Combo_SoundFile->isEnabled());
    EXPECT_FALSE(f.Btn_BrowseSoundFiles->isEnabled());
    EXPECT_FALSE(f.Btn_PlaySound->isEnabled());
    f.CB_MailSound->click();
    EXPECT_TRUE(f.Combo_SoundFile->isEnabled());
    EXPECT_TRUE(f.Btn_BrowseSoundFiles->isEnabled());
    EXPECT_FALSE(f.Btn_PlaySound->isEnabled());  // no file named yet
    f.Combo_SoundFile->setCurrentIndex(0);
    EXPECT_TRUE(f.Btn_PlaySound->isEnabled());
    f.Btn_PlaySound->click();
    EXPECT_TRUE(f.Btn_PlaySound->isEnabled());
    // Playing needs an existing file: a name typed for a missing one turns the button off again.
    f.Combo_SoundFile->setEditText(QString::fromStdString(media + "/fehlt.wav"));
    EXPECT_FALSE(f.Btn_PlaySound->isEnabled());

    // Queued before the click on the browse button, which returns only after the file dialog has
    // closed.
    QTimer::singleShot(0, [&] {
      EXPECT_TRUE(f.OpenDialog1->isVisible());
      EXPECT_EQ(f.OpenDialog1->windowTitle(), "Sounddatei auswählen");
      EXPECT_EQ(f.OpenDialog1->nameFilters(),
                (QStringList{"Sounds (*.WAV *.wav)", "Alle Dateien (*)"}));
      f.OpenDialog1->selectFile(QString::fromStdString(other));
      // QFileDialog makes accept() protected; through the QDialog base it is public, and the
      // virtual call still runs the file dialog's version.
      static_cast<QDialog*>(f.OpenDialog1)->accept();
    });
    f.Btn_BrowseSoundFiles->click();
    EXPECT_EQ(f.Combo_SoundFile->currentText().toStdString(), other);
    EXPECT_TRUE(f.Btn_PlaySound->isEnabled());
  });
  unsetenv("KALVAR_PLAYER");
  TMailHandlerSettings s;
  LoadMailHandlerSettings(s);
  EXPECT_TRUE(s.PlaySound);
  EXPECT_EQ(s.SoundFile, other);
}

}  // namespace
