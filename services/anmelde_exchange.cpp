/*
 * Carries out the wizard's online part: dialing in, fetching or checking the account data, asking
 * for the tariff and downloading the dial-in table. SessionSetup gets the account from a session
 * ID, AccessDataCheck takes what the user typed; both then go through TariffInfo and
 * DownloadDialInTable and end by choosing a wizard page. The single steps return success, retry or
 * give up, and the callers loop on retry. The Aborter's flag is shared by them all: the transfer
 * callback polls it, and the steps test it after their requests so that a cancel is not reported
 * as an error.
 */
#include "services/anmelde_exchange.h"

#include <stdexcept>

#include "engine/dialer_all_settings.h"
#include "engine/dialer_pbk_manager.h"
#include "foundation/dialer_defs.h"
#include "foundation/dialer_exceptions.h"
#include "foundation/dialer_utils.h"
#include "foundation/http_app.h"
#include "foundation/log_file_thread.h"
#include "foundation/path_help.h"
#include "foundation/sys_utils.h"
#include "foundation/text_db_client.h"
#include "foundation/win_inet_http.h"
#include "platform/ui/ui.h"
#include "services/abort_handler.h"
#include "services/provider_downloads.h"
#include "services/provider_requests.h"
#include "services/wizard_dlr.h"

namespace {

const TTextDBLookup GetText(87);

const char kSessionFailed[] =
    "Bei der automatischen Konfiguration der Anmeldedaten ist ein Fehler aufgetreten";
const char kUnexpectedFormat[] =
    "Die Antwort des Servers hat nicht das erwartete Format. Der Vorgang wird abgebrochen.";

// Every occurrence of Secret, as typed and as sent in a form, becomes "***".
std::string Blank(std::string Text, const std::string& Secret) {
  // An empty string is found at every position, so the loop below would insert stars without end.
  if (Secret.empty()) return Text;
  for (const std::string& s : {Secret, HTTPEncode(Secret)}) {
    // The search resumes behind the three stars. Starting again at p would never finish for a
    // secret of "*", which its own replacement contains.
    for (size_t p = Text.find(s); p != std::string::npos; p = Text.find(s, p + 3))
      Text.replace(p, s.size(), "***");
  }
  return Text;
}

// The value of Name in "name=value" lines ('' when missing).
std::string LineValue(const std::string& Text, const std::string& Name) {
  size_t pos = 0;
  // The first matching line wins. Names are compared trimmed and without regard to case, the value
  // is kept as it stands: "Passwd = a=b" asked for "passwd" gives " a=b". The empty line that the
  // split makes between CR and LF has no "=" and is passed over.
  while (pos <= Text.size()) {
    size_t end = Text.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = Text.size();
    const std::string line = Text.substr(pos, end - pos);
    const size_t eq = line.find('=');
    if (eq != std::string::npos && LowerCase(Trim(line.substr(0, eq))) == LowerCase(Name))
      return line.substr(eq + 1);
    pos = end + 1;
  }
  return "";
}

}  // namespace

TAnmeldeExchange::TAnmeldeExchange(TAnmeldeExchangeHost& Host, Log_TLogObject* Log,
                                   TAllSettings& Settings, abort_TAborter& Aborter,
                                   RASDef_TRASUser& User)
    : Host(Host), Log(Log), Settings(Settings), Aborter(Aborter), User(User) {}

std::unique_ptr<tWinInetHttp> TAnmeldeExchange::CreateClient(size_t Limit) {
  // Called during the transfer; returning false cancels it. The messages are processed first, so a
  // cancel click handled there already counts in the return value below.
  auto client = CreateProviderHttpClient([this, Limit](tWinInetHttp* Sender) {
    Host.ProcessMessages();
    // Maps the transfer's 0 to 1 into this step's part of the bar: a range of 0.25 to 0.75 at half
    // the transfer gives 50, plus 1 is 51.
    if (ProgressBarSet)
      Host.SetProgressPosition(
          static_cast<int>((Sender->GetProgress() * (RangeEnd - RangeStart) + RangeStart) * 100) +
          1);
    // The position is raised to at least 0 before the cast, because a negative value would turn
    // into a huge size_t and cancel the transfer.
    return !Aborter.Aborted && static_cast<size_t>(std::max(Sender->GetReceivePos(), 0)) <= Limit;
  });
  // The client's own bound must not cut a download short that may be larger.
  client->MaxResponseSize = std::max(client->MaxResponseSize, Limit);
  return client;
}

