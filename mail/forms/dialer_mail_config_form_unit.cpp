/*
 * Builds the e-mail settings page and moves its values between the widgets, the working settings
 * in Config and the mail handler. GetSheet loads the handler's settings and lends the page to the
 * options dialog; TakeBackSheet returns it to the form's own tab control and saves when the dialog
 * was accepted. Until then the account buttons and check marks work on Config. Line i of
 * List_Mailkonten stands for account i of Config, so a change to one must be made in the other,
 * with the list's signals blocked while lines are altered.
 */
#include "mail/forms/dialer_mail_config_form_unit.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>
#include <filesystem>
#include <memory>
#include <system_error>

#include "mail/forms/dialer_mail_konto_edit_form_unit.h"
#include "mail/server_message_handler.h"
#include "platform/shell/shell.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The error_code overload keeps an unreadable path from throwing; a missing file or a directory
// gives false.
bool IsFile(const std::string& name) {
  std::error_code ec;
  return !name.empty() && std::filesystem::is_regular_file(name, ec);
}

}  // namespace

TMailConfigForm::TMailConfigForm(QWidget* Owner, TServerMessageHandler* MailHandler)
    : QWidget(Owner), MailHandler(MailHandler) {
  PageControl1 = new QTabWidget(this);
  // Has no parent until addTab below hands it to the tab control. Its window title doubles as the
  // tab text, here and when TakeBackSheet adds the page again.
  TabSheet_MailKonfiguration = new QWidget;
  TabSheet_MailKonfiguration->setWindowTitle(QStringLiteral("E-Mail"));
  TabSheet_MailKonfiguration->setProperty("HelpContext", 32);
  QWidget* sheet = TabSheet_MailKonfiguration;

  Memo1 = new QPlainTextEdit(sheet);
  Memo1->setReadOnly(true);
  Memo1->setFrameShape(QFrame::NoFrame);

  Group_Allgemein = new TTDBGroupBox(QStringLiteral("Allgemein"), sheet);
  CB_CheckForMail = new TTDBCheckBox(QStringLiteral("Automatisch auf eingegangene E-Mails prüfen"),
                                     Group_Allgemein);
  LB_MailCheckInterval =
      new TTDBLabel(QStringLiteral("Prüfung auf E-Maileingang alle "), Group_Allgemein);
  Combo_MailCheckInterval = new QComboBox(Group_Allgemein);
  Combo_MailCheckInterval->setMaxVisibleItems(15);
  LB_MailCheckInterval->setBuddy(Combo_MailCheckInterval);
  CB_MailAutoDial =
      new TTDBCheckBox(QStringLiteral("Zur E-Mailprüfung einwählen, wenn keine Verbindung besteht"),
                       Group_Allgemein);
  CB_MailAutoDial->setVisible(false);
  CB_MailSound =
      new TTDBCheckBox(QStringLiteral("Bei E-Maileingang Sound abspielen"), Group_Allgemein);
  Combo_SoundFile = new QComboBox(Group_Allgemein);
  Combo_SoundFile->setEditable(true);
  Btn_BrowseSoundFiles = new TTDBButton(QStringLiteral("Durchsuchen..."), Group_Allgemein);
  Btn_PlaySound = new QPushButton(Group_Allgemein);
  Btn_PlaySound->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
  CB_ZeigePopup = new TTDBCheckBox(
      QStringLiteral("Bei E-Maileingang Benachrichtigungsfenster anzeigen"), Group_Allgemein);
  CB_AutoHidePopup = new TTDBCheckBox(
      QStringLiteral("Benachrichtigungsfenster automatisch ausblenden"), Group_Allgemein);
  CB_HideWithFadeOut = new TTDBCheckBox(
      QStringLiteral("Ausblenden mit Verschwindeeffekt (ab Windows 2000)"), Group_Allgemein);

  TDBGroupBox1 = new TTDBGroupBox(QStringLiteral("Konten "), sheet);
  List_Mailkonten = new QListWidget(TDBGroupBox1);
  List_Mailkonten->setSelectionMode(QAbstractItemView::SingleSelection);
  BtnKonto_New = new TTDBButton(QStringLiteral("&Neu"), TDBGroupBox1);
  BtnKonto_Edit = new TTDBButton(QStringLiteral("&Bearbeiten"), TDBGroupBox1);
  BtnKonto_Delete = new TTDBButton(QStringLiteral("&Löschen"), TDBGroupBox1);
  BtnKonto_Edit->setEnabled(false);
  BtnKonto_Delete->setEnabled(false);
  BtnKonto_Up = new QPushButton(TDBGroupBox1);
  BtnKonto_Up->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
  BtnKonto_Down = new QPushButton(TDBGroupBox1);
  BtnKonto_Down->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));

  OpenDialog1 = new QFileDialog(this);
  OpenDialog1->setFileMode(QFileDialog::ExistingFile);
  OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
  OpenDialog1->setOption(QFileDialog::DontUseNativeDialog, true);

  {
    auto* g = new QGridLayout(Group_Allgemein);
    g->addWidget(CB_CheckForMail, 0, 0, 1, 4);
    g->addWidget(LB_MailCheckInterval, 1, 0);
    g->addWidget(Combo_MailCheckInterval, 1, 1);
    g->addWidget(CB_MailAutoDial, 2, 0, 1, 4);
    g->addWidget(CB_MailSound, 3, 0, 1, 4);
    g->addWidget(Combo_SoundFile, 4, 0, 1, 2);
    g->addWidget(Btn_BrowseSoundFiles, 4, 2);
    g->addWidget(Btn_PlaySound, 4, 3);
    g->addWidget(CB_ZeigePopup, 5, 0, 1, 4);
    g->addWidget(CB_AutoHidePopup, 6, 0, 1, 4);
    g->addWidget(CB_HideWithFadeOut, 7, 0, 1, 4);
    g->setColumnStretch(1, 1);
    // Seven rows of settings above the accounts: packed closely, so that the
    // page keeps near the options dialog's size.
    g->setVerticalSpacing(2);
  }
  {
    // The buttons in a row under the list leave the list its height.
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(BtnKonto_New);
    buttons->addWidget(BtnKonto_Edit);
    buttons->addWidget(BtnKonto_Delete);
    buttons->addStretch(1);
    buttons->addWidget(BtnKonto_Up);
    buttons->addWidget(BtnKonto_Down);
    auto* v = new QVBoxLayout(TDBGroupBox1);
    v->addWidget(List_Mailkonten, 1);
    v->addLayout(buttons);
  }
  auto* v = new QVBoxLayout(sheet);
  v->addWidget(Memo1);
  v->addWidget(Group_Allgemein);
  v->addWidget(TDBGroupBox1, 1);
  PageControl1->addTab(sheet, sheet->windowTitle());
  auto* main = new QVBoxLayout(this);
  main->addWidget(PageControl1);
  sheet_ = sheet;
  sheet->installEventFilter(this);

  // The clicked signal comes from the user's action, not from setChecked, so LoadFromHandler has
  // to refresh the enabled states itself.
  connect(CB_CheckForMail, &QCheckBox::clicked, this, [this] { CB_CheckForMailClick(); });
  connect(CB_AutoHidePopup, &QCheckBox::clicked, this, [this] { CB_AutoHidePopupClick(); });
  connect(CB_MailAutoDial, &QCheckBox::clicked, this, [this] { CB_AutoHidePopupClick(); });
  connect(CB_MailSound, &QCheckBox::clicked, this, [this] { UpdateSoundControls(); });
  connect(Combo_SoundFile, &QComboBox::editTextChanged, this, [this] { UpdateSoundControls(); });
  connect(Btn_BrowseSoundFiles, &QPushButton::clicked, this,
          [this] { Btn_BrowseSoundFilesClick(); });
  connect(Btn_PlaySound, &QPushButton::clicked, this, [this] { Btn_PlaySoundClick(); });
  connect(List_Mailkonten, &QListWidget::itemSelectionChanged, this,
          [this] { UpdateAccountButtons(); });
  // itemChanged also fires for a new title, not only for a check mark; code that changes lines
  // therefore blocks the list's signals.
  connect(List_Mailkonten, &QListWidget::itemChanged, this,
          [this] { List_MailkontenClickCheck(); });
  connect(BtnKonto_New, &QPushButton::clicked, this, [this] { BtnKonto_NewClick(); });
  connect(BtnKonto_Edit, &QPushButton::clicked, this, [this] { BtnKonto_EditClick(); });
  connect(BtnKonto_Delete, &QPushButton::clicked, this, [this] { BtnKonto_DeleteClick(); });
  connect(BtnKonto_Up, &QPushButton::clicked, this, [this] { BtnKonto_UpClick(); });
  connect(BtnKonto_Down, &QPushButton::clicked, this, [this] { BtnKonto_DownClick(); });

  FillSoundList();
}

