/*
 * Lets the user settle which phone-book entry becomes the default after a new one turned up.
 * Execute hands both names and the entry list to the dialog, showEvent fills labels and combo box
 * from them, and the selected text is turned into the chosen entry afterwards. Cancelling or
 * closing accepts the new default.
 */
#include "watch/forms/null190_watch_new_custom_default_dialer_dlg.h"

#include <QGridLayout>
#include <QShowEvent>

#include "platform/ui/ui.h"
#include "watch/null190_watch_dialogs.h"

TNull190WatchNewCustomDefaultDialerDlg::TNull190WatchNewCustomDefaultDialerDlg(QWidget* owner)
    : TNull190WatchDlgBase(owner, IDCANCEL) {
  Label1 =
      new QLabel(QStringLiteral("Es wurde ein neuer Standard-Telefonbucheintrag gefunden!"), this);
  Label2 = new QLabel(QStringLiteral("Bisheriger Standardeintrag:"), this);
  Label3 = new QLabel(QStringLiteral("Neuer Standardeintrag:"), this);
  LB_OldDefault = new QLabel(this);
  LB_NewDefault = new QLabel(this);
  LB_Erklaer = new QLabel(QString::fromStdString(Null190DefaultEntryExplanation()), this);
  LB_Erklaer->setWordWrap(true);
  Label5 = new QLabel(QStringLiteral("Folgenden Eintrag zum Standardeintrag machen:"), this);
  for (QLabel* l : {Label1, Label2, Label3, LB_OldDefault, LB_NewDefault, LB_Erklaer, Label5})
    l->setTextFormat(Qt::PlainText);
  CB_Dialer = new QComboBox(this);
  CB_Dialer->setEditable(false);
  auto* grid = new QGridLayout;
  grid->addWidget(Label2, 0, 0);
  grid->addWidget(LB_OldDefault, 0, 1);
  grid->addWidget(Label3, 1, 0);
  grid->addWidget(LB_NewDefault, 1, 1);
  Content->addWidget(Label1);
  Content->addLayout(grid);
  Content->addWidget(LB_Erklaer);
  Content->addWidget(Label5);
  Content->addWidget(CB_Dialer);
  // Word wrap needs a known width to work out the label's height; the dialog's size follows from
  // it.
  LB_Erklaer->setFixedWidth(360);
  Button1 = new QPushButton(QStringLiteral("OK"), this);
  Button1->setDefault(true);
  Button2 = new QPushButton(QStringLiteral("Abbruch"), this);
  Button2->setAutoDefault(false);
  Buttons->addWidget(Button1);
  Buttons->addWidget(Button2);
  connect(Button1, &QPushButton::clicked, this, [this] { done(IDOK); });
  connect(Button2, &QPushButton::clicked, this, [this] { done(IDCANCEL); });
}

void TNull190WatchNewCustomDefaultDialerDlg::showEvent(QShowEvent* event) {
  TNull190WatchDlgBase::showEvent(event);
  if (event->spontaneous()) return;
  LB_OldDefault->setText(QString::fromStdString(oldDefault_));
  LB_NewDefault->setText(QString::fromStdString(newDefault_));
  // Stands in for the list when the dialog is shown without Execute, where names_ is still null.
  const std::vector<std::string> none;
  const std::vector<std::string>& names = names_ ? *names_ : none;
  // Each show that is not spontaneous fills the box again, so old rows have to go first.
  CB_Dialer->clear();
  for (const std::string& item : Null190DefaultEntryItems(names))
    CB_Dialer->addItem(QString::fromStdString(item));
  // The row is worked out from the same names that filled the box, so that it fits the items.
  CB_Dialer->setCurrentIndex(Null190DefaultEntryIndex(names, newDefault_));
}

void TNull190WatchNewCustomDefaultDialerDlg::Execute(QWidget* owner, const std::string& newDefault,
                                                     std::string& chosen,
                                                     const std::vector<std::string>& names,
                                                     const std::string& oldDefault) {
  // Set before the dialog runs: every ending except OK leaves this value in place.
  chosen = newDefault;
  TNull190WatchNewCustomDefaultDialerDlg dlg(owner);
  dlg.newDefault_ = newDefault;
  dlg.oldDefault_ = oldDefault;
  // Only the address is kept. The caller's vector outlives the dialog, which is gone when Execute
  // returns.
  dlg.names_ = &names;
  if (dlg.ShowModal() == IDOK) chosen = dlg.CB_Dialer->currentText().toStdString();
  // The combo box delivers display text; this turns the row "-- keinen --" into an empty name.
  chosen = Null190ChosenEntry(chosen);
}
