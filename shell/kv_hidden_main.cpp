/*
 * Runs the program from start to end behind one invisible window. The constructor reads the
 * switches, opens the logs and shows warnings; FormShow then goes through system check,
 * controller, settings check, account check and main window, and a result other than srPassed
 * keeps the main window from opening. The check loops repeat on srAgain and hand back other
 * results. Messages are processed in between, so closed_ is tested again before the next step. The
 * main window gets raw pointers to the controller, mail form, tray icon and logs, which makes the
 * order of freeing binding.
 */
#include "shell/kv_hidden_main.h"

#include <sys/stat.h>

#include <algorithm>
#include <stdexcept>

#include <utility>

#include "engine/dialer_common_settings.h"
#include "engine/dialer_pbk_manager.h"
#include "engine/dialer_settings.h"
#include "foundation/cmd_line_helper.h"
#include "foundation/dialer_defs.h"
#include "foundation/dialer_exceptions.h"
#include "foundation/path_help.h"
#include "foundation/text_db_client.h"
#include "foundation/version_hdl.h"
#include "platform/kernel/kernel.h"
#include "platform/ras/mag_ras_api.h"
#include "platform/ras/mag_ras_con.h"
#include "platform/ui/ui.h"
#include "services/sys_info.h"
#include "shell/dialer_wizards.h"

namespace {

constexpr int32_t kLogMaxSize = 12000;
const TTextDBLookup GetText(88);
// The watch mode's splash screen stays this long before the program goes to
// the tray.
constexpr DWORD kSplashMs = 3500;
// Sleep between two rounds of message processing in WatchModeWait; it bounds how late the loops
// there notice that closed_ or the splash screen's visibility changed.
constexpr DWORD kWaitStepMs = 20;
// Has to hold each switch that ReadCommandLine asks the parser for, in lower case; a switch left
// out here would work and still be reported as unknown.
const char* const kSwitches[] = {"debug",    "httpdebug", "watchermode",
                                 "autodial", "uninstall", "trafficmultiplier"};

// Changes only the letters A to Z, so the result does not depend on the locale and the bytes of
// umlauts stay as they are.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool IsKnownSwitch(const std::string& arg) {
  // Drops the switch character. The argument must not be empty, as substr(1) would throw;
  // ReadCommandLine tests that first.
  const std::string name = Lower(arg.substr(1));
  for (const char* s : kSwitches)
    if (name == s) return true;
  return false;
}

// The Windows family as the dial-up components classify the system.
std::string OSFamilyLine() {
  switch (MagRasOSVersion()) {
    case OSW9x: return "Betriebssystem: Windows 9x/Me";
    case OSNT4: return "Betriebssystem: Windows NT 4";
    case OSW2K: return "Betriebssystem: Windows 2000";
    case OSWXP: return "Betriebssystem: Windows XP";
    default: return "Betriebssystemversion wird nicht unterstützt.";
  }
}

// A thread that an exception ended leaves its line in the dialing log, where
// a support case finds it beside what the program did at that moment.
class TThreadEndLog : public TThreadExceptionLog {
 public:
  // Borrows the log, which must outlive this object; FormDestroy therefore unregisters and frees
  // it before the logs.
  explicit TThreadEndLog(Log_TLogObject* Log) : log_(Log) {}
  void ThreadEnded(DWORD ThreadId, const std::string& Text) override {
    WriteLog(log_,
             "Thread " + std::to_string(ThreadId) + " wurde durch eine Ausnahme beendet: " + Text);
  }

 private:
  Log_TLogObject* log_;
};

}  // namespace

// ---------------------------------------------------------------------------

TKV_TrayIcon::TKV_TrayIcon(TKV_Application& app) : TDialerTrayIcon(app) {
  MailWindowItem =
      Component().AddMenuItem("E-Mailfenster anzeigen", false, [this] { ShowMailWindowClick(); });
}

