/*
 * Hangs up a connection from inside a modal dialog. Execute first checks that there is a
 * connection, then builds the dialog on the stack and blocks in exec(). Showing it passes the
 * platform window to show_; when WM_DIALER_TRENNEN reaches that window, Trennen disconnects and
 * ends the modal loop.
 */
#include "shell/forms/kv_trenne_dlg.h"

#include <QApplication>
#include <QVBoxLayout>

#include "engine/dialer_con_control.h"
#include "foundation/dialer_msgs.h"
#include "platform/messages/messages.h"
#include "platform/ui/qt/dialog_placement.h"

TKVTrenneDlgForm::TKVTrenneDlgForm(QWidget* Owner, TDialCtrl_Controller* Controller)
    : QDialog(Owner, FixedDialogFlags() & ~Qt::WindowCloseButtonHint & ~Qt::WindowSystemMenuHint),
      Controller(Controller) {
  setModal(true);
  setWindowTitle(QString::fromStdString(KVTrenneDlgCaption()));
  resize(258, 45);
  auto* layout = new QHBoxLayout(this);
  // The stored size leaves no room for wide margins around the 41 px picture.
  layout->setContentsMargins(2, 2, 4, 2);
  Image1 = new QLabel(this);
  Image1->setObjectName("Image1");
  // 41 px plus the margins of 2 px above and below make exactly the height of 45 set above.
  Image1->setFixedSize(37, 41);
  Image1->setAlignment(Qt::AlignCenter);
  Image1->setPixmap(QApplication::windowIcon().pixmap(32, 32));
  TDBLabel1 = new QLabel(QString::fromStdString(KVTrenneDlgText()), this);
  TDBLabel1->setObjectName("TDBLabel1");
  TDBLabel1->setWordWrap(true);
  layout->addWidget(Image1);
  layout->addWidget(TDBLabel1, 1);
  FixDialogSize(this);
  // The handler captures this, so the window must not outlive the dialog; the destructor releases
  // it. Other messages are answered with 0.
  handle_ = AllocateHWnd("TKVTrenneDlg", [this](UINT Msg, WPARAM, LPARAM) -> LRESULT {
    if (Msg == WM_DIALER_TRENNEN) Trennen();
    return 0;
  });
}

TKVTrenneDlgForm::~TKVTrenneDlgForm() { DeallocateHWnd(handle_); }

// Runs at each show, not just the first; show_ carries the FirstShow flag.
void TKVTrenneDlgForm::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  show_.FormShow(handle_);
}

// Without a controller there is nothing to hang up, and the dialog closes at once with the same
// result.
void TKVTrenneDlgForm::Trennen() {
  // Disconnect returns only once the connection is gone.
  if (Controller) Controller->Disconnect();
  done(kKVTrenneDlgDone);
}

void TKVTrenneDlg::Execute(TDialCtrl_Controller* Controller, HWND Owner) {
  (void)Owner;  // platform handles are not Qt windows; the dialog is application-modal
  // The order of the tests matters, as each one guards the dereference in the next. If one fails,
  // no dialog appears.
  if (!Controller || !Controller->ActualProperties ||
      !Controller->ActualProperties->GetConnection())
    return;
  TKVTrenneDlgForm Dlg(nullptr, Controller);
  Dlg.exec();
}

TKVTrenneDlg& TKVTrenneDlg::ClassRef() {
  static TKVTrenneDlg Ref;
  return Ref;
}
