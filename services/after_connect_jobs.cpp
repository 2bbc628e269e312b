/*
 * Runs four follow-up jobs against the provider once a connection is up. RunAfterConnectJobs walks
 * them in order; each job repeats one pass while that pass gives 2 and the connection lasts, then
 * reports whether the chain goes on. The passes for clock, table and tariff build a size-limited
 * client, send a request, write debug dumps and ask the user where a decision is needed. Failed
 * requests are logged and give 0, so an unreachable server does not stop the chain. A small
 * tokenizer and cursor read the server's date for the clock check.
 */
#include "services/after_connect_jobs.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/dialer_all_settings.h"
#include "engine/dialer_common_settings.h"
#include "engine/dialer_settings.h"
#include "foundation/dialer_defs.h"
#include "foundation/dialer_exceptions.h"
#include "foundation/dialer_utils.h"
#include "foundation/file_hdl.h"
#include "foundation/http_app.h"
#include "foundation/log_file_thread.h"
#include "foundation/path_help.h"
#include "foundation/str_help.h"
#include "foundation/sys_utils.h"
#include "foundation/text_db_client.h"
#include "foundation/win_inet_http.h"
#include "platform/kernel/kernel.h"
#include "platform/ui/ui.h"
#include "services/online_job_context.h"
#include "services/provider_downloads.h"
#include "services/provider_requests.h"
#include "services/tariff_descriptions.h"
#include "services/update_check.h"

namespace {

const TTextDBLookup GetText(84);

// What each reply may weigh: a request whose body grows beyond it is
// cancelled and counts as failed.
constexpr size_t kServerTimeLimit = 64 * 1024;
constexpr size_t kTariffReplyLimit = 1024 * 1024;
constexpr size_t kTariffFileLimit = 1024 * 1024;

// Date values count in days, so a difference of two of them can be compared with this fraction
// directly: 5 / 1440 is about 0.00347.
constexpr double kClockTolerance = 5.0 / (24 * 60);  // 5 minutes in days

// The cast back to DWORD keeps the difference right when the 32-bit tick counter wraps: a start of
// 0xFFFFFFF0 and a present value of 0x10 give 32 ms.
std::string Elapsed(TOnlineJobContext& Ctx, DWORD start) {
  return std::to_string(static_cast<DWORD>(Ctx.Tick() - start));
}

TDateTime UtcToLocal(TDateTime utc) { return LocalFromUnix(DateTimeToUnixUTC(utc)); }

// "ddmmyyyyhhnnss"
std::string VersionStamp(TDateTime value) {
  // Day and month come first: 6 November 1994, 08:49:37 becomes "06111994084937". Such stamps do
  // not sort by time as text. Milliseconds are decoded but left out.
  int y, mo, d, h, mi, s, ms;
  DecodeDateTime(value, y, mo, d, h, mi, s, ms);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d%02d%04d%02d%02d%02d", d, mo, y, h, mi, s);
  return buf;
}

// The jobs' client: the handler's progress, and a cancel once the body
// passes Limit.
std::unique_ptr<tWinInetHttp> CreateJobClient(TOnlineJobContext& Ctx, size_t Limit) {
  // The callback keeps a reference to Ctx, so the client must not outlive the context. The passes
  // hold it in a local unique_ptr, which ensures that.
  return CreateBoundedProviderClient(
      [&Ctx](tWinInetHttp* Sender) { return Ctx.ReportProgress(Sender); }, Limit);
}

// Without a line break find_first_of gives npos and substr takes the whole text. A text that
// starts with a break gives an empty string, which ParseHttpDate then rejects.
std::string FirstLine(const std::string& Text) {
  return Text.substr(0, Text.find_first_of("\r\n"));
}

// ------------------------------------------------------------ HTTP dates

struct Token {
  enum Kind { Word, Number, Char } kind;
  std::string text;
};

// Bytes beyond ASCII are letters too, so a weekday with an umlaut is one word.
bool IsLetter(unsigned char c) { return std::isalpha(c) || c >= 0x80; }

// Splits into runs of letters, runs of digits and single other characters; white space only
// separates. "06-Nov-94" gives 06, -, Nov, -, 94, and "1994GMT" gives a number and a word even
// without a blank.
std::vector<Token> Tokenize(const std::string& text) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < text.size()) {
    // The character functions are undefined for negative values, which a plain char holds for
    // bytes from 0x80 up where char is signed.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (std::isspace(c)) {
      ++i;
    } else if (IsLetter(c)) {
      size_t j = i;
      while (j < text.size() && IsLetter(static_cast<unsigned char>(text[j]))) ++j;
      out.push_back({Token::Word, text.substr(i, j - i)});
      i = j;
    } else if (std::isdigit(c)) {
      size_t j = i;
      while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
      out.push_back({Token::Number, text.substr(i, j - i)});
      i = j;
    } else {
      out.push_back({Token::Char, std::string(1, static_cast<char>(c))});
      ++i;
    }
  }
  return out;
}

