/*
 * Builds one tab sheet and connects its button and status line to a shared TNoteinwahlPage. Clicks
 * go to the page, and it reports back through two callbacks. GetSheet prepares the sheet for
 * another window to show, and TakeBackSheet adds it to the form again if it still exists. A click
 * can outlast the form, so it holds its own reference to the page, and the destructor detaches the
 * callbacks.
 */
#include "services/forms/noteinwahl_form.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <string>

TNoteinwahlForm::TNoteinwahlForm(Log_TLogObject* DialingLog, TDefaultIni* DefaultIni,
                                 RASDef_TRASUser* CurrentUser)
    : DefaultIni(DefaultIni), Page(std::make_shared<TNoteinwahlPage>(DialingLog, CurrentUser)) {
  PageControl1 = new QTabWidget(this);
  TabSheet_Noteinwahl = new QWidget;
  TabSheet_Noteinwahl->setWindowTitle(QStringLiteral("Wartungseinwahl"));
  TabSheet_Noteinwahl->setProperty("HelpContext", 30);

  Memo1 = new QPlainTextEdit(TabSheet_Noteinwahl);
  Memo1->setReadOnly(true);
  Memo1->setFrameShape(QFrame::NoFrame);
  Memo1->clear();
  Edit1 = new QLineEdit(TabSheet_Noteinwahl);
  Edit1->setReadOnly(true);
  BtnNoteinwahl = new QPushButton(QStringLiteral("Jetzt einwählen"), TabSheet_Noteinwahl);

  auto* row = new QHBoxLayout;
  row->addWidget(Edit1, 1);
  row->addWidget(BtnNoteinwahl);
  auto* sheet = new QVBoxLayout(TabSheet_Noteinwahl);
  sheet->addWidget(Memo1, 1);
  sheet->addLayout(row);
  PageControl1->addTab(TabSheet_Noteinwahl, TabSheet_Noteinwahl->windowTitle());
  auto* main = new QVBoxLayout(this);
  main->addWidget(PageControl1);
  // Turns null when the sheet is deleted by a window that borrowed it; the plain
  // TabSheet_Noteinwahl pointer would not show that.
  sheet_ = TabSheet_Noteinwahl;

  // The callbacks capture guarded pointers instead of the form, so a status that arrives after the
  // controls are gone is dropped.
  QPointer<QLineEdit> edit = Edit1;
  QPointer<QPushButton> button = BtnNoteinwahl;
  Page->OnStatus = [edit](const std::string& Text) {
    if (!edit) return;
    edit->setText(QString::fromStdString(Text));
    edit->repaint();  // the jobs block the event loop between their steps
  };
  Page->OnButtonEnabled = [button](bool Enabled) {
    if (button) button->setEnabled(Enabled);
  };
  connect(BtnNoteinwahl, &QPushButton::clicked, this, [this] { BtnNoteinwahlClick(); });
  TabSheet_Noteinwahl->installEventFilter(this);
}

TNoteinwahlForm::~TNoteinwahlForm() {
  // A click still running below us must not reach the controls any more.
  Page->OnStatus = nullptr;
  Page->OnButtonEnabled = nullptr;
  if (sheet_) sheet_->removeEventFilter(this);
}

QWidget* TNoteinwahlForm::GetSheet(TDialCtrl_Controller* Controller, TDialerMode Mode) {
  // Comes first, because the explanation and the button state are then asked for the new
  // controller and mode.
  Page->SetController(Controller, Mode);
  Memo1->setPlainText(QString::fromStdString(Page->Explanation()));
  BtnNoteinwahl->setEnabled(Page->ButtonEnabled());
  return TabSheet_Noteinwahl;
}

void TNoteinwahlForm::TakeBackSheet() {
  // A sheet freed with the dialog that borrowed it is gone.
  if (!sheet_) return;
  // An index below 0 means that the sheet sits elsewhere; addTab then takes it back as a child.
  if (PageControl1->indexOf(TabSheet_Noteinwahl) < 0)
    PageControl1->addTab(TabSheet_Noteinwahl, TabSheet_Noteinwahl->windowTitle());
}

void TNoteinwahlForm::BtnNoteinwahlClick() {
  // The page stays alive for the whole run even if the form goes meanwhile.
  std::shared_ptr<TNoteinwahlPage> page = Page;
  page->Click();
}

// The connection may have changed while the sheet was hidden, so the button is set anew whenever
// it is shown. The event itself is passed on to the sheet.
bool TNoteinwahlForm::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == TabSheet_Noteinwahl && Event->type() == QEvent::Show)
    BtnNoteinwahl->setEnabled(Page->ButtonEnabled());
  return QWidget::eventFilter(Watched, Event);
}
