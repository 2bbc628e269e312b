// The editor of one autostart program: its path (chosen only through the file
// dialog), its parameters and when it starts.
#pragma once
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>

#include "engine/dialer_settings.h"
#include "foundation/forms/tdb_components.h"

class TKV_AutoStartForm : public QDialog {
 public:
  explicit TKV_AutoStartForm(QWidget* owner = nullptr);

  // Shows the form modally for Entry. True when the user confirmed; only then
  // are Path, CmdLine, Mode and DisplayText of Entry changed.
  static bool Execute(QWidget* owner, TKV_AutoStartEntry& entry);

  TTDBLabel* LB_Pfad;
  QLineEdit* ED_Path;
  TTDBLabel* LB_CmdLine;
  QLineEdit* ED_CmdLine;
  TTDBLabel* LB_Modus;
  QComboBox* Combo_Mode;
  TTDBButton* BtnBrowse;
  TTDBButton* BtnOk;
  TTDBButton* BtnCancel;
  QFileDialog* OpenDialog1;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void BtnBrowseClick();
  void BtnOkClick();
};
