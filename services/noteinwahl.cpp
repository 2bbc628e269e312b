/*
 * Dials a maintenance connection and, once online, runs three jobs over it: fetch the dial-in
 * table, compare the tariff with the server's, and look for a program update.
 * TNoteinwahlPage::Click is the way in; it dials with WizardDlr_TDialer and hands over to
 * TWartungsOnlineHandler::Run, which stops at the first job that fails. Progress reaches the page
 * as status texts, and details go to the connection log. Messages are processed during transfers,
 * so clicks and connection events can arrive in the middle of a job; running_ and jobsRunning_
 * keep them from interfering.
 */
#include "services/noteinwahl.h"

#include <strings.h>

#include <exception>

#include "engine/dialer_all_settings.h"
#include "engine/dialer_common_settings.h"
#include "engine/dialer_con_control.h"
#include "engine/dialer_pbk_manager.h"
#include "engine/dialer_settings.h"
#include "foundation/dialer_exceptions.h"
#include "foundation/dialer_msgs.h"
#include "foundation/dialer_utils.h"
#include "foundation/http_app.h"
#include "foundation/log_file_thread.h"
#include "foundation/path_help.h"
#include "foundation/sys_utils.h"
#include "foundation/text_db_client.h"
#include "foundation/win_inet_http.h"
#include "platform/kernel/kernel.h"
#include "platform/messages/messages.h"
#include "platform/ui/ui.h"
#include "services/provider_downloads.h"
#include "services/provider_requests.h"
#include "services/update_dialog.h"
#include "services/update_mgr.h"
#include "services/wizard_dlr.h"

namespace {

// Directory 84 holds the texts of the jobs and the boxes, directory 71 the page's explanations; a
// number means something only together with its directory.
const TTextDBLookup GetText(84);
const TTextDBLookup GetPageText(71);

// What the other replies may weigh (the archive's bound is shared).
constexpr size_t kTariffReplyLimit = 1024 * 1024;

// The provider services' box: no owner, to the foreground, the program's name
// as caption.
int Box(const std::string& Text, UINT Flags) {
  // Returns the button pressed, which matters only for the retry question of the update.
  return UI().MessageBox(0, Text, GetText(29), Flags | MB_SETFOREGROUND);
}

// The unsigned 32-bit difference stays right when the tick count wraps: from 4294967290 to 10
// gives 16 ms.
std::string Since(DWORD Start) {
  return std::to_string(static_cast<DWORD>(GetTickCount() - Start));
}

// The stored account list follows the new tariff, so the next start knows it.
void StoreTariff(const std::string& UserID, const std::string& TariffID) {
  RASDef_TRASUserList list;
  // Works on a list read from disk, separate from the caller's RASUser, which has to be changed on
  // its own. If the user is not in the list, nothing is saved.
  list.LoadUsers(cDialDef_BasicPath());
  if (RASDef_TRASUser* stored = list.FindUser(UserID)) {
    stored->TarifID = TariffID;
    list.SaveUsers(cDialDef_BasicPath());
  }
}

}  // namespace

// Handed to the HTTP clients and the update dialog as their progress callback. It lets the page
// repaint and receive messages during a transfer, which also means that Click can be entered again
// while it is still running.
bool MaintenanceProgress(tWinInetHttp*) {
  ProcessMessages();
  return true;
}

// ------------------------------------------------------------ the jobs

TWartungsOnlineHandler::TWartungsOnlineHandler(Log_TLogObject* ConnectionLog,
                                               TNoteinwahlStatusEvent StatusControl,
                                               RASDef_TRASUser* RASUser)
    : ConnectionLog(ConnectionLog),
      RASUser(RASUser),
      Settings(std::make_unique<TAllSettings>()),
      statusControl_(std::move(StatusControl)) {}

TWartungsOnlineHandler::~TWartungsOnlineHandler() = default;

void TWartungsOnlineHandler::SetStatus(const std::string& Text) {
  // Kept even without a callback, because Run builds its error message from the last status.
  statusText_ = Text;
  if (statusControl_) statusControl_(Text);
}

// Runs the jobs in a fixed order, each only if the one before succeeded. On failure the last
// status becomes the reason shown: a missing password gives "Ein Fehler ist aufgetreten:
// Tarifprüfung nicht möglich: Kein Passwort eingegeben."
bool TWartungsOnlineHandler::Run() {
  SetStatus(GetText(90));
  bool ok = DownloadDialInTable();
  if (ok) ok = CheckTariff();
  if (ok) ok = CheckForProgramUpdate();
  if (ok)
    SetStatus("Wartungsaufgaben erfolgreich ausgeführt.");
  else
    SetStatus("Ein Fehler ist aufgetreten: " + statusText_);
  return ok;
}

