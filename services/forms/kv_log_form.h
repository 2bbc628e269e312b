// The viewer of a log file: the newest part of the file, read-only, in a
// window of 640 x 400 pixels centred on the screen.
#pragma once
#include <QDialog>
#include <QPlainTextEdit>
#include <string>

class TKV_LogForm : public QDialog {
 public:
  explicit TKV_LogForm(QWidget* Owner = nullptr);

  // Loads the file into Memo_Log and shows it modally. A file that cannot be
  // read is reported in a box instead.
  static void ShowLogFile(QWidget* Owner, const std::string& FileName);
  // Throws when the file cannot be read.
  void LoadFile(const std::string& FileName);

  QPlainTextEdit* Memo_Log;
};
