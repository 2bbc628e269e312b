/*
 * Finds out whether the machine meets the program's needs and words the outcome for the user.
 * CheckSystem empties the fields, then probes Windows, Internet Explorer, the default browser,
 * WinInet and the dial-up devices in turn, logging as it goes. Its findings stay in the TSysInfo
 * fields, which are all the report functions read, so the check has to run before a report is
 * made. SysInfo_ReportLines picks the sections that fit the findings, and SysInfo_ReportText joins
 * them and expands the tags.
 */
#include "services/sys_info.h"

#include <exception>

#include "engine/dialer_dev_options.h"
#include "engine/dialer_settings.h"
#include "foundation/dialer_utils.h"
#include "foundation/log_file_thread.h"
#include "foundation/sys_utils.h"
#include "foundation/text_db_client.h"
#include "foundation/win_inet_http.h"

// CheckSystem relies on this to drop the findings of an earlier run. A new result field has to be
// reset here and copied in Assign.
void TSysInfo::Clear() {
  WindowsVersion.clear();
  WindowsBuild.clear();
  DefaultBrowser.clear();
  IEVersion.clear();
  DeviceReport.clear();
  DevicesOK = false;
  WinInetOK = false;
}

void TSysInfo::Assign(const TSysInfo& Source) {
  if (&Source == this) return;
  WindowsVersion = Source.WindowsVersion;
  WindowsBuild = Source.WindowsBuild;
  DefaultBrowser = Source.DefaultBrowser;
  IEVersion = Source.IEVersion;
  DevicesOK = Source.DevicesOK;
  DeviceReport = Source.DeviceReport;
  WinInetOK = Source.WinInetOK;
}

// A level above 3 is reported as an unknown version, not as missing.
std::string SysInfo_WinInetLine(BYTE Level) {
  const std::string name = "\"WININET.DLL\"";
  switch (Level) {
    case 0: return "Die notwendige Systemkomponente " + name + " ist nicht installiert.";
    case 1: return "Systemkomponente " + name + " ist in der Version 1.0 installiert.";
    case 2: return "Systemkomponente " + name + " ist in der Version 1.1 installiert.";
    case 3: return "Systemkomponente " + name + " ist in der Version 1.2 installiert.";
    default: return "Es liegt eine unbekannte Version der Systemkomponente " + name + " vor.";
  }
}

bool TSysInfo::CheckSystem(TDialCtrl_Controller* /*Controller*/, Log_TLogObject* Log) {
  Clear();
  WriteLog(Log, " ");
  WriteLog(Log, " *** Beginne Systemüberprüfung... *** ");

  // A probe that throws only costs its own finding; the check goes on.
  try {
    DWORD build = 0;
    GetWindowsVersionText(WindowsVersion, build);
    // If the version call throws, the build stays empty from Clear and the log line is still
    // written. Neither value counts towards the result.
    WindowsBuild = std::to_string(build);
  } catch (const std::exception&) {
  }
  WriteLog(Log, "Windowsversion: " + WindowsVersion + " - Build: " + WindowsBuild);

  try {
    IEVersion = GetIEVersion();
  } catch (const std::exception&) {
    IEVersion.clear();
  }
  WriteLog(Log, IEVersion.empty()
                    ? "Microsoft Internet Explorer nicht installiert bzw. Version ist älter als 4.0"
                    : "Internet Explorer Version: " + IEVersion);

  try {
    // The registered command is reduced to its program path; an empty result is taken as no
    // default browser.
    DefaultBrowser = ExtractProgramPath(GetDefaultBrowserCommand());
  } catch (const std::exception&) {
    DefaultBrowser.clear();
  }
  WriteLog(Log, DefaultBrowser.empty() ? "Es ist kein Standard-Browser definiert!"
                                       : "Standard-Browser: " + DefaultBrowser);

  BYTE level = 0;
  try {
    // Loading again would replace the user agent of a program that already
    // loaded the library, so only an unloaded library is loaded here.
    level = tWinInetHttp::WinInetLevel();
    if (level == 0) level = tWinInetHttp::LoadWinInet("");
  } catch (const std::exception&) {
    level = 0;
  }
  // Version 1.0 (level 1) is not enough. Levels 2 and 3 pass, and so does a higher level, even
  // though its log line calls it unknown.
  WinInetOK = level >= 2;
  WriteLog(Log, SysInfo_WinInetLine(level));

  try {
    // The device check fills DeviceReport with lines meant for the user, which the report takes
    // over unchanged.
    DevicesOK = DialCtrl_CheckDevices(DeviceReport, Log);
  } catch (const std::exception&) {
    DevicesOK = false;
  }

  // All four findings must hold, so a missing default browser alone already makes the check fail.
  const bool ok = !IEVersion.empty() && !DefaultBrowser.empty() && WinInetOK && DevicesOK;
  WriteLog(Log,
           ok ? " *** Die Systemüberprüfung wurde erfolgreich abgeschlossen. *** "
              : " *** Die Systemüberprüfung ist abgeschlossen. Es wurden Fehler entdeckt. *** ");
  return ok;
}

