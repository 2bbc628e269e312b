// The help pages for frequent questions (the FAQ): the archive "faq.zip" from
// the provider's document servers, unpacked into the folder "faq" beside the
// program and opened in the default browser at "index.html". The archive is
// fetched again only when the server's copy is newer: once a day by the online
// handler's thread and on demand through the FAQ dialog (the hook below, whose
// form lives in services/forms/faq_dlg.h).
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/win_inet_http.h"
#include "platform/win_types.h"

class Log_TLogObject;
class TOnlineJobContext;
class TUICancel;

// Results of UpdateFAQ.
constexpr int32_t kFAQCurrent = 1;      // the local archive is current (reply 304)
constexpr int32_t kFAQRenewed = 2;      // a new archive was saved and unpacked
constexpr int32_t kFAQRetry = 3;        // the user asked to try again
constexpr int32_t kFAQFailed = 4;       // error or cancel
constexpr int32_t kFAQNoWinInet = 104;  // no HTTP library
// Errors of ShowFAQ (0: opened).
constexpr int32_t kFAQNoBrowser = 101;
constexpr int32_t kFAQNoIndex = 102;
constexpr int32_t kFAQBrowserFailed = 103;

// The most a downloaded archive may weigh, and what it may unpack to.
constexpr size_t kFAQArchiveLimit = 16 * 1024 * 1024;
constexpr uint64_t kFAQUnpackedLimit = 64ull * 1024 * 1024;

// The folder "faq" below the program folder, with a trailing "/".
std::string GetFAQFolder();
// The archive's full name: the folder "faq" + "faq.zip".
std::string GetFAQArchiveName();

// Fetches the archive of Country from the first server of URLList that
// answers, when it is newer than the local one, and unpacks it. The download
// goes to a file of its own and becomes "faq.zip" only after it unpacked, so a
// broken download is fetched again next time. One update runs at a time: a
// second caller waits (processing the main thread's messages, asking Progress
// with no client whether to go on) and then finds the archive current.
// Errors are logged and offered for a retry (a warning with Retry and Cancel;
// Cancel, when given, closes it with its cancelling answer). Progress may be
// empty; false from it cancels (result 4).
int32_t UpdateFAQ(const std::vector<std::string>& URLList, Log_TLogObject* ConnectionLog,
                  const std::string& Country, const THttpProgressEvent& Progress,
                  TUICancel* Cancel = nullptr);
// Unpacks the local archive into the folder "faq" (through a staging folder:
// no entry leaves the folder, no links, files not executable). False when
// the archive is missing or does not unpack completely.
bool UnzipFAQArchive();

// True when "index.html" exists in the folder "faq".
bool FAQAvailable();
// Opens "index.html" in the default browser: 0, or 101 no browser, 102 no
// index page, 103 the browser did not start.
int32_t ShowFAQ();
// The text of an error of ShowFAQ (and 104 of UpdateFAQ); '' for others.
std::string FAQErrorText(int32_t Code);
void GetFAQErrorText(int32_t Code, std::string& Text);

// The online handler's daily check (each while-online pass): with
// "FAQAutoUpdate" on and a new calendar day since "LastFAQCheck", the archive
// is updated (posting command 8 when it was renewed) and the day recorded,
// whatever the outcome.
void CheckFAQOnceADay(TOnlineJobContext& Ctx);

// ------------------------------------------------------------ the FAQ dialog

struct TFAQDialogParams {
  std::vector<std::string> URLList;
  Log_TLogObject* ConnectionLog = nullptr;
  std::string Country;
  THttpProgressEvent OuterProgress;  // the caller's own progress; may be empty
};

class TFAQDialog {
 public:
  virtual ~TFAQDialog() = default;
  // Shows the progress dialog, runs the update once it is visible and
  // returns the update's result (4 when closed before or cancelled). Owner:
  // the window it belongs to (0: none). Main thread.
  virtual int32_t Execute(const TFAQDialogParams& Params, HWND Owner);
};

// The program-wide FAQ dialog, a hook point (platform/hook.h): the null
// default shows nothing and answers 4, as a dialog closed at once.
TFAQDialog& FAQDialog();
void SetFAQDialog(TFAQDialog* Dialog);
bool FAQDialogInstalled();

// The update on demand ("FAQ jetzt aktualisieren"): the dialog with the
// "InfoURL" list, the log and the country. Returns the update's result; after
// 2 the caller tests FAQAvailable again.
int32_t UpdateFAQNow(const std::vector<std::string>& URLList, Log_TLogObject* ConnectionLog,
                     const std::string& Country, HWND Owner,
                     const THttpProgressEvent& OuterProgress = {});

// The rules of the FAQ dialog. The form shows Caption, Title, Text, the
// button's caption and Position, runs Start once it is visible, calls
// CancelClicked for the button and the window's close, and closes with the
// modal result that OnClose hands it.
class TFAQDlgModel {
 public:
  static constexpr int kModalCancel = 2;

  explicit TFAQDlgModel(const TFAQDialogParams& Params);

  std::string Caption() const;
  std::string Title() const;
  std::string Text() const { return text_; }
  std::string CancelCaption() const { return cancelCaption_; }
  int Position() const { return position_; }
  bool Updating() const { return updating_; }
  bool CancelRequested() const { return *cancelRequested_; }
  int32_t Result() const { return result_; }
  bool Closed() const { return closed_; }

  // The update, once (the form calls it when it is visible).
  void Start();
  // While updating: asks to cancel (Yes cancels at the next progress call);
  // otherwise the dialog closes.
  void CancelClicked();
  // The flag a closer on any thread may set.
  std::shared_ptr<std::atomic<bool>> CancelFlag() const { return cancelRequested_; }
  // The update's progress: processes the messages, moves the bar, false once
  // cancelling was asked for or the caller's callback says so.
  bool DownloadProgress(tWinInetHttp* Sender);

  std::function<void(int ModalResult)> OnClose;
  std::function<void()> OnChange;

 private:
  void Close(int modalResult);
  void Changed();

  TFAQDialogParams params_;
  std::shared_ptr<std::atomic<bool>> cancelRequested_;
  std::string text_;
  std::string cancelCaption_;
  int position_ = 0;
  bool updating_ = false;
  bool started_ = false;
  bool closed_ = false;
  int32_t result_ = kFAQFailed;
};
