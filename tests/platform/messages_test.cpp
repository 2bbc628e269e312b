/*
 * Exercises the message layer from the main thread's side: posts, sends, queued and synchronised
 * calls, the quit loop, window lookup and traffic between processes. The procedure of a Recorder
 * window appends what reaches it to a vector, and most checks compare that vector after the queue
 * has been pumped. FnThread supplies the worker side and MsgChild a second process. What a worker
 * leaves in plain variables is read only after it was waited for, so the order of pump, wait and
 * check matters.
 */
#include "platform/messages/messages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/helpers/msg_child.h"
#include "platform/kernel/kernel.h"
#include "platform/runtime.h"
#include "platform/threads/threads.h"
#include "support/temp_leftovers.h"
#include "support/test_env.h"

namespace {

using kalvar::test::MsgChild;

struct Got {
  UINT msg;
  WPARAM w;
  LPARAM l;
  DWORD thread;
  // The thread is left out, so expected records can carry 0 there; tests that care about the
  // thread check the field itself.
  bool operator==(const Got& o) const { return msg == o.msg && w == o.w && l == o.l; }
};

// A window that records what reaches it; its procedure answers msg + wParam.
struct Recorder {
  // No lock guards this: the procedure is expected to run in the thread that made the window, and
  // the tests read it from that thread.
  std::vector<Got> got;
  HWND wnd;
  explicit Recorder(const std::string& cls = "TRecorder", const std::string& caption = "") {
    // The procedure captures this, so a Recorder has to stay where it was built; a copy would also
    // release the same window twice.
    wnd = AllocateHWnd(
        cls,
        [this](UINT m, WPARAM w, LPARAM l) -> LRESULT {
          got.push_back({m, w, l, GetCurrentThreadId()});
          return static_cast<LRESULT>(m + w);
        },
        caption);
  }
  ~Recorder() { DeallocateHWnd(wnd); }
};

class FnThread : public TThread {
 public:
  explicit FnThread(std::function<void()> fn) : TThread(true), fn_(std::move(fn)) {}
  ~FnThread() override {
    // Resume comes before WaitFor, since a thread still suspended could not end. The wait belongs
    // in this destructor, because fn_ and this Execute are gone once it returns.
    Terminate();
    Resume();
    WaitFor();
  }

 protected:
  void Execute() override { fn_(); }

 private:
  std::function<void()> fn_;
};

// Runs the loop until pred holds or a generous time has passed.
template <class Pred>
bool PumpUntil(Pred pred) {
  // The predicate is tested before the deadline, so a result arriving in the last pass still
  // counts.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    WaitAndProcessMessages(100);
  }
  return true;
}

TEST(Messages, PostsWaitForTheLoopAndRunInOrderWhileSendsRunAtOnce) {
  Recorder r;
  HWND wnd = r.wnd;
  // A handler that posts again: the follow-up runs in the same ProcessMessages.
  HWND chain = AllocateHWnd("TChain", [wnd](UINT m, WPARAM w, LPARAM) -> LRESULT {
    if (m == WM_USER) PostMessage(wnd, WM_USER + 9, w, 0);
    return 0;
  });
  // A send returns the procedure's own answer: message WM_USER + 5 plus wParam 2 gives WM_USER +
  // 7.
  EXPECT_EQ(SendMessage(wnd, WM_USER + 5, 2, 0), WM_USER + 7);
  ASSERT_EQ(r.got.size(), 1u);

  PostMessage(wnd, WM_USER + 1, 1, 10);
  PostMessage(chain, WM_USER, 4, 0);
  PostMessage(wnd, WM_USER + 2, 2, 20);
  Queue([&r] { r.got.push_back({0, 0, 0, GetCurrentThreadId()}); });
  PostMessage(wnd, WM_USER + 3, 3, 30);
  EXPECT_EQ(r.got.size(), 1u);

  ProcessMessages();
  // The record of zeros is the queued call, which keeps its place among the posts. The chain
  // window posts WM_USER + 9 when WM_USER + 3 is already queued, so it comes last, with the 4 it
  // was given.
  std::vector<Got> want = {{WM_USER + 5, 2, 0, 0}, {WM_USER + 1, 1, 10, 0}, {WM_USER + 2, 2, 20, 0},
                           {0, 0, 0, 0},           {WM_USER + 3, 3, 30, 0}, {WM_USER + 9, 4, 0, 0}};
  EXPECT_EQ(r.got, want);
  ProcessMessages();
  EXPECT_EQ(r.got.size(), want.size());
  EXPECT_FALSE(WaitAndProcessMessages(0));
  DeallocateHWnd(chain);
}

