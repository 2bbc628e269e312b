// The hidden main form: the application's one invisible form. It reads the
// command line, creates the tray icon and the two logs, answers the running
// instance's messages and lives until the program ends; closing it ends the
// program.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "engine/dialer_con_control.h"
#include "foundation/log_file_thread.h"
#include "platform/messages/messages.h"
#include "platform/threads/threads.h"
#include "shell/dialer_tray_icon.h"
#include "shell/dialer_wizards.h"
#include "shell/kalvar_entry.h"
#include "shell/kv_application.h"

// The program's tray icon: the dialer's tray icon with the menu item that
// opens the mail window. The controller drives its animation.
class TKV_TrayIcon : public TDialerTrayIcon, public TDialCtrl_TrayAnimation {
 public:
  explicit TKV_TrayIcon(TKV_Application& app);

  void AnimateOwnConnection() override { TDialerTrayIcon::AnimateOwnConnection(); }
  void AnimateOtherConnection() override { TDialerTrayIcon::AnimateOtherConnection(); }
  void StopAnimation() override { TDialerTrayIcon::StopAnimation(); }

  // The menu item "E-Mailfenster anzeigen".
  int MailWindowItem = -1;

  // Opens the mail window through the main dialer window's mail button, when
  // that window is the tray's current form.
  void ShowMailWindowClick();
};

class TKV_HiddenMainForm {
 public:
  // Allocates the form's window (class "TKV_HiddenMainForm") and runs
  // FormCreate with the program's arguments (the program path first).
  TKV_HiddenMainForm(TKV_Application& app, std::vector<std::string> args);
  // FormDestroy.
  ~TKV_HiddenMainForm();
  TKV_HiddenMainForm(const TKV_HiddenMainForm&) = delete;
  TKV_HiddenMainForm& operator=(const TKV_HiddenMainForm&) = delete;

  HWND Handle = 0;
  std::unique_ptr<LogFThread_TFileLog> DialingLog;
  std::unique_ptr<LogFThread_TFileLog> SetupLog;
  // Takes the line of a thread that an exception ended into DialingLog while
  // that log exists.
  std::unique_ptr<TThreadExceptionLog> ThreadEndLog;
  std::unique_ptr<TKV_TrayIcon> TrayIcon;
  // The main dialer window while it exists.
  std::unique_ptr<TKV_MainWindow> DialerForm;
  // The mail pop-up while it exists.
  std::unique_ptr<TMailNotificationForm> MailForm;
  // The connection controller during the start-up sequence and the run.
  std::unique_ptr<TDialCtrl_Controller> Controller;
  // The windows of the other forms this form owns while they exist (the
  // splash screen, the system check form).
  std::vector<HWND> OwnedForms;
  bool WatcherMode = false;
  bool AutoDialMode = false;
  bool UninstallMode = false;

  // Run once the application shows the form, inside the message loop: the
  // start-up sequence and, through the main dialer window, the whole run.
  void FormShow();

  // The steps of the start-up sequence; each gives a step result.
  static constexpr int32_t srPassed = 0;
  static constexpr int32_t srAgain = 1;
  static constexpr int32_t srCancelled = 2;
  static constexpr int32_t srFailed = 3;
  static constexpr int32_t srSysConfigAgain = 5;
  int32_t RunSystemCheck();
  int32_t RunSettingsCheck();
  int32_t CheckSettings();
  int32_t RunAccountCheck();
  int32_t CheckAccount();
  void RunMainWindow();
  // Closes the form: the message loop ends and with it the program.
  void Close();
  bool Closed() const { return closed_; }

  LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam);

 private:
  void FormCreate();
  void FormDestroy();
  // Sets the switches; what is wrong on the command line is collected for
  // Warn, which needs the logs.
  void ReadCommandLine(std::vector<std::string>& problems);
  void CheckDefaultIni(std::vector<std::string>& problems);
  // A warning box with an OK button, also written to "Dialing.log".
  void Warn(const std::string& text);
  int32_t ShowSystemCheckForm(const class TSysInfo& Info);
  int32_t RunSysConfigWizard();
  int32_t RunSignUpWizard();
  // A form the start needs that this program does not have: the start ends
  // with a message in the log and a box.
  int32_t Missing(const std::string& What);
  void Uninstall();
  void WatchModeWait();
  void FreeMainWindow();
  void WMShowInstance();
  void WMCloseAll();
  LRESULT WMQueryEndSession();

  TKV_Application& app_;
  std::vector<std::string> args_;
  bool closed_ = false;
};
