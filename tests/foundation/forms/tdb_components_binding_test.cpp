// A text-bound control with only the text number of its pair set is not
// bound: the directory is missing, so the designed caption and hint stay.
#include <gtest/gtest.h>

#include "foundation/forms/qt_test_app.h"
#include "foundation/forms/tdb_components.h"
#include "foundation/text_db_client.h"

namespace {

template <class T>
class TextOnlyBinding : public ::testing::Test {};
using Controls =
    ::testing::Types<TTDBLabel, TTDBButton, TTDBGroupBox, TTDBCheckBox, TTDBRadioButton>;
TYPED_TEST_SUITE(TextOnlyBinding, Controls);

TYPED_TEST(TextOnlyBinding, KeepsTheDesignedTexts) {
  // Text 4 of the directory with base 0 has words of its own, so a lookup
  // without the directory would show.
  ASSERT_FALSE(GetDBText(0, 4).empty());
  TypeParam c(QStringLiteral("Entwurf"));
  c.CaptionIds().SetTextID(4);
  EXPECT_EQ(c.Caption(), "Entwurf");
  EXPECT_EQ(c.CaptionIds().DirID(), -1);
  c.HintIds().SetTextID(4);
  EXPECT_EQ(c.Hint(), "");
}

}  // namespace
