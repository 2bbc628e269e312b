// The configuration form against the registry store and a real controller on
// a kalvar-rasd of the test's own: what it shows, what closing it stores, and
// the change of account through a scripted sign-up wizard, offline and while
// another connection is up.
#include "shell/forms/dialer_konfiguration_form.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "../../foundation/forms/qt_test_app.h"
#include "foundation/log_file_thread.h"
#include "shell/dialer_wizards.h"
#include "shell/forms/options_test_support.h"

namespace {

using kalvar::test::ExportRegistry;
using kalvar::test::StoredPassword;

// The sign-up wizard as the form sees it: Effect does what the real one
// would have stored, and Execute answers Result.
class ScriptedWizard : public TAnmeldeWizard {
 public:
  int32_t Execute(TSetupImage*, HWND, Log_TLogObject*, TDialCtrl_Controller* Controller,
                  int32_t Flag) override {
    ++runs;
    controller = Controller;
    flag = Flag;
    if (Effect) Effect();
    return Result;
  }
  int32_t Result = 1;
  std::function<void()> Effect;
  int runs = 0;
  int32_t flag = -1;
  TDialCtrl_Controller* controller = nullptr;
};

// The wizard signed up the new account "kunde3" and named it in "NewUser".
void SignUpKunde3() {
  kalvar::test::StoreAccounts({{"kunde1", "geheim"}, {"kunde2", ""}, {"kunde3", "neu3"}});
  RASDef_TRASUserList::SaveNewUser(cDialDef_BasicPath(), "kunde3");
}

class KonfigurationFormTest : public kalvar::test::ControllerTest {
 protected:
  std::unique_ptr<TDialer_KonfigurationForm> Form(TAnmeldeWizard* wizard) {
    user.ID = "kunde1";
    user.Passwd = "geheim";
    defaults.LoadFromFile(kalvar::test::ConfigProgramDir() + "Default.ini");
    return std::make_unique<TDialer_KonfigurationForm>(nullptr, &log, &defaults, ctrl.get(),
                                                       nullptr, wizard, &user, nullptr, nullptr,
                                                       "Norlit Kalvar Konfiguration");
  }
  RASDef_TRASUser user;
  TDefaultIni defaults;
};

TEST_F(KonfigurationFormTest, ShowsTheAccountTheProvidersAddressAndTheConnectionKind) {
  const struct {
    TDialerMode mode;
    const char* kind;
  } modes[] = {{dmISDN, "ISDN Verbindung"},
               {dmAnalog, "Analoge Modemverbindung"},
               {dmDSL, "DSL Breitbandverbindung"}};
  for (const auto& m : modes) {
    GlobalDialerMode = m.mode;
    auto f = Form(nullptr);
    EXPECT_EQ(f->ED_Verbindungsart->text().toStdString(), m.kind);
  }
  ScriptedWizard wizard;
  auto f = Form(&wizard);
  EXPECT_EQ(f->windowTitle(), "Norlit Kalvar Konfiguration");
  const QString memo = f->Memo_ZDatenText->toPlainText();
  EXPECT_TRUE(memo.contains("auf der Webseite https://kunden.example/zugang erfolgen"))
      << memo.toStdString();
  EXPECT_FALSE(memo.contains("___"));
  EXPECT_EQ(f->LB_UserID->text(), "&Benutzerkennung");
  EXPECT_EQ(f->CB_SavePasswd->text(), "Passwort &speichern");
  EXPECT_EQ(f->Btn_ChangeUser->text(), "&Anderer Benutzer");
  EXPECT_EQ(f->ED_UserID->text(), "kunde1");
  EXPECT_TRUE(f->ED_UserID->isReadOnly());
  EXPECT_EQ(f->ED_Passwd1->text(), "geheim");
  EXPECT_EQ(f->ED_Passwd1->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(f->CB_SavePasswd->isChecked());
  EXPECT_TRUE(f->ED_Passwd1->isEnabled());
  EXPECT_TRUE(f->Btn_ChangeUser->isEnabled());
  // Without a sign-up wizard there is no other account to go to.
  EXPECT_FALSE(Form(nullptr)->Btn_ChangeUser->isEnabled());

  // An account without a stored password: the box is clear and the field off.
  kalvar::test::StoreAccounts({{"kunde1", ""}});
  f = Form(&wizard);
  EXPECT_EQ(f->ED_Passwd1->text(), "");
  EXPECT_FALSE(f->CB_SavePasswd->isChecked());
  EXPECT_FALSE(f->ED_Passwd1->isEnabled());
  EXPECT_FALSE(f->LB_Passwd->isEnabled());
  f->BtnHelp->click();
  EXPECT_EQ(ui.HelpCalls(), std::vector<int>{15});
}

TEST_F(KonfigurationFormTest, ClosingStoresThePasswordAsShownOnlyThroughSchliessen) {
  const struct {
    const char* name;
    std::function<void(TDialer_KonfigurationForm&)> edit;
    bool viaClose;
    std::string stored;
  } cases[] = {
      {"unticked", [](TDialer_KonfigurationForm& f) { f.CB_SavePasswd->click(); }, true, ""},
      {"retyped", [](TDialer_KonfigurationForm& f) { f.ED_Passwd1->setText("anders"); }, true,
       "anders"},
      {"window closed", [](TDialer_KonfigurationForm& f) { f.CB_SavePasswd->click(); }, false,
       "geheim"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kalvar::test::StoreAccounts({{"kunde1", "geheim"}, {"kunde2", "zwei"}});
    auto f = Form(nullptr);
    kalvar::test::WhenModal<TDialer_KonfigurationForm>([&](TDialer_KonfigurationForm* d) {
      c.edit(*d);
      if (c.viaClose)
        d->Btn_Close->click();
      else
        d->close();
    });
    EXPECT_EQ(f->ShowModal(), c.viaClose ? 1 : 2);
    EXPECT_EQ(StoredPassword("kunde1"), c.stored);
    // The dialer's record goes with it, so this run's next connect asks too.
    EXPECT_EQ(user.Passwd, c.stored);
    EXPECT_EQ(StoredPassword("kunde2"), "zwei");
  }
  // Unticking empties the field and switches it off; ticking switches it on.
  auto f = Form(nullptr);
  f->CB_SavePasswd->click();
  EXPECT_EQ(f->ED_Passwd1->text(), "");
  EXPECT_FALSE(f->ED_Passwd1->isEnabled());
  f->CB_SavePasswd->click();
  EXPECT_TRUE(f->ED_Passwd1->isEnabled());
  EXPECT_TRUE(f->LB_Passwd->isEnabled());
}

TEST_F(KonfigurationFormTest, AndererBenutzerSwitchesOnlyWhenTheWizardReportsSuccess) {
  const struct {
    const char* name;
    int32_t result;
    bool signsUp;
  } cases[] = {{"cancelled", 2, true}, {"failed", 0, true}, {"no new account", 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kalvar::test::StoreAccounts({{"kunde1", "geheim"}, {"kunde2", ""}});
    TRegistry().DeleteKey(cDialDef_BasicPath() + "\\NewUser");
    ScriptedWizard wizard;
    wizard.Result = c.result;
    // What the wizard left is what the store holds afterwards: the form
    // writes nothing.
    std::string afterWizard;
    wizard.Effect = [&] {
      if (c.signsUp) SignUpKunde3();
      afterWizard = ExportRegistry();
    };
    auto f = Form(&wizard);
    ui.Clear();
    log.Clear();
    f->Btn_ChangeUser->click();
    EXPECT_EQ(wizard.runs, 1);
    EXPECT_EQ(ExportRegistry(), afterWizard);
    EXPECT_FALSE(f->UserChanged);
    EXPECT_EQ(f->ED_UserID->text(), "kunde1");
    EXPECT_EQ(f->ED_Passwd1->text(), "geheim");
    EXPECT_TRUE(f->ED_Passwd1->isEnabled());
    f->Btn_Close->click();
    EXPECT_EQ(user.Passwd, "geheim");
    if (c.signsUp) {
      EXPECT_TRUE(ui.Boxes().empty());
      continue;
    }
    // The wizard reported a new account it did not leave.
    ASSERT_EQ(ui.Boxes().size(), 1u);
    EXPECT_EQ(ui.Boxes()[0].text,
              "Ein Fehler ist aufgetreten. Es sind keine Informationen zum neuen Benutzer "
              "auffindbar. Bitte wiederholen Sie die Anmeldung.");
    EXPECT_TRUE(log.Has("Der Anmeldeassistent hat einen erfolgreichen Benutzerwechsel gemeldet"));
  }
}

TEST_F(KonfigurationFormTest, AndererBenutzerOfflineShowsTheNewAccount) {
  ScriptedWizard wizard;
  wizard.Effect = SignUpKunde3;
  auto f = Form(&wizard);
  f->Btn_ChangeUser->click();
  EXPECT_EQ(wizard.controller, ctrl.get());
  EXPECT_EQ(wizard.flag, 0);
  EXPECT_FALSE(f->WasOnline);
  EXPECT_TRUE(f->UserChanged);
  EXPECT_TRUE(ui.Boxes().empty());
  EXPECT_EQ(f->ED_UserID->text(), "kunde3");
  EXPECT_EQ(f->ED_Passwd1->text(), "neu3");
  EXPECT_TRUE(f->CB_SavePasswd->isChecked());
  EXPECT_EQ(StoredPassword("kunde3"), "neu3");
  // The dialer object takes the new account over itself once the form is
  // closed; until then its record stays the account in use.
  f->Btn_Close->click();
  EXPECT_EQ(user.ID, "kunde1");
  EXPECT_EQ(user.Passwd, "geheim");
  EXPECT_EQ(StoredPassword("kunde1"), "geheim");
}

TEST_F(KonfigurationFormTest, AndererBenutzerWhileOnlineKeepsThePreviousAccountShown) {
  const HRASCONN line = GoOnline();
  ScriptedWizard wizard;
  wizard.Effect = SignUpKunde3;
  auto f = Form(&wizard);
  f->Btn_ChangeUser->click();
  EXPECT_TRUE(f->WasOnline);
  EXPECT_TRUE(f->UserChanged);
  EXPECT_EQ(f->ED_UserID->text(), "kunde1");
  for (QWidget* w : std::initializer_list<QWidget*>{f->ED_UserID, f->LB_UserID, f->ED_Passwd1,
                                                    f->LB_Passwd, f->CB_SavePasswd})
    EXPECT_FALSE(w->isEnabled());
  ASSERT_EQ(ui.Boxes().size(), 1u);
  EXPECT_EQ(ui.Boxes()[0].text,
            "Es besteht noch eine durch den bisherigen Benutzer kunde1 aufgebaute "
            "Internet-Verbindung. Die Verbindung wird nach dem Schließen des "
            "Einstellungen-Formulars aktualisiert. Dies erfordert gegebenenfalls eine Umwahl.");
  f->Btn_Close->click();
  EXPECT_EQ(StoredPassword("kunde1"), "geheim");
  EXPECT_EQ(StoredPassword("kunde3"), "neu3");
  GoOffline(line);
}

}  // namespace
