/*
 * Asks a question whose text and button captions come from the caller, and reduces the answer to a
 * bool. The constructor builds the controls without any text; Execute fills them before the modal
 * run. Closing the window ends with IDCANCEL and therefore counts as the second button.
 */
#include "watch/forms/null190_watch_common_yes_no_dlg.h"

#include "platform/ui/ui.h"

TNull190WatchCommonYesNoDlg::TNull190WatchCommonYesNoDlg(QWidget* owner)
    : TNull190WatchDlgBase(owner, IDCANCEL) {
  // Plain text: an entry name with "&" or markup is shown as it is.
  Label1 = new QLabel(this);
  Label1->setTextFormat(Qt::PlainText);
  Label1->setWordWrap(true);
  // A word-wrapped label can shrink to a narrow column; the minimum width keeps short questions
  // readable.
  Label1->setMinimumWidth(300);
  Content->addWidget(Label1);
  Button1 = new QPushButton(this);
  Button1->setDefault(true);
  Button2 = new QPushButton(this);
  Button2->setAutoDefault(false);
  Buttons->addWidget(Button1);
  Buttons->addWidget(Button2);
  connect(Button1, &QPushButton::clicked, this, [this] { done(IDOK); });
  connect(Button2, &QPushButton::clicked, this, [this] { done(IDCANCEL); });
}

bool TNull190WatchCommonYesNoDlg::Execute(QWidget* owner, const std::string& text,
                                          const std::string& firstCaption,
                                          const std::string& secondCaption) {
  TNull190WatchCommonYesNoDlg dlg(owner);
  dlg.Label1->setText(Null190WatchLabelText(text));
  dlg.Button1->setText(QString::fromStdString(firstCaption));
  dlg.Button2->setText(QString::fromStdString(secondCaption));
  return dlg.ShowModal() == IDOK;
}
