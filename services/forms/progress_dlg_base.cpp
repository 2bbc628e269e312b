/*
 * Lays out a small modal progress dialog and controls how it ends. Escape and a window close do
 * not end it directly but become CloseAsked, which the derived class answers; Finish then closes
 * it with a result. When the dialog is shown by the program, it is placed and activated before
 * Shown gives the derived class its turn.
 */
#include "services/forms/progress_dlg_base.h"

#include <QCloseEvent>
#include <QPixmap>
#include <QShowEvent>
#include <QVBoxLayout>

#include "foundation/path_help.h"
#include "platform/ui/qt/dialog_placement.h"

TProgressDlgBase::TProgressDlgBase(QWidget* Owner, Qt::WindowFlags ExtraFlags)
    : QDialog(Owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::MSWindowsFixedSizeDialogHint | ExtraFlags) {
  setModal(true);

  Image1 = new QLabel(this);
  Image1->setObjectName("Image1");
  Image1->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  // A missing or unreadable logo leaves the picture empty.
  QPixmap logo;
  if (logo.load(QString::fromStdString(GetProgramFileName("Logo_klein.bmp"))))
    Image1->setPixmap(logo);
  Bevel1 = new QFrame(this);
  Bevel1->setFrameShape(QFrame::VLine);
  Bevel1->setFrameShadow(QFrame::Sunken);

  LB_Titel = new QLabel(this);
  LB_Titel->setObjectName("LB_Titel");
  LB_Titel->setTextFormat(Qt::PlainText);
  QFont bold = LB_Titel->font();
  bold.setBold(true);
  LB_Titel->setFont(bold);
  LB_Text = new QLabel(this);
  LB_Text->setObjectName("LB_Text");
  LB_Text->setTextFormat(Qt::PlainText);
  LB_Text->setWordWrap(true);
  LB_Text->setMinimumWidth(320);
  PB_Progress = new QProgressBar(this);
  PB_Progress->setObjectName("PB_Progress");
  PB_Progress->setRange(0, 100);
  PB_Progress->setTextVisible(false);

  ButtonRow = new QHBoxLayout;
  ButtonRow->addStretch(1);
  auto* right = new QVBoxLayout;
  right->addWidget(LB_Titel);
  right->addWidget(LB_Text, 1);
  right->addWidget(PB_Progress);
  right->addLayout(ButtonRow);
  auto* body = new QHBoxLayout(this);
  body->addWidget(Image1);
  body->addWidget(Bevel1);
  body->addLayout(right, 1);
  // The dialog follows its layout's size and cannot be resized by the user, so it grows when a
  // longer LB_Text wraps onto more lines.
  body->setSizeConstraint(QLayout::SetFixedSize);
}

void TProgressDlgBase::Finish(int ModalResult) {
  // Set before done, so that a close event from here on is let through by closeEvent instead of
  // asking the model again.
  finished_ = true;
  done(ModalResult);
}

void TProgressDlgBase::reject() { CloseAsked(); }

void TProgressDlgBase::closeEvent(QCloseEvent* event) {
  if (finished_) {
    QDialog::closeEvent(event);
    return;
  }
  // Ignoring the event keeps the window open until the answer to CloseAsked, which may come later,
  // calls Finish.
  event->ignore();
  CloseAsked();
}

void TProgressDlgBase::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (event->spontaneous()) return;
  PlaceDialog(this);
  raise();
  activateWindow();
  // Comes last, so a derived class that starts its work here, or finishes at once, finds the
  // dialog already in place.
  Shown();
}
