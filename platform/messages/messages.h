// Window handles and window messages. A handle is a 32-bit value, unique across
// the processes of one user; a handle belongs to the main thread of its
// process, and its procedure runs there. Posts are FIFO per receiver; a post to
// 0 or to a gone handle is a harmless no-op. SendMessage from another thread
// blocks until the main thread has run it; every wait on the main thread
// (ProcessMessages, modal loops, the platform's own waits) serves pending sends
// and Synchronize calls. Posts to a handle of another process of the same user
// travel over a Unix socket in the user's private runtime folder.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/win_types.h"

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUERYENDSESSION = 0x0011;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_TIMER = 0x0113;
// Sent to a window when the user starts and ends moving or resizing it.
constexpr UINT WM_ENTERSIZEMOVE = 0x0231;
constexpr UINT WM_EXITSIZEMOVE = 0x0232;
constexpr UINT WM_USER = 0x0400;

// A message procedure. It runs on the main thread of the handle's process.
using WindowProc = std::function<LRESULT(UINT msg, WPARAM wParam, LPARAM lParam)>;

// Creates a window handle of the given class (and caption) on the calling
// thread, which becomes (or must be) the main thread of the process.
HWND AllocateHWnd(const std::string& className, WindowProc proc, const std::string& caption = "");
// Destroys a handle; later posts to it are dropped, a send returns 0.
void DeallocateHWnd(HWND wnd);
BOOL IsWindow(HWND wnd);

// TRUE when queued (a post to 0 goes nowhere and is TRUE too); FALSE and
// ERROR_INVALID_WINDOW_HANDLE for a handle that is gone. Sends from other
// threads are served before the posts that wait.
BOOL PostMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Same process only; a send to a handle of another process returns 0 and sets
// ERROR_ACCESS_DENIED (the program never sends across processes).
LRESULT SendMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
// The same number (0xC000..0xFFFF) in every process of the user for one name,
// compared without case.
UINT RegisterWindowMessage(const std::string& name);
// The first live window of that class (and caption, when not empty) of any
// process of the user; 0 when none.
HWND FindWindow(const std::string& className, const std::string& caption = "");

// Runs, on the main thread, every pending posted message, send and
// Synchronize call (also those that arrive meanwhile); returns at once when
// none is pending. Under Qt it also processes the Qt events
// (QCoreApplication::processEvents). On another thread it does nothing.
// An exception thrown by the procedure of a posted message or by a queued
// call leaves ProcessMessages; the rest stays queued.
void ProcessMessages();
// Waits up to timeoutMs for something to process, then processes it. Returns
// false on time-out. On another thread it only waits and returns false.
bool WaitAndProcessMessages(DWORD timeoutMs);
// Runs fn on the main thread and waits for it; on the main thread it runs at once.
// An exception thrown by fn is raised again in the calling thread (so is one
// thrown by the procedure of a SendMessage from another thread).
void Synchronize(const std::function<void()>& fn);
// Queues fn to run on the main thread without waiting.
void Queue(const std::function<void()>& fn);

// Runs fn on the main thread once `at` has come, as a posted item (behind
// the posts already queued then). Until then nothing is queued and no thread
// is woken for it: the main thread's own wait (the pump's or the layer's)
// ends at that time. Returns an identifier for CancelQueuedAt, never 0.
using MainClock = std::chrono::steady_clock;
uint64_t QueueAt(MainClock::time_point at, const std::function<void()>& fn);
// Drops a QueueAt call that has not become due yet; false when there was none.
bool CancelQueuedAt(uint64_t id);

// The thread that owns the handles of this process: the thread that loaded
// the platform library (the process's first thread), or the one named here.
void SetMainThread();
bool IsMainThread();

// Quit request for the headless loop (RunMessageLoop returns).
void PostQuitMessage(int exitCode);
int RunMessageLoop();

// The seam through which an event loop (Qt's) drives the queue: the layer
// calls Wake() from any thread when something is queued for the main thread;
// the pump then calls DispatchMessages() on the main thread. ProcessEvents runs
// the pump's own pending events (it is called by ProcessMessages, never from
// inside itself).
class MessagePump {
 public:
  virtual ~MessagePump() = default;
  virtual void Wake() = 0;
  virtual void ProcessEvents() = 0;
  // Called on the main thread with the earliest time a QueueAt call becomes
  // due (time_point::max(): none); the pump calls DispatchMessages on the main
  // thread once that time has come, without waking another thread for it.
  virtual void WakeAt(MainClock::time_point at) = 0;
};
// Installs the pump (null removes it); what is already queued wakes it at once.
void SetMessagePump(MessagePump* pump);
// Runs the pending queue items as ProcessMessages does, without the pump's own
// events: what the pump calls when woken.
void DispatchMessages();

// For the platform layer's own waits (kernel objects, threads, Sleep).
// Runs the pending sends and Synchronize calls, not the posted messages; false
// when none ran or when not called on the main thread.
bool ServeSentMessages();
// Waits until done() holds or timeoutMs has passed and returns done()'s last
// answer. On the main thread it serves sends and Synchronize calls meanwhile,
// with withPosts also the posted messages (and the pump's events). Whoever
// changes what a done() looks at calls WakeWaiters() afterwards.
bool WaitServingMessages(const std::function<bool()>& done, DWORD timeoutMs, bool withPosts);
void WakeWaiters();
