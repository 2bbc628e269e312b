#include "watch/forms/null190_watch_dlg_base.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QShowEvent>

#include "foundation/path_help.h"
#include "watch/null190_watch_dialogs.h"

TNull190WatchDlgBase::TNull190WatchDlgBase(QWidget* owner, int closeResult)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint |
                         Qt::WindowStaysOnTopHint),
      closeResult_(closeResult) {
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
  if (event->spontaneous()) return;
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
}

QString Null190WatchLabelText(const std::string& text) {
  QString s = QString::fromStdString(text);
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return s;
}
