// What the program's own objects ask of the application they run in: the Qt
// program gives the real one (shell/forms), tests a recording one. Besides the
// application's window and its end, these are the forms the start-up sequence
// creates, so the sequence itself stays free of any toolkit.
#pragma once
#include <memory>

#include "platform/win_types.h"
#include "shell/dialer_tray_icon.h"
#include "shell/dialer_wizards.h"

class Log_TLogObject;
class TDialCtrl_Controller;
class TSysInfo;
struct TSetupImage;

// The main dialer window as the start-up sequence runs it.
class TKV_MainWindow : public TTrayForm {
 public:
  // Shows the window and returns once it has closed: the program's main loop.
  virtual void ShowModal() = 0;
  bool TakesQuit() const override { return true; }
};

// The splash screen of the watch mode.
class TKV_SplashScreen : public TTrayForm {
 public:
  virtual void Show() = 0;
  virtual void Hide() = 0;
  virtual bool Visible() const = 0;
};

// What the main dialer window is created with.
struct TKV_MainWindowArgs {
  TDialCtrl_Controller* Controller = nullptr;
  Log_TLogObject* DialingLog = nullptr;
  Log_TLogObject* SetupLog = nullptr;
  TAnmeldeWizard* SignUpWizardClass = nullptr;
  TTrenneDlg* DisconnectDlgClass = nullptr;
  TMailNotificationForm* MailForm = nullptr;
  TDialerTrayIcon* TrayIcon = nullptr;
  TSetupImage* SetupImage = nullptr;
  bool WatcherMode = false;
  bool AutoDialMode = false;
};

// The system check report: its modal result (1 OK, 2 Cancel or closed, 4 Retry).
class TSysCheckReport {
 public:
  virtual ~TSysCheckReport() = default;
  virtual int ShowModal(HWND Owner, const TSysInfo& Info, TSetupImage* SetupImage) = 0;
};

class TKV_Application {
 public:
  virtual ~TKV_Application();
  // Restores the application's window and brings it to the foreground.
  virtual void BringToFront() = 0;
  // A new notification-area component for a tray icon.
  virtual std::unique_ptr<TssUltimateTrayIcon> CreateTrayComponent() = 0;
  // Ends the message loop once the current message is handled: the hidden
  // main form has closed, so the program ends.
  virtual void Terminate() = 0;

  // The forms of the start-up sequence.
  virtual std::unique_ptr<TMailNotificationForm> CreateMailForm() { return nullptr; }
  virtual std::unique_ptr<TKV_MainWindow> CreateDialerForm(const TKV_MainWindowArgs&) {
    return nullptr;
  }
  virtual std::unique_ptr<TKV_SplashScreen> CreateSplashScreen() { return nullptr; }
  // The class references the shell hands on; nullptr while the program has
  // no such form.
  virtual TTrenneDlg* DisconnectDlgClass() { return nullptr; }
  virtual TSysConfigWizard* SysConfigWizardClass() { return nullptr; }
  virtual TAnmeldeWizard* SignUpWizardClass() { return nullptr; }
  virtual TSysCheckReport* SystemCheckReport() { return nullptr; }
  // The side picture of the set-up dialogs.
  virtual TSetupImage* SetupScrImage() { return nullptr; }
};
