#include "platform/threads/threads.h"

#include <chrono>
#include <cstdio>
#include <deque>
#include <exception>
#include <map>

#include "platform/hook.h"
#include "platform/kernel/kernel.h"
#include "platform/messages/messages.h"

// ---------------------------------------------------------------------------
// Thread message queues

namespace {

struct ThreadQueue {
  std::mutex m;
  std::deque<TThreadMessage> messages;
  TEvent* wake = nullptr;  // set by each post
};

std::mutex g_queuesMutex;
std::map<DWORD, std::shared_ptr<ThreadQueue>>& Queues() {
  static auto* queues = new std::map<DWORD, std::shared_ptr<ThreadQueue>>;
  return *queues;
}

// The calling thread's queue: registered when made, taken out of the table
// when the thread ends, so that posts to an ended thread fail.
struct OwnQueue {
  DWORD tid = 0;
  std::shared_ptr<ThreadQueue> queue;
  ~OwnQueue() {
    if (!queue) return;
    std::lock_guard<std::mutex> lk(g_queuesMutex);
    auto it = Queues().find(tid);
    if (it != Queues().end() && it->second == queue) Queues().erase(it);
  }
};

ThreadQueue& CallersQueue() {
  thread_local OwnQueue own;
  if (!own.queue) {
    own.tid = GetCurrentThreadId();
    own.queue = std::make_shared<ThreadQueue>();
    std::lock_guard<std::mutex> lk(g_queuesMutex);
    Queues()[own.tid] = own.queue;
  }
  return *own.queue;
}

class TStderrThreadExceptionLog : public TThreadExceptionLog {
 public:
  void ThreadEnded(DWORD ThreadId, const std::string& Text) override {
    std::fprintf(stderr, "kalvar: thread %u ended with an exception: %s\n",
                 static_cast<unsigned>(ThreadId), Text.c_str());
  }
};

TStderrThreadExceptionLog stderrThreadExceptionLog;
constinit THookPoint<TThreadExceptionLog> threadExceptionLogHook{stderrThreadExceptionLog};

}  // namespace

BOOL PostThreadMessage(DWORD ThreadId, UINT Msg, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<ThreadQueue> queue;
  {
    std::lock_guard<std::mutex> lk(g_queuesMutex);
    auto it = Queues().find(ThreadId);
    if (it != Queues().end()) queue = it->second;
  }
  if (!queue) return FALSE;
  std::lock_guard<std::mutex> lk(queue->m);
  queue->messages.push_back({Msg, wParam, lParam});
  // Under the queue's lock: the owner unties its event under it too.
  if (queue->wake) queue->wake->SetEvent();
  return TRUE;
}

void SetThreadMessageEvent(TEvent* Event) {
  ThreadQueue& queue = CallersQueue();
  std::lock_guard<std::mutex> lk(queue.m);
  queue.wake = Event;
}

bool PeekThreadMessage(TThreadMessage& Msg, bool Remove) {
  ThreadQueue& queue = CallersQueue();
  std::lock_guard<std::mutex> lk(queue.m);
  if (queue.messages.empty()) return false;
  Msg = queue.messages.front();
  if (Remove) queue.messages.pop_front();
  return true;
}

void SetThreadExceptionLog(TThreadExceptionLog* Log) { threadExceptionLogHook.Install(Log); }
bool ThreadExceptionLogInstalled() { return threadExceptionLogHook.Installed(); }

// ---------------------------------------------------------------------------
// TThread

struct TThread::State {
  std::mutex m;
  std::condition_variable cv;
  std::thread thread;
  std::thread::id threadId;
  DWORD tid = 0;
  bool suspended = false;
  bool started = false;    // Execute has been entered
  bool abandoned = false;  // destroyed before it ever ran
  bool finished = false;
  std::atomic<bool> terminated{false};
  int returnValue = 0;
  std::string fatalException;
};

TThread::TThread(bool createSuspended) : state_(std::make_shared<State>()) {
  state_->suspended = createSuspended;
  std::unique_lock<std::mutex> lk(state_->m);
  state_->thread = std::thread(&TThread::Run, this, state_);
  state_->threadId = state_->thread.get_id();
  state_->cv.wait(lk, [this] { return state_->tid != 0; });
}

TThread::~TThread() {
  std::shared_ptr<State> st = state_;
  if (std::this_thread::get_id() == st->threadId) {
    // Freed by its own thread (FreeOnTerminate): nobody joins it.
    st->thread.detach();
    return;
  }
  bool running;
  {
    std::lock_guard<std::mutex> lk(st->m);
    if (!st->started) st->abandoned = true;
    running = !st->finished && st->started;
  }
  st->cv.notify_all();
  if (running) {
    Terminate();
    Resume();
    WaitFor();
  }
  if (st->thread.joinable()) st->thread.join();
}

