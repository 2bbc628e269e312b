// What the program's own objects ask of the application they run in: the Qt
// program gives the real one (shell/forms), tests a recording one.
#pragma once
#include <memory>

class TssUltimateTrayIcon;

class TKV_Application {
 public:
  virtual ~TKV_Application();
  // Restores the application's window and brings it to the foreground.
  virtual void BringToFront() = 0;
  // A new notification-area component for a tray icon.
  virtual std::unique_ptr<TssUltimateTrayIcon> CreateTrayComponent() = 0;
  // Ends the message loop once the current message is handled: the hidden
  // main form has closed, so the program ends.
  virtual void Terminate() = 0;
};