QWidget* TMailConfigForm::GetSheet() {
  Memo1->setPlainText(QStringLiteral(
      "Der Norlit Kalvar kann Ihre E-Mailkonten automatisch auf eingegangene E-Mails prüfen und "
      "informiert Sie über das Empfangsdatum, den Absender, den Betreff und die Größe der neuen "
      "E-Mails. Sie können entscheiden, ob Sie eine E-Mail über Ihr gewohntes E-Mailprogramm "
      "abrufen oder direkt auf dem Server löschen möchten."));
  // Reloading each time the page is lent overwrites widget values left from a cancelled dialog.
  LoadFromHandler();
  return TabSheet_MailKonfiguration;
}

void TMailConfigForm::TakeBackSheet(int ModalResult) {
  // A sheet freed with the dialog that borrowed it has nothing left to save.
  if (!sheet_) return;
  // A dialog that borrowed the page has taken it out of the tab control. Adding it back makes the
  // tab control its parent again, so the page is not deleted along with the dialog.
  if (PageControl1->indexOf(TabSheet_MailKonfiguration) < 0)
    PageControl1->addTab(TabSheet_MailKonfiguration, TabSheet_MailKonfiguration->windowTitle());
  // 1 is the value of QDialog::Accepted; with another result the handler keeps its settings.
  if (ModalResult == 1) SaveToHandler();
}

