// Where a dialog opens, from its frame, its owner, the screen and the
// dialogs on top that it should leave in sight.
#include "platform/ui/qt/dialog_placement.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

const QRect kScreen(0, 0, 1024, 768);

struct PlaceCase {
  const char* what;
  // A default QRect is null and stands for no owner.
  QRect owner;
  std::vector<QRect> avoid;
  QPoint expected;
};

TEST(DialogPlacement, OpensOverItsOwnerBesideDialogsOnTopAndInsideTheScreen) {
  // For this size the screen's centre gives (1024 - 300) / 2 = 362 and (768 - 200) / 2 = 284.
  // Dialogs in the way are cleared by 8 pixels: 234 + 200 + 8 = 442 below, 400 - 8 - 200 = 192
  // above, 312 + 400 + 8 = 720 beside.
  const QSize frame(300, 200);
  const std::vector<PlaceCase> cases = {
      {"no owner: the screen's centre", {}, {}, {362, 284}},
      {"centred over its owner", {100, 100, 500, 400}, {}, {200, 200}},
      {"an owner at the screen's edge: kept inside", {900, 700, 200, 100}, {}, {724, 568}},
      {"a dialog on top in the way: below it", {}, {{312, 234, 400, 200}}, {362, 442}},
      {"no room below: above it", {}, {{312, 400, 400, 300}}, {362, 192}},
      {"one below and one above: beside them",
       {},
       {{312, 100, 400, 200}, {312, 300, 400, 300}},
       {720, 284}},
      {"no room at all: a step down and right, the title in sight",
       {},
       {{0, 0, 1024, 768}},
       {32, 32}},
  };
  for (const PlaceCase& c : cases) {
    const QPoint at = DialogPosition(frame, c.owner, kScreen, c.avoid);
    EXPECT_EQ(at, c.expected) << c.what << ": " << at.x() << "," << at.y();
    // The whole frame has to fit, even where no free place is left.
    const QRect placed(at, frame);
    EXPECT_TRUE(kScreen.contains(placed)) << c.what;
  }
}

}  // namespace
