/*
 * Exercises threads, events, locks and the exception log with real threads, mostly through a small
 * thread class that runs a lambda. Threads are made suspended, get their handlers and are then
 * resumed, so nothing runs before the test is ready. Results come back through captured variables,
 * which are atomic where both sides use them at once and otherwise read after WaitFor. OnTerminate
 * runs on the main thread, so a test that waits there has to use WaitFor or keep processing
 * messages. The fixed sleeps only give a blocked thread time to go wrong; a slow machine does not
 * make those checks fail.
 */
#include "platform/threads/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/messages/messages.h"

namespace {

// Runs a function as the thread's body and hands it the thread, so a lambda can reach Terminated,
// Suspend and ReturnValue.
class FnThread : public TThread {
 public:
  using Body = std::function<void(FnThread&)>;
  explicit FnThread(Body fn, bool createSuspended = true)
      : TThread(createSuspended), fn_(std::move(fn)) {}
  // The thread has to end here: fn_ is destroyed before the TThread part, and Execute may still be
  // running it. Terminate comes before Resume so that a parked body sees the flag when it wakes. A
  // body that never returns would block WaitFor.
  ~FnThread() override {
    if (!Finished()) {
      Terminate();
      Resume();
      WaitFor();
    }
  }
  using TThread::CheckSuspend;
  using TThread::Synchronize;

 protected:
  // An exception from the body passes through to TThread, which the test of the exception log
  // relies on.
  void Execute() override { fn_(*this); }

 private:
  Body fn_;
};

// Polls for up to 20 seconds. It processes messages between tries instead of just sleeping, since
// a condition may depend on an OnTerminate that this thread has to serve.
template <class Pred>
bool Eventually(Pred pred) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    WaitAndProcessMessages(5);
  }
  return true;
}

TEST(Threads, SuspendedUntilResumedThenReturnsAndTerminatesOnTheMainThread) {
  std::atomic<int> runs{0};
  // Plain variables are enough: they are read only after WaitFor has returned.
  DWORD execThread = 0, terminateThread = 0;
  FnThread t([&](FnThread& self) {
    ++runs;
    execThread = GetCurrentThreadId();
    self.ReturnValue = 42;
  });
  t.OnTerminate = [&](TThread* who) {
    EXPECT_EQ(who, &t);
    terminateThread = GetCurrentThreadId();
  };
  EXPECT_NE(t.ThreadID(), 0u);
  EXPECT_TRUE(t.Suspended());
  ProcessMessages();
  EXPECT_EQ(runs, 0);
  EXPECT_FALSE(t.Finished());

  t.Resume();
  // WaitFor has to serve OnTerminate before it returns; otherwise terminateThread would still be 0
  // below.
  EXPECT_EQ(t.WaitFor(), 42u);
  EXPECT_TRUE(t.Finished());
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(execThread, t.ThreadID());
  EXPECT_EQ(terminateThread, GetCurrentThreadId());
}

TEST(Threads, AThreadSuspendsItselfAndIsResumedAgain) {
  std::atomic<int> passes{0};
  FnThread t([&](FnThread& self) {
    while (!self.Terminated()) {
      ++passes;
      self.Suspend();
    }
  });
  t.Resume();
  for (int pass = 1; pass <= 3; ++pass) {
    // Both halves are needed. The count rises before Suspend, so passes alone could match while
    // the thread is not yet parked.
    ASSERT_TRUE(Eventually([&] { return t.Suspended() && passes == pass; })) << pass;
    if (pass < 3) t.Resume();
  }
  // With the flag set first, the woken loop ends at its condition; the other way round a fourth
  // pass could start.
  t.Terminate();
  t.Resume();
  t.WaitFor();
  EXPECT_EQ(passes, 3);

  // Asked from outside, a thread parks at its next CheckSuspend.
  std::atomic<bool> running{false}, parked{false}, release{false};
  FnThread u([&](FnThread& self) {
    running = true;
    while (!release) std::this_thread::yield();
    parked = true;
    self.CheckSuspend();
    parked = false;
  });
  u.Resume();
  ASSERT_TRUE(Eventually([&] { return running.load(); }));
  // The body spins until release, so the request is in place before it reaches CheckSuspend.
  // Releasing it first could let it run through to the end.
  u.Suspend();
  release = true;
  ASSERT_TRUE(Eventually([&] { return parked.load(); }));
  EXPECT_TRUE(u.Suspended());
  EXPECT_FALSE(u.Finished());
  u.Resume();
  u.WaitFor();
  EXPECT_FALSE(parked);
}