std::vector<std::string> SysInfo_ReportLines(const TSysInfo* Info) {
  // Without an info object there is nothing to judge, so the caller gets two printable lines
  // instead of an empty report.
  if (!Info) return {"Fehler: Es liegen keine Systeminformationen vor!", " "};
  std::vector<std::string> r = {" Willkommen zum ___provider___ Systemcheck!", " ",
                                GetDBText(75, 0), " "};
  // Each argument becomes one report line. Neighbouring literals without a comma join into one, so
  // a long paragraph stays a single line: the first error block below adds five lines, not seven.
  auto add = [&r](std::initializer_list<const char*> lines) {
    for (const char* l : lines) r.push_back(l);
  };
  if (!Info->WinInetOK && !Info->DefaultBrowser.empty())
    add({"** Fehler **", "Keine aktuelle Microsoft Internet Explorer Version installiert.", " ",
         "Die gefunden Version der Systemdatei WinInet.dll erfüllt nicht die notwendigen "
         "Voraussetzungen für einen sicheren Betrieb. Installieren Sie sie deshalb bitte neu, "
         "indem Sie einen aktuellen Microsoft Internet Explorer installieren.",
         " "});
  if (Info->IEVersion.empty())
    add({"** Fehler **", "Keine aktuelle Microsoft Internet Explorer Version installiert.", " ",
         "Auf Ihrem Computer ist kein Microsoft Internet Explorer bzw. eine Version älter als 4.0 "
         "installiert. Bitte installieren Sie einen aktuellen Microsoft Internet Explorer.",
         " "});
  if (Info->DefaultBrowser.empty())
    add({"** Warnung **", "Kein Standard Internet Browser definiert.", " ",
         "Auf Ihrem System ist kein WWW-Browser als Standard-Browser angegeben. Das ist kein "
         "Fehler, kann aber während der Benutzung zu Behinderungen führen. Wir empfehlen Ihnen, "
         "einen Standard-Browser zu definieren.",
         " "});
  // Added whether or not the devices passed, so the device findings appear in each report made
  // from an info object.
  r.insert(r.end(), Info->DeviceReport.begin(), Info->DeviceReport.end());
  add({" ",
       "Da die Installation von Systemkomponenten i.d.R. einen Neustart Ihres Rechners "
       "erforderlich macht, können Sie sich diesen Text auch ausdrucken.",
       " "});
  return r;
}

std::string SysInfo_ReportText(const TSysInfo* Info, const TDefaultIni* DefaultIni) {
  std::string text;
  // Every line gets a CR LF, the last one too. Tags are expanded afterwards on the whole text, so
  // those in the database text and in the device lines are treated alike.
  for (const auto& l : SysInfo_ReportLines(Info)) text += l + "\r\n";
  return ExpandFelder(text, DefaultIni);
}
