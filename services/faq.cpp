/*
 * Keeps the local FAQ pages up to date and opens them in the browser. An update asks the server
 * for an archive newer than the one on disk, writes it to a temporary file, unpacks it and only
 * then puts it in place of the old one. The daily online check and the dialog model both go
 * through UpdateFAQ, whose lock lets one update run at a time. Progress callbacks carry a cancel
 * back into a running download. Results travel as kFAQ codes, and repeating after kFAQRetry is
 * left to the caller.
 */
#include "services/faq.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>

#include "engine/dialer_all_settings.h"
#include "engine/dialer_common_settings.h"
#include "engine/dialer_settings.h"
#include "foundation/dialer_exceptions.h"
#include "foundation/dialer_utils.h"
#include "foundation/file_hdl.h"
#include "foundation/log_file_thread.h"
#include "foundation/path_help.h"
#include "foundation/sys_utils.h"
#include "foundation/text_db_client.h"
#include "foundation/version_hdl.h"
#include "platform/datetime.h"
#include "platform/hook.h"
#include "platform/kernel/kernel.h"
#include "platform/messages/messages.h"
#include "platform/shell/shell.h"
#include "platform/temp_files.h"
#include "platform/ui/ui.h"
#include "services/online_job_context.h"
#include "services/provider_downloads.h"
#include "services/provider_requests.h"

namespace {

const TTextDBLookup GetText(68);

// The daily check and the dialog may run at once (online thread and main
// thread); both write the same archive and folder.
std::timed_mutex updateLock;

// Logs the error and asks the user; any answer but Retry, including a closed box, counts as
// failure. Nothing is repeated here: kFAQRetry only tells the caller that the user wants another
// attempt. With Cancel given, the box can also be ended by a cancel from outside.
int32_t ReportFAQError(Log_TLogObject* Log, const std::string& Text, TUICancel* Cancel) {
  WriteLog(Log, Text);
  const UINT flags = MB_ICONWARNING | MB_RETRYCANCEL | MB_SETFOREGROUND;
  const std::string caption = GetDBText(84, 29);
  const int answer = Cancel ? UI().CancellableMessageBox(0, Text, caption, flags, *Cancel)
                            : UI().MessageBox(0, Text, caption, flags);
  return answer == IDRETRY ? kFAQRetry : kFAQFailed;
}

// What the entries promise to unpack to stays within the bound; libzip checks
// that each entry delivers no more than it promised.
bool UnpackedSizeWithinLimit(const std::string& Archive) {
  int err = 0;
  zip_t* za = zip_open(Archive.c_str(), ZIP_RDONLY, &err);
  if (!za) return false;
  bool ok = true;
  uint64_t total = 0;
  const zip_int64_t count = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; ok && i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    // An entry whose size cannot be read makes the whole archive fail, because its share of the
    // total would be unknown.
    ok =
        zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE);
    if (ok) {
      total += st.size;
      // The single size is tested as well because the sum can wrap. With 10 bytes counted so far
      // and an entry of 2^64 - 5, total becomes 5 and would pass, but the entry alone is over the
      // limit.
      ok = st.size <= kFAQUnpackedLimit && total <= kFAQUnpackedLimit;
    }
  }
  // The archive was only read, so it is closed without writing anything back.
  zip_discard(za);
  return ok && count >= 0;
}

// The size test comes first, so an archive over the limit is turned down before anything is
// unpacked.
bool UnzipInto(const std::string& Archive) {
  return UnpackedSizeWithinLimit(Archive) && UnzipArchive(Archive, "", GetFAQFolder(), {});
}

// The download under a name of its own beside "faq.zip"; removed unless it
// was moved into place.
class TPendingFAQArchive {
 public:
  TPendingFAQArchive(const std::string& Archive, const std::string& Data) {
    const int fd = CreateTempFileFor(Archive, name_, 0644);
    if (fd < 0) throw std::runtime_error(Archive + ": " + std::strerror(errno));
    const bool written = WriteAll(fd, Data);
    // The file is closed even after a failed write, so the descriptor does not leak. A failing
    // close counts as a write error, since some file systems report a full disk only then.
    const bool closed = ::close(fd) == 0;
    // The destructor does not run for an object that never came to be.
    if (!closed || !written) {
      ::unlink(name_.c_str());
      throw std::runtime_error("Stream-Schreibfehler: " + name_);
    }
  }
  ~TPendingFAQArchive() {
    if (!name_.empty()) ::unlink(name_.c_str());
  }
  TPendingFAQArchive(const TPendingFAQArchive&) = delete;
  TPendingFAQArchive& operator=(const TPendingFAQArchive&) = delete;
  const std::string& Name() const { return name_; }
  // The rename replaces an existing target in one step, so readers see either the old archive or
  // the new one. Clearing name_ stops the destructor from deleting anything; after a failure the
  // name stays and the temporary file is removed.
  bool MoveTo(const std::string& Target) {
    if (::rename(name_.c_str(), Target.c_str()) != 0) return false;
    name_.clear();
    return true;
  }

