/*
 * Builds three sheets of dial-up settings and lends them to a dialog elsewhere.
 * TDialerCommonSettingsPages controls the cycle: GetSheets loads the settings, fills the form and
 * hands out the sheets, CheckInput tests the input, and TakeBackSheets collects the sheets, saves
 * after OK and drops the form. While lent, the sheets live under another parent, but their signals
 * still reach the form that created them. The autostart sheet is a view of AutoStartList, which
 * holds both the entries and the selection and is redrawn after a change.
 */
#include "engine/forms/dialer_common_settings_form.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>

#include "engine/dialer_con_control.h"
#include "engine/forms/kv_auto_start_form.h"
#include "foundation/bs_utils.h"
#include "foundation/text_db_client.h"
#include "platform/ui/ui.h"

namespace {

const TTextDBLookup GetText(91);

// Ties a control's caption to a text ID in the directory that GetText reads too. Returning the
// control lets creation and binding stand in one expression.
template <class Control>
Control* Bound(Control* c, int TextID) {
  c->CaptionIds().SetTextID(TextID);
  c->CaptionIds().SetDirID(GetText.DirID());
  return c;
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The sheet starts without a parent and gets one when a tab widget adds it. Its window title keeps
// the tab caption with the sheet, so TakeBackSheets can restore the tab from it.
QWidget* NewSheet(const char* caption, int helpContext) {
  auto* sheet = new QWidget;
  sheet->setWindowTitle(QString::fromUtf8(caption));
  sheet->setProperty("HelpContext", helpContext);
  return sheet;
}

bool NTFamily() {
  switch (GetOSVersion()) {
    case wvNT351:
    case wvNT4:
    case wvWin2000:
    case wvWinXP:
    case wvWin2003Server: return true;
    default: return false;
  }
}

}  // namespace

TDialerCommonSettingsForm::TDialerCommonSettingsForm(QWidget* Owner) : QWidget(Owner) {
  PageControl1 = new QTabWidget(this);
  // New and Edit open the entry dialog through this member and do nothing with an entry when it is
  // empty.
  EditAutoStartEntry = [](QWidget* owner, TKV_AutoStartEntry& entry) {
    return TKV_AutoStartForm::Execute(owner, entry);
  };

  // "Allgemein"
  Tab_Optionen = NewSheet("Allgemein", 17);
  QWidget* s = Tab_Optionen;
  CB_AutoEinwahl = Bound(new TTDBCheckBox(s), 154);
  CB_MinimierenWennOnline = Bound(new TTDBCheckBox(s), 155);
  CB_AutoBrowserStart = Bound(new TTDBCheckBox(s), 156);
  LB_BrowserStartseite = Bound(new TTDBLabel(s), 157);
  TDBLabel6 = Bound(new TTDBLabel(s), 166);
  ED_BrowserStartseite = new QLineEdit(s);
  LB_BrowserStartseite->setBuddy(ED_BrowserStartseite);
  CB_FAQAutoUpdate = Bound(new TTDBCheckBox(s), 209);
  BtnFAQUpdateNow = Bound(new TTDBButton(s), 210);
  LB_FAQUpdate_Erklaerung = Bound(new TTDBLabel(s), 228);
  LB_FAQUpdate_Erklaerung->setWordWrap(true);
  CB_AutoDial = Bound(new TTDBCheckBox(s), 230);
  CB_Autodial_Benutzerfrage = Bound(new TTDBCheckBox(s), 229);
  BtnAutodialDetails = Bound(new TTDBButton(s), 231);
  BtnAutodialDetails->setVisible(false);
  TDBLabel4 = new TTDBLabel(
      QStringLiteral("(Nur verfügbar unter Windows NT, Windows 2000 und Windows XP)"), s);
  TDBLabel4->setVisible(false);
  {
    auto* url = new QHBoxLayout;
    url->addWidget(TDBLabel6);
    url->addWidget(ED_BrowserStartseite, 1);
    auto* faq = new QHBoxLayout;
    faq->addWidget(BtnFAQUpdateNow);
    faq->addWidget(LB_FAQUpdate_Erklaerung, 1);
    auto* v = new QVBoxLayout(s);
    v->addWidget(CB_AutoEinwahl);
    v->addWidget(CB_MinimierenWennOnline);
    v->addWidget(CB_AutoBrowserStart);
    v->addWidget(LB_BrowserStartseite);
    v->addLayout(url);
    v->addWidget(CB_FAQAutoUpdate);
    v->addLayout(faq);
    v->addWidget(CB_AutoDial);
    v->addWidget(CB_Autodial_Benutzerfrage);
    v->addWidget(BtnAutodialDetails);
    v->addWidget(TDBLabel4);
    v->addStretch(1);
  }

  // "Verbindungsoptionen"
  TabSheet1 = NewSheet("Verbindungsoptionen", 18);
  s = TabSheet1;
  LB_DialAttempts = Bound(new TTDBLabel(s), 167);
  ED_Einwahlversuche = new QLineEdit(s);
  LB_DialAttempts->setBuddy(ED_Einwahlversuche);
  LB_IdleDisconnect = Bound(new TTDBLabel(s), 168);
  Combo_IdleDiscon = new QComboBox(s);
  LB_IdleDisconnect->setBuddy(Combo_IdleDiscon);
  TDBLabel2 = Bound(new TTDBLabel(s), 211);
  SpE_IdleLevel = new QSpinBox(s);
  SpE_IdleLevel->setRange(0, 10000);  // five digits at most
  SpE_IdleLevel->setSingleStep(100);
  TDBLabel3 = Bound(new TTDBLabel(s), 212);
  LB_Einwahlknoten = Bound(new TTDBLabel(s), 52);
  LandBoxNeu = new QComboBox(s);
  LB_Einwahlknoten->setBuddy(LandBoxNeu);
  // Both stay hidden, yet the box still holds the chosen country: Fill selects it, SelectedLand
  // reads it and BtnFAQUpdateNowClick requires it.
  LB_Einwahlknoten->setVisible(false);
  LandBoxNeu->setVisible(false);
  {
    auto* g = new QGridLayout(s);
    g->addWidget(LB_DialAttempts, 0, 0);
    g->addWidget(ED_Einwahlversuche, 0, 1);
    g->addWidget(LB_IdleDisconnect, 1, 0);
    g->addWidget(Combo_IdleDiscon, 1, 1);
    g->addWidget(TDBLabel2, 2, 0);
    auto* level = new QHBoxLayout;
    level->addWidget(SpE_IdleLevel);
    level->addWidget(TDBLabel3);
    level->addStretch(1);
    g->addLayout(level, 2, 1);
    g->addWidget(LB_Einwahlknoten, 3, 0);
    g->addWidget(LandBoxNeu, 3, 1);
    g->setRowStretch(4, 1);
  }

  // "Autostart"
  TabSheet3 = NewSheet("Autostart", 28);
  s = TabSheet3;
  Memo_Autostart = new QPlainTextEdit(s);
  Memo_Autostart->setReadOnly(true);
  Memo_Autostart->setFrameShape(QFrame::NoFrame);
  List_AutoStart_Once = new QListWidget(s);
  List_AutoStart_Once->setSelectionMode(QAbstractItemView::SingleSelection);
  BtnAutoStart_Up = new QPushButton(s);
  BtnAutoStart_Up->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
  BtnAutoStart_Down = new QPushButton(s);
  BtnAutoStart_Down->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
  BtnAutoStart_Delete = Bound(new TTDBButton(s), 224);
  BtnAutoStart_Edit = Bound(new TTDBButton(s), 223);
  BtnAutoStart_New = Bound(new TTDBButton(s), 222);
  {
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(BtnAutoStart_New);
    buttons->addWidget(BtnAutoStart_Edit);
    buttons->addWidget(BtnAutoStart_Delete);
    buttons->addStretch(1);
    buttons->addWidget(BtnAutoStart_Up);
    buttons->addWidget(BtnAutoStart_Down);
    auto* h = new QHBoxLayout;
    h->addWidget(List_AutoStart_Once, 1);
    h->addLayout(buttons);
    auto* v = new QVBoxLayout(s);
    v->addWidget(Memo_Autostart);
    v->addLayout(h, 1);
  }

  for (QWidget* sheet : {Tab_Optionen, TabSheet1, TabSheet3}) {
    PageControl1->addTab(sheet, sheet->windowTitle());
    // Entries of sheets_ become null when their sheet is destroyed; SheetsAlive and TakeBackSheets
    // depend on that.
    sheets_.emplace_back(sheet);
  }
  auto* main = new QVBoxLayout(this);
  main->addWidget(PageControl1);
  // The filter stays on the sheet when it moves to another tab widget, so its appearance is
  // noticed there as well.
  Tab_Optionen->installEventFilter(this);

  // Fill and ReadBack translate between stored value and combo box row through this one list, so
  // it must not change in between.
  IdleChoiceList = IdleChoices();
  BtnAutodialDetails->setEnabled(NTFamily());
  UpdateAutoStartButtons();
  // Called directly because the signals are connected only further down; this sets which dependent
  // controls start enabled.
  CB_AutoDialClick();
  CB_AutoBrowserStartClick();

  connect(CB_AutoDial, &QCheckBox::toggled, this, [this] { CB_AutoDialClick(); });
  connect(CB_AutoBrowserStart, &QCheckBox::toggled, this, [this] { CB_AutoBrowserStartClick(); });
  connect(BtnFAQUpdateNow, &QPushButton::clicked, this, [this] { BtnFAQUpdateNowClick(); });
  connect(BtnAutoStart_New, &QPushButton::clicked, this, [this] { BtnAutoStart_NewClick(); });
  connect(BtnAutoStart_Edit, &QPushButton::clicked, this, [this] { BtnAutoStart_EditClick(); });
  connect(BtnAutoStart_Delete, &QPushButton::clicked, this, [this] { BtnAutoStart_DeleteClick(); });
  connect(BtnAutoStart_Up, &QPushButton::clicked, this, [this] { BtnAutoStart_UpClick(); });
  connect(BtnAutoStart_Down, &QPushButton::clicked, this, [this] { BtnAutoStart_DownClick(); });
  connect(List_AutoStart_Once, &QListWidget::currentRowChanged, this,
          [this] { List_AutoStart_OnceClick(); });
}

// Needs DefaultIni and Controller to be set beforehand, since the country list, the start page and
// the autodial state are derived from them.
void TDialerCommonSettingsForm::Fill(const TDialerCommonSettings& Settings) {
  Memo_Autostart->setPlainText(Q(GetText(225)));

  Combo_IdleDiscon->clear();
  for (const TIdleChoice& choice : IdleChoiceList) Combo_IdleDiscon->addItem(Q(choice.Name));
  Combo_IdleDiscon->setCurrentIndex(IdleChoiceIndex(IdleChoiceList, Settings.IdleDisconnect));

  if (DefaultIni) {
    LandBoxNeu->clear();
    for (const std::string& name : CountryNames(DefaultIni)) LandBoxNeu->addItem(Q(name));
    // MatchFixedString ignores case, so a stored "germany" finds "Germany"; an unknown name gives
    // -1.
    const int land = LandBoxNeu->findText(Q(Settings.Land), Qt::MatchFixedString);
    // Adding the first item to an empty combo box selects it, so having no country must be set
    // explicitly as -1.
    LandBoxNeu->setCurrentIndex(Settings.Land.empty() ? -1 : land);
  }

  // The autodial state comes from the controller rather than from Settings; ReadBack returns it
  // there through ApplyAutodial.
  CB_AutoDial->setChecked(AutodialChecked(Controller));
  CB_Autodial_Benutzerfrage->setChecked(Settings.AskUserBeforeAutodial);
  CB_AutoEinwahl->setChecked(Settings.AutoDialOnStart);
  CB_MinimierenWennOnline->setChecked(Settings.MinAfterDial);
  CB_AutoBrowserStart->setChecked(Settings.AutoBrowserStart);

  const std::string startURL = InitialStartURL(Settings.StartURL, DefaultIni);
  ED_BrowserStartseite->setText(Q(StartURLForEdit(startURL)));
  ED_Einwahlversuche->setText(QString::number(Settings.DialAttempts));
  CB_FAQAutoUpdate->setChecked(Settings.FAQAutoUpdate);
  SpE_IdleLevel->setValue(Settings.IdleLevel);

  // The buttons of the sheet work on AutoStartList; ReadBack puts the result into
  // Settings.AutoStart.
  AutoStartList.Assign(Settings.AutoStart);
  ShowAutoStartList();

  // The toggled signal fires only when a box changes, so the dependent controls are brought into
  // line here in either case.
  CB_AutoDialClick();
  CB_AutoBrowserStartClick();
}

// Reads the controls on the sheets, so all sheets must still exist; the caller checks SheetsAlive
// first. It does not test the input itself: CheckInput has to be asked while the dialog is still
// open.
void TDialerCommonSettingsForm::ReadBack(TDialerCommonSettings& Settings) {
  ApplyAutodial(Controller, CB_AutoDial->isChecked());
  Settings.AskUserBeforeAutodial = CB_Autodial_Benutzerfrage->isChecked();
  Settings.AutoDialOnStart = CB_AutoEinwahl->isChecked();
  Settings.MinAfterDial = CB_MinimierenWennOnline->isChecked();
  Settings.AutoBrowserStart = CB_AutoBrowserStart->isChecked();
  Settings.StartURL = StartURLFromEdit(ED_BrowserStartseite->text().toStdString());
  Settings.IdleDisconnect =
      IdleDisconnectOfChoice(IdleChoiceList, Combo_IdleDiscon->currentIndex());
  Settings.IdleLevel = SpE_IdleLevel->value();
  Settings.DialAttempts = ParseDialAttempts(ED_Einwahlversuche->text().toStdString());
  Settings.FAQAutoUpdate = CB_FAQAutoUpdate->isChecked();
  Settings.Land = SelectedLand();
  // Uses the Land assigned just above, so name and ISO code always belong to the same country.
  Settings.LandISOCode = CountryISOCode(DefaultIni, Settings.Land);
  AutoStartList.CopyTo(Settings.AutoStart);
}

// An empty refusal means the number of dial attempts is acceptable. Otherwise the sheet is brought
// to the front, the reason is shown and the text is selected for retyping. The search climbs
// several parents because a QTabWidget keeps its pages in an inner stacked widget.
bool TDialerCommonSettingsForm::CheckInput() {
  const std::string refusal = DialAttemptsRefusal(ED_Einwahlversuche->text().toStdString());
  if (refusal.empty()) return true;
  // The sheet may be lent: it is shown in whichever page control holds it.
  for (QWidget* w = TabSheet1->parentWidget(); w; w = w->parentWidget())
    if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
      tabs->setCurrentWidget(TabSheet1);
      break;
    }
  UI().MessageBox(0, refusal, "Warnung", MB_OK | MB_ICONWARNING);
  ED_Einwahlversuche->setFocus();
  ED_Einwahlversuche->selectAll();
  return false;
}

