// The after-connect chain of the online handler: update check, clock check,
// dial-in table and tariff check, about 30 s after the connect, once per run.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/datetime.h"

class TOnlineJobContext;

// Runs the four jobs in order and posts the chain's result (WM_DIALER_ONLINECMD)
// while still online; clears the status line. The result is the code of a job
// that stopped the chain (3, 5, 7); otherwise 1 when any job asked for a
// re-rank, else the last job's code.
void RunAfterConnectJobs(TOnlineJobContext& Ctx);

// The jobs: each gives its code in Result (0 nothing, 1 re-rank, 3 error
// ignored, 4 box closed, 5 hang up, 7 installer started) and returns whether
// the chain goes on. A job whose user asked to repeat runs again while online.
bool CheckUpdateJob(TOnlineJobContext& Ctx, int32_t& Result);
bool CheckServerTimeJob(TOnlineJobContext& Ctx, int32_t& Result);
bool CheckDialInTableJob(TOnlineJobContext& Ctx, int32_t& Result);
bool CheckTariffJob(TOnlineJobContext& Ctx, int32_t& Result);

// One pass of a job (2: the user asked to repeat it).
// Compares the computer's clock with the provider's server time.
int32_t GetServerTime(TOnlineJobContext& Ctx);
// Fetches a newer "timetable.zip" and unpacks its tables into the program folder.
int32_t DownloadDialInTable(TOnlineJobContext& Ctx);
// Asks the provider for the account's tariff; takes a new one over.
int32_t CheckTariff(TOnlineJobContext& Ctx);

// The query of the dial-in table request: tariff, provider, account, program
// version, the archive's and the loaded table's version stamps.
std::string BuildDialInTableQuery(TOnlineJobContext& Ctx, const std::string& ArchiveName);
// Text as a log line and in a Retry/Cancel box: Retry 2, Cancel 5, other 4.
int32_t AskDialInTableRetry(TOnlineJobContext& Ctx, const std::string& Text);
// The short name of TariffID in the text of a "tarif.dat"; empty when absent.
void GetTariffName(const std::string& Reply, const std::string& TariffID, std::string& Name);

// A date of HTTP/1.1 in any of its three forms, optionally after a label word
// and a colon ("Date: ..."): RFC 1123 "Sun, 06 Nov 1994 08:49:37 GMT", RFC 850
// "Sunday, 06-Nov-94 08:49:37 GMT" and asctime "Sun Nov  6 08:49:37 1994".
// A two-digit year lies in the century of CurrentYear unless that is more than
// 50 years ahead, then in the one before (RFC 7231). The result is the date
// as written (GMT). Raises EHttpDateError for anything else.
class EHttpDateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
TDateTime ParseHttpDate(const std::string& Text, int CurrentYear);
// The same with the year of the program's clock.
TDateTime ParseHttpDate(const std::string& Text);

// The computer's UTC time from the program's clock (platform Now, which tests
// may replace).
TDateTime NowUTC();
