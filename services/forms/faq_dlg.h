// The FAQ dialog: runs the update of the FAQ archive once it is visible,
// shows its progress and lets the user cancel it. Its rules live in
// TFAQDlgModel (services/faq.h); the form only shows them.
#pragma once
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "services/faq.h"

class TFAQDlg : public QDialog {
 public:
  explicit TFAQDlg(const TFAQDialogParams& Params, QWidget* Owner = nullptr);

  // Shows the dialog modally and returns the update's result. The owner is
  // no window of this toolkit: the dialog opens in the centre of the screen.
  static int32_t Execute(const TFAQDialogParams& Params, HWND Owner);

  TFAQDlgModel Model;
  QLabel* Image1;
  QFrame* Bevel1;
  QLabel* LB_Titel;
  QLabel* LB_Text;
  QPushButton* BtnCancel;
  QProgressBar* PB_Progress;

 protected:
  void reject() override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void Sync();
  bool finished_ = false;
};

// The FAQ dialog that the program installs with SetFAQDialog.
class TFAQQtDialog : public TFAQDialog {
 public:
  int32_t Execute(const TFAQDialogParams& Params, HWND Owner) override;
};
