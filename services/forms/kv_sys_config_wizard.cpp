/*
 * Builds the pages of a setup wizard and keeps them in step with TSysConfigWizardModel, which
 * holds the rules. Clicks, entries and two window messages go into the model; it answers through
 * the view interface, where Changed copies its state into the widgets. The flag syncing_ marks
 * that copying, so that the signals it causes are not taken for user input. Pages are parked in
 * the hidden Panels and moved into PNDummy one at a time. A borrowed device panel sits inside one
 * of them between HostPanel and ReturnPanel.
 */
#include "services/forms/kv_sys_config_wizard.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QShowEvent>
#include <QVBoxLayout>

#include "foundation/dialer_msgs.h"
#include "foundation/text_db_client.h"
#include "platform/messages/messages.h"
#include "services/forms/setup_picture.h"

namespace {

const TTextDBLookup Texts(74);

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Labels created with an empty text are written later by Changed, except LBEndeTitel2, which stays
// empty.
QLabel* Label(QWidget* parent, QVBoxLayout* layout, const std::string& text, const char* name,
              bool bold = false) {
  auto* l = new QLabel(Q(text), parent);
  l->setObjectName(name);
  l->setWordWrap(true);
  if (bold) {
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
  }
  layout->addWidget(l);
  return l;
}

// A page starts hidden because Changed shows it when it moves it into the frame. The layout
// argument is redirected to the new page's layout, so the caller can use one pointer for page
// after page.
QWidget* Page(QWidget* parent, const char* name, QVBoxLayout*& layout) {
  auto* w = new QWidget(parent);
  w->setObjectName(name);
  w->hide();
  layout = new QVBoxLayout(w);
  return w;
}

}  // namespace