// Only the three-letter English forms match, in either case: "NOV" gives 11, while "November"
// gives 0, which the reader treats as a failure.
int MonthOf(const std::string& word) {
  static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};
  const std::string w = LowerCase(word);
  for (int m = 0; m < 12; ++m)
    if (w == kMonths[m]) return m + 1;
  return 0;
}

// A cursor over the tokens. The reading methods either take what they expect and advance or throw
// through Fail; At and Skip just answer false, also at the end of the tokens. The text is held by
// reference for the error message, so it must outlive the reader.
class DateReader {
 public:
  explicit DateReader(const std::string& text) : text_(text), tokens_(Tokenize(text)) {}

  [[noreturn]] void Fail() const {
    // The text is whatever the server sent, perhaps a whole HTML page on one line, so the message
    // shows at most 64 bytes of it.
    const std::string shown = text_.size() > 64 ? text_.substr(0, 64) + "..." : text_;
    throw EHttpDateError("'" + shown + "' ist kein gültiges Datum und Uhrzeit");
  }
  bool At(Token::Kind kind, const char* text = nullptr) const {
    return pos_ < tokens_.size() && tokens_[pos_].kind == kind &&
           (!text || tokens_[pos_].text == text);
  }
  bool Skip(const char* ch) {
    if (!At(Token::Char, ch)) return false;
    ++pos_;
    return true;
  }
  const Token& Peek(size_t ahead = 0) const {
    static const Token kNone{Token::Char, ""};
    return pos_ + ahead < tokens_.size() ? tokens_[pos_ + ahead] : kNone;
  }
  int Number(size_t* digits = nullptr) {
    // At most four digits, which covers a year and keeps atoi within the range of int; "00008"
    // fails. The value itself is checked later, when the date is encoded.
    if (!At(Token::Number) || tokens_[pos_].text.size() > 4) Fail();
    if (digits) *digits = tokens_[pos_].text.size();
    return std::atoi(tokens_[pos_++].text.c_str());
  }
  int Month() {
    const int m = At(Token::Word) ? MonthOf(tokens_[pos_].text) : 0;
    if (m == 0) Fail();
    ++pos_;
    return m;
  }
  int Year(int currentYear) {
    size_t digits = 0;
    int y = Number(&digits);
    // With 2024 as the current year, "94" first becomes 2094, which is beyond 2074, and so ends as
    // 1994; "30" stays 2030. One or three digits are refused.
    if (digits == 2) {
      y += (currentYear / 100) * 100;
      if (y > currentYear + 50) y -= 100;
    } else if (digits != 4) {
      Fail();
    }
    return y;
  }
  // The results of Skip are not looked at, so the colons are optional; the three numbers are
  // required.
  void Time(int& h, int& n, int& s) {
    h = Number();
    Skip(":");
    n = Number();
    Skip(":");
    s = Number();
    if (s == 60) s = 59;  // a leap second
  }
  size_t Count() const { return tokens_.size(); }
  size_t pos_ = 0;

 private:
  const std::string& text_;
  std::vector<Token> tokens_;
};

}  // namespace

