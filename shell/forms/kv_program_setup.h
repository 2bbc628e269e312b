// The one place that assembles the program: it installs every hook that the
// lower layers offer (the user interface, the dialer watch, the connection
// chooser, the device options dialog, the RAS options form, the watch
// dialogs, the dialer object's services) and creates the timer service. It is
// created before any form exists and removes its hooks again when it goes.
#pragma once
#include <memory>

class TKV_Application;

class TKV_ProgramSetup {
 public:
  // HelpFolder: where the help pages lie.
  TKV_ProgramSetup(TKV_Application& App, const std::string& HelpFolder);
  ~TKV_ProgramSetup();
  TKV_ProgramSetup(const TKV_ProgramSetup&) = delete;
  TKV_ProgramSetup& operator=(const TKV_ProgramSetup&) = delete;

  // Whether every hook point holds the program's own implementation.
  static bool AllHooksInstalled();

 private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
};