TEST(Threads, FreeOnTerminateAndNeverResumed) {
  // No stop in its destructor: what the TThread part does on its own.
  struct Counted : TThread {
    // References, because the object may delete itself and the counters have to outlive it.
    std::atomic<int>& runs;
    std::atomic<int>& deleted;
    Counted(std::atomic<int>& r, std::atomic<int>& d) : TThread(true), runs(r), deleted(d) {}
    ~Counted() override { ++deleted; }
    void Execute() override { ++runs; }
  };
  std::atomic<int> deleted{0}, runs{0};
  bool terminated = false;
  auto* t = new Counted(runs, deleted);
  // Set before Resume: after that the object may be deleted at any message processing, so t is not
  // touched again.
  t->FreeOnTerminate = true;
  t->OnTerminate = [&](TThread*) { terminated = true; };
  t->Resume();
  // OnTerminate needs the main thread, so the object goes only once it is served.
  ASSERT_TRUE(Eventually([&] { return deleted == 1; }));
  EXPECT_TRUE(terminated);
  EXPECT_EQ(runs, 1);

  { Counted never(runs, deleted); }
  // The object that was never resumed is destroyed without running Execute: runs stays 1 while
  // deleted goes to 2.
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(deleted, 2);
}

TEST(Threads, EventsResetAsTheyWereMade) {
  for (bool manual : {true, false}) {
    SCOPED_TRACE(manual ? "manual" : "auto");
    TEvent ev(manual, true);
    EXPECT_EQ(ev.WaitFor(0), TWaitResult::wrSignaled);
    // An automatic event is used up by the first successful wait, a manual one stays set until
    // ResetEvent.
    EXPECT_EQ(ev.WaitFor(0), manual ? TWaitResult::wrSignaled : TWaitResult::wrTimeout);
    ev.ResetEvent();
    EXPECT_EQ(ev.WaitFor(10), TWaitResult::wrTimeout);

    // A waiter on another thread is woken.
    std::atomic<int> woken{0};
    FnThread waiter([&](FnThread&) {
      if (ev.WaitFor(INFINITE) == TWaitResult::wrSignaled) ++woken;
    });
    waiter.Resume();
    // May come before or after the waiter starts to wait; the event stays set until then, so both
    // orders pass.
    ev.SetEvent();
    waiter.WaitFor();
    EXPECT_EQ(woken, 1);
    EXPECT_EQ(ev.WaitFor(0), manual ? TWaitResult::wrSignaled : TWaitResult::wrTimeout);
  }
}

TEST(Threads, LockNestsAndUpgradesOnOneThread) {
  TMultiReadExclusiveWriteSynchronizer lock;
  lock.BeginRead();
  lock.BeginRead();
  EXPECT_TRUE(lock.BeginWrite());  // alone: nobody wrote in between
  lock.BeginRead();
  EXPECT_TRUE(lock.BeginWrite());
  // Two reads, a write, a read and a write are held here. The three calls take off the inner
  // write, the inner read and the outer write, which leaves the two reads from the start.
  lock.EndWrite();
  lock.EndRead();
  lock.EndWrite();

  // Back to a plain reader: another writer has to wait for the last EndRead.
  std::atomic<bool> wrote{false};
  FnThread writer([&](FnThread&) {
    lock.BeginWrite();
    wrote = true;
    lock.EndWrite();
  });
  writer.Resume();
  Sleep(50);
  EXPECT_FALSE(wrote);
  lock.EndRead();
  // One of the two reads is still held, so the writer must go on waiting.
  EXPECT_FALSE(wrote);
  lock.EndRead();
  writer.WaitFor();
  EXPECT_TRUE(wrote);

  // And a writer excludes new readers until it ends.
  lock.BeginWrite();
  std::atomic<bool> read{false};
  FnThread reader([&](FnThread&) {
    lock.BeginRead();
    read = true;
    lock.EndRead();
  });
  reader.Resume();
  Sleep(50);
  EXPECT_FALSE(read);
  lock.EndWrite();
  reader.WaitFor();
  EXPECT_TRUE(read);
}