TConfigPanels::TConfigPanels() {
  setObjectName("TConfigPanels");
  QVBoxLayout* l = nullptr;

  PNStart = Page(this, "PNStart", l);
  LB_StartTitel = Label(PNStart, l, Texts(17), "LB_StartTitel", true);
  LB_StartText = Label(PNStart, l, Texts(16), "LB_StartText");
  TDBLabel13 = Label(PNStart, l, "", "TDBLabel13");
  l->addStretch();

  PNDialerMode = Page(this, "PNDialerMode", l);
  Label(PNDialerMode, l, Texts(79), "LB_DialerModeTitel", true);
  Label(PNDialerMode, l, Texts(80), "LB_DialerModeText");
  Label(PNDialerMode, l, Texts(81), "LB_DialerMode");
  Combo_DialerMode = new QComboBox(PNDialerMode);
  Combo_DialerMode->setObjectName("Combo_DialerMode");
  l->addWidget(Combo_DialerMode);
  l->addStretch();

  PNModem = Page(this, "PNModem", l);
  LB_GeraetTitel = Label(PNModem, l, "", "LB_GeraetTitel", true);
  LB_GeraetText = Label(PNModem, l, "", "LB_GeraetText");
  PN_Dummy = new QWidget(PNModem);
  PN_Dummy->setObjectName("PN_Dummy");
  PN_Dummy->setFixedSize(409, 190);
  auto* dummyLayout = new QVBoxLayout(PN_Dummy);
  // Without margins a panel put in here gets the full 409 x 190 pixels.
  dummyLayout->setContentsMargins(0, 0, 0, 0);
  l->addWidget(PN_Dummy);
  l->addStretch();

  PNAmtziffer = Page(this, "PNAmtziffer", l);
  Label6 = Label(PNAmtziffer, l, "", "Label6");
  NichtTK_Radio = new QRadioButton("Zugang &erfolgt nicht über Telefonanlage", PNAmtziffer);
  NichtTK_Radio->setObjectName("NichtTK_Radio");
  TK_Radio = new QRadioButton("Zugang erfolgt über &Telefonanlage", PNAmtziffer);
  TK_Radio->setObjectName("TK_Radio");
  l->addWidget(NichtTK_Radio);
  l->addWidget(TK_Radio);
  AmtZifferLabel = Label(PNAmtziffer, l, "Amtsholungskennziffer(n):", "AmtZifferLabel");
  ED_AmtZiffer = new QLineEdit(PNAmtziffer);
  ED_AmtZiffer->setObjectName("ED_AmtZiffer");
  l->addWidget(ED_AmtZiffer);
  l->addStretch();

  PNPreselection = Page(this, "PNPreselection", l);
  LB_Preselection_Text = Label(PNPreselection, l, "", "LB_Preselection_Text");
  NichtPreSel_Radio =
      new QRadioButton("Zugang &erfolgt nicht über Pre-Selection Anbieter", PNPreselection);
  NichtPreSel_Radio->setObjectName("NichtPreSel_Radio");
  PreSel_Radio = new QRadioButton("Zugang erfolgt über &Pre-Selection Anbieter", PNPreselection);
  PreSel_Radio->setObjectName("PreSel_Radio");
  l->addWidget(NichtPreSel_Radio);
  l->addWidget(PreSel_Radio);
  LB_Preselection = Label(PNPreselection, l, "", "LB_Preselection");
  ED_Preselection = new QLineEdit(PNPreselection);
  ED_Preselection->setObjectName("ED_Preselection");
  l->addWidget(ED_Preselection);
  l->addStretch();

  PNEinwahltest = Page(this, "PNEinwahltest", l);
  CB_Einwahltest = new QCheckBox("&Einwahltest durchführen", PNEinwahltest);
  CB_Einwahltest->setObjectName("CB_Einwahltest");
  CB_Einwahltest->setChecked(true);
  l->addWidget(CB_Einwahltest);
  LB_Einwahl = Label(PNEinwahltest, l, Texts(68), "LB_Einwahl");
  LB_Einwahl->hide();
  ED_Einwahl = new QLineEdit(PNEinwahltest);
  ED_Einwahl->setObjectName("ED_Einwahl");
  ED_Einwahl->setReadOnly(true);
  ED_Einwahl->setEnabled(false);
  l->addWidget(ED_Einwahl);
  l->addStretch();

  PNEinwahlGescheitert = Page(this, "PNEinwahlGescheitert", l);
  Label(PNEinwahlGescheitert, l, Texts(53), "LB_GescheitertTitel", true);
  Label(PNEinwahlGescheitert, l, Texts(51), "LB_GescheitertText");
  Label(PNEinwahlGescheitert, l, Texts(52), "LB_GescheitertFehler", true);
  LB_EinwahlFehlerMeldung = Label(PNEinwahlGescheitert, l, "", "LB_EinwahlFehlerMeldung");
  l->addStretch();

  PNEnde = Page(this, "PNEnde", l);
  LBEndeTitel = Label(PNEnde, l, "", "LBEndeTitel", true);
  LBEndeTitel2 = Label(PNEnde, l, "", "LBEndeTitel2");
  LBEndeText = Label(PNEnde, l, "", "LBEndeText");
  LBEnde_Fehlerueberschrift = Label(PNEnde, l, "", "LBEnde_Fehlerueberschrift", true);
  LBEnde_Fehlertext = Label(PNEnde, l, "", "LBEnde_Fehlertext");
  l->addStretch();

  // The order is the page number that the model gives in Page: 2, for example, is PNModem. Moving
  // an entry here needs the same change in the model's numbering.
  Pages = {PNStart,       PNDialerMode,         PNModem, PNAmtziffer, PNPreselection,
           PNEinwahltest, PNEinwahlGescheitert, PNEnde};
  for (int i = 0; i < 8; ++i) Pages[static_cast<size_t>(i)]->setProperty("Tag", i);
}