// Clears leftovers of earlier downloads, requests the archive and passes the reply to
// UnpackDialInTable. An exception thrown while unpacking is logged, shown and turned into false,
// so Run ends in the normal way.
bool TWartungsOnlineHandler::DownloadDialInTable() {
  RemoveStaleDialInTableFiles(GetProgramDir());
  std::unique_ptr<tWinInetHttp> client =
      CreateBoundedProviderClient(MaintenanceProgress, kDialInArchiveLimit);
  client->Method = "GET";
  // Version stamps of nothing: the server sends its table whatever is here.
  const std::string path = LowerCase(Settings->CommonSettings()->LandISOCode) + "/" +
                           "timetable.zip" + "?produktid=" + HTTPEncode(RASUser->TarifID) +
                           "&provider=" + HTTPEncode(Settings->DefaultIni()->Provider) +
                           "&user=" + HTTPEncode(RASUser->ID) +
                           "&ver=" + HTTPEncode(ProgramVersionText()) +
                           "&ttver=" + HTTPEncode(tWinInetHttp::FormatHttpDate(0)) + "&intver=0";
  std::string url;
  RequestFromURLList(*client, Settings->DefaultIni()->InfoURL, false, "", path, url);
  // Must name the same bound that the client was created with.
  EnforceReplyLimit(*client, kDialInArchiveLimit);
  // Redirects count as failures too: 204 passes, 302 and 404 do not.
  if (client->ResultCode >= 300) {
    SetStatus(GetText(94));
    WriteLog(ConnectionLog,
             Format(GetText(44), {std::to_string(client->ResultCode), client->GetErrorText()}));
    Box(GetText(51), MB_ICONEXCLAMATION | MB_OK);
    return false;
  }
  try {
    return UnpackDialInTable(client->ResponseData);
  } catch (const std::exception& E) {
    const std::string text = Format(GetText(69), {std::string(E.what())});
    SetStatus(text);
    WriteLog(ConnectionLog, text);
    Box(GetText(97), MB_ICONEXCLAMATION | MB_OK);
    return false;
  }
}

// Installs the archive and reports the outcome in the status and the log, with a box only on
// failure. The caller catches what Install throws.
bool TWartungsOnlineHandler::UnpackDialInTable(const std::string& Body) {
  if (Body.empty()) {
    // Nothing is written: the tables of the program folder stay as they are.
    SetStatus(GetText(96));
    WriteLog(ConnectionLog, GetText(72));
    WriteLog(ConnectionLog, GetText(73));
    Box(GetText(73), MB_ICONEXCLAMATION | MB_OK);
    return false;
  }
  std::string reason;
  bool installed;
  {
    // Gone before the box, which may stay open for long.
    TDialInTableDownload download(GetProgramDir(), Body);
    WriteLog(ConnectionLog, GetText(46));
    // On failure reason carries the explanation to the log, while the box shows a general text.
    installed = download.Install(reason);
  }
  if (installed) {
    SetStatus(GetText(95));
    WriteLog(ConnectionLog, GetText(91));
    return true;
  }
  SetStatus(GetText(96));
  WriteLog(ConnectionLog, reason);
  WriteLog(ConnectionLog, GetText(92));
  Box(GetText(97), MB_ICONEXCLAMATION | MB_OK);
  return false;
}

