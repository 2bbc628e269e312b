// The re-dial question of a tariff change: "Umwählen" (1) or "Abbruch" (2).
#pragma once
#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>

class TUmwahlDlg : public QDialog {
 public:
  explicit TUmwahlDlg(QWidget* Owner = nullptr);
  QPlainTextEdit* Memo1;
  QPushButton* Button1;
  QPushButton* Button2;

 protected:
  void showEvent(QShowEvent* Event) override;
};
