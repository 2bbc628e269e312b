#include "shell/forms/qt_tray_icon.h"

#include <gtest/gtest.h>

#include <QImage>
#include <set>
#include <vector>

#include "foundation/forms/qt_test_app.h"
#include "shell/forms/kv_qt_application.h"
#include "shell/forms/sized_icon.h"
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

// Every frame is drawn at each size a panel asks for, so that none is a
// blurred enlargement of the 16x16 one; sizes between are scaled down from
// the next larger drawing.
TEST(QtTrayIcon, EveryFrameIsDrawnAtEverySizeAPanelAsksFor) {
  const std::vector<int> sizes = {16, 22, 24, 32, 48, 64, 128, 256};
  for (int i = 0; i < TQtTrayIcon::kIconCount; ++i) {
    SCOPED_TRACE(i);
    const QIcon icon = TQtTrayIcon::Icon(i);
    ASSERT_FALSE(icon.isNull());
    QList<QSize> want;
    for (int s : sizes) want.append(QSize(s, s));
    EXPECT_EQ(icon.availableSizes(), want);
    for (int s : sizes) {
      SCOPED_TRACE(s);
      const QString file = s == 16 ? QStringLiteral(":/icons/tray%1.png").arg(i)
                                   : QStringLiteral(":/icons/tray/%1x%1/tray%2.png").arg(s).arg(i);
      // Compared as the pixmap holds them (premultiplied).
      const QImage drawn = QImage(file).convertToFormat(QImage::Format_ARGB32_Premultiplied);
      ASSERT_EQ(drawn.size(), QSize(s, s));
      EXPECT_EQ(icon.pixmap(s, s).toImage().convertToFormat(drawn.format()), drawn);
    }
    EXPECT_EQ(icon.pixmap(40, 40).size(), QSize(40, 40));
    EXPECT_EQ(icon.pixmap(512, 512).size(), QSize(256, 256));  // never enlarged
  }
  // Each frame differs from the others, at every size.
  for (int s : sizes)
    for (int i = 0; i < TQtTrayIcon::kIconCount; ++i)
      for (int j = i + 1; j < TQtTrayIcon::kIconCount; ++j)
        EXPECT_NE(TQtTrayIcon::Icon(i).pixmap(s, s).toImage(),
                  TQtTrayIcon::Icon(j).pixmap(s, s).toImage())
            << i << " " << j << " at " << s;
}

// Task bars and window switchers get their sizes up to 128; the 256 drawing
// is the launcher's alone and is not decoded for every window.
TEST(ProgramIcon, IsDrawnAtEverySizeATaskBarOrSwitcherAsksFor) {
  const QIcon icon = ProgramIcon();
  EXPECT_FALSE(icon.availableSizes().contains(QSize(256, 256)));
  for (int s : {16, 22, 24, 32, 48, 64, 128}) {
    SCOPED_TRACE(s);
    EXPECT_TRUE(icon.availableSizes().contains(QSize(s, s)));
    const QImage drawn = QImage(QStringLiteral(":/icons/hicolor/%1x%1/kalvar.png").arg(s))
                             .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_EQ(drawn.size(), QSize(s, s));
    EXPECT_EQ(icon.pixmap(s, s).toImage().convertToFormat(drawn.format()), drawn);
  }
}

// A frame shown again is the icon decoded the first time, not a new one read
// from its file; an animation asked for again runs on instead of starting over.
TEST(QtTrayIcon, FramesAreDecodedOnceAndARepeatedAnimationRunsOn) {
  TQtTrayIcon tray;
  tray.Animate(1, 2, 400);
  std::set<qint64> icons;
  for (int i = 0; i < 8; ++i) {
    icons.insert(tray.TrayIcon().icon().cacheKey());
    tray.NextFrame();
  }
  EXPECT_EQ(icons.size(), 2u);

  ASSERT_EQ(tray.CurrentIconIndex(), 1);
  tray.NextFrame();
  tray.Animate(1, 2, 400);
  EXPECT_EQ(tray.CurrentIconIndex(), 2);
  tray.ShowIcon(0);
  tray.Animate(1, 2, 400);
  EXPECT_EQ(tray.CurrentIconIndex(), 1);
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
