#include "shell/tile_image.h"

#include <gtest/gtest.h>

namespace {

using P = std::vector<TKachelPoint>;

TEST(TileImage, TilesCoverTheBoxFromItsOrigin) {
  EXPECT_EQ(TilePositions(10, 8, 25, 16), (P{{0, 0}, {10, 0}, {20, 0}, {0, 8}, {10, 8}, {20, 8}}));
  EXPECT_TRUE(TilePositions(0, 8, 25, 16).empty());
}

TEST(TileImage, TileIntoLinesUpWithThePictureBox) {
  // The picture box at (5, 3) of the parent, a canvas whose origin is the
  // parent's (27, 10): the box's tiles at 5, 15, 25, 35 ... cross the canvas
  // at -2, 8, ...; rows at 3, 11, 19 -> -7, 1, 9.
  EXPECT_EQ(TileIntoPositions(5, 3, 27, 10, 20, 12, 10, 8),
            (P{{-2, -7}, {8, -7}, {18, -7}, {-2, 1}, {8, 1}, {18, 1}, {-2, 9}, {8, 9}, {18, 9}}));
  // A picture box far away to the upper left: the copies before the origin
  // are skipped, not drawn.
  const P far = TileIntoPositions(-1000, -1000, 0, 0, 10, 10, 7, 7);
  EXPECT_EQ(far.front(), (TKachelPoint{-6, -6}));
  EXPECT_EQ(far.size(), 9u);
  // A box that starts inside the canvas leaves the part before it empty.
  EXPECT_EQ(TileIntoPositions(30, 0, 20, 0, 25, 5, 10, 5), (P{{10, 0}, {20, 0}}));
  EXPECT_TRUE(TileIntoPositions(0, 0, 0, 0, 25, 5, 10, 0).empty());
}

}  // namespace
