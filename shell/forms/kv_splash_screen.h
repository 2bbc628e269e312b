// The borderless splash screen of the watch mode: the small logo on a panel.
#pragma once
#include <QFrame>
#include <QLabel>
#include <QWidget>

class TKVSplashScreenForm : public QWidget {
 public:
  explicit TKVSplashScreenForm(QWidget* Owner = nullptr);
  QFrame* Panel1;
  QLabel* Image1;
};
