// The modal disconnect dialog: it hangs up the program's own connection
// through the controller while it shows "please wait", and closes itself once
// the connection is gone.
#pragma once
#include <QDialog>
#include <QLabel>

#include "shell/dialer_wizards.h"
#include "shell/kv_trenne_dlg.h"

class TKVTrenneDlgForm : public QDialog {
 public:
  TKVTrenneDlgForm(QWidget* Owner, TDialCtrl_Controller* Controller);
  ~TKVTrenneDlgForm() override;

  TDialCtrl_Controller* Controller;  // not owned
  QLabel* TDBLabel1;
  QLabel* Image1;
  // The platform window that receives WM_DIALER_TRENNEN.
  HWND Handle() const { return handle_; }
  bool FirstShow() const { return show_.FirstShow; }

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  void Trennen();
  TKVTrenneDlgShow show_;
  HWND handle_ = 0;
};

// The class reference the shell hands on.
class TKVTrenneDlg : public TTrenneDlg {
 public:
  // Shows the dialog only when the controller holds the program's own
  // connection; another program's connection is left alone.
  void Execute(TDialCtrl_Controller* Controller, HWND Owner) override;
  static TKVTrenneDlg& ClassRef();
};