void TThread::Run(TThread* self, std::shared_ptr<State> st) {
  {
    std::unique_lock<std::mutex> lk(st->m);
    st->tid = GetCurrentThreadId();
    st->cv.notify_all();
    st->cv.wait(lk, [&st] { return !st->suspended || st->abandoned; });
    if (st->abandoned) {
      st->finished = true;
      st->cv.notify_all();
      return;
    }
    st->started = true;
  }
  // An exception ends the thread; the program's threads catch what they can
  // go on after, so what arrives here is worth a line.
  std::string fatal;
  try {
    self->Execute();
  } catch (const std::exception& e) {
    fatal = e.what();
    if (fatal.empty()) fatal = "Unbekannte Ausnahme";
  } catch (...) {
    fatal = "Unbekannte Ausnahme";
  }
  if (!fatal.empty()) {
    {
      std::lock_guard<std::mutex> lk(st->m);
      st->fatalException = fatal;
    }
    try {
      threadExceptionLogHook.Get().ThreadEnded(st->tid, fatal);
    } catch (...) {
    }
  }
  bool freeIt = self->FreeOnTerminate;
  if (self->OnTerminate) {
    try {
      ::Synchronize([self] { self->OnTerminate(self); });
    } catch (...) {
    }
  }
  {
    std::lock_guard<std::mutex> lk(st->m);
    st->returnValue = self->ReturnValue;
    st->finished = true;
  }
  st->cv.notify_all();
  WakeWaiters();
  // From here on the object may be gone unless it is ours to free.
  if (freeIt) delete self;
}

void TThread::Resume() {
  {
    std::lock_guard<std::mutex> lk(state_->m);
    state_->suspended = false;
  }
  state_->cv.notify_all();
}

void TThread::Suspend() {
  std::unique_lock<std::mutex> lk(state_->m);
  if (state_->finished) return;
  state_->suspended = true;
  if (GetCurrentThreadId() != state_->tid) return;  // parks at its next CheckSuspend
  state_->cv.notify_all();
  WakeWaiters();
  state_->cv.wait(lk, [this] { return !state_->suspended; });
}

void TThread::CheckSuspend() {
  std::unique_lock<std::mutex> lk(state_->m);
  state_->cv.wait(lk, [this] { return !state_->suspended; });
}

bool TThread::Suspended() const {
  std::lock_guard<std::mutex> lk(state_->m);
  return state_->suspended;
}

void TThread::Terminate() { state_->terminated = true; }

bool TThread::Terminated() const { return state_->terminated; }

DWORD TThread::WaitFor() {
  std::shared_ptr<State> st = state_;
  if (GetCurrentThreadId() == st->tid) return static_cast<DWORD>(ReturnValue);
  auto finished = [st] {
    std::lock_guard<std::mutex> lk(st->m);
    return st->finished;
  };
  if (IsMainThread()) {
    WaitServingMessages(finished, INFINITE, true);
  } else {
    std::unique_lock<std::mutex> lk(st->m);
    st->cv.wait(lk, [&st] { return st->finished; });
  }
  std::lock_guard<std::mutex> lk(st->m);
  return static_cast<DWORD>(st->returnValue);
}

bool TThread::Finished() const {
  std::lock_guard<std::mutex> lk(state_->m);
  return state_->finished;
}

DWORD TThread::ThreadID() const { return state_->tid; }

std::string TThread::FatalException() const {
  std::lock_guard<std::mutex> lk(state_->m);
  return state_->fatalException;
}

void TThread::DispatchThreadMessages() {
  TThreadMessage msg;
  while (PeekThreadMessage(msg, true)) DispatchThreadMessage(msg);
}

void TThread::DispatchThreadMessage(const TThreadMessage&) {}

void TThread::Synchronize(const std::function<void()>& fn) { ::Synchronize(fn); }

// ---------------------------------------------------------------------------
// TEvent

TEvent::TEvent(bool manualReset, bool initialState) : manual_(manualReset), set_(initialState) {}

void TEvent::SetEvent() {
  {
    std::lock_guard<std::mutex> lk(m_);
    set_ = true;
  }
  cv_.notify_all();
  WakeWaiters();
}

void TEvent::ResetEvent() {
  std::lock_guard<std::mutex> lk(m_);
  set_ = false;
}

