// The options dialog on its own: lent sheets appear in the order they were
// added, every way out but OK gives 2, and help follows the page shown.
#include "shell/forms/dialer_optionen_form.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "../../foundation/forms/qt_test_app.h"
#include "foundation/dialer_msgs.h"
#include "foundation/dialer_sync.h"
#include "platform/messages/messages.h"
#include "platform/messages/qt/qt_message_pump.h"
#include "platform/ui/ui.h"
#include "shell/forms/options_test_support.h"

namespace {

using kalvar::test::WhenModal;

// The window title is what the tests expect as tab text, and the HelpContext property is the
// number BtnHelp has to report for the page.
QWidget* Sheet(const char* title, int help) {
  auto* s = new QWidget;
  s->setWindowTitle(QString::fromUtf8(title));
  s->setProperty("HelpContext", help);
  return s;
}

class OptionenFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMainThread();
    SetUI(&ui);
    pump = std::make_unique<QtMessagePump>();
  }
  void TearDown() override {
    pump.reset();
    // SetUp handed out the address of the ui member, so it is withdrawn before the fixture and ui
    // are destroyed.
    SetUI(nullptr);
  }
  ScriptedUI ui;
  std::unique_ptr<QtMessagePump> pump;
};

TEST_F(OptionenFormTest, SheetsAppearInTheOrderTheyWereLentAndHelpFollowsThePageShown) {
  TKV_OptionenForm form;
  EXPECT_EQ(form.windowTitle(), "Norlit Kalvar Einstellungen");
  EXPECT_EQ(TDialer_OptionenForm().windowTitle(), "Optionen");
  EXPECT_EQ(form.PageControl1->count(), 0);
  form.BtnHelpClick();  // no page: no help
  form.AddSheets({Sheet("Allgemein", 17), nullptr, Sheet("Autostart", 28)});
  form.AddSheet(nullptr);
  form.AddSheet(Sheet("E-Mail", 32));
  // Five entries were lent, two of them null; a null adds no page and leaves no gap, so E-Mail
  // sits at index 2.
  ASSERT_EQ(form.PageControl1->count(), 3);
  EXPECT_EQ(form.PageControl1->tabText(0), "Allgemein");
  EXPECT_EQ(form.PageControl1->tabText(1), "Autostart");
  EXPECT_EQ(form.PageControl1->tabText(2), "E-Mail");
  form.PageControl1->setCurrentIndex(2);
  form.BtnHelp->click();
  form.PageControl1->setCurrentIndex(1);
  form.BtnHelp->click();
  // The pages were visited as 2, then 1, so the numbers must come from the current page and not
  // from the order of adding. The exact match also proves that the click on the empty dialog
  // recorded nothing.
  EXPECT_EQ(ui.HelpCalls(), (std::vector<int>{32, 28}));
}

TEST_F(OptionenFormTest, OnlyOkGivesOneEveryOtherWayOutGivesTwo) {
  struct Case {
    const char* name;
    std::function<void(TDialer_OptionenForm*)> act;
    int result;
  };
  // The closeall case only posts its message, so the dialog ends once the fixture's pump delivers
  // it, after act has returned.
  const Case cases[] = {
      {"ok", [](TDialer_OptionenForm* f) { f->BtnOk->click(); }, 1},
      {"cancel", [](TDialer_OptionenForm* f) { f->BtnCancel->click(); }, 2},
      {"close", [](TDialer_OptionenForm* f) { f->close(); }, 2},
      {"escape", [](TDialer_OptionenForm* f) { f->reject(); }, 2},
      {"closeall",
       [](TDialer_OptionenForm* f) { PostMessage(f->Handle(), WM_DIALER_CLOSEALL, 0, 0); }, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TKV_OptionenForm form;
    form.AddSheet(Sheet("Allgemein", 17));
    form.AddSheet(Sheet("E-Mail", 32));
    // Each run starts on the first page.
    form.PageControl1->setCurrentIndex(1);
    // No page has index -1, so a callback that never ran fails the check below.
    int shownPage = -1;
    // This has to be set up before ShowModal, which returns only when the dialog has ended.
    WhenModal<TDialer_OptionenForm>([&](TDialer_OptionenForm* f) {
      shownPage = f->PageControl1->currentIndex();
      c.act(f);
    });
    EXPECT_EQ(form.ShowModal(), c.result);
    EXPECT_EQ(shownPage, 0);
  }
}

}  // namespace
