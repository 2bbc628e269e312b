#include "services/forms/udm_kleiner_dlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

#include "foundation/path_help.h"
#include "platform/ui/ui.h"

TUDM_KleinerDlg::TUDM_KleinerDlg(const TUpdateDialogParams& Params, TUICancel* Cancel,
                                 QWidget* Owner)
    // A single border without border icons: the dialog ends only through
    // its buttons.
    : QDialog(Owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint),
      Model(Params, Cancel) {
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
  LB_Text = new QLabel(QString::fromStdString(Model.Text()), this);
  LB_Text->setObjectName("LB_Text");
  LB_Text->setTextFormat(Qt::PlainText);
  LB_Text->setWordWrap(true);
  LB_Text->setMinimumWidth(320);
  PB_Progress = new QProgressBar(this);
  PB_Progress->setObjectName("PB_Progress");
  PB_Progress->setRange(0, 100);
  PB_Progress->setTextVisible(false);
  BtnCancel = new QPushButton(QString::fromStdString(Model.CancelCaption()), this);
  BtnCancel->setObjectName("BtnCancel");
  BtnCancel->setAutoDefault(false);
  BtnWeiter = new QPushButton(QString::fromStdString(Model.WeiterCaption()), this);
  BtnWeiter->setObjectName("BtnWeiter");
  BtnWeiter->setDefault(true);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(BtnCancel);
  buttons->addWidget(BtnWeiter);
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
  connect(BtnWeiter, &QPushButton::clicked, this, [this] { Model.Weiter(); });
  connect(BtnCancel, &QPushButton::clicked, this, [this] { Model.CancelClicked(); });
  Sync();
}

void TUDM_KleinerDlg::Sync() {
  PB_Progress->setValue(Model.Position());
  BtnWeiter->setEnabled(Model.WeiterEnabled());
  BtnCancel->setEnabled(Model.CancelEnabled());
}

// Escape: what the cancel button would do, as long as it may.
void TUDM_KleinerDlg::reject() { Model.CloseRequested(); }

void TUDM_KleinerDlg::closeEvent(QCloseEvent* event) {
  if (finished_) {
    QDialog::closeEvent(event);
    return;
  }
  event->ignore();
  Model.CloseRequested();
}

void TUDM_KleinerDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (event->spontaneous()) return;
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  raise();
  activateWindow();
}

int32_t TUDM_KleinerDlg::Execute(const TUpdateDialogParams& Params, std::string& StatusText,
                                 HWND /*Owner*/, TUICancel* Cancel) {
  if (!QApplication::instance()) return TUpdateDialog().Execute(Params, StatusText, 0, Cancel);
  TUDM_KleinerDlg dlg(Params, Cancel);
  QPointer<TUDM_KleinerDlg> open(&dlg);
  std::shared_ptr<std::atomic<bool>> flag = dlg.Model.CancelFlag();
  // The token may fire on any thread: the flag stops a download at once, the
  // dialog itself is closed on the main thread.
  TUICancelCloser closer(Cancel, [open, flag] {
    *flag = true;
    QMetaObject::invokeMethod(
        qApp,
        [open] {
          if (open) open->Model.TokenCancelled();
        },
        Qt::QueuedConnection);
  });
  dlg.exec();
  return dlg.Model.Finish(StatusText);
}

int32_t TUpdateQtDialog::Execute(const TUpdateDialogParams& Params, std::string& StatusText,
                                 HWND Owner, TUICancel* Cancel) {
  return TUDM_KleinerDlg::Execute(Params, StatusText, Owner, Cancel);
}
