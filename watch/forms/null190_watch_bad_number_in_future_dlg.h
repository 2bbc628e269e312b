// After an automatic disconnect: whether to delete the phone-book entry that
// dialed the suspicious number.
#pragma once
#include <QPushButton>

#include "watch/forms/null190_watch_dlg_base.h"

class TNull190WatchBadNumberInFutureDlg : public TNull190WatchDlgBase {
 public:
  explicit TNull190WatchBadNumberInFutureDlg(QWidget* owner = nullptr);
  // DeleteEntry: true exactly when the dialog ended with "Ja".
  static void Execute(QWidget* owner, const std::string& number, bool& deleteEntry,
                      const std::string& entryName);

  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;
  QLabel* Label4;
  QLabel* LB_Nummer;
  QLabel* LB_Eintrag;
  QPushButton* Button1;
  QPushButton* Button2;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::string number_;
  std::string entryName_;
};