bool TAnmeldeExchange::AskRetry(const std::string& Text) {
  // Retry/Cancel is the button set that stands for Abort/Retry here: only
  // Retry goes on, and a box closed otherwise gives up like Abort.
  return UI().MessageBox(Aborter.Window, Text, GetText(106), MB_RETRYCANCEL | MB_ICONWARNING) ==
         IDRETRY;
}

void TAnmeldeExchange::Dump(const std::string& Text, const std::string& FileName,
                            const std::string& Secret) const {
  // Returns before the text is masked, so the search through a large reply is only done when a
  // dump is wanted.
  if (!HttpDebugEnabled) return;
  WriteHttpDebugFile(Blank(Text, Secret), FileName);
}

// ------------------------------------------------------------ dial-in

bool TAnmeldeExchange::DialIn(WizardDlr_TDialer& Dialer, const std::string& EnteredUser,
                              const std::string& EnteredPassword) {
  Host.ShowPage(3);
  if (Aborter.Aborted) return false;
  // The handler stays assigned after this method returns, and SessionSetup and AccessDataCheck
  // call it to hang up when the user cancels. The dialer must therefore live as long as the
  // handler is set.
  Aborter.OnAbort = [&Dialer] { Dialer.HangUp(); };
  Aborter.Options = abort_TAborter::optAsk | abort_TAborter::optAbort | abort_TAborter::optOnAbort;
  Aborter.Question = GetText(113);
  Aborter.Caption = GetText(114);
  if (Dialer.Dial(ExtractUserName(EnteredUser), EnteredPassword)) {
    // From here on a cancel no longer interrupts dialing, so the question set above for that
    // purpose is taken back.
    Host.RestoreAbortQuestion();
    tWinInetHttp::SetInternetOnline();
    Host.SetEinwahlText("Verbindung initialisieren. Bitte warten...");
    Host.Pause(3000);
    Host.SetEinwahlText("");
    return true;
  }
  // Dial gives false for a cancel as well as for a failure. Only a real failure sets Failed and
  // RerunSystemWizard; a cancel just gets its own end page.
  if (Aborter.Aborted) {
    Host.SetEndPage(GetText(115), GetText(116), "", "", 3);
  } else {
    Host.RestoreAbortQuestion();
    std::string error;
    Dialer.GetErrorText(error);
    Host.SetEndPage(GetText(117), GetText(120), GetText(119), error, 3);
    Failed = true;
    RerunSystemWizard = true;
  }
  Host.ShowPage(13);
  return false;
}

// ------------------------------------------------------------ session check

int32_t TAnmeldeExchange::SessionCheck() {
  ProgressBarSet = true;
  std::unique_ptr<tWinInetHttp> client = CreateClient(kScriptReplyLimit);
  const std::string br = kDumpLineBreak;
  std::string url;
  RequestFromURLList(
      *client, Settings.DefaultIni()->RegURL, true, cDialDef_AuthKey(),
      "checksession?sessionid=" + HTTPEncode(Trim(Settings.InternalSettings()->SessionID)) + "&",
      url);
  EnforceReplyLimit(*client, kScriptReplyLimit);
  const std::string reply = client->GetResponseText();
  // Read before the dump is written, since Dump needs the password to blank it out of the reply.
  const std::string password = LineValue(reply, "passwd");
  Dump(url, "SessionID_Frage.txt", "");
  Dump("Errorcode: " + std::to_string(client->ResultCode) + br + "Body: " + br + reply,
       "SessionID_Antwort.txt", password);
  std::string error;
  if (client->ResultCode >= 300) {
    // A cancelled transfer also arrives here as a failed one; the user who cancelled is not asked
    // whether to retry.
    if (Aborter.Aborted) return srGiveUp;
    error = client->GetErrorText();
  } else {
    User.ID = LineValue(reply, "username");
    User.Passwd = password;
    // A missing line gives an empty value, so a reply without either name counts as an unexpected
    // format even when the request itself succeeded. Both values go into User, where the tariff
    // request picks them up.
    if (!User.ID.empty() && !User.Passwd.empty()) return srSuccess;
    error = kUnexpectedFormat;
  }
  WriteLog(Log, std::string(kSessionFailed) + ": " + error);
  return AskRetry(std::string(kSessionFailed) + ".\r\nDie Fehlermeldung lautet: \r\n" + error)
             ? srRetry
             : srGiveUp;
}

