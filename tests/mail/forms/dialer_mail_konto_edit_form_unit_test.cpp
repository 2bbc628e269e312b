/*
 * Runs the account editor through its modal Execute and compares the account before and after. The
 * Edit helper acts on the open form from a queued timer, and PickServer does the same for the
 * chooser that opens on top of it. Predefined servers come from a "mailserver.ini" in a program
 * folder shared by the tests, which the fixture rewrites before each one. Ok copies the controls
 * into the account, Cancel leaves it untouched.
 */
#include "mail/forms/dialer_mail_konto_edit_form_unit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <cstdlib>
#include <functional>

#include "foundation/forms/qt_test_app.h"
#include "mail/forms/dialer_choose_mail_server_form_unit.h"
#include "platform/ui/ui.h"
#include "support/test_env.h"

namespace {

using kalvar::test::TestDir;
using kalvar::test::WriteFile;

const char kServers[] =
    "[Beides]\nserverURL=pop.beides.example\nserverTyp=pop3\nport=110\nsecureport=995\n"
    "timeout=45\nconnections=normal,ssl\n"
    "[Nur SSL]\nserverURL=imap.nur-ssl.example\nserverTyp=imap\nport=143\nsecureport=993\n"
    "timeout=20\nconnections=ssl\n";

// The program folder is found once per process, so all tests share one and
// each writes the "mailserver.ini" it needs.
const std::string& ProgramDir() {
  // The initializer runs on the first call only. That call must come before any editor looks for
  // the program folder, which SetUp ensures.
  static const std::string dir = [] {
    std::string d = TestDir() + "/program";
    WriteFile(d + "/.keep", "");
    setenv("KALVAR_PROGRAM_DIR", d.c_str(), 1);
    return d;
  }();
  return dir;
}

class MailKontoEditFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUI(&ui_);
    // Written anew each time, since one of the tests deletes or empties the file.
    WriteFile(ProgramDir() + "/mailserver.ini", kServers);
  }
  void TearDown() override { SetUI(nullptr); }

  // Runs Execute; User acts on the editor once it is up.
  static bool Edit(TMailServerAccount& a, const std::function<void(TMailKontoEditForm&)>& user) {
    // Shows afterwards that the callback really ran inside Execute. Capturing by reference works
    // here because Execute doesn't return until the dialog is closed.
    bool acted = false;
    QTimer::singleShot(0, [&] {
      auto* form = dynamic_cast<TMailKontoEditForm*>(QApplication::activeModalWidget());
      ASSERT_NE(form, nullptr);
      acted = true;
      user(*form);
    });
    bool ok = TMailKontoEditForm::Execute(nullptr, a);
    EXPECT_TRUE(acted);
    return ok;
  }

  // Opens the server chooser from Form and picks Line (-1: cancels it).
  static void PickServer(TMailKontoEditForm& form, int line, QStringList* shown = nullptr) {
    // The chooser is a second modal dialog above the editor, so activeModalWidget now returns the
    // chooser. The lines are copied into shown before either button ends it, because the widget is
    // of no use to the caller afterwards.
    QTimer::singleShot(0, [=] {
      auto* c = dynamic_cast<TDialer_ChooseMailserverForm*>(QApplication::activeModalWidget());
      ASSERT_NE(c, nullptr);
      if (shown) {
        shown->clear();
        for (int i = 0; i < c->List_Mailserver->count(); ++i)
          *shown << c->List_Mailserver->item(i)->text();
      }
      if (line < 0) {
        c->BtnCancel->click();
        return;
      }
      c->List_Mailserver->setCurrentRow(line);
      c->BtnOk->click();
    });
    form.BtnBrowseMailserversClick();
  }

  // An account on the manual configuration with every tab's fields filled. Timeout is in
  // milliseconds here but in seconds in the form, so 30000 is shown as "30".
  static TMailServerAccount SampleAccount() {
    TMailServerAccount a;
    a.Title = "Privat";
    a.Active = false;
    a.UserName = "anna";
    a.Password = "geheim";
    a.Name = "manuelle Konfiguration";
    a.ServerType = IMAP;
    a.Host = "imap.example";
    a.Port = 993;
    a.Timeout = 30000;
    a.UseSSL = true;
    a.LinkClient = true;
    a.ClientClass = MailClientClassOf<TMailClient_CustomApplication>();
    a.ClientPath = "/usr/bin/mailer";
    a.ClientParams = "-m %s";
    a.WebmailerURL = "web.example";
    return a;
  }

  ScriptedUI ui_;
};

