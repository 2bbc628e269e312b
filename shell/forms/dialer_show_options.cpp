#include "shell/forms/dialer_show_options.h"

#include <memory>
#include <string>
#include <vector>

#include "engine/dialer_con_control.h"
#include "engine/dialer_pbk_manager.h"
#include "engine/dialer_settings.h"
#include "engine/forms/dialer_common_settings_form.h"
#include "foundation/dialer_defs.h"
#include "foundation/text_db_client.h"
#include "mail/forms/dialer_mail_config_form_unit.h"
#include "platform/ui/ui.h"
#include "services/faq.h"
#include "services/forms/noteinwahl_form.h"
#include "services/forms/protocol_file_ui_form.h"
#include "shell/dialer_basis.h"
#include "shell/forms/dialer_optionen_form.h"
#include "shell/kalvar_entry.h"
#include "watch/forms/null190_watch_form.h"

namespace {

const TTextDBLookup GetText(83);

constexpr int32_t kOk = 1;
constexpr int32_t kCancel = 2;

// The page forms of one run and the order in which they give their sheets
// and take them back.
struct TOptionPages {
  TOptionPages(TDialBas_Dialer& Dialer, bool WithWatch)
      : dialer(Dialer),
        withWatch(WithWatch),
        protocol(Dialer.DialingLog, Dialer.SetupLog, Dialer.DefaultIni.get(),
                 Dialer.CurrentUser ? Dialer.CurrentUser->ID : std::string()),
        noteinwahl(Dialer.DialingLog, Dialer.DefaultIni.get(), Dialer.CurrentUser.get()),
        mail(nullptr, Dialer.MailHandler.get()) {}

  // A run left by an error still takes every sheet back, saving nothing.
  ~TOptionPages() {
    if (lent) TakeBack(kCancel);
  }

  void Lend(TDialer_OptionenForm& OptionsForm) {
    lent = true;
    TDialCtrl_Controller* controller = dialer.Controller;
    common.OnFAQUpdateNow = [this] { UpdateFAQ(); };
    std::vector<QWidget*> pages;
    common.GetSheets(dialer.DialingLog, dialer.DefaultIni.get(), &pages, controller);
    OptionsForm.AddSheets(pages);
    OptionsForm.AddOkCheck([this] { return common.CheckInput(); });
    form = &OptionsForm;
    OptionsForm.AddSheet(
        protocol.GetSheet([controller] { return controller && controller->IsOnline(); }));
    if (withWatch) OptionsForm.AddSheet(watch.GetSheet());
    OptionsForm.AddSheet(noteinwahl.GetSheet(controller, GlobalDialerMode));
    OptionsForm.AddSheet(mail.GetSheet());
  }

  void TakeBack(int32_t ModalResult) {
    lent = false;
    if (form) form->ClearOkChecks();
    form = nullptr;
    common.TakeBackSheets(ModalResult);
    noteinwahl.TakeBackSheet();
    mail.TakeBackSheet(ModalResult);
    protocol.TakeBackSheet();
    if (withWatch) watch.TakeBackSheet(ModalResult);
  }

  // "FAQ jetzt aktualisieren": the archive of the country chosen on the page
  // (which need not be stored yet).
  void UpdateFAQ() {
    const std::vector<std::string> urls =
        dialer.DefaultIni ? dialer.DefaultIni->InfoURL : std::vector<std::string>();
    UpdateFAQNow(urls, dialer.DialingLog, common.SelectedLandISOCode(), dialer.Handle());
  }

  TDialBas_Dialer& dialer;
  const bool withWatch;
  bool lent = false;
  TDialer_OptionenForm* form = nullptr;
  TDialerCommonSettingsPages common;
  TProtocolFileUIForm protocol;
  TNull190WatchForm watch;
  TNoteinwahlForm noteinwahl;
  TMailConfigForm mail;
};

}  // namespace

int32_t ShowDialerOptions(TDialBas_Dialer& Dialer, TDialer_OptionenForm* OptionsForm) {
  if (!OptionsForm) return kCancel;
  // The connection kind cannot change while the dialog is up, so the watch
  // page that was lent is the one taken back.
  TOptionPages pages(Dialer, GlobalDialerMode != dmDSL);
  pages.Lend(*OptionsForm);
  const bool wasOnline = Dialer.Controller && Dialer.Controller->IsOnline();
  const int32_t result = OptionsForm->ShowModal();
  if (result == kOk && wasOnline)
    UI().MessageBox(Dialer.Handle(), GetText(35), KalvarApplicationTitle,
                    MB_OK | MB_ICONINFORMATION);
  pages.TakeBack(result);
  return result;
}
