// The requests to the provider's scripts: every base-URL list of "Default.ini"
// is tried in its order until one server answers; the debug dump files of the
// requests; the life sign and the upload of the dial-in timing log of the
// online handler.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/win_inet_http.h"

class TOnlineJobContext;

// A client for one provider request: Progress as its progress callback,
// INTERNET_FLAG_RELOAD added, method "GET".
std::unique_ptr<tWinInetHttp> CreateProviderHttpClient(THttpProgressEvent Progress);
// One request with the server date captured; true for a result below 300 or 304.
bool RequestURL(tWinInetHttp& Client, const std::string& URL);
// Tries each base URL of the list (Path appended after one "/"; signed with Key
// when Sign is set) until one answers. Index and URL: the entry that answered,
// -1 and '' when none did; the client then holds the last server's result.
bool RequestFromURLListIndex(tWinInetHttp& Client, const std::vector<std::string>& URLList,
                             int& Index, bool Sign, const std::string& Key, const std::string& Path,
                             std::string& URL);
bool RequestFromURLList(tWinInetHttp& Client, const std::vector<std::string>& URLList, bool Sign,
                        const std::string& Key, const std::string& Path, std::string& URL);
// The tariff check of an account: its ID and password (blanks and line ends
// around them dropped) posted as a form to "tarifinfo" of the first server of
// RegURL that answers, signed with the installation's key. The client keeps
// its form header; URL as with RequestFromURLList.
void RequestTariffInfo(tWinInetHttp& Client, const std::vector<std::string>& RegURL,
                       const std::string& UserID, const std::string& Password, std::string& URL);
// With the "httpdebug" switch: Text saved as FileName in the program folder,
// each line (ended by CR, LF or CR LF) ended by CR LF, readable by the user
// only; otherwise nothing. Password values are blanked before they are written.
void WriteHttpDebugFile(const std::string& Text, const std::string& FileName);
// The line break of the dump texts: LF CR.
inline constexpr const char* kDumpLineBreak = "\n\r";
// A random value 0..999999 for the "&rand=" of a request.
int32_t RandomRequestValue();
// The program's version as four dot-separated numbers.
std::string ProgramVersionText();

// The queries of the online handler's own requests.
std::string BuildLoginCountQuery(TOnlineJobContext& Ctx);
std::string BuildDialinLogQuery(TOnlineJobContext& Ctx);
// The life sign ("LoginCount.html" or "DSLLoginCount.html").
void SendLifeSign(TOnlineJobContext& Ctx, bool Alive);
// The upload of the dial-in timing log ("DialinLog.html").
void SendDialinLog(TOnlineJobContext& Ctx);
