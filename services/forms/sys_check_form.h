// The report of a failed system check: what is missing, with the buttons to
// check again or to stop, and the report's print-out. The findings and the
// report's text come from TSysInfo (services/sys_info.h); the form shows them.
#pragma once
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QTextEdit>
#include <functional>
#include <memory>
#include <string>

#include "engine/dialer_settings.h"
#include "foundation/forms/tdb_components.h"
#include "platform/win_types.h"
#include "services/sys_info.h"

class QPrinter;
struct TSetupImage;

class TSysCheckForm : public QDialog {
 public:
  // Reads "Default.ini" of the program folder for the report's tags.
  explicit TSysCheckForm(QWidget* Owner = nullptr);
  ~TSysCheckForm() override;

  // Shows the report of Info modally and returns its result: 4 check again,
  // 2 stop (also when the report is closed), 1 the hidden "&Ignorieren". The
  // owner is no window of this toolkit: the report opens in the centre of the
  // screen. A copy of SetupImage stands at its left (none when it is null).
  // Without a Qt application the report goes to the platform's message box
  // with the same two answers.
  static int ShowModal(HWND Owner, const TSysInfo& Info, TSetupImage* SetupImage);

  // The results shown; none gives the "no information" report.
  std::unique_ptr<TSysInfo> SysInfo;
  TDefaultIni DefaultIni;

  // The side picture, stretched to its place (kSetupPictureSize).
  void SetPicture(const QPixmap& Picture);
  // The report text; built at the first showing and kept.
  std::string ReportText() const;
  // Prints the report's text on Printer; false when it could not.
  bool PrintReport(QPrinter& Printer);
  // Asks where to print (the standard print dialog unless replaced): false
  // when the user declined.
  std::function<bool(QPrinter&, QWidget*)> ConfirmPrint;

  QLabel* Label1;
  QLabel* Label2;
  QFrame* PN_Image;
  QLabel* TheImage;
  QTextEdit* RichEd_SysCheckInfo;
  TTDBButton* BtnWiederholen;
  TTDBButton* BtnCancel;
  TTDBButton* BtnIgnore;
  TTDBButton* BtnDrucken;
  TTDBButton* BtnHelp;

 protected:
  void reject() override;
  void showEvent(QShowEvent* event) override;

 private:
  void BuildReport();
  void BtnDruckenClick();
  bool built_ = false;
};