void TKV_TrayIcon::ShowMailWindowClick() {
  // Form follows what is on screen: null during the checks, the splash screen in WatchModeWait,
  // then the main window. With null the menu item does nothing.
  if (Form) Form->BtnMailClick();
}

// ---------------------------------------------------------------------------

TKV_HiddenMainForm::TKV_HiddenMainForm(TKV_Application& app, std::vector<std::string> args)
    : app_(app), args_(std::move(args)) {
  // The window has to exist before FormCreate, because Warn uses Handle as the owner of its
  // message boxes.
  Handle = AllocateHWnd(
      "TKV_HiddenMainForm",
      [this](UINT msg, WPARAM wParam, LPARAM lParam) { return WndProc(msg, wParam, lParam); },
      "Hauptformular");
  FormCreate();
}

TKV_HiddenMainForm::~TKV_HiddenMainForm() { FormDestroy(); }

void TKV_HiddenMainForm::FormCreate() {
  // A starting value only; CheckSettings replaces it with the stored mode.
  GlobalDialerMode = dmISDN;
  std::vector<std::string> problems;
  // Comes before the logs are created, since they take DebugLogEnabled in their constructors.
  // Problems found here wait in the list until Warn can write them.
  ReadCommandLine(problems);
  TrayIcon = std::make_unique<TKV_TrayIcon>(app_);
  TrayIcon->Form = nullptr;
  TrayIcon->OnQuitWithoutForm = [this] { Close(); };
  SetupLog = std::make_unique<LogFThread_TFileLog>(GetProgramFileName("SetupDialing.log"), true,
                                                   DebugLogEnabled, kLogMaxSize);
  DialingLog = std::make_unique<LogFThread_TFileLog>(GetProgramFileName("Dialing.log"), false,
                                                     DebugLogEnabled, kLogMaxSize);
  ThreadEndLog = std::make_unique<TThreadEndLog>(DialingLog.get());
  // From here on the thread code holds a raw pointer to ThreadEndLog, so it must be taken back
  // before that object goes.
  SetThreadExceptionLog(ThreadEndLog.get());
  WriteLog(DialingLog.get(), OSFamilyLine());
  CheckDefaultIni(problems);
  for (const std::string& p : problems) Warn(p);
}

void TKV_HiddenMainForm::ReadCommandLine(std::vector<std::string>& problems) {
  CmdH_TCmdLineParser parser(args_);
  DebugLogEnabled = parser.HasSwitch("debug");
  HttpDebugEnabled = parser.HasSwitch("httpdebug");
  WatcherMode = parser.HasSwitch("watchermode");
  AutoDialMode = parser.HasSwitch("autodial");
  UninstallMode = parser.HasSwitch("uninstall");
  // Gives 1, which leaves the rates unscaled, when the switch or a usable number is missing.
  TrafficMultiplier = parser.SwitchIntValue("trafficmultiplier", 1, 1);

  // The multiplier's value: the argument right after the switch.
  size_t valueIndex = 0;
  const int tm = parser.IndexOfSwitch("trafficmultiplier");
  if (tm >= 0) {
    const std::string& sw = parser.Args[static_cast<size_t>(tm)];
    if (parser.SwitchValueCount("trafficmultiplier") < 1) {
      problems.push_back("Auf den Aufrufparameter \"" + sw +
                         "\" folgt keine Zahl. Der Faktor bleibt 1.");
    } else {
      valueIndex = static_cast<size_t>(tm) + 1;
      // Whatever the parser does not take as a number gives its default, so
      // two different defaults tell a number from none.
      if (parser.SwitchIntValue("trafficmultiplier", 0, 1) == 0 &&
          parser.SwitchIntValue("trafficmultiplier", 1, 1) == 1)
        problems.push_back("Der Wert \"" + parser.Args[valueIndex] + "\" des Aufrufparameters \"" +
                           sw + "\" ist keine ganze Zahl. Der Faktor bleibt 1.");
    }
  }
  // Starts at 1 because the first argument is the program path.
  for (size_t i = 1; i < parser.Args.size(); ++i) {
    const std::string& arg = parser.Args[i];
    // Skips the multiplier's number. With "-debug -trafficmultiplier 4" the switch stands at 2 and
    // valueIndex is 3; a valueIndex of 0 means no value and never equals i.
    if (i == valueIndex) continue;
    if (!arg.empty() && parser.SwitchChars.count(arg[0]) && IsKnownSwitch(arg)) continue;
    problems.push_back("Der Aufrufparameter \"" + arg + "\" ist unbekannt und wird ignoriert.");
  }
}

