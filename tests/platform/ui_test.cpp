/*
 * Checks the scripted user interface that answers message boxes and input queries without a
 * screen, and the process-wide access to it. An answer comes from the callback if one is set,
 * otherwise from the queue, and once that is empty the box counts as closed. Questions are
 * recorded, so a test can look at them afterwards.
 */
#include "platform/ui/ui.h"

#include <gtest/gtest.h>

#include <thread>

// Icon, default button and topmost flags are mixed in, because only the button set may decide the
// answer.
TEST(UI, ClosedBoxGivesTheCancellingAnswer) {
  struct {
    UINT flags;
    int answer;
  } cases[] = {{MB_OK, IDOK},
               {MB_OKCANCEL | MB_ICONQUESTION, IDCANCEL},
               {MB_ABORTRETRYIGNORE, IDABORT},
               {MB_YESNOCANCEL | MB_DEFBUTTON2, IDCANCEL},
               {MB_YESNO | MB_ICONWARNING | MB_SETFOREGROUND, IDNO},
               {MB_RETRYCANCEL | MB_TOPMOST, IDCANCEL}};
  for (const auto& c : cases) {
    EXPECT_EQ(ClosedAnswer(c.flags), c.answer) << c.flags;
    ScriptedUI ui;  // nothing queued: the box is closed
    EXPECT_EQ(ui.MessageBox(0, "t", "c", c.flags), c.answer) << c.flags;
  }
}

TEST(UI, ScriptedAnswersInOrderAndRecordsEveryQuestion) {
  ScriptedUI ui;
  ui.PushAnswer(IDRETRY);
  ui.PushAnswer(IDIGNORE);
  EXPECT_EQ(ui.MessageBox(7, "Fehler 1", "Kalvar", MB_ABORTRETRYIGNORE), IDRETRY);
  EXPECT_EQ(ui.MessageBox(0, "Fehler 2", "Kalvar", MB_ABORTRETRYIGNORE), IDIGNORE);
  // Both queued answers are used up, so this box gets the closed answer for MB_YESNO.
  EXPECT_EQ(ui.MessageBox(0, "Frage", "Kalvar", MB_YESNO), IDNO);
  const auto boxes = ui.Boxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].owner, 7u);
  EXPECT_EQ(boxes[0].text, "Fehler 1");
  EXPECT_EQ(boxes[0].caption, "Kalvar");
  EXPECT_EQ(boxes[0].flags, MB_ABORTRETRYIGNORE);
  EXPECT_EQ(boxes[2].answer, IDNO);

  // A callback decides instead of the queue and may look at what was asked.
  ui.PushAnswer(IDOK);
  // Three boxes are listed during the fourth question, so a question is recorded only after its
  // callback. The callback also calls back into ui, which a plain lock held around it would not
  // survive.
  ui.OnMessageBox = [&](const ScriptedUI::Box& b) {
    return b.text == "Verbinden?" && ui.Boxes().size() == 3 ? IDYES : IDNO;
  };
  EXPECT_EQ(ui.MessageBox(0, "Verbinden?", "", MB_YESNO), IDYES);
  ui.OnMessageBox = nullptr;
  EXPECT_EQ(ui.MessageBox(0, "x", "", MB_OKCANCEL), IDOK);  // the queue is untouched

  ui.ShowHelp(19);
  EXPECT_EQ(ui.HelpCalls(), std::vector<int>{19});
  ui.Clear();
  EXPECT_TRUE(ui.Boxes().empty());
  EXPECT_TRUE(ui.HelpCalls().empty());
}

// A refused query leaves the caller's value alone, even when the queued entry holds a text; with
// nothing queued it is refused too.
TEST(UI, InputsFromTheQueueOrCancelled) {
  ScriptedUI ui;
  ui.PushInput(true, "geheim");
  ui.PushInput(false, "unused");
  std::string v = "vorgabe";
  EXPECT_TRUE(ui.InputQuery("Kennwort", "Benutzer", v, true));
  EXPECT_EQ(v, "geheim");
  v = "bleibt";
  EXPECT_FALSE(ui.InputQuery("Kennwort", "Benutzer", v, false));
  EXPECT_EQ(v, "bleibt");
  EXPECT_FALSE(ui.InputQuery("leer", "", v, false));
  const auto asked = ui.Inputs();
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0].value, "vorgabe");  // what was offered
  EXPECT_TRUE(asked[0].password);
  EXPECT_TRUE(asked[0].accepted);
  EXPECT_FALSE(asked[1].accepted);
  EXPECT_EQ(asked[2].caption, "leer");
}

TEST(UI, ProcessWideInterfaceIsScriptedUntilSet) {
  // Kept to check that SetUI(nullptr) brings back the very same object. own is a local and has to
  // be taken out before it goes.
  auto* def = dynamic_cast<ScriptedUI*>(&UI());
  ASSERT_NE(def, nullptr);
  EXPECT_FALSE(UIInstalled());
  ScriptedUI own;
  SetUI(&own);
  EXPECT_TRUE(UIInstalled());
  EXPECT_EQ(&UI(), &own);
  UI().MessageBox(0, "an own", "", MB_OK);
  EXPECT_EQ(own.Boxes().size(), 1u);
  SetUI(nullptr);
  EXPECT_FALSE(UIInstalled());
  EXPECT_EQ(&UI(), def);
}

TEST(UI, BoxesFromSeveralThreadsAreAllRecorded) {
  ScriptedUI ui;
  // Four threads with 50 boxes each use exactly 200 answers. One lost or handed out twice would
  // show as a wrong answer, here or in the extra box at the end.
  for (int i = 0; i < 200; ++i) ui.PushAnswer(IDYES);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) EXPECT_EQ(ui.MessageBox(0, "q", "", MB_YESNO), IDYES);
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(ui.Boxes().size(), 200u);
  EXPECT_EQ(ui.MessageBox(0, "q", "", MB_YESNO), IDNO);
}
