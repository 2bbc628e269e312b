// The options run of a real dialer object on a real controller and
// kalvar-rasd, with the registry store: the page order per connection kind,
// Cancel leaving the store untouched, OK storing every page, the note while
// online, the FAQ button afterwards, and the configuration form's way to it.
#include "shell/forms/dialer_show_options.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include "../../foundation/forms/qt_test_app.h"

#include "engine/dialer_common_settings.h"
#include "engine/dialer_common_settings_page.h"
#include "foundation/text_db_client.h"
#include "mail/server_message_handler.h"
#include "services/faq.h"
#include "services/forms/faq_dlg.h"
#include "shell/dialer_basis.h"
#include "shell/dialer_basis_hooks.h"
#include "shell/dialer_wizards.h"
#include "shell/forms/dialer_konfiguration_form.h"
#include "shell/forms/dialer_optionen_form.h"
#include "shell/forms/options_test_support.h"
#include "support/provider_process.h"

namespace {

using kalvar::test::CheckBoxOf;
using kalvar::test::ExportRegistry;
using kalvar::test::WhenModal;

// The program's services as far as the options are concerned.
class OptionServices : public TDialBas_Services {
 public:
  TDialBas_ConfigurationResult ShowConfiguration(TDialBas_Dialer& Dialer,
                                                 TDialer_OptionenForm* OptionsForm,
                                                 const std::string& Caption) override {
    return ShowDialerConfiguration(Dialer, OptionsForm, Caption);
  }
  int32_t ShowOptions(TDialBas_Dialer& Dialer, TDialer_OptionenForm* OptionsForm) override {
    return ShowDialerOptions(Dialer, OptionsForm);
  }
  bool FAQAvailable() override { return realFAQ ? ::FAQAvailable() : faq; }
  bool faq = false;
  // The FAQ folder of the program decides, as in the program.
  bool realFAQ = false;
};

class SignUpKunde2 : public TAnmeldeWizard {
 public:
  int32_t Execute(TSetupImage*, HWND, Log_TLogObject*, TDialCtrl_Controller*, int32_t) override {
    RASDef_TRASUserList::SaveNewUser(cDialDef_BasicPath(), "kunde2");
    return 1;
  }
};

const QString kAutoEinwahl = QString::fromUtf8("Automatisch ein&wählen bei Start");
const QString kWatch = QStringLiteral("&0190er Watch verwenden (empfohlen)");
const QString kMailCheck = QString::fromUtf8("Automatisch auf eingegangene E-Mails prüfen");

// What the dialog showed.
struct Shown {
  QStringList titles;
  int boxesAtShow = -1;
};

class ShowOptionsTest : public kalvar::test::ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    SetDialBasServices(&services);
    dialer = std::make_unique<TDialBas_Dialer>(&log, &log, ctrl.get(), nullptr, &wizard, nullptr,
                                               nullptr);
  }
  void TearDown() override {
    dialer.reset();
    SetDialBasServices(nullptr);
    ControllerTest::TearDown();
  }
  // Runs the options with Act inside the dialog; the dialog's result.
  int32_t Run(TDialer_OptionenForm& form, Shown& shown,
              const std::function<void(TDialer_OptionenForm*)>& act) {
    WhenModal<TDialer_OptionenForm>([&, act](TDialer_OptionenForm* f) {
      for (int i = 0; i < f->PageControl1->count(); ++i)
        shown.titles << f->PageControl1->tabText(i);
      shown.boxesAtShow = static_cast<int>(ui.Boxes().size());
      act(f);
    });
    return dialer->ShowOptions(&form);
  }
  // The stored common settings back to their defaults, and the dialer's too.
  void CommonSettingsReset() {
    TDialerCommonSettings().Save();
    dialer->CommonSettings->Load();
  }
  OptionServices services;
  SignUpKunde2 wizard;
  std::unique_ptr<TDialBas_Dialer> dialer;
};

