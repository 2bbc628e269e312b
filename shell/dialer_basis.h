// The dialer object: the logic behind the main window. It owns the settings,
// the dial-in table, the account list and the current account, the mail check
// handler and the online handler; it runs the user's connect (password,
// ranking, choice of the entry, coded user name, dial through the controller)
// and disconnect, follows the state of the program's own connection, re-dials,
// re-ranks at a tariff change, answers Hooklib's autodial request and keeps the
// state of the main window's buttons. Its own invisible window receives the
// controller's, the online handler's, the timer's and Hooklib's messages.
// Main thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/dialer_connection.h"
#include "platform/datetime.h"
#include "platform/win_types.h"
#include "services/online_job_context.h"

class Log_TLogObject;
class TDialCtrl_Controller;
class TDialerCommonSettings;
class TDefaultIni;
class RASDef_TConnectionList;
class RASDef_TConnectionInfo;
class RASDef_TRASUserList;
class RASDef_TRASUser;
class TServerMessageHandler;
class TAnmeldeWizard;
class TTrenneDlg;
class TMailNotificationForm;
class TDialer_OptionenForm;
struct TSetupImage;

// Button bits of the main window.
constexpr uint32_t DialBas_btConnect = 1;
constexpr uint32_t DialBas_btDisconnect = 2;
constexpr uint32_t DialBas_btOptions = 16;
constexpr uint32_t DialBas_btFAQ = 32;
constexpr uint32_t DialBas_btHelp = 64;
constexpr uint32_t DialBas_btTurbo = 128;
constexpr uint32_t DialBas_btTurboOn = 0x100;

// What the online handler is handed when the own connection is up.
using TDialBas_OnlineData = TOnlineConnectionData;

// The online handler as the dialer object uses it; the provider services
// implement it.
class TDialBas_OnlineHandler {
 public:
  virtual ~TDialBas_OnlineHandler() = default;
  virtual void SwitchToOnline(const TDialBas_OnlineData& Data) = 0;
  virtual void SwitchToOffline() = 0;
  virtual void OpenStartPage() = 0;
  virtual void StartAutoStartPrograms() = 0;
  virtual void GetStatusText(std::string& Text) = 0;
};

// What the dialer object is handed at its creation and by Init.
struct TDialBas_InitRecord {
  std::function<void(uint32_t Bits)> OnButtons;
  std::function<void(uint8_t State)> OnState;
  std::function<void(uint8_t Summary)> OnSummary;
  std::function<void(bool Flag)> OnFreebie;
  HWND MainWindow = 0;
  uint32_t Buttons = DialBas_btConnect | DialBas_btOptions;
  bool WatcherMode = false;
  bool AutoDialMode = false;
};

class TDialBas_Dialer {
 public:
  TDialBas_Dialer(Log_TLogObject* DialingLog, Log_TLogObject* SetupLog,
                  TDialCtrl_Controller* Controller, TSetupImage* SetupImage,
                  TAnmeldeWizard* SignUpWizardClass, TTrenneDlg* DisconnectDlgClass,
                  TMailNotificationForm* MailForm);
  ~TDialBas_Dialer();
  TDialBas_Dialer(const TDialBas_Dialer&) = delete;
  TDialBas_Dialer& operator=(const TDialBas_Dialer&) = delete;

  void Init(const TDialBas_InitRecord& Record);
  // Before the main window frees the object: the graph levels are stored and
  // the callbacks dropped.
  void SaveState();

  // The user's actions.
  void Connect();
  void Disconnect();
  void SetTurbo(bool On);
  void ShowMailWindow();
  void ShowFAQ();
  // Runs the configuration form (with the options dialog behind its button).
  // Until the program has a configuration form this says so in a box.
  void ShowConfiguration(TDialer_OptionenForm* OptionsForm, const std::string& Caption);
  int32_t ChangeConnectionKind();
  // Runs the options dialog with the option pages lent to it: its modal
  // result. The FAQ button follows afterwards, since a page may have fetched
  // the FAQ.
  int32_t ShowOptions(TDialer_OptionenForm* OptionsForm);