std::vector<QWidget*> TDialerCommonSettingsForm::Sheets() const {
  return {Tab_Optionen, TabSheet1, TabSheet3};
}

// The controls are children of the sheets and are destroyed with them, so one missing sheet is
// enough to make ReadBack impossible.
bool TDialerCommonSettingsForm::SheetsAlive() const {
  for (const auto& sheet : sheets_)
    if (!sheet) return false;
  return true;
}

void TDialerCommonSettingsForm::TakeBackSheets() {
  for (const auto& sheet : sheets_) {
    // A sheet freed with the dialog that borrowed it cannot come back.
    if (!sheet) continue;
    // A negative index means the sheet is lent out. addTab makes it a child of this form's tab
    // widget again, so it no longer depends on the borrowing dialog's lifetime.
    if (PageControl1->indexOf(sheet) < 0) PageControl1->addTab(sheet, sheet->windowTitle());
  }
}

// Row -1 gives an empty name, which stands for no country.
std::string TDialerCommonSettingsForm::SelectedLand() const {
  return LandBoxNeu->currentIndex() < 0 ? std::string() : LandBoxNeu->currentText().toStdString();
}

// Only observes: the event is passed on, so the sheet still handles its own showing.
bool TDialerCommonSettingsForm::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == Tab_Optionen && Event->type() == QEvent::Show) Tab_OptionenShow();
  return QWidget::eventFilter(Watched, Event);
}

