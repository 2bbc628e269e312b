/*
 * Shows a modal list and returns the chosen line's index. Execute builds the dialog on the stack,
 * fills it and waits in exec; Ok and a double click both end in BtnOkClick, so they accept alike.
 * The selection is read after exec returns, while the form and its list still exist.
 */
#include "mail/forms/dialer_choose_mail_server_form_unit.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

TDialer_ChooseMailserverForm::TDialer_ChooseMailserverForm(QWidget* Owner) : QDialog(Owner) {
  setModal(true);
  LB_Text = new QLabel(this);
  LB_Text->setWordWrap(true);
  List_Mailserver = new QListWidget(this);
  List_Mailserver->setSelectionMode(QAbstractItemView::SingleSelection);
  LB_Text->setBuddy(List_Mailserver);
  BtnOk = new QPushButton(QStringLiteral("Ok"), this);
  BtnCancel = new QPushButton(QStringLiteral("Abbrechen"), this);
  BtnOk->setDefault(true);
  // Without this, Abbrechen would become the default button when it gets the focus.
  BtnCancel->setAutoDefault(false);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(BtnOk);
  buttons->addWidget(BtnCancel);
  auto* main = new QVBoxLayout(this);
  main->addWidget(LB_Text);
  main->addWidget(List_Mailserver, 1);
  main->addLayout(buttons);
  resize(320, 260);

  connect(BtnOk, &QPushButton::clicked, this, [this] { BtnOkClick(); });
  connect(BtnCancel, &QPushButton::clicked, this, [this] { reject(); });
  connect(List_Mailserver, &QListWidget::itemDoubleClicked, this, [this] { BtnOkClick(); });
}

void TDialer_ChooseMailserverForm::BtnOkClick() { accept(); }

int TDialer_ChooseMailserverForm::Execute(QWidget* Owner, const std::string& Caption,
                                          const std::string& Prompt,
                                          const std::vector<std::string>& Items) {
  TDialer_ChooseMailserverForm form(Owner);
  form.setWindowTitle(QString::fromStdString(Caption));
  form.LB_Text->setText(QString::fromStdString(Prompt));
  for (const std::string& item : Items) form.List_Mailserver->addItem(QString::fromStdString(item));
  if (form.exec() != QDialog::Accepted) return -1;
  const QList<QListWidgetItem*> selected = form.List_Mailserver->selectedItems();
  // Lines were added in the order of Items to an unsorted list, so the row is also the index into
  // Items.
  return selected.isEmpty() ? -1 : form.List_Mailserver->row(selected.first());
}
