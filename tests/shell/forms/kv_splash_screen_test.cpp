/*
 * Checks the splash form's fixed layout and how it loads its logo from the program folder. The
 * fixture points KALVAR_PROGRAM_DIR at a fresh folder before a form is built, and a scripted UI
 * records message boxes.
 */
#include "shell/forms/kv_splash_screen.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QImage>
#include <string>

#include "../../foundation/forms/qt_test_app.h"
#include "platform/ui/ui.h"
#include "support/test_env.h"

using kalvar::test::MakeTempDir;
using kalvar::test::WriteFile;

namespace {

class SplashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The closing slash matters, since the tests append the file name directly.
    dir = MakeTempDir("prog") + "/";
    setenv("KALVAR_PROGRAM_DIR", dir.c_str(), 1);
    SetUI(&ui);
  }
  void TearDown() override { SetUI(nullptr); }
  std::string dir;
  ScriptedUI ui;
};

TEST_F(SplashTest, ShowsTheSmallLogoFromTheProgramFolder) {
  QImage logo(200, 156, QImage::Format_RGB32);
  logo.fill(Qt::blue);
  ASSERT_TRUE(logo.save(QString::fromStdString(dir + "Logo_klein.bmp"), "BMP"));
  TKVSplashScreenForm form;
  EXPECT_EQ(form.windowTitle().toStdString(), "Norlit Kalvar");
  EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
  // The logo's 200 by 156 pixels start at (4, 4): 4 + 200 + 4 gives the width 208, while 4 + 156
  // leaves 3 rows below.
  EXPECT_EQ(form.size(), QSize(208, 163));
  EXPECT_EQ(form.Image1->geometry(), QRect(4, 4, 200, 156));
  ASSERT_FALSE(form.Image1->pixmap().isNull());
  EXPECT_EQ(form.Image1->pixmap().toImage().pixelColor(10, 10), QColor(Qt::blue));
}

TEST_F(SplashTest, AMissingOrBrokenLogoLeavesTheImageEmptyWithoutAMessage) {
  // The missing case must run first, because the broken file stays in the folder. The cast gives
  // both list elements one type.
  for (const char* content : {static_cast<const char*>(nullptr), "BM kein Bild"}) {
    SCOPED_TRACE(content ? content : "missing");
    if (content) WriteFile(dir + "Logo_klein.bmp", content);
    TKVSplashScreenForm form;
    EXPECT_TRUE(form.Image1->pixmap().isNull());
    EXPECT_TRUE(ui.Boxes().empty());
  }
}

}  // namespace
