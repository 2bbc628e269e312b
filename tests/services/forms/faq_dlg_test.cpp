// The FAQ dialog's form: it starts the update once visible, shows the outcome
// on its label and button, and closes through that button.
#include "services/forms/faq_dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "foundation/forms/qt_test_app.h"
#include "foundation/text_db_client.h"
#include "platform/messages/messages.h"
#include "platform/ui/ui.h"
#include "support/modal_dialog.h"
#include "support/program_folder.h"
#include "support/provider_process.h"
#include "support/test_env.h"

using kalvar::test::ModalGuard;
using kalvar::test::ProgramDir;
using kalvar::test::ProviderProcess;

namespace {

const TTextDBLookup Text(68);

class FAQDlg : public ::testing::Test {
 protected:
  // Starts each test without a local FAQ folder, so the first run of the dialog has to fetch the
  // archive from the local provider process.
  void SetUp() override {
    SetMainThread();
    std::filesystem::remove_all(ProgramDir() + "faq");
    SetUI(&ui);
    provider = std::make_unique<ProviderProcess>(
        std::vector<std::string>{"--no-https", "--base", "/kalvar/"});
    const std::string published = provider->Dir() + "/site/de/faq.zip";
    std::filesystem::last_write_time(
        published, std::filesystem::last_write_time(published) - std::chrono::hours(1));
    // The path equals the --base value handed to the provider above; both have to change together.
    params.URLList = {provider->HttpUrl("/kalvar/")};
    params.Country = "DE";
  }
  // The installed ui is a member of this fixture, so it is uninstalled before the fixture goes
  // away.
  void TearDown() override { SetUI(nullptr); }

  // Runs the dialog; User acts on it once its update has ended.
  int32_t Run(const std::function<void(TFAQDlg&)>& user) {
    // Execute blocks in the dialog's modal loop, so the user's part runs from a timer inside that
    // loop. Text(14) is the label while the update is still running; the poll passes over it and
    // over the time before the dialog is up. The flag keeps later ticks from acting a second time.
    bool acted = false;
    ModalGuard guard;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* dlg = dynamic_cast<TFAQDlg*>(QApplication::activeModalWidget());
      if (!dlg || acted || dlg->LB_Text->text().toStdString() == Text(14)) return;
      acted = true;
      user(*dlg);
    });
    poll.start(10);
    const int32_t r = TFAQQtDialog().Execute(params, 0);
    // Fails when the dialog ended on its own before the user's part could run.
    EXPECT_TRUE(acted);
    return r;
  }

  ScriptedUI ui;
  std::unique_ptr<ProviderProcess> provider;
  TFAQDialogParams params;
};

TEST_F(FAQDlg, ShowsTheOutcomeAndClosesThroughItsButton) {
  enum Close { kButton, kEscape, kWindow };
  struct Case {
    const char* name;
    int32_t result;
    std::string text;
    // The order matters: the first case fetches the archive, and the later ones find that copy in
    // place and report it as current. Run alone, they would start from an empty folder.
    Close close;
  } cases[] = {{"renewed", kFAQRenewed, Text(18), kButton},
               {"already current", kFAQCurrent, Text(17), kButton},
               // Escape and the window's close do what the button does.
               {"already current, Escape", kFAQCurrent, Text(17), kEscape},
               {"already current, window closed", kFAQCurrent, Text(17), kWindow}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t r = Run([&](TFAQDlg& d) {
      EXPECT_EQ(d.windowTitle().toStdString(), "Norlit Kalvar FAQ");
      EXPECT_EQ(d.LB_Titel->text().toStdString(), Text(13));
      EXPECT_EQ(d.LB_Text->text().toStdString(), c.text);
      EXPECT_EQ(d.BtnCancel->text().toStdString(), "Schließen");
      EXPECT_FALSE(d.windowFlags() & Qt::WindowCloseButtonHint);
      if (c.close == kButton) d.BtnCancel->click();
      if (c.close == kEscape) static_cast<QDialog&>(d).reject();
      if (c.close == kWindow) d.close();
      EXPECT_FALSE(d.isVisible());
      // Whichever way it is closed, the dialog ends with the same modal result. The outcome of the
      // update travels separately, as the return value of Execute checked below.
      EXPECT_EQ(d.result(), TFAQDlgModel::kModalCancel);
    });
    EXPECT_EQ(r, c.result);
    // The outcome is shown on the label alone, without a message box.
    EXPECT_TRUE(ui.Boxes().empty());
  }
  EXPECT_TRUE(FAQAvailable());
}

}  // namespace
