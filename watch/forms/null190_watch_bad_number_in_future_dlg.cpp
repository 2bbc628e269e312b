/*
 * Tells the user that a suspicious connection was cut and asks whether its phone-book entry should
 * go too. Execute copies number and entry name into the dialog after construction, so the
 * constructor only builds empty value labels and showEvent fills them. The answer travels back as
 * the modal result.
 */
#include "watch/forms/null190_watch_bad_number_in_future_dlg.h"

#include <QGridLayout>
#include <QShowEvent>

#include "platform/ui/ui.h"
#include "watch/null190_watch_dialogs.h"

TNull190WatchBadNumberInFutureDlg::TNull190WatchBadNumberInFutureDlg(QWidget* owner)
    : TNull190WatchDlgBase(owner, IDNO) {
  Label1 =
      new QLabel(QStringLiteral("Eine verdächtige Verbindung wurde automatisch getrennt!"), this);
  Label2 = new QLabel(
      QStringLiteral("Möchten Sie diesen Verbindungseintrag aus Ihrem Telefonbuch löschen?"), this);
  Label3 = new QLabel(QStringLiteral("Nummer: "), this);
  Label4 = new QLabel(QStringLiteral("Verbindungseintrag: "), this);
  LB_Nummer = new QLabel(this);
  LB_Eintrag = new QLabel(this);
  // Plain text keeps Qt from reading markup in an entry name.
  for (QLabel* l : {Label1, Label2, Label3, Label4, LB_Nummer, LB_Eintrag})
    l->setTextFormat(Qt::PlainText);
  auto* grid = new QGridLayout;
  grid->addWidget(Label3, 0, 0);
  grid->addWidget(LB_Nummer, 0, 1);
  grid->addWidget(Label4, 1, 0);
  grid->addWidget(LB_Eintrag, 1, 1);
  Content->addWidget(Label1);
  Content->addLayout(grid);
  Content->addWidget(Label2);
  Button1 = new QPushButton(QStringLiteral("Ja"), this);
  Button1->setDefault(true);
  Button2 = new QPushButton(QStringLiteral("Nein"), this);
  // Without auto-default this button never takes over the default role when focused, so Enter
  // stays with "Ja".
  Button2->setAutoDefault(false);
  Buttons->addWidget(Button1);
  Buttons->addWidget(Button2);
  connect(Button1, &QPushButton::clicked, this, [this] { done(IDYES); });
  connect(Button2, &QPushButton::clicked, this, [this] { done(IDNO); });
}

void TNull190WatchBadNumberInFutureDlg::showEvent(QShowEvent* event) {
  TNull190WatchDlgBase::showEvent(event);
  // Spontaneous show events come from the window system, for instance on restoring the window; the
  // labels are filled already then.
  if (event->spontaneous()) return;
  LB_Nummer->setText(QString::fromStdString(Null190ShownNumber(number_)));
  LB_Eintrag->setText(QString::fromStdString(entryName_));
  Button1->setFocus();
}

void TNull190WatchBadNumberInFutureDlg::Execute(QWidget* owner, const std::string& number,
                                                bool& deleteEntry, const std::string& entryName) {
  // Gives the caller's variable a defined value before the dialog runs.
  deleteEntry = false;
  TNull190WatchBadNumberInFutureDlg dlg(owner);
  dlg.number_ = number;
  dlg.entryName_ = entryName;
  deleteEntry = dlg.ShowModal() == IDYES;
}