void TDialerCommonSettingsForm::CB_AutoDialClick() {
  CB_Autodial_Benutzerfrage->setEnabled(CB_AutoDial->isChecked());
}

void TDialerCommonSettingsForm::CB_AutoBrowserStartClick() {
  const bool on = CB_AutoBrowserStart->isChecked();
  ED_BrowserStartseite->setEnabled(on);
  LB_BrowserStartseite->setEnabled(on);
  TDBLabel6->setEnabled(on);
}

// Runs each time the sheet appears, so the button reflects the connection state at that moment.
void TDialerCommonSettingsForm::Tab_OptionenShow() {
  const bool online = ControllerIsOnline(Controller);
  BtnFAQUpdateNow->setEnabled(online);
  // The explanation reads as a note while the button cannot be used.
  LB_FAQUpdate_Erklaerung->setEnabled(!online);
}

// The update needs a country: with row -1 the user gets a warning and the handler is not called.
void TDialerCommonSettingsForm::BtnFAQUpdateNowClick() {
  if (LandBoxNeu->currentIndex() < 0) {
    UI().MessageBox(0, GetText(227), "Warnung", MB_OK | MB_ICONWARNING);
    return;
  }
  if (OnFAQUpdateNow) OnFAQUpdateNow();
}

// The new entry belongs to this method until the dialog is accepted, when it moves into the list.
// After a cancel it is freed on return and the list is redrawn unchanged.
void TDialerCommonSettingsForm::BtnAutoStart_NewClick() {
  auto entry = std::make_unique<TKV_AutoStartEntry>();
  // The sheet is where the user is: in the options dialog while it is lent.
  if (EditAutoStartEntry && EditAutoStartEntry(TabSheet3, *entry))
    AutoStartList.Append(std::move(entry));
  ShowAutoStartList();
}

