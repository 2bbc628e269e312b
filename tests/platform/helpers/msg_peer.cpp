// A second process for the tests of messages and kernel objects. Every mode
// reports on standard output, one line per fact, so the test can follow it.
//
//   window <class> <peerClass> <messageName>
//       creates a window of <class>, prints "<handle> <message number> <peer>"
//       where peer is FindWindow(<peerClass>), posts (message, handle, 0) to the
//       peer, then answers every such message with (message, wParam,
//       lParam + 1000); WM_CLOSE ends it.
//   semaphore <name> | event <name>
//       creates the named object, prints GetLastError(), then waits to be killed.
//   wait <name> <ms>
//       creates the auto-reset event, prints "ready", waits, prints the result.
//   set <name>
//       opens the event, prints GetLastError(), sets it.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/kernel/kernel.h"
#include "platform/messages/messages.h"

namespace {

void Say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

int Window(const std::string& cls, const std::string& peerClass, const std::string& name) {
  UINT message = RegisterWindowMessage(name);
  HWND peer = FindWindow(peerClass);
  HWND self = AllocateHWnd(cls, [&](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    if (msg == message) PostMessage(peer, message, w, l + 1000);
    if (msg == WM_CLOSE) PostQuitMessage(0);
    return 0;
  });
  Say(std::to_string(self) + " " + std::to_string(message) + " " + std::to_string(peer));
  PostMessage(peer, message, self, 0);
  return RunMessageLoop();
}

int Hold(HANDLE h) {
  Say(std::to_string(h ? GetLastError() : 0xFFFFFFFFu));
  for (;;) Sleep(1000);
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "window" && argc == 5) return Window(argv[2], argv[3], argv[4]);
  if (mode == "semaphore" && argc == 3) return Hold(CreateSemaphore(0, 1, argv[2]));
  if (mode == "event" && argc == 3) return Hold(CreateEvent(false, false, argv[2]));
  if (mode == "wait" && argc == 4) {
    HANDLE h = CreateEvent(false, false, argv[2]);
    Say("ready");
    Say(std::to_string(WaitForSingleObject(h, static_cast<DWORD>(std::atoi(argv[3])))));
    return 0;
  }
  if (mode == "set" && argc == 3) {
    HANDLE h = OpenEvent(argv[2]);
    Say(std::to_string(GetLastError()));
    return h && SetEvent(h) ? 0 : 1;
  }
  std::fputs("usage: msg_peer window|semaphore|event|wait|set ...\n", stderr);
  return 2;
}