 private:
  std::string name_;
};

// What runs killed mid-download or mid-unpack left in the folder "faq": the
// downloads and staging folders of gone processes, and the unmarked ones of
// older versions once nobody can still be writing them.
void RemoveStaleFAQFiles() {
  const std::string folder = GetFAQFolder();
  RemoveStaleTempFiles(GetFAQArchiveName());
  RemoveStaleTempFiles(folder + kUnzipStagingName);
  constexpr long kUnmarkedAge = 60 * 60;
  RemoveOldTempFiles(folder, ".faq-", kUnmarkedAge);
  RemoveOldTempFiles(folder, ".unzip-", kUnmarkedAge);
}

// The caller must hold updateLock. It stays held while an error box is open, so another update
// waits until the user has answered.
int32_t UpdateFAQLocked(const std::vector<std::string>& URLList, Log_TLogObject* ConnectionLog,
                        const std::string& Country, const THttpProgressEvent& Progress,
                        TUICancel* Cancel) {
  RemoveStaleFAQFiles();
  if (tWinInetHttp::LoadWinInet(GetFileVersionString("/proc/self/exe")) == 0) return kFAQNoWinInet;
  std::unique_ptr<tWinInetHttp> client = CreateBoundedProviderClient(Progress, kFAQArchiveLimit);
  const std::string archiveName = GetFAQArchiveName();
  // Without an archive there is nothing to compare with: the server sends its copy.
  const TDateTime archiveTime = GetFileDateTime(archiveName);
  // The date of the archive on disk is the base of the comparison; the server answers 304 if it
  // has nothing newer.
  if (archiveTime != 0) client->SetIfModifiedSince(archiveTime);
  std::string url;
  // The country goes into the path in lower case, so "DE" asks for "de/faq.zip".
  RequestFromURLList(*client, URLList, false, "", LowerCase(Country) + "/" + "faq.zip", url);
  EnforceReplyLimit(*client, kFAQArchiveLimit);
  const int32_t code = client->ResultCode;
  // This and the cancel code must be handled before the general test below, which would report
  // both as errors: 304 and the cancel code are each above 300. A cancel by the user ends without
  // a message box.
  if (code == 304) return kFAQCurrent;
  if (code == ERROR_INTERNET_OPERATION_CANCELLED) return kFAQFailed;
  if (code >= 300 || code < 0)
    return ReportFAQError(
        ConnectionLog, Format(GetText(1), {std::to_string(code), client->GetErrorText()}), Cancel);
  // Failures while writing, unpacking or moving end in the same question to the user as a failed
  // download. The request itself is outside, so an exception from it reaches the caller.
  try {
    // A success code with an empty body must not replace a working archive.
    if (client->ResponseData.empty()) return ReportFAQError(ConnectionLog, GetText(6), Cancel);
    const std::string folder = GetFAQFolder();
    std::error_code ec;
    // An existing folder is no error here; the second test catches a path that is not a directory.
    std::filesystem::create_directories(folder, ec);
    if (ec || !std::filesystem::is_directory(folder))
      return ReportFAQError(ConnectionLog, Format(GetText(2), {folder}), Cancel);
    TPendingFAQArchive pending(archiveName, client->ResponseData);
    // Only an archive that unpacked becomes the one the next check compares.
    if (!UnzipInto(pending.Name())) return ReportFAQError(ConnectionLog, GetText(5), Cancel);
    // Nothing may come between the failed rename and the reading of errno, or the message would
    // name the wrong cause.
    if (!pending.MoveTo(archiveName))
      throw std::runtime_error(archiveName + ": " + std::strerror(errno));
    WriteLog(ConnectionLog, Format(GetText(3), {archiveName}));
    WriteLog(ConnectionLog, GetText(4));
    return kFAQRenewed;
  } catch (const std::exception& e) {
    return ReportFAQError(ConnectionLog, Format(GetText(7), {std::string(e.what())}), Cancel);
  }
}

}  // namespace

