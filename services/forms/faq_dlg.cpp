/*
 * Puts the state of TFAQDlgModel on screen and passes the user's clicks back to it. The model's
 * OnChange copies its texts and position into the widgets, and its OnClose ends the dialog. The
 * update's result is read from the model after exec returns, so the modal result only serves to
 * close the window.
 */
#include "services/forms/faq_dlg.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>

TFAQDlg::TFAQDlg(const TFAQDialogParams& Params, QWidget* Owner)
    : TProgressDlgBase(Owner, {}), Model(Params) {
  setWindowTitle(QString::fromStdString(Model.Caption()));
  LB_Titel->setText(QString::fromStdString(Model.Title()));
  BtnCancel = new QPushButton(this);
  BtnCancel->setObjectName("BtnCancel");
  BtnCancel->setDefault(true);
  ButtonRow->addWidget(BtnCancel);

  Model.OnChange = [this] { Sync(); };
  Model.OnClose = [this](int modalResult) { Finish(modalResult); };
  connect(BtnCancel, &QPushButton::clicked, this, [this] { Model.CancelClicked(); });
  Sync();
}

void TFAQDlg::Sync() {
  LB_Text->setText(QString::fromStdString(Model.Text()));
  BtnCancel->setText(QString::fromStdString(Model.CancelCaption()));
  PB_Progress->setValue(Model.Position());
}

// The update starts once the window is visible, from the event loop.
void TFAQDlg::Shown() {
  QPointer<TFAQDlg> self(this);
  QTimer::singleShot(0, this, [self] {
    if (self) self->Model.Start();
  });
}

int32_t TFAQDlg::Execute(const TFAQDialogParams& Params, HWND /*Owner*/) {
  // Without a QApplication no widget can be built, so the base class answers instead, with 4 as
  // for a dialog closed at once.
  if (!QApplication::instance()) return TFAQDialog().Execute(Params, 0);
  TFAQDlg dlg(Params);
  dlg.exec();
  return dlg.Model.Result();
}

int32_t TFAQQtDialog::Execute(const TFAQDialogParams& Params, HWND Owner) {
  return TFAQDlg::Execute(Params, Owner);
}
