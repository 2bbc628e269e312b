// What the dialer object needs of forms and services it cannot link: the
// online handler, the FAQ, the configuration form, the options dialog, the
// re-dial question and the application's window. The program installs one
// implementation; until it does, the null default answers as if each of them
// were absent.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/win_types.h"

class Log_TLogObject;
class RASDef_TRASUser;
class TDialBas_Dialer;
class TDialBas_OnlineHandler;
class TDialer_OptionenForm;

struct TDialBas_ConfigurationResult {
  // Whether a connection was up when the form was opened.
  bool WasOnline = false;
  // The form switched to another account (the registry's "NewUser").
  bool UserChanged = false;
};

class TDialBas_Services {
 public:
  virtual ~TDialBas_Services() = default;
  // The online handler of the dialer object; nullptr when the program has none.
  virtual std::unique_ptr<TDialBas_OnlineHandler> CreateOnlineHandler(HWND CommandWindow,
                                                                      HWND StatusWindow,
                                                                      Log_TLogObject* Log,
                                                                      RASDef_TRASUser* User);
  // Whether the FAQ pages are there to be shown.
  virtual bool FAQAvailable();
  // Opens the FAQ: 0 when opened, else an error code for FAQErrorText.
  virtual int32_t ShowFAQ();
  virtual std::string FAQErrorText(int32_t Code);
  // Runs the configuration form modally.
  virtual TDialBas_ConfigurationResult ShowConfiguration(TDialBas_Dialer& Dialer,
                                                         TDialer_OptionenForm* OptionsForm,
                                                         const std::string& Caption);
  // Lends the option pages to OptionsForm, shows it modally and takes the
  // pages back: the dialog's modal result (2 when there is no dialog).
  virtual int32_t ShowOptions(TDialBas_Dialer& Dialer, TDialer_OptionenForm* OptionsForm);
  // The re-dial question of a tariff change: its modal result.
  virtual int AskRedial();
  // Restores the application's window and brings it to the foreground.
  virtual void BringToFront();
};

void SetDialBasServices(TDialBas_Services* Services);
bool DialBasServicesInstalled();
TDialBas_Services& DialBasServices();