// Two token orders cover the three forms. "Sun, 06 Nov 1994 08:49:37 GMT" drops Sun and the comma,
// then meets a number and reads day, month, year, time. What follows the last field, such as GMT,
// stays unread.
TDateTime ParseHttpDate(const std::string& Text, int CurrentYear) {
  DateReader r(Text);
  // The weekday is not read, so a server that names it in its own language
  // ("So, 06 Nov 1994 ...") is understood as well; after a label ("Date: ...")
  // the weekday is the token that follows the colon.
  if (r.pos_ >= r.Count()) r.Fail();
  ++r.pos_;
  if (r.Skip(":")) {
    if (r.pos_ >= r.Count()) r.Fail();
    ++r.pos_;
  }
  r.Skip(",");
  int year, month, day, h, n, s;
  // After the weekday only the asctime form continues with a word, its month; the other two
  // continue with the day number. The optional comma must be gone by now or the test would see it
  // instead.
  if (r.At(Token::Word)) {
    // asctime: month, day, time, year
    month = r.Month();
    day = r.Number();
    r.Time(h, n, s);
    year = r.Year(CurrentYear);
  } else {
    day = r.Number();
    // Hyphens are optional on both sides of the month, which lets "06-Nov-94" and "06 Nov 1994"
    // share this branch.
    r.Skip("-");
    month = r.Month();
    r.Skip("-");
    year = r.Year(CurrentYear);
    r.Time(h, n, s);
  }
  TDateTime date = 0, time = 0;
  // The reader accepts any number of up to four digits, so a day such as 31 February or an hour of
  // 25 is first caught here.
  if (!TryEncodeDate(year, month, day, date) || !TryEncodeTime(h, n, s, 0, time)) r.Fail();
  return date + time;
}

// The current year matters only for two-digit years; it is taken in UTC, like the date being read.
TDateTime ParseHttpDate(const std::string& Text) {
  int y, m, d;
  DecodeDate(NowUTC(), y, m, d);
  return ParseHttpDate(Text, y);
}

// time_t holds whole seconds, so the conversion drops the fraction; the added difference brings it
// back. At UTC+1 a local 12:00:00.250 becomes 11:00:00 plus 0.250 s.
TDateTime NowUTC() {
  const TDateTime local = Now();
  const time_t t = UnixFromLocal(local);
  return UnixToDateTimeUTC(t) + (local - LocalFromUnix(t));
}

// ------------------------------------------------------------ update check

bool CheckUpdateJob(TOnlineJobContext& Ctx, int32_t& Result) {
  TOnlineRunState& state = Ctx.State();
  do {
    // The lambda works on Ctx and state by reference, and the loop condition reads UpdateResult
    // right after the call. Both rely on the lambda having finished when RunOnMainThread returns.
    Ctx.RunOnMainThread([&Ctx, &state] {
      try {
        state.UpdateResult = CheckForProgramUpdate(Ctx);
      } catch (const std::exception& E) {
        // The connection stays useful without the update check.
        state.UpdateResult = 0;
        WriteLog(Ctx.Log(), Format(GetText(74), {0, std::string(E.what())}));
      }
    });
  } while (state.UpdateResult == 2 && Ctx.Active());
  // A 2 left over here means the connection ended before the repeat. It is a request to this loop
  // and no code of the chain, so it becomes 0.
  Result = state.UpdateResult == 2 ? 0 : state.UpdateResult;
  return Result != 7;
}

// ------------------------------------------------------------ clock check

