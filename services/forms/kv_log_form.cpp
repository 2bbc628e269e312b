/*
 * Shows a log file's text in a modal dialog that is built on the stack for one viewing. The text
 * is loaded before the dialog opens, so a failed read ends in an error box and the empty viewer
 * never appears.
 */
#include "services/forms/kv_log_form.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <exception>

#include "foundation/text_db_client.h"
#include "platform/ui/ui.h"
#include "services/protocol_files.h"

namespace {

const TTextDBLookup GetText(70);

}  // namespace

TKV_LogForm::TKV_LogForm(QWidget* Owner) : QDialog(Owner) {
  setModal(true);
  setWindowTitle(QString::fromStdString(GetText(0)));
  Memo_Log = new QPlainTextEdit(this);
  Memo_Log->setReadOnly(true);
  Memo_Log->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo_Log->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo_Log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* main = new QVBoxLayout(this);
  main->setContentsMargins(0, 0, 0, 0);
  main->addWidget(Memo_Log);
  resize(640, 400);
  // Without a primary screen the position is left to the system. On a free area of 1920 x 1040 the
  // centres are (959, 519) and (319, 199), which puts the top left corner at (640, 320).
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

void TKV_LogForm::LoadFile(const std::string& FileName) {
  Memo_Log->setPlainText(QString::fromStdString(TProtocolFiles::LogTextForView(FileName)));
}

void TKV_LogForm::ShowLogFile(QWidget* Owner, const std::string& FileName) {
  TKV_LogForm form(Owner);
  try {
    form.LoadFile(FileName);
  } catch (const std::exception& E) {
    UI().MessageBox(0, E.what(), GetDBText(84, 29), MB_OK | MB_ICONERROR);
    return;
  }
  form.exec();
}
