// The dialer the wizards and the maintenance dial-in use: it walks the short
// list of service numbers of "Default.ini", hands each to the connection
// controller and waits, pumping the program's messages, until the controller
// reports a result. Main thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win_types.h"

class Log_TLogObject;
class TDialCtrl_Controller;
class TAllSettings;

class WizardDlr_TDialer {
 public:
  // Registers with the controller: StatusWindow receives the connections'
  // status texts, this object's own window the state of the own connection.
  WizardDlr_TDialer(Log_TLogObject* Log, HWND StatusWindow, TDialCtrl_Controller* Controller,
                    TAllSettings* Settings);
  // Detaches from the controller; a connection made stays up.
  ~WizardDlr_TDialer();
  WizardDlr_TDialer(const WizardDlr_TDialer&) = delete;
  WizardDlr_TDialer& operator=(const WizardDlr_TDialer&) = delete;

  // True when the own connection is connected at the end. Blocks while it
  // processes the program's messages.
  bool Dial(const std::string& UserName, const std::string& Password);
  // Aborts a running dial or ends the connection.
  void HangUp();
  void GetStatusText(std::string& Text);
  // The error text of the last dial ('' when there was none).
  void GetErrorText(std::string& Text) const { Text = ErrorText; }

  HWND Handle() const { return handle_; }

  // Fills NumberList from "Default.ini" for the user's country; true when
  // there is something to dial (always for DSL, whose list stays empty).
  bool BuildNumberList();
  std::string NextNumber();

  // Message handlers.
  void NewMyConnectionState(WPARAM State);
  void WMCommandDone(LPARAM Succeeded);

  Log_TLogObject* Log;
  TDialCtrl_Controller* Controller;  // not owned
  TAllSettings* Settings;            // not owned
  std::vector<std::string> NumberList;
  int32_t NumberIndex = 0;  // kept from one dial to the next
  int32_t AttemptCount = 0;
  std::string ErrorText;
  bool Aborted = false;
  bool AttemptDone = false;
  bool GoOn = false;
  bool SawConnection = false;
  bool HangUpNeeded = false;

 private:
  HWND handle_ = 0;
  bool running_ = false;
  int32_t abortedID_ = 0;
  bool DialAttempt(const std::string& Number, const std::string& UserName,
                   const std::string& Password);
  void CheckProgress(DWORD T0);
  bool OwnConnectionExists();
  std::string OwnErrorText(bool& Exists);
  int32_t DialAttempts() const;
};
