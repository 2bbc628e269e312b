// The program's assembly: after its set-up no hook point still gives its null
// default, and taking the set-up down puts every default back.
#include "shell/forms/kv_program_setup.h"

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QFile>
#include <QLibraryInfo>
#include <QPushButton>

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
  // True only while each queried hook is absent and DialerTimer is null, so a single leftover
  // makes it false.
  const auto none = [] {
    return !UIInstalled() && !DialCtrlWatchFactoryInstalled() &&
           !DialCtrlConnectionChooserInstalled() && !DialCtrlDevOptDialogFactoryInstalled() &&
           !RASOptionsFormFactoryInstalled() && !Null190WatchDialogsInstalled() &&
           !DialBasServicesInstalled() && !IdleDisconnectDialogInstalled() &&
           !UpdateDialogInstalled() && !FAQDialogInstalled() && DialerTimer == nullptr;
  };
  // Hooks and timer are global to the process, so this fails if an earlier test left one behind.
  ASSERT_TRUE(none());
  TKV_QtApplication app;
  {
    // The inner block ends the set-up while app is still alive; its destructor does the removal
    // checked below.
    TKV_ProgramSetup setup(app, "/tmp/help/");
    EXPECT_TRUE(TKV_ProgramSetup::AllHooksInstalled());
    EXPECT_NE(DialerTimer, nullptr);
  }
  // This is stricter than the next check: with just one hook removed, AllHooksInstalled would
  // already be false, but none() would not yet be true.
  EXPECT_TRUE(none());
  EXPECT_FALSE(TKV_ProgramSetup::AllHooksInstalled());
}

// Qt's own buttons speak the program's language while the program is set up.
TEST(ProgramSetup, QtsOwnTextsAreGerman) {
  const QString file =
      QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_de.qm");
  // The German captions depend on this Qt translation file, so a machine without it skips the test
  // instead of failing.
  if (!QFile::exists(file))
    GTEST_SKIP() << file.toStdString() << " is missing (package qt6-translations-l10n)";
  // Builds a new box on each call, so the caption reflects the translation installed at that
  // moment.
  const auto cancelText = [] {
    QDialogButtonBox box(QDialogButtonBox::Cancel);
    return box.button(QDialogButtonBox::Cancel)->text();
  };
  TKV_QtApplication app;
  {
    TKV_ProgramSetup setup(app, "/tmp/help/");
    EXPECT_EQ(cancelText(), QStringLiteral("Abbrechen"));
  }
  // With the set-up destroyed, Qt falls back to its built-in English text.
  EXPECT_EQ(cancelText(), QStringLiteral("Cancel"));
}

}  // namespace
