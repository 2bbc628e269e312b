// The application as the Qt program runs it: its windows come to the front,
// tray icons sit on QSystemTrayIcon, and ending it quits the Qt event loop.
#pragma once
#include <memory>

#include "services/forms/setup_picture.h"
#include "shell/kv_application.h"

class TKV_QtApplication : public TKV_Application {
 public:
  // Restores the program's visible windows and brings them to the foreground.
  void BringToFront() override;
  std::unique_ptr<TssUltimateTrayIcon> CreateTrayComponent() override;
  // Queued, so that it also ends a loop that has not begun yet.
  void Terminate() override;

  std::unique_ptr<TMailNotificationForm> CreateMailForm() override;
  std::unique_ptr<TKV_MainWindow> CreateDialerForm(const TKV_MainWindowArgs& Args) override;
  std::unique_ptr<TKV_SplashScreen> CreateSplashScreen() override;
  TTrenneDlg* DisconnectDlgClass() override;
  TSysConfigWizard* SysConfigWizardClass() override;
  TAnmeldeWizard* SignUpWizardClass() override;
  TSysCheckReport* SystemCheckReport() override;
  // The side picture of the set-up dialogs, read from the program's data at
  // first use and kept for the run.
  TSetupImage* SetupScrImage() override;

 private:
  std::unique_ptr<TSetupImage> setupImage_;
};