// Each holds a read lock that the other's upgrade would have to wait for. If neither gave way,
// both would hang.
TEST(Threads, TwoReadersThatBothUpgradeTakeTurns) {
  TMultiReadExclusiveWriteSynchronizer lock;
  std::atomic<int> reading{0}, inWrite{0}, overlaps{0}, firstTries{0};
  bool result[2] = {false, false};
  auto body = [&](int i) {
    return [&, i](FnThread&) {
      lock.BeginRead();
      ++reading;
      while (reading < 2) std::this_thread::yield();  // both read at once
      result[i] = lock.BeginWrite();
      // Counted on entry and taken back before EndWrite; the short sleep widens the time in which
      // a second writer would show.
      if (++inWrite > 1) ++overlaps;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      --inWrite;
      lock.EndWrite();
      lock.EndRead();
      ++firstTries;
    };
  };
  FnThread a(body(0)), b(body(1));
  a.Resume();
  b.Resume();
  a.WaitFor();
  b.WaitFor();
  EXPECT_EQ(firstTries, 2);
  EXPECT_EQ(overlaps, 0);
  // The one that came second learns that the other wrote in between.
  EXPECT_NE(result[0], result[1]);
}

// An exception that ends Execute is kept on the thread and reported to the
// program's log, whatever its type; a thread that returns reports nothing.
TEST(Threads, AnExceptionThatEndsAThreadIsReported) {
  struct Recorder : TThreadExceptionLog {
    std::mutex m;
    std::vector<std::pair<DWORD, std::string>> ends;
    void ThreadEnded(DWORD ThreadId, const std::string& Text) override {
      std::lock_guard<std::mutex> lk(m);
      ends.emplace_back(ThreadId, Text);
    }
  } recorder;
  // The recorder is a local, so it has to be taken out again before the test ends.
  SetThreadExceptionLog(&recorder);
  EXPECT_TRUE(ThreadExceptionLogInstalled());
  // The int carries no message, hence the fixed text. An empty text marks the body that returns
  // normally and must leave no report.
  const struct {
    std::function<void(FnThread&)> body;
    const char* text;
  } cases[] = {
      {[](FnThread&) { throw std::runtime_error("Leitung kaputt"); }, "Leitung kaputt"},
      {[](FnThread&) { throw 42; }, "Unbekannte Ausnahme"},
      {[](FnThread&) {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    recorder.ends.clear();
    FnThread t(c.body);
    t.Resume();
    t.WaitFor();
    EXPECT_EQ(t.FatalException(), c.text);
    std::lock_guard<std::mutex> lk(recorder.m);
    if (*c.text == '\0') {
      EXPECT_TRUE(recorder.ends.empty());
    } else {
      ASSERT_EQ(recorder.ends.size(), 1u);
      EXPECT_EQ(recorder.ends[0].first, t.ThreadID());
      EXPECT_EQ(recorder.ends[0].second, c.text);
    }
  }
  SetThreadExceptionLog(nullptr);
  EXPECT_FALSE(ThreadExceptionLogInstalled());
}

TEST(Threads, CriticalSectionIsReentrant) {
  TCriticalSection cs;
  cs.Enter();
  EXPECT_TRUE(cs.TryEnter());
  cs.Leave();
  // Starts true, so only a refused TryEnter can make it false. Enter and TryEnter took the section
  // twice and one Leave gave back one, so it is still held.
  std::atomic<bool> got{true};
  std::thread other([&] { got = cs.TryEnter(); });
  other.join();
  EXPECT_FALSE(got);
  cs.Leave();
}

}  // namespace