TEST(Messages, ZeroAndGoneHandlesAreHarmless) {
  // Handle 0 counts as a successful post that reaches nobody, unlike a handle whose window is
  // gone, which fails below.
  EXPECT_TRUE(PostMessage(0, WM_USER, 0, 0));
  EXPECT_EQ(SendMessage(0, WM_USER, 0, 0), 0);

  int calls = 0;
  HWND gone = AllocateHWnd("TGone", [&calls](UINT, WPARAM, LPARAM) -> LRESULT { return ++calls; });
  PostMessage(gone, WM_USER, 0, 0);  // queued, then its window goes
  DeallocateHWnd(gone);
  ProcessMessages();
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(PostMessage(gone, WM_USER, 0, 0));
  // Read straight after the failed post, since a later call may set another code.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_EQ(SendMessage(gone, WM_USER, 0, 0), 0);
  EXPECT_FALSE(IsWindow(gone));
  EXPECT_EQ(FindWindow("TGone"), 0u);
  DeallocateHWnd(gone);

  // A procedure that destroys its own window while it runs.
  std::string seen;
  // Declared first and captured by reference, because the handle is not known until AllocateHWnd
  // returns.
  HWND self = 0;
  self = AllocateHWnd("TSelf", [&self, &seen](UINT, WPARAM, LPARAM) -> LRESULT {
    DeallocateHWnd(self);
    // The captures are still used after the window is gone, so the layer has to keep the procedure
    // alive until it returns. The second post is dropped, which leaves one "x" and not two.
    seen += "x";
    return 0;
  });
  PostMessage(self, WM_USER, 0, 0);
  PostMessage(self, WM_USER, 0, 0);
  ProcessMessages();
  EXPECT_EQ(seen, "x");
}

// Every way the main thread can wait must serve a worker's SendMessage and
// Synchronize, or the two threads would wait for each other.
TEST(Messages, WorkerSendsAndSynchronizeAreServedInEveryMainThreadWait) {
  const char* kinds[] = {"ProcessMessages", "WaitAndProcessMessages", "TThread::WaitFor",
                         "Sleep",           "WaitForSingleObject",    "TEvent::WaitFor",
                         "BeginWrite"};
  for (const char* kind : kinds) {
    SCOPED_TRACE(kind);
    const std::string k = kind;
    Recorder r;
    const DWORD mainThread = GetCurrentThreadId();
    std::atomic<bool> reading{false}, done{false};
    LRESULT sent = 0;
    DWORD syncThread = 0;
    HANDLE kernelEvent = CreateEvent(true, false, "");
    TEvent event(true, false);
    TMultiReadExclusiveWriteSynchronizer lock;
    // Declared after what its function refers to, so on an early exit by ASSERT its destructor
    // waits for the thread before those objects are destroyed.
    FnThread worker([&] {
      // The read lock is held across the send and the Synchronize, so a main thread blocked in
      // BeginWrite has to serve both before it can get the lock.
      lock.BeginRead();
      reading = true;
      sent = SendMessage(r.wnd, WM_USER, 5, 0);
      Synchronize([&] { syncThread = GetCurrentThreadId(); });
      // Done before the read lock goes, or the writer could look too early.
      done = true;
      lock.EndRead();
      SetEvent(kernelEvent);
      event.SetEvent();
    });
    worker.Resume();
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The deadline turns a deadlock in the polling cases into a failed check of done.
    auto waiting = [&] { return !done && std::chrono::steady_clock::now() < end; };
    if (k == "ProcessMessages") {
      while (waiting()) ProcessMessages();
    } else if (k == "WaitAndProcessMessages") {
      while (waiting()) WaitAndProcessMessages(50);
    } else if (k == "TThread::WaitFor") {
      worker.WaitFor();
    } else if (k == "Sleep") {
      while (waiting()) Sleep(20);
    } else if (k == "WaitForSingleObject") {
      EXPECT_EQ(WaitForSingleObject(kernelEvent, 20000), WAIT_OBJECT_0);
    } else if (k == "TEvent::WaitFor") {
      EXPECT_EQ(event.WaitFor(20000), TWaitResult::wrSignaled);
    } else {
      while (!reading) std::this_thread::yield();
      // The reader is known to hold the lock here, so this call really has to wait. Had the writer
      // come first, the worker would not have sent anything yet.
      lock.BeginWrite();
      lock.EndWrite();
    }
    ASSERT_TRUE(done);
    worker.WaitFor();
    EXPECT_EQ(sent, WM_USER + 5);
    ASSERT_EQ(r.got.size(), 1u);
    EXPECT_EQ(r.got[0].thread, mainThread);
    EXPECT_EQ(syncThread, mainThread);
    CloseHandle(kernelEvent);
  }
}