// The page is shown inside another dialog, so its Show event is the cue to bring the enabled
// states up to date. The event itself is passed on.
bool TMailConfigForm::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == TabSheet_MailKonfiguration && Event->type() == QEvent::Show)
    CB_CheckForMailClick();
  return QWidget::eventFilter(Watched, Event);
}

void TMailConfigForm::FillSoundList() {
  // Saved because clear and the first addItem change the edit text of an editable combo box; a
  // path outside the list would be lost.
  const QString text = Combo_SoundFile->currentText();
  Combo_SoundFile->clear();
  for (const std::string& file : MailSoundFiles()) Combo_SoundFile->addItem(Q(file));
  Combo_SoundFile->setEditText(text);
}

void TMailConfigForm::LoadFromHandler() {
  if (!MailHandler) return;
  Config.LoadFromHandler(*MailHandler);
  Combo_MailCheckInterval->clear();
  // Lines follow the order of MailCheckIntervals, so Config.IntervalIndex can be used as the line
  // number, and SaveToHandler reads it back the same way.
  for (const auto& interval : MailCheckIntervals())
    Combo_MailCheckInterval->addItem(Q(interval.first));
  Combo_MailCheckInterval->setCurrentIndex(Config.IntervalIndex);
  CB_CheckForMail->setChecked(Config.Active);
  CB_MailAutoDial->setChecked(false);
  CB_MailSound->setChecked(Config.PlaySound);
  Combo_SoundFile->setEditText(Q(Config.SoundFile));
  CB_ZeigePopup->setChecked(Config.ShowWindow);
  CB_AutoHidePopup->setChecked(Config.HideWindow);
  CB_HideWithFadeOut->setChecked(Config.Fadeout);
  FillAccountLines();
  CB_CheckForMailClick();
}