// ------------------------------------------------------------ tariff info

int32_t TAnmeldeExchange::TariffInfo(const std::string& UserName, const std::string& Password,
                                     std::string& Reply) {
  if (Aborter.Aborted) return srGiveUp;
  ProgressBarSet = true;
  const std::string br = kDumpLineBreak;
  std::string url;
  {
    // The signature's time comes from this server's clock.
    std::unique_ptr<tWinInetHttp> client = CreateClient(kScriptReplyLimit);
    // Only the success of this request is tested; its reply is not read here. A failure ends the
    // pass, and a retry starts again with this request.
    RequestFromURLList(*client, Settings.DefaultIni()->RegURL, false, "", "servertime", url);
    if (client->ResultCode >= 300) {
      if (Aborter.Aborted) return srGiveUp;
      WriteLog(Log, Format(GetText(133), {client->GetErrorText()}));
      return AskRetry(GetText(134)) ? srRetry : srGiveUp;
    }
  }
  if (Aborter.Aborted) return srGiveUp;
  std::unique_ptr<tWinInetHttp> client = CreateClient(kScriptReplyLimit);
  // Both values are encoded so that a "&" or "=" in a password does not end the field early.
  const std::string body =
      "username=" + HTTPEncode(Trim(UserName)) + "&" + "passwort=" + HTTPEncode(Trim(Password));
  client->Method = "POST";
  client->RequestHeaders.push_back("Content-Type: application/x-www-form-urlencoded");
  client->SetRequestData(body);
  RequestFromURLList(*client, Settings.DefaultIni()->RegURL, true, cDialDef_AuthKey(), "tarifinfo?",
                     url);
  client->RequestHeaders.clear();
  EnforceReplyLimit(*client, kScriptReplyLimit);
  // The trimmed password is what was sent, so it is also what has to be blanked; with its outer
  // spaces it would not be found in the dump.
  const std::string secret = Trim(Password);
  Dump(url + br + body, "WizardTarif_Frage.txt", secret);
  Dump("Errorcode: " + std::to_string(client->ResultCode) + br + "Body: " + br +
           client->GetResponseText(),
       "WizardTarif_Antwort.txt", secret);
  if (client->ResultCode < 300) {
    Reply = client->ResponseData;
    return srSuccess;
  }
  if (Aborter.Aborted) return srGiveUp;
  WriteLog(Log, Format(GetText(135), {client->GetErrorText()}));
  return AskRetry(GetText(136)) ? srRetry : srGiveUp;
}

// ------------------------------------------------------------ dial-in table

bool TAnmeldeExchange::DownloadDialInTable(std::string& ErrorText) {
  // Returns true only when the archive was installed. Every way to false sets and logs ErrorText
  // first, so the callers can show it as it is.
  const std::string folder = GetProgramDir();
  RemoveStaleDialInTableFiles(folder);
  std::unique_ptr<tWinInetHttp> client = CreateClient(kArchiveLimit);
  std::string url;
  RequestFromURLList(*client, Settings.DefaultIni()->InfoURL, false, "",
                     LowerCase(Settings.CommonSettings()->LandISOCode) + "/" + "timetable.zip",
                     url);
  EnforceReplyLimit(*client, kArchiveLimit);
  // A cancel that comes in as the transfer completes skips the installation too and is reported
  // below like a failed download.
  if (client->ResultCode < 300 && !Aborter.Aborted) {
    if (client->ResponseData.empty()) {
      ErrorText = GetText(142);
      WriteLog(Log, ErrorText);
      return false;
    }
    try {
      TDialInTableDownload download(folder, client->ResponseData);
      WriteLog(Log, Format(GetText(121), {download.ArchiveName()}));
      std::string reason;
      if (download.Install(reason)) {
        WriteLog(Log, GetText(197));
        return true;
      }
      // The end page shows the error text: the reason tells what to report.
      ErrorText = GetText(198) + " " + reason;
    } catch (const std::exception& E) {
      ErrorText = Format(GetText(122), {std::string(E.what())});
    }
    WriteLog(Log, ErrorText);
    return false;
  }
  ErrorText = Format(GetText(123), {client->GetErrorText()});
  WriteLog(Log, ErrorText);
  return false;
}

// ------------------------------------------------------------ the two checks