int32_t GetServerTime(TOnlineJobContext& Ctx) {
  // Stays 0 for failed requests, unreadable dates and a clock within tolerance. Only the user's
  // answer to the question changes it: Retry to 2, Abort or a closed box to 5.
  int32_t result = 0;
  Ctx.SetStatusText(GetText(80));
  std::unique_ptr<tWinInetHttp> client = CreateJobClient(Ctx, kServerTimeLimit);
  const std::string br = kDumpLineBreak;
  try {
    const DWORD start = Ctx.Tick();
    std::string url;
    RequestFromURLList(*client, Ctx.Settings().DefaultIni()->RegURL, false, "", "servertime", url);
    // Comes before ResultCode is first read, because a reply beyond the limit has to count as
    // failed in all the tests below.
    EnforceReplyLimit(*client, kServerTimeLimit);
    WriteDebugLog(Ctx.Log(), "Aufruf GetServerTime - Dauer: " + Elapsed(Ctx, start) +
                                 "ms - Ergebnis: " + std::to_string(client->ResultCode));
    WriteHttpDebugFile(url, "servertimefrage.txt");
    // After a hang-up the failure is expected, so the pass ends before an error is logged.
    if (!Ctx.Active()) return 0;
    if (client->ResultCode >= 300)
      WriteLog(Ctx.Log(),
               Format(GetText(37), {std::to_string(client->ResultCode), client->GetErrorText()}));
    std::string headers;
    for (const std::string& h : client->ResponseHeaders) headers += h + br;
    WriteHttpDebugFile("http-Ergebnis: " + client->GetErrorText() + br + "Headers: " + br +
                           headers + br + "Body: " + br + client->GetResponseText(),
                       "servertimeanswer.txt");
    // The return waits until the dump is written, so that the headers and body of a failed reply
    // can be looked at too.
    if (client->ResultCode >= 300) return 0;
    if (client->ServerDate == 0) {
      WriteLog(Ctx.Log(), GetText(76));
      return 0;
    }
    // A date that cannot be read gets its own log text here; left to the outer handler it would be
    // reported as a failed request together with the HTTP code.
    try {
      const TDateTime serverTime = ParseHttpDate(FirstLine(client->GetResponseText()));
      const TDateTime localNow = Now();
      const TDateTime utcNow = NowUTC();
      // The comparison uses the first line of the body and is made in UTC, so the computer's time
      // zone plays no part. fabs catches a clock that is slow as well as one that is fast.
      if (std::fabs(serverTime - utcNow) > kClockTolerance) {
        if (Ctx.Connection().NoClockMessage) {
          WriteLog(Ctx.Log(),
                   "Die Systemzeit auf dem Computer unterscheidet sich von der Zeit des "
                   "Anmeldeservers um mehr als 5 Minuten. Die Abweichung kann beim vorliegenden "
                   "Tarif ignoriert werden.");
        } else {
          WriteLog(Ctx.Log(), GetText(71));
          const std::string text =
              Format(GetText(70),
                     {DateTimeToText(localNow), DateTimeToText(UtcToLocal(client->ServerDate)),
                      DateTimeToText(client->ServerDate), DateTimeToText(utcNow)});
          // Ignore leaves the result at 0, so the chain continues with the next job; ignoring a
          // tariff problem in CheckTariff gives 3 instead and stops it.
          switch (Ctx.MessageBox(text, MB_ICONEXCLAMATION | MB_ABORTRETRYIGNORE)) {
            case IDRETRY: result = 2; break;
            case IDIGNORE: WriteLog(Ctx.Log(), GetText(38)); break;
            default:  // Abort, and the box that the hang-up closed
              result = 5;
          }
        }
      }
    } catch (const EHttpDateError&) {
      WriteLog(Ctx.Log(), GetText(83));
    }
  } catch (const std::exception& E) {
    // The client is declared outside the try block so that its result code is still there for the
    // message.
    WriteLog(Ctx.Log(), Format(GetText(37), {std::to_string(client->ResultCode), E.what()}));
  }
  return result;
}

// Counts the passes to tell a repeat from a first success: 0 at once stays 0, while 2 followed by
// 0 becomes 1 and makes the chain ask for a new ranking.
bool CheckServerTimeJob(TOnlineJobContext& Ctx, int32_t& Result) {
  int runs = 0;
  do {
    Result = GetServerTime(Ctx);
    ++runs;
  } while (Result == 2 && Ctx.Active());
  if (Result == 2)
    Result = 0;  // the connection ended meanwhile
  else if (runs > 1 && Result == 0)
    Result = 1;  // the clock was corrected: the tables' time windows read differently now
  return Result != 3 && Result != 5;
}

// ------------------------------------------------------------ dial-in table

std::string BuildDialInTableQuery(TOnlineJobContext& Ctx, const std::string& ArchiveName) {
  const TDateTime fileTime = GetFileDateTime(ArchiveName);
  // The text values are encoded because they stand in a URL, where a "&" inside one would start a
  // new parameter. The two version stamps are digits only and need no encoding.
  return "?produktid=" + HTTPEncode(Ctx.User().TarifID) +
         "&provider=" + HTTPEncode(Ctx.Settings().DefaultIni()->Provider) +
         "&user=" + HTTPEncode(Ctx.User().ID) + "&ver=" + HTTPEncode(ProgramVersionText()) +
         // The provider compares the archive's stamp with its own file dates, which are UTC.
         "&ttver=" + VersionStamp(fileTime) +
         "&intver=" + VersionStamp(Ctx.Connection().TableVersion);
}