// Gathers only the general settings; accounts need no step here, since every edit of them has
// already gone into Config.
void TMailConfigForm::SaveToHandler() {
  if (!MailHandler) return;
  Config.IntervalIndex = Combo_MailCheckInterval->currentIndex();
  Config.Active = CB_CheckForMail->isChecked();
  Config.PlaySound = CB_MailSound->isChecked();
  Config.SoundFile = Combo_SoundFile->currentText().toStdString();
  Config.ShowWindow = CB_ZeigePopup->isChecked();
  Config.HideWindow = CB_AutoHidePopup->isChecked();
  Config.Fadeout = CB_HideWithFadeOut->isChecked();
  Config.SaveToHandler(*MailHandler);
}

// Serves as the full refresh as well: loading and showing the page call it, so it also renews the
// states that do not depend on this box.
void TMailConfigForm::CB_CheckForMailClick() {
  const bool on = CB_CheckForMail->isChecked();
  CB_ZeigePopup->setEnabled(on);
  Combo_MailCheckInterval->setEnabled(on);
  LB_MailCheckInterval->setEnabled(on);
  CB_HideWithFadeOut->setEnabled(MailFadeOutEnabled(CB_AutoHidePopup->isChecked()));
  UpdateAccountButtons();
  UpdateSoundControls();
}

void TMailConfigForm::CB_AutoHidePopupClick() {
  CB_HideWithFadeOut->setEnabled(MailFadeOutEnabled(CB_AutoHidePopup->isChecked()));
}

void TMailConfigForm::UpdateSoundControls() {
  const TMailSoundControls s =
      MailSoundControls(CB_MailSound->isChecked(), Combo_SoundFile->currentText().toStdString());
  Combo_SoundFile->setEnabled(s.FileAndBrowse);
  Btn_BrowseSoundFiles->setEnabled(s.FileAndBrowse);
  Btn_PlaySound->setEnabled(s.Play);
}

void TMailConfigForm::UpdateAccountButtons() {
  const TMailAccountButtons b = MailAccountButtons(SelectedAccount(), List_Mailkonten->count());
  BtnKonto_Edit->setEnabled(b.EditDelete);
  BtnKonto_Delete->setEnabled(b.EditDelete);
  BtnKonto_Up->setEnabled(b.UpDown);
  BtnKonto_Down->setEnabled(b.UpDown);
}

void TMailConfigForm::Btn_BrowseSoundFilesClick() {
  // "*" here: "*.*" would hide every file without a dot in its name.
  OpenDialog1->setNameFilters(
      {QStringLiteral("Sounds (*.WAV *.wav)"), QStringLiteral("Alle Dateien (*)")});
  OpenDialog1->setWindowTitle(QStringLiteral("Sounddatei auswählen"));
  if (!Combo_SoundFile->currentText().isEmpty())
    OpenDialog1->selectFile(Combo_SoundFile->currentText());
  if (OpenDialog1->exec() == QDialog::Accepted && !OpenDialog1->selectedFiles().isEmpty())
    Combo_SoundFile->setEditText(OpenDialog1->selectedFiles().first());
  UpdateSoundControls();
}

void TMailConfigForm::Btn_PlaySoundClick() {
  // Off while PlayWaveFile is called, and left off when the name is no file; the next
  // UpdateSoundControls decides anew.
  Btn_PlaySound->setEnabled(false);
  const std::string file = Combo_SoundFile->currentText().toStdString();
  if (IsFile(file)) {
    PlayWaveFile(file);
    Btn_PlaySound->setEnabled(true);
  }
}

// Copies the marks of all lines, as the signal is connected without its item. This relies on line
// i being account i; the second bound keeps the index inside Config.
void TMailConfigForm::List_MailkontenClickCheck() {
  for (int i = 0; i < List_Mailkonten->count() && i < Config.Count(); ++i)
    Config.Get(i)->Active = List_Mailkonten->item(i)->checkState() == Qt::Checked;
}

