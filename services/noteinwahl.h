// The maintenance dial-in: when the program cannot dial (no usable dial-in
// table, an outdated program) the user lets it connect to the provider's
// support server through the wizard dialer and repair itself there: a fresh
// dial-in table, the account's tariff and a program update. Main thread only;
// the requests keep the window alive by processing the program's messages.
//
// TNoteinwahlPage is the options page without its form (the form in
// services/forms/noteinwahl_form.h shows it); TWartungsOnlineHandler runs the
// jobs once the line is up.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/dialer_defs.h"
#include "platform/win_types.h"

class Log_TLogObject;
class RASDef_TRASUser;
class TAllSettings;
class TDialCtrl_Controller;
class tWinInetHttp;

// The status line that the jobs write to: shows Text at once.
using TNoteinwahlStatusEvent = std::function<void(const std::string& Text)>;

// The progress callback of every maintenance request: processes the program's
// messages and goes on (a maintenance request cannot be cancelled; the size
// bounds of the replies still end it).
bool MaintenanceProgress(tWinInetHttp* Sender);

class TWartungsOnlineHandler {
 public:
  // Loads the settings; RASUser is the current account (its tariff id is
  // updated when the provider reports another one). Both may not be null.
  TWartungsOnlineHandler(Log_TLogObject* ConnectionLog, TNoteinwahlStatusEvent StatusControl,
                         RASDef_TRASUser* RASUser);
  ~TWartungsOnlineHandler();
  TWartungsOnlineHandler(const TWartungsOnlineHandler&) = delete;
  TWartungsOnlineHandler& operator=(const TWartungsOnlineHandler&) = delete;

  // Dial-in table, tariff, program update, stopping at the first failure.
  // The status line ends with "Wartungsaufgaben erfolgreich ausgeführt." or
  // with "Ein Fehler ist aufgetreten: " and the failing step's text.
  bool Run();

  // The table, unconditionally (no "If-Modified-Since"): replaces the tables
  // in the program folder only with a good archive.
  bool DownloadDialInTable();
  bool UnpackDialInTable(const std::string& Body);
  // Asks the provider for the account's tariff (the stored password, else the
  // prompt for this request only); takes a new tariff id over.
  bool CheckTariff();
  // Looks for a program update and offers it in the update dialog; true when
  // there is none, or it was downloaded and its installer started.
  bool CheckForProgramUpdate();

  const std::string& StatusText() const { return statusText_; }

  Log_TLogObject* ConnectionLog;
  RASDef_TRASUser* RASUser;
  std::unique_ptr<TAllSettings> Settings;

 private:
  void SetStatus(const std::string& Text);
  TNoteinwahlStatusEvent statusControl_;
  std::string statusText_;
};

// The page's logic: the explanation for the connection kind, the button's
// state, the window that shows the controller's status texts while dialing,
// and the button's run.
class TNoteinwahlPage {
 public:
  TNoteinwahlPage(Log_TLogObject* ConnectionLog, RASDef_TRASUser* RASUser);
  ~TNoteinwahlPage();
  TNoteinwahlPage(const TNoteinwahlPage&) = delete;
  TNoteinwahlPage& operator=(const TNoteinwahlPage&) = delete;

  // The page is lent to the options dialog: the controller (not owned) and the
  // connection kind of the moment.
  void SetController(TDialCtrl_Controller* Controller, TDialerMode Mode);
  // Text 0 (ISDN, analogue modem) or text 1 (DSL) of the page's directory.
  std::string Explanation() const;
  // The button is usable exactly while there is no connection and no
  // maintenance runs.
  bool ButtonEnabled() const;
  bool Running() const { return running_; }

  // The button: dials the support server (ISDN and modem with the service
  // account of "Default.ini", DSL with the account's own ID and password) and
  // runs the jobs. Blocks while it processes the program's messages; the
  // connection stays up afterwards.
  void Click();

  // The window that receives WM_DIALER_CONNSTATUS while dialing.
  HWND Handle() const { return handle_; }
  // Shows the controller's status text of the own connection.
  void ConnectionStatusChanged();

  // Set by the form: the status line, and the button's state.
  TNoteinwahlStatusEvent OnStatus;
  std::function<void(bool Enabled)> OnButtonEnabled;

  Log_TLogObject* ConnectionLog;
  RASDef_TRASUser* RASUser;
  TDialCtrl_Controller* Controller = nullptr;
  TDialerMode Mode = dmISDN;

 private:
  void SetStatus(const std::string& Text);
  void SetButton(bool Enabled);
  HWND handle_ = 0;
  bool running_ = false;
  bool jobsRunning_ = false;
};
