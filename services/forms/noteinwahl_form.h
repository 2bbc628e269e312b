// The maintenance dial-in page "Wartungseinwahl". The form only carries the
// tab sheet: the options dialog borrows it (GetSheet) and gives it back
// (TakeBackSheet). Its rules live in TNoteinwahlPage (services/noteinwahl.h);
// the form shows them: the explanation for the connection kind, the button
// that is usable only without a connection, and the status line.
//
// A lent sheet carries its tab caption as its window title and its help
// context in the property "HelpContext", for the dialog that shows it.
#pragma once
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QWidget>
#include <memory>

#include "foundation/dialer_defs.h"
#include "services/noteinwahl.h"

class Log_TLogObject;
class RASDef_TRASUser;
class TDefaultIni;
class TDialCtrl_Controller;

class TNoteinwahlForm : public QWidget {
 public:
  // DefaultIni is kept for the page's callers; the page itself reads
  // "Default.ini" afresh when it dials.
  TNoteinwahlForm(Log_TLogObject* DialingLog, TDefaultIni* DefaultIni,
                  RASDef_TRASUser* CurrentUser);
  ~TNoteinwahlForm() override;

  // Keeps the controller (not owned), shows the explanation for Mode; the
  // sheet to show.
  QWidget* GetSheet(TDialCtrl_Controller* Controller, TDialerMode Mode);
  // Puts the sheet back into the form.
  void TakeBackSheet();

  void BtnNoteinwahlClick();

  QTabWidget* PageControl1;
  QWidget* TabSheet_Noteinwahl;
  QLineEdit* Edit1;
  QPushButton* BtnNoteinwahl;
  QPlainTextEdit* Memo1;

  TDefaultIni* DefaultIni;
  // Shared with a running click, which may outlive a form torn down under it.
  std::shared_ptr<TNoteinwahlPage> Page;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  QPointer<QWidget> sheet_;
};
