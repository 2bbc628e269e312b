/*
 * Supplies the shell's abstract application with its Qt windows and dialogs. The Create methods
 * hand the caller a new object to own, while the wizards, the check report and the disconnect
 * dialog are shared static objects returned as raw pointers, which callers must not delete. Small
 * adapters turn the shell's virtual calls into calls of the forms' static functions. BringToFront
 * and Terminate act on the running QApplication instead.
 */
#include "shell/forms/kv_qt_application.h"

#include <QApplication>
#include <QMetaObject>
#include <QWidget>

#include "foundation/dialer_msgs.h"
#include "mail/forms/dialer_mail_form_unit.h"
#include "platform/messages/messages.h"
#include "services/forms/kv_anmelde_wizard.h"
#include "services/forms/kv_sys_config_wizard.h"
#include "services/forms/sys_check_form.h"
#include "shell/forms/kv_main_form.h"
#include "shell/forms/kv_splash_screen.h"
#include "shell/forms/kv_trenne_dlg.h"
#include "shell/forms/qt_tray_icon.h"

namespace {

// Lets the shell start the wizard through its own interface, without knowing the Qt form behind
// it.
class TQtSysConfigWizard : public TSysConfigWizard {
 public:
  int32_t Execute(TSetupImage* SetupImage, HWND Owner, Log_TLogObject* Log, bool DebugFlag,
                  TDialCtrl_Controller* Controller) override {
    return TKVSysConfigWizard::Execute(SetupImage, Owner, Log, DebugFlag, Controller);
  }
};

class TQtSignUpWizard : public TAnmeldeWizard {
 public:
  int32_t Execute(TSetupImage* SetupImage, HWND Owner, Log_TLogObject* Log,
                  TDialCtrl_Controller* Controller, int32_t Flag) override {
    return TKVAnmeldeWizard::Execute(SetupImage, Owner, Log, Controller, Flag);
  }
};

class TQtSysCheckReport : public TSysCheckReport {
 public:
  int ShowModal(HWND Owner, const TSysInfo& Info, TSetupImage* SetupImage) override {
    return TSysCheckForm::ShowModal(Owner, Info, SetupImage);
  }
};

// The splash screen as the start-up sequence's watch-mode wait uses it.
class TQtSplashScreen : public TKV_SplashScreen {
 public:
  TQtSplashScreen() {
    // Its window only has to exist for the hidden main form's 0x505.
    handle_ = AllocateHWnd("TKVSplashScreenForm", [](UINT, WPARAM, LPARAM) { return LRESULT(0); });
  }
  ~TQtSplashScreen() override { DeallocateHWnd(handle_); }
  // This is the message window made above, not the native window of form_; showing or hiding the
  // splash screen does not affect it.
  HWND Handle() const override { return handle_; }
  // The order matters: a window has to be shown before it can be raised and activated.
  void ShowAndBringToFront() override {
    form_.show();
    form_.raise();
    form_.activateWindow();
  }
  void Show() override { form_.show(); }
  void Hide() override { form_.hide(); }
  bool Visible() const override { return form_.isVisible(); }

 private:
  TKVSplashScreenForm form_;
  HWND handle_ = 0;
};

}  // namespace

// Hidden windows are skipped, so one that was hidden on purpose stays so. Qt counts a minimised
// window as visible, which is why it passes the first test and is restored by the second. With
// several windows, the last one in the list is activated last.
void TKV_QtApplication::BringToFront() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible()) continue;
    if (w->isMinimized()) w->showNormal();
    w->raise();
    w->activateWindow();
  }
}

std::unique_ptr<TssUltimateTrayIcon> TKV_QtApplication::CreateTrayComponent() {
  return std::make_unique<TQtTrayIcon>();
}

// Does nothing without an application object. A direct quit() before exec() would have no effect,
// whereas the queued call waits in the event queue; it also lets the caller finish its own work
// first.
void TKV_QtApplication::Terminate() {
  if (QCoreApplication* app = QCoreApplication::instance())
    QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
}

std::unique_ptr<TMailNotificationForm> TKV_QtApplication::CreateMailForm() {
  return std::make_unique<TDialer_MailForm>();
}

std::unique_ptr<TKV_MainWindow> TKV_QtApplication::CreateDialerForm(
    const TKV_MainWindowArgs& Args) {
  // The window gets no Qt parent, so the returned pointer is its only owner.
  return std::make_unique<TKV_DialerForm>(nullptr, Args.Controller, Args.DialingLog, Args.SetupLog,
                                          Args.SignUpWizardClass, Args.DisconnectDlgClass,
                                          Args.MailForm, Args.TrayIcon, Args.SetupImage,
                                          Args.WatcherMode, Args.AutoDialMode);
}

std::unique_ptr<TKV_SplashScreen> TKV_QtApplication::CreateSplashScreen() {
  return std::make_unique<TQtSplashScreen>();
}

TTrenneDlg* TKV_QtApplication::DisconnectDlgClass() { return &TKVTrenneDlg::ClassRef(); }

TSysConfigWizard* TKV_QtApplication::SysConfigWizardClass() {
  // Made at the first call and kept until the program ends, so each call returns the same pointer.
  // The two methods below work the same way.
  static TQtSysConfigWizard wizard;
  return &wizard;
}

TAnmeldeWizard* TKV_QtApplication::SignUpWizardClass() {
  static TQtSignUpWizard wizard;
  return &wizard;
}

TSysCheckReport* TKV_QtApplication::SystemCheckReport() {
  static TQtSysCheckReport report;
  return &report;
}

// The application keeps ownership, so the pointer is valid only while the application object
// lives. If loading gave null, the next call tries again.
TSetupImage* TKV_QtApplication::SetupScrImage() {
  if (!setupImage_) setupImage_ = LoadSetupImage();
  return setupImage_.get();
}
