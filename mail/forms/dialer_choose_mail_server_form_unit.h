// The small list dialog from which the user picks one of the provider's
// predefined mail servers (or the manual configuration).
#pragma once
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <string>
#include <vector>

class TDialer_ChooseMailserverForm : public QDialog {
 public:
  explicit TDialer_ChooseMailserverForm(QWidget* Owner = nullptr);

  // Shows Items under Prompt with Caption as the window title. The index of
  // the selected line after "Ok" or a double click on a line; -1 after
  // "Abbrechen", closing, or "Ok" with no line selected.
  static int Execute(QWidget* Owner, const std::string& Caption, const std::string& Prompt,
                     const std::vector<std::string>& Items);

  QLabel* LB_Text;
  QListWidget* List_Mailserver;
  QPushButton* BtnOk;
  QPushButton* BtnCancel;

 private:
  void BtnOkClick();
};
