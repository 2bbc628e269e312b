/*
 * Checks that the message layer and the Qt event loop serve each other while a QtMessagePump
 * exists. A worker's posts, sends and synchronised calls run inside app.exec(), and Qt's queued
 * calls and timers run inside the layer's own waits. Both tests share one application object and
 * record what a window's procedure receives.
 */
#include "platform/messages/qt/qt_message_pump.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <thread>
#include <vector>

#include "platform/kernel/kernel.h"

namespace {

QCoreApplication& App() {
  // Qt keeps referring to argc and argv for as long as the application lives, so they are static;
  // the application itself is not deleted.
  static int argc = 1;
  static char name[] = "test_platform_qt_message_pump";
  static char* argv[] = {name, nullptr};
  static auto* app = new QCoreApplication(argc, argv);
  return *app;
}

struct Recorder {
  std::vector<UINT> got;
  std::vector<DWORD> threads;
  HWND wnd;
  std::function<void(UINT)> also;
  Recorder() {
    wnd = AllocateHWnd("TQtRecorder", [this](UINT m, WPARAM, LPARAM) -> LRESULT {
      got.push_back(m);
      threads.push_back(GetCurrentThreadId());
      if (also) also(m);
      return 0;
    });
  }
  ~Recorder() { DeallocateHWnd(wnd); }
};

TEST(QtMessagePump, WorkersReachTheMainThreadThroughTheQtLoop) {
  QCoreApplication& app = App();
  QtMessagePump pump;
  Recorder r;
  r.also = [](UINT m) {
    // WM_CLOSE is the worker's last post, so exec() returns 0 once the rest has run; the timer's 1
    // marks a hang.
    if (m == WM_CLOSE) QCoreApplication::quit();
  };
  QTimer::singleShot(20000, &app, [] { QCoreApplication::exit(1); });  // a safety net only
  DWORD syncThread = 0;
  std::thread worker([&] {
    for (UINT i = 0; i < 3; ++i) PostMessage(r.wnd, WM_USER + i, 0, 0);
    Synchronize([&] { syncThread = GetCurrentThreadId(); });
    SendMessage(r.wnd, WM_USER + 3, 0, 0);
    PostMessage(r.wnd, WM_CLOSE, 0, 0);
  });
  EXPECT_EQ(app.exec(), 0);
  worker.join();
  // The send may overtake posts still queued (sends go first); posts keep their order.
  std::vector<UINT> posts;
  for (UINT m : r.got)
    if (m != WM_USER + 3) posts.push_back(m);
  EXPECT_EQ(posts, (std::vector<UINT>{WM_USER, WM_USER + 1, WM_USER + 2, WM_CLOSE}));
  EXPECT_EQ(r.got.size(), 5u);
  for (DWORD t : r.threads) EXPECT_EQ(t, GetCurrentThreadId());
  EXPECT_EQ(syncThread, GetCurrentThreadId());
}

TEST(QtMessagePump, WaitsOfTheLayerRunTheQtEvents) {
  QCoreApplication& app = App();
  Recorder r;
  {
    // The inner scope ends the pump while the window lives on, so the last part runs without it.
    QtMessagePump pump;
    bool ran = false;
    QMetaObject::invokeMethod(
        &app, [&ran] { ran = true; }, Qt::QueuedConnection);
    ProcessMessages();
    EXPECT_TRUE(ran);

    // A Qt timer fires while the layer waits, and what it posts ends the wait.
    QTimer::singleShot(30, &app, [&r] { PostMessage(r.wnd, WM_USER + 5, 0, 0); });
    EXPECT_TRUE(WaitAndProcessMessages(20000));
    EXPECT_EQ(r.got, std::vector<UINT>{WM_USER + 5});
  }
  // Without the pump the queue still works headless.
  PostMessage(r.wnd, WM_USER + 6, 0, 0);
  ProcessMessages();
  EXPECT_EQ(r.got, (std::vector<UINT>{WM_USER + 5, WM_USER + 6}));
}

}  // namespace
