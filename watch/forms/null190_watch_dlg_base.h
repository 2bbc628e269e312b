// What the watch's five dialogs share: the caption, the small logo at the
// left with a bevel beside it, a fixed border with only the close button,
// always on top, centred on the screen. Closing gives the result of the
// button that does not confirm. Results are the message-box ids (IDOK ...).
#pragma once
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QString>
#include <QVBoxLayout>
#include <string>

class TNull190WatchDlgBase : public QDialog {
 public:
  TNull190WatchDlgBase(QWidget* owner, int closeResult);

  // Shows the dialog modally; the result id.
  int ShowModal();

  QLabel* Image1;
  QFrame* Bevel1;

 protected:
  void reject() override { done(closeResult_); }
  void showEvent(QShowEvent* event) override;
  // The dialog's own controls go here, the buttons below them.
  QVBoxLayout* Content;
  QHBoxLayout* Buttons;

 private:
  int closeResult_;
};

// A watch text for a label: its lines are broken by single carriage returns.
QString Null190WatchLabelText(const std::string& text);
