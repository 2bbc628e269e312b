// The sign-up wizard's talks with the provider: the dial-in to the sign-up
// server, the automatic set-up from a prepared session, the check of an
// existing customer's access data and the download of the dial-in table.
// Each step runs on the main thread, keeps the wizard responsive through the
// HTTP client's progress callback, stops when the aborter says so and ends by
// showing the wizard's next page through its host.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/win_types.h"

class Log_TLogObject;
class TAllSettings;
class RASDef_TRASUser;
class WizardDlr_TDialer;
class abort_TAborter;
class tWinInetHttp;

// What the steps need of the wizard around them.
class TAnmeldeExchangeHost {
 public:
  virtual ~TAnmeldeExchangeHost() = default;
  virtual void ShowPage(int Page) = 0;
  virtual void SetEndPage(const std::string& Title, const std::string& Text,
                          const std::string& ErrorHeading, const std::string& ErrorText,
                          int NextKind) = 0;
  // The aborter's default handler: the "Anmeldung abgebrochen" end page.
  virtual void AbortEnd() = 0;
  // Points the aborter's question back at the whole sign-up.
  virtual void RestoreAbortQuestion() = 0;
  virtual void SetEinwahlText(const std::string& Text) = 0;
  virtual void SetProgressPosition(int Position) = 0;
  virtual void ProcessMessages() = 0;
  // The pause that lets a fresh connection settle before the first request.
  virtual void Pause(DWORD Milliseconds) = 0;
};

class TAnmeldeExchange {
 public:
  // Results of the asking steps.
  static constexpr int32_t srSuccess = 0;
  static constexpr int32_t srRetry = 1;
  static constexpr int32_t srGiveUp = 2;
  // Largest reply body the scripts may send, and the largest archive.
  static constexpr size_t kScriptReplyLimit = 256 * 1024;
  static constexpr size_t kArchiveLimit = 32 * 1024 * 1024;

  TAnmeldeExchange(TAnmeldeExchangeHost& Host, Log_TLogObject* Log, TAllSettings& Settings,
                   abort_TAborter& Aborter, RASDef_TRASUser& User);

  // Dial-in to the sign-up server with the wizard dialer; true when connected.
  bool DialIn(WizardDlr_TDialer& Dialer, const std::string& EnteredUser,
              const std::string& EnteredPassword);
  // Weiter on the prepared-session page: ends on page 12 or 10.
  void SessionSetup();
  // Weiter on the access data page: ends on page 13 or back on page 2.
  // SavePassword: the state of "Passwort speichern".
  void AccessDataCheck(const std::string& EnteredUser, const std::string& EnteredPassword,
                       bool SavePassword);

  // The single steps (public for the wizard's tests).
  int32_t SessionCheck();
  int32_t TariffInfo(const std::string& UserName, const std::string& Password, std::string& Reply);
  bool DownloadDialInTable(std::string& ErrorText);

  bool Failed = false;
  bool RerunSystemWizard = false;
  // The progress bar the running request moves, and its share of it.
  bool ProgressBarSet = false;
  double RangeStart = 0, RangeEnd = 0;

 private:
  std::unique_ptr<tWinInetHttp> CreateClient(size_t Limit);
  // Abort/Retry question: true only for Retry (a closed box gives up).
  bool AskRetry(const std::string& Text);
  // A dump of the exchange with the passwords in play blanked.
  void Dump(const std::string& Text, const std::string& FileName, const std::string& Secret) const;

  TAnmeldeExchangeHost& Host;
  Log_TLogObject* Log;
  TAllSettings& Settings;
  abort_TAborter& Aborter;
  RASDef_TRASUser& User;
};