void TKV_HiddenMainForm::CheckDefaultIni(std::vector<std::string>& problems) {
  if (DefaultIniHasConstants()) return;
  const std::string file = GetModuleDir() + "Default.ini";
  // The constants are already known to be missing; stat only decides which of the two messages
  // fits.
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0)
    problems.push_back("Die Datei \"" + file +
                       "\" wurde nicht gefunden. Es werden Standardwerte verwendet.");
  else
    problems.push_back(
        "Die Datei \"" + file +
        "\" enthält keinen Abschnitt [Konstanten]. Es werden Standardwerte verwendet.");
}

void TKV_HiddenMainForm::Warn(const std::string& text) {
  // Logged before the box opens, so the line is in the log even while the user has not answered
  // yet.
  WriteLog(DialingLog.get(), text);
  UI().MessageBox(Handle, text, KalvarApplicationTitle, MB_OK | MB_ICONWARNING);
}

void TKV_HiddenMainForm::FormShow() {
  if (closed_) return;
  // Uninstalling skips the checks and the controller: the phone book entry is deleted and the
  // program ends.
  if (UninstallMode) {
    Uninstall();
    Close();
    return;
  }
  // On Linux this path leads to the running executable, whatever the working directory or the
  // first argument is.
  WriteLog(DialingLog.get(), "Programmversion: " + GetFileVersionString("/proc/self/exe"));
  int32_t result = srFailed;
  try {
    result = RunSystemCheck();
  } catch (const std::exception& E) {
    Warn(Format(GetText(1), {std::string(E.what())}));
    result = srFailed;
  }
  // An OK in the system check's report also gives srPassed, so the controller can be created after
  // a check that found problems.
  if (result == srPassed && !closed_) {
    try {
      Controller = std::make_unique<TDialCtrl_Controller>(DialingLog.get(), TrayIcon.get());
    } catch (const std::exception& E) {
      Warn(Format(GetText(0), {std::string(E.what())}));
      result = srFailed;
    }
  }
  if (result == srPassed && Controller && !closed_) {
    try {
      result = RunSettingsCheck();
      if (result == srPassed && !closed_) result = RunAccountCheck();
      // Runs whatever the two checks gave, also after a cancelled wizard, while the controller
      // still exists and before its watcher starts.
      if (TTrenneDlg* dlg = app_.DisconnectDlgClass()) dlg->Execute(Controller.get(), Handle);
      if (result == srPassed && !closed_) Controller->StartWatcher();
      if (result == srPassed && !closed_) RunMainWindow();
      ProcessMessages();
    } catch (const std::exception& E) {
      // Does nothing if RunMainWindow has already freed its windows; otherwise it takes them down
      // before the warning box opens.
      FreeMainWindow();
      Warn(Format(GetText(0), {std::string(E.what())}));
    }
  }
  // The controller's destruction hangs up and processes messages: nothing
  // that arrives meanwhile may find it half freed.
  if (TDialCtrl_Controller* c = Controller.release()) delete c;
  // Reached after failed and cancelled checks as well as after a normal run, so every way through
  // the sequence ends the program.
  Close();
}