// The dialog works directly on the entry owned by the list, so after acceptance only the display
// has to be refreshed.
void TDialerCommonSettingsForm::BtnAutoStart_EditClick() {
  TKV_AutoStartEntry* entry = AutoStartList.SelectedEntry();
  if (!entry || !EditAutoStartEntry) return;
  if (EditAutoStartEntry(TabSheet3, *entry)) ShowAutoStartList();
}

void TDialerCommonSettingsForm::BtnAutoStart_DeleteClick() {
  if (AutoStartList.DeleteSelected()) ShowAutoStartList();
}

void TDialerCommonSettingsForm::BtnAutoStart_UpClick() {
  if (AutoStartList.MoveUp()) ShowAutoStartList();
}

void TDialerCommonSettingsForm::BtnAutoStart_DownClick() {
  if (AutoStartList.MoveDown()) ShowAutoStartList();
}

// Passes the user's row on to AutoStartList, where delete, move and edit look for the selection;
// the row is -1 when none is current.
void TDialerCommonSettingsForm::List_AutoStart_OnceClick() {
  AutoStartList.Select(List_AutoStart_Once->currentRow());
  UpdateAutoStartButtons();
}

void TDialerCommonSettingsForm::ShowAutoStartList() {
  {
    // clear() would otherwise report row -1 to List_AutoStart_OnceClick. With row 2 selected,
    // AutoStartList would be told to select -1, and the old selection would be lost before
    // setCurrentRow below reads it.
    const QSignalBlocker block(List_AutoStart_Once);
    List_AutoStart_Once->clear();
    for (int i = 0; i < AutoStartList.Count(); ++i)
      List_AutoStart_Once->addItem(Q(AutoStartList.Entry(i).DisplayText));
    List_AutoStart_Once->setCurrentRow(AutoStartList.Selected());
  }
  // With the signals blocked no handler ran, so the buttons are updated here.
  UpdateAutoStartButtons();
}

