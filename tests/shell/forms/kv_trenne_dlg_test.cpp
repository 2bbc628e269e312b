// The disconnect dialog against the real controller and a real kalvar-rasd:
// it appears only for the program's own connection, shows its text before the
// hang-up starts and closes by itself once the connection is gone.
#include "shell/forms/kv_trenne_dlg.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "../../foundation/forms/qt_test_app.h"
#include "engine/dialer_con_control.h"
#include "engine/dialer_ras_connector.h"
#include "engine/dialer_settings.h"
#include "foundation/dialer_defs.h"
#include "foundation/dialer_sync.h"
#include "foundation/log_basis_obj.h"
#include "platform/messages/messages.h"
#include "platform/messages/qt/qt_message_pump.h"
#include "platform/ras/ras.h"
#include "platform/ras/rasd_client.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"
#include "support/dial_program_folder.h"
#include "support/rasd_process.h"
#include "support/serve_until.h"
#include "support/test_env.h"

namespace fs = std::filesystem;
using kalvar::test::BinPath;
using kalvar::test::MakeTempDir;
using kalvar::test::RasdProcess;

namespace {

class QuietLog : public Log_TLogObject {
 public:
  QuietLog() : Log_TLogObject(false) {}
  void WritePrefix() override {}
  void WriteLn(const std::string&) override {}
};

const char kConfig[] =
    "[devices]\n"
    "Standardmodem=modem\n"
    "[accounts]\n"
    "kunde*=geheim\n"
    "[default]\n"
    "answer=0\nstep=0\nclose=0\nrecv_rate=0\nsend_rate=0\nauth=accounts\n";

// What the dialog looked like the first time it was on screen.
struct Seen {
  bool shown = false;
  QString caption, text;
  int connectionsAtShow = -1;
};

class TrenneDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMainThread();
    SetUI(&ui);
    pump = std::make_unique<QtMessagePump>();
    kalvar::test::MakeDialProgramFolder();
    ASSERT_TRUE(rasd.Start(kConfig));
    GlobalDialerMode = dmAnalog;
    DialerGlobalModeSettings.SetAmtziffer(dmAnalog, "");
    ctrl = std::make_unique<TDialCtrl_Controller>(&log, nullptr);
    auto* ras = static_cast<DialCon_TRASConnector*>(ctrl->Connector);
    ras->ModemDevice = "Standardmodem";
    ras->SaveSettings();
  }
  void TearDown() override {
    ctrl.reset();
    FreeDialerTimer();
    rasd.Stop();
    pump.reset();
    SetUI(nullptr);
    GlobalDialerMode = dmISDN;
    TRegistry().DeleteKey(cDialDef_BasicPath() + "\\devices");
  }
  static void Until(const std::function<bool()>& done) {
    ASSERT_TRUE(kalvar::test::ServeUntil(done));
  }
  void DialOwn() {
    ctrl->Dial("kunde1", "geheim", "12345", false, 0);
    Until([&] {
      // With the Qt pump installed, posted states also travel through Qt's queue.
      ProcessMessages();
      return ctrl->State == DialCon_csConnected || ctrl->State >= DialCon_csError;
    });
    ASSERT_EQ(ctrl->State, DialCon_csConnected);
  }
  HRASCONN InjectForeign() {
    const int before = ctrl->GetConnectionCount();
    RasdMessage reply;
    EXPECT_EQ(RasdControl("inject",
                          {{"entry", "Fremd"}, {"number", "0301234"}, {"device", "Standardmodem"}},
                          &reply),
              0u);
    Until([&] {
      ProcessMessages();
      return ctrl->GetConnectionCount() == before + 1 && ctrl->Summary == DialCtrl_ssConnected;
    });
    return static_cast<HRASCONN>(reply.GetNum("handle"));
  }
  // Records the dialog the first time it is visible, before its hang-up runs.
  void Watch(Seen* seen) {
    auto* timer = new QTimer;
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, [this, timer, seen] {
      auto* dlg = dynamic_cast<TKVTrenneDlgForm*>(QApplication::activeModalWidget());
      if (!dlg || !dlg->isVisible()) return;
      timer->stop();
      timer->deleteLater();
      seen->shown = true;
      seen->caption = dlg->windowTitle();
      seen->text = dlg->TDBLabel1->text();
      seen->connectionsAtShow = ctrl->GetConnectionCount();
    });
    timer->start();
    timer_ = timer;
  }

  ScriptedUI ui;
  std::unique_ptr<QtMessagePump> pump;
  RasdProcess rasd;
  QuietLog log;
  std::unique_ptr<TDialCtrl_Controller> ctrl;
  QTimer* timer_ = nullptr;
  // The shell knows the dialog only through its base.
  TTrenneDlg& dialogClass = TKVTrenneDlg::ClassRef();
};

TEST_F(TrenneDlgTest, WithoutAConnectionOfItsOwnNothingIsShown) {
  Seen seen;
  Watch(&seen);
  dialogClass.Execute(ctrl.get(), 0);  // idle
  dialogClass.Execute(nullptr, 0);
  const HRASCONN foreign = InjectForeign();
  dialogClass.Execute(ctrl.get(), 0);
  QApplication::processEvents();
  EXPECT_FALSE(seen.shown);
  // Another program's connection is left as it is.
  EXPECT_EQ(ctrl->GetConnectionCount(), 1);
  EXPECT_EQ(ctrl->Summary, DialCtrl_ssConnected);
  delete timer_;
  ASSERT_EQ(RasHangUp(foreign), 0u);
  Until([&] {
    ProcessMessages();
    return ctrl->GetConnectionCount() == 0;
  });
}

TEST_F(TrenneDlgTest, ShowsItsTextThenHangsUpTheOwnConnectionAndClosesByItself) {
  DialOwn();
  const HRASCONN foreign = InjectForeign();
  Seen seen;
  Watch(&seen);
  dialogClass.Execute(ctrl.get(), 0);
  ASSERT_TRUE(seen.shown);
  EXPECT_EQ(seen.caption.toStdString(), "Norlit Kalvar");
  EXPECT_EQ(seen.text.toStdString(), "Verbindung wird getrennt. Bitte warten Sie einen Moment...");
  // On screen while the own connection and the foreign one still existed.
  EXPECT_EQ(seen.connectionsAtShow, 2);
  // Execute returned: the own connection is gone, the foreign one stays.
  EXPECT_EQ(ctrl->State, DialCon_csDisconnected);
  EXPECT_EQ(ctrl->ActualProperties->GetConnection(), nullptr);
  EXPECT_EQ(ctrl->GetConnectionCount(), 1);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  ASSERT_EQ(RasHangUp(foreign), 0u);
  Until([&] {
    ProcessMessages();
    return ctrl->GetConnectionCount() == 0;
  });
}

TEST_F(TrenneDlgTest, TheHangUpStartsOnceAndEndsTheDialogWithResultThree) {
  DialOwn();
  TKVTrenneDlgForm dlg(nullptr, ctrl.get());
  EXPECT_TRUE(dlg.FirstShow());
  const int result = dlg.exec();
  EXPECT_EQ(result, 3);
  EXPECT_FALSE(dlg.FirstShow());
  EXPECT_EQ(ctrl->GetConnectionCount(), 0);
  // Shown again, it starts no second hang-up: it stays until closed.
  bool stillOpen = false;
  QTimer::singleShot(0, &dlg, [&] {
    ProcessMessages();
    stillOpen = dlg.isVisible();
    dlg.reject();
  });
  EXPECT_EQ(dlg.exec(), QDialog::Rejected);
  EXPECT_TRUE(stillOpen);
}

}  // namespace
