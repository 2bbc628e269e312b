// The notification-area component of the tray icon on QSystemTrayIcon: the
// program's eight tray icons, a still icon or a frame range animated by a
// timer, the hint and the right-click menu.
#pragma once
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <array>

#include "shell/dialer_tray_icon.h"

class TQtTrayIcon : public TssUltimateTrayIcon {
 public:
  static constexpr int kIconCount = 8;

  TQtTrayIcon();
  ~TQtTrayIcon() override;

  void ShowIcon(int index) override;
  void Animate(int first, int last, int frameMs) override;
  void SetHint(const std::string& hint) override;
  void SetVisible(bool visible) override;
  int AddMenuItem(const std::string& caption, bool isDefault,
                  std::function<void()> onClick) override;

  // What is shown: the icon index, and while animated the frame range.
  int CurrentIconIndex() const { return current_; }
  bool Animating() const { return timer_.isActive(); }
  int FirstFrame() const { return first_; }
  int LastFrame() const { return last_; }
  int FrameMs() const { return timer_.interval(); }
  // One step of the animation (what the timer runs).
  void NextFrame();

  QSystemTrayIcon& TrayIcon() { return tray_; }
  QMenu& Menu() { return menu_; }
  // The icon of the program's tray icon list, at every size it is drawn at.
  static QIcon Icon(int index);

 private:
  void Show(int index);

  // Built once: each size of a frame is decoded the first time it is shown.
  std::array<QIcon, kIconCount> icons_;
  // The menu outlives the tray icon that shows it.
  QMenu menu_;
  QSystemTrayIcon tray_;
  QTimer timer_;
  int items_ = 0;
  int current_ = -1;
  int first_ = 0;
  int last_ = 0;
};
