/*
 * Sends the provider's scripts their requests and records how they went. A request walks a list of
 * base URLs until one answers acceptably; callers then read the URL that worked and the client's
 * result code. The life sign and the dial-in log build a query from the job context, append it to
 * a script name, time the call, log it and pass the reply to a dump file. Dumps are written only
 * while HTTP debugging is on, with password values blanked first. Both senders log a
 * std::exception instead of passing it on.
 */
#include "services/provider_requests.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <random>

#include "foundation/bs_utils.h"
#include "foundation/dialer_defs.h"
#include "foundation/dialer_exceptions.h"
#include "foundation/http_app.h"
#include "foundation/log_file_thread.h"
#include "foundation/path_help.h"
#include "foundation/str_help.h"
#include "foundation/sys_utils.h"
#include "foundation/text_db_client.h"
#include "foundation/version_hdl.h"
#include "platform/kernel/kernel.h"
#include "platform/temp_files.h"
#include "services/online_job_context.h"
#include "services/provider_downloads.h"

namespace {

const TTextDBLookup GetText(84);

// Values of these keys never reach a dump file.
bool IsPasswordKey(const std::string& key) {
  const std::string k = LowerCase(key);
  return k == "passwort" || k == "passwd" || k == "password" || k == "pass" || k == "pw";
}

// Blanks the value of every password key in "key=value" runs (query, form
// and line texts alike). A password's value runs to the end of its line: a
// typed one may hold "&" itself, and no piece of it may stay.
std::string RedactPasswords(const std::string& text) {
  // Each pass copies the text up to and including one "=", then its value or "***". Example:
  // "a=1&passwort=x&y" becomes "a=1&passwort=***", because the secret value does not end at "&".
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t eq = text.find('=', i);
    if (eq == std::string::npos) break;
    // The key is found by walking back from "=" over letters, digits and "_". It stops at i, so
    // text already copied is never taken for part of a key.
    size_t keyStart = eq;
    while (keyStart > i && (std::isalnum(static_cast<unsigned char>(text[keyStart - 1])) ||
                            text[keyStart - 1] == '_'))
      --keyStart;
    const bool secret = IsPasswordKey(text.substr(keyStart, eq - keyStart));
    size_t valueEnd = text.find_first_of(secret ? "\r\n" : "&\r\n", eq + 1);
    if (valueEnd == std::string::npos) valueEnd = text.size();
    out.append(text, i, eq + 1 - i);
    // An empty password stays empty, so the dump still shows that none was given.
    if (secret && valueEnd > eq + 1)
      out += "***";
    else
      out.append(text, eq + 1, valueEnd - eq - 1);
    i = valueEnd;
  }
  out.append(text, i, std::string::npos);
  return out;
}

std::string TrimBlanks(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// The text is still raw here; passwords are blanked later, in WriteHttpDebugFile. The URL is empty
// when no entry of the list answered.
std::string ReplyRecord(const std::string& url, tWinInetHttp& client) {
  const std::string br = kDumpLineBreak;
  return "URL: " + url + br + "Zeit: " + DateTimeToText(Now()) + br +
         "Errorcode: " + std::to_string(client.ResultCode) + br +
         "Errormsg: " + client.GetErrorText() + br + "Body: " + br + client.GetResponseText();
}

}  // namespace

std::unique_ptr<tWinInetHttp> CreateProviderHttpClient(THttpProgressEvent Progress) {
  auto client = std::make_unique<tWinInetHttp>();
  client->OnProgress = std::move(Progress);
  client->RequestFlags |= INTERNET_FLAG_RELOAD;
  client->Method = "GET";
  return client;
}

bool RequestURL(tWinInetHttp& Client, const std::string& URL) {
  // Set again for clients that were not made by CreateProviderHttpClient; the flag asks for a
  // fresh reply instead of a cached one.
  Client.RequestFlags |= INTERNET_FLAG_RELOAD;
  Client.Request(URL, true);
  // 304 (not modified) counts as success: the server was reached and the caller's copy is still
  // current.
  return Client.ResultCode < 300 || Client.ResultCode == 304;
}

// Stops at the first URL that succeeds and gives its position in Index. When all fail, or the list
// is empty, Index is -1 and URL is empty; after failures Client still holds the last attempt's
// result.
bool RequestFromURLListIndex(tWinInetHttp& Client, const std::vector<std::string>& URLList,
                             int& Index, bool Sign, const std::string& Key, const std::string& Path,
                             std::string& URL) {
  Index = -1;
  bool ok = false;
  for (size_t i = 0; i < URLList.size() && !ok; ++i) {
    URL = URLList[i];
    if (!Path.empty()) URL = IncludeSlash(URL) + Path;
    // Signed last, so that SignUrl gets the URL with its path and query already appended.
    if (Sign) URL = tWinInetHttp::SignUrl(URL, Key);
    ok = RequestURL(Client, URL);
    if (ok) Index = static_cast<int>(i);
  }
  if (!ok) URL.clear();
  return ok;
}