int32_t AskDialInTableRetry(TOnlineJobContext& Ctx, const std::string& Text) {
  // The log entry comes before the box, which may stay open for long. A box closed without an
  // answer gives 4, which lets the chain go on, while Cancel gives 5 and stops it.
  WriteLog(Ctx.Log(), Text);
  switch (Ctx.MessageBox(Text, MB_ICONEXCLAMATION | MB_RETRYCANCEL)) {
    case IDRETRY: return 2;
    case IDCANCEL: return 5;
    default: return 4;
  }
}

// Gives 1 only after a table was installed. An unchanged table, a failed request or a hang-up
// gives 0 without a question; an empty, unusable or uninstallable archive asks the user and can
// give 2, 4 or 5.
int32_t DownloadDialInTable(TOnlineJobContext& Ctx) {
  int32_t result = 0;
  std::unique_ptr<tWinInetHttp> client = CreateJobClient(Ctx, kDialInArchiveLimit);
  const std::string folder = GetProgramDir();
  const std::string archiveName = folder + "timetable.zip";
  RemoveStaleDialInTableFiles(folder);
  Ctx.SetStatusText(GetText(34));
  const std::string br = kDumpLineBreak;
  try {
    // Without an archive there is nothing to compare with: the server sends its table.
    const TDateTime archiveTime = GetFileDateTime(archiveName);
    if (archiveTime != 0) client->SetIfModifiedSince(archiveTime);
    // The path is lower-case country code, file name, query and a random value. The last makes
    // repeated URLs differ, so that a cache along the way does not answer with a stored copy.
    const std::string path = LowerCase(Ctx.Settings().CommonSettings()->LandISOCode) + "/" +
                             "timetable.zip" + BuildDialInTableQuery(Ctx, archiveName) +
                             "&rand=" + std::to_string(RandomRequestValue());
    const DWORD start = Ctx.Tick();
    std::string url;
    RequestFromURLList(*client, Ctx.Settings().DefaultIni()->InfoURL, false, "", path, url);
    EnforceReplyLimit(*client, kDialInArchiveLimit);
    WriteDebugLog(Ctx.Log(), "Abruf timetable mit Versionsprüfung - Dauer: " + Elapsed(Ctx, start) +
                                 "ms - Ergebnis: " + std::to_string(client->ResultCode));
    std::string replyHeaders, requestHeaders;
    for (const std::string& h : client->ResponseHeaders) replyHeaders += h + br;
    for (const std::string& h : client->RequestHeaders) requestHeaders += h + br;
    WriteHttpDebugFile("Httperg: " + std::to_string(client->ResultCode) + " - " +
                           client->GetErrorText() + br + "Headers: " + replyHeaders + br +
                           "aufgerufene URL: " + url + br + "Request Headers:" + requestHeaders,
                       "timetableanswer.txt");
    if (Ctx.Active()) {
      // Must be tested before the range below, since 304 is also at least 300: the unchanged table
      // would otherwise be logged as an error.
      if (client->ResultCode == 304) {
        result = 0;
      } else if (client->ResultCode >= 300) {
        WriteLog(Ctx.Log(),
                 Format(GetText(44), {std::to_string(client->ResultCode), client->GetErrorText()}));
      } else {
        // Trouble with an archive that did arrive leads to a question; the outer handler, which
        // covers the request itself, only logs.
        try {
          if (client->ResponseData.empty()) {
            WriteLog(Ctx.Log(), GetText(72));
            result = AskDialInTableRetry(Ctx, GetText(73));
          } else {
            std::string reason;
            bool installed;
            {
              // Gone before the question, which may stay open for long.
              TDialInTableDownload download(folder, client->ResponseData);
              WriteLog(Ctx.Log(), GetText(46));
              installed = download.Install(reason);
            }
            if (installed) {
              WriteLog(Ctx.Log(), GetText(91));
              result = 1;
            } else {
              WriteLog(Ctx.Log(), reason);
              result = AskDialInTableRetry(Ctx, GetText(92));
            }
          }
        } catch (const std::exception& E) {
          const std::string text = Format(GetText(69), {std::string(E.what())});
          WriteLog(Ctx.Log(), text);
          // Anything but Retry gives 5 here, so closing this box stops the chain, unlike in
          // AskDialInTableRetry.
          result = Ctx.MessageBox(text, MB_ICONEXCLAMATION | MB_RETRYCANCEL) == IDRETRY ? 2 : 5;
        }
      }
    }
  } catch (const std::exception& E) {
    WriteLog(Ctx.Log(), Format(GetText(44), {std::to_string(client->ResultCode), E.what()}));
  }
  client->RequestHeaders.clear();
  return result;
}

