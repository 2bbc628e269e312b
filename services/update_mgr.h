// The updater: finds out whether the provider offers a newer build of the
// program, downloads the installer and starts it. Its state lives in the
// registry, HKCU "software\Tessaly\update\<program>", where the installer (a
// program of its own) finds where the program and the downloaded file are.
// Every step returns a status code instead of raising; the last one is kept
// as the value "Status".
//
// The installer is started only when its signature (fetched beside it as
// "<installer>.sig", see services/update_signature.h) verifies against the
// installation's trust anchor and its signed statement names this installer
// and a build newer than the running one. The verified bytes are written
// afresh, exclusively and with mode 0700, into a private folder on a file
// system that allows programs to run (services/update_run.h), and that very
// file is started, so nothing can swap it between check and start.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/win_inet_http.h"
#include "services/update_run.h"

// Status codes (registry "Status"; texts by GetUpdateStatusText). HTTP status
// codes and the client's own codes pass through as status as well.
constexpr int32_t UPD_SUCCESS = 0;
constexpr int32_t UPD_CANCELLED = 1;
constexpr int32_t UPD_KEY_NOT_FOUND = 2;
constexpr int32_t UPD_NO_UPDATE = 3;
constexpr int32_t UPD_UPDATE = 4;
constexpr int32_t UPD_FORCED_UPDATE = 5;
constexpr int32_t UPD_DOWNLOADED = 6;
constexpr int32_t UPD_INSTALLER_STARTED = 7;
constexpr int32_t UPD_UNKNOWN_ERROR = 100;
constexpr int32_t UPD_NO_WININET = 101;
constexpr int32_t UPD_EMPTY_REPLY = 102;
constexpr int32_t UPD_NO_OWN_VERSION = 103;
constexpr int32_t UPD_NO_SERVER_VERSION = 104;
constexpr int32_t UPD_NOT_SAVED = 105;
constexpr int32_t UPD_REGISTRY_ERROR = 106;
constexpr int32_t UPD_FILE_NOT_FOUND = 107;
constexpr int32_t UPD_NOT_STARTED = 108;

// The registry key of a program's update state (below HKEY_CURRENT_USER).
std::string UpdateRegistryKey(const std::string& Program);

// Value := the string value Name ('' when absent); 0. Key absent: 2. Read
// error: 106 (Value '').
int32_t ReadUpdateValue(const std::string& Program, const std::string& Name, std::string& Value);
// Writes the string, creating the key; 0. Key not opened: 100. Write error: 106.
int32_t WriteUpdateValue(const std::string& Program, const std::string& Name,
                         const std::string& Value);
// "Status", then "RemoteFile", then "ExePath", each only while the writes
// before succeeded; the first non-zero result or 0.
int32_t WriteUpdateState(const std::string& Program, int32_t Status, const std::string& RemoteFile,
                         const std::string& ExePath);

// The full path of the running program as the installer is told it: the
// program folder and the executable's name.
std::string UpdateExePath();

// Asks the servers for "<program>.upi" (lower case): below Folder of each base
// URL of URLList in turn, or only below the registry's "TestServer" when set.
// Compares its "build" with the own build (LocalInfoFile's "build" when a file
// is named, else the fourth part of the program file's version) and writes the
// state. 3 no newer build, 4 update, 5 compulsory update, or an error code.
// ServerURL: the base URL that answered (TestServer; '' when none did);
// ErrorText: the client's text for an error code. Both may be null.
int32_t CheckForUpdate(tWinInetHttp& Client, const std::string& Program,
                       const std::vector<std::string>& URLList, const std::string& Folder,
                       std::string* ServerURL, std::string* ErrorText,
                       const std::string& LocalInfoFile = "");

// Downloads the installer named by "RemoteFile" and its signature from
// ServerFolderURL (or TestServer) into a new temporary file ("LocalFile"; the
// signature beside it with ".sig" appended); the download it replaces is
// removed. 6 when downloaded; 12017 when Progress cancelled; else an error
// code.
int32_t DownloadUpdate(const std::string& Program, const std::string& ServerFolderURL,
                       THttpProgressEvent Progress);

// Checks the signature of "LocalFile" and its statement against "RemoteFile"
// and the own build, and starts the verified installer (with "/s" as its own
// argument when Silent), after setting "NoExitMsg" to "True" when asked. 7
// when started; 107 when the file is gone; 108 when the check failed or the
// installer did not start. Detail, when given, says why (for the
// log).
int32_t InstallUpdate(const std::string& Program, bool Silent, bool NoExitMsg,
                      std::string* Detail = nullptr);

// The text of a status code (directory 50); other codes in decimal.
std::string GetUpdateStatusText(int32_t Code);
