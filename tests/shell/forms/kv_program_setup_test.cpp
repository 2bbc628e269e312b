// The program's assembly: after its set-up no hook point still gives its null
// default, and taking the set-up down puts every default back.
#include "shell/forms/kv_program_setup.h"

#include <gtest/gtest.h>

#include "../../foundation/forms/qt_test_app.h"
#include "engine/dialer_con_control.h"
#include "engine/dialer_dev_options.h"
#include "engine/dialer_ras_connector.h"
#include "foundation/dialer_sync.h"
#include "platform/ui/ui.h"
#include "services/faq.h"
#include "services/idle_watch.h"
#include "services/update_dialog.h"
#include "shell/dialer_basis_hooks.h"
#include "shell/forms/kv_qt_application.h"
#include "watch/null190_watch_dialogs.h"

namespace {

TEST(ProgramSetup, InstallsEveryHookAndTheTimerAndRemovesThemAgain) {
  const auto none = [] {
    return !UIInstalled() && !DialCtrlWatchFactoryInstalled() &&
           !DialCtrlConnectionChooserInstalled() && !DialCtrlDevOptDialogFactoryInstalled() &&
           !RASOptionsFormFactoryInstalled() && !Null190WatchDialogsInstalled() &&
           !DialBasServicesInstalled() && !IdleDisconnectDialogInstalled() &&
           !UpdateDialogInstalled() && !FAQDialogInstalled() && DialerTimer == nullptr;
  };
  ASSERT_TRUE(none());
  TKV_QtApplication app;
  {
    TKV_ProgramSetup setup(app, "/tmp/help/");
    EXPECT_TRUE(TKV_ProgramSetup::AllHooksInstalled());
    EXPECT_NE(DialerTimer, nullptr);
  }
  EXPECT_TRUE(none());
  EXPECT_FALSE(TKV_ProgramSetup::AllHooksInstalled());
}

}  // namespace
