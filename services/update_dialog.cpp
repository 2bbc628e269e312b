/*
 * Holds the update dialog's behaviour without any window: a state model that a form drives, and a
 * replaceable dialog object that answers "cancelled" by default. Weiter downloads synchronously,
 * and its progress callback processes messages, so a cancel click or the token can arrive while
 * Weiter is still on the stack. Both then only set a shared flag, which the next progress report
 * turns into an abort. Closing goes through Close, and Finish yields the final status afterwards.
 */
#include "services/update_dialog.h"

#include <algorithm>
#include <cmath>

#include "foundation/text_db_client.h"
#include "platform/hook.h"
#include "platform/messages/messages.h"
#include "platform/ui/ui.h"
#include "services/update_mgr.h"

namespace {

const TTextDBLookup GetText(50);

TUpdateDialog nullDialog;
THookPoint<TUpdateDialog> dialogHook(nullDialog);

}  // namespace

int32_t TUpdateDialog::Execute(const TUpdateDialogParams&, std::string& StatusText, HWND,
                               TUICancel*) {
  StatusText = GetUpdateStatusText(UPD_CANCELLED);
  return UPD_CANCELLED;
}

TUpdateDialog& UpdateDialog() { return dialogHook.Get(); }
void SetUpdateDialog(TUpdateDialog* Dialog) { dialogHook.Install(Dialog); }
bool UpdateDialogInstalled() { return dialogHook.Installed(); }

TUDM_KleinerDlgModel::TUDM_KleinerDlgModel(const TUpdateDialogParams& Params, TUICancel* Cancel)
    : params_(Params),
      cancel_(Cancel),
      cancelRequested_(std::make_shared<std::atomic<bool>>(false)) {}

std::string TUDM_KleinerDlgModel::Caption() const {
  return params_.Caption.empty() ? GetText(1) : params_.Caption;
}

std::string TUDM_KleinerDlgModel::Title() const {
  return params_.TitleText.empty() ? GetText(0) : params_.TitleText;
}

std::string TUDM_KleinerDlgModel::Text() const {
  if (Compulsory()) return params_.ForceText.empty() ? GetText(23) : params_.ForceText;
  return params_.NormalText.empty() ? GetText(4) : params_.NormalText;
}

std::string TUDM_KleinerDlgModel::CancelCaption() const { return GetText(2); }
std::string TUDM_KleinerDlgModel::WeiterCaption() const { return GetText(3); }

void TUDM_KleinerDlgModel::Weiter() {
  if (!weiterEnabled_ || downloading_ || closed_) return;
  // Cleared before the download starts, because messages processed during it could deliver a
  // second click.
  weiterEnabled_ = false;
  downloading_ = true;
  Changed();
  result_ = DownloadUpdate(params_.ProgramName, params_.ServerFolderURL,
                           [this](tWinInetHttp* Sender) { return DownloadProgress(Sender); });
  downloading_ = false;
  Changed();
  // OK also closes a failed or aborted download; the outcome is in result_, not in the modal
  // result.
  Close(kModalOK);
}

void TUDM_KleinerDlgModel::CancelClicked() {
  if (!CancelEnabled() || closed_) return;
  if (downloading_) {
    const std::string text = GetText(5);
    const UINT flags = MB_YESNO | MB_ICONQUESTION;
    const int answer = cancel_ ? UI().CancellableMessageBox(0, text, Caption(), flags, *cancel_)
                               : UI().MessageBox(0, text, Caption(), flags);
    if (answer == IDYES) *cancelRequested_ = true;
    return;
  }
  result_ = UPD_CANCELLED;
  Close(kModalCancel);
}

void TUDM_KleinerDlgModel::CloseRequested() {
  if (CancelEnabled()) CancelClicked();
}

void TUDM_KleinerDlgModel::TokenCancelled() {
  *cancelRequested_ = true;
  // With a download running the flag has to do the work: closing now would end the dialog
  // underneath Weiter.
  if (downloading_ || closed_) return;
  result_ = UPD_CANCELLED;
  Close(kModalCancel);
}

bool TUDM_KleinerDlgModel::DownloadProgress(tWinInetHttp* Sender) {
  ProcessMessages();
  const double fraction = Sender ? Sender->GetProgress() : 0.0;
  // NaN and infinity count as 0, since converting them to int would be undefined.
  const double percent = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) * 100 : 0.0;
  // Truncated, raised by one and capped: a fraction of 0 shows 1, 0.5 shows 51, and 1.0 shows 100
  // instead of 101.
  position_ = std::min(100, static_cast<int>(percent) + 1);
  Changed();
  // Read after ProcessMessages, so a cancel handled just now already counts.
  bool go = !*cancelRequested_;
  if (go && params_.Progress) go = params_.Progress(Sender);
  return go;
}

int32_t TUDM_KleinerDlgModel::Finish(std::string& StatusText) const {
  const int32_t r = result_ == ERROR_INTERNET_OPERATION_CANCELLED ? UPD_CANCELLED : result_;
  StatusText = GetUpdateStatusText(r);
  return r;
}

void TUDM_KleinerDlgModel::Close(int modalResult) {
  // OnClose runs at most once, whichever of the button, the token or the finished download comes
  // first.
  if (closed_) return;
  closed_ = true;
  if (OnClose) OnClose(modalResult);
}

void TUDM_KleinerDlgModel::Changed() {
  if (OnChange) OnChange();
}
