/*
 * Tests the geometry and the state choices behind skinned controls, without opening a window. A
 * mouse position is turned into a resize zone, the zone into a cursor and, while dragging, into
 * new bounds; separate functions place the copies of a tiled picture and choose a button's
 * picture. Each result depends on the arguments alone, so most tests are tables of inputs with the
 * expected value.
 */
#include "shell/kachel_grafik.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// One mouse position: the kind of border, its width b, the point within the control and the zone
// expected there.
struct ZoneCase {
  TResizeBorder border;
  int b, x, y;
  TResizeBorder zone;
};

// The right zone starts at x = 100 - 4 = 96 and the bottom zone at y = 50 - 4 = 46, so 95 and 45
// lie just outside. A corner kind also answers for its two edges: rbTopLeft gives rbLeft at
// (2,20), rbTop at (20,2) and rbNone at (20,20).
TEST(KachelGrafik, HitZoneByBorderKind) {
  // A control of 100 by 50.
  const ZoneCase cases[] = {
      {rbMove, 0, 0, 0, rbMove},   // border 0: anywhere moves
      {rbMove, 4, 50, 3, rbNone},  // the top four rows do not
      {rbMove, 4, 50, 4, rbMove},
      {rbLeft, 4, 3, 25, rbLeft},
      {rbLeft, 4, 4, 25, rbNone},
      {rbTopLeft, 4, 2, 2, rbTopLeft},
      {rbTopLeft, 4, 2, 20, rbLeft},
      {rbTopLeft, 4, 20, 2, rbTop},
      {rbTopLeft, 4, 20, 20, rbNone},
      {rbTop, 4, 99, 3, rbTop},
      {rbTop, 4, 99, 4, rbNone},
      {rbTopRight, 4, 96, 0, rbTopRight},
      {rbTopRight, 4, 96, 10, rbRight},
      {rbTopRight, 4, 95, 0, rbTop},
      {rbRight, 4, 96, 49, rbRight},
      {rbRight, 4, 95, 49, rbNone},
      {rbBottomRight, 4, 99, 49, rbBottomRight},
      {rbBottomRight, 4, 10, 46, rbBottom},
      {rbBottomRight, 4, 96, 10, rbRight},
      {rbBottom, 4, 0, 46, rbBottom},
      {rbBottom, 4, 0, 45, rbNone},
      {rbBottomLeft, 4, 0, 49, rbBottomLeft},
      {rbBottomLeft, 4, 0, 10, rbLeft},
      {rbBottomLeft, 4, 50, 49, rbBottom},
      {rbNone, 4, 0, 0, rbNone},
  };
  for (const ZoneCase& c : cases)
    EXPECT_EQ(HitZone(c.border, c.b, c.x, c.y, 100, 50), c.zone)
        << "border " << c.border << " b " << c.b << " at " << c.x << "," << c.y;
}

// The two kinds differ only on the four straight edges, where csSplit shows a splitter cursor;
// corners look the same for both.
TEST(KachelGrafik, CursorsByZoneAndKind) {
  using C = TKachelCursor;
  const struct {
    TResizeBorder zone;
    C size, split;
  } cases[] = {
      {rbNone, C::Default, C::Default},       {rbMove, C::Default, C::Default},
      {rbLeft, C::SizeWE, C::HSplit},         {rbRight, C::SizeWE, C::HSplit},
      {rbTopLeft, C::SizeNWSE, C::SizeNWSE},  {rbBottomRight, C::SizeNWSE, C::SizeNWSE},
      {rbTop, C::SizeNS, C::VSplit},          {rbBottom, C::SizeNS, C::VSplit},
      {rbTopRight, C::SizeNESW, C::SizeNESW}, {rbBottomLeft, C::SizeNESW, C::SizeNESW},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CursorForZone(ctSize, c.zone), c.size) << c.zone;
    EXPECT_EQ(CursorForZone(csSplit, c.zone), c.split) << c.zone;
  }
}

// The drag is 10 to the right and 20 up. Moving the left or top edge changes position and size
// together: rbTopLeft turns left 100 and width 300 into 110 and 290, and top 200 and height 150
// into 180 and 170. The right or bottom edge changes the size alone.
TEST(KachelGrafik, DragBoundsMoveTheEdgesOfTheZone) {
  const TKachelBounds at{100, 200, 300, 150};
  const TKachelConstraints none;
  const struct {
    TResizeBorder zone;
    TKachelBounds want;
  } cases[] = {
      {rbMove, {110, 180, 300, 150}},        {rbLeft, {110, 200, 290, 150}},
      {rbTop, {100, 180, 300, 170}},         {rbTopLeft, {110, 180, 290, 170}},
      {rbTopRight, {100, 180, 310, 170}},    {rbRight, {100, 200, 310, 150}},
      {rbBottomRight, {100, 200, 310, 130}}, {rbBottom, {100, 200, 300, 130}},
      {rbBottomLeft, {110, 200, 290, 130}},
  };
  for (const auto& c : cases) EXPECT_EQ(DragBounds(c.zone, at, 10, -20, none), c.want) << c.zone;
}

