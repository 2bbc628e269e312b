/*
 * Ties a progress window to a model that holds the state of the update. Clicks and close requests
 * go into the model, and its OnChange and OnClose come back through Sync and Finish, so the form
 * makes no decisions of its own. Execute runs the modal loop and afterwards asks the model for the
 * status; without a Qt application the base dialog does the work.
 */
#include "services/forms/udm_kleiner_dlg.h"

#include <QApplication>
#include <QPointer>

#include "platform/ui/ui.h"

TUDM_KleinerDlg::TUDM_KleinerDlg(const TUpdateDialogParams& Params, TUICancel* Cancel,
                                 QWidget* Owner)
    : TProgressDlgBase(Owner, Qt::WindowStaysOnTopHint), Model(Params, Cancel) {
  setWindowTitle(QString::fromStdString(Model.Caption()));
  LB_Titel->setText(QString::fromStdString(Model.Title()));
  LB_Text->setText(QString::fromStdString(Model.Text()));
  BtnCancel = new QPushButton(QString::fromStdString(Model.CancelCaption()), this);
  BtnCancel->setObjectName("BtnCancel");
  BtnCancel->setAutoDefault(false);
  BtnWeiter = new QPushButton(QString::fromStdString(Model.WeiterCaption()), this);
  BtnWeiter->setObjectName("BtnWeiter");
  BtnWeiter->setDefault(true);
  ButtonRow->addWidget(BtnCancel);
  ButtonRow->addWidget(BtnWeiter);

  Model.OnChange = [this] { Sync(); };
  Model.OnClose = [this](int modalResult) { Finish(modalResult); };
  connect(BtnWeiter, &QPushButton::clicked, this, [this] { Model.Weiter(); });
  connect(BtnCancel, &QPushButton::clicked, this, [this] { Model.CancelClicked(); });
  // OnChange was not yet set while the model was being built, so its starting state is fetched
  // here.
  Sync();
}

void TUDM_KleinerDlg::Sync() {
  PB_Progress->setValue(Model.Position());
  BtnWeiter->setEnabled(Model.WeiterEnabled());
  BtnCancel->setEnabled(Model.CancelEnabled());
}

int32_t TUDM_KleinerDlg::Execute(const TUpdateDialogParams& Params, std::string& StatusText,
                                 HWND /*Owner*/, TUICancel* Cancel) {
  if (!QApplication::instance()) return TUpdateDialog().Execute(Params, StatusText, 0, Cancel);
  TUDM_KleinerDlg dlg(Params, Cancel);
  // Becomes null once dlg is destroyed, so a close still queued by then does nothing. The shared
  // flag likewise outlives the dialog for as long as a callback holds it.
  QPointer<TUDM_KleinerDlg> open(&dlg);
  std::shared_ptr<std::atomic<bool>> flag = dlg.Model.CancelFlag();
  // The token may fire on any thread: the flag stops a download at once, the
  // dialog itself is closed on the main thread.
  TUICancelCloser closer(Cancel, [open, flag] {
    *flag = true;
    // Queued even if the token fires on the main thread, so the dialog is closed from the event
    // loop and not from inside the token's callback.
    QMetaObject::invokeMethod(
        qApp,
        [open] {
          if (open) open->Model.TokenCancelled();
        },
        Qt::QueuedConnection);
  });
  dlg.exec();
  // Asked only after the loop has ended; closer, declared last, is destroyed before flag, open and
  // dlg.
  return dlg.Model.Finish(StatusText);
}

int32_t TUpdateQtDialog::Execute(const TUpdateDialogParams& Params, std::string& StatusText,
                                 HWND Owner, TUICancel* Cancel) {
  return TUDM_KleinerDlg::Execute(Params, StatusText, Owner, Cancel);
}
