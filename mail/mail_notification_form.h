// The base through which the shell shows the mail pop-up without knowing its
// module: the mail forms derive from it, the shell holds one object of the
// derived class.
#pragma once
#include "platform/win_types.h"

class TDialCtrl_Controller;
class TServerMessageHandler;

class TMailNotificationForm {
 public:
  virtual ~TMailNotificationForm() = default;
  // Neither is owned; the dialer object clears MailHandler before it frees the
  // handler.
  TServerMessageHandler* MailHandler = nullptr;
  TDialCtrl_Controller* Controller = nullptr;
  virtual void SetMailHandler(TServerMessageHandler* Handler, TDialCtrl_Controller* Controller) = 0;
  virtual void ShowNotification() = 0;
  // The window that receives WM_DIALER_MAILSTATE; 0 without one.
  virtual HWND Handle() const { return 0; }
};
