/*
 * Builds a modal question with a read-only text above two buttons and ends with the result code of
 * the button pressed. The child widgets belong to the dialog, which deletes them, so the public
 * pointers are valid only as long as it lives.
 */
#include "shell/forms/umwahl_dlg.h"

#include <QHBoxLayout>
#include <QShowEvent>
#include <QVBoxLayout>

#include "platform/ui/qt/dialog_placement.h"
#include "shell/umwahl_dlg.h"

TUmwahlDlg::TUmwahlDlg(QWidget* Owner)
    : QDialog(Owner, FixedDialogFlags() | Qt::WindowStaysOnTopHint) {
  setModal(true);
  resize(365, 184);
  setWindowTitle(QString::fromStdString(UmwahlDlgCaption()));
  auto* layout = new QVBoxLayout(this);
  Memo1 = new QPlainTextEdit(QString::fromStdString(UmwahlDlgText()), this);
  Memo1->setObjectName("Memo1");
  Memo1->setReadOnly(true);
  layout->addWidget(Memo1, 1);
  auto* buttons = new QHBoxLayout;
  Button1 = new QPushButton(QString::fromUtf8("Umwählen"), this);
  Button1->setObjectName("Button1");
  Button2 = new QPushButton(QString::fromUtf8("Abbruch"), this);
  Button2->setObjectName("Button2");
  buttons->addStretch(1);
  buttons->addWidget(Button1);
  buttons->addWidget(Button2);
  layout->addLayout(buttons);
  connect(Button1, &QPushButton::clicked, this, [this] { done(kUmwahlDlgUmwaehlen); });
  connect(Button2, &QPushButton::clicked, this, [this] { done(kUmwahlDlgAbbruch); });
  FixDialogSize(this);
}

void TUmwahlDlg::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // Spontaneous show events come from the window system, for example on restoring; placing the
  // dialog only on the program's own show leaves it where the user moved it.
  if (!Event->spontaneous()) PlaceDialog(this);
}
