// The fixture of the end-to-end tests: an installation of the program with
// its peers and display (support/kalvar_process.h), set up as the run command
// sets up the demo's (ISDN, account "demo", dial at start), and what the tests
// read back: the program's log, its windows, the service's connections.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/dialer_common_settings.h"
#include "foundation/dialer_defs.h"
#include "support/kalvar_process.h"
#include "support/run_tool.h"

namespace kalvar::test {

// The line the program writes last into "Dialing.log" as it ends.
inline const std::string kClosingLine = ":f" + std::string(43, '*') + "\r\n";

class KalvarE2E : public testing::Test {
 protected:
  static constexpr const char* kEntry = KalvarInstallation::kEntryName;

  void SetUp() override {
    ASSERT_TRUE(installation.Start(kKindIsdn, SeedStore())) << installation.Error();
    // The settings this process writes live under the installation's base key.
    LoadDialerDefs(installation.ProgramDir() + "Default.ini");
  }

  // False: the store stays empty, as on a machine where the program was
  // just installed.
  virtual bool SeedStore() const { return true; }

  // Changes the common settings in the store, as the options dialog saves them.
  void ChangeCommonSettings(const std::function<void(TDialerCommonSettings&)>& change) {
    TDialerCommonSettings s;
    s.Load();
    change(s);
    s.Save();
  }

  // What a failed step shows: the program's output, the end of its log and
  // the windows on the display.
  std::string Shown(KalvarProcess& kalvar) {
    std::string out = "\n--- " + installation.Display().Describe() + "\n--- windows:";
    for (const std::string& id : VisibleWindows(".")) {
      std::string name = RunCommand({"xdotool", "getwindowname", id}).out;
      while (!name.empty() && name.back() == '\n') name.pop_back();
      out += " " + id + " \"" + name + "\"";
    }
    const std::string log = installation.DialingLog();
    out += "\n--- Dialing.log (end):\n" + log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
    out += "\n--- program output:\n" + kalvar.Output();
    return out;
  }

  // The main window once it is shown; "" when it did not appear or the
  // program ended first.
  std::string AwaitMainWindow(KalvarProcess& kalvar) {
    std::string window;
    WaitFor(
        [&] {
          window = FindMainWindow();
          return !window.empty() || !kalvar.Running();
        },
        kHangBound, std::chrono::milliseconds(100));
    return window;
  }

  // A visible window whose title matches; "" when none came or the program
  // ended first.
  static std::string AwaitWindow(KalvarProcess& kalvar, const std::string& title) {
    std::string found;
    WaitFor([&] {
      const std::vector<std::string> ids = VisibleWindows(title);
      if (!ids.empty()) found = ids.front();
      return !found.empty() || !kalvar.Running();
    });
    return found;
  }

  bool AwaitLog(const std::string& text, size_t count = 1) {
    return WaitFor([&] { return installation.LogCount(text) >= count; });
  }

  // True when the service answers and lists no connection at all.
  static bool NoConnections() {
    const ToolRun r = RunTool("rasdial", {});
    return r.status == 0 && r.out.find("Keine Verbindungen") != std::string::npos;
  }

  // The closing line is the last line; with "-debug" only the log's own
  // line of its destruction follows it.
  static bool EndsWithClosingLine(std::string log) {
    const std::string destroyed = ":log object destroyed\r\n";
    auto endsWith = [&log](const std::string& tail) {
      return log.size() >= tail.size() &&
             log.compare(log.size() - tail.size(), tail.size(), tail) == 0;
    };
    if (endsWith(destroyed)) log.erase(log.rfind('\n', log.size() - destroyed.size()) + 1);
    return endsWith(kClosingLine);
  }

  KalvarInstallation installation;
};

}  // namespace kalvar::test
