// The program's icon in the notification area: a still or animated icon for
// the state of the program's own connection, a second icon set while new mails
// wait, a click that restores the form it currently manages, and a menu whose
// item quits the program.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/dialer_msgs.h"
#include "platform/messages/messages.h"

class TKV_Application;

// A form the tray icon manages: the splash screen during the watch-mode wait,
// the main dialer window while it runs.
class TTrayForm {
 public:
  virtual ~TTrayForm();
  // The form's window; it receives the tray's quit message.
  virtual HWND Handle() const = 0;
  // Makes the form visible and brings it to the front.
  virtual void ShowAndBringToFront() = 0;
  // Runs the form's mail button; false for a form that has none (only the
  // main dialer window has one).
  virtual bool BtnMailClick() { return false; }
  // The form answers the quit message with a quit of its own (the main
  // dialer window's, which asks first while the dialer watch is on).
  virtual bool TakesQuit() const { return false; }
};

// The notification-area component the tray icon is built on: a list of eight
// icons (0 not connected, 1 to 3 the frames of the connection states, 4 to 7
// the same with a letter symbol), one shown still or a range of them animated,
// a hint, a right-click menu and a click event.
class TssUltimateTrayIcon {
 public:
  virtual ~TssUltimateTrayIcon();
  // Shows icon Index still; a running animation stops.
  virtual void ShowIcon(int index) = 0;
  // Shows the icons First to Last in turn, beginning with First, one every FrameMs.
  virtual void Animate(int first, int last, int frameMs) = 0;
  virtual void SetHint(const std::string& hint) = 0;
  virtual void SetVisible(bool visible) = 0;
  // Appends an item to the right-click menu and returns its id; the default
  // item stands out.
  virtual int AddMenuItem(const std::string& caption, bool isDefault,
                          std::function<void()> onClick) = 0;
  // Run by a click on the icon.
  std::function<void()> OnClick;
};

// Holds what the tray's menu needs: the item "Beenden" and the form that
// receives the quit message.
struct TImageListForm {
  int Beenden = -1;
  // The window of the form that receives the quit message; none at creation.
  // A window, not the form: a form freed meanwhile leaves a handle that a post
  // reaches harmlessly.
  HWND QuitForm = 0;
};

class TDialerTrayIcon {
 public:
  // Animated states show a frame for this long.
  static constexpr int kFrameMs = 400;

  explicit TDialerTrayIcon(TKV_Application& app);
  virtual ~TDialerTrayIcon();
  TDialerTrayIcon(const TDialerTrayIcon&) = delete;
  TDialerTrayIcon& operator=(const TDialerTrayIcon&) = delete;

  std::unique_ptr<TImageListForm> ImageListForm;
  // The form a click restores; none unless the start-up sequence sets one.
  TTrayForm* Form = nullptr;
  bool UseMailIconSet = false;
  // 0 still; 1 the program's own connection is up; 2 only a connection of
  // another program is up.
  uint8_t AnimationState = 0;
  // What "Beenden" does while no form takes the quit message (nothing
  // restored from the tray and no main window yet); the owner sets it.
  std::function<void()> OnQuitWithoutForm;

  virtual void UpdateAnimation();
  virtual void RestoreMainWindow();
  virtual void AnimateOwnConnection();
  virtual void AnimateOtherConnection();
  virtual void StopAnimation();
  virtual void UseMailIcons();
  virtual void UseNormalIcons();

  // The menu item "Beenden": the quit message to the main window while the
  // tray manages it (clicked or not), else to the form last restored.
  void BeendenClick();

  TssUltimateTrayIcon& Component() { return *component_; }

 protected:
  TKV_Application& app_;
  std::unique_ptr<TssUltimateTrayIcon> component_;
};
