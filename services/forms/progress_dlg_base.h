// What the program's small progress dialogs (the FAQ update, the program
// update) share: the small logo beside a sunken line, and to its right the
// bold title, the text, the progress bar and a row of buttons; no border
// icons, so they end only through their model; they open in the centre of
// the screen, since their owner is no window of this toolkit.
#pragma once
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>

class TProgressDlgBase : public QDialog {
 public:
  QLabel* Image1;
  QFrame* Bevel1;
  QLabel* LB_Titel;
  QLabel* LB_Text;
  QProgressBar* PB_Progress;

 protected:
  // ExtraFlags: further window flags. The dialog's own buttons go into
  // ButtonRow, right-aligned in the order added.
  TProgressDlgBase(QWidget* Owner, Qt::WindowFlags ExtraFlags);

  // Escape or a close of the window: asks the model, which may end the dialog.
  virtual void CloseAsked() = 0;
  // Once the dialog is up (not for a spontaneous show).
  virtual void Shown() {}
  // The model ends the dialog with this result.
  void Finish(int ModalResult);

  QHBoxLayout* ButtonRow;

  void reject() override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  bool finished_ = false;
};
