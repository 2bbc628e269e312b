// The update dialog: offers the update, shows the download's progress and
// lets the user cancel an optional update. Its rules live in
// TUDM_KleinerDlgModel (services/update_dialog.h); the form only shows them.
#pragma once
#include <QPushButton>
#include <string>

#include "services/forms/progress_dlg_base.h"
#include "services/update_dialog.h"

class TUDM_KleinerDlg : public TProgressDlgBase {
 public:
  TUDM_KleinerDlg(const TUpdateDialogParams& Params, TUICancel* Cancel, QWidget* Owner = nullptr);

  // Shows the dialog modally; the status (12017 given as 1) and its text.
  // The owner is no window of this toolkit: the dialog stays on top and opens
  // in the centre of the screen instead. When Cancel fires the dialog ends as
  // if cancelled.
  static int32_t Execute(const TUpdateDialogParams& Params, std::string& StatusText, HWND Owner,
                         TUICancel* Cancel);

  TUDM_KleinerDlgModel Model;
  QPushButton* BtnCancel;
  QPushButton* BtnWeiter;

 protected:
  // Escape and a close of the window: what the cancel button would do, as
  // long as it may.
  void CloseAsked() override { Model.CloseRequested(); }

 private:
  void Sync();
};

// The update dialog that the program installs with SetUpdateDialog.
class TUpdateQtDialog : public TUpdateDialog {
 public:
  int32_t Execute(const TUpdateDialogParams& Params, std::string& StatusText, HWND Owner,
                  TUICancel* Cancel) override;
};