TEST_F(ShowOptionsTest, PagesComeInOrderAndTheWatchPageIsLeftOutOnDsl) {
  const QStringList common{"Allgemein", "Verbindungsoptionen", "Autostart", "Protokolldateien"};
  const struct {
    TDialerMode mode;
    QStringList titles;
    bool faq;
  } cases[] = {
      {dmISDN, common + QStringList{"0190er Watch", "Wartungseinwahl", "E-Mail"}, true},
      {dmAnalog, common + QStringList{"0190er Watch", "Wartungseinwahl", "E-Mail"}, false},
      {dmDSL, common + QStringList{"Wartungseinwahl", "E-Mail"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.titles.join(",").toStdString());
    GlobalDialerMode = c.mode;
    services.faq = c.faq;
    dialer->SetButtons(c.faq ? 0 : DialBas_btFAQ);
    TKV_OptionenForm form;
    Shown shown;
    EXPECT_EQ(Run(form, shown, [](TDialer_OptionenForm* f) { f->BtnCancel->click(); }), 2);
    EXPECT_EQ(shown.titles, c.titles);
    // Every page went back to its form.
    EXPECT_EQ(form.PageControl1->count(), 0);
    // The FAQ button follows what the FAQ update may have changed.
    EXPECT_EQ((dialer->Buttons & DialBas_btFAQ) != 0, c.faq);
  }
  // The null services have no options dialog.
  SetDialBasServices(nullptr);
  TKV_OptionenForm form;
  EXPECT_EQ(dialer->ShowOptions(&form), 2);
  EXPECT_EQ(ShowDialerOptions(*dialer, nullptr), 2);
}

TEST_F(ShowOptionsTest, CancelTakesEveryPageBackAndLeavesTheStoreAsItWas) {
  for (bool online : {false, true}) {
    SCOPED_TRACE(online ? "online" : "offline");
    const HRASCONN line = online ? GoOnline() : 0;
    const std::string before = ExportRegistry();
    ui.Clear();
    TKV_OptionenForm form;
    Shown shown;
    int edited = 0;
    EXPECT_EQ(Run(form, shown,
                  [&](TDialer_OptionenForm* f) {
                    for (int i = 0; i < f->PageControl1->count(); ++i)
                      for (const QString& text : {kAutoEinwahl, kWatch, kMailCheck})
                        if (QCheckBox* c = CheckBoxOf(f->PageControl1->widget(i), text)) {
                          c->click();
                          ++edited;
                        }
                    f->BtnCancel->click();
                  }),
              2);
    EXPECT_EQ(edited, 3);
    EXPECT_EQ(form.PageControl1->count(), 0);
    EXPECT_EQ(ExportRegistry(), before);
    EXPECT_TRUE(ui.Boxes().empty());
    if (online) GoOffline(line);
  }
}

TEST_F(ShowOptionsTest, OkStoresEveryPageAndNotesWhileOnlineThatSomeChangesWait) {
  for (bool online : {false, true}) {
    SCOPED_TRACE(online ? "online" : "offline");
    const HRASCONN line = online ? GoOnline() : 0;
    TDialerCommonSettings common;
    common.Load();
    TDialer0190WatchSettings watch;
    watch.Load();
    TServerMessageHandler mail(0, nullptr);
    mail.LoadSettings();
    ui.Clear();
    TKV_OptionenForm form;
    Shown shown;
    EXPECT_EQ(Run(form, shown,
                  [&](TDialer_OptionenForm* f) {
                    for (int i = 0; i < f->PageControl1->count(); ++i)
                      for (const QString& text : {kAutoEinwahl, kWatch, kMailCheck})
                        if (QCheckBox* c = CheckBoxOf(f->PageControl1->widget(i), text)) c->click();
                    f->BtnOk->click();
                  }),
              1);
    EXPECT_EQ(form.PageControl1->count(), 0);
    TDialerCommonSettings common2;
    common2.Load();
    EXPECT_NE(common2.AutoDialOnStart, common.AutoDialOnStart);
    TDialer0190WatchSettings watch2;
    watch2.Load();
    EXPECT_NE(watch2.Activated, watch.Activated);
    TServerMessageHandler mail2(0, nullptr);
    mail2.LoadSettings();
    EXPECT_NE(mail2.Active, mail.Active);
    // The note comes after the dialog has closed.
    EXPECT_EQ(shown.boxesAtShow, 0);
    if (online) {
      ASSERT_EQ(ui.Boxes().size(), 1u);
      EXPECT_EQ(ui.Boxes()[0].text,
                "Da eine Internetverbindung besteht können Ihre Änderungen teilweise erst bei "
                "der nächsten Einwahl wirksam werden.");
      EXPECT_EQ(ui.Boxes()[0].flags & MB_ICONINFORMATION, MB_ICONINFORMATION);
      GoOffline(line);
    } else {
      EXPECT_TRUE(ui.Boxes().empty());
    }
  }
}

TEST_F(ShowOptionsTest, TheConfigurationFormLeadsToTheOptionsAndTheDialerTakesTheNewAccount) {
  TKV_OptionenForm options;
  QStringList titles;
  WhenModal<TDialer_KonfigurationForm>([&](TDialer_KonfigurationForm* k) {
    WhenModal<TDialer_OptionenForm>([&](TDialer_OptionenForm* o) {
      for (int i = 0; i < o->PageControl1->count(); ++i) titles << o->PageControl1->tabText(i);
      o->BtnCancel->click();
    });
    k->Btn_ChangeOptions->click();
    k->Btn_ChangeUser->click();
    k->Btn_Close->click();
  });
  EXPECT_EQ(dialer->CurrentUser->ID, "kunde1");
  dialer->ShowConfiguration(&options, "Norlit Kalvar Konfiguration");
  EXPECT_EQ(titles.size(), 7);
  // The account the sign-up chose is the dialer's once the form has closed.
  EXPECT_EQ(dialer->CurrentUser->ID, "kunde2");
  std::string last;
  RASDef_TRASUserList::LoadLastUser(cDialDef_BasicPath(), last);
  EXPECT_EQ(last, "kunde2");
}

// The number of dial attempts is the one setting the dialer reads at every
// dial: what OK stored is what the next dial counts against, and a number
// below one (no dial would ever start) keeps the dialog open with a warning.
TEST_F(ShowOptionsTest, DialAttemptsReachTheDialerAndFewerThanOneAreRefused) {
  const struct {
    const char* text;
    bool taken;
    int32_t after;  // the dialer's and the store's number afterwards
  } cases[] = {{"0", false, 10}, {"-4", false, 10}, {" 2 ", true, 2}, {"abc", true, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    CommonSettingsReset();
    ASSERT_EQ(dialer->CommonSettings->DialAttempts, 10);
    ui.Clear();
    TKV_OptionenForm form;
    Shown shown;
    bool openAfterOk = false;
    QString pageAfterOk;
    const int32_t result = Run(form, shown, [&](TDialer_OptionenForm* f) {
      QWidget* sheet = nullptr;
      for (int i = 0; i < f->PageControl1->count(); ++i)
        if (f->PageControl1->tabText(i) == "Verbindungsoptionen")
          sheet = f->PageControl1->widget(i);
      ASSERT_NE(sheet, nullptr);
      auto* edit = sheet->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
      ASSERT_NE(edit, nullptr);
      EXPECT_EQ(edit->text(), "10");
      edit->setText(c.text);
      f->PageControl1->setCurrentIndex(0);
      f->BtnOk->click();
      openAfterOk = f->isVisible();
      pageAfterOk = f->PageControl1->tabText(f->PageControl1->currentIndex());
      if (openAfterOk) f->BtnCancel->click();
    });
    EXPECT_EQ(result, c.taken ? 1 : 2);
    EXPECT_EQ(openAfterOk, !c.taken);
    if (c.taken) {
      EXPECT_TRUE(ui.Boxes().empty());
    } else {
      ASSERT_EQ(ui.Boxes().size(), 1u);
      EXPECT_EQ(ui.Boxes()[0].text, kDialAttemptsTooFew);
      EXPECT_EQ(ui.Boxes()[0].flags & MB_ICONWARNING, MB_ICONWARNING);
      // The user is shown the edit that was refused.
      EXPECT_EQ(pageAfterOk, "Verbindungsoptionen");
    }
    EXPECT_EQ(dialer->CommonSettings->DialAttempts, c.after);
    TDialerCommonSettings stored;
    stored.Load();
    EXPECT_EQ(stored.DialAttempts, c.after);
  }
}

// "FAQ jetzt aktualisieren" on the first sheet, online: the program's FAQ
// dialog fetches the archive of the page's country from the provider and says
// how it went; the main window's FAQ button follows what is there afterwards.
TEST_F(ShowOptionsTest, FaqButtonFetchesTheCountrysArchiveAndTellsTheOutcome) {
  const TTextDBLookup faqText(68);
  std::filesystem::remove_all(GetFAQFolder());
  kalvar::test::ProviderProcess provider({"--no-https", "--base", "/kalvar/"});
  // The provider published its archive an hour ago.
  const std::string published = provider.Dir() + "/site/de/faq.zip";
  std::filesystem::last_write_time(
      published, std::filesystem::last_write_time(published) - std::chrono::hours(1));
  dialer->DefaultIni->InfoURL = {provider.HttpUrl("/kalvar/")};
  dialer->DefaultIni->Laenderkennungen = {"Österreich=AT", "Deutschland=DE"};
  TDialerCommonSettings common;
  common.Load();
  common.Land = "Deutschland";
  common.LandISOCode = "DE";
  common.Save();
  TFAQQtDialog faqDialog;
  SetFAQDialog(&faqDialog);
  services.realFAQ = true;
  const HRASCONN line = GoOnline();

  // Fetched the first time; the second time the archive is current.
  const struct {
    const char* name;
    std::string text;
  } cases[] = {{"renewed", faqText(18)}, {"current", faqText(17)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dialer->SetButtons(dialer->Buttons & ~DialBas_btFAQ);
    std::string shownText, buttonText;
    bool buttonEnabled = false;
    TKV_OptionenForm form;
    Shown shown;
    Run(form, shown, [&](TDialer_OptionenForm* f) {
      QPushButton* faq = nullptr;
      for (QPushButton* b : f->PageControl1->widget(0)->findChildren<QPushButton*>())
        if (b->text() == QString::fromUtf8("FA&Q jetzt aktualisieren")) faq = b;
      ASSERT_NE(faq, nullptr);
      buttonEnabled = faq->isEnabled();
      // Once its update has ended, the dialog is read and closed.
      auto* poll = new QTimer(qApp);
      QObject::connect(poll, &QTimer::timeout, [&, poll] {
        auto* dlg = dynamic_cast<TFAQDlg*>(QApplication::activeModalWidget());
        if (!dlg || dlg->Model.Updating() || dlg->LB_Text->text().toStdString() == faqText(14))
          return;
        poll->stop();
        poll->deleteLater();
        shownText = dlg->LB_Text->text().toStdString();
        buttonText = dlg->BtnCancel->text().toStdString();
        dlg->BtnCancel->click();
      });
      poll->start(10);
      faq->click();
      f->BtnCancel->click();
    });
    EXPECT_TRUE(buttonEnabled);
    EXPECT_EQ(shownText, c.text);
    EXPECT_EQ(buttonText, "Schließen");
    EXPECT_TRUE(FAQAvailable());
    EXPECT_NE(dialer->Buttons & DialBas_btFAQ, 0u);
    for (const ScriptedUI::Box& b : ui.Boxes()) ADD_FAILURE() << b.text;
  }
  // Each press asked for the archive of the page's country once.
  EXPECT_EQ(provider.Requests("/kalvar/de/faq.zip").size(), 2u);
  GoOffline(line);
  SetFAQDialog(nullptr);
}

}  // namespace