TEST(Messages, ExceptionsReachTheCallerThatCanHandleThem) {
  // Synchronize and a cross-thread send raise in the waiting thread.
  HWND thrower = AllocateHWnd(
      "TThrower", [](UINT, WPARAM, LPARAM) -> LRESULT { throw std::runtime_error("proc"); });
  std::string caught;
  // The main thread sits in WaitFor and runs both calls there; their exceptions travel back to
  // this thread, where they are caught.
  FnThread worker([&] {
    try {
      Synchronize([] { throw std::runtime_error("sync"); });
    } catch (const std::runtime_error& e) {
      caught += e.what();
    }
    try {
      SendMessage(thrower, WM_USER, 0, 0);
    } catch (const std::runtime_error& e) {
      caught += std::string(" ") + e.what();
    }
  });
  worker.Resume();
  worker.WaitFor();
  EXPECT_EQ(caught, "sync proc");

  // A posted message's exception leaves ProcessMessages; the rest stays queued.
  int later = 0;
  PostMessage(thrower, WM_USER, 0, 0);
  Queue([&later] { ++later; });
  EXPECT_THROW(ProcessMessages(), std::runtime_error);
  EXPECT_EQ(later, 0);
  // This call does not throw, so the failing message had left the queue before its procedure ran.
  ProcessMessages();
  EXPECT_EQ(later, 1);
  DeallocateHWnd(thrower);
}

TEST(Messages, RunMessageLoopRunsUntilQuit) {
  Recorder r;
  FnThread worker([&r] {
    for (int i = 0; i < 3; ++i) PostMessage(r.wnd, WM_USER + i, 0, 0);
    PostQuitMessage(7);
  });
  worker.Resume();
  EXPECT_EQ(RunMessageLoop(), 7);
  worker.WaitFor();
  // Collects posts that were still queued when the loop ended; the test asks for three in all,
  // whichever call ran them.
  ProcessMessages();
  ASSERT_EQ(r.got.size(), 3u);
  EXPECT_EQ(r.got[2].msg, WM_USER + 2u);
}

TEST(Messages, RegisteredMessagesAndFindWindow) {
  UINT a = RegisterWindowMessage("norlit-kalvar-autoconnectmsg");
  EXPECT_GE(a, 0xC000u);
  EXPECT_LE(a, 0xFFFFu);
  // Names compare without case, so another spelling gives the same number.
  EXPECT_EQ(RegisterWindowMessage("NORLIT-Kalvar-AutoConnectMsg"), a);
  UINT b = RegisterWindowMessage("another message");
  EXPECT_NE(b, a);
  EXPECT_GE(b, 0xC000u);
  EXPECT_EQ(RegisterWindowMessage(""), 0u);

  Recorder first("TKV_HiddenMainForm", "Kalvar");
  Recorder second("TKV_HiddenMainForm", "Zweites");
  // Both windows have this class; without a caption the one made first is found.
  EXPECT_EQ(FindWindow("tkv_hiddenmainform"), first.wnd);
  EXPECT_EQ(FindWindow("TKV_HiddenMainForm", "zweites"), second.wnd);
  EXPECT_EQ(FindWindow("TKV_HiddenMainForm", "Drittes"), 0u);
  EXPECT_EQ(FindWindow("TNoSuchClass"), 0u);
  EXPECT_NE(first.wnd, second.wnd);
  EXPECT_TRUE(IsWindow(first.wnd));
}

// Reading stops at the first word that is not a number, so an empty or garbled line gives a short
// vector, which the callers' size checks catch.
std::vector<unsigned long> Numbers(const std::string& line) {
  std::istringstream in(line);
  std::vector<unsigned long> v;
  unsigned long n;
  while (in >> n) v.push_back(n);
  return v;
}