// The trailing slash is part of the result; callers append file names directly.
std::string GetFAQFolder() { return GetProgramDir() + "faq/"; }

std::string GetFAQArchiveName() { return GetFAQFolder() + "faq.zip"; }

int32_t UpdateFAQ(const std::vector<std::string>& URLList, Log_TLogObject* ConnectionLog,
                  const std::string& Country, const THttpProgressEvent& Progress,
                  TUICancel* Cancel) {
  std::unique_lock<std::timed_mutex> lock(updateLock, std::defer_lock);
  // The other update may need the main thread (its warning), so the main
  // thread keeps serving while it waits.
  while (!lock.try_lock_for(std::chrono::milliseconds(20))) {
    ProcessMessages();
    // There is no client yet while waiting, so the callback gets a null sender and must cope with
    // it. Giving up here returns kFAQFailed without a message.
    if (Progress && !Progress(nullptr)) return kFAQFailed;
    if (Cancel && Cancel->Cancelled()) return kFAQFailed;
  }
  return UpdateFAQLocked(URLList, ConnectionLog, Country, Progress, Cancel);
}

// Unpacks the archive already on disk, without a download. Exceptions become false, so the caller
// has one kind of failure to handle.
bool UnzipFAQArchive() {
  try {
    return UnzipInto(GetFAQArchiveName());
  } catch (...) {
    return false;
  }
}

