#include "shell/kalvar_entry.h"

#include "platform/kernel/kernel.h"
#include "platform/messages/messages.h"

namespace {
// Held until the process ends, so that the semaphore disappears with it (also
// when the process is killed).
HANDLE g_semaphore = 0;
}  // namespace

bool KalvarClaimInstance() {
  HANDLE h = CreateSemaphore(0, 1, KalvarSemaphoreName);
  if (h && GetLastError() == static_cast<DWORD>(ERROR_ALREADY_EXISTS)) {
    CloseHandle(h);
    if (HWND wnd = FindWindow("TKV_HiddenMainForm")) PostMessage(wnd, WM_DIALER_SHOWINSTANCE, 0, 0);
    return false;
  }
  g_semaphore = h;
  return true;
}
