// The bases through which the shell uses the wizards, the disconnect dialog
// and the mail pop-up (its base lies with the mail, mail_notification_form.h)
// without knowing their modules. A base stands for a form class: the shell
// holds a pointer to one object of the derived class (its class reference)
// and calls the class operation on it.
#pragma once
#include <cstdint>

#include "mail/mail_notification_form.h"
#include "platform/win_types.h"

class TDialCtrl_Controller;
class Log_TLogObject;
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
