// Window handles and window messages. A handle is a 32-bit value, unique across
// the processes of one user; a handle belongs to the main thread of its
// process, and its procedure runs there. Posts are FIFO per receiver; a post to
// 0 or to a gone handle is a harmless no-op. SendMessage from another thread
// blocks until the main thread has run it; every wait on the main thread
// (ProcessMessages, modal loops, the platform's own waits) serves pending sends
// and Synchronize calls. Posts to a handle of another process of the same user
// travel over a Unix socket in the user's private runtime folder.
#pragma once
#include <functional>
#include <string>

#include "platform/win_types.h"

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_USER = 0x0400;

// A message procedure. It runs on the main thread of the handle's process.
using WindowProc = std::function<LRESULT(UINT msg, WPARAM wParam, LPARAM lParam)>;

// Creates a window handle of the given class (and caption) on the calling
// thread, which becomes (or must be) the main thread of the process.
HWND AllocateHWnd(const std::string& className, WindowProc proc, const std::string& caption = "");
// Destroys a handle; later posts to it are dropped, a send returns 0.
void DeallocateHWnd(HWND wnd);
BOOL IsWindow(HWND wnd);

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
// Synchronize call; returns at once when none is pending. Under Qt it also
// processes the Qt events (QCoreApplication::processEvents).
void ProcessMessages();
// Waits up to timeoutMs for something to process, then processes it. Returns
// false on time-out.
bool WaitAndProcessMessages(DWORD timeoutMs);
// Runs fn on the main thread and waits for it; on the main thread it runs at once.
void Synchronize(const std::function<void()>& fn);
// Queues fn to run on the main thread without waiting.
void Queue(const std::function<void()>& fn);

// The thread that owns the handles of this process (the first that created one,
// or the one named here).
void SetMainThread();
bool IsMainThread();

// Quit request for the headless loop (RunMessageLoop returns).
void PostQuitMessage(int exitCode);
int RunMessageLoop();

// The seam through which an event loop (Qt's) drives the queue: the layer
// calls Wake() from any thread when something is queued for the main thread;
// the pump then calls ProcessMessages() on the main thread. ProcessEvents runs
// the pump's own pending events (it is called by ProcessMessages).
class MessagePump {
 public:
  virtual ~MessagePump() = default;
  virtual void Wake() = 0;
  virtual void ProcessEvents() = 0;
};
void SetMessagePump(MessagePump* pump);
