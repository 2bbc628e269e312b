// kalvar-post: posts a window message to a window of another program of this
// user, found by its window class, as a setup or remote-control program does
// (e.g. the wizards' automatic "Weiter", 0x6543).
//
//   kalvar-post CLASS MESSAGE [WPARAM [LPARAM]]
//
// Numbers are decimal or 0x-hex. Exit status 0 when posted, 1 when no window
// of that class exists or the post failed, 2 for a wrong command line.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/messages/messages.h"
#include "platform/tool_options.h"

namespace {

bool ParseNumber(const char* text, unsigned long long max, unsigned long long& value) {
  if (!text || !*text || *text == '-') return false;
  errno = 0;
  char* end = nullptr;
  value = std::strtoull(text, &end, 0);
  return errno == 0 && end && *end == '\0' && value <= max;
}

}  // namespace

const char* const kUsage =
    "usage: kalvar-post CLASS MESSAGE [WPARAM [LPARAM]]\n       kalvar-post --help | --version\n";

int main(int argc, char** argv) {
  if (int rc = HandleToolOptions(argc, argv, "kalvar-post", kUsage); rc >= 0) return rc;
  if (argc < 3 || argc > 5) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  unsigned long long msg = 0, wParam = 0, lParam = 0;
  if (!ParseNumber(argv[2], 0xFFFFFFFFull, msg) ||
      (argc > 3 && !ParseNumber(argv[3], ~0ull, wParam)) ||
      (argc > 4 && !ParseNumber(argv[4], ~0ull, lParam))) {
    std::fprintf(stderr, "kalvar-post: MESSAGE, WPARAM and LPARAM must be numbers.\n");
    return 2;
  }
  const HWND wnd = FindWindow(argv[1]);
  if (!wnd) {
    std::fprintf(stderr, "kalvar-post: no window of class %s.\n", argv[1]);
    return 1;
  }
  if (!PostMessage(wnd, static_cast<UINT>(msg), static_cast<WPARAM>(wParam),
                   static_cast<LPARAM>(lParam))) {
    std::fprintf(stderr, "kalvar-post: the message could not be posted.\n");
    return 1;
  }
  return 0;
}
