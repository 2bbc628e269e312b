/*
 * Builds the settings page of the watch and moves its values between the controls and
 * TDialer0190WatchSettings. GetSheet loads the stored settings and lends out the tab sheet;
 * TakeBackSheet puts it back and saves only on OK. In between, edits live solely in the controls,
 * so a cancelled dialog leaves the stored settings untouched. Both number lists are kept as comma
 * text in the settings and as list rows on the page.
 */
#include "watch/forms/null190_watch_form.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <string>
#include <vector>

#include "engine/dialer_settings.h"
#include "foundation/comma_text.h"
#include "foundation/text_db_client.h"
#include "platform/ui/ui.h"

namespace {

// Bound to group 66 of the text database, so calls need only the number of the text within it.
const TTextDBLookup GetText(66);

void SetItems(QListWidget* list, const std::string& commaText) {
  // GetSheet may load the page repeatedly; without clearing, the numbers would pile up.
  list->clear();
  for (const std::string& item : CommaTextToStrings(commaText))
    list->addItem(QString::fromStdString(item));
}

// The reverse of SetItems: collects the rows in display order and joins them into the comma text
// the settings store.
std::string Items(const QListWidget* list) {
  std::vector<std::string> items;
  for (int i = 0; i < list->count(); ++i) items.push_back(list->item(i)->text().toStdString());
  return StringsToCommaText(items);
}

// Cancelling or confirming an empty text leaves the list as it is. The number is added as typed,
// with neither a format check nor a search for duplicates.
void AddNumber(QListWidget* list, const std::string& caption) {
  std::string value;
  if (UI().InputQuery(caption, "Neue Nummer:", value, false) && !value.empty())
    list->addItem(QString::fromStdString(value));
}

void DeleteSelected(QListWidget* list) {
  // Deleting a QListWidgetItem also takes it out of its list. The loop runs over the separate list
  // of pointers that selectedItems returns, so the removals do not disturb it.
  for (QListWidgetItem* item : list->selectedItems()) delete item;
}

}  // namespace

