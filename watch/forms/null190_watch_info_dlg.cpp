/*
 * Shows a text and waits for the user; the OK button and closing the window give the same result,
 * which Execute ignores.
 */
#include "watch/forms/null190_watch_info_dlg.h"

#include "platform/ui/ui.h"

TNull190WatchInfoDlg::TNull190WatchInfoDlg(QWidget* owner) : TNull190WatchDlgBase(owner, IDOK) {
  Label1 = new QLabel(this);
  // Plain text shows numbers and entry names literally.
  Label1->setTextFormat(Qt::PlainText);
  Content->addWidget(Label1);
  Button1 = new QPushButton(QStringLiteral("OK"), this);
  Button1->setDefault(true);
  Buttons->addWidget(Button1);
  connect(Button1, &QPushButton::clicked, this, [this] { done(IDOK); });
}

void TNull190WatchInfoDlg::Execute(QWidget* owner, const std::string& text) {
  TNull190WatchInfoDlg dlg(owner);
  dlg.Label1->setText(Null190WatchLabelText(text));
  dlg.ShowModal();
}