// Asks the server which tariff the account has and takes over a different one. Once the password
// is there, failures are written to the log only, so the status remains at text 32 and Run shows
// that as the reason.
bool TWartungsOnlineHandler::CheckTariff() {
  SetStatus(GetText(32));
  // A local copy: a password typed in at the prompt serves this request and is not written back to
  // RASUser. An empty answer ends the job.
  std::string password = RASUser->Passwd;
  if (password.empty()) password = UI().PasswordPrompt(RASUser->ID, "");
  if (password.empty()) {
    SetStatus("Tarifprüfung nicht möglich: Kein Passwort eingegeben.");
    return false;
  }
  std::unique_ptr<tWinInetHttp> client =
      CreateBoundedProviderClient(MaintenanceProgress, kTariffReplyLimit);
  const DWORD start = GetTickCount();
  std::string url;
  RequestTariffInfo(*client, Settings->DefaultIni()->RegURL, RASUser->ID, password, url);
  EnforceReplyLimit(*client, kTariffReplyLimit);
  WriteDebugLog(ConnectionLog, "Wartungseinwahl Aufruf Tarifcheckskript - Dauer: " + Since(start) +
                                   "ms - Ergebnis: " + std::to_string(client->ResultCode));
  client->RequestHeaders.clear();
  if (client->ResultCode >= 300) {
    WriteLog(ConnectionLog,
             "Wartungseinwahl: " +
                 Format(GetText(39), {std::to_string(client->ResultCode), client->GetErrorText()}));
    return false;
  }
  std::string message, productId;
  // Reply 1 brings a product number, and "0" in its place is treated as a failure. Reply 2 and all
  // other values fail with a log entry of their own.
  switch (EvaluateServerReply(client->GetResponseText(), message, productId)) {
    case 1:
      if (productId == "0") {
        WriteLog(ConnectionLog, "Wartungseinwahl: " + GetText(53));
        return false;
      }
      // Upper and lower case do not count, so "abc" and "ABC" are the same tariff and nothing is
      // stored. The log entry comes before the assignment because it names the old tariff as well
      // as the new one.
      if (strcasecmp(productId.c_str(), RASUser->TarifID.c_str()) != 0) {
        WriteLog(ConnectionLog,
                 "Wartungseinwahl: " + Format(GetText(41), {RASUser->TarifID, productId}));
        RASUser->TarifID = productId;
        StoreTariff(RASUser->ID, productId);
      }
      return true;
    case 2: WriteLog(ConnectionLog, "Wartungseinwahl: " + GetText(57)); return false;
    default:
      WriteLog(ConnectionLog, "Wartungseinwahl: " + Format(GetText(59), {message}));
      return false;
  }
}

// Checks for an update, offers it, and starts the installer. True means that there is no update or
// that the installer is running; an update that the user declines gives false.
bool TWartungsOnlineHandler::CheckForProgramUpdate() {
  std::unique_ptr<tWinInetHttp> client = CreateProviderHttpClient(MaintenanceProgress);
  SetStatus(GetText(35));
  const std::string program = cDialDef_UpdateAppName();
  std::string serverURL, errorText;
  const DWORD start = GetTickCount();
  int32_t status = CheckForUpdate(*client, program, Settings->DefaultIni()->InfoURL, "update",
                                  &serverURL, &errorText);
  WriteDebugLog(ConnectionLog, "Updateprüfung - Dauer: " + Since(start) + "ms");
  // The client has done its work, so it is released before the boxes and the dialog, which may
  // stay open for long.
  client.reset();
  if (status == UPD_NO_UPDATE) return true;
  // From 100 upwards a status is an error, here as in the download and the installation below;
  // smaller values are the UPD_ results compared by name.
  if (status >= 100) {
    WriteLog(ConnectionLog, Format(GetText(74), {status, errorText}));
    Box(Format(GetText(75), {status, errorText}), MB_ICONEXCLAMATION | MB_OK);
    return false;
  }
  if (status != UPD_UPDATE && status != UPD_FORCED_UPDATE) return false;

  // The dialog with its own texts: during maintenance the user may always
  // decline (that counts as a failed maintenance run).
  TUpdateDialogParams params;
  params.ProgramName = program;
  params.ServerFolderURL = IncludeSlash(serverURL) + "update";
  // The status found above is not passed on, so the dialog does not learn that an update is a
  // forced one.
  params.Status = UPD_UNKNOWN_ERROR;
  params.Progress = MaintenanceProgress;
  bool retry = false;
  // Repeats only when the download failed and the user chose to retry. Because retry is cleared in
  // each pass, a later success or a refusal ends the loop.
  do {
    WriteLog(ConnectionLog, GetText(88));
    status = UpdateDialog().Execute(params, errorText, 0, nullptr);
    retry = false;
    if (status >= 100) {
      WriteLog(ConnectionLog, Format(GetText(78), {errorText}));
      retry = Box(GetText(79), MB_ICONEXCLAMATION | MB_RETRYCANCEL) == IDRETRY;
    }
  } while (retry);
  if (status != UPD_DOWNLOADED) return false;

  WriteLog(ConnectionLog, GetText(89));
  std::string detail;
  // The box shows a general text for an error, while detail goes to the debug log only and may be
  // empty.
  const int32_t code = InstallUpdate(program, false, true, &detail);
  if (code >= 100) {
    WriteLog(ConnectionLog, Format(GetText(81), {code}));
    if (!detail.empty()) WriteDebugLog(ConnectionLog, "InstallUpdate: " + detail);
    Box(GetText(82), MB_OK);
    return false;
  }
  if (code != UPD_INSTALLER_STARTED) return false;
  Box("Bitte beenden Sie den " + GetText(29) +
          " jetzt, damit der Updatevorgang abgeschlossen werden kann.",
      MB_ICONEXCLAMATION | MB_OK);
  return true;
}

