// Processes, documents, sounds and the facts about "Windows" that the program
// asks for: process start from a Windows command line (split into argv the way
// Windows splits it, never through a shell), opening a URL or document with
// xdg-open (one argument), the default browser and mail program, WAV playback,
// the autostart entry that stands for the "Run" value, and the Windows version
// this platform reports.
#pragma once
#include <string>
#include <vector>

#include "platform/win_types.h"

// Splits a Windows command line into arguments (CommandLineToArgvW rules:
// quotes group, backslashes before a quote escape it). The first part is the
// program: it ends at the closing quote or the first blank, and backslashes in
// it are plain characters.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);
// Splits the arguments that follow the program (every part by the argument
// rules), e.g. the parameters handed to a program started by name.
std::vector<std::string> SplitArguments(const std::string& arguments);
// Quotes one argument so that SplitArguments (and SplitCommandLine, for every
// part after the program) gives it back unchanged.
std::string QuoteArgument(const std::string& arg);

// The error of a start in a folder that does not exist.
constexpr DWORD ERROR_DIRECTORY = 267;
// The error of a start of a file that the system cannot run.
constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;

struct ProcessInfo {
  DWORD processId = 0;
  HANDLE process = 0;  // wait with WaitForSingleObject, close with CloseHandle
};
// Starts argv[0] with the given arguments in the given folder (the current one
// when empty). A program name without "/" is looked up in PATH; a relative path
// counts from the caller's folder. The new process inherits no descriptors but
// 0, 1 and 2 and runs in a process group of its own. On failure returns false
// and sets GetLastError (2 not found, 5 not executable, 193 not a program the
// system can run, 267 no such folder). When keepHandle is false the handle is
// not returned and the process is reaped when it ends. info may be null.
bool StartProcessArgv(const std::vector<std::string>& argv, const std::string& directory,
                      ProcessInfo* info, bool keepHandle);
// The exit code of a process started with keepHandle (STILL_ACTIVE 259 while
// it runs; 128 + the signal number when a signal ended it).
bool GetExitCodeProcess(HANDLE process, DWORD* exitCode);
constexpr DWORD STILL_ACTIVE = 259;

// Process handles lie in a range of their own (kProcessHandleBase and above,
// within 32 bits) beside the kernel's handles: the kernel's WaitForSingleObject
// and CloseHandle hand every handle for which IsProcessHandle holds to these.
constexpr HANDLE kProcessHandleBase = 0x50000000;
bool IsProcessHandle(HANDLE h);
// WAIT_OBJECT_0 once the process has ended, WAIT_TIMEOUT, or WAIT_FAILED for
// an unknown handle.
DWORD WaitForProcess(HANDLE process, DWORD timeoutMs);
// Forgets the handle; a process still running is reaped when it ends.
bool CloseProcessHandle(HANDLE process);

// Opens a URL or a document with the desktop's handler (xdg-open, or the
// program named by $KALVAR_OPENER for tests). Returns false when it could not
// be started.
bool ShellOpen(const std::string& target);
// The command of the default browser and of the default mail program, in the
// form Windows registers it: the program's quoted full path, its arguments,
// and "%1" where the URL goes; empty when none is known or its program is
// missing. The browser is the handler of http links that the mimeapps.list
// files name (XDG order), else the one xdg-settings names; without one, the
// first usable command of $BROWSER, then x-www-browser, then xdg-open from PATH.
// The mail program is the desktop's handler of mailto: links.
std::string DefaultBrowserCommand();
std::string DefaultMailCommand();
// The name of the default mail program (the Name of its desktop entry).
std::string DefaultMailName();
// Plays a WAV file asynchronously (through the player named by $KALVAR_PLAYER,
// else aplay/paplay when present). False when the file is missing or no player.
bool PlayWaveFile(const std::string& path);

// The XDG autostart entry that stands for the "Run" value of the given name
// ($XDG_CONFIG_HOME/autostart/<name>.desktop): the command line or empty when
// there is none. Setting an empty command line removes the entry; a name that
// is not a plain file name is refused. Remove is true when no entry is left.
std::string GetAutostartCommand(const std::string& name);
bool SetAutostartCommand(const std::string& name, const std::string& commandLine);
bool RemoveAutostartCommand(const std::string& name);

// The Windows version this platform reports: from $KALVAR_WINVER ("NT 5.1",
// "9x 4.10", "NT 6.0" ...), else the value set here, else Windows XP (NT 5.1).
struct WindowsVersion {
  bool nt = true;
  DWORD major = 5;
  DWORD minor = 1;
  DWORD build = 2600;
};
WindowsVersion GetWindowsVersion();
void SetWindowsVersion(const WindowsVersion& v);
void ResetWindowsVersion();

// The system's temporary folder with a trailing "/".
std::string GetTempFolder();
// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute
// path, else ~/.config; without a trailing "/".
std::string GetConfigFolder();
