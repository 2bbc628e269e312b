/*
 * Builds a tab sheet from which two logs can be viewed and sent. The buttons work through
 * TProtocolFiles, which names the file to view, tells whether sending is possible and carries it
 * out. The sheet can be lent to another window together with a callback for the connection state,
 * which sets the send button when the sheet is shown and after a send. Dialogs open over the
 * window that holds the sheet at that moment.
 */
#include "services/forms/protocol_file_ui_form.h"

#include <QEvent>
#include <QGridLayout>
#include <QVBoxLayout>
#include <utility>

#include "foundation/text_db_client.h"
#include "services/forms/kv_log_form.h"
#include "services/forms/protocol_file_ui_send_form.h"

namespace {

// Gives a control its caption by number instead of by text. Directory 85 is the one this page also
// reads with GetDBText; text 14 serves both view buttons.
template <class Control>
void BindCaption(Control* control, int TextID) {
  control->CaptionIds().SetTextID(TextID);
  control->CaptionIds().SetDirID(85);
}

}  // namespace

TProtocolFileUIForm::TProtocolFileUIForm(Log_TLogObject* DialingLog, Log_TLogObject* SetupLog,
                                         TDefaultIni* DefaultIni, const std::string& UserID)
    : Model(DialingLog, SetupLog, DefaultIni, UserID) {
  PageControl1 = new QTabWidget(this);
  TabSheet_Log = new QWidget;
  TabSheet_Log->setWindowTitle(QStringLiteral("Protokolldateien"));
  TabSheet_Log->setProperty("HelpContext", 19);

  Memo1 = new QPlainTextEdit(TabSheet_Log);
  Memo1->setReadOnly(true);
  Memo1->setFrameShape(QFrame::NoFrame);
  GroupBox1 = new TTDBGroupBox(QStringLiteral("Protokolldatei anzeigen"), TabSheet_Log);
  Label1 = new TTDBLabel(QStringLiteral("Setup-Protokoll"), GroupBox1);
  Label2 = new TTDBLabel(QStringLiteral("Verbindungsprotokoll"), GroupBox1);
  BtnSetupLog_View = new TTDBButton(GroupBox1);
  BindCaption(BtnSetupLog_View, 14);
  BtnVerbindungsLog_View = new TTDBButton(GroupBox1);
  BindCaption(BtnVerbindungsLog_View, 14);
  GroupBox2 = new TTDBGroupBox(TabSheet_Log);
  Label3 = new TTDBLabel(GroupBox2);
  BtnLog_Send = new TTDBButton(GroupBox2);
  BindCaption(BtnLog_Send, 13);

  auto* view = new QGridLayout(GroupBox1);
  view->addWidget(Label1, 0, 0);
  view->addWidget(BtnSetupLog_View, 0, 1);
  view->addWidget(Label2, 1, 0);
  view->addWidget(BtnVerbindungsLog_View, 1, 1);
  view->setColumnStretch(0, 1);
  auto* send = new QGridLayout(GroupBox2);
  send->addWidget(Label3, 0, 0);
  send->addWidget(BtnLog_Send, 0, 1);
  send->setColumnStretch(0, 1);
  auto* sheet = new QVBoxLayout(TabSheet_Log);
  sheet->addWidget(Memo1, 1);
  sheet->addWidget(GroupBox1);
  sheet->addWidget(GroupBox2);
  PageControl1->addTab(TabSheet_Log, TabSheet_Log->windowTitle());
  auto* main = new QVBoxLayout(this);
  main->addWidget(PageControl1);
  // Turns null if a borrowing window deletes the sheet, which the plain TabSheet_Log pointer would
  // not show.
  sheet_ = TabSheet_Log;

  Memo1->setPlainText(QString::fromStdString(Model.ExplanationText()));
  GroupBox2->SetCaption(QString::fromStdString(GetDBText(85, 11)));
  Label3->SetCaption(QString::fromStdString(GetDBText(85, 12)));

  TabSheet_Log->installEventFilter(this);
  connect(BtnSetupLog_View, &QPushButton::clicked, this, [this] { BtnSetupLog_ViewClick(); });
  connect(BtnVerbindungsLog_View, &QPushButton::clicked, this,
          [this] { BtnVerbindungsLog_ViewClick(); });
  connect(BtnLog_Send, &QPushButton::clicked, this, [this] { BtnLog_SendClick(); });
}

// Must be called before the sheet is shown, as the show event already asks the callback.
QWidget* TProtocolFileUIForm::GetSheet(std::function<bool()> IsOnline) {
  OnIsOnlineCallback = std::move(IsOnline);
  return TabSheet_Log;
}

void TProtocolFileUIForm::TakeBackSheet() {
  // Dropped before the check below, so that a callback tied to the borrowing window is released
  // even when the sheet is gone.
  OnIsOnlineCallback = nullptr;
  // A sheet freed with the dialog that borrowed it is gone.
  if (!sheet_) return;
  if (PageControl1->indexOf(TabSheet_Log) < 0)
    PageControl1->addTab(TabSheet_Log, TabSheet_Log->windowTitle());
}

bool TProtocolFileUIForm::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == TabSheet_Log && Event->type() == QEvent::Show) TabSheet_LogShow();
  return QWidget::eventFilter(Watched, Event);
}

// Without a callback the button keeps its present state.
void TProtocolFileUIForm::TabSheet_LogShow() {
  if (OnIsOnlineCallback) BtnLog_Send->setEnabled(OnIsOnlineCallback());
}

// Looked up at each use, because the sheet changes windows when it is lent and taken back. Once
// the sheet is gone the result is null, and dialogs open without an owner.
QWidget* TProtocolFileUIForm::Owner() const { return sheet_ ? TabSheet_Log->window() : nullptr; }

void TProtocolFileUIForm::ViewLog(const Log_TLogObject* Log) {
  const std::string file = TProtocolFiles::ViewableLogFile(Log);
  // An empty name means there is no file to view, and no viewer opens.
  if (!file.empty()) TKV_LogForm::ShowLogFile(Owner(), file);
}

void TProtocolFileUIForm::BtnSetupLog_ViewClick() { ViewLog(Model.SetupLog); }

void TProtocolFileUIForm::BtnVerbindungsLog_ViewClick() { ViewLog(Model.ConnectionLog); }

void TProtocolFileUIForm::BtnLog_SendClick() {
  // Asked before the dialog, so the user does not fill it in for nothing.
  if (!Model.CanSend()) {
    Model.ReportCannotSend();
    return;
  }
  TProtocolFileUISendForm dialog(Owner());
  // 1 is QDialog::Accepted; after another result nothing on the page has changed. The dialog
  // object stays alive to the end of the method, so its entries can still be read after it has
  // closed.
  if (dialog.exec() != 1) return;
  BtnLog_Send->setEnabled(false);
  // The request keeps the message loop running while it waits; the window
  // showing the page takes no input meanwhile, so the page stays as it is
  // until the send is over.
  QPointer<QWidget> window = Owner();
  // Remembers the state so that a window that was already disabled before the send is not enabled
  // by it afterwards.
  const bool wasEnabled = window && window->isEnabled();
  if (window) window->setEnabled(false);
  // SendFromDialog reports every failure itself, so the button always comes
  // back as the connection state allows.
  Model.SendFromDialog(dialog.UserText(), dialog.ReferenceNumber());
  if (window) window->setEnabled(wasEnabled);
  // Without a callback the button is simply enabled. That also applies if TakeBackSheet cleared it
  // during the send, which is why it is tested again here.
  BtnLog_Send->setEnabled(!OnIsOnlineCallback || OnIsOnlineCallback());
}
