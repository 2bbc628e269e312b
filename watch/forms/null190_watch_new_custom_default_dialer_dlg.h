// A new default phone-book entry was found: the user picks which entry (or
// none) shall be the default.
#pragma once
#include <QComboBox>
#include <QPushButton>
#include <vector>

#include "watch/forms/null190_watch_dlg_base.h"

class TNull190WatchNewCustomDefaultDialerDlg : public TNull190WatchDlgBase {
 public:
  explicit TNull190WatchNewCustomDefaultDialerDlg(QWidget* owner = nullptr);
  // Chosen := NewDefault, or the confirmed choice; "" for "-- keinen --".
  static void Execute(QWidget* owner, const std::string& newDefault, std::string& chosen,
                      const std::vector<std::string>& names, const std::string& oldDefault);

  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;
  QLabel* LB_OldDefault;
  QLabel* LB_NewDefault;
  QLabel* LB_Erklaer;
  QLabel* Label5;
  QComboBox* CB_Dialer;
  QPushButton* Button1;
  QPushButton* Button2;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::string newDefault_;
  std::string oldDefault_;
  const std::vector<std::string>* names_ = nullptr;  // not owned
};
