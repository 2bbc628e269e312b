// The main window's connect and disconnect buttons, clicked as the user clicks
// them (mouse events through the window), with the real dialer object, a
// real controller and a real kalvar-rasd, dial-in tables written by
// kalvar-tablewriter and an account in the registry store.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWindow>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../../foundation/forms/qt_test_app.h"
#include "engine/dialer_common_settings.h"
#include "engine/dialer_con_control.h"
#include "engine/dialer_pbk_manager.h"
#include "engine/dialer_ras_connector.h"
#include "engine/dialer_settings.h"
#include "foundation/dialer_defs.h"
#include "foundation/dialer_msgs.h"
#include "foundation/dialer_sync.h"
#include "platform/kernel/kernel.h"
#include "platform/messages/messages.h"
#include "platform/messages/qt/qt_message_pump.h"
#include "platform/ras/ras.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"
#include "shell/dialer_basis_hooks.h"
#include "shell/forms/kv_main_form.h"
#include "shell/shell_fakes.h"
#include "support/capture_log.h"
#include "support/dial_program_folder.h"
#include "support/rasd_process.h"
#include "support/run_tool.h"
#include "support/serve_until.h"
#include "support/test_env.h"

namespace {

using kalvar::test::CaptureLog;
using kalvar::test::MakeTempDir;
using kalvar::test::RasdProcess;
using kalvar::test::RunTool;
using kalvar::test::WriteFile;

const char kUser[] = "kunde1";
const char kPassword[] = "geheim";

const char kConfig[] =
    "[devices]\n"
    "ISDN-Adapter=isdn,2\n"
    "Standardmodem=modem\n"
    "[accounts]\n"
    "*=geheim\n"
    "[default]\n"
    "answer=300\nstep=50\nclose=1500\nrecv_rate=0\nsend_rate=0\nauth=accounts\n";

// Calls back whenever the watched widget is enabled, also inside the waits
// of a click's handler.
class EnabledWatch : public QObject {
 public:
  EnabledWatch(QWidget* w, std::function<void()> onEnabled) : onEnabled_(std::move(onEnabled)) {
    w->installEventFilter(this);
  }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::EnabledChange && static_cast<QWidget*>(o)->isEnabled()) onEnabled_();
    return false;
  }

 private:
  std::function<void()> onEnabled_;
};

class MainFormDial : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMainThread();
    SetUI(&ui);
    SetDialBasServices(&services);
    pump = std::make_unique<QtMessagePump>();
    programDir = kalvar::test::MakeDialProgramFolder();
    // The password scrambler's key, as the installation gives it.
    LoadDialerDefs(
        WriteFile(programDir + "Default.ini", "[Konstanten]\ncDialDef_PasswordKey=Xq7!kz\n"));
    ASSERT_TRUE(rasd.Start(kConfig));
    GlobalDialerMode = dmAnalog;
    DialerGlobalModeSettings.SetAmtziffer(dmAnalog, "");
    DialerGlobalModeSettings.SetPreselection(dmAnalog, "");
    RASDef_TRASUserList users;
    auto u = std::make_unique<RASDef_TRASUser>();
    u->ID = kUser;
    u->Passwd = kPassword;
    u->TarifID = "T";
    users.Add(std::move(u));
    users.SaveUsers(cDialDef_BasicPath());
    RASDef_TRASUserList::SaveLastUser(cDialDef_BasicPath(), kUser);
    const std::string desc = WriteFile(MakeTempDir("table") + "/table.txt",
                                       "[timetable]\nversion = 01.03.2004 12:30:00\n"
                                       "[entry]\nnumber = 0192001\ntariff = T\npriority = 1\n");
    ASSERT_EQ(RunTool("kalvar-tablewriter", {desc, programDir}).status, 0);
    ctrl = std::make_unique<TDialCtrl_Controller>(&log, nullptr);
    auto* ras = static_cast<DialCon_TRASConnector*>(ctrl->Connector);
    ras->ModemDevice = "Standardmodem";
    ras->SaveSettings();
    form = std::make_unique<TKV_DialerForm>(nullptr, ctrl.get(), &log, &log, nullptr, nullptr,
                                            nullptr, nullptr, nullptr, false, false);
    form->show();
    ProcessMessages();
  }
  void TearDown() override {
    form.reset();
    ctrl.reset();
    FreeDialerTimer();
    rasd.Stop();
    pump.reset();
    SetDialBasServices(nullptr);
    SetUI(nullptr);
    GlobalDialerMode = dmISDN;
    TRegistry().DeleteKey(cDialDef_BasicPath());
  }

  // A left click on the button as the window system delivers it: press and
  // release reach the window, which routes them to the widget under the mouse.
  void Click(QWidget* button) {
    QWindow* window = form->windowHandle();
    ASSERT_NE(window, nullptr);
    const QPointF local =
        button->mapTo(form.get(), QPointF(button->width() / 2, button->height() / 2));
    const QPointF global = form->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, local, global, Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, local, global, Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &release);
  }

  int Dials() { return static_cast<int>(log.With("im Wahlversuch Nr.").size()); }

  static void Until(const std::function<bool()>& done) {
    ASSERT_TRUE(kalvar::test::ServeUntil(done));
  }

  ScriptedUI ui;
  TDialBas_Services services;
  std::unique_ptr<QtMessagePump> pump;
  RasdProcess rasd;
  CaptureLog log;
  std::string programDir;
  std::unique_ptr<TDialCtrl_Controller> ctrl;
  std::unique_ptr<TKV_DialerForm> form;
};