// ------------------------------------------------------------ the page

TNoteinwahlPage::TNoteinwahlPage(Log_TLogObject* ConnectionLog, RASDef_TRASUser* RASUser)
    : ConnectionLog(ConnectionLog), RASUser(RASUser) {
  // A window of the page's own that receives the connection messages. Its callback captures this,
  // so the window must not outlive the page; the destructor removes it.
  handle_ = AllocateHWnd("TNoteinwahlForm", [this](UINT Msg, WPARAM, LPARAM) -> LRESULT {
    if (Msg == WM_DIALER_CONNSTATUS) ConnectionStatusChanged();
    return 0;
  });
}

TNoteinwahlPage::~TNoteinwahlPage() { DeallocateHWnd(handle_); }

// Controller may be null: the button then counts as disabled, and Click and the status messages do
// nothing.
void TNoteinwahlPage::SetController(TDialCtrl_Controller* Controller, TDialerMode Mode) {
  this->Controller = Controller;
  this->Mode = Mode;
}

std::string TNoteinwahlPage::Explanation() const { return GetPageText(Mode == dmDSL ? 1 : 0); }

// Enabled only while no run is going on and the controller exists and is offline, since the run
// dials its own connection.
bool TNoteinwahlPage::ButtonEnabled() const {
  return !running_ && Controller != nullptr && !Controller->IsOnline();
}

void TNoteinwahlPage::SetStatus(const std::string& Text) {
  if (OnStatus) OnStatus(Text);
}

void TNoteinwahlPage::SetButton(bool Enabled) {
  if (OnButtonEnabled) OnButtonEnabled(Enabled);
}

// Shows the controller's own status text while dialling and whenever no jobs are running.
void TNoteinwahlPage::ConnectionStatusChanged() {
  // Once the jobs run, the status line is theirs.
  if (Controller == nullptr || jobsRunning_) return;
  std::string text;
  Controller->GetStatusText(text);
  SetStatus(text);
}

// Dials and then runs the jobs, all within this one call. The check of running_ turns away a
// second click that arrives while messages are being processed.
void TNoteinwahlPage::Click() {
  if (running_ || Controller == nullptr || RASUser == nullptr) return;
  running_ = true;
  SetButton(false);
  // Resets both flags on every way out of Click, exceptions included; otherwise the page would
  // refuse all further clicks.
  struct TRunning {
    bool& running;
    bool& jobs;
    ~TRunning() { running = jobs = false; }
  } guard{running_, jobsRunning_};

  TAllSettings settings;
  // Gets handle_, the window whose messages ConnectionStatusChanged answers. It also gets the
  // address of settings, which is declared earlier and so is destroyed later.
  WizardDlr_TDialer dialer(ConnectionLog, handle_, Controller, &settings);
  TWartungsOnlineHandler handler(
      ConnectionLog, [this](const std::string& Text) { SetStatus(Text); }, RASUser);
  WriteLog(ConnectionLog, "Wartungseinwahl gestartet.");
  // ISDN and modem: the wizard dialer dials the support numbers with the
  // service account of "Default.ini" itself.
  std::string user, password;
  // With DSL the user's own account is dialled; in the other modes both strings stay empty.
  if (Mode == dmDSL) {
    user = RASUser->ID;
    password = RASUser->Passwd;
  }
  if (dialer.Dial(user, password)) {
    SetStatus("Verbunden");
    // Set before the jobs start, since connection messages processed during a download would
    // otherwise overwrite their status.
    jobsRunning_ = true;
    // The result is not needed here, as Run has already put the outcome into the status line.
    handler.Run();
  } else {
    std::string error;
    dialer.GetErrorText(error);
    SetStatus("Einwahl war nicht erfolgreich! Fehlermeldung: " + error);
    SetButton(true);
    WriteLog(ConnectionLog, "Wartungseinwahl gescheitert, nicht verbunden.");
  }
}