TEST(KachelGrafik, AMovedLeftOrTopEdgeStopsAtTheSizeLimitsAndKeepsTheOppositeEdge) {
  const TKachelBounds at{100, 200, 300, 150};
  // Minimum width and height, then maximum width and height, where 0 means no maximum. Dragging by
  // (200,100) would leave 100 by 50, so 250 by 120 holds; the right edge stays at 400 and the
  // bottom at 350, which puts the corner at (150,230).
  const TKachelConstraints limits{250, 120, 320, 0};
  // Dragged far inwards: the minimum holds, the right/bottom edges stay.
  EXPECT_EQ(DragBounds(rbTopLeft, at, 200, 100, limits), (TKachelBounds{150, 230, 250, 120}));
  // Dragged far outwards: width stops at its maximum; height has none.
  EXPECT_EQ(DragBounds(rbTopLeft, at, -200, -300, limits), (TKachelBounds{80, -100, 320, 450}));
  // Without limits a window never gets a negative size.
  EXPECT_EQ(DragBounds(rbLeft, at, 500, 0, {}), (TKachelBounds{400, 200, 0, 150}));
}

TEST(KachelGrafik, TilesStartAtTheirCornerAndCoverTheControl) {
  // A 25 by 20 control, a 10 by 8 part: three columns, three rows.
  using P = std::vector<TKachelPoint>;
  // Collects the distinct values in the order they first appear, so the comparison also proves
  // which corner the tiling starts from.
  auto xs = [](const P& p) {
    std::vector<int> v;
    for (auto& q : p)
      if (std::find(v.begin(), v.end(), q.X) == v.end()) v.push_back(q.X);
    return v;
  };
  auto ys = [](const P& p) {
    std::vector<int> v;
    for (auto& q : p)
      if (std::find(v.begin(), v.end(), q.Y) == v.end()) v.push_back(q.Y);
    return v;
  };
  // From the right, columns start at 25 - 10 = 15 and step by -10 to 15, 5 and -5; the last one is
  // partly outside but still needed to cover x = 0 to 4. Rows from the bottom start at 20 - 8 = 12
  // in the same way.
  const struct {
    TDrawStyle style;
    std::vector<int> x, y;
  } cases[] = {
      {dmTileTopLeft, {0, 10, 20}, {0, 8, 16}},
      {dmTileTopRight, {15, 5, -5}, {0, 8, 16}},
      {dmTileBottomLeft, {0, 10, 20}, {12, 4, -4}},
      {dmTileBottomRight, {15, 5, -5}, {12, 4, -4}},
  };
  for (const auto& c : cases) {
    const P p = KachelTilePositions(c.style, 10, 8, 25, 20);
    EXPECT_EQ(p.size(), 9u) << c.style;
    EXPECT_EQ(xs(p), c.x) << c.style;
    EXPECT_EQ(ys(p), c.y) << c.style;
  }
  // A part without area gives no copies instead of dividing by zero.
  EXPECT_TRUE(KachelTilePositions(dmTileTopLeft, 0, 8, 25, 20).empty());
  EXPECT_TRUE(KachelTilePositions(dmTileBottomRight, 10, 0, 25, 20).empty());
}

// The order of precedence: a selected button looks pressed even when disabled, then disabled wins
// over pressed and mouse-over, and pressed wins over mouse-over.
TEST(KachelGrafik, ButtonPictureByState) {
  using B = TButtonPicture;
  const struct {
    bool selected, enabled, pressed, over;
    B want;
  } cases[] = {
      {false, true, false, false, B::Normal},  {false, true, false, true, B::MouseOver},
      {false, true, true, true, B::Pressed},   {false, false, false, true, B::Disabled},
      {false, false, true, true, B::Disabled}, {true, true, false, false, B::Pressed},
      {true, true, false, true, B::Pressed},   {true, false, false, false, B::Pressed},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ButtonPicture(c.selected, c.enabled, c.pressed, c.over), c.want)
        << c.selected << c.enabled << c.pressed << c.over;
}

}  // namespace
