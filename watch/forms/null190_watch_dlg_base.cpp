#include "watch/forms/null190_watch_dlg_base.h"

#include <QPixmap>
#include <QShowEvent>

#include "foundation/path_help.h"
#include "platform/ui/qt/dialog_placement.h"
#include "watch/null190_watch_dialogs.h"

TNull190WatchDlgBase::TNull190WatchDlgBase(QWidget* owner, int closeResult)
    : QDialog(owner, FixedDialogFlags() | Qt::WindowStaysOnTopHint), closeResult_(closeResult) {
  setModal(true);
  setWindowTitle(QString::fromStdString(Null190WatchCaption()));
  Image1 = new QLabel(this);
  Image1->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  // A missing or unreadable logo leaves the picture empty, without a word.
  QPixmap logo;
  if (logo.load(QString::fromStdString(GetProgramFileName("Logo_klein.bmp"))))
    Image1->setPixmap(logo);
  Bevel1 = new QFrame(this);
  Bevel1->setFrameShape(QFrame::VLine);
  Bevel1->setFrameShadow(QFrame::Sunken);

  Content = new QVBoxLayout;
  Buttons = new QHBoxLayout;
  Buttons->addStretch(1);
  auto* right = new QVBoxLayout;
  right->addLayout(Content, 1);
  right->addLayout(Buttons);
  auto* body = new QHBoxLayout(this);
  body->addWidget(Image1);
  body->addWidget(Bevel1);
  body->addLayout(right, 1);
  body->setSizeConstraint(QLayout::SetFixedSize);
}

int TNull190WatchDlgBase::ShowModal() { return exec(); }

void TNull190WatchDlgBase::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Centred on the screen, as the watch has no window of its own, but beside
  // the dialogs on top that are open already, the watch's own included.
  if (!event->spontaneous()) PlaceDialog(this);
}

QString Null190WatchLabelText(const std::string& text) {
  QString s = QString::fromStdString(text);
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return s;
}
