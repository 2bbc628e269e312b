// The system configuration wizard's rules without a form: a recording view
// stands for the widgets, the controller is real (its connector's options
// form is a stand-in whose panels are only addresses).
#include "services/sys_config_wizard.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/dialer_all_settings.h"
#include "engine/dialer_con_control.h"
#include "engine/dialer_ras_connector.h"
#include "engine/dialer_settings.h"
#include "foundation/dialer_defs.h"
#include "foundation/dialer_sync.h"
#include "foundation/log_basis_obj.h"
#include "platform/messages/messages.h"
#include "platform/ras/rasd_client.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"
#include "services/abort_handler.h"
#include "support/dial_program_folder.h"
#include "support/rasd_process.h"
#include "support/test_env.h"

using kalvar::test::RasdProcess;

namespace {

// Keeps the written lines in memory and leaves the prefix empty, so a test run needs no log file.
class QuietLog : public Log_TLogObject {
 public:
  QuietLog() : Log_TLogObject(false) {}
  void WritePrefix() override {}
  void WriteLn(const std::string& text) override { lines.push_back(text); }
  std::vector<std::string> lines;
};

// Gives back in GetValues what SetValues or a test last put into values. The panels are told apart
// by address alone: index 0 is ISDN, 1 analog and 2 DSL.
class StandInForm : public TRASOptionsFormIntf {
 public:
  void SetRasComponents(TMagRasCon*, TMagRasEdt*) override {}
  void* ISDNPanel() override { return &panels[0]; }
  void* AnalogPanel() override { return &panels[1]; }
  void* DSLPanel() override { return &panels[2]; }
  void ClearDeviceLists() override {}
  void SetValues(const TRASOptionValues& v) override { values = v; }
  TRASOptionValues GetValues() override { return values; }
  void FillAllCombos() override {}
  int panels[3] = {};
  TRASOptionValues values;
};

// The caller of Create owns the form; made is only a second pointer to the latest one, through
// which tests reach its panels and values.
class StandInMaker : public TRASOptionsFormFactory {
 public:
  std::unique_ptr<TRASOptionsFormIntf> Create() override {
    auto f = std::make_unique<StandInForm>();
    made = f.get();
    return f;
  }
  // Null until Create has run, and no longer usable once the form's owner has destroyed it.
  StandInForm* made = nullptr;
};

// Stores panel calls in the order they arrive, because the tests check that one panel is returned
// before the next is hosted.
class RecordingView : public TSysConfigWizardView {
 public:
  void Changed() override {}
  void HostPanel(void* p) override { calls.push_back({"host", p}); }
  void ReturnPanel(void* p) override { calls.push_back({"return", p}); }
  void EndModal(int r) override { result = r; }
  struct Call {
    std::string what;
    void* panel;
    bool operator==(const Call&) const = default;
  };
  std::vector<Call> calls;
  // Stays at -1 until the model ends the dialog, so a test can tell a result from none.
  int result = -1;
};

class SysConfigWizardModelTest : public ::testing::Test {
 protected:
  // The order matters: the user interface, the program folder, the RAS service and the form
  // factory are in place before the controller is built, and the controller is ready before the
  // model gets it.
  void SetUp() override {
    SetMainThread();
    SetUI(&ui);
    kalvar::test::MakeDialProgramFolder();
    ASSERT_TRUE(rasd.Start());
    SetRASOptionsFormFactory(&maker);
    // Different digits per kind, "0" for ISDN and none for analog, let a test see which kind the
    // wizard page is showing.
    DialerGlobalModeSettings.SetAmtziffer(dmISDN, "0");
    DialerGlobalModeSettings.SetPreselection(dmISDN, "");
    DialerGlobalModeSettings.SetAmtziffer(dmAnalog, "");
    ctrl = std::make_unique<TDialCtrl_Controller>(&log, nullptr);
    // The connector becomes ready while messages are being served on this thread, so a plain sleep
    // would not do. The loop stops as soon as the flag is set and gives up after 1500 rounds.
    for (int i = 0; i < 1500 && !ctrl->Connector->Initialized; ++i)
      WaitServingMessages([&] { return ctrl->Connector->Initialized.load(); }, 10, true);
    ASSERT_TRUE(ctrl->Connector->Initialized);
    window = AllocateHWnd("TSysConfigWizardModelTest",
                          [](UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
    model = std::make_unique<TSysConfigWizardModel>(&view, window, &log, ctrl.get());
    model->FirstShow();
  }
  // The model goes first, since it was given plain pointers to the view, log and controller and
  // the window handle. The rest follows in roughly the reverse order of SetUp.
  void TearDown() override {
    model.reset();
    DeallocateHWnd(window);
    ctrl.reset();
    FreeDialerTimer();
    rasd.Stop();
    SetRASOptionsFormFactory(nullptr);
    SetUI(nullptr);
    // The mode is a global and the registry keys outlast the fixture; without this reset one
    // test's choice would reach the next.
    GlobalDialerMode = dmISDN;
    TRegistry().DeleteKey(cDialDef_BasicPath() + "\\devices");
    TRegistry().DeleteKey(cDialDef_BasicPath() + "\\internal");
  }
  // Valid only after the controller has had its form made, because it reads through maker.made.
  void* Panel(int k) { return &maker.made->panels[k]; }

  ScriptedUI ui;
  RasdProcess rasd;
  StandInMaker maker;
  QuietLog log;
  RecordingView view;
  HWND window = 0;
  std::unique_ptr<TDialCtrl_Controller> ctrl;
  std::unique_ptr<TSysConfigWizardModel> model;
};

TEST_F(SysConfigWizardModelTest, KindChangeSwapsThePanelAndTheDigitsFollowTheKind) {
  using M = TSysConfigWizardModel;
  model->Next();
  model->KindIndex = dmISDN;
  model->Next();
  ASSERT_EQ(model->Page, M::pgDevice);
  model->Next();
  // Stored digits tick the exchange; unticking empties the field.
  ASSERT_EQ(model->Page, M::pgAmtziffer);
  EXPECT_TRUE(model->OutsideLineChecked);
  EXPECT_EQ(model->OutsideLineText, "0");
  // Unticking has to empty the text and also disable the field, not just change the tick.
  model->OutsideLineClicked(false);
  EXPECT_EQ(model->OutsideLineText, "");
  EXPECT_FALSE(model->OutsideLineEnabled);

  // Back to the kind page and on with the modem: the ISDN panel goes home
  // before the modem's comes; the page shows the modem's (empty) digits.
  model->Back();
  model->Back();
  ASSERT_EQ(model->Page, M::pgDialerMode);
  model->KindIndex = dmAnalog;
  model->Next();
  model->Next();
  EXPECT_FALSE(model->OutsideLineChecked);
  // The whole list is compared, so it also proves that going on to the digits page and back
  // through the device page hosted the ISDN panel only once.
  EXPECT_EQ(view.calls, (std::vector<RecordingView::Call>{
                            {"host", Panel(0)}, {"return", Panel(0)}, {"host", Panel(1)}}));

  // Help follows the page.
  model->Next();
  // Rows run from the latest page to the earliest, because the loop below only steps back. It
  // relies on the page constants growing in wizard order.
  const struct {
    int page;
    int context;
  } help[] = {
      {M::pgPreselection, 24}, {M::pgAmtziffer, 9}, {M::pgDevice, 25}, {M::pgDialerMode, 4}};
  for (const auto& h : help) {
    while (model->Page > h.page) model->Back();
    ASSERT_EQ(model->Page, h.page);
    model->Help();
    EXPECT_EQ(ui.HelpCalls().back(), h.context) << h.page;
  }
}

TEST_F(SysConfigWizardModelTest, WithoutTheDialTestTheEndPageSaysSoAndTheTestCountsAsPassed) {
  using M = TSysConfigWizardModel;
  model->Next();
  model->KindIndex = dmAnalog;
  model->Next();
  // Set in the form as a user's choice would be, before Next leaves the device page.
  maker.made->values.ModemDevice = "Standardmodem";
  model->Next();
  model->Next();
  model->Next();
  ASSERT_EQ(model->Page, M::pgEinwahltest);
  model->DialTest = false;
  model->Next();
  ASSERT_EQ(model->Page, M::pgEnde);
  EXPECT_EQ(model->EndText,
            "Die notwendigen Benutzereingaben wurden vorgenommen, ein Einwahltest aber nicht "
            "durchgeführt. Der Norlit Kalvar ist möglicherweise funktionsunfähig.");
  EXPECT_TRUE(model->BackEnabled);
  // With the test switched off, Next must reach the end page without dialling.
  EXPECT_FALSE(ctrl->IsOnline());
  // The end page leads back to the test page; Weiter from there ends the same way.
  model->Back();
  EXPECT_EQ(model->Page, M::pgEinwahltest);
  // The first Next leads from the test page to the end page again, the second closes the wizard.
  model->Next();
  model->Next();
  EXPECT_EQ(view.result, M::mrStored);
  // Loaded afresh into a new object, so the checks see what was really saved and not what the
  // model holds in memory.
  TDialerInternalSettings internal;
  internal.Load();
  EXPECT_TRUE(internal.DialTestOk);
  EXPECT_EQ(internal.GlobalDialerMode, dmAnalog);
  EXPECT_TRUE(ui.Boxes().empty());
}

TEST_F(SysConfigWizardModelTest, FailedDialTestTurnsTheStoredTestOffAndSavesNothingElse) {
  using M = TSysConfigWizardModel;
  // An earlier run passed its test; the settings check failed on something
  // else (no country), so the wizard runs again.
  TDialerInternalSettings before;
  before.Load();
  before.DialTestOk = true;
  // ISDN is stored here while the wizard below chooses analog. If the failed run saved its choice,
  // the mode read at the end would be analog.
  before.GlobalDialerMode = dmISDN;
  before.Save();
  TDialerCommonSettings common;
  common.Load();
  common.Land = "";
  common.Save();
  // The model was built in SetUp, before these values were saved, so its own settings are loaded
  // again.
  model->Settings->InternalSettings()->Load();
  // Gives the dial test a number to try; it is set only in the model's settings in memory.
  model->Settings->DefaultIni()->Einwahlnummern = {"D_1=0222"};
  // Every line is busy.
  ASSERT_EQ(RasdControl("set", {{"result", "busy"}}), 0u);

  model->Next();
  model->KindIndex = dmAnalog;
  model->Next();
  maker.made->values.ModemDevice = "Standardmodem";
  model->Next();
  model->Next();
  model->Next();
  ASSERT_EQ(model->Page, M::pgEinwahltest);
  ASSERT_TRUE(model->DialTest);
  // Next runs the dial test itself and returns with its outcome, so the failure page can be
  // checked right away.
  model->Next();
  ASSERT_EQ(model->Page, M::pgEinwahlGescheitert);
  EXPECT_FALSE(ctrl->IsOnline());
  model->Next();  // "&Beenden"
  EXPECT_EQ(view.result, M::mrCancelled);

  // The next start's check fails on the test and runs the wizard again.
  TDialerInternalSettings after;
  // Only the test flag may differ from the state saved above: it turns from true to false, while
  // mode and country keep their old values.
  after.Load();
  EXPECT_FALSE(after.DialTestOk);
  EXPECT_EQ(after.GlobalDialerMode, dmISDN);
  common.Load();
  EXPECT_EQ(common.Land, "");
}
}  // namespace
