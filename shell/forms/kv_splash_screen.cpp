/*
 * Builds the fixed-size splash window with its caption and logo. The panel and the label belong to
 * their Qt parents, so nothing is deleted by hand.
 */
#include "shell/forms/kv_splash_screen.h"

#include <QPixmap>

#include "shell/kv_splash_screen.h"

TKVSplashScreenForm::TKVSplashScreenForm(QWidget* Owner)
    : QWidget(Owner, Qt::Window | Qt::FramelessWindowHint) {
  setWindowTitle(QString::fromStdString(KVSplashScreenCaption()));
  setFixedSize(208, 163);
  Panel1 = new QFrame(this);
  Panel1->setObjectName("Panel1");
  Panel1->setGeometry(0, 0, 208, 163);
  Image1 = new QLabel(Panel1);
  Image1->setObjectName("Image1");
  // Inset by 4 px: 4 + 200 + 4 makes the panel's width of 208.
  Image1->setGeometry(4, 4, 200, 156);
  Image1->setAlignment(Qt::AlignCenter);
  // A missing or unreadable logo leaves the image empty, without a message.
  QPixmap logo;
  if (logo.load(QString::fromStdString(KVSplashScreenLogoFile()), "BMP")) Image1->setPixmap(logo);
}