void TMailConfigForm::BtnKonto_NewClick() {
  auto account = std::make_unique<TMailServerAccount>();
  // Over the sheet, which is in the options dialog while it is lent.
  if (!TMailKontoEditForm::Execute(sheet_, *account)) return;
  // Must come before the move below, after which account is empty.
  QListWidgetItem* line = NewLine(*account);
  Config.Add(std::move(account));
  {
    const QSignalBlocker block(List_Mailkonten);
    List_Mailkonten->addItem(line);
  }
  UpdateAccountButtons();
}

void TMailConfigForm::BtnKonto_EditClick() {
  const int i = SelectedAccount();
  if (i < 0) return;
  // The dialog works on Config's own account, not on a copy made here, so accepted values need no
  // further storing.
  TMailServerAccount* account = Config.Get(i);
  if (!TMailKontoEditForm::Execute(sheet_, *account)) return;
  // Without the block an edit could be lost. Say the user renames an active account and switches
  // it off: setText would fire itemChanged while the line is still checked,
  // List_MailkontenClickCheck would write Active = true back, and setCheckState would then read
  // that.
  const QSignalBlocker block(List_Mailkonten);
  QListWidgetItem* line = List_Mailkonten->item(i);
  line->setText(Q(account->Title));
  line->setCheckState(account->Active ? Qt::Checked : Qt::Unchecked);
}

void TMailConfigForm::BtnKonto_DeleteClick() {
  const int i = SelectedAccount();
  if (i < 0) return;
  {
    // takeItem can change the selection, which would signal while the list is one line shorter
    // than Config.
    const QSignalBlocker block(List_Mailkonten);
    // takeItem hands the line over to the caller, so it has to be deleted.
    delete List_Mailkonten->takeItem(i);
    Config.Delete(i);
    // No line stays selected, so a second click cannot delete a neighbour.
    List_Mailkonten->clearSelection();
    List_Mailkonten->setCurrentRow(-1);
  }
  // The selection changes above raised no signal, so the buttons are updated by hand.
  UpdateAccountButtons();
}

void TMailConfigForm::BtnKonto_UpClick() {
  const int i = SelectedAccount();
  const int to = Config.MoveUp(i);
  if (to == i) return;
  const QSignalBlocker block(List_Mailkonten);
  QListWidgetItem* line = List_Mailkonten->takeItem(i);
  List_Mailkonten->insertItem(to, line);
  // Selects the moved line again, so that repeated clicks carry the same account further.
  List_Mailkonten->setCurrentRow(to);
  UpdateAccountButtons();
}

void TMailConfigForm::BtnKonto_DownClick() {
  const int i = SelectedAccount();
  const int to = Config.MoveDown(i);
  if (to == i) return;
  const QSignalBlocker block(List_Mailkonten);
  // The target index counts in the list without the taken line. Moving B in A, B, C from 1 to 2
  // leaves A, C, and inserting at 2 puts B last.
  QListWidgetItem* line = List_Mailkonten->takeItem(i);
  List_Mailkonten->insertItem(to, line);
  List_Mailkonten->setCurrentRow(to);
  UpdateAccountButtons();
}

int TMailConfigForm::SelectedAccount() const {
  // Asks for the selection rather than the current row, since a list can have a current row with
  // nothing selected.
  const QList<QListWidgetItem*> selected = List_Mailkonten->selectedItems();
  return selected.isEmpty() ? -1 : List_Mailkonten->row(selected.first());
}

void TMailConfigForm::FillAccountLines() {
  {
    // The block holds back signals from the half-filled list, which would act on lines and
    // accounts that do not match yet.
    const QSignalBlocker block(List_Mailkonten);
    List_Mailkonten->clear();
    for (int i = 0; i < Config.Count(); ++i) List_Mailkonten->addItem(NewLine(*Config.Get(i)));
  }
  UpdateAccountButtons();
}

// The line belongs to no list yet, so setting its check state raises no itemChanged. The caller
// owns it until addItem hands it to the list.
QListWidgetItem* TMailConfigForm::NewLine(const TMailServerAccount& Account) {
  auto* line = new QListWidgetItem(Q(Account.Title));
  line->setFlags(line->flags() | Qt::ItemIsUserCheckable);
  line->setCheckState(Account.Active ? Qt::Checked : Qt::Unchecked);
  return line;
}
