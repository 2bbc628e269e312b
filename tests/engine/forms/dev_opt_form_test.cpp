/*
 * Drives the dialing-mode options dialog through a real modal event loop and checks what the user
 * sees, what reaches DialerGlobalModeSettings and where the borrowed device panels hang. The
 * callback and the panels are set on the form before Run, which queues the user's actions and then
 * blocks until they end the dialog. GlobalDialerMode picks the kind the dialog starts with, so
 * tests that depend on it set it first and the fixture puts the old value back.
 */
#include "engine/forms/dev_opt_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <functional>
#include <memory>

#include "engine/dialer_settings.h"
#include "foundation/forms/qt_test_app.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"
#include "support/test_env.h"

namespace {

using kalvar::test::MakeTempDir;

class DevOptFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets a fresh store: the cancel test expects IsAmtzifferSet to be false, which
    // digits saved by an earlier OK would spoil.
    RegSetStorePath(MakeTempDir("reg") + "/registry.db");
    LoadDialerDefs(MakeTempDir("noini") + "/Default.ini");
    saved_ = GlobalDialerMode;
    // The connector's options form, which owns the three device panels.
    owner_ = std::make_unique<QWidget>();
    // The index is the kind: 0 is ISDN, 1 analog, 2 DSL. The panels are children of owner_ and are
    // freed with it.
    for (int k = 0; k < 3; ++k) panels_[k] = new QWidget(owner_.get());
  }
  void TearDown() override { GlobalDialerMode = saved_; }

  // Shows the form modally and lets User act once it is up; the form's result.
  static int Run(TDevOptForm& form, const std::function<void(TDevOptForm&)>& user) {
    bool acted = false;
    // The zero timer can fire only once exec runs its event loop, so the user acts on a dialog
    // that is already up.
    QTimer::singleShot(0, &form, [&] {
      acted = true;
      user(form);
    });
    int result = form.exec();
    // If the callback never ran, its expectations would be skipped silently; this turns that into
    // a failure.
    EXPECT_TRUE(acted);
    return result;
  }
  static void Choose(TDevOptForm& f, int kind) {
    f.Combo_DialerMode->setCurrentIndex(kind);
    // Qt emits activated only for a choice by the user, not for setCurrentIndex, so the signal is
    // sent by hand after the index has changed.
    emit f.Combo_DialerMode->activated(kind);
  }

  TDialerMode saved_ = dmISDN;
  std::unique_ptr<QWidget> owner_;
  QWidget* panels_[3] = {};
};

TEST_F(DevOptFormTest, TextsAndTheStartState) {
  TDevOptForm f;
  EXPECT_EQ(f.windowTitle(), "Verbindungskonfiguration");
  ASSERT_EQ(f.Combo_DialerMode->count(), 3);
  EXPECT_EQ(f.Combo_DialerMode->itemText(2), "DSL Breitbandverbindung");
  EXPECT_EQ(f.PN_Dummy->text(), "- Es wurde noch keine Verbindungsart ausgewählt -");
  EXPECT_TRUE(f.PN_AmtundPreselection->isHidden());
  EXPECT_EQ(f.BtnCancel->text(), "Abbruch");
}

