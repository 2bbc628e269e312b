#include "shell/kv_hidden_main.h"

#include <sys/stat.h>

#include <utility>

#include "foundation/cmd_line_helper.h"
#include "foundation/dialer_defs.h"
#include "foundation/path_help.h"
#include "foundation/version_hdl.h"
#include "platform/ras/mag_ras_api.h"
#include "platform/ui/ui.h"
#include "shell/kv_application.h"

namespace {

constexpr int32_t kLogMaxSize = 12000;
const char* const kSwitches[] = {"debug",     "httpdebug", "watchermode",
                                 "autodial",  "uninstall", "trafficmultiplier"};

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool IsKnownSwitch(const std::string& arg) {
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

}  // namespace

// ---------------------------------------------------------------------------

TKV_TrayIcon::TKV_TrayIcon(TKV_Application& app) : TDialerTrayIcon(app) {
  MailWindowItem =
      Component().AddMenuItem("E-Mailfenster anzeigen", false, [this] { ShowMailWindowClick(); });
}

void TKV_TrayIcon::ShowMailWindowClick() {
  if (Form) Form->BtnMailClick();
}

// ---------------------------------------------------------------------------

TKV_HiddenMainForm::TKV_HiddenMainForm(TKV_Application& app, std::vector<std::string> args)
    : app_(app), args_(std::move(args)) {
  Handle = AllocateHWnd(
      "TKV_HiddenMainForm",
      [this](UINT msg, WPARAM wParam, LPARAM lParam) { return WndProc(msg, wParam, lParam); },
      "Hauptformular");
  FormCreate();
}

TKV_HiddenMainForm::~TKV_HiddenMainForm() { FormDestroy(); }

void TKV_HiddenMainForm::FormCreate() {
  GlobalDialerMode = dmISDN;
  std::vector<std::string> problems;
  ReadCommandLine(problems);
  TrayIcon = std::make_unique<TKV_TrayIcon>(app_);
  TrayIcon->Form = nullptr;
  TrayIcon->OnQuitWithoutForm = [this] { Close(); };
  SetupLog = std::make_unique<LogFThread_TFileLog>(GetProgramFileName("SetupDialing.log"), true,
                                                   DebugLogEnabled, kLogMaxSize);
  DialingLog = std::make_unique<LogFThread_TFileLog>(GetProgramFileName("Dialing.log"), false,
                                                     DebugLogEnabled, kLogMaxSize);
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
  for (size_t i = 1; i < parser.Args.size(); ++i) {
    const std::string& arg = parser.Args[i];
    if (i == valueIndex) continue;
    if (!arg.empty() && parser.SwitchChars.count(arg[0]) && IsKnownSwitch(arg)) continue;
    problems.push_back("Der Aufrufparameter \"" + arg + "\" ist unbekannt und wird ignoriert.");
  }
}

void TKV_HiddenMainForm::CheckDefaultIni(std::vector<std::string>& problems) {
  if (DefaultIniHasConstants()) return;
  const std::string file = GetModuleDir() + "Default.ini";
  struct stat st{};
  if (::stat(file.c_str(), &st) != 0)
    problems.push_back("Die Datei \"" + file +
                       "\" wurde nicht gefunden. Es werden Standardwerte verwendet.");
  else
    problems.push_back("Die Datei \"" + file +
                       "\" enthält keinen Abschnitt [Konstanten]. Es werden Standardwerte verwendet.");
}

void TKV_HiddenMainForm::Warn(const std::string& text) {
  WriteLog(DialingLog.get(), text);
  UI().MessageBox(Handle, text, KalvarApplicationTitle, MB_OK | MB_ICONWARNING);
}

void TKV_HiddenMainForm::FormShow() {
  WriteLog(DialingLog.get(), "Programmversion: " + GetFileVersionString("/proc/self/exe"));
}

void TKV_HiddenMainForm::Close() {
  if (closed_) return;
  closed_ = true;
  app_.Terminate();
}

void TKV_HiddenMainForm::FormDestroy() {
  TrayIcon.reset();
  WriteLog(DialingLog.get(), "f" + std::string(43, '*'));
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
  if (DialerForm) DialerForm->ShowAndBringToFront();
  app_.BringToFront();
}

void TKV_HiddenMainForm::WMCloseAll() {
  for (HWND form : OwnedForms) PostMessage(form, WM_DIALER_CLOSEALL, 0, 0);
  if (DialerForm) PostMessage(DialerForm->Handle(), WM_DIALER_CLOSEALL, 0, 0);
}

LRESULT TKV_HiddenMainForm::WMQueryEndSession() {
  if (DialerForm) SendMessage(DialerForm->Handle(), WM_CLOSE, 0, 0);
  return 1;
}