bool FAQAvailable() {
  struct stat st;
  return ::stat((GetFAQFolder() + "index.html").c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Returns 0 or a code that FAQErrorText can turn into a message. The browser is looked up first,
// so kFAQNoBrowser wins if the index page is missing too.
int32_t ShowFAQ() {
  const std::string browser = ExtractProgramPath(GetDefaultBrowserCommand());
  if (browser.empty()) return kFAQNoBrowser;
  if (!FAQAvailable()) return kFAQNoIndex;
  // The page is one argument of its own: blanks in the program folder stay in it.
  return StartProcessArgv({browser, GetFAQFolder() + "index.html"}, "", nullptr, false)
             ? 0
             : kFAQBrowserFailed;
}

// Codes outside these four give an empty text, among them kFAQFailed and kFAQRetry.
std::string FAQErrorText(int32_t Code) {
  switch (Code) {
    case kFAQNoBrowser: return GetText(8);
    case kFAQNoIndex: return GetText(9);
    case kFAQBrowserFailed: return GetText(10);
    case kFAQNoWinInet: return GetText(11);
    default: return "";
  }
}

void GetFAQErrorText(int32_t Code, std::string& Text) { Text = FAQErrorText(Code); }

void CheckFAQOnceADay(TOnlineJobContext& Ctx) {
  TAllSettings& settings = Ctx.Settings();
  if (!settings.CommonSettings()->FAQAutoUpdate) return;
  // The whole part of a TDateTime is the day. A last check at 45000.9 allows one at 45001.1,
  // though only 0.2 days have passed, while 45001.8 after 45001.1 is the same day and returns. A
  // clock set back also returns here.
  if (std::floor(Now()) <= std::floor(settings.InternalSettings()->LastFAQCheck)) return;
  Ctx.SetStatusText(GetDBText(84, 84));
  const THttpProgressEvent progress = [&Ctx](tWinInetHttp* Sender) {
    return Ctx.ReportProgress(Sender);
  };
  int32_t code;
  // Each round is a complete update that takes the lock anew. It ends once the user stops choosing
  // Retry or the online job is no longer active.
  do {
    code = UpdateFAQ(settings.DefaultIni()->InfoURL, Ctx.Log(),
                     settings.CommonSettings()->LandISOCode, progress, &Ctx.Cancel());
  } while (code == kFAQRetry && Ctx.Active());
  if (code == kFAQRenewed) Ctx.PostCommand(8);
  TDialerInternalSettings* internal = settings.InternalSettings();
  // Loading again picks up values saved during the download, so Save does not overwrite them. The
  // date is also set after a failure or a cancel, so the next automatic attempt waits for another
  // day.
  internal->Load();
  internal->LastFAQCheck = Now();
  internal->Save();
}

// ------------------------------------------------------------ the dialog

int32_t TFAQDialog::Execute(const TFAQDialogParams&, HWND) { return kFAQFailed; }

namespace {
// Stands in until a real dialog is installed; its Execute does no update and returns kFAQFailed.
TFAQDialog closedFAQDialog;
THookPoint<TFAQDialog> faqDialogHook(closedFAQDialog);
}  // namespace

TFAQDialog& FAQDialog() { return faqDialogHook.Get(); }
void SetFAQDialog(TFAQDialog* Dialog) { faqDialogHook.Install(Dialog); }
bool FAQDialogInstalled() { return faqDialogHook.Installed(); }

// Only packs the parameters and hands them to the installed dialog; the result is whatever its
// Execute returns.
int32_t UpdateFAQNow(const std::vector<std::string>& URLList, Log_TLogObject* ConnectionLog,
                     const std::string& Country, HWND Owner,
                     const THttpProgressEvent& OuterProgress) {
  TFAQDialogParams params;
  params.URLList = URLList;
  params.ConnectionLog = ConnectionLog;
  params.Country = Country;
  params.OuterProgress = OuterProgress;
  return FAQDialog().Execute(params, Owner);
}

TFAQDlgModel::TFAQDlgModel(const TFAQDialogParams& Params)
    : params_(Params),
      cancelRequested_(std::make_shared<std::atomic<bool>>(false)),
      text_(GetText(14)),
      cancelCaption_(GetText(12)) {}

std::string TFAQDlgModel::Caption() const { return GetText(15); }
std::string TFAQDlgModel::Title() const { return GetText(13); }

void TFAQDlgModel::Changed() {
  if (OnChange) OnChange();
}

// closed_ is set before the callback, so a handler that leads back here does not close twice.
void TFAQDlgModel::Close(int modalResult) {
  if (closed_) return;
  closed_ = true;
  if (OnClose) OnClose(modalResult);
}

// Runs the whole update before it returns; clicks get through because the progress callback
// processes messages. A second call does nothing, so each model object performs one update.
void TFAQDlgModel::Start() {
  if (started_ || closed_) return;
  started_ = true;
  updating_ = true;
  result_ = UpdateFAQ(params_.URLList, params_.ConnectionLog, params_.Country,
                      [this](tWinInetHttp* Sender) { return DownloadProgress(Sender); });
  updating_ = false;
  switch (result_) {
    // A failure closes the dialog at once, while the other results stay on show until the user
    // closes it.
    case kFAQFailed: Close(kModalCancel); return;
    case kFAQCurrent:
      text_ = GetText(17);
      cancelCaption_ = GetText(20);
      break;
    case kFAQRenewed:
      text_ = GetText(18);
      cancelCaption_ = GetText(20);
      break;
    default: text_ = GetText(19); break;
  }
  // A close asked for while the update ran is done now.
  if (*cancelRequested_) Close(kModalCancel);
  Changed();
}

// During an update a confirmed cancel only sets the flag. The next progress call then returns
// false, UpdateFAQ comes back and Start closes the dialog, so it does not vanish under a running
// download.
void TFAQDlgModel::CancelClicked() {
  if (closed_) return;
  if (!updating_) {
    Close(kModalCancel);
    return;
  }
  // The cancel is already confirmed and waits for the next progress call, so the question is not
  // asked twice.
  if (*cancelRequested_) return;
  if (UI().MessageBox(0, GetText(16), Caption(), MB_YESNO | MB_ICONQUESTION) == IDYES)
    *cancelRequested_ = true;
}

bool TFAQDlgModel::DownloadProgress(tWinInetHttp* Sender) {
  ProcessMessages();
  if (Sender) {
    const double p = std::clamp(Sender->GetProgress(), 0.0, 1.0);
    // The added 1 makes the bar show something from the start: 0.0 gives 1 and 0.375 gives 38. At
    // 1.0 the sum is 101, which the limit brings back to 100.
    position_ = std::min(100, static_cast<int>(p * 100) + 1);
    Changed();
  }
  bool goOn = !*cancelRequested_;
  // The outer callback is asked only if the user has not cancelled here, and it receives the null
  // sender of the waiting phase too.
  if (goOn && params_.OuterProgress) goOn = params_.OuterProgress(Sender);
  return goOn;
}