TNull190WatchForm::TNull190WatchForm(QWidget* owner) : QWidget(owner) {
  PageControl1 = new QTabWidget(this);
  // Created without a parent; addTab below hands it to the tab widget. The controls are children
  // of the sheet or of its group box, so they travel along when the sheet is lent.
  TabSheet_Watch = new QWidget;
  TabSheet_Watch->setWindowTitle(QStringLiteral("0190er Watch"));
  TabSheet_Watch->setProperty("HelpContext", 29);

  CB_Watch =
      new TTDBCheckBox(QStringLiteral("&0190er Watch verwenden (empfohlen)"), TabSheet_Watch);
  Memo_0190ErklaerText = new QPlainTextEdit(TabSheet_Watch);
  Memo_0190ErklaerText->setReadOnly(true);
  Memo_0190ErklaerText->setFrameShape(QFrame::NoFrame);
  TDBGroupBox4 = new TTDBGroupBox(TabSheet_Watch);
  CB_WinWatch = new TTDBCheckBox(
      QStringLiteral("0190er Watch bei der &Windows-Anmeldung automatisch aktivieren (empfohlen)"),
      TDBGroupBox4);
  LB_Watch = new TTDBLabel(QStringLiteral("Bei erkannter 0190-Nummer folgende Aktion durchführen:"),
                           TDBGroupBox4);
  // The three buttons stand for Action 0, 1 and 2 in this order; LoadControls and SaveControls
  // must keep to the same mapping.
  RB_Action1 = new TTDBRadioButton(QStringLiteral("Sofortige &Benachrichtigung, manuelle Trennung"),
                                   TDBGroupBox4);
  RB_Action2 = new TTDBRadioButton(
      QStringLiteral("Sofortige &automatische Trennung, nachträgliche Benachrichtigung."),
      TDBGroupBox4);
  RB_Action3 = new TTDBRadioButton(
      QStringLiteral(
          "Sofortige automatische Trennung und folgende &Löschung des Telefonbucheintrages."),
      TDBGroupBox4);
  RB_Action1->setChecked(true);
  LB_BadNumbersTitle = new TTDBLabel(QStringLiteral("Liste &verdächtiger Nummern:"), TDBGroupBox4);
  LB_BadNumbers = new QListWidget(TDBGroupBox4);
  // The buddy gives the label's "&" shortcut a target: it moves the focus into the list.
  LB_BadNumbersTitle->setBuddy(LB_BadNumbers);
  Btn_AddBadNumber = new TTDBButton(QStringLiteral("&Hinzufügen..."), TDBGroupBox4);
  Btn_DelBadNumber = new TTDBButton(QStringLiteral("&Entfernen"), TDBGroupBox4);
  LB_FriendlyNumbersTitle =
      new TTDBLabel(QStringLiteral("Liste &unkritischer Nummern:"), TDBGroupBox4);
  LB_FriendlyNumbers = new QListWidget(TDBGroupBox4);
  LB_FriendlyNumbersTitle->setBuddy(LB_FriendlyNumbers);
  Btn_AddFriendlyNumber = new TTDBButton(QStringLiteral("H&inzufügen..."), TDBGroupBox4);
  Btn_DelFriendlyNumber = new TTDBButton(QStringLiteral("En&tfernen"), TDBGroupBox4);
  // Several rows can be marked at once, and DeleteSelected removes them all together.
  for (QListWidget* l : {LB_BadNumbers, LB_FriendlyNumbers})
    l->setSelectionMode(QAbstractItemView::ExtendedSelection);

  auto* lists = new QGridLayout;
  lists->addWidget(LB_BadNumbersTitle, 0, 0, 1, 2);
  lists->addWidget(LB_BadNumbers, 1, 0, 1, 2);
  lists->addWidget(Btn_AddBadNumber, 2, 0);
  lists->addWidget(Btn_DelBadNumber, 2, 1);
  lists->addWidget(LB_FriendlyNumbersTitle, 0, 2, 1, 2);
  lists->addWidget(LB_FriendlyNumbers, 1, 2, 1, 2);
  lists->addWidget(Btn_AddFriendlyNumber, 2, 2);
  lists->addWidget(Btn_DelFriendlyNumber, 2, 3);
  auto* group = new QVBoxLayout(TDBGroupBox4);
  group->addWidget(CB_WinWatch);
  group->addWidget(LB_Watch);
  group->addWidget(RB_Action1);
  group->addWidget(RB_Action2);
  group->addWidget(RB_Action3);
  group->addLayout(lists);
  auto* sheet = new QVBoxLayout(TabSheet_Watch);
  sheet->addWidget(CB_Watch);
  sheet->addWidget(Memo_0190ErklaerText);
  sheet->addWidget(TDBGroupBox4, 1);
  PageControl1->addTab(TabSheet_Watch, TabSheet_Watch->windowTitle());
  auto* main = new QVBoxLayout(this);
  main->addWidget(PageControl1);
  // This QPointer turns null when the sheet is destroyed, whereas TabSheet_Watch would keep its
  // old address. TakeBackSheet relies on it to notice a sheet that no longer exists.
  sheet_ = TabSheet_Watch;

  Memo_0190ErklaerText->setPlainText(QString::fromStdString(GetText(4)));

  // The toggled signal also fires when LoadControls changes the box by code, not just on a user's
  // click.
  connect(CB_Watch, &QCheckBox::toggled, this, [this] { CB_WatchClick(); });
  connect(CB_WinWatch, &QCheckBox::toggled, this, [this] { CB_WatchClick(); });
  connect(Btn_AddBadNumber, &QPushButton::clicked, this, [this] { Btn_AddBadNumberClick(); });
  connect(Btn_DelBadNumber, &QPushButton::clicked, this, [this] { Btn_DelBadNumberClick(); });
  connect(Btn_AddFriendlyNumber, &QPushButton::clicked, this,
          [this] { Btn_AddFriendlyNumberClick(); });
  connect(Btn_DelFriendlyNumber, &QPushButton::clicked, this,
          [this] { Btn_DelFriendlyNumberClick(); });
  // No toggled signal has come yet, so the first enabled state is set by hand.
  CB_WatchClick();
}

