#include "shell/forms/qt_tray_icon.h"

#include <gtest/gtest.h>

#include "foundation/forms/qt_test_app.h"
#include "shell/forms/kv_qt_application.h"
#include "shell/kv_hidden_main.h"

namespace {

TEST(QtTrayIcon, AnimationCyclesTheFrameRangeAndAStillIconStopsIt) {
  TQtTrayIcon tray;
  tray.Animate(5, 6, 400);
  EXPECT_TRUE(tray.Animating());
  EXPECT_EQ(tray.FrameMs(), 400);
  std::vector<int> shown = {tray.CurrentIconIndex()};
  for (int i = 0; i < 3; ++i) {
    tray.NextFrame();
    shown.push_back(tray.CurrentIconIndex());
  }
  EXPECT_EQ(shown, (std::vector<int>{5, 6, 5, 6}));

  tray.Animate(2, 3, 400);  // a new range starts at its first frame
  EXPECT_EQ(tray.CurrentIconIndex(), 2);

  tray.ShowIcon(4);
  EXPECT_FALSE(tray.Animating());
  EXPECT_EQ(tray.CurrentIconIndex(), 4);
  tray.NextFrame();
  EXPECT_EQ(tray.CurrentIconIndex(), 4);
}

TEST(QtTrayIcon, TheEightIconsAreThere) {
  for (int i = 0; i < TQtTrayIcon::kIconCount; ++i) {
    SCOPED_TRACE(i);
    const QIcon icon = TQtTrayIcon::Icon(i);
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.pixmap(16, 16).size(), QSize(16, 16));
  }
  // Each frame differs from the others.
  for (int i = 0; i < TQtTrayIcon::kIconCount; ++i)
    for (int j = i + 1; j < TQtTrayIcon::kIconCount; ++j)
      EXPECT_NE(TQtTrayIcon::Icon(i).pixmap(16, 16).toImage(),
                TQtTrayIcon::Icon(j).pixmap(16, 16).toImage())
          << i << " " << j;
}

TEST(QtTrayIcon, ProgramTrayOnTheNotificationArea) {
  TKV_QtApplication app;
  TKV_TrayIcon tray(app);
  auto& qt = static_cast<TQtTrayIcon&>(tray.Component());
  EXPECT_EQ(qt.TrayIcon().toolTip(), QStringLiteral("Norlit Kalvar"));
  EXPECT_TRUE(qt.TrayIcon().isVisible());
  EXPECT_EQ(qt.CurrentIconIndex(), 0);
  const QList<QAction*> items = qt.Menu().actions();
  ASSERT_EQ(items.size(), 2);
  EXPECT_EQ(items[0]->text(), QStringLiteral("Norlit Kalvar beenden"));
  EXPECT_EQ(qt.Menu().defaultAction(), items[0]);
  EXPECT_EQ(items[1]->text(), QStringLiteral("E-Mailfenster anzeigen"));

  tray.AnimateOtherConnection();
  tray.UseMailIcons();
  EXPECT_TRUE(qt.Animating());
  EXPECT_EQ(qt.FirstFrame(), 6);
  EXPECT_EQ(qt.LastFrame(), 7);
  tray.StopAnimation();
  EXPECT_FALSE(qt.Animating());
  EXPECT_EQ(qt.CurrentIconIndex(), 4);

  int quit = 0;
  tray.OnQuitWithoutForm = [&] { ++quit; };
  items[0]->trigger();
  EXPECT_EQ(quit, 1);
}

}  // namespace
