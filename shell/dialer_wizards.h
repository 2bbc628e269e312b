// The bases through which the shell uses the wizards, the disconnect dialog
// and the mail pop-up without knowing their modules. A base stands for a form
// class: the shell holds a pointer to one object of the derived class (its
// class reference) and calls the class operation on it.
#pragma once
#include <cstdint>

#include "platform/win_types.h"

class TDialCtrl_Controller;
class Log_TLogObject;
class TServerMessageHandler;
// The set-up side picture; what it is belongs to the forms.
struct TSetupImage;

class TSysConfigWizard {
 public:
  virtual ~TSysConfigWizard() = default;
  virtual int32_t Execute(TSetupImage* SetupImage, HWND Owner, Log_TLogObject* Log, bool DebugFlag,
                          TDialCtrl_Controller* Controller) = 0;
};

class TAnmeldeWizard {
 public:
  virtual ~TAnmeldeWizard() = default;
  virtual int32_t Execute(TSetupImage* SetupImage, HWND Owner, Log_TLogObject* Log,
                          TDialCtrl_Controller* Controller, int32_t Flag) = 0;
};

class TTrenneDlg {
 public:
  virtual ~TTrenneDlg() = default;
  virtual void Execute(TDialCtrl_Controller* Controller, HWND Owner) = 0;
};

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
