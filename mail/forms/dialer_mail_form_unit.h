// The mail pop-up: lists the mails of the last check, announces new mail and
// hides itself after a while, fading out through the window opacity.
#pragma once
#include <QTimer>
#include <QWidget>

#include "mail/dialer_mail_form.h"
#include "mail/mail_notification_form.h"

class QLabel;
class QPushButton;
class QTreeWidget;

class TDialer_MailForm : public QWidget, public TMailNotificationForm {
 public:
  explicit TDialer_MailForm(QWidget* Owner = nullptr);
  ~TDialer_MailForm() override;

  void SetMailHandler(TServerMessageHandler* Handler, TDialCtrl_Controller* Controller) override;
  void ShowNotification() override;
  // Receives WM_DIALER_MAILSTATE.
  HWND Handle() const override { return FHandle; }

  TDialer_MailFormLogic Logic;
  QTreeWidget* LV_Mails;
  QLabel* LB_Status;
  QLabel* Animate1;
  QPushButton *BtnUpdate, *BtnDelete, *BtnMailClientStart, *BtnHilfe, *BtnHide;
  QTimer Timer;

  void WMMailState(WPARAM State);
  void TimerTimer();

 protected:
  void showEvent(QShowEvent* E) override;
  void closeEvent(QCloseEvent* E) override;
  void mouseMoveEvent(QMouseEvent* E) override;
  void mouseReleaseEvent(QMouseEvent* E) override;

 private:
  std::vector<int> SelectedRows() const;
  void Apply();
  void FillList();
  void UpdateButtons();
  HWND FHandle = 0;
};