bool RequestFromURLList(tWinInetHttp& Client, const std::vector<std::string>& URLList, bool Sign,
                        const std::string& Key, const std::string& Path, std::string& URL) {
  int index = -1;
  return RequestFromURLListIndex(Client, URLList, index, Sign, Key, Path, URL);
}

// Leaves Client set to POST with one more header, so it expects a client made for this request.
// The list's result is not returned: an empty URL afterwards means that no server accepted.
void RequestTariffInfo(tWinInetHttp& Client, const std::vector<std::string>& RegURL,
                       const std::string& UserID, const std::string& Password, std::string& URL) {
  Client.Method = "POST";
  Client.RequestHeaders.push_back("Content-Type: application/x-www-form-urlencoded");
  Client.SetRequestData("username=" + HTTPEncode(TrimBlanks(UserID)) +
                        "&passwort=" + HTTPEncode(TrimBlanks(Password)));
  RequestFromURLList(Client, RegURL, true, cDialDef_AuthKey(), "tarifinfo?", URL);
}

void WriteHttpDebugFile(const std::string& Text, const std::string& FileName) {
  if (!HttpDebugEnabled) return;
  const std::string safe = RedactPasswords(Text);
  std::string out;
  out.reserve(safe.size() + 16);
  // Brings CR, LF and CR LF all to CR LF: "a\rb\nc" becomes three lines, each properly ended.
  for (size_t i = 0; i < safe.size(); ++i) {
    const char c = safe[i];
    if (c == '\r') {
      if (i + 1 < safe.size() && safe[i + 1] == '\n') ++i;
      out += "\r\n";
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  // The size test comes first because size() - 2 would wrap around for a shorter text. An empty
  // text yields a single line end.
  if (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0) out += "\r\n";
  // A fresh file each time, readable by the user only. The temporary name is
  // unique to this write and names its process, so what a killed run left is
  // found and cleared here.
  const std::string name = GetProgramFileName(FileName);
  RemoveStaleTempFiles(name);
  std::string tmp;
  const int fd = CreateTempFileFor(name, tmp, 0600);
  if (fd < 0) return;
  const bool written = WriteAll(fd, out) && fchmod(fd, 0600) == 0;
  close(fd);
  // The rename puts the finished file in place of the old dump in one step; after a failed write
  // the old dump stays and the temporary file goes.
  if (!written || std::rename(tmp.c_str(), name.c_str()) != 0) unlink(tmp.c_str());
}

int32_t RandomRequestValue() {
  // One generator per thread, since std::mt19937 must not be used by several threads at once
  // without a lock. Both bounds, 0 and 999999, can occur.
  thread_local std::mt19937 gen{std::random_device{}()};
  return std::uniform_int_distribution<int32_t>(0, 999999)(gen);
}

std::string ProgramVersionText() {
  int a = 0, b = 0, c = 0, d = 0;
  // On Linux this path leads to the running executable, wherever it was started from.
  GetFileVersion("/proc/self/exe", a, b, c, d);
  return std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c) + "." +
         std::to_string(d);
}

// Starts with "?" so that callers can append it directly to a script name. Texts are encoded,
// while numbers need no encoding. The traffic values are the 32-bit counters and start again at 0
// after a wrap.
std::string BuildLoginCountQuery(TOnlineJobContext& Ctx) {
  const TOnlineConnectionData& c = Ctx.Connection();
  const TOnlineRunState& s = Ctx.State();
  return "?produktid=" + HTTPEncode(Ctx.User().TarifID) +
         "&provider=" + HTTPEncode(Ctx.Settings().DefaultIni()->Provider) +
         "&user=" + HTTPEncode(Ctx.User().ID) + "&ver=" + HTTPEncode(ProgramVersionText()) +
         "&dialtime=" + std::to_string(c.AverageDialTime) +
         "&trafficup=" + std::to_string(s.BytesSent) +
         "&trafficdown=" + std::to_string(s.BytesReceived) +
         "&radiustime=" + std::to_string(c.DialDuration);
}

// Leaves out DialinLogText, which SendDialinLog adds. In mode 2 the fixed value "dsl" stands in
// place of a number.
std::string BuildDialinLogQuery(TOnlineJobContext& Ctx) {
  const TOnlineConnectionData& c = Ctx.Connection();
  std::string q = "?provider=" + HTTPEncode(Ctx.Settings().DefaultIni()->Provider) +
                  "&ver=" + HTTPEncode(ProgramVersionText()) +
                  "&winver=" + HTTPEncode(GetOSVersionName()) + "&fu=" + HTTPEncode(c.FullUserName);
  if (GlobalDialerMode == 2)
    q += "&nr=dsl";
  else
    q += "&nr=" + HTTPEncode(c.Number);
  return q;
}

void SendLifeSign(TOnlineJobContext& Ctx, bool Alive) {
  std::unique_ptr<tWinInetHttp> client =
      CreateProviderHttpClient([&Ctx](tWinInetHttp* s) { return Ctx.ReportLifeSignProgress(s); });
  try {
    const TOnlineConnectionData& c = Ctx.Connection();
    // Read once, so that the query's fields and the script name chosen below belong to the same
    // mode even if the global changes in between. Any mode other than 0, 1 or 2 sends nothing.
    const int mode = GlobalDialerMode;
    std::string query = BuildLoginCountQuery(Ctx);
    if (mode == 0 || mode == 1)
      query +=
          "&nummer=" + HTTPEncode(c.Number) + "&multi=" + HTTPEncode(std::to_string(c.MultiLink));
    else if (mode == 2)
      query += "&nummer=dsl&fulluser=" + HTTPEncode(c.FullUserName);
    if (!Alive) query += "&alive=false";
    query += "&rand=" + std::to_string(RandomRequestValue());
    const DWORD start = GetTickCount();
    std::string url;
    if (mode == 0 || mode == 1)
      RequestFromURLList(*client, Ctx.Settings().DefaultIni()->LoginCountURL, false, "",
                         "LoginCount.html" + query, url);
    else if (mode == 2)
      RequestFromURLList(*client, Ctx.Settings().DefaultIni()->LoginCountURL, false, "",
                         "DSLLoginCount.html" + query, url);
    else
      return;
    // The time covers all URLs tried. The unsigned difference stays right when the tick count
    // wraps: from 0xFFFFFFF0 to 0x10 gives 32 ms.
    WriteDebugLog(Ctx.Log(),
                  "Aufruf LoginCount - Dauer: " + std::to_string(GetTickCount() - start) +
                      "ms - Ergebnis: " + std::to_string(client->ResultCode));
    WriteHttpDebugFile(ReplyRecord(url, *client), "lifesignanswer.txt");
    if (client->ResultCode >= 300)
      WriteDebugLog(Ctx.Log(), Format(GetText(86), {std::to_string(client->ResultCode),
                                                    client->GetErrorText()}));
  } catch (const std::exception& E) {
    WriteLog(Ctx.Log(),
             std::string("Beim Versenden der 2-Minuten-Meldung ist ein Fehler aufgetreten: ") +
                 E.what());
  }
}

void SendDialinLog(TOnlineJobContext& Ctx) {
  if (Ctx.Connection().DialinLogText.empty()) {
    WriteDebugLog(Ctx.Log(), "SendDialinLog: DialinLog ist leer.");
    return;
  }
  std::unique_ptr<tWinInetHttp> client =
      CreateProviderHttpClient([&Ctx](tWinInetHttp* s) { return Ctx.ReportProgress(s); });
  try {
    // DialinLogText goes in unencoded because it is already a query fragment; encoding it would
    // turn its own "&" and "=" into data. The check for an empty text above keeps a bare "&" out
    // of the query.
    const std::string query = BuildDialinLogQuery(Ctx) + "&" + Ctx.Connection().DialinLogText +
                              "&rand=" + std::to_string(RandomRequestValue());
    const DWORD start = GetTickCount();
    std::string url;
    RequestFromURLList(*client, Ctx.Settings().DefaultIni()->DialInLogURL, false, "",
                       "DialinLog.html" + query, url);
    WriteDebugLog(Ctx.Log(),
                  "Aufruf SendDialinLog - Dauer: " + std::to_string(GetTickCount() - start) +
                      "ms - Ergebnis: " + std::to_string(client->ResultCode));
    WriteHttpDebugFile(ReplyRecord(url, *client), "DialinLog.txt");
    if (client->ResultCode >= 300)
      WriteDebugLog(Ctx.Log(), Format(GetText(86), {std::to_string(client->ResultCode),
                                                    client->GetErrorText()}));
  } catch (const std::exception& E) {
    WriteLog(Ctx.Log(),
             std::string("Beim Versenden des Einwahllogs ist ein Fehler aufgetreten: ") + E.what());
  }
}
