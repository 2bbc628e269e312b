// The password prompt: a small modal dialog that shows the user name read-only
// and returns the typed password. It runs on the main thread; logic asks for a
// password through UI().PasswordPrompt (platform/ui/ui.h), which the program's
// user interface answers with ShowPasswortDlg.
#pragma once
#include <QDialog>
#include <QLineEdit>
#include <string>

#include "foundation/forms/tdb_components.h"

class TPasswortDlg : public QDialog {
 public:
  explicit TPasswortDlg(QWidget* parent = nullptr);

  // Shows the dialog modally with User in the read-only field and Caption (when
  // not empty) as its caption. OK gives the typed password, every other end
  // (Abbruch, Escape, the close box) an empty one. Afterwards both edits hold
  // 44 asterisks, so that neither the password nor the user name stays in them.
  void GetPassword(const std::string& User, const std::string& Caption, std::string& Password);

  TTDBLabel* LB_Benutzer;
  QLineEdit* ED_UserID;
  TTDBLabel* LB_Passwd;
  QLineEdit* ED_Passwd;
  TTDBButton* BtnOk;
  TTDBButton* BtnCancel;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FormCreate();
};

// Creates the dialog, asks once and frees it: the caller's whole use of it.
std::string ShowPasswortDlg(const std::string& User, const std::string& Caption);
