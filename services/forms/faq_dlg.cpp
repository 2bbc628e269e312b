#include "services/forms/faq_dlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "foundation/path_help.h"

TFAQDlg::TFAQDlg(const TFAQDialogParams& Params, QWidget* Owner)
    // A single border without border icons: the dialog ends through its button.
    : QDialog(Owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::MSWindowsFixedSizeDialogHint),
      Model(Params) {
  setModal(true);
  setWindowTitle(QString::fromStdString(Model.Caption()));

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

  LB_Titel = new QLabel(QString::fromStdString(Model.Title()), this);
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
  BtnCancel = new QPushButton(this);
  BtnCancel->setObjectName("BtnCancel");
  BtnCancel->setDefault(true);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(BtnCancel);
  auto* right = new QVBoxLayout;
  right->addWidget(LB_Titel);
  right->addWidget(LB_Text, 1);
  right->addWidget(PB_Progress);
  right->addLayout(buttons);
  auto* body = new QHBoxLayout(this);
  body->addWidget(Image1);
  body->addWidget(Bevel1);
  body->addLayout(right, 1);
  body->setSizeConstraint(QLayout::SetFixedSize);

  Model.OnChange = [this] { Sync(); };
  Model.OnClose = [this](int modalResult) {
    finished_ = true;
    done(modalResult);
  };
  connect(BtnCancel, &QPushButton::clicked, this, [this] { Model.CancelClicked(); });
  Sync();
}

void TFAQDlg::Sync() {
  LB_Text->setText(QString::fromStdString(Model.Text()));
  BtnCancel->setText(QString::fromStdString(Model.CancelCaption()));
  PB_Progress->setValue(Model.Position());
}

// Escape: what the button would do.
void TFAQDlg::reject() { Model.CancelClicked(); }

void TFAQDlg::closeEvent(QCloseEvent* event) {
  if (finished_) {
    QDialog::closeEvent(event);
    return;
  }
  event->ignore();
  Model.CancelClicked();
}

void TFAQDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (event->spontaneous()) return;
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  raise();
  activateWindow();
  // The update starts once the window is visible, from the event loop.
  QPointer<TFAQDlg> self(this);
  QTimer::singleShot(0, this, [self] {
    if (self) self->Model.Start();
  });
}

int32_t TFAQDlg::Execute(const TFAQDialogParams& Params, HWND /*Owner*/) {
  if (!QApplication::instance()) return TFAQDialog().Execute(Params, 0);
  TFAQDlg dlg(Params);
  dlg.exec();
  return dlg.Model.Result();
}

int32_t TFAQQtDialog::Execute(const TFAQDialogParams& Params, HWND Owner) {
  return TFAQDlg::Execute(Params, Owner);
}