// The order of the steps counts: the panels and the message window must exist before the model,
// which is handed the form and the window handle, and the signals are connected last because their
// handlers use model_.
TKVSysConfigWizard::TKVSysConfigWizard(QWidget* Owner, Log_TLogObject* Log,
                                       TDialCtrl_Controller* Controller)
    : QDialog(Owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint) {
  setModal(true);
  PNDummy = new QWidget(this);
  PNDummy->setObjectName("PNDummy");
  auto* pageLayout = new QVBoxLayout(PNDummy);
  pageLayout->setContentsMargins(0, 0, 0, 0);
  BtnZurueck = new QPushButton(Q(Texts(40)), this);
  BtnZurueck->setObjectName("BtnZurueck");
  BtnWeiter = new QPushButton(Q(Texts(28)), this);
  BtnWeiter->setObjectName("BtnWeiter");
  BtnWeiter->setDefault(true);
  BtnCancel = new QPushButton(Q(Texts(42)), this);
  BtnCancel->setObjectName("BtnCancel");
  BtnHelp = new QPushButton(Q(Texts(41)), this);
  BtnHelp->setObjectName("BtnHelp");
  const TWizardFrame frame = LayOutWizard(this, PNDummy, BtnZurueck, BtnWeiter, BtnCancel, BtnHelp);
  PN_Image = frame.PN_Image;
  TheImage = frame.TheImage;

  Panels = new TConfigPanels;
  // As a child of the dialog it is deleted with it, together with the pages parked inside.
  Panels->setParent(this);
  Panels->hide();

  // This window exists a little longer than the model at both ends: before model_ is assigned
  // below and after the destructor has reset it. A message arriving then is dropped by the null
  // check.
  handle_ = AllocateHWnd("TKVSysConfigWizard", [this](UINT Msg, WPARAM, LPARAM) -> LRESULT {
    if (!model_) return 0;
    if (Msg == WM_DIALER_CONNSTATUS) model_->StatusChanged();
    if (Msg == WM_DIALER_AUTONEXT) model_->AutoNext();
    // WM_DIALER_CLOSEALL: the wizard ends only by its own buttons.
    return 0;
  });
  // The model must not call Changed while it is being constructed, since model_ is still null then
  // and Changed dereferences it.
  model_ = std::make_unique<TSysConfigWizardModel>(this, handle_, Log, Controller);
  setWindowTitle(Q(model_->Caption));

  connect(BtnWeiter, &QPushButton::clicked, this, [this] { model_->Next(); });
  connect(BtnZurueck, &QPushButton::clicked, this, [this] { model_->Back(); });
  connect(BtnCancel, &QPushButton::clicked, this, [this] { model_->Cancel(); });
  connect(BtnHelp, &QPushButton::clicked, this, [this] { model_->Help(); });
  // Refilling the list in Changed sends signals too: clear can report -1 and the first addItem
  // reports 0. Without the check of syncing_ these would overwrite the model's KindIndex.
  connect(Panels->Combo_DialerMode, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (!syncing_) model_->KindIndex = i;
  });
  // One button of the pair is enough: the two exclude each other, so choosing NichtTK_Radio
  // switches this one off and arrives here as false. Changed then refreshes the entry field's
  // enabled state from the model.
  connect(Panels->TK_Radio, &QRadioButton::toggled, this, [this](bool on) {
    if (syncing_) return;
    model_->OutsideLineClicked(on);
    Changed();
  });
  connect(Panels->PreSel_Radio, &QRadioButton::toggled, this, [this](bool on) {
    if (syncing_) return;
    model_->PreselectionClicked(on);
    Changed();
  });
  // Typing goes straight into the model without a call of Changed, as no other widget is refreshed
  // for it here.
  connect(Panels->ED_AmtZiffer, &QLineEdit::textChanged, this, [this](const QString& t) {
    if (!syncing_) model_->OutsideLineText = t.toStdString();
  });
  connect(Panels->ED_Preselection, &QLineEdit::textChanged, this, [this](const QString& t) {
    if (!syncing_) model_->PreselectionText = t.toStdString();
  });
  connect(Panels->CB_Einwahltest, &QCheckBox::toggled, this, [this](bool on) {
    if (!syncing_) model_->DialTest = on;
  });
}

TKVSysConfigWizard::~TKVSysConfigWizard() {
  // First the model: it gives a borrowed panel back while the page that
  // hosts it still exists (else the panel would go down with the page).
  model_.reset();
  // The model was given this handle, so the window is released after it.
  DeallocateHWnd(handle_);
}

// A spontaneous show comes from the window system, for instance when a minimised window is
// restored, and must not start the model again. The flag is cleared before FirstShow, so a further
// show event during that call does not start it a second time.
void TKVSysConfigWizard::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  if (Event->spontaneous() || !firstShow_) return;
  firstShow_ = false;
  model_->FirstShow();
}

// QDialog::reject is deliberately not called: the dialog stays open until the model ends it
// through EndModal. While the cancel button is disabled, the request is ignored.
void TKVSysConfigWizard::reject() {
  // Escape and the close box are the Abbrechen button.
  if (BtnCancel->isEnabled()) model_->Cancel();
}

