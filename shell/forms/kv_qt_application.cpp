#include "shell/forms/kv_qt_application.h"

#include <QApplication>
#include <QMetaObject>
#include <QWidget>

#include "shell/forms/qt_tray_icon.h"

void TKV_QtApplication::BringToFront() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible()) continue;
    if (w->isMinimized()) w->showNormal();
    w->raise();
    w->activateWindow();
  }
}

std::unique_ptr<TssUltimateTrayIcon> TKV_QtApplication::CreateTrayComponent() {
  return std::make_unique<TQtTrayIcon>();
}

void TKV_QtApplication::Terminate() {
  if (QCoreApplication* app = QCoreApplication::instance())
    QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
}
