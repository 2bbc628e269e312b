// The skin decoded ahead on its own thread is the picture the window would
// decode itself, and it is decoded once however often it is asked for.
#include "shell/forms/skin_picture.h"

#include <gtest/gtest.h>

#include <QImage>
#include <thread>
#include <vector>

#include "foundation/forms/qt_test_app.h"

TEST(SkinPicture, DecodedAheadOnceIsTheSkinFile) {
  const QImage file =
      QImage(QStringLiteral(":/skin/kalvar_skin.png")).convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(file.size(), QSize(440, 928));
  // Not started yet: each caller decodes for itself.
  EXPECT_EQ(SkinPicture(), file);
  EXPECT_NE(SkinPicture().cacheKey(), SkinPicture().cacheKey());

  PreloadSkinPicture();
  PreloadSkinPicture();
  // Asked for from several threads while it may still be decoding.
  std::vector<QImage> got(4);
  std::vector<std::thread> askers;
  for (QImage& image : got) askers.emplace_back([&image] { image = SkinPicture(); });
  for (std::thread& t : askers) t.join();
  for (const QImage& image : got) {
    EXPECT_EQ(image.format(), QImage::Format_RGB32);
    EXPECT_EQ(image, file);
    EXPECT_EQ(image.cacheKey(), got.front().cacheKey());
  }
  EXPECT_EQ(SkinPicture().cacheKey(), got.front().cacheKey());
}