TEST(Messages, TwoProcessesShareWindowsPostsAndMessageNumbers) {
  Recorder parent("TKalvarTestParent");
  UINT message = RegisterWindowMessage("Kalvar-Test-Message");
  // The parent's class and the message name are passed in another case, so the numbers that come
  // back also show that both processes ignore case.
  MsgChild child({"window", "TKalvarTestChild", "tkalvartestparent", "KALVAR-TEST-MESSAGE"});
  ASSERT_TRUE(child.Started());
  std::vector<unsigned long> said = Numbers(child.ReadLine());
  ASSERT_EQ(said.size(), 3u);
  HWND childWnd = static_cast<HWND>(said[0]);
  EXPECT_EQ(said[1], message);
  EXPECT_EQ(said[2], parent.wnd);
  EXPECT_NE(childWnd, parent.wnd);
  EXPECT_EQ(FindWindow("TKalvarTestChild"), childWnd);
  EXPECT_TRUE(IsWindow(childWnd));

  // The child's greeting, then five posts echoed back in their order.
  ASSERT_TRUE(PumpUntil([&] { return parent.got.size() >= 1; }));
  EXPECT_EQ(parent.got[0], (Got{message, childWnd, 0, 0}));
  for (int i = 1; i <= 5; ++i) EXPECT_TRUE(PostMessage(childWnd, message, i, i));
  ASSERT_TRUE(PumpUntil([&] { return parent.got.size() >= 6; }));
  // Index 0 is the greeting, so echo i sits at index i: post 3 comes back with wParam 3 and lParam
  // 1003.
  for (int i = 1; i <= 5; ++i)
    EXPECT_EQ(parent.got[i], (Got{message, static_cast<WPARAM>(i), 1000 + i, 0}));

  // Sends never cross processes.
  EXPECT_EQ(SendMessage(childWnd, message, 0, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

  EXPECT_TRUE(PostMessage(childWnd, WM_CLOSE, 0, 0));
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(FindWindow("TKalvarTestChild"), 0u);
  EXPECT_FALSE(IsWindow(childWnd));
  EXPECT_FALSE(PostMessage(childWnd, message, 0, 0));
}

TEST(Messages, WindowsOfAKilledProcessNeverMatch) {
  MsgChild child({"window", "TKalvarKilled", "TNobody", "Kalvar-Test-Message"});
  ASSERT_TRUE(child.Started());
  std::vector<unsigned long> said = Numbers(child.ReadLine());
  ASSERT_EQ(said.size(), 3u);
  HWND childWnd = static_cast<HWND>(said[0]);
  EXPECT_EQ(FindWindow("TKalvarKilled"), childWnd);
  // A killed process cannot remove its own window's record, so the lookups below have to notice
  // that it is gone.
  child.Kill();
  EXPECT_EQ(FindWindow("TKalvarKilled"), 0u);
  EXPECT_FALSE(IsWindow(childWnd));
  EXPECT_FALSE(PostMessage(childWnd, WM_USER, 0, 0));
}

// A process killed while it wrote a window's record leaves the temporary
// file; the next process that joins clears it, but not one still being written.
TEST(Messages, JoiningClearsTemporaryFilesOfGoneProcesses) {
  const std::string dir = PrivateRuntimeDir("msg");
  ASSERT_FALSE(dir.empty());
  const pid_t gone = kalvar::test::GonePid();
  kalvar::test::LiveProcess live;
  const std::string stale[] = {kalvar::test::TempNameOf(dir + "/w-0000ABCD", gone),
                               kalvar::test::TempNameOf(dir + "/w-0000ABCE", gone, ""),
                               kalvar::test::TempNameOf(dir + "/p-1-x.lock", gone)};
  // Named like the stale files but for a process that still runs, so only the owner's state can
  // decide.
  const std::string kept = kalvar::test::TempNameOf(dir + "/w-0000ABCF", live.Pid());
  for (const std::string& f : stale) kalvar::test::WriteFile(f, "x");
  kalvar::test::WriteFile(kept, "x");

  MsgChild child({"window", "TKalvarJoining", "TNobody", "Kalvar-Test-Message"});
  ASSERT_TRUE(child.Started());
  // The child prints its line after joining, so the files are looked at only once the clearing is
  // done.
  ASSERT_EQ(Numbers(child.ReadLine()).size(), 3u);
  for (const std::string& f : stale) EXPECT_FALSE(kalvar::test::Exists(f)) << f;
  EXPECT_TRUE(kalvar::test::Exists(kept));
  unlink(kept.c_str());
}

}  // namespace