void TKV_HiddenMainForm::Uninstall() {
  TMagRasCon ras;
  ras.SetEntryName(cDialDef_NorlitEntryName());
  // A result of 0 means deleted. Another code is only logged, and FormShow closes the program in
  // both cases.
  const DWORD rc = ras.DeleteEntry();
  if (rc == 0)
    WriteLog(DialingLog.get(),
             "Der Telefonbucheintrag \"" + cDialDef_NorlitEntryName() + "\" wurde gelöscht.");
  else
    WriteLog(DialingLog.get(), "Der Telefonbucheintrag \"" + cDialDef_NorlitEntryName() +
                                   "\" konnte nicht gelöscht werden (Fehler " + std::to_string(rc) +
                                   ").");
}

// What must end with the subject of the sentence, such as "Der Prüfbericht", because the text goes
// on with "ist". The srCancelled given back ends the check loops and keeps the main window from
// opening.
int32_t TKV_HiddenMainForm::Missing(const std::string& What) {
  Warn(What + " ist in dieser Programmversion nicht enthalten. Der Start wird abgebrochen.");
  return srCancelled;
}

int32_t TKV_HiddenMainForm::RunSystemCheck() {
  TSysInfo info;
  int32_t result;
  do {
    result = info.CheckSystem(nullptr, SetupLog.get()) ? srPassed : srFailed;
    // A failed check leaves the decision to the report form; only its srAgain leads to another
    // round with the same info object.
    if (result == srFailed) result = ShowSystemCheckForm(info);
  } while (result == srAgain && !closed_);
  return result;
}

int32_t TKV_HiddenMainForm::ShowSystemCheckForm(const TSysInfo& Info) {
  // Once a check needed a form, RunMainWindow skips the splash screen and the wait in the tray and
  // shows the main window directly. Both wizards clear the flag for the same effect.
  WatcherMode = false;
  TSysCheckReport* report = app_.SystemCheckReport();
  if (!report)
    return Missing(
        "Die Systemüberprüfung hat Probleme gefunden (siehe \"SetupDialing.log\"). "
        "Der Prüfbericht");
  switch (report->ShowModal(Handle, Info, app_.SetupScrImage())) {
    case IDRETRY: return srAgain;
    case IDCANCEL: return srCancelled;
    case IDOK: return srPassed;
    default: return srFailed;
  }
}

int32_t TKV_HiddenMainForm::RunSettingsCheck() {
  int32_t result;
  do {
    // Checked anew after each wizard round, so the stored settings decide and not the wizard's own
    // word.
    result = CheckSettings();
    if (result == srFailed) result = RunSysConfigWizard();
  } while (result == srAgain && !closed_);
  return result;
}

int32_t TKV_HiddenMainForm::CheckSettings() {
  TDialerCommonSettings common;
  TDialerInternalSettings internal;
  // Loaded on each call, because the wizard may have changed the stored settings since the last
  // round.
  common.Load();
  internal.Load();
  GlobalDialerMode = static_cast<TDialerMode>(internal.GlobalDialerMode);
  const bool configured = Controller && Controller->IsConfigured();
  bool ok;
  // ISDN and analogue lines need the Amtsziffer setting besides a configured controller, DSL does
  // not. A stored mode that is none of the three fails and so leads to the wizard.
  switch (GlobalDialerMode) {
    case dmISDN:
    case dmAnalog:
      ok = configured &&
           DialerGlobalModeSettings.IsAmtzifferSet(static_cast<TDialerMode>(GlobalDialerMode));
      break;
    case dmDSL: ok = configured; break;
    default: ok = false; break;
  }
  return ok && !common.Land.empty() && !common.LandISOCode.empty() && internal.DialTestOk
             ? srPassed
             : srFailed;
}

int32_t TKV_HiddenMainForm::RunSysConfigWizard() {
  WatcherMode = false;
  TSysConfigWizard* wizard = app_.SysConfigWizardClass();
  if (!wizard)
    return Missing("Die Einstellungen sind unvollständig. Der Systemkonfigurations-Assistent");
  const int32_t r = wizard->Execute(app_.SetupScrImage(), Handle, DialingLog.get(), DebugLogEnabled,
                                    Controller.get());
  // Turns a wizard's srPassed (0) into srFailed (3), so that only CheckSettings can pass this
  // step.
  return r == srAgain || r == srCancelled ? r : srFailed;
}

