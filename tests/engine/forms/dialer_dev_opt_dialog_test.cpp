/*
 * Tests the adapter through which the engine uses the options form by way of an abstract dialog.
 * Panels, online check and connector number go in through the interface, ShowModal runs the form,
 * and the chosen mode is read back afterwards. The test also looks at the form behind the
 * interface, to act as the user and to see what was passed on.
 */
#include "engine/forms/dialer_dev_opt_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <memory>

#include "engine/dialer_settings.h"
#include "foundation/dialer_defs.h"
#include "foundation/forms/qt_test_app.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"
#include "support/test_env.h"

namespace {

using kalvar::test::MakeTempDir;

class DevOptDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegSetStorePath(MakeTempDir("reg") + "/registry.db");
    LoadDialerDefs(MakeTempDir("noini") + "/Default.ini");
    saved_ = GlobalDialerMode;
    owner_ = std::make_unique<QWidget>();
    for (auto*& p : panels_) p = new QWidget(owner_.get());
  }
  void TearDown() override { GlobalDialerMode = saved_; }

  TDialerMode saved_ = dmISDN;
  std::unique_ptr<QWidget> owner_;
  QWidget* panels_[3] = {};
};

TEST_F(DevOptDialogTest, HandsTheFirstPagePerKindToTheFormAndReportsTheChoice) {
  GlobalDialerMode = dmISDN;
  auto dialog = NewDevOptDialog();
  // The cast relies on NewDevOptDialog making exactly this class; the pointer is valid only until
  // dialog is reset.
  auto* form = static_cast<TDialCtrl_DevOptFormDialog*>(dialog.get())->Form.get();
  EXPECT_EQ(form->parent(), nullptr);

  std::array<std::vector<DialCon_TOptionPage>, 3> pages;
  // Kind 0 has two pages and kind 1 none, so the result must be the first page, null and the DSL
  // panel.
  pages[0] = {{"ISDN", panels_[0]}, {"zweite", panels_[1]}};
  pages[2] = {{"DSL", panels_[2]}};
  dialog->SetDevicePanels(pages);
  EXPECT_EQ(form->DevicePanels, (std::array<QWidget*, 3>{panels_[0], nullptr, panels_[2]}));

  bool online = true;
  // The callback captures the variable by reference: setting online to false later unlocks the
  // kind without installing a new callback.
  dialog->SetOnIsOnline([&] { return online; });
  dialog->SetChosenConnector(0);
  EXPECT_EQ(dialog->GetChosenConnector(), 0);

  // Online: the kind is locked; the user can only leave.
  QTimer::singleShot(0, form, [&] {
    EXPECT_FALSE(form->Combo_DialerMode->isEnabled());
    form->BtnCancel->click();
  });
  EXPECT_EQ(dialog->ShowModal(), IDCANCEL);

  online = false;
  // The same form is shown a second time, so the online check must be repeated on each showing
  // rather than once at creation.
  QTimer::singleShot(0, form, [&] {
    EXPECT_TRUE(form->Combo_DialerMode->isEnabled());
    form->Combo_DialerMode->setCurrentIndex(dmDSL);
    emit form->Combo_DialerMode->activated(dmDSL);
    EXPECT_EQ(panels_[2]->parentWidget(), form->PN_Dummy);
    form->BtnOk->click();
  });
  EXPECT_EQ(dialog->ShowModal(), IDOK);
  EXPECT_EQ(dialog->CurrentMode(), dmDSL);

  // The lent panels go back to their owner with the dialog.
  dialog.reset();
  // The DSL panel was still in the form when it was destroyed; had it stayed there, it would have
  // been deleted as a child.
  for (QWidget* p : panels_) EXPECT_EQ(p->parentWidget(), owner_.get());
}

}  // namespace