  // What the main window shows.
  void GetTrafficTotals(DialCon_TTrafficSample& Sample);
  void GetOwnTraffic(uint32_t& Received, uint32_t& Sent, DWORD& Tick, float& RateReceive,
                     float& RateSend);
  void GetUserName(std::string& Name);
  void GetStatusText(std::string& Text) { Text = StatusText; }
  void GetConnectionStatusText(std::string& Text);
  void GetOnlineStatusText(std::string& Text);
  // One sample per second on DSL: steps the receive and send levels (0..3).
  void AdaptTrafficScale(const DialCon_TTrafficSample& Sample, uint8_t& RecvLevel,
                         uint8_t& SendLevel);

  uint32_t Buttons = 0;
  bool Dialing = false;
  bool Turbo = false;
  bool AutoDialPending = false;
  bool MailDial = false;
  std::string StatusText;
  std::string CodedUserName;
  int32_t AttemptCount = 0;
  int32_t TariffTimerID = 0;
  UINT AutoConnectMessage = 0;

  Log_TLogObject* DialingLog;
  Log_TLogObject* SetupLog;
  TDialCtrl_Controller* Controller;
  TSetupImage* SetupImage;
  TAnmeldeWizard* SignUpWizardClass;
  TTrenneDlg* DisconnectDlgClass;
  TMailNotificationForm* MailForm;
  std::unique_ptr<TDialerCommonSettings> CommonSettings;
  std::unique_ptr<TDefaultIni> DefaultIni;
  std::unique_ptr<RASDef_TConnectionList> DialInTable;
  std::unique_ptr<RASDef_TRASUserList> UserList;
  std::unique_ptr<RASDef_TRASUser> CurrentUser;
  std::unique_ptr<RASDef_TConnectionInfo> ConnectionInfo;
  std::unique_ptr<TServerMessageHandler> MailHandler;
  std::unique_ptr<TDialBas_OnlineHandler> OnlineHandler;

  int32_t RecvUpCount = 0, RecvDownCount = 0, SendUpCount = 0, SendDownCount = 0;

  HWND Handle() const { return handle_; }
  HWND MainWindow() const { return record_.MainWindow; }

  static std::string GetErrorText(int32_t Code);
  // The eight option characters of the coded user name.
  std::string BuildDialOptions();

  // The message side.
  LRESULT WndProc(UINT Msg, WPARAM wParam, LPARAM lParam);
  void NewControllerState(uint8_t State);
  void OnlineCommand(WPARAM Command);
  void ConnectionComplete();
  bool Rerank(const std::string& Number);
  void HandleAutoDialRequest();
  void AnswerAutoDialRequest();
  bool NotifyHookLibrary(bool Success);
  void SetFreebie(bool Flag, bool LogIt);
  void SetButtons(uint32_t Bits);
  // The buttons follow at once (see SetButtons).
  void SetDialing(bool Value);

 private:
  bool AskPassword();
  bool Rank();
  bool PickEntry(std::string& Number);
  void Dial(const std::string& Number);
  void Redial();
  void SwitchOnline(uint8_t State);
  bool BeforeDisconnect();
  int32_t MailError(int32_t Kind, const std::string& Account, int32_t Code,
                    const std::string& Message);
  void PostStatus(const std::string& Text);
  void PostToMainWindow(UINT Msg, WPARAM wParam, LPARAM lParam);
  void RemoveTariffTimer();
  void SetTariffTimer();
  std::string CurrentNumber() const;

  HWND handle_ = 0;
  TDialBas_InitRecord record_;
  // Set once destruction begins: the own connection is hung up, no new dial
  // starts.
  bool closing_ = false;
  // Set once the own connection is down: no message reaches the object any
  // more.
  bool destroying_ = false;
  // The controller took our dial and its state 1 has not come yet. The
  // controller drops a state report the connection has already left, so a
  // dial that fails or connects at once may never report state 1.
  bool dialRequested_ = false;
  // An autodial request waits for the last connection to leave the list.
  bool autoDialDeferred_ = false;
  // The own connection's state as last taken in, and a count of the states
  // taken in: a state whose action let a newer one through (the hang-up of a
  // re-dial, a box) is not shown after it.
  uint8_t lastState_ = DialCon_csDisconnected;
  uint32_t stateSerial_ = 0;
  uint32_t shownSerial_ = 0;
  // A state that happened before the one last taken in but arrives after it
  // (a sent report overtakes the posted ones still queued).
  bool Overtaken(uint8_t State) const;
};