int32_t TKV_HiddenMainForm::RunAccountCheck() {
  int32_t result;
  do {
    result = CheckAccount();
    // Leaves with srPassed; the wizard is for srFailed only.
    if (result != srFailed) break;
    result = RunSignUpWizard();
    if (result == srAgain) {
      std::string user;
      // Makes the newly signed-up user the last user. CheckAccount looks up that name, so without
      // this the next round would still test the old one.
      RASDef_TRASUserList::LoadNewUser(cDialDef_BasicPath(), user);
      RASDef_TRASUserList::SaveLastUser(cDialDef_BasicPath(), user);
    } else if (result == srSysConfigAgain) {
      // Clearing DialTestOk makes CheckSettings fail at the next program start, which brings up
      // the configuration wizard. The present start ends here, as the loop repeats for srAgain
      // alone.
      TDialerInternalSettings internal;
      internal.Load();
      internal.DialTestOk = false;
      internal.Save();
    }
  } while (result == srAgain && !closed_);
  return result;
}

int32_t TKV_HiddenMainForm::CheckAccount() {
  RASDef_TRASUserList users;
  users.LoadUsers(cDialDef_BasicPath());
  std::string last;
  RASDef_TRASUserList::LoadLastUser(cDialDef_BasicPath(), last);
  // The pointer belongs to the local list and is valid only within this method. An empty list
  // counts as no account.
  const RASDef_TRASUser* user = users.Count() > 0 ? users.FindUser(last) : nullptr;
  return user && !user->TarifID.empty() ? srPassed : srFailed;
}

int32_t TKV_HiddenMainForm::RunSignUpWizard() {
  WatcherMode = false;
  TAnmeldeWizard* wizard = app_.SignUpWizardClass();
  if (!wizard) return Missing("Es ist kein Zugang eingerichtet. Der Anmelde-Assistent");
  return wizard->Execute(app_.SetupScrImage(), Handle, DialingLog.get(), Controller.get(), 1);
}

void TKV_HiddenMainForm::RunMainWindow() {
  // Created before the arguments are filled, since the main window receives a raw pointer to it.
  MailForm = app_.CreateMailForm();
  TKV_MainWindowArgs args;
  args.Controller = Controller.get();
  args.DialingLog = DialingLog.get();
  args.SetupLog = SetupLog.get();
  args.SignUpWizardClass = app_.SignUpWizardClass();
  args.DisconnectDlgClass = app_.DisconnectDlgClass();
  args.MailForm = MailForm.get();
  args.TrayIcon = TrayIcon.get();
  args.SetupImage = app_.SetupScrImage();
  args.WatcherMode = WatcherMode;
  args.AutoDialMode = AutoDialMode;
  try {
    // Created before the splash wait, so a second program start arriving during that wait already
    // finds a window to show.
    DialerForm = app_.CreateDialerForm(args);
    if (!DialerForm) throw std::runtime_error("Das Hauptfenster konnte nicht erstellt werden.");
    if (WatcherMode) WatchModeWait();
    // The wait may have ended because the program was closed; the window is then freed without
    // having been shown.
    if (!closed_) {
      TrayIcon->Form = DialerForm.get();
      DialerForm->ShowModal();
    }
    ProcessMessages();
  } catch (...) {
    // Frees the windows while the controller they point to still exists; FormShow deletes it only
    // after the exception has arrived there.
    FreeMainWindow();
    throw;
  }
  FreeMainWindow();
}