// The form keeps one draft per kind. ISDN starts with "0" and is changed to "9"; analog starts
// with "01019" and becomes "010"; going back to ISDN shows "9" again. OK is pressed while analog
// is showing, yet both drafts are stored.
TEST_F(DevOptFormTest, TypedDigitsSurviveSwitchingAndOnlyOkStoresThem) {
  DialerGlobalModeSettings.SetAmtziffer(dmISDN, "0");
  DialerGlobalModeSettings.SetPreselection(dmAnalog, "01019");
  GlobalDialerMode = dmISDN;
  TDevOptForm f;
  f.OnIsOnline = [] { return false; };
  f.DevicePanels = {panels_[0], panels_[1], panels_[2]};
  int result = Run(f, [&](TDevOptForm& d) {
    EXPECT_EQ(d.ED_Amtziffer->text(), "0");
    EXPECT_TRUE(d.Combo_DialerMode->isEnabled());
    EXPECT_EQ(panels_[0]->parentWidget(), d.PN_Dummy);
    EXPECT_EQ(d.Group_GeraeteSpezifisch->title(), "Einstellungen für ISDN Geräte");
    d.ED_Amtziffer->setText("9");
    Choose(d, dmAnalog);
    EXPECT_EQ(d.ED_Preselection->text(), "01019");
    EXPECT_EQ(d.ED_Amtziffer->text(), "");
    // A panel hangs in PN_Dummy only while its kind is chosen; switching returns the old one to
    // its owner and borrows the next.
    EXPECT_EQ(panels_[0]->parentWidget(), owner_.get());
    EXPECT_EQ(panels_[1]->parentWidget(), d.PN_Dummy);
    d.ED_Amtziffer->setText("");
    d.ED_Preselection->setText("010");
    // Nothing is stored before OK.
    EXPECT_EQ(DialerGlobalModeSettings.GetAmtziffer(dmISDN), "0");
    Choose(d, dmISDN);
    EXPECT_EQ(d.ED_Amtziffer->text(), "9");
    Choose(d, dmAnalog);
    d.BtnOk->click();
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(f.CurrentMode, dmAnalog);
  EXPECT_EQ(DialerGlobalModeSettings.ReadAmtziffer(dmISDN), "9");
  EXPECT_EQ(DialerGlobalModeSettings.ReadAmtziffer(dmAnalog), "@");  // emptied: "no digits"
  EXPECT_EQ(DialerGlobalModeSettings.GetPreselection(dmAnalog), "010");
}

TEST_F(DevOptFormTest, CancelAndCloseStoreNothing) {
  const std::function<void(TDevOptForm&)> ends[] = {
      [](TDevOptForm& d) { d.BtnCancel->click(); },
      [](TDevOptForm& d) { d.close(); },
  };
  for (const auto& end : ends) {
    // Both endings run against the same store, so neither may leave digits behind for the check at
    // the end of its pass.
    TDevOptForm f;
    f.OnIsOnline = [] { return false; };
    int result = Run(f, [&](TDevOptForm& d) {
      d.ED_Amtziffer->setText("5");
      end(d);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_FALSE(DialerGlobalModeSettings.IsAmtzifferSet(dmISDN));
  }
}

TEST_F(DevOptFormTest, KindIsLockedWhileOnlineOrWithoutTheCheck) {
  struct Case {
    std::function<bool()> online;
    bool enabled;
  };
  // An empty callback counts like being online: only an explicit "not online" unlocks the kind and
  // the device group.
  const Case cases[] = {
      {[] { return true; }, false}, {nullptr, false}, {[] { return false; }, true}};
  for (const auto& c : cases) {
    TDevOptForm f;
    f.OnIsOnline = c.online;
    Run(f, [&](TDevOptForm& d) {
      EXPECT_EQ(d.Combo_DialerMode->isEnabled(), c.enabled);
      EXPECT_EQ(d.Group_GeraeteSpezifisch->isEnabled(), c.enabled);
      d.reject();
    });
  }
}

TEST_F(DevOptFormTest, DslHidesTheOutsideLineAndPanelsGoBackOnDestruction) {
  GlobalDialerMode = dmDSL;
  {
    // The form lives in an inner scope so that its destructor runs while owner_ still exists to
    // take the panel back.
    TDevOptForm f;
    f.OnIsOnline = [] { return false; };
    f.DevicePanels = {panels_[0], panels_[1], panels_[2]};
    Run(f, [&](TDevOptForm& d) {
      EXPECT_TRUE(d.PN_AmtundPreselection->isHidden());
      EXPECT_EQ(panels_[2]->parentWidget(), d.PN_Dummy);
      EXPECT_TRUE(panels_[2]->isVisible());
      EXPECT_EQ(d.Group_GeraeteSpezifisch->title(), "Einstellungen für DSL Treiber");
      Choose(d, dmISDN);
      EXPECT_FALSE(d.PN_AmtundPreselection->isHidden());
      Choose(d, dmDSL);
      d.BtnOk->click();
    });
    // OK stores every kind: digits never typed become "no digits".
    EXPECT_EQ(DialerGlobalModeSettings.ReadAmtziffer(dmAnalog), "@");
    // Ending the dialog does not return the panel; that happens in the form's destructor, checked
    // after the scope.
    EXPECT_EQ(panels_[2]->parentWidget(), f.PN_Dummy);
  }
  // The connector's form keeps its panel after the dialog is gone.
  EXPECT_EQ(panels_[2]->parentWidget(), owner_.get());
  EXPECT_TRUE(panels_[2]->isHidden());
}

TEST_F(DevOptFormTest, HelpAndChosenConnector) {
  ScriptedUI ui;
  SetUI(&ui);
  TDevOptForm f;
  f.SetChosenConnector(3);
  EXPECT_EQ(f.GetChosenConnector(), 3);
  f.BtnHilfe->click();
  EXPECT_EQ(ui.HelpCalls(), std::vector<int>{16});
  // The global pointer must not outlive the local ui object.
  SetUI(nullptr);
}

}  // namespace