void TAnmeldeExchange::SessionSetup() {
  Host.ShowPage(9);
  bool ok = false;
  int32_t r;
  do r = SessionCheck();
  while (r == srRetry);
  if (r == srSuccess) {
    std::string reply;
    // Uses the account that SessionCheck has just stored in User, so it may only run after that
    // check succeeded.
    do r = TariffInfo(User.ID, User.Passwd, reply);
    while (r == srRetry);
    if (r == srSuccess) {
      std::string message, productId;
      switch (EvaluateServerReply(reply, message, productId)) {
        case 1:
          if (Aborter.Aborted) {
            if (Aborter.OnAbort) Aborter.OnAbort();
            break;
          }
          User.TarifID = productId;
          ProgressBarSet = true;
          {
            std::string error;
            ok = DownloadDialInTable(error);
            if (!ok) UI().MessageBox(Aborter.Window, error, GetText(106), MB_OK | MB_ICONWARNING);
          }
          // The download has already returned, so the handler can run now without cutting it off.
          if (Aborter.Aborted && Aborter.OnAbort) Aborter.OnAbort();
          break;
        case 2:
        case 3:
          UI().MessageBox(Aborter.Window, message, GetText(106), MB_OK | MB_ICONWARNING);
          break;
        default: break;
      }
    }
  }
  // After a cancel no further page is shown. Otherwise page 12 needs the whole sequence to have
  // worked; whatever else happened leaves ok false and leads to page 10.
  if (Aborter.Aborted) return;
  Host.ShowPage(ok ? 12 : 10);
}

void TAnmeldeExchange::AccessDataCheck(const std::string& EnteredUser,
                                       const std::string& EnteredPassword, bool SavePassword) {
  Host.ShowPage(9);
  WriteLog(Log, "Prüfung der Zugangsdaten für Benutzer " + EnteredUser);
  const std::string user = ExtractUserName(EnteredUser);
  // Without optOnAbort a click only sets the flag, which makes the running request stop. The
  // handler is called further down, once the request has returned.
  Aborter.Options = abort_TAborter::optAsk | abort_TAborter::optAbort;
  std::string reply;
  int32_t r;
  do r = TariffInfo(user, EnteredPassword, reply);
  while (r == srRetry);
  // Tested before r, because a cancel also makes TariffInfo give up and would otherwise be shown
  // as a failed check.
  if (Aborter.Aborted) {
    WriteLog(Log, "Prüfung der Zugangsdaten vom Benutzer abgebrochen");
    if (Aborter.OnAbort) Aborter.OnAbort();
  } else if (r != srSuccess) {
    Failed = true;
    Host.SetEndPage(GetText(130), GetText(131), "", GetText(132), 3);
    Host.ShowPage(13);
  } else {
    std::string message, productId;
    switch (EvaluateServerReply(reply, message, productId)) {
      case 1: {
        User.ID = user;
        // The check above used the typed password; what User keeps is empty unless the caller
        // asked to save it.
        User.Passwd = SavePassword ? EnteredPassword : "";
        User.TarifID = productId;
        WriteLog(Log, "Zugangsdaten bestätigt, ermittelter Tarif: " + productId);
        ProgressBarSet = true;
        std::string error;
        // The account data are confirmed and stored by now, so a failed table download only
        // changes the texts of the end page and does not set Failed.
        if (DownloadDialInTable(error) && !Aborter.Aborted)
          Host.SetEndPage(GetText(124), GetText(125), "", GetText(126), 3);
        else
          Host.SetEndPage(GetText(124), GetText(127), GetText(128), error, 3);
        Host.ShowPage(13);
        break;
      }
      // This case and the default return to page 2 after a message and leave User unchanged; case
      // 3 sets Failed and ends on page 13.
      case 2:
        WriteLog(Log, GetText(129));
        UI().MessageBox(Aborter.Window, GetText(129), GetText(106), MB_OK | MB_ICONWARNING);
        Host.ShowPage(2);
        break;
      case 3:
        Failed = true;
        Host.SetEndPage(GetText(130), GetText(131), GetText(128), message, 3);
        Host.ShowPage(13);
        break;
      default:
        UI().MessageBox(Aborter.Window, message, GetText(106), MB_OK | MB_ICONWARNING);
        Host.ShowPage(2);
        break;
    }
  }
  WriteLog(Log, "Prüfung der Zugangsdaten: Vorgang abgeschlossen");
}
