#include "shell/forms/qt_tray_icon.h"

#include <QString>

TQtTrayIcon::TQtTrayIcon() {
  tray_.setContextMenu(&menu_);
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
  return QIcon(QStringLiteral(":/icons/tray%1.png").arg(index));
}

void TQtTrayIcon::Show(int index) {
  current_ = index;
  tray_.setIcon(Icon(index));
}

void TQtTrayIcon::ShowIcon(int index) {
  timer_.stop();
  first_ = last_ = index;
  Show(index);
}

void TQtTrayIcon::Animate(int first, int last, int frameMs) {
  first_ = first;
  last_ = last < first ? first : last;
  Show(first_);
  timer_.start(frameMs);
}

void TQtTrayIcon::NextFrame() {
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
