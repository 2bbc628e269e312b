#include "services/abort_handler.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/ui/ui.h"

namespace {

class AborterTest : public ::testing::Test {
 protected:
  void SetUp() override { SetUI(&ui_); }
  void TearDown() override { SetUI(nullptr); }
  ScriptedUI ui_;
};

TEST_F(AborterTest, StartsWithItsDefaults) {
  abort_TAborter a(42);
  EXPECT_EQ(a.Window, 42u);
  EXPECT_FALSE(a.Aborted);
  EXPECT_TRUE(a.CloseAllowed);
  EXPECT_EQ(a.Options, 2);
  EXPECT_EQ(a.Caption, "Cancel?");
  EXPECT_EQ(a.Question, "Are you sure?");
  a.Execute();  // no handlers: only the mark
  EXPECT_TRUE(a.Aborted);
  EXPECT_TRUE(ui_.Boxes().empty());
}

TEST_F(AborterTest, OptionBitsDecideWhatAClickDoes) {
  struct Case {
    int options;
    int answer;  // 0: no question expected
    bool aborted;
    std::string ran;  // handlers in the order they ran
  };
  const Case cases[] = {
      {14, IDNO, false, ""},    // asked and declined: nothing changes
      {14, IDYES, true, "A"},   // the wizards' usual combination
      {10, 0, true, "A"},       // no question: at once
      {3, 0, true, "F"},        // mark and finish
      {9, 0, false, "FA"},      // both handlers, finish first, no mark
      {6, IDYES, true, ""},     // ask and mark only
      {16 | 15, 0, false, ""},  // do nothing wins over every other bit
      {0, 0, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    ui_.Clear();
    if (c.answer) ui_.PushAnswer(c.answer);
    abort_TAborter a(7);
    a.Options = c.options;
    a.Caption = "Einwahl abbrechen?";
    a.Question = "Soll die Einwahl wirklich abgebrochen werden?";
    std::string ran;
    a.OnFinish = [&] { ran += "F"; };
    a.OnAbort = [&] { ran += "A"; };
    a.Execute();
    EXPECT_EQ(a.Aborted, c.aborted);
    EXPECT_EQ(ran, c.ran);
    auto boxes = ui_.Boxes();
    ASSERT_EQ(boxes.size(), c.answer ? 1u : 0u);
    if (c.answer) {
      EXPECT_EQ(boxes[0].owner, 7u);
      EXPECT_EQ(boxes[0].text, "Soll die Einwahl wirklich abgebrochen werden?");
      EXPECT_EQ(boxes[0].caption, "Einwahl abbrechen?");
      EXPECT_EQ(boxes[0].flags, MB_YESNO | MB_ICONQUESTION | MB_TASKMODAL);
    }
  }
}

TEST_F(AborterTest, ClosedQuestionAndMissingHandlersChangeNothingHarmful) {
  abort_TAborter a(0);
  a.Options = 15;  // ask, mark, both handlers, none assigned
  a.Execute();     // the box is closed: the No of a Yes/No box
  EXPECT_FALSE(a.Aborted);
  ui_.PushAnswer(IDYES);
  a.Execute();
  EXPECT_TRUE(a.Aborted);
  // Once aborted it stays so, whatever later clicks answer.
  a.Options = 14;
  ui_.PushAnswer(IDNO);
  a.Execute();
  EXPECT_TRUE(a.Aborted);
}

}  // namespace
