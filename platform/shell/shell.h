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
// quotes group, backslashes before a quote escape it).
std::vector<std::string> SplitCommandLine(const std::string& commandLine);
// Quotes one argument so that SplitCommandLine gives it back unchanged.
std::string QuoteArgument(const std::string& arg);

struct ProcessInfo {
  DWORD processId = 0;
  HANDLE process = 0;  // wait with WaitForSingleObject, close with CloseHandle
};
// Starts argv[0] with the given arguments in the given folder (the current one
// when empty). On failure returns false and sets GetLastError (2 not found, 5
// not executable). When keepHandle is false the handle is not returned.
bool StartProcessArgv(const std::vector<std::string>& argv, const std::string& directory,
                      ProcessInfo* info, bool keepHandle);
// The exit code of a process started with keepHandle (STILL_ACTIVE 259 while it runs).
bool GetExitCodeProcess(HANDLE process, DWORD* exitCode);
constexpr DWORD STILL_ACTIVE = 259;

// Opens a URL or a document with the desktop's handler (xdg-open, or the
// program named by $KALVAR_OPENER for tests). Returns false when it could not
// be started.
bool ShellOpen(const std::string& target);
// The command of the default browser and of the default mail program (from
// xdg-settings / the desktop's mime handlers); empty when none is known.
std::string DefaultBrowserCommand();
std::string DefaultMailCommand();
// Plays a WAV file asynchronously (through the player named by $KALVAR_PLAYER,
// else aplay/paplay when present). False when the file is missing or no player.
bool PlayWaveFile(const std::string& path);

// The XDG autostart entry that stands for the "Run" value of the given name:
// the command line or empty when there is none.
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
