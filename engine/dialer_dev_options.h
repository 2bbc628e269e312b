// The controller's services that touch the user's device choice and Windows'
// own dial-up settings rather than a connection: the device options dialog,
// the two Windows autodial switches and the device section of the system
// check. The dialog itself is a form the engine cannot link; the controller
// reaches it through the interface below, which the program's forms install.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/dialer_connector.h"

class Log_TLogObject;
class TDialCtrl_Controller;

// What the controller needs of the device options dialog.
class TDialCtrl_DevOptDialog {
 public:
  virtual ~TDialCtrl_DevOptDialog() = default;
  // Whether a connection is up: the dialog then locks the connection kind.
  virtual void SetOnIsOnline(std::function<bool()> OnIsOnline) = 0;
  // Per connection kind the connector's option pages (the panels are lent).
  virtual void SetDevicePanels(const std::array<std::vector<DialCon_TOptionPage>, 3>& Pages) = 0;
  virtual void SetChosenConnector(int32_t Index) = 0;
  virtual int32_t GetChosenConnector() = 0;
  // The connection kind chosen (TDialerMode).
  virtual uint8_t CurrentMode() = 0;
  // The modal result: IDOK (1), IDCANCEL (2).
  virtual int ShowModal() = 0;
};

// The maker of the dialog, a hook point (platform/hook.h): the program
// installs its own. The null default (and a Create that gives nil) makes the
// dialog count as cancelled.
class TDialCtrl_DevOptDialogFactory {
 public:
  virtual ~TDialCtrl_DevOptDialogFactory() = default;
  virtual std::unique_ptr<TDialCtrl_DevOptDialog> Create() = 0;
};
void SetDialCtrlDevOptDialogFactory(TDialCtrl_DevOptDialogFactory* Factory);
bool DialCtrlDevOptDialogFactoryInstalled();

// The device options dialog with all that follows from OK; the modal result.
int DialCtrl_ShowDeviceOptions(TDialCtrl_Controller& Controller);

// Windows' autodial switches (HKEY_CURRENT_USER "Internet Settings\EnableAutodial",
// and on Windows 2000 and later "RAS Autodial\Control\LoginSessionDisable").
bool DialCtrl_GetAutodialEnabled();
void DialCtrl_SetAutodialEnabled(bool Enabled);

// The device section of the system check, for the RAS connector class whether
// or not one is registered.
bool DialCtrl_CheckDevices(std::vector<std::string>& Report, Log_TLogObject* Log);