// Takes over the model's state as a whole, whichever part of it changed. An early return added
// between the two assignments of syncing_ would leave it true, and from then on the user's entries
// would no longer reach the model.
void TKVSysConfigWizard::Changed() {
  const TSysConfigWizardModel& m = *model_;
  syncing_ = true;
  TConfigPanels& p = *Panels;
  bool pageChanged = false;
  // A page number outside 0 to 7 leaves the current page up; the other widgets are still
  // refreshed.
  if (m.Page >= 0 && m.Page < 8) {
    QWidget* page = p.Pages[static_cast<size_t>(m.Page)];
    if (page != shownPage_) {
      // The old page goes back to Panels, which keeps it with its contents until it is needed
      // again. On the first call there is none to put away.
      if (shownPage_) {
        shownPage_->hide();
        PNDummy->layout()->removeWidget(shownPage_);
        shownPage_->setParent(Panels);
      }
      page->setParent(PNDummy);
      PNDummy->layout()->addWidget(page);
      // setParent leaves a widget hidden, so the page has to be shown explicitly after the move.
      page->show();
      shownPage_ = page;
      pageChanged = true;
    }
  }
  BtnZurueck->setEnabled(m.BackEnabled);
  BtnWeiter->setEnabled(m.NextEnabled);
  BtnWeiter->setDefault(m.NextEnabled);
  BtnHelp->setEnabled(m.HelpEnabled);
  BtnCancel->setEnabled(m.CancelEnabled);
  // An empty caption means no change: the button keeps its last text, at first the one from the
  // constructor.
  if (!m.NextCaption.empty()) BtnWeiter->setText(Q(m.NextCaption));

  p.TDBLabel13->setText(Q(m.WelcomeExplanation));
  // Compared by count: the empty list is filled on the first call that brings lines, and later
  // calls with the same number leave the items alone, so an open list is not rebuilt under the
  // user.
  if (p.Combo_DialerMode->count() != static_cast<int>(m.KindLines.size())) {
    p.Combo_DialerMode->clear();
    for (const auto& line : m.KindLines) p.Combo_DialerMode->addItem(Q(line));
  }
  p.Combo_DialerMode->setCurrentIndex(m.KindIndex);
  p.LB_GeraetTitel->setText(Q(m.DeviceTitle));
  p.LB_GeraetText->setText(Q(m.DeviceText));
  p.Label6->setText(Q(m.AmtzifferExplanation));
  // Both buttons must be set. A checked button of an exclusive pair ignores setChecked(false), so
  // when OutsideLineChecked turns false, TK_Radio goes off only through the next line, which
  // checks its partner.
  p.TK_Radio->setChecked(m.OutsideLineChecked);
  p.NichtTK_Radio->setChecked(!m.OutsideLineChecked);
  p.AmtZifferLabel->setEnabled(m.OutsideLineEnabled);
  p.ED_AmtZiffer->setEnabled(m.OutsideLineEnabled);
  // setText moves the cursor to the end and drops the undo history. Writing only a differing text
  // lets the user go on editing in the middle of a number when Changed runs.
  if (p.ED_AmtZiffer->text() != Q(m.OutsideLineText)) p.ED_AmtZiffer->setText(Q(m.OutsideLineText));
  p.LB_Preselection_Text->setText(Q(m.PreselectionExplanation));
  p.LB_Preselection->setText(Q(m.PreselectionLabel));
  p.PreSel_Radio->setChecked(m.PreselectionChecked);
  p.NichtPreSel_Radio->setChecked(!m.PreselectionChecked);
  p.LB_Preselection->setEnabled(m.PreselectionEnabled);
  p.ED_Preselection->setEnabled(m.PreselectionEnabled);
  if (p.ED_Preselection->text() != Q(m.PreselectionText))
    p.ED_Preselection->setText(Q(m.PreselectionText));
  p.CB_Einwahltest->setChecked(m.DialTest);
  p.LB_Einwahl->setVisible(m.DialStatusVisible);
  p.LB_Einwahl->setEnabled(m.DialStatusVisible);
  p.ED_Einwahl->setEnabled(m.DialStatusVisible);
  p.ED_Einwahl->setText(Q(m.DialStatus));
  p.LB_EinwahlFehlerMeldung->setText(Q(m.DialError));
  p.LBEndeTitel->setText(Q(m.EndTitle));
  p.LBEndeTitel2->clear();
  p.LBEndeText->setText(Q(m.EndText));
  p.LBEnde_Fehlerueberschrift->setText(Q(m.EndErrorHeading));
  p.LBEnde_Fehlertext->setText(Q(m.EndErrorText));
  syncing_ = false;
  // The keyboard starts on the new page's first entry, as in any wizard.
  if (pageChanged) FocusFirstEntry(shownPage_);
}

