/*
 * Gives the dialer object default answers for its outside services and holds the one slot through
 * which a program replaces them. Callers go through DialBasServices() and reach whichever
 * implementation the hook point holds. The defaults are virtual, so an implementation overrides
 * just what it offers.
 */
#include "shell/dialer_basis_hooks.h"
#include "shell/kalvar_entry.h"

#include "engine/dialer_con_control.h"
#include "foundation/log_file_thread.h"
#include "platform/hook.h"
#include "platform/ui/ui.h"
#include "shell/dialer_basis.h"
#include "shell/umwahl_dlg.h"

std::unique_ptr<TDialBas_OnlineHandler> TDialBas_Services::CreateOnlineHandler(HWND, HWND,
                                                                               Log_TLogObject*,
                                                                               RASDef_TRASUser*) {
  return nullptr;
}

bool TDialBas_Services::FAQAvailable() { return false; }

// Without FAQ pages the FAQ's own "archive missing" answer.
int32_t TDialBas_Services::ShowFAQ() { return 102; }

// The code is ignored: the default ShowFAQ yields just 102, so one text covers it.
std::string TDialBas_Services::FAQErrorText(int32_t) {
  return "Das FAQ-Archiv konnte nicht gefunden werden.";
}

TDialBas_ConfigurationResult TDialBas_Services::ShowConfiguration(TDialBas_Dialer& Dialer,
                                                                  TDialer_OptionenForm*,
                                                                  const std::string&) {
  TDialBas_ConfigurationResult r;
  // Read before the box opens, since the connection may change while the box waits; Controller may
  // be null, which counts as offline. UserChanged keeps its false, as no form ran.
  r.WasOnline = Dialer.Controller && Dialer.Controller->IsOnline();
  const std::string text = "Der Einstellungsdialog ist in dieser Programmversion nicht verfügbar.";
  WriteLog(Dialer.DialingLog, text);
  UI().MessageBox(Dialer.Handle(), text, KalvarApplicationTitle, MB_OK | MB_ICONWARNING);
  return r;
}

int32_t TDialBas_Services::ShowOptions(TDialBas_Dialer&, TDialer_OptionenForm*) { return 2; }

int TDialBas_Services::AskRedial() { return kUmwahlDlgAbbruch; }

void TDialBas_Services::BringToFront() {}

namespace {
TDialBas_Services nullServices;
// Must follow nullServices: objects in one source file are constructed in order of definition, and
// the hook is built on that one.
THookPoint<TDialBas_Services> servicesHook(nullServices);
}  // namespace

void SetDialBasServices(TDialBas_Services* Services) { servicesHook.Install(Services); }
bool DialBasServicesInstalled() { return servicesHook.Installed(); }
TDialBas_Services& DialBasServices() { return servicesHook.Get(); }
