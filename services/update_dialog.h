// The update dialog apart from its form: what it shows and what its buttons
// do (TUDM_KleinerDlgModel, testable headless), and the hook through which the
// updater's callers reach the form (TUpdateDialog). The program installs the
// form's implementation (services/forms/udm_kleiner_dlg.h); until it does, the
// dialog answers as if the user had cancelled.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/win_inet_http.h"
#include "platform/win_types.h"

class TUICancel;

// What the caller hands the dialog.
struct TUpdateDialogParams {
  std::string ProgramName;
  std::string ServerFolderURL;
  int32_t Status = 0;           // 4 optional, 5 compulsory update
  THttpProgressEvent Progress;  // the caller's own progress callback; may be empty
  std::string Caption;          // replaces the form's caption when not empty
  std::string TitleText;        // replaces the title when not empty
  std::string NormalText;       // the text for an optional update, when not empty
  std::string ForceText;        // the text for a compulsory update, when not empty
};

class TUpdateDialog {
 public:
  virtual ~TUpdateDialog() = default;
  // Offers the update, downloads it at the user's wish and returns the
  // status: 6 downloaded, 1 cancelled (also a cancelled download), or the
  // download's error. StatusText: the status's text. Owner is the window the
  // dialog belongs to (0: none). When Cancel fires, the dialog ends as if
  // cancelled. Main thread.
  virtual int32_t Execute(const TUpdateDialogParams& Params, std::string& StatusText, HWND Owner,
                          TUICancel* Cancel);
};

// The program-wide update dialog, a hook point (platform/hook.h): the null
// default answers 1 (cancelled) without showing anything.
TUpdateDialog& UpdateDialog();
void SetUpdateDialog(TUpdateDialog* Dialog);
bool UpdateDialogInstalled();

// The rules of the update dialog. The form shows Caption, Title, Text, the
// buttons' states and Position, calls Weiter, CancelClicked, CloseRequested and
// TokenCancelled on the user's (or the token's) behalf, and closes with the
// modal result that OnClose hands it.
class TUDM_KleinerDlgModel {
 public:
  // The modal results the dialog closes with.
  static constexpr int kModalOK = 1;
  static constexpr int kModalCancel = 2;

  // Cancel is the token whose firing ends the dialog; it also ends the
  // cancel confirmation. May be null.
  TUDM_KleinerDlgModel(const TUpdateDialogParams& Params, TUICancel* Cancel);

  std::string Caption() const;
  std::string Title() const;
  std::string Text() const;
  std::string CancelCaption() const;
  std::string WeiterCaption() const;
  // A compulsory update cannot be refused: Cancel stays disabled and the
  // dialog cannot be closed.
  bool Compulsory() const { return params_.Status == 5; }
  bool CancelEnabled() const { return !Compulsory(); }
  bool WeiterEnabled() const { return weiterEnabled_; }
  bool Downloading() const { return downloading_; }
  bool CancelRequested() const { return *cancelRequested_; }
  // The progress bar, 0..100.
  int Position() const { return position_; }
  int32_t Result() const { return result_; }

  // "Weiter": downloads the update and closes the dialog with OK.
  void Weiter();
  // "Abbrechen": during the download a confirmation (Yes ends the download at
  // its next progress report); otherwise the dialog closes as cancelled.
  void CancelClicked();
  // The window is to be closed (Escape, the window manager): as "Abbrechen"
  // while that button is enabled; a compulsory update ignores it.
  void CloseRequested();
  // The token fired (main thread): a running download ends at its next
  // progress report; otherwise the dialog closes as cancelled.
  void TokenCancelled();
  // The flag that a closer on any thread may set before TokenCancelled runs.
  std::shared_ptr<std::atomic<bool>> CancelFlag() const { return cancelRequested_; }

  // The download's progress callback: the application's messages are
  // processed, the position follows the client's progress, and false ends the
  // download when cancelling was asked for or the caller's callback says so.
  bool DownloadProgress(tWinInetHttp* Sender);

  // After the dialog closed: the status (12017 becomes 1) and its text.
  int32_t Finish(std::string& StatusText) const;

  // Set by the form.
  std::function<void(int ModalResult)> OnClose;
  std::function<void()> OnChange;  // position or buttons changed

 private:
  void Close(int modalResult);
  void Changed();

  TUpdateDialogParams params_;
  TUICancel* cancel_;
  std::shared_ptr<std::atomic<bool>> cancelRequested_;
  bool weiterEnabled_ = true;
  bool downloading_ = false;
  bool closed_ = false;
  int position_ = 0;
  int32_t result_ = 100;
};
