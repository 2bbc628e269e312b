// The main window's traffic tick on a line whose counters cannot be read: it
// drops while the dial-up service no longer answers.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <memory>
#include <string>

#include "../../foundation/forms/qt_test_app.h"
#include "engine/dialer_con_control.h"
#include "engine/dialer_ras_connector.h"
#include "engine/dialer_settings.h"
#include "foundation/dialer_defs.h"
#include "foundation/dialer_msgs.h"
#include "foundation/dialer_sync.h"
#include "platform/kernel/kernel.h"
#include "platform/messages/messages.h"
#include "platform/messages/qt/qt_message_pump.h"
#include "platform/ras/rasd_client.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"
#include "shell/forms/kv_main_form.h"
#include "support/capture_log.h"
#include "support/dial_program_folder.h"
#include "support/rasd_process.h"
#include "support/serve_until.h"

namespace {

const char kConfig[] =
    "[devices]\n"
    "Standardmodem=modem\n"
    "[default]\n"
    "answer=0\nstep=0\nclose=0\nrecv_rate=0\nsend_rate=0\n";

class MainFormTraffic : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMainThread();
    SetUI(&ui);
    pump = std::make_unique<QtMessagePump>();
    kalvar::test::MakeDialProgramFolder();
    ASSERT_TRUE(rasd.Start(kConfig));
    GlobalDialerMode = dmAnalog;
    ctrl = std::make_unique<TDialCtrl_Controller>(&log, nullptr);
    auto* ras = static_cast<DialCon_TRASConnector*>(ctrl->Connector);
    ras->ModemDevice = "Standardmodem";
    ras->SaveSettings();
    form = std::make_unique<TKV_DialerForm>(nullptr, ctrl.get(), &log, &log, nullptr, nullptr,
                                            nullptr, nullptr, nullptr, false, false);
    ProcessMessages();
  }
  void TearDown() override {
    form.reset();
    ctrl.reset();
    FreeDialerTimer();
    rasd.Stop();
    unsetenv("KALVAR_RASD");
    pump.reset();
    SetUI(nullptr);
    GlobalDialerMode = dmISDN;
    TRegistry().DeleteKey(cDialDef_BasicPath() + "\\devices");
  }
  void Tick() {
    PostMessage(form->Handle(), WM_DIALER_TRAFFICTICK, 0, 0);
    ProcessMessages();
  }

  ScriptedUI ui;
  std::unique_ptr<QtMessagePump> pump;
  kalvar::test::RasdProcess rasd;
  kalvar::test::CaptureLog log;
  std::unique_ptr<TDialCtrl_Controller> ctrl;
  std::unique_ptr<TKV_DialerForm> form;
};

TEST_F(MainFormTraffic, TickOfALineWhoseCountersFailShowsNoTrafficAndNoBox) {
  RasdMessage reply;
  ASSERT_EQ(
      RasdControl("inject",
                  {{"entry", "Fremd"}, {"number", "0301234"}, {"device", "Standardmodem"}}, &reply),
      0u);
  const std::string handle = std::to_string(reply.GetNum("handle"));
  ASSERT_TRUE(kalvar::test::ServeUntil([&] { return form->Summary == DialCtrl_ssConnected; }));
  ASSERT_EQ(RasdControl("counters", {{"handle", handle}, {"recv", "5000"}, {"sent", "700"}}), 0u);
  Tick();
  ASSERT_EQ(form->LBRcvdValue->text().toStdString(), "5000 Byte");

  // The line drops and the service is gone before the program has taken the
  // drop in; none is started on demand either.
  ASSERT_EQ(RasdControl("drop", {{"handle", handle}}), 0u);
  // Set first: the connector's check would otherwise start a fresh one.
  setenv("KALVAR_RASD", "/bin/false", 1);
  rasd.Stop();
  for (int i = 0; i < 2; ++i) {
    ASSERT_NO_THROW(Tick());
    EXPECT_EQ(form->LBRcvdValue->text().toStdString(), "0 Byte");
    EXPECT_EQ(form->LBSentValue->text().toStdString(), "0 Byte");
  }
  // The connector's own check may ask about the service meanwhile; the tick
  // shows nothing of its own.
  for (const auto& box : ui.Boxes())
    EXPECT_NE(box.text.find("Überprüfen der Windows DFÜ-Verbindungen"), std::string::npos)
        << box.text;

  // The service back (without the line): the drop is taken in as before.
  unsetenv("KALVAR_RASD");
  ASSERT_TRUE(rasd.Start(kConfig));
  ASSERT_TRUE(kalvar::test::ServeUntil([&] { return ctrl->GetConnectionCount() == 0; }));
}

}  // namespace
