/*
 * Builds the Qt side's implementations of the services that the lower layers reach through hook
 * points, and registers each one by address. One TImpl on the heap owns them all, so their
 * addresses stay fixed while the hooks are set. The constructor fills the hooks and then creates
 * the timer; the destructor goes through the same steps backwards and sets each hook to nullptr
 * before TImpl is destroyed. The adapter classes at the top hold no logic: they forward virtual
 * calls to free functions and dialogs.
 */
#include "shell/forms/kv_program_setup.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <string>

#include "engine/dialer_con_control.h"
#include "engine/dialer_dev_options.h"
#include "engine/dialer_ras_connector.h"
#include "engine/forms/dialer_all_connections_unit.h"
#include "engine/forms/dialer_dev_opt_dialog.h"
#include "engine/forms/dialer_ras_connector.h"
#include "foundation/dialer_sync.h"
#include "platform/ui/ui.h"
#include "services/faq.h"
#include "services/forms/faq_dlg.h"
#include "services/forms/idle_disconnect_dlg.h"
#include "services/forms/udm_kleiner_dlg.h"
#include "services/idle_watch.h"
#include "services/update_dialog.h"
#include "shell/dialer_basis.h"
#include "shell/dialer_basis_hooks.h"
#include "shell/dialer_online.h"
#include "shell/forms/dialer_konfiguration_form.h"
#include "shell/forms/dialer_show_options.h"
#include "shell/forms/kalvar_user_interface.h"
#include "shell/forms/umwahl_dlg.h"
#include "shell/kv_application.h"
#include "watch/forms/null190_watch_qt_dialogs.h"
#include "watch/null190_watch.h"
#include "watch/null190_watch_dialogs.h"

namespace {

class TWatchMaker : public TDialCtrl_WatchFactory {
 public:
  // The caller owns the new watch; the factory keeps no reference to it.
  std::unique_ptr<TDialCtrl_Watch> Create(const TDialCtrl_WatchCallbacks& Callbacks) override {
    return MakeNull190Watch(Callbacks);
  }
};

// The dialer object's services that exist in this program; the others keep
// their "not there" answers.
class TDialerServices : public TDialBas_Services {
 public:
  // App is kept by reference and must outlive this object, because BringToFront calls into it at
  // any later time.
  explicit TDialerServices(TKV_Application& App) : app_(App) {}
  std::unique_ptr<TDialBas_OnlineHandler> CreateOnlineHandler(HWND CommandWindow, HWND StatusWindow,
                                                              Log_TLogObject* Log,
                                                              RASDef_TRASUser* User) override {
    return MakeOnlineHandler(CommandWindow, StatusWindow, Log, User);
  }
  // The dialog lives only for this one question. exec() blocks in a nested event loop, and its
  // result code is passed on unchanged.
  int AskRedial() override {
    TUmwahlDlg dlg;
    return dlg.exec();
  }
  void BringToFront() override { app_.BringToFront(); }
  TDialBas_ConfigurationResult ShowConfiguration(TDialBas_Dialer& Dialer,
                                                 TDialer_OptionenForm* OptionsForm,
                                                 const std::string& Caption) override {
    return ShowDialerConfiguration(Dialer, OptionsForm, Caption);
  }
  int32_t ShowOptions(TDialBas_Dialer& Dialer, TDialer_OptionenForm* OptionsForm) override {
    return ShowDialerOptions(Dialer, OptionsForm);
  }
  // The leading :: is needed here and in the two methods below: without it the name would find the
  // member itself and the call would recurse without end.
  bool FAQAvailable() override { return ::FAQAvailable(); }
  int32_t ShowFAQ() override { return ::ShowFAQ(); }
  std::string FAQErrorText(int32_t Code) override { return ::FAQErrorText(Code); }

 private:
  TKV_Application& app_;
};

}  // namespace

