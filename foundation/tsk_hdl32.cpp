#include "foundation/tsk_hdl32.h"

#include <vector>

#include "platform/shell/shell.h"

bool StartProcessEx(Tsk_TProcessGroup& group, bool closeHandles) {
  group.ProcessCount = 0;
  std::vector<std::string> argv;
  if (!group.Parameters.empty()) {
    // Windows hands such a program the parameters alone as its command line.
    // A Linux program reads its arguments from argv[1] on and expects its own
    // name in argv[0], so the program gets the parameters as its arguments and
    // Command in front as argv[0]; it sees no copy of its name among them.
    argv.push_back(group.Command);
    for (auto& a : SplitArguments(group.Parameters)) argv.push_back(std::move(a));
  } else {
    argv = SplitCommandLine(group.Command);
  }
  if (argv.empty() || argv[0].empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  ProcessInfo info;
  if (!StartProcessArgv(argv, group.Directory, &info, !closeHandles)) return false;
  group.ProcessCount = 1;
  group.ProcessIds[0] = info.processId;
  group.ProcessHandles[0] = closeHandles ? 0 : info.process;
  group.ThreadHandles[0] = 0;
  return true;
}

bool StartProcess(Tsk_TProcessGroup& group) { return StartProcessEx(group, true); }
