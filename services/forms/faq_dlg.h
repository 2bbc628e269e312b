// The FAQ dialog: runs the update of the FAQ archive once it is visible,
// shows its progress and lets the user cancel it. Its rules live in
// TFAQDlgModel (services/faq.h); the form only shows them.
#pragma once
#include <QPushButton>

#include "services/faq.h"
#include "services/forms/progress_dlg_base.h"

class TFAQDlg : public TProgressDlgBase {
 public:
  explicit TFAQDlg(const TFAQDialogParams& Params, QWidget* Owner = nullptr);

  // Shows the dialog modally and returns the update's result. The owner is
  // no window of this toolkit: the dialog opens in the centre of the screen.
  static int32_t Execute(const TFAQDialogParams& Params, HWND Owner);

  TFAQDlgModel Model;
  QPushButton* BtnCancel;

 protected:
  // Escape and a close of the window do what the button does.
  void CloseAsked() override { Model.CancelClicked(); }
  void Shown() override;

 private:
  void Sync();
};

// The FAQ dialog that the program installs with SetFAQDialog.
class TFAQQtDialog : public TFAQDialog {
 public:
  int32_t Execute(const TFAQDialogParams& Params, HWND Owner) override;
};
