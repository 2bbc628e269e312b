// The maintenance dial-in page offscreen: its explanation per connection
// kind, and its button, usable only while no line is up, around a real dial
// through kalvar-rasd.
#include "services/forms/noteinwahl_form.h"

#include <gtest/gtest.h>

#include <QTabWidget>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/dialer_common_settings.h"
#include "engine/dialer_con_control.h"
#include "engine/dialer_pbk_manager.h"
#include "engine/dialer_ras_connector.h"
#include "engine/dialer_settings.h"
#include "foundation/dialer_defs.h"
#include "foundation/dialer_sync.h"
#include "foundation/forms/qt_test_app.h"
#include "foundation/text_db_client.h"
#include "platform/messages/messages.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"
#include "support/capture_log.h"
#include "support/rasd_process.h"
#include "support/test_env.h"

namespace fs = std::filesystem;
using kalvar::test::BinPath;
using kalvar::test::CaptureLog;
using kalvar::test::MakeTempDir;
using kalvar::test::RasdProcess;
using kalvar::test::WriteFile;

namespace {

// A real dial runs here from button click to line-down. Default.ini supplies the support number
// and the service login, kRasdConfig gives kalvar-rasd the matching device and account, and the
// controller joins the two. The tests hand that controller to GetSheet, put the returned page into
// a tab widget and read its widgets after a click or a tab change. SetUp stores the settings and
// starts rasd before it builds the controller, and TearDown undoes the global mode, the UI pointer
// and the registry entries for the next test.
const char kRasdConfig[] =
    "[devices]\n"
    "Standardmodem=modem\n"
    "[accounts]\n"
    "service=servicepw\n"
    "[default]\n"
    "answer=0\nstep=0\nclose=0\nrecv_rate=0\nsend_rate=0\nauth=accounts\n";

class NoteinwahlFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMainThread();
    SetUI(&ui);
    // The slash matters: file names are appended to this folder by plain concatenation.
    const std::string dir = MakeTempDir("prog") + "/";
    setenv("KALVAR_PROGRAM_DIR", dir.c_str(), 1);
    setenv("KALVAR_RAS_DIR", MakeTempDir("ras").c_str(), 1);
    // copy_file throws if the library is not there, which fails the test already in SetUp.
    fs::copy_file(BinPath("libHooklib.so"), dir + "libHooklib.so");
    // The support number; no provider answers, so the jobs fail at once.
    LoadDialerDefs(WriteFile(dir + "Default.ini",
                             "[Anmeldung]\nUserID=service\nPasswort=servicepw\n"
                             "InfoURL=http://127.0.0.1:1/\nRegURL=http://127.0.0.1:1/\n"
                             "[Länderkennungen]\nDeutschland=D\n[Einwahlnummern]\nD_1=0222\n"));
    // The country must match the ini text above: Deutschland leads to D, and D_1 holds the number
    // 0222. Load comes first so that Save writes the other settings back as they were.
    TDialerCommonSettings common;
    common.Load();
    common.Land = "Deutschland";
    common.LandISOCode = "DE";
    common.Save();
    GlobalDialerMode = dmAnalog;
    DialerGlobalModeSettings.SetAmtziffer(dmAnalog, "");
    // A failure here leaves SetUp with ctrl and form still null. GoogleTest then skips the test
    // body but runs TearDown, whose resets accept null.
    ASSERT_TRUE(rasd.Start(kRasdConfig));
    ctrl = std::make_unique<TDialCtrl_Controller>(&log, nullptr);
    // static_cast checks nothing, so this relies on the controller having made a connector of
    // exactly this type.
    auto* ras = static_cast<DialCon_TRASConnector*>(ctrl->Connector);
    // Must be the device name listed under [devices] in kRasdConfig.
    ras->ModemDevice = "Standardmodem";
    ras->SaveSettings();
    // This customer is not among the accounts in kRasdConfig, which lists just service, the login
    // that Default.ini carries.
    user.ID = "demo";
    user.Passwd = "geheim";
    user.TarifID = "ISDN-Flat";
    form = std::make_unique<TNoteinwahlForm>(&log, nullptr, &user);
  }
  // The form goes before the controller it was given, and the controller goes while rasd still
  // runs. The UI pointer is cleared before ui itself is destroyed.
  void TearDown() override {
    form.reset();
    ctrl.reset();
    FreeDialerTimer();
    rasd.Stop();
    SetUI(nullptr);
    GlobalDialerMode = dmISDN;
    TRegistry().DeleteKey(cDialDef_BasicPath());
  }

  ScriptedUI ui;
  CaptureLog log;
  RASDef_TRASUser user;
  RasdProcess rasd;
  std::unique_ptr<TDialCtrl_Controller> ctrl;
  std::unique_ptr<TNoteinwahlForm> form;
};