TWaitResult TEvent::WaitFor(DWORD timeoutMs) {
  auto take = [this] {
    if (!set_) return false;
    if (!manual_) set_ = false;
    return true;
  };
  if (IsMainThread()) {
    bool ok = WaitServingMessages(
        [&] {
          std::lock_guard<std::mutex> lk(m_);
          return take();
        },
        timeoutMs, false);
    return ok ? TWaitResult::wrSignaled : TWaitResult::wrTimeout;
  }
  std::unique_lock<std::mutex> lk(m_);
  if (timeoutMs == INFINITE)
    cv_.wait(lk, [this] { return set_; });
  else
    cv_.wait_for(lk, std::chrono::milliseconds(timeoutMs), [this] { return set_; });
  return take() ? TWaitResult::wrSignaled : TWaitResult::wrTimeout;
}

// ---------------------------------------------------------------------------
// TMultiReadExclusiveWriteSynchronizer
//
// A thread that asks for the write lock while it reads gives up its reads for
// the time it waits: two readers that both upgrade thus never wait for each
// other; the second gets the lock after the first has written, and learns so
// from BeginWrite's False. Its reads come back when it ends the write.

struct TMultiReadExclusiveWriteSynchronizer::Impl {
  std::mutex m;
  std::condition_variable cv;
  DWORD writer = 0;
  int writeDepth = 0;
  int savedReads = 0;              // the writer's reads from before its BeginWrite
  std::map<DWORD, int> readers;    // thread -> nested reads
  std::map<DWORD, int> upgrading;  // threads waiting for the write lock
  uint64_t revision = 0;

  // The waits of the main thread keep serving the calls of other threads,
  // which may hold this lock while they wait for the main thread.
  template <class Pred>
  void Wait(std::unique_lock<std::mutex>& lk, Pred ready) {
    if (!IsMainThread()) {
      cv.wait(lk, ready);
      return;
    }
    while (!ready()) {
      lk.unlock();
      WaitServingMessages(
          [&] {
            std::lock_guard<std::mutex> g(m);
            return ready();
          },
          INFINITE, false);
      lk.lock();
    }
  }
  void Changed() {
    cv.notify_all();
    WakeWaiters();
  }
  bool OtherWriterWaiting(DWORD self) const {
    for (const auto& [t, n] : upgrading)
      if (t != self && n > 0) return true;
    return false;
  }
};

TMultiReadExclusiveWriteSynchronizer::TMultiReadExclusiveWriteSynchronizer()
    : d_(std::make_unique<Impl>()) {}

TMultiReadExclusiveWriteSynchronizer::~TMultiReadExclusiveWriteSynchronizer() = default;

void TMultiReadExclusiveWriteSynchronizer::BeginRead() {
  DWORD self = GetCurrentThreadId();
  std::unique_lock<std::mutex> lk(d_->m);
  auto it = d_->readers.find(self);
  if (d_->writer == self || it != d_->readers.end()) {
    ++d_->readers[self];
    return;
  }
  // New readers let waiting writers go first, so writers are not starved.
  d_->Wait(lk, [this, self] { return d_->writer == 0 && !d_->OtherWriterWaiting(self); });
  ++d_->readers[self];
}

void TMultiReadExclusiveWriteSynchronizer::EndRead() {
  DWORD self = GetCurrentThreadId();
  std::lock_guard<std::mutex> lk(d_->m);
  auto it = d_->readers.find(self);
  if (it == d_->readers.end()) return;
  if (--it->second == 0) d_->readers.erase(it);
  d_->Changed();
}

bool TMultiReadExclusiveWriteSynchronizer::BeginWrite() {
  DWORD self = GetCurrentThreadId();
  std::unique_lock<std::mutex> lk(d_->m);
  if (d_->writer == self) {
    ++d_->writeDepth;
    return true;
  }
  uint64_t before = d_->revision;
  int reads = 0;
  auto it = d_->readers.find(self);
  if (it != d_->readers.end()) {
    reads = it->second;
    d_->readers.erase(it);
    d_->Changed();
  }
  ++d_->upgrading[self];
  d_->Wait(lk, [this] { return d_->writer == 0 && d_->readers.empty(); });
  if (--d_->upgrading[self] == 0) d_->upgrading.erase(self);
  d_->writer = self;
  d_->writeDepth = 1;
  d_->savedReads = reads;
  ++d_->revision;
  return d_->revision == before + 1;
}

void TMultiReadExclusiveWriteSynchronizer::EndWrite() {
  DWORD self = GetCurrentThreadId();
  std::lock_guard<std::mutex> lk(d_->m);
  if (d_->writer != self) return;
  if (--d_->writeDepth > 0) return;
  d_->writer = 0;
  if (d_->savedReads > 0) d_->readers[self] += d_->savedReads;
  d_->savedReads = 0;
  d_->Changed();
}
