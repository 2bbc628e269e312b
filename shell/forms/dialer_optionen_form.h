// The options dialog: an empty page control with OK, Cancel and Help. It has
// no pages of its own; the page forms lend it their tab sheets while it is
// shown and take them back afterwards, saving only when it ended with OK (1).
// Cancel, closing the window and WM_DIALER_CLOSEALL end it with 2.
#pragma once
#include <QDialog>
#include <QPushButton>
#include <QTabWidget>
#include <functional>
#include <vector>

#include "platform/win_types.h"

class TDialer_OptionenForm : public QDialog {
 public:
  explicit TDialer_OptionenForm(QWidget* Owner = nullptr);
  ~TDialer_OptionenForm() override;

  // Moves a lent sheet into the page control, behind the pages already
  // there; its window title is its tab caption. A null sheet adds nothing.
  void AddSheet(QWidget* Sheet);
  // AddSheet for every sheet of List, in list order.
  void AddSheets(const std::vector<QWidget*>& List);
  // Shows the dialog modally: 1 for OK, 2 otherwise.
  int ShowModal();
  // A lending page's check of its controls: OK closes the dialog only when
  // every check agrees (a refusing check tells the user why).
  void AddOkCheck(std::function<bool()> Check);
  // Dropped when the pages are taken back.
  void ClearOkChecks();

  void BtnOkClick();
  // The help of the page shown (its property "HelpContext").
  void BtnHelpClick();

  // The platform window that receives WM_DIALER_CLOSEALL.
  HWND Handle() const { return handle_; }

  QTabWidget* PageControl1;
  QPushButton* BtnOk;
  QPushButton* BtnCancel;
  QPushButton* BtnHelp;

  // Escape and the window's close button give Cancel's result.
  void reject() override;

 private:
  // Sizes the dialog for the pages it holds now.
  void FitPages();

  HWND handle_ = 0;
  std::vector<std::function<bool()>> okChecks_;
};

// The product's options dialog: only its caption differs.
class TKV_OptionenForm : public TDialer_OptionenForm {
 public:
  explicit TKV_OptionenForm(QWidget* Owner = nullptr);
};
