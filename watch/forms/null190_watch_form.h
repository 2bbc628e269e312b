// The watch's settings page. The form only carries the tab sheet
// "0190er Watch": the options dialog borrows it (GetSheet) and gives it back
// (TakeBackSheet), and only OK stores what the user changed.
//
// A lent sheet carries its tab caption as its window title and its help
// context in the property "HelpContext", for the dialog that shows it.
#pragma once
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QWidget>

#include "foundation/forms/tdb_components.h"

class TNull190WatchForm : public QWidget {
 public:
  explicit TNull190WatchForm(QWidget* owner = nullptr);

  // Loads the stored watch settings into the controls; the sheet to show.
  QWidget* GetSheet();
  // Puts the sheet back into the form; ModalResult 1 (OK) saves the controls.
  void TakeBackSheet(int ModalResult);

  // Enables the group's controls exactly while the watch is on.
  void CB_WatchClick();
  void Btn_AddBadNumberClick();
  void Btn_DelBadNumberClick();
  void Btn_AddFriendlyNumberClick();
  void Btn_DelFriendlyNumberClick();

  QTabWidget* PageControl1;
  QWidget* TabSheet_Watch;
  TTDBCheckBox* CB_Watch;
  QPlainTextEdit* Memo_0190ErklaerText;
  TTDBGroupBox* TDBGroupBox4;
  TTDBCheckBox* CB_WinWatch;
  TTDBLabel* LB_Watch;
  TTDBRadioButton* RB_Action1;
  TTDBRadioButton* RB_Action2;
  TTDBRadioButton* RB_Action3;
  TTDBLabel* LB_BadNumbersTitle;
  QListWidget* LB_BadNumbers;
  TTDBButton* Btn_AddBadNumber;
  TTDBButton* Btn_DelBadNumber;
  TTDBLabel* LB_FriendlyNumbersTitle;
  QListWidget* LB_FriendlyNumbers;
  TTDBButton* Btn_AddFriendlyNumber;
  TTDBButton* Btn_DelFriendlyNumber;

 private:
  void LoadControls();
  void SaveControls();
  QPointer<QWidget> sheet_;
};