TEST_F(NoteinwahlFormTest, SheetExplainsTheMaintenanceForTheConnectionKind) {
  // The number is the text's index in group 71: ISDN and analog share text 0, DSL has text 1. The
  // first entry spells out std::pair because it fixes the element type for the other two.
  for (const auto& [mode, text] : {std::pair{dmISDN, 0}, {dmAnalog, 0}, {dmDSL, 1}}) {
    SCOPED_TRACE(text);
    // Asked for three times without giving it back: the same page returns with its text changed to
    // suit the mode.
    QWidget* sheet = form->GetSheet(ctrl.get(), mode);
    ASSERT_EQ(sheet, form->TabSheet_Noteinwahl);
    EXPECT_EQ(form->Memo1->toPlainText().toStdString(), GetDBText(71, text));
  }
  EXPECT_EQ(form->TabSheet_Noteinwahl->windowTitle(), "Wartungseinwahl");
  EXPECT_EQ(form->TabSheet_Noteinwahl->property("HelpContext").toInt(), 30);
  EXPECT_EQ(form->BtnNoteinwahl->text(), "Jetzt einwählen");
  EXPECT_TRUE(form->Edit1->isReadOnly());
  EXPECT_TRUE(form->Memo1->isReadOnly());
}

TEST_F(NoteinwahlFormTest, ButtonIsDisabledWhileALineIsUp) {
  // The options dialog borrows the sheet.
  auto dialog = std::make_unique<QTabWidget>();
  // Has no parent here; addTab makes the dialog its owner.
  QWidget* other = new QWidget;
  dialog->addTab(other, "Andere");
  QWidget* sheet = form->GetSheet(ctrl.get(), dmAnalog);
  dialog->addTab(sheet, sheet->windowTitle());
  dialog->show();
  // The first tab added is the current one, so the sheet is not visible until it is selected.
  dialog->setCurrentWidget(sheet);
  EXPECT_TRUE(form->BtnNoteinwahl->isEnabled());

  // Every status text while the maintenance runs, with the button's state.
  std::vector<std::pair<std::string, bool>> shown;
  // textChanged also fires for text set by code, but not when the same text is set again, so shown
  // lists real changes in order.
  QObject::connect(form->Edit1, &QLineEdit::textChanged, [&](const QString& t) {
    shown.emplace_back(t.toStdString(), form->BtnNoteinwahl->isEnabled());
  });
  // No wait follows: the whole attempt, dial and failed download, is over when click() returns.
  form->BtnNoteinwahl->click();

  ASSERT_TRUE(ctrl->IsOnline());
  // At least one text of the dial, then "Verbunden", then the final error.
  ASSERT_GE(shown.size(), 3u);
  const auto connected = std::find_if(shown.begin(), shown.end(),
                                      [](const auto& s) { return s.first == "Verbunden"; });
  ASSERT_NE(connected, shown.end());
  EXPECT_NE(connected, shown.begin());  // the controller's texts of the dial came first
  EXPECT_EQ(shown.back().first,
            "Ein Fehler ist aufgetreten: Einwahltabelle wurde auf dem Server nicht gefunden!");
  // The button was already disabled at the first text and stayed so through the error, since the
  // line outlives the failed job.
  for (const auto& [text, enabled] : shown) EXPECT_FALSE(enabled) << text;
  EXPECT_FALSE(form->BtnNoteinwahl->isEnabled());

  // Shown again while the line is up: still disabled.
  dialog->setCurrentWidget(other);
  dialog->setCurrentWidget(sheet);
  EXPECT_FALSE(form->BtnNoteinwahl->isEnabled());

  // The dialog gives the sheet back; next time, without a line, it is usable.
  dialog->removeTab(dialog->indexOf(sheet));
  // Has to happen before dialog.reset(). removeTab takes the page out of the tabs but leaves its
  // parent as it was, so the dying dialog would delete the sheet with it.
  form->TakeBackSheet();
  EXPECT_GE(form->PageControl1->indexOf(sheet), 0);
  dialog.reset();
  ctrl->Disconnect();
  // The line does not have to be down when Disconnect returns. Messages are processed while
  // waiting, and 500 rounds bound the wait, so a line that stays up fails the next check instead
  // of hanging the test.
  for (int i = 0; i < 500 && ctrl->IsOnline(); ++i) WaitAndProcessMessages(20);
  ASSERT_FALSE(ctrl->IsOnline());
  dialog = std::make_unique<QTabWidget>();
  dialog->addTab(form->GetSheet(ctrl.get(), dmAnalog), "Wartungseinwahl");
  dialog->show();
  EXPECT_TRUE(form->BtnNoteinwahl->isEnabled());
}

}  // namespace
