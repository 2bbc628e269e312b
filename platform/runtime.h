// Who is calling, and where the platform layer keeps what the processes of
// one user share: the ground beneath the messages, the kernel objects and the
// threads, none of which it calls.
#pragma once
#include <string>

#include "platform/win_types.h"

// The identifier of the calling process and thread.
DWORD GetCurrentProcessId();
DWORD GetCurrentThreadId();

// The user's private runtime folder of the platform layer, or a sub-folder of
// it: "$XDG_RUNTIME_DIR/kalvar", else "/tmp/kalvar-<uid>", created with mode
// 0700 and accepted only when it is a real folder owned by the user and closed
// to others. Empty when no such folder can be had.
std::string PrivateRuntimeDir(const std::string& sub = "");