TEST_F(MailKontoEditFormTest, ShowsTheAccountAndSavesItBackOnOk) {
  TMailServerAccount a = SampleAccount();
  bool ok = Edit(a, [](TMailKontoEditForm& f) {
    EXPECT_EQ(f.windowTitle(), "Norlit Kalvar - E-Mailkontoeinstellungen");
    EXPECT_EQ(f.PageControl1->tabText(0), "&Allgemein");
    EXPECT_EQ(f.PageControl1->tabText(1), "&Server");
    EXPECT_EQ(f.PageControl1->tabText(2), "E-&Mailprogramm");
    ASSERT_EQ(f.Combo_ServerArt->count(), 2);
    EXPECT_EQ(f.Combo_ServerArt->itemText(0), "POP3");
    EXPECT_EQ(f.Combo_ServerArt->itemText(1), "IMAP");
    const TMailClientList& clients = MailClientList();
    // The combo box must list the launchers in the order of MailClientList, because tests pick an
    // entry by its index in that list.
    ASSERT_EQ(f.Combo_MailClientTypes->count(), clients.Count());
    for (int i = 0; i < clients.Count(); ++i)
      EXPECT_EQ(f.Combo_MailClientTypes->itemText(i).toStdString(), clients.Get(i)->ClientName());

    EXPECT_EQ(f.ED_Bezeichnung->text(), "Privat");
    EXPECT_FALSE(f.CB_KontoAktiv->isChecked());
    EXPECT_EQ(f.ED_Mailuser->text(), "anna");
    EXPECT_EQ(f.ED_Mailpasswort->text(), "geheim");
    EXPECT_EQ(f.ED_Mailpasswort->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(f.CB_SavePasswd->isChecked());
    EXPECT_TRUE(f.ED_Mailpasswort->isEnabled());
    EXPECT_EQ(f.ED_ServerDefName->text(), "manuelle Konfiguration");
    EXPECT_EQ(f.Combo_ServerArt->currentIndex(), 1);
    EXPECT_EQ(f.ED_Port->text(), "993");
    EXPECT_EQ(f.ED_Servername->text(), "imap.example");
    EXPECT_EQ(f.ED_Timeout->text(), "30");
    EXPECT_TRUE(f.CB_SSL->isChecked());
    EXPECT_TRUE(f.ED_Servername->isEnabled());
    EXPECT_EQ(f.Combo_MailClientTypes->currentText(), "anderes E-Mailprogramm");
    // Page 0 holds the fields for a custom program, page 1 those for a custom webmailer; -1 means
    // neither.
    EXPECT_EQ(f.ClientPage(), 0);
    EXPECT_EQ(f.ED_CustomMailClientPath->text(), "/usr/bin/mailer");
    EXPECT_TRUE(f.ED_CustomMailClientPath->isReadOnly());

    f.ED_Bezeichnung->setText("Arbeit");
    f.CB_KontoAktiv->setChecked(true);
    // Neither this nor the empty timeout below is a number. Saving falls back to port 110 and to
    // 60 seconds, stored as 60000.
    f.ED_Port->setText("12x");
    f.ED_Timeout->setText("");
    f.Combo_MailClientTypes->setCurrentIndex(
        MailClientList().IndexOf(MailClientClassOf<TMailClient_CustomWebmailer>()));
    // Setting the index from code doesn't raise Qt's activated signal, so the page update is
    // called directly.
    f.UpdateClientPage();
    EXPECT_EQ(f.ClientPage(), 1);
    f.ED_WebmailerURL->setText("mail.example/login");
    f.BtnOk->click();
  });
  ASSERT_TRUE(ok);
  EXPECT_EQ(a.Title, "Arbeit");
  EXPECT_TRUE(a.Active);
  EXPECT_EQ(a.UserName, "anna");
  EXPECT_EQ(a.Password, "geheim");
  EXPECT_EQ(a.Host, "imap.example");
  EXPECT_EQ(a.ServerType, IMAP);
  EXPECT_EQ(a.Port, 110);
  EXPECT_EQ(a.Timeout, 60000);
  EXPECT_TRUE(a.UseSSL);
  EXPECT_FALSE(a.Predefined);
  EXPECT_EQ(a.ClientClass, MailClientClassOf<TMailClient_CustomWebmailer>());
  // Path and parameters are kept although the webmailer is now chosen, so switching launchers
  // loses no entries.
  EXPECT_EQ(a.ClientPath, "/usr/bin/mailer");
  EXPECT_EQ(a.ClientParams, "-m %s");
  EXPECT_EQ(a.WebmailerURL, "mail.example/login");
}

TEST_F(MailKontoEditFormTest, CancelLeavesTheAccountAlone) {
  TMailServerAccount a = SampleAccount();
  bool ok = Edit(a, [](TMailKontoEditForm& f) {
    f.ED_Bezeichnung->setText("anders");
    // Clears the password in the form only; the account must still have "geheim" after the cancel.
    f.CB_SavePasswd->click();
    f.BtnCancel->click();
  });
  EXPECT_FALSE(ok);
  EXPECT_EQ(a.Title, "Privat");
  EXPECT_EQ(a.Password, "geheim");
}

TEST_F(MailKontoEditFormTest, AnUnsavedPasswordIsNotStored) {
  TMailServerAccount a = SampleAccount();
  bool ok = Edit(a, [](TMailKontoEditForm& f) {
    // Clearing the box empties the field at once. Ticking it again enables the field but doesn't
    // bring the old password back, so the user has to type it anew.
    f.CB_SavePasswd->click();
    EXPECT_TRUE(f.ED_Mailpasswort->text().isEmpty());
    EXPECT_FALSE(f.ED_Mailpasswort->isEnabled());
    EXPECT_FALSE(f.LB_Mailpasswort->isEnabled());
    f.CB_SavePasswd->click();
    EXPECT_TRUE(f.ED_Mailpasswort->isEnabled());
    EXPECT_TRUE(f.ED_Mailpasswort->text().isEmpty());
    f.CB_SavePasswd->click();
    f.BtnOk->click();
  });
  ASSERT_TRUE(ok);
  EXPECT_EQ(a.Password, "");

  // An account without a password opens with the box off.
  Edit(a, [](TMailKontoEditForm& f) {
    EXPECT_FALSE(f.CB_SavePasswd->isChecked());
    EXPECT_FALSE(f.ED_Mailpasswort->isEnabled());
    f.BtnCancel->click();
  });
}

TEST_F(MailKontoEditFormTest, PickingAPredefinedServerLocksItsFields) {
  TMailServerAccount a;
  bool ok = Edit(a, [](TMailKontoEditForm& f) {
    QStringList shown;
    // "Beides" allows both kinds, so the editor starts with the plain one: port 110 and SSL off.
    // Address, type and port are locked, while SSL and timeout stay open to the user.
    PickServer(f, 0, &shown);
    EXPECT_EQ(shown, (QStringList{"Beides", "Nur SSL", "manuelle Konfiguration"}));
    EXPECT_EQ(f.ED_ServerDefName->text(), "Beides");
    EXPECT_EQ(f.ED_Servername->text(), "pop.beides.example");
    EXPECT_EQ(f.Combo_ServerArt->currentIndex(), 0);
    EXPECT_EQ(f.ED_Port->text(), "110");
    EXPECT_EQ(f.ED_Timeout->text(), "45");
    EXPECT_FALSE(f.ED_Servername->isEnabled());
    EXPECT_FALSE(f.Combo_ServerArt->isEnabled());
    EXPECT_FALSE(f.ED_Port->isEnabled());
    EXPECT_TRUE(f.ED_Timeout->isEnabled());
    EXPECT_TRUE(f.CB_SSL->isEnabled());
    EXPECT_FALSE(f.CB_SSL->isChecked());
    // Toggling SSL gives the default ports, not the server's own.
    f.CB_SSL->click();
    EXPECT_EQ(f.ED_Port->text(), "995");
    f.CB_SSL->click();
    EXPECT_EQ(f.ED_Port->text(), "110");

    // With SSL as the only kind allowed, the box is ticked and locked and the secure port 993 is
    // taken.
    PickServer(f, 1);
    EXPECT_EQ(f.ED_ServerDefName->text(), "Nur SSL");
    EXPECT_EQ(f.Combo_ServerArt->currentIndex(), 1);
    EXPECT_FALSE(f.CB_SSL->isEnabled());
    EXPECT_TRUE(f.CB_SSL->isChecked());
    EXPECT_EQ(f.ED_Port->text(), "993");
    EXPECT_EQ(f.ED_Timeout->text(), "20");

    // A cancelled chooser changes nothing.
    PickServer(f, -1);
    EXPECT_EQ(f.ED_ServerDefName->text(), "Nur SSL");
    f.BtnOk->click();
  });
  ASSERT_TRUE(ok);
  EXPECT_TRUE(a.Predefined);
  EXPECT_EQ(a.Name, "Nur SSL");
  EXPECT_EQ(a.Host, "imap.nur-ssl.example");
  EXPECT_EQ(a.ServerType, IMAP);
  EXPECT_EQ(a.Port, 993);
  // The 20 seconds from the server entry, converted to milliseconds on saving.
  EXPECT_EQ(a.Timeout, 20000);
  EXPECT_TRUE(a.UseSSL);
  // The allowed kinds are saved with the account, not just the current SSL choice.
  EXPECT_EQ(a.Connections, ConnectionSSL);

  // Opened again, the account keeps its server's limits.
  Edit(a, [](TMailKontoEditForm& f) {
    EXPECT_FALSE(f.ED_Servername->isEnabled());
    EXPECT_FALSE(f.CB_SSL->isEnabled());
    EXPECT_TRUE(f.CB_SSL->isChecked());
    f.BtnCancel->click();
  });
}

TEST_F(MailKontoEditFormTest, ManualConfigurationUnlocksAndKeepsTheValues) {
  TMailServerAccount a;
  bool ok = Edit(a, [](TMailKontoEditForm& f) {
    PickServer(f, 1);
    PickServer(f, 2);
    EXPECT_EQ(f.ED_ServerDefName->text(), "manuelle Konfiguration");
    EXPECT_TRUE(f.ED_Servername->isEnabled());
    EXPECT_TRUE(f.Combo_ServerArt->isEnabled());
    EXPECT_TRUE(f.ED_Port->isEnabled());
    EXPECT_TRUE(f.CB_SSL->isEnabled());
    EXPECT_EQ(f.ED_Servername->text(), "imap.nur-ssl.example");
    EXPECT_EQ(f.ED_Port->text(), "993");
    // IMAP without SSL by the user's own clicks.
    f.CB_SSL->click();
    EXPECT_EQ(f.ED_Port->text(), "143");
    f.Combo_ServerArt->setCurrentIndex(0);
    // Called directly for the same reason as UpdateClientPage: a change of type from code raises
    // no activated signal. POP3 without SSL gives 110.
    f.SetDefaultPort();
    EXPECT_EQ(f.ED_Port->text(), "110");
    f.BtnOk->click();
  });
  ASSERT_TRUE(ok);
  EXPECT_FALSE(a.Predefined);
  // Manual configuration carries no limit on connections, so the kinds left by the earlier pick
  // are gone.
  EXPECT_EQ(a.Connections, 0);
  EXPECT_FALSE(a.UseSSL);
  EXPECT_EQ(a.ServerType, POP3);
  EXPECT_EQ(a.Port, 110);
}

TEST_F(MailKontoEditFormTest, WithoutServerFileOnlyManualConfigurationIsOffered) {
  // A null pointer means no file at all, an empty string a file without entries. The cast gives
  // both elements one type, which the loop's list needs to compile.
  for (const char* content : {static_cast<const char*>(nullptr), ""}) {
    const std::string ini = ProgramDir() + "/mailserver.ini";
    if (content == nullptr)
      ::unlink(ini.c_str());
    else
      WriteFile(ini, content);
    TMailServerAccount a;
    Edit(a, [](TMailKontoEditForm& f) {
      QStringList shown;
      PickServer(f, -1, &shown);
      EXPECT_EQ(shown, QStringList{"manuelle Konfiguration"});
      f.BtnCancel->click();
    });
  }
}

TEST_F(MailKontoEditFormTest, LauncherIsFoundByClassNameAndHelpHasItsTopic) {
  TMailServerAccount a = SampleAccount();
  // Another object that carries the same class name in other case.
  static const TMailClientClassInfo lookalike{"tmailclient_customwebmailer", nullptr, nullptr,
                                              nullptr};
  // This pointer is none of the listed launchers, so the editor can find the webmailer only by
  // comparing names without regard to case.
  a.ClientClass = &lookalike;
  Edit(a, [](TMailKontoEditForm& f) {
    EXPECT_EQ(f.Combo_MailClientTypes->currentText(), "anderer Webmailer");
    EXPECT_EQ(f.ClientPage(), 1);
    f.BtnHelp->click();
    f.BtnCancel->click();
  });
  // The scripted UI records the help topic; the click must ask for 33 exactly once.
  EXPECT_EQ(ui_.HelpCalls(), std::vector<int>{33});

  // Without a launcher nothing is selected and no page is shown. Ok must then keep the null
  // pointer instead of choosing the first entry.
  a.ClientClass = nullptr;
  bool ok = Edit(a, [](TMailKontoEditForm& f) {
    EXPECT_EQ(f.Combo_MailClientTypes->currentIndex(), -1);
    EXPECT_EQ(f.ClientPage(), -1);
    f.BtnOk->click();
  });
  ASSERT_TRUE(ok);
  EXPECT_EQ(a.ClientClass, nullptr);
}

TEST_F(MailKontoEditFormTest, BrowseTakesTheChosenProgram) {
  // A program here is a file with the executable bit, whatever its name.
  const std::string program = WriteFile(kalvar::test::MakeTempDir("prog") + "/mailer", "x");
  // The dialog filters by the executable bit, so without this mode the file would not count as a
  // program.
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  TMailServerAccount a = SampleAccount();
  bool ok = Edit(a, [&](TMailKontoEditForm& f) {
    // Queued from within the editor's callback, so it fires in the file dialog's loop once the
    // browse click below has opened it.
    QTimer::singleShot(0, [&] {
      EXPECT_TRUE(f.OpenDialog1->isVisible());
      EXPECT_EQ(f.OpenDialog1->windowTitle(), "E-Mailprogramm auswählen");
      EXPECT_EQ(f.OpenDialog1->nameFilters(),
                (QStringList{"Ausführbare Dateien (*)", "Alle Dateien (*)"}));
      EXPECT_TRUE(f.OpenDialog1->filter() & QDir::Executable);
      f.OpenDialog1->selectFile(QString::fromStdString(program));
      static_cast<QDialog*>(f.OpenDialog1)->accept();
    });
    f.Btn_BrowseMailClients->click();
    f.BtnOk->click();
  });
  ASSERT_TRUE(ok);
  // Expects the full path, not just the file name picked in the dialog.
  EXPECT_EQ(a.ClientPath, program);
}

}  // namespace
