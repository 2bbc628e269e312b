// What the tests of the configuration form and the options run share: acting
// in a modal dialog once it is on screen, and every key and value of the
// registry store as text, to prove that nothing was written.
#pragma once
#include <QApplication>
#include <QCheckBox>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/dialer_con_control.h"
#include "engine/dialer_pbk_manager.h"
#include "engine/dialer_ras_connector.h"
#include "engine/dialer_settings.h"
#include "foundation/dialer_defs.h"
#include "foundation/dialer_sync.h"
#include "platform/messages/messages.h"
#include "platform/messages/qt/qt_message_pump.h"
#include "platform/ras/ras.h"
#include "platform/ras/rasd_client.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"
#include "support/capture_log.h"
#include "support/dial_program_folder.h"
#include "support/rasd_process.h"
#include "support/registry_export.h"
#include "support/serve_until.h"
#include "support/test_env.h"

namespace kalvar::test {

// Runs Act on the first visible modal dialog of type T (once). The timer
// belongs to the application, so one that never fires goes with it.
template <class T>
void WhenModal(std::function<void(T*)> Act) {
  auto* timer = new QTimer(qApp);
  timer->setInterval(0);
  QObject::connect(timer, &QTimer::timeout, [timer, Act] {
    auto* dlg = dynamic_cast<T*>(QApplication::activeModalWidget());
    if (!dlg || !dlg->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    Act(dlg);
  });
  timer->start();
}

// The check box of Sheet whose caption is Text; null when there is none.
inline QCheckBox* CheckBoxOf(QWidget* Sheet, const QString& Text) {
  for (QCheckBox* c : Sheet->findChildren<QCheckBox*>())
    if (c->text() == Text) return c;
  return nullptr;
}

}  // namespace kalvar::test

namespace kalvar::test {

// The program folder of the test process (the program finds its folder
// once): the scrambler's key and the provider's fields in "Default.ini".
inline const std::string& ConfigProgramDir() {
  static const std::string dir = [] {
    std::string d = MakeDialProgramFolder();
    LoadDialerDefs(WriteFile(d + "Default.ini",
                             "[Konstanten]\ncDialDef_PasswordKey=Xq7!kz\n"
                             "[Felder]\nzugangsdaten_url=https://kunden.example/zugang\n"
                             "provider=Norlit\n"));
    return d;
  }();
  return dir;
}

// Stores the accounts (ID, password) as the sign-up wizard leaves them.
inline void StoreAccounts(const std::vector<std::pair<std::string, std::string>>& Accounts) {
  RASDef_TRASUserList users;
  for (const auto& [id, pw] : Accounts) {
    auto u = std::make_unique<RASDef_TRASUser>();
    u->ID = id;
    u->Passwd = pw;
    u->TarifID = "T";
    users.Add(std::move(u));
  }
  users.SaveUsers(cDialDef_BasicPath());
}

inline std::string StoredPassword(const std::string& ID) {
  RASDef_TRASUserList users;
  users.LoadUsers(cDialDef_BasicPath());
  const RASDef_TRASUser* u = users.FindUser(ID);
  return u ? u->Passwd : "<missing>";
}

// A real controller on a kalvar-rasd of the test's own, with accounts
// "kunde1" (password "geheim") and "kunde2" (none) and "kunde1" in use.
class ControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMainThread();
    SetUI(&ui);
    ConfigProgramDir();
    pump = std::make_unique<QtMessagePump>();
    ASSERT_TRUE(
        rasd.Start("[devices]\nISDN-Adapter=isdn,2\nStandardmodem=modem\nPPPoE-Adapter=pppoe\n"
                   "[default]\nanswer=0\nstep=0\nclose=0\nrecv_rate=0\nsend_rate=0\n"));
    GlobalDialerMode = dmISDN;
    StoreAccounts({{"kunde1", "geheim"}, {"kunde2", ""}});
    RASDef_TRASUserList::SaveLastUser(cDialDef_BasicPath(), "kunde1");
    ctrl = std::make_unique<TDialCtrl_Controller>(&log, nullptr);
  }
  void TearDown() override {
    ctrl.reset();
    FreeDialerTimer();
    rasd.Stop();
    pump.reset();
    SetUI(nullptr);
    GlobalDialerMode = dmISDN;
    TRegistry().DeleteKey(cDialDef_BasicPath());
  }
  static void Until(const std::function<bool()>& done) {
    ASSERT_TRUE(kalvar::test::ServeUntil(done));
  }
  // Another program's connection: the controller reports being online.
  HRASCONN GoOnline() {
    RasdMessage reply;
    EXPECT_EQ(RasdControl("inject",
                          {{"entry", "Fremd"}, {"number", "0301234"}, {"device", "Standardmodem"}},
                          &reply),
              0u);
    Until([&] {
      ProcessMessages();
      return ctrl->IsOnline();
    });
    return static_cast<HRASCONN>(reply.GetNum("handle"));
  }
  void GoOffline(HRASCONN h) {
    ASSERT_EQ(RasHangUp(h), 0u);
    Until([&] {
      ProcessMessages();
      return ctrl->GetConnectionCount() == 0;
    });
  }

  ScriptedUI ui;
  std::unique_ptr<QtMessagePump> pump;
  RasdProcess rasd;
  CaptureLog log;
  std::unique_ptr<TDialCtrl_Controller> ctrl;
};

}  // namespace kalvar::test
