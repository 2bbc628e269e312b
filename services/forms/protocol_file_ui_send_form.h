// The dialog of the hotline upload: the user's own text and the reference
// number the hotline gave. "Senden" ends it with 1, "Abbrechen" and closing
// it with 2.
#pragma once
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <string>

#include "foundation/forms/tdb_components.h"

class TProtocolFileUISendForm : public QDialog {
 public:
  explicit TProtocolFileUISendForm(QWidget* Owner = nullptr);

  std::string UserText() const;
  std::string ReferenceNumber() const;

  TTDBLabel* ProtocolFile_TitelLabel;
  QPlainTextEdit* mem_UserText;
  TTDBLabel* ProtocolFile_Label;
  QLineEdit* ed_Referenzcode;
  TTDBButton* BtnSenden;
  TTDBButton* BtnCancel;

 protected:
  void reject() override { done(2); }
};