// Everything the hooks point to. It is destroyed only after the body of the outer destructor has
// run, so the members' own order does not matter to the hooks.
struct TKV_ProgramSetup::TImpl {
  explicit TImpl(TKV_Application& App) : services(App) {}
  TKalvarUserInterface ui;
  TWatchMaker watch;
  TAllConnsChooser chooser;
  TDevOptFormDialogFactory devOptDialog;
  TRASOptionsFormMaker rasOptionsForm;
  TNull190WatchQtDialogs watchDialogs;
  TDialerServices services;
  TIdleDisconnectQtDialog idleDialog;
  TUpdateQtDialog updateDialog;
  TFAQQtDialog faqDialog;
  // Qt's own texts (standard buttons, file and print dialogs, the text
  // fields' menus) in the program's language, German.
  QTranslator qtTexts;
  // Set only when Qt accepted the translator, so that the destructor removes nothing that was not
  // installed.
  bool qtTextsInstalled = false;
};

TKV_ProgramSetup::TKV_ProgramSetup(TKV_Application& App, const std::string& HelpFolder)
    : impl_(std::make_unique<TImpl>(App)) {
  // Set before SetUI publishes the object, so that nobody can reach it without its help folder.
  impl_->ui.SetHelpFolder(HelpFolder);
  // A translator needs an application object. The lookup falls back from qtbase_de_DE to
  // qtbase_de; if neither loads, Qt's built-in texts stay and the set-up goes on.
  if (QCoreApplication::instance() != nullptr &&
      impl_->qtTexts.load(QLocale(QLocale::German, QLocale::Germany), "qtbase", "_",
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    impl_->qtTextsInstalled = QCoreApplication::installTranslator(&impl_->qtTexts);
  SetUI(&impl_->ui);
  SetDialCtrlWatchFactory(&impl_->watch);
  SetDialCtrlConnectionChooser(&impl_->chooser);
  SetDialCtrlDevOptDialogFactory(&impl_->devOptDialog);
  SetRASOptionsFormFactory(&impl_->rasOptionsForm);
  SetNull190WatchDialogs(&impl_->watchDialogs);
  SetDialBasServices(&impl_->services);
  SetIdleDisconnectDialog(&impl_->idleDialog);
  SetUpdateDialog(&impl_->updateDialog);
  SetFAQDialog(&impl_->faqDialog);
  // Created last and freed first, so that the hooks are in place for the whole life of the timer.
  CreateDialerTimer();
}

// The body runs before impl_ is released, so no hook is left pointing at a destroyed object. A
// hook added to the constructor needs its counterpart here.
TKV_ProgramSetup::~TKV_ProgramSetup() {
  FreeDialerTimer();
  SetFAQDialog(nullptr);
  SetUpdateDialog(nullptr);
  SetIdleDisconnectDialog(nullptr);
  SetDialBasServices(nullptr);
  SetNull190WatchDialogs(nullptr);
  SetRASOptionsFormFactory(nullptr);
  SetDialCtrlDevOptDialogFactory(nullptr);
  SetDialCtrlConnectionChooser(nullptr);
  SetDialCtrlWatchFactory(nullptr);
  SetUI(nullptr);
  if (impl_->qtTextsInstalled) QCoreApplication::removeTranslator(&impl_->qtTexts);
}

// Asks the global hook points, not an instance, so it can be called at any time. A single empty
// hook or a missing timer gives false; the translator does not count, since the program runs
// without it.
bool TKV_ProgramSetup::AllHooksInstalled() {
  return UIInstalled() && DialCtrlWatchFactoryInstalled() && DialCtrlConnectionChooserInstalled() &&
         DialCtrlDevOptDialogFactoryInstalled() && RASOptionsFormFactoryInstalled() &&
         Null190WatchDialogsInstalled() && DialBasServicesInstalled() &&
         IdleDisconnectDialogInstalled() && UpdateDialogInstalled() && FAQDialogInstalled() &&
         DialerTimer != nullptr;
}
