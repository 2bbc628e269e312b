// The disconnect dialog never appears, not even for a moment, while the
// program has no connection of its own: every show of it anywhere in the
// application is counted, also one that closes again at once.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <functional>
#include <memory>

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
#include "shell/forms/kv_trenne_dlg.h"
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

// Installed on the application object, it sees the events of every widget, so even a dialog that
// closes at once is counted. Returning false lets each event go on to its receiver.
class ShowCounter : public QObject {
 public:
  int shows = 0;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && dynamic_cast<TKVTrenneDlgForm*>(watched)) ++shows;
    return false;
  }
};

// Executes the dialog twice, first with no connection at all and then with one injected from
// outside the program, and expects no show in either case and the foreign connection untouched.
TEST(TrenneDlgBehaviour, NoDialogAtAllWithoutAConnectionOfItsOwn) {
  SetMainThread();
  ScriptedUI ui;
  SetUI(&ui);
  auto pump = std::make_unique<QtMessagePump>();
  kalvar::test::MakeDialProgramFolder();
  kalvar::test::RasdProcess rasd;
  ASSERT_TRUE(rasd.Start(kConfig));
  kalvar::test::CaptureLog log;
  auto ctrl = std::make_unique<TDialCtrl_Controller>(&log, nullptr);
  ShowCounter counter;
  // Must be in place before the first Execute, or a show during that call would be missed.
  qApp->installEventFilter(&counter);
  const auto until = kalvar::test::ServeUntil;

  TKVTrenneDlg::ClassRef().Execute(ctrl.get(), 0);
  RasdMessage reply;
  ASSERT_EQ(
      RasdControl("inject", {{"entry", "Fremd"}, {"number", "0301"}, {"device", "Standardmodem"}},
                  &reply),
      0u);
  // The controller learns of the injected connection only through messages, so the wait pumps them
  // until the count reaches 1.
  ASSERT_TRUE(until([&] {
    ProcessMessages();
    return ctrl->GetConnectionCount() == 1;
  }));
  TKVTrenneDlg::ClassRef().Execute(ctrl.get(), 0);
  // Delivers events still queued, so a late show is counted before the check.
  QApplication::processEvents();
  EXPECT_EQ(counter.shows, 0);
  EXPECT_EQ(ctrl->GetConnectionCount(), 1);

  qApp->removeEventFilter(&counter);
  // The handle from the inject reply is the one RasHangUp takes; the wait below lets the
  // controller notice the end.
  ASSERT_EQ(RasHangUp(static_cast<HRASCONN>(reply.GetNum("handle"))), 0u);
  EXPECT_TRUE(until([&] {
    ProcessMessages();
    return ctrl->GetConnectionCount() == 0;
  }));
  // The controller goes first, while the service, the pump and the UI it works with still exist.
  ctrl.reset();
  FreeDialerTimer();
  rasd.Stop();
  pump.reset();
  SetUI(nullptr);
  // Registry entries outlive the local objects, so they are deleted here to keep them from later
  // tests.
  TRegistry().DeleteKey(cDialDef_BasicPath() + "\\devices");
}

}  // namespace
