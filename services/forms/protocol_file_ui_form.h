// The protocol files page "Protokolldateien": view either log, and send both
// to the provider's hotline. The form only carries the tab sheet: the options
// dialog borrows it (GetSheet) and gives it back (TakeBackSheet); the page has
// nothing to save.
//
// A lent sheet carries its tab caption as its window title and its help
// context in the property "HelpContext", for the dialog that shows it.
#pragma once
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTabWidget>
#include <QWidget>
#include <functional>
#include <string>

#include "foundation/forms/tdb_components.h"
#include "services/protocol_files.h"

class Log_TLogObject;
class TDefaultIni;

class TProtocolFileUIForm : public QWidget {
 public:
  // None of the objects is owned; each must outlive the form (any may be null).
  TProtocolFileUIForm(Log_TLogObject* DialingLog, Log_TLogObject* SetupLog, TDefaultIni* DefaultIni,
                      const std::string& UserID);

  // Keeps IsOnline (whether a connection is up); the sheet to show.
  QWidget* GetSheet(std::function<bool()> IsOnline);
  // Puts the sheet back into the form and forgets the callback.
  void TakeBackSheet();

  // The user's actions, callable by code as the user would trigger them.
  void TabSheet_LogShow();
  void BtnSetupLog_ViewClick();
  void BtnVerbindungsLog_ViewClick();
  void BtnLog_SendClick();

  TProtocolFiles Model;
  std::function<bool()> OnIsOnlineCallback;

  QTabWidget* PageControl1;
  QWidget* TabSheet_Log;
  QPlainTextEdit* Memo1;
  TTDBGroupBox* GroupBox1;
  TTDBLabel* Label1;
  TTDBLabel* Label2;
  TTDBButton* BtnSetupLog_View;
  TTDBButton* BtnVerbindungsLog_View;
  TTDBGroupBox* GroupBox2;
  TTDBLabel* Label3;
  TTDBButton* BtnLog_Send;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  // The window the page is shown in: the options dialog while it is lent.
  QWidget* Owner() const;
  void ViewLog(const Log_TLogObject* Log);
  QPointer<QWidget> sheet_;
};
