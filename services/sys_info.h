// The check that the machine can run the program (browser, default browser,
// HTTP library, dial-up devices), and the text of the report shown when it
// fails.
#pragma once
#include <string>
#include <vector>

#include "platform/win_types.h"

class Log_TLogObject;
class TDefaultIni;
class TDialCtrl_Controller;

class TSysInfo {
 public:
  TSysInfo() = default;

  std::string WindowsVersion;
  std::string WindowsBuild;
  std::string DefaultBrowser;
  std::string IEVersion;
  bool DevicesOK = false;
  std::vector<std::string> DeviceReport;
  bool WinInetOK = false;

  void Clear();
  void Assign(const TSysInfo& Source);
  // Never raises: every finding becomes a log line and a result field. The
  // device check needs no controller, so Controller may be null (the start-up
  // checks before the controller exists).
  bool CheckSystem(TDialCtrl_Controller* Controller, Log_TLogObject* Log);
};

// The log line for an HTTP library level (0 not usable .. 3 version 1.2).
std::string SysInfo_WinInetLine(BYTE Level);

// The report lines for Info (or the "no information" lines without one),
// before tag expansion.
std::vector<std::string> SysInfo_ReportLines(const TSysInfo* Info);
// The report as one text with its tags expanded from the [Felder] lines of
// DefaultIni (none known without it).
std::string SysInfo_ReportText(const TSysInfo* Info, const TDefaultIni* DefaultIni);
