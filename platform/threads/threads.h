// The thread model the program is written against (the VCL's TThread and the
// synchronisation classes).
#pragma once
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/win_types.h"

// A message posted to a thread rather than to a window.
struct TThreadMessage {
  UINT Msg = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

// Posts to the message queue of the thread with that identifier; FALSE when
// that thread has no queue (it never asked for one, or it has ended).
BOOL PostThreadMessage(DWORD ThreadId, UINT Msg, WPARAM wParam, LPARAM lParam);
// The calling thread's own queue, made at its first call (as a Windows thread
// gets its queue at its first peek): the oldest waiting message, taken out
// when Remove; false when none waits. The queue goes when the thread ends.
bool PeekThreadMessage(TThreadMessage& Msg, bool Remove);

class TEvent;
// Ties Event to the calling thread's queue: every message posted to it from
// then on sets the event, so that a thread resting on the event also wakes
// for its messages. nullptr unties it; a thread unties before the event goes.
void SetThreadMessageEvent(TEvent* Event);

// Where the end of a thread by an exception is reported: Execute let the
// exception escape, and the thread ended there. A hook point
// (platform/hook.h): the program installs its log; until then the line goes
// to stderr, so that no such end passes unnoticed.
class TThreadExceptionLog {
 public:
  virtual ~TThreadExceptionLog() = default;
  virtual void ThreadEnded(DWORD ThreadId, const std::string& Text) = 0;
};
void SetThreadExceptionLog(TThreadExceptionLog* Log);
bool ThreadExceptionLogInstalled();

// A worker thread. Created suspended or running; Execute runs on the new
// thread. A thread may suspend itself (Suspend from Execute) and is resumed by
// another thread (Resume). With FreeOnTerminate the object deletes itself when
// Execute returns (it must then have been created with new).
//
// C++ builds a derived object after its TThread part and tears it down before:
// - a thread created running may enter Execute before the derived constructor
//   has finished; a derived class whose Execute uses its own members is
//   created suspended and calls Resume() at the end of its constructor;
// - a derived class whose Execute may still run when the object is destroyed
//   stops it in its own destructor (Terminate, Resume, WaitFor); the TThread
//   destructor comes too late for the derived members.
class TThread {
 public:
  explicit TThread(bool createSuspended);
  // Terminate + Resume + WaitFor when still running; a thread that was never
  // resumed ends without running Execute.
  virtual ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  void Resume();
  // Called by the thread itself: sleeps until Resume. Called from another
  // thread, it takes effect the next time the thread calls CheckSuspend().
  void Suspend();
  bool Suspended() const;
  void Terminate();
  bool Terminated() const;
  // Waits until Execute has returned; serves Synchronize calls and the message
  // queue while waiting when called on the main thread. Returns ReturnValue.
  DWORD WaitFor();
  bool Finished() const;
  DWORD ThreadID() const;
  // The message of the exception that ended Execute; empty while it runs and
  // when it returned normally.
  std::string FatalException() const;

  bool FreeOnTerminate = false;
  int ReturnValue = 0;
  std::function<void(TThread*)> OnTerminate;  // runs on the main thread

 protected:
  virtual void Execute() = 0;
  // Runs fn on the main thread and waits (see messages.h).
  void Synchronize(const std::function<void()>& fn);
  // For threads that are suspended from outside: parks here when asked.
  void CheckSuspend();
  // Hands every message waiting in the calling thread's queue to
  // DispatchThreadMessage, oldest first (and makes the queue when there is
  // none yet).
  void DispatchThreadMessages();
  // One message of the thread's queue; none has a receiver here.
  virtual void DispatchThreadMessage(const TThreadMessage& Msg);

 private:
  struct State;
  std::shared_ptr<State> state_;
  static void Run(TThread* self, std::shared_ptr<State> state);
};

class TCriticalSection {
 public:
  void Enter() { m_.lock(); }
  void Leave() { m_.unlock(); }
  bool TryEnter() { return m_.try_lock(); }
  void Acquire() { Enter(); }
  void Release() { Leave(); }

 private:
  std::recursive_mutex m_;
};

enum class TWaitResult { wrSignaled, wrTimeout, wrAbandoned, wrError };

// Process-local event, manual- or auto-reset.
class TEvent {
 public:
  TEvent(bool manualReset, bool initialState);
  void SetEvent();
  void ResetEvent();
  TWaitResult WaitFor(DWORD timeoutMs);

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool manual_;
  bool set_;
};

// Re-entrant multi-read/exclusive-write lock. A thread may nest reads and
// writes; a thread that holds a read lock may take the write lock (upgrade):
// BeginWrite returns false when another writer got the lock in between, so
// what was read before may have changed.
class TMultiReadExclusiveWriteSynchronizer {
 public:
  TMultiReadExclusiveWriteSynchronizer();
  ~TMultiReadExclusiveWriteSynchronizer();
  void BeginRead();
  void EndRead();
  bool BeginWrite();
  void EndWrite();

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};
