/*
 * Shows one of a cached set of pictures in the system tray, either still or stepped through a
 * frame range by a timer. Both ways end in Show, which records the index on display in current_;
 * NextFrame works out the following frame from that and from first_ and last_. Clicks on the icon
 * and on menu entries are passed to the owner's callbacks.
 */
#include "shell/forms/qt_tray_icon.h"

#include <QString>

#include "shell/forms/sized_icon.h"

TQtTrayIcon::TQtTrayIcon() {
  for (int i = 0; i < kIconCount; ++i) icons_[static_cast<size_t>(i)] = Icon(i);
  tray_.setContextMenu(&menu_);
  // OnClick is looked up at each click, so it may be set or replaced after construction.
  QObject::connect(&tray_, &QSystemTrayIcon::activated,
                   [this](QSystemTrayIcon::ActivationReason r) {
                     if (r == QSystemTrayIcon::Trigger && OnClick) OnClick();
                   });
  QObject::connect(&timer_, &QTimer::timeout, [this] { NextFrame(); });
}

TQtTrayIcon::~TQtTrayIcon() {
  timer_.stop();
  tray_.hide();
}

QIcon TQtTrayIcon::Icon(int index) {
  if (index < 0 || index >= kIconCount) return QIcon();
  return SizedIcon(
      [index](int size) {
        // The 16x16 frames lie beside the drawing script, the larger ones below it.
        return size == 16 ? QStringLiteral(":/icons/tray%1.png").arg(index)
                          : QStringLiteral(":/icons/tray/%1x%1/tray%2.png").arg(size).arg(index);
      },
      IconSizes());
}

void TQtTrayIcon::Show(int index) {
  // current_ starts at -1, so the first real index gets through, while a repeated one doesn't set
  // the icon again.
  if (index == current_) return;
  current_ = index;
  tray_.setIcon(index >= 0 && index < kIconCount ? icons_[static_cast<size_t>(index)] : QIcon());
}

void TQtTrayIcon::ShowIcon(int index) {
  // With the timer stopped, a later Animate starts afresh even for the same range.
  timer_.stop();
  first_ = last_ = index;
  Show(index);
}

void TQtTrayIcon::Animate(int first, int last, int frameMs) {
  // A reversed range shrinks to its first frame: 5 to 3 shows only 5.
  if (last < first) last = first;
  // The same animation asked for again (the state summary repeats itself)
  // runs on: starting it over would hold it at its first frames.
  if (timer_.isActive() && first == first_ && last == last_ && frameMs == timer_.interval()) return;
  first_ = first;
  last_ = last;
  Show(first_);
  timer_.start(frameMs);
}

void TQtTrayIcon::NextFrame() {
  // For the range 2 to 4 this gives 2, 3, 4, 2; an index outside the range goes back to first_.
  Show(current_ >= first_ && current_ < last_ ? current_ + 1 : first_);
}

void TQtTrayIcon::SetHint(const std::string& hint) {
  tray_.setToolTip(QString::fromStdString(hint));
}

void TQtTrayIcon::SetVisible(bool visible) { tray_.setVisible(visible); }

int TQtTrayIcon::AddMenuItem(const std::string& caption, bool isDefault,
                             std::function<void()> onClick) {
  QAction* a = menu_.addAction(QString::fromStdString(caption));
  QObject::connect(a, &QAction::triggered, [fn = std::move(onClick)] {
    if (fn) fn();
  });
  if (isDefault) menu_.setDefaultAction(a);
  return items_++;
}