// Loading on each call discards edits left in the controls by an earlier dialog that was
// cancelled.
QWidget* TNull190WatchForm::GetSheet() {
  LoadControls();
  return TabSheet_Watch;
}

void TNull190WatchForm::TakeBackSheet(int ModalResult) {
  // A sheet freed with the dialog that borrowed it has nothing left to save.
  if (!sheet_) return;
  // A borrower that reparented the sheet has thereby taken it out of the tab widget, so indexOf
  // gives -1 and the tab is added again. A sheet that never left is not touched.
  if (PageControl1->indexOf(TabSheet_Watch) < 0)
    PageControl1->addTab(TabSheet_Watch, TabSheet_Watch->windowTitle());
  if (ModalResult == 1) SaveControls();
}

void TNull190WatchForm::CB_WatchClick() {
  const bool on = CB_Watch->isChecked();
  // The element type is spelled out because the entries are pointers to different widget classes,
  // from which no common type could be deduced.
  for (QWidget* w : std::initializer_list<QWidget*>{
           CB_WinWatch, LB_Watch, RB_Action1, RB_Action2, RB_Action3, LB_BadNumbersTitle,
           LB_BadNumbers, Btn_AddBadNumber, Btn_DelBadNumber, LB_FriendlyNumbersTitle,
           LB_FriendlyNumbers, Btn_AddFriendlyNumber, Btn_DelFriendlyNumber})
    w->setEnabled(on);
}

void TNull190WatchForm::Btn_AddBadNumberClick() {
  AddNumber(LB_BadNumbers, "Liste verdächtiger Nummern erweitern...");
}

void TNull190WatchForm::Btn_DelBadNumberClick() { DeleteSelected(LB_BadNumbers); }

void TNull190WatchForm::Btn_AddFriendlyNumberClick() {
  AddNumber(LB_FriendlyNumbers, "Liste unkritischer Nummern erweitern...");
}

void TNull190WatchForm::Btn_DelFriendlyNumberClick() { DeleteSelected(LB_FriendlyNumbers); }

void TNull190WatchForm::LoadControls() {
  TDialer0190WatchSettings settings;
  settings.Load();
  CB_Watch->setChecked(settings.Activated);
  CB_WinWatch->setChecked(settings.AutoStart);
  // For example, a stored 1 checks RB_Action2, which SaveControls turns back into 1.
  switch (settings.Action) {
    case 0: RB_Action1->setChecked(true); break;
    case 1: RB_Action2->setChecked(true); break;
    case 2: RB_Action3->setChecked(true); break;
    default: break;  // the form's default stays
  }
  SetItems(LB_BadNumbers, settings.BadNumbers);
  SetItems(LB_FriendlyNumbers, settings.FriendlyNumbers);
  // Called directly because toggled stays silent when the box already had the stored state.
  CB_WatchClick();
}

void TNull190WatchForm::SaveControls() {
  TDialer0190WatchSettings settings;
  settings.Activated = CB_Watch->isChecked();
  settings.AutoStart = CB_WinWatch->isChecked();
  // Tests the last button first and falls back to 0, so exactly one valid action is stored: with
  // RB_Action2 checked the result is 1.
  settings.Action = RB_Action3->isChecked() ? 2 : RB_Action2->isChecked() ? 1 : 0;
  settings.BadNumbers = Items(LB_BadNumbers);
  settings.FriendlyNumbers = Items(LB_FriendlyNumbers);
  settings.HasBeenActivated = false;
  settings.Save();
}
