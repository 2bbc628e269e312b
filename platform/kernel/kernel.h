// Named kernel objects (semaphores, auto- and manual-reset events) shared by the
// processes of one user; an object exists while some process holds a handle to
// it and vanishes when its last holder closes it, ends or dies. Handles are
// per process. Also the millisecond tick and the clock, both injectable.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/runtime.h"  // the process and thread identifiers, the runtime folder
#include "platform/win_types.h"

// ReleaseSemaphore beyond the maximum count.
constexpr LONG ERROR_TOO_MANY_POSTS = 298;

// Creates or opens the named semaphore; GetLastError() is ERROR_ALREADY_EXISTS
// (183) when it existed (the handle is valid all the same), 0 otherwise. An
// empty name makes an unnamed, process-local semaphore. Names compare with
// case, as on Windows. A name that belongs to an event gives 0 and
// ERROR_INVALID_HANDLE (and the other way round for CreateEvent).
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
// With waitAll the objects are taken together once all are signalled. On the
// main thread these waits serve pending sends and Synchronize calls.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, bool waitAll, DWORD timeoutMs);

// Milliseconds since the system start, wrapping at 2^32 (GetTickCount).
DWORD GetTickCount();
// The multimedia timer (timeGetTime): the same tick source.
DWORD timeGetTime();
// On the main thread it serves pending sends and Synchronize calls meanwhile.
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
