#include "shell/dialer_tray_icon.h"

#include <gtest/gtest.h>

#include "platform/messages/messages.h"
#include "shell/shell_fakes.h"

namespace {

using kalvar::test::FakeApplication;
using kalvar::test::FakeForm;

struct LookCase {
  uint8_t state;
  bool mail;
  bool animated;
  int first, last;
};

TEST(DialerTrayIcon, AnimationStateAndIconSetChooseTheIcons) {
  const LookCase cases[] = {
      {0, false, false, 0, 0}, {0, true, false, 4, 4},  //
      {1, false, true, 1, 2},  {1, true, true, 5, 6},   //
      {2, false, true, 2, 3},  {2, true, true, 6, 7},
  };
  for (const LookCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << int(c.state) << " mail " << c.mail);
    FakeApplication app;
    TDialerTrayIcon tray(app);
    // Start from the opposite set, so that both operations must redraw.
    if (c.mail)
      tray.UseNormalIcons();
    else
      tray.UseMailIcons();
    switch (c.state) {
      case 0: tray.StopAnimation(); break;
      case 1: tray.AnimateOwnConnection(); break;
      default: tray.AnimateOtherConnection(); break;
    }
    if (c.mail)
      tray.UseMailIcons();
    else
      tray.UseNormalIcons();

    EXPECT_EQ(tray.AnimationState, c.state);
    EXPECT_EQ(tray.UseMailIconSet, c.mail);
    EXPECT_EQ(app.tray->animated, c.animated);
    EXPECT_EQ(app.tray->first, c.first);
    EXPECT_EQ(app.tray->last, c.last);
    if (c.animated) {
      EXPECT_EQ(app.tray->frameMs, 400);
    }
  }
}

TEST(DialerTrayIcon, StartsStillAndVisibleWithTheQuitItem) {
  FakeApplication app;
  TDialerTrayIcon tray(app);
  EXPECT_EQ(tray.AnimationState, 0);
  EXPECT_FALSE(tray.UseMailIconSet);
  EXPECT_EQ(app.tray->icon, 0);
  EXPECT_FALSE(app.tray->animated);
  EXPECT_TRUE(app.tray->visible);
  EXPECT_EQ(app.tray->hint, "Norlit Kalvar");
  ASSERT_EQ(app.tray->items.size(), 1u);
  EXPECT_EQ(app.tray->items[0].caption, "Norlit Kalvar beenden");
  EXPECT_TRUE(app.tray->items[0].isDefault);
  EXPECT_EQ(tray.ImageListForm->Beenden, 0);
  EXPECT_EQ(tray.ImageListForm->QuitForm, HWND(0));
}

TEST(DialerTrayIcon, ClickRestoresTheCurrentFormAndMakesItTheQuitReceiver) {
  FakeApplication app;
  TDialerTrayIcon tray(app);

  app.tray->OnClick();  // no form yet: only the application comes forward
  EXPECT_EQ(app.broughtToFront, 1);
  EXPECT_EQ(tray.ImageListForm->QuitForm, HWND(0));

  FakeForm form;
  tray.Form = &form;
  app.tray->OnClick();
  EXPECT_EQ(form.shown, 1);
  EXPECT_EQ(app.broughtToFront, 2);
  EXPECT_EQ(tray.ImageListForm->QuitForm, form.Handle());
}

TEST(DialerTrayIcon, QuitPostsToTheRestoredFormOrEndsWithoutOne) {
  FakeApplication app;
  TDialerTrayIcon tray(app);
  int quitWithoutForm = 0;
  tray.OnQuitWithoutForm = [&] { ++quitWithoutForm; };

  app.tray->items[0].onClick();
  EXPECT_EQ(quitWithoutForm, 1);

  FakeForm form;
  tray.Form = &form;
  app.tray->OnClick();
  app.tray->items[0].onClick();
  ProcessMessages();
  EXPECT_EQ(form.received, std::vector<UINT>{WM_DIALER_QUIT});
  EXPECT_EQ(WM_DIALER_QUIT, 1055u);
  EXPECT_EQ(quitWithoutForm, 1);

  // The form is gone, its window with it: the quit reaches nobody, harmlessly.
  tray.Form = nullptr;
  form.Destroy();
  app.tray->items[0].onClick();
  ProcessMessages();
  EXPECT_EQ(form.received.size(), 1u);
  EXPECT_EQ(quitWithoutForm, 1);
}

// Before any click on the icon the main window has not been made the quit's
// receiver; it takes the quit all the same (and asks the dialer watch's
// question). A splash screen has no quit: without a main window the program
// ends as before.
TEST(DialerTrayIcon, QuitGoesToTheMainWindowWithOrWithoutAClick) {
  FakeApplication app;
  TDialerTrayIcon tray(app);
  int quitWithoutForm = 0;
  tray.OnQuitWithoutForm = [&] { ++quitWithoutForm; };
  int splashShows = 0;
  std::function<void()> onHide;
  kalvar::test::FakeSplash splash(&splashShows, &onHide);
  tray.Form = &splash;
  app.tray->items[0].onClick();
  EXPECT_EQ(quitWithoutForm, 1);

  // A click during the watch mode's wait made the splash screen the
  // receiver; the main window that follows it is not clicked.
  app.tray->OnClick();
  FakeForm main;
  tray.Form = &main;
  app.tray->items[0].onClick();
  ProcessMessages();
  EXPECT_EQ(main.received, std::vector<UINT>{WM_DIALER_QUIT});
  EXPECT_EQ(quitWithoutForm, 1);

  // A fresh start: the main window, never clicked.
  TDialerTrayIcon fresh(app);
  fresh.OnQuitWithoutForm = [&] { ++quitWithoutForm; };
  fresh.Form = &main;
  app.tray->items[0].onClick();
  ProcessMessages();
  EXPECT_EQ(main.received, (std::vector<UINT>{WM_DIALER_QUIT, WM_DIALER_QUIT}));
  EXPECT_EQ(quitWithoutForm, 1);
}

}  // namespace
