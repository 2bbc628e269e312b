/*
 * Lets the user edit one autostart program in a modal dialog. Execute fills the controls from the
 * entry, runs the dialog and, once confirmed, writes the fields back and rebuilds the display text
 * from mode and path. BtnBrowseClick is the user's only way to change the path, and BtnOkClick
 * closes the dialog only if that path names an existing file. Captions, mode names and the warning
 * text are looked up by number through GetText.
 */
#include "engine/forms/kv_auto_start_form.h"
#include "foundation/forms/file_dialog_filter.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QShowEvent>
#include <QVBoxLayout>

#include "foundation/sys_utils.h"
#include "foundation/text_db_client.h"
#include "platform/ui/qt/dialog_placement.h"
#include "platform/ui/ui.h"

namespace {

const TTextDBLookup GetText(82);

template <class Control>
void BindCaption(Control* c, int TextID) {
  c->CaptionIds().SetTextID(TextID);
  c->CaptionIds().SetDirID(GetText.DirID());
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Cuts after the last '/', the separator QFileDialog returns: "/opt/tools/app" gives "app", and a
// name without a slash comes back whole.
std::string FileNamePart(const std::string& path) {
  size_t p = path.find_last_of('/');
  return p == std::string::npos ? path : path.substr(p + 1);
}

}  // namespace

TKV_AutoStartForm::TKV_AutoStartForm(QWidget* owner) : QDialog(owner) {
  setModal(true);
  LB_Pfad = new TTDBLabel(QStringLiteral("Programmpfad"), this);
  ED_Path = new QLineEdit(this);
  ED_Path->setReadOnly(true);
  LB_CmdLine = new TTDBLabel(QStringLiteral("&Kommandozeile"), this);
  ED_CmdLine = new QLineEdit(this);
  LB_CmdLine->setBuddy(ED_CmdLine);
  LB_Modus = new TTDBLabel(QStringLiteral("&Startmodus"), this);
  Combo_Mode = new QComboBox(this);
  LB_Modus->setBuddy(Combo_Mode);
  BtnBrowse = new TTDBButton(QStringLiteral("&Durchsuchen"), this);
  BtnOk = new TTDBButton(QStringLiteral("Ok"), this);
  BtnCancel = new TTDBButton(QStringLiteral("Abbrechen"), this);
  BtnOk->setDefault(true);
  // An auto-default button becomes the default while it has the focus; switching that off here
  // keeps Enter on these two from replacing Ok as the default.
  BtnBrowse->setAutoDefault(false);
  BtnCancel->setAutoDefault(false);

  OpenDialog1 = new QFileDialog(this);
  OpenDialog1->setFileMode(QFileDialog::ExistingFile);
  OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
  OpenDialog1->setOption(QFileDialog::DontUseNativeDialog, true);

  auto* grid = new QGridLayout;
  grid->addWidget(LB_Pfad, 0, 0);
  grid->addWidget(ED_Path, 0, 1);
  grid->addWidget(BtnBrowse, 0, 2);
  grid->addWidget(LB_CmdLine, 1, 0);
  grid->addWidget(ED_CmdLine, 1, 1, 1, 2);
  grid->addWidget(LB_Modus, 2, 0);
  grid->addWidget(Combo_Mode, 2, 1, 1, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(BtnOk);
  buttons->addWidget(BtnCancel);
  auto* main = new QVBoxLayout(this);
  main->addLayout(grid);
  main->addLayout(buttons);
  resize(420, sizeHint().height());

  BindCaption(LB_Pfad, 0);
  BindCaption(LB_CmdLine, 1);
  BindCaption(LB_Modus, 2);
  BindCaption(BtnBrowse, 3);
  BindCaption(BtnOk, 4);
  BindCaption(BtnCancel, 5);
  setWindowTitle(Q(GetText(6)));
  // One line of the text is one item, and the item's index is the value stored as Mode, so the
  // order of the lines matters.
  Combo_Mode->addItems(Q(GetText(7)).split(QLatin1Char('\n')));

  connect(BtnBrowse, &QPushButton::clicked, this, [this] { BtnBrowseClick(); });
  connect(BtnOk, &QPushButton::clicked, this, [this] { BtnOkClick(); });
  connect(BtnCancel, &QPushButton::clicked, this, [this] { reject(); });
}

void TKV_AutoStartForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous show events come from the window system, for instance after minimising; skipping
  // them keeps the user's focus and window position.
  if (event->spontaneous()) return;
  ED_CmdLine->setFocus();
  PlaceDialog(this);
}

void TKV_AutoStartForm::BtnBrowseClick() {
  OpenDialog1->setNameFilters({});
  OfferPrograms(OpenDialog1, Q(GetText(8)));
  OpenDialog1->setWindowTitle(Q(GetText(9)));
  // Starts at the present program; cancelling the dialog leaves the path unchanged.
  if (!ED_Path->text().isEmpty()) OpenDialog1->selectFile(ED_Path->text());
  if (OpenDialog1->exec() == QDialog::Accepted && !OpenDialog1->selectedFiles().isEmpty())
    ED_Path->setText(OpenDialog1->selectedFiles().first());
}

void TKV_AutoStartForm::BtnOkClick() {
  // A stored program may have been removed since, so even an untouched path is checked; on failure
  // the form stays open after the warning.
  if (FileExists(ED_Path->text().toStdString())) {
    accept();
    return;
  }
  UI().MessageBox(0, GetText(10), "Warnung", MB_OK | MB_ICONWARNING);
}

bool TKV_AutoStartForm::Execute(QWidget* owner, TKV_AutoStartEntry& entry) {
  TKV_AutoStartForm form(owner);
  form.ED_Path->setText(Q(entry.Path));
  form.ED_CmdLine->setText(Q(entry.CmdLine));
  // With two items, a stored mode of 5 gives index -1, which shows no selection.
  form.Combo_Mode->setCurrentIndex(entry.Mode < form.Combo_Mode->count() ? entry.Mode : -1);
  if (form.exec() != QDialog::Accepted) return false;
  entry.Path = form.ED_Path->text().toStdString();
  entry.CmdLine = form.ED_CmdLine->text().toStdString();
  // A stored mode the list does not know shows no item; it stays "once".
  const int mode = form.Combo_Mode->currentIndex() < 0 ? 0 : form.Combo_Mode->currentIndex();
  entry.Mode = static_cast<uint8_t>(mode);
  // Mode 0 takes text 11 and any other mode text 12, with the bare file name appended directly.
  entry.DisplayText = GetText(mode != 0 ? 12 : 11) + FileNamePart(entry.Path);
  return true;
}
