// Starting a program. Command lines are split into arguments the way Windows
// splits them and started directly, never through a shell.
#pragma once
#include <cstdint>
#include <string>

#include "platform/win_types.h"

struct Tsk_TProcessGroup {
  std::string Command;
  std::string Parameters;
  std::string Directory;  // the working folder; the current one when empty
  int32_t ProcessCount = 0;
  DWORD ProcessIds[256] = {};
  HANDLE ProcessHandles[256] = {};
  HANDLE ThreadHandles[256] = {};  // Linux has no thread handle: always 0
};

// Starts one process and fills the first entry of the group. When Parameters
// is not empty, Command is the program and Parameters its arguments; when it
// is empty, Command is the whole command line (program and arguments). With
// CloseHandles the handles are closed at once and stored as 0; otherwise the
// caller waits on and closes ProcessHandles[0]. Returns whether it started.
bool StartProcessEx(Tsk_TProcessGroup& group, bool closeHandles);
// StartProcessEx with the handles closed.
bool StartProcess(Tsk_TProcessGroup& group);
