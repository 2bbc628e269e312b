// Routines that several provider functions share: the coded dial-in user name,
// the evaluation of the sign-up server's XML reply, unpacking of downloaded
// archives, the login name out of a typed login, the default browser and mail
// program, and the version texts of Windows and the browser.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win_types.h"

class TStream;

// MD5 (RFC 1321) of the bytes: as 32 lower-case hexadecimal digits, and as the
// standard Base64 form of the 16 digest bytes.
std::string MD5HexL(const std::string& data);
std::string MD5Base64(const std::string& data);
std::string Base64Encode(const std::string& data);

// "(A" + 8 lower-case hex digits + ")" + User: the last 8 digits of the MD5 of
// the user name (in the Windows code page) XOR the option digits read as a
// binary number. A character of Options that is no decimal digit raises the
// conversion error (std::invalid_argument).
std::string EncodeUserName(const std::string& User, const std::string& Options);

// The sign-up server's reply: 1 product identifier found (ProductID set),
// 2 the server rejects only the login name or password (Message empty),
// 3 any other error or nothing usable (Message says which).
int EvaluateServerReply(const std::string& Reply, std::string& Message, std::string& ProductID);
// The same for the rest of a stream.
int EvaluateServerReply(TStream& Reply, std::string& Message, std::string& ProductID);

// What a downloaded archive may unpack to: the downloads (tables, FAQ, the
// sign-up's files) are small, so an archive beyond these is a broken or
// hostile one. The ratio bounds each entry's unpacked to its packed size;
// entries up to the ratio's floor may pack better (they cannot grow much).
constexpr uint64_t kUnzipMaxUnpackedSize = 64ull * 1024 * 1024;
constexpr uint64_t kUnzipMaxEntries = 10000;
constexpr uint64_t kUnzipMaxRatio = 100;
constexpr uint64_t kUnzipRatioFloor = 1024 * 1024;

// Unpacks a downloaded archive into its own folder. Everything is unpacked into
// a private staging folder first and moved into place only when the whole
// archive unpacked, so a failure leaves the files there untouched. An archive
// with an entry that is a link or whose name leaves the folder ("..", an
// absolute path) is refused, and so is one beyond the bounds above (checked
// on the sizes its directory gives before anything is unpacked; an entry
// that delivers more than its directory entry says fails the unpacking). The
// password is used when it is not empty.
bool UnzipFile(const std::string& ArchiveName, const std::string& Password);
// Only the entries named in ExpectedNames are unpacked (names compared without
// regard to case, written under the expected name); all of them must be there.
bool UnzipFile(const std::string& ArchiveName, const std::string& Password,
               const std::vector<std::string>& ExpectedNames);
// As UnzipFile, into DestDir; an empty ExpectedNames unpacks every entry.
// The staging folder is DestDir + "/" + kUnzipStagingName + the temporary
// name of the unpacking process (platform/temp_files.h); staging folders of
// gone processes are removed before the next unpacking into DestDir.
constexpr const char* kUnzipStagingName = ".unzip";
bool UnzipArchive(const std::string& ArchiveName, const std::string& Password,
                  const std::string& DestDir, const std::vector<std::string>& ExpectedNames);

// Drops everything up to and including the first "/", then everything from
// the first "@" on.
std::string ExtractUserName(const std::string& Login);
// The program of a command line: the quoted part when it starts with a double
// quote, otherwise everything up to the first double quote.
std::string ExtractProgramPath(const std::string& CommandLine);

// The command of the default browser (HKEY_CLASSES_ROOT http\shell\open\command)
// and the name of the default mail program (HKEY_LOCAL_MACHINE SOFTWARE\Clients\Mail);
// empty when unknown.
std::string GetDefaultBrowserCommand();
std::string GetDefaultMailClient();
// The browser version (HKEY_LOCAL_MACHINE Software\Microsoft\Internet Explorer,
// "Version"); empty when missing.
std::string GetIEVersion();
// Version := major + "." + minor; Build := the build number (0 on Windows 9x).
void GetWindowsVersionText(std::string& Version, DWORD& Build);