void TKV_HiddenMainForm::WatchModeWait() {
  std::unique_ptr<TKV_SplashScreen> splash = app_.CreateSplashScreen();
  if (!splash) return;
  // Registered so that WMCloseAll can reach the splash screen too.
  OwnedForms.push_back(splash->Handle());
  TrayIcon->Form = splash.get();
  splash->Show();
  const DWORD start = GetTickCount();
  // The tick difference as an absolute value, so a wrap of the tick cannot
  // make the wait endless.
  auto elapsed = [start] {
    // The unsigned difference survives the wrap: a start at 4294967290 and a tick of 14 give 20.
    const int32_t d = static_cast<int32_t>(GetTickCount() - start);
    return static_cast<DWORD>(d < 0 ? -d : d);
  };
  while (elapsed() <= kSplashMs && !closed_) {
    ProcessMessages();
    Sleep(kWaitStepMs);
  }
  splash->Hide();
  // In the tray until the user restores the splash screen, or the program is
  // asked to end.
  while (!splash->Visible() && !closed_) {
    ProcessMessages();
    Sleep(kWaitStepMs);
  }
  // The splash screen is destroyed when this method returns, so the tray icon and OwnedForms must
  // let go of it first.
  TrayIcon->Form = nullptr;
  OwnedForms.erase(std::remove(OwnedForms.begin(), OwnedForms.end(), splash->Handle()),
                   OwnedForms.end());
}

void TKV_HiddenMainForm::FreeMainWindow() {
  TrayIcon->Form = nullptr;
  // Cleared before freeing: the destruction processes messages, and a second
  // program start or a session end must not reach the window being freed.
  if (TKV_MainWindow* w = DialerForm.release()) delete w;
  if (TMailNotificationForm* m = MailForm.release()) delete m;
}

void TKV_HiddenMainForm::Close() {
  // Makes repeated calls harmless: the tray, FormShow and others may close, but Terminate runs
  // once.
  if (closed_) return;
  closed_ = true;
  app_.Terminate();
}

// Takes things down in reverse dependency: window, controller, the tray icon the controller
// drives, then the logs the others write to. The handle goes last.
void TKV_HiddenMainForm::FormDestroy() {
  FreeMainWindow();
  if (TDialCtrl_Controller* c = Controller.release()) delete c;
  TrayIcon.reset();
  WriteLog(DialingLog.get(), "f" + std::string(43, '*'));
  SetThreadExceptionLog(nullptr);
  ThreadEndLog.reset();
  SetupLog.reset();
  DialingLog.reset();
  DeallocateHWnd(Handle);
  Handle = 0;
}

LRESULT TKV_HiddenMainForm::WndProc(UINT msg, WPARAM /*wParam*/, LPARAM /*lParam*/) {
  switch (msg) {
    case WM_DIALER_SHOWINSTANCE: WMShowInstance(); return 0;
    case WM_DIALER_CLOSEALL: WMCloseAll(); return 0;
    case WM_QUERYENDSESSION: return WMQueryEndSession();
    default: return 0;
  }
}

void TKV_HiddenMainForm::WMShowInstance() {
  WriteDebugLog(DialingLog.get(),
                "TKV_HiddenMainForm.WMShowInstance: Ein zweiter Programmstart wurde übergeben.");
  // DialerForm is null during the checks; then only the application itself comes to the front.
  if (DialerForm) DialerForm->ShowAndBringToFront();
  app_.BringToFront();
}

void TKV_HiddenMainForm::WMCloseAll() {
  // Posted and not sent, so this handler returns before a window starts to close.
  for (HWND form : OwnedForms) PostMessage(form, WM_DIALER_CLOSEALL, 0, 0);
  if (DialerForm) PostMessage(DialerForm->Handle(), WM_DIALER_CLOSEALL, 0, 0);
}

LRESULT TKV_HiddenMainForm::WMQueryEndSession() {
  // Sent and not posted, so the window has handled WM_CLOSE before the session gets its answer,
  // which is 1 in any case.
  if (DialerForm) SendMessage(DialerForm->Handle(), WM_CLOSE, 0, 0);
  return 1;
}
