/*
 * Takes one update check from the query to the installer's start and returns the code that steers
 * the caller. CheckForProgramUpdate asks the servers; only an optional or compulsory offer goes on
 * to OfferUpdate, where the dialog downloads and InstallUpdate starts the result. Status codes
 * split at 100: from there on they are errors, below it ordinary outcomes. A failed query is only
 * logged, while a failed download or start lets the user choose through AskRetry.
 */
#include "services/update_check.h"

#include "foundation/dialer_defs.h"
#include "foundation/dialer_exceptions.h"
#include "foundation/log_file_thread.h"
#include "foundation/path_help.h"
#include "foundation/text_db_client.h"
#include "platform/kernel/kernel.h"
#include "platform/ui/ui.h"
#include "services/online_job_context.h"
#include "services/provider_requests.h"
#include "services/update_dialog.h"
#include "services/update_mgr.h"

namespace {

const TTextDBLookup GetText(84);

// After a download or a start that failed: Retry runs the whole check again.
int32_t AskRetry(TOnlineJobContext& Ctx, int TextID) {
  return Ctx.MessageBox(GetText(TextID), MB_RETRYCANCEL | MB_ICONEXCLAMATION) == IDRETRY ? 2 : 0;
}

int32_t OfferUpdate(TOnlineJobContext& Ctx, const std::string& Program, int32_t Status,
                    std::string ServerURL) {
  WriteLog(Ctx.Log(), GetText(88));
  // The folder matches the "update" that CheckForProgramUpdate passes to CheckForUpdate, so the
  // installer is fetched from beside its information file. DownloadUpdate ignores this URL when
  // the registry names a TestServer.
  ServerURL = IncludeSlash(ServerURL) + "update";
  TUpdateDialogParams params;
  params.ProgramName = Program;
  params.ServerFolderURL = ServerURL;
  params.Status = Status;
  params.Progress = [&Ctx](tWinInetHttp* Sender) { return Ctx.ReportProgress(Sender); };
  params.Caption = GetText(100);
  params.NormalText = GetText(101);
  params.ForceText = GetText(102);
  std::string errorText;
  const int32_t answer = UpdateDialog().Execute(params, errorText, 0, &Ctx.Cancel());
  if (answer >= 100) {
    WriteLog(Ctx.Log(), Format(GetText(78), {errorText}));
    return AskRetry(Ctx, 79);
  }
  if (answer != UPD_DOWNLOADED) return 0;
  // Declining here keeps the download: its file stays on disk and registered as "LocalFile".
  if (Ctx.MessageBox(GetText(98), MB_OKCANCEL | MB_ICONQUESTION) != IDOK) return 0;
  WriteLog(Ctx.Log(), GetText(89));
  std::string detail;
  const int32_t code = InstallUpdate(Program, false, true, &detail);
  if (code >= 100) {
    WriteLog(Ctx.Log(), Format(GetText(81), {code}));
    if (!detail.empty()) WriteDebugLog(Ctx.Log(), "InstallUpdate: " + detail);
    return AskRetry(Ctx, 82);
  }
  return code == UPD_INSTALLER_STARTED ? 7 : 0;
}

}  // namespace

int32_t CheckForProgramUpdate(TOnlineJobContext& Ctx) {
  // Reset first, so that an exception on the way cannot leave an earlier run's result, such as 7,
  // in the shared state.
  Ctx.State().UpdateResult = 0;
  std::unique_ptr<tWinInetHttp> client =
      CreateProviderHttpClient([&Ctx](tWinInetHttp* Sender) { return Ctx.ReportProgress(Sender); });
  Ctx.SetStatusText(GetText(35));
  const std::string program = cDialDef_UpdateAppName();
  std::string serverURL, errorText;
  const DWORD start = GetTickCount();
  const int32_t status = CheckForUpdate(*client, program, Ctx.Settings().DefaultIni()->InfoURL,
                                        "update", &serverURL, &errorText);
  WriteDebugLog(Ctx.Log(),
                "Updateprüfung - Dauer: " + std::to_string(GetTickCount() - start) + "ms");
  int32_t result = 0;
  if (status >= 100)
    WriteLog(Ctx.Log(), Format(GetText(74), {status, errorText}));
  else if (status == UPD_UPDATE || status == UPD_FORCED_UPDATE)
    result = OfferUpdate(Ctx, program, status, serverURL);
  client.reset();
  Ctx.State().UpdateResult = result;
  return result;
}
