// The sign-up wizard without its widgets: pages, buttons, transitions, the
// finish that stores the account, and the window that takes the dialer's
// status texts and the automatic "Weiter" (WM_DIALER_AUTONEXT). The form
// shows what this object tells its view and calls its operations.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "engine/dialer_pbk_manager.h"
#include "services/abort_handler.h"
#include "services/anmelde_exchange.h"

class Log_TLogObject;
class TAllSettings;
class TDialCtrl_Controller;
class WizardDlr_TDialer;

// The controls of the wizard as the flow sees them.
class TAnmeldeWizardView {
 public:
  virtual ~TAnmeldeWizardView() = default;
  virtual void ShowPanel(int Page) = 0;
  // NextKind: 1 " &Weiter >", 2 "&Fertigstellen", 3 "&Beenden", 4 "&Akzeptieren"
  // (2 and 3 also disable Abbrechen), 0 leaves the caption.
  virtual void SetButtons(bool Back, bool Next, int NextKind, bool Help) = 0;
  // A label of the pages by its control name.
  virtual void SetLabel(const std::string& Name, const std::string& Text) = 0;
  virtual void SetEinwahlText(const std::string& Text) = 0;
  virtual void SetProgressPosition(int Position) = 0;
  virtual void ShowAccount(const std::string& ID, const std::string& Password) = 0;
  virtual void FocusUserEntry() = 0;
  virtual std::string UserEntry() const = 0;           // ED_KundenFrage_Benutzer
  virtual std::string PasswordEntry() const = 0;       // ED_KundenFrage_Passwd
  virtual bool SavePasswordTicked() const = 0;         // CB_KundenFrage_PasswdSpeichern
  virtual bool ShowAccSavePasswordTicked() const = 0;  // CB_ShowAcc_SavePasswort
  virtual void ProcessMessages() = 0;
  virtual void CloseModal(int ModalResult) = 0;
};

class TAnmeldeWizardFlow : public TAnmeldeExchangeHost {
 public:
  // The window class that takes WM_DIALER_AUTONEXT ("KlickeSebstaendigAufWeiter").
  static constexpr const char* kWindowClass = "TKVAnmeldeWizard";

  TAnmeldeWizardFlow(TAnmeldeWizardView& View, Log_TLogObject* Log,
                     TDialCtrl_Controller* Controller);
  ~TAnmeldeWizardFlow() override;
  TAnmeldeWizardFlow(const TAnmeldeWizardFlow&) = delete;
  TAnmeldeWizardFlow& operator=(const TAnmeldeWizardFlow&) = delete;

  // Builds the pages' texts, loads settings and users, creates the dialer and
  // shows the first page (1 with a prepared session, else 0). Once only.
  void FirstShow();
  void Weiter();
  void Zurueck();
  void Abbrechen();
  void Hilfe();
  // The form closes by other means (close box): a prepared session that was
  // tried is not offered again.
  void Closed();

  // Execute's result for the modal result of the form.
  static int32_t ExecuteResult(int ModalResult, bool RerunSystemWizard);
  int32_t ExecuteResult(int ModalResult) const;

  HWND Handle() const { return handle_; }
  int CurrentPage() const { return currentPage_; }
  bool Failed() const { return exchange_ && exchange_->Failed; }
  bool RerunSystemWizard() const { return exchange_ && exchange_->RerunSystemWizard; }
  abort_TAborter& Aborter() { return aborter_; }
  RASDef_TRASUser& User() { return user_; }
  // The settle pause after the dial-in (tests shorten it).
  DWORD InitPause = 3000;

  // TAnmeldeExchangeHost
  void ShowPage(int Page) override;
  void SetEndPage(const std::string& Title, const std::string& Text,
                  const std::string& ErrorHeading, const std::string& ErrorText,
                  int NextKind) override;
  void AbortEnd() override;
  void RestoreAbortQuestion() override;
  void SetEinwahlText(const std::string& Text) override;
  void SetProgressPosition(int Position) override;
  void ProcessMessages() override;
  void Pause(DWORD Milliseconds) override;

 private:
  void Finish();
  void StoreAccount();
  void ClearSession();
  void AskBeforeCancel();
  std::string Expanded(int TextID) const;

  TAnmeldeWizardView& view_;
  Log_TLogObject* log_;
  TDialCtrl_Controller* controller_;
  HWND handle_ = 0;
  abort_TAborter aborter_;
  RASDef_TRASUser user_;
  std::unique_ptr<TAllSettings> settings_;
  RASDef_TRASUserList userList_;
  std::unique_ptr<WizardDlr_TDialer> dialer_;
  std::unique_ptr<TAnmeldeExchange> exchange_;
  int currentPage_ = -1;
  bool firstShow_ = true;
  bool busy_ = false;           // a step talks to the provider
  bool finishPending_ = false;  // Beenden came while a step still ran
  bool finished_ = false;
  bool sessionTried_ = false;
};