bool CheckDialInTableJob(TOnlineJobContext& Ctx, int32_t& Result) {
  do {
    Result = DownloadDialInTable(Ctx);
  } while (Result == 2 && Ctx.Active());
  if (Result == 2) Result = 0;
  // The 4 of a closed box passes this test, so the tariff check still runs.
  return Result != 3 && Result != 5;
}

// ------------------------------------------------------------ tariff check

void GetTariffName(const std::string& Reply, const std::string& TariffID, std::string& Name) {
  TTariffDescriptions descriptions;
  descriptions.LoadFromText(Reply);
  Name = descriptions.GetShortName(TariffID);
}

namespace {

// The tariff changed: fetch its description and tell the user its name.
void AnnounceNewTariff(TOnlineJobContext& Ctx, tWinInetHttp& Client, const std::string& NewID) {
  // The client has just served the tariff request of CheckTariff. Method, body and headers are
  // reset so that nothing of that request goes out with this one.
  Ctx.SetStatusText(GetText(33));
  Client.Method = "GET";
  Client.RequestData.clear();
  Client.RequestHeaders.clear();
  std::string url;
  RequestFromURLList(Client, Ctx.Settings().DefaultIni()->InfoURL, false, "",
                     LowerCase(Ctx.Settings().CommonSettings()->LandISOCode) + "/" + "tarif.dat",
                     url);
  EnforceReplyLimit(Client, kTariffFileLimit);
  if (!Ctx.Active()) return;
  if (Client.ResultCode >= 300) {
    WriteLog(Ctx.Log(),
             Format(GetText(42), {std::to_string(Client.ResultCode), Client.GetErrorText()}));
    // The new tariff has already been reported at this point; the file would only supply its name.
    // A failed download therefore still tells the user, with the ID instead.
    Ctx.MessageBox(Format(GetText(49), {NewID}), MB_ICONINFORMATION | MB_OK);
    return;
  }
  std::string name;
  GetTariffName(Client.GetResponseText(), NewID, name);
  if (!name.empty())
    Ctx.MessageBox(Format(GetText(55), {name}), MB_OK);
  else
    Ctx.MessageBox(Format(GetText(56), {NewID}), MB_OK);
}

}  // namespace