// The editor decides from its entries and selection what is possible. BtnAutoStart_New is left
// out, as adding needs no selection.
void TDialerCommonSettingsForm::UpdateAutoStartButtons() {
  const TAutoStartListEditor::TButtons b = AutoStartList.Buttons();
  BtnAutoStart_Edit->setEnabled(b.Edit);
  BtnAutoStart_Delete->setEnabled(b.Delete);
  BtnAutoStart_Up->setEnabled(b.Up);
  BtnAutoStart_Down->setEnabled(b.Down);
}

// ---------------------------------------------------------------------------

TDialerCommonSettingsPages::TDialerCommonSettingsPages() = default;
TDialerCommonSettingsPages::~TDialerCommonSettingsPages() = default;

// Appends to Pages without clearing it. A repeated call before TakeBackSheets reuses the form but
// reloads the settings and fills it again, which replaces input not yet saved.
void TDialerCommonSettingsPages::GetSheets(Log_TLogObject* Log, TDefaultIni* DefaultIni,
                                           std::vector<QWidget*>* Pages,
                                           TDialCtrl_Controller* Controller) {
  if (!Pages) return;
  if (!FForm) FForm = std::make_unique<TDialerCommonSettingsForm>();
  // These must be set before Fill, which reads DefaultIni and Controller.
  FForm->Log = Log;
  FForm->DefaultIni = DefaultIni;
  FForm->Controller = CommonSettingsControllerOf(Controller);
  // Looked up at the click, so a handler set after the sheets were lent counts.
  FForm->OnFAQUpdateNow = [this] {
    if (OnFAQUpdateNow) OnFAQUpdateNow();
  };
  Settings.Load();
  FForm->Fill(Settings);
  for (QWidget* sheet : FForm->Sheets()) Pages->push_back(sheet);
}

// Ends the loan. With result 1 and all three sheets alive, the input is read back and saved; with
// another result, or if the borrowing dialog destroyed a sheet, nothing is saved.
void TDialerCommonSettingsPages::TakeBackSheets(int ModalResult) {
  if (!FForm) return;
  // Collect the sheets before the reset below, so that those still alive are freed together with
  // the form.
  FForm->TakeBackSheets();
  // Without all its sheets the form can no longer say what the user chose.
  if (ModalResult == 1 && FForm->SheetsAlive()) {
    FForm->ReadBack(Settings);
    Settings.Save();
  }
  // The next GetSheets builds a fresh form.
  FForm.reset();
}

// With no sheets lent there is no input that could be refused.
bool TDialerCommonSettingsPages::CheckInput() { return !FForm || FForm->CheckInput(); }

// Follows the country box as it stands now, whereas Settings.LandISOCode changes only in ReadBack.
// Without a form the code is empty.
std::string TDialerCommonSettingsPages::SelectedLandISOCode() const {
  if (!FForm) return "";
  return CountryISOCode(FForm->DefaultIni, FForm->SelectedLand());
}
