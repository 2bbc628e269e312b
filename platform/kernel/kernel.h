// Named kernel objects (semaphores, auto- and manual-reset events) shared by the
// processes of one user; an object exists while some process holds a handle to
// it and vanishes when its last holder closes it, ends or dies. Handles are
// per process. Also the millisecond tick and the clock, both injectable.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/win_types.h"

// Creates or opens the named semaphore; GetLastError() is ERROR_ALREADY_EXISTS
// (183) when it existed (the handle is valid all the same), 0 otherwise. An
// empty name makes an unnamed, process-local semaphore.
HANDLE CreateSemaphore(LONG initialCount, LONG maximumCount, const std::string& name);
BOOL ReleaseSemaphore(HANDLE sem, LONG releaseCount, LONG* previousCount);

HANDLE CreateEvent(bool manualReset, bool initialState, const std::string& name);
// 0 and ERROR_FILE_NOT_FOUND when no event of that name exists.
HANDLE OpenEvent(const std::string& name);
BOOL SetEvent(HANDLE ev);
BOOL ResetEvent(HANDLE ev);

BOOL CloseHandle(HANDLE h);
DWORD WaitForSingleObject(HANDLE h, DWORD timeoutMs);
// Wait for any (waitAll false) of the objects: WAIT_OBJECT_0 + index, WAIT_TIMEOUT.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, bool waitAll, DWORD timeoutMs);

// Milliseconds since the system start, wrapping at 2^32 (GetTickCount).
DWORD GetTickCount();
// The multimedia timer (timeGetTime): the same tick source.
DWORD timeGetTime();
void Sleep(DWORD ms);
// The current local date-time as days since 30 Dec 1899 (fraction = time of day).
double Now();

// Test seam: replaces the tick and the clock of the whole process (both may be
// null to restore the real ones).
struct Clock {
  std::function<DWORD()> tick;
  std::function<double()> now;
};
void SetClock(const Clock& clock);
void ResetClock();

// The identifier of the calling process and thread.
DWORD GetCurrentProcessId();
DWORD GetCurrentThreadId();