// Gives 0 for an unchanged tariff or a failed request, 1 for a new tariff, 2 to repeat, 3 when the
// user ignores a problem and 5 to hang up.
int32_t CheckTariff(TOnlineJobContext& Ctx) {
  int32_t result = 0;
  Ctx.SetStatusText(GetText(32));
  std::unique_ptr<tWinInetHttp> client = CreateJobClient(Ctx, kTariffReplyLimit);
  const std::string br = kDumpLineBreak;
  try {
    // A copy: the dialer object may change its account meanwhile.
    const RASDef_TRASUser user = Ctx.User();
    const DWORD start = Ctx.Tick();
    std::string url;
    RequestTariffInfo(*client, Ctx.Settings().DefaultIni()->RegURL, user.ID, user.Passwd, url);
    EnforceReplyLimit(*client, kTariffReplyLimit);
    WriteDebugLog(Ctx.Log(), "Aufruf Tarifcheckskript - Dauer: " + Elapsed(Ctx, start) +
                                 "ms - Ergebnis: " + std::to_string(client->ResultCode));
    WriteHttpDebugFile(url, "tarifcheckfrage.txt");
    WriteHttpDebugFile("Errorcode: " + std::to_string(client->ResultCode) + br + "Errormsg: " +
                           client->GetErrorText() + br + "Body: " + br + client->GetResponseText(),
                       "tarifcheckanswer.txt");
    client->RequestHeaders.clear();
    if (!Ctx.Active()) return 0;
    if (client->ResultCode >= 300) {
      WriteLog(Ctx.Log(),
               Format(GetText(39), {std::to_string(client->ResultCode), client->GetErrorText()}));
      return 0;
    }
    std::string message, productId;
    // With 1 the reply carries a product ID, which still has three outcomes: "0" is put to the
    // user as a problem, the known ID means no change, and another one is taken over.
    switch (EvaluateServerReply(client->GetResponseText(), message, productId)) {
      case 1:
        if (productId == "0") {
          WriteLog(Ctx.Log(), GetText(53));
          switch (Ctx.MessageBox(GetText(53), MB_ICONINFORMATION | MB_ABORTRETRYIGNORE)) {
            case IDRETRY: result = 2; break;
            case IDIGNORE:
              WriteLog(Ctx.Log(), GetText(54));
              result = 3;
              break;
            default: result = 5;
          }
        } else if (strcasecmp(productId.c_str(), user.TarifID.c_str()) == 0) {
          // Letter case is ignored, so "ABC1" and "abc1" count as the same tariff and nothing is
          // reported or stored.
          result = 0;
        } else {
          // Set before the calls below: if one of them throws, the outer handler logs it and the
          // pass still returns 1.
          result = 1;
          WriteLog(Ctx.Log(), Format(GetText(41), {user.TarifID, productId}));
          // The handler writes the dialer object's record and the registry's
          // account list on the main thread.
          Ctx.ReportNewTariff(productId);
          AnnounceNewTariff(Ctx, *client, productId);
        }
        break;
      case 2:
        WriteLog(Ctx.Log(), GetText(57));
        result =
            Ctx.MessageBox(GetText(57), MB_ICONINFORMATION | MB_RETRYCANCEL) == IDRETRY ? 2 : 5;
        break;
      default:
        WriteLog(Ctx.Log(), Format(GetText(59), {message}));
        switch (Ctx.MessageBox(Format(GetText(60), {message}),
                               MB_ICONINFORMATION | MB_ABORTRETRYIGNORE)) {
          case IDRETRY: result = 2; break;
          case IDIGNORE:
            WriteLog(Ctx.Log(), GetText(61));
            result = 3;
            break;
          default: result = 5;
        }
    }
  } catch (const std::exception& E) {
    WriteLog(Ctx.Log(), Format(GetText(39), {std::to_string(client->ResultCode), E.what()}));
  }
  return result;
}

bool CheckTariffJob(TOnlineJobContext& Ctx, int32_t& Result) {
  do {
    Result = CheckTariff(Ctx);
  } while (Result == 2 && Ctx.Active());
  if (Result == 2) Result = 0;
  // This is the last job, yet stopping still matters: it makes the chain post this job's 3 or 5
  // instead of a 1 from an earlier job.
  return Result != 3 && Result != 5;
}

// ------------------------------------------------------------ the chain

void RunAfterConnectJobs(TOnlineJobContext& Ctx) {
  TOnlineRunState& state = Ctx.State();
  if (!state.JobsPending) return;
  // Changed before the first job starts, so a further call during or after the chain returns at
  // once.
  state.JobsPending = false;
  state.JobsDone = true;
  using TJob = bool (*)(TOnlineJobContext&, int32_t&);
  int32_t last = 0;
  bool stopped = false, rerank = false;
  // The order counts, since a job that stops the chain also cancels those after it.
  for (TJob job : {CheckUpdateJob, CheckServerTimeJob, CheckDialInTableJob, CheckTariffJob}) {
    if (!Ctx.Active()) break;
    int32_t code = 0;
    const bool goOn = job(Ctx, code);
    last = code;
    // Remembers a 1 from any job, as last is overwritten each round. Codes 0, 1, 0, 0 end with
    // last at 0 but post 1; codes 0, 1, 5 stop the chain and post 5.
    rerank = rerank || code == 1;
    if (!goOn) {
      stopped = true;
      break;
    }
  }
  // A new table or a corrected clock must still be ranked when a later job
  // had nothing to say.
  if (Ctx.Active()) Ctx.PostCommand(static_cast<WPARAM>(!stopped && rerank ? 1 : last));
  // Also reached after a hang-up or a stopped chain, so no job's status text is left standing.
  Ctx.SetStatusText("");
}