// "Verbinden" right after "Trennen": from the click on "Trennen" on, the
// connect button is shown enabled only while a click on it is taken, and the
// first click once it is enabled dials. The line takes a while to close, as a
// real port does.
TEST_F(MainFormDial, VerbindenRightAfterTrennenIsTakenAsSoonAsItIsEnabled) {
  auto takenNow = [&] {
    return !form->Dialer->Dialing && ctrl->IsIdle() && ctrl->GetConnectionCount() == 0;
  };
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const int before = Dials();
    ASSERT_TRUE(form->BtnVerbinden->Enabled());
    Click(form->BtnVerbinden);
    Until([&] { return form->OwnState == DialCon_csConnected || !ui.Boxes().empty(); });
    ASSERT_TRUE(ui.Boxes().empty()) << ui.Boxes().front().text;
    ASSERT_EQ(Dials(), before + 1);
    EXPECT_FALSE(form->BtnVerbinden->Enabled());
    Until([&] { return form->BtnTrennen->Enabled(); });

    // Shown enabled means taken, whenever it is enabled and at every step
    // until the first click.
    std::vector<std::string> shownButIgnored;
    auto check = [&] {
      if (form->BtnVerbinden->Enabled() && !takenNow())
        shownButIgnored.push_back("state " + std::to_string(ctrl->State) + ", summary " +
                                  std::to_string(ctrl->Summary) + ", lines " +
                                  std::to_string(ctrl->GetConnectionCount()));
      return form->BtnVerbinden->Enabled();
    };
    {
      EnabledWatch watch(form->BtnVerbinden, [&] { check(); });
      Click(form->BtnTrennen);
      Until([&] { return check(); });
    }
    EXPECT_TRUE(shownButIgnored.empty()) << shownButIgnored.front();
    Click(form->BtnVerbinden);
    EXPECT_EQ(Dials(), before + 2);
    EXPECT_FALSE(form->BtnVerbinden->Enabled());

    Until([&] { return form->OwnState == DialCon_csConnected || !ui.Boxes().empty(); });
    ASSERT_TRUE(ui.Boxes().empty()) << ui.Boxes().front().text;
    Until([&] { return form->BtnTrennen->Enabled(); });
    Click(form->BtnTrennen);
    Until([&] { return ctrl->GetConnectionCount() == 0 && form->BtnVerbinden->Enabled(); });
  }
}

}  // namespace