// Prefers a usable list in the hosted panel and otherwise takes the first enabled widget of the
// page that accepts the Tab key. If there is none, the focus stays where it was.
void TKVSysConfigWizard::FocusFirstEntry(QWidget* Page) {
  if (!Page) return;
  // The device page's task is the device: its list comes first.
  if (hosted_ && Page->isAncestorOf(hosted_)) {
    // isVisibleTo asks whether the list would show once the page does, so it also works while the
    // wizard itself is not yet on the screen.
    for (QComboBox* combo : hosted_->findChildren<QComboBox*>()) {
      if (combo->isVisibleTo(Page) && combo->isEnabled()) {
        combo->setFocus(Qt::TabFocusReason);
        return;
      }
    }
  }
  // The focus chain is a ring through the whole window, so the loop ends when it is back at Page.
  // Widgets outside the page, such as the wizard's buttons, are passed over by the ancestor test.
  for (QWidget* w = Page->nextInFocusChain(); w && w != Page; w = w->nextInFocusChain()) {
    if (Page->isAncestorOf(w) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
      w->setFocus(Qt::TabFocusReason);
      return;
    }
  }
}

// Panel must be a non-null pointer that was converted from a QWidget*, because the cast back from
// void* adjusts nothing. There is room to remember one panel, so it must be returned before
// another is hosted.
void TKVSysConfigWizard::HostPanel(void* Panel) {
  auto* panel = static_cast<QWidget*>(Panel);
  // Must be read before setParent below, which replaces it. From then on the panel belongs to
  // PN_Dummy and would be deleted with it.
  hostedParent_ = panel->parentWidget();
  hosted_ = panel;
  panel->setParent(Panels->PN_Dummy);
  panel->setAutoFillBackground(true);
  Panels->PN_Dummy->layout()->addWidget(panel);
  panel->show();
  // The page may have come up before its panel, with the focus set elsewhere; now the panel's list
  // can have it.
  FocusFirstEntry(shownPage_);
}

void TKVSysConfigWizard::ReturnPanel(void* Panel) {
  auto* panel = static_cast<QWidget*>(Panel);
  panel->hide();
  Panels->PN_Dummy->layout()->removeWidget(panel);
  // The hosted panel goes back to its former parent. If that was destroyed in the meantime, the
  // QPointer reads null and the panel is left without a parent, as is a panel that was not the
  // hosted one.
  panel->setParent(panel == hosted_ ? hostedParent_.data() : nullptr);
  hosted_ = nullptr;
  hostedParent_ = nullptr;
}

// Ends the exec call in Execute, which returns this value and translates it with ResultOf.
void TKVSysConfigWizard::EndModal(int ModalResult) { done(ModalResult); }

int32_t TKVSysConfigWizard::ResultOf(int ModalResult) {
  if (ModalResult == TSysConfigWizardModel::mrStored) return 1;
  if (ModalResult == TSysConfigWizardModel::mrCancelled) return 2;
  return 3;
}

int32_t TKVSysConfigWizard::Execute(TSetupImage* SetupImage, HWND Owner, Log_TLogObject* Log,
                                    bool DebugFlag, TDialCtrl_Controller* Controller) {
  (void)Owner;
  (void)DebugFlag;
  // The wizard lives on the stack, so its destructor has run, and the model with it, before the
  // caller gets the result.
  TKVSysConfigWizard wizard(nullptr, Log, Controller);
  // The picture has to be set before exec, which returns only after the dialog has ended.
  wizard.TheImage->setPixmap(SetupPicture(SetupImage));
  return ResultOf(wizard.exec());
}
