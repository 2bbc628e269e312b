// Plays the program's side of the autodial hand-over for the hook library's
// tests. A test puts it under the program's file name into a program folder
// beside a copy of the library (with a "Default.ini" that both read).
//
// Like the program it holds "KalvarSemaphore", publishes its window as
// "CurrentHandle" and answers the registered message
// "norlit-kalvar-autoconnectmsg" by setting "AutoDialConnect" or
// "AutoDialConnectFailed". How it answers comes from $FAKE_KALVAR_MODE:
//   dial      (default) dials the installation's entry through the system,
//             with the custom-dial option, and answers by the dial's result
//   decline   answers "AutoDialConnectFailed" at once (the user said no)
//   silent    never answers (a connection exists already)
//   nohandle  never publishes its window (stuck in its start-up checks)
//
// Into its program folder it writes "fake.pid" and appends to "fake.log" one
// line "start <working folder>|<arguments>" per start and one line
// "request" per request. It ends itself after two minutes at the latest.
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/dialer_defs.h"
#include "foundation/path_help.h"
#include "platform/kernel/kernel.h"
#include "platform/messages/messages.h"
#include "platform/ras/ras.h"

namespace {

void Append(const std::string& file, const std::string& line) {
  if (FILE* f = std::fopen(file.c_str(), "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

void Notify(bool success) {
  HANDLE h = OpenEvent(success ? "AutoDialConnect" : "AutoDialConnectFailed");
  if (!h) return;
  SetEvent(h);
  CloseHandle(h);
}

bool DialEntry() {
  RASDIALEXTENSIONS ext;
  ext.dwfOptions = RDEOPT_CustomDial;
  RASDIALPARAMS params;
  RasSetText(params.szEntryName, DefaultEntryName());
  RasSetText(params.szUserName, "kunde");
  RasSetText(params.szPassword, "geheim");
  HRASCONN h = 0;
  DWORD rc = RasDial(&ext, nullptr, &params, 0, nullptr, &h);
  if (rc && h) RasHangUp(h);
  return rc == 0;
}

}  // namespace

int main(int argc, char** argv) {
  alarm(120);
  // Whoever reads the starter's output must not wait for this program's end.
  int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    dup2(null, 1);
    close(null);
  }
  HANDLE sem = CreateSemaphore(0, 1, "KalvarSemaphore");
  if (sem && GetLastError() == static_cast<DWORD>(ERROR_ALREADY_EXISTS)) return 3;

  const std::string dir = GetProgramDir();
  const std::string log = dir + "fake.log";
  char cwd[PATH_MAX] = {};
  if (!getcwd(cwd, sizeof cwd)) cwd[0] = '\0';
  std::string args;
  for (int i = 1; i < argc; ++i) args += (i > 1 ? " " : "") + std::string(argv[i]);
  Append(log, std::string("start ") + cwd + "/|" + args);
  if (FILE* f = std::fopen((dir + "fake.pid").c_str(), "w")) {
    std::fprintf(f, "%d\n", static_cast<int>(getpid()));
    std::fclose(f);
  }

  const char* m = std::getenv("FAKE_KALVAR_MODE");
  const std::string mode = m && *m ? m : "dial";
  const UINT request = RegisterWindowMessage("norlit-kalvar-autoconnectmsg");
  HWND wnd = AllocateHWnd("TDialBas_Dialer", [&](UINT msg, WPARAM, LPARAM) -> LRESULT {
    if (msg != request) return 0;
    Append(log, "request");
    if (mode == "dial")
      Notify(DialEntry());
    else if (mode == "decline")
      Notify(false);
    return 0;
  });
  if (mode != "nohandle") TRegHandle().SetCurrentHandle(wnd);
  return RunMessageLoop();
}
