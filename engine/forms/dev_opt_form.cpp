/*
 * Drives a dialog whose parts all follow the index of Combo_DialerMode. The first showEvent loads
 * the digits of the three kinds into Amtziffer and Preselection; the two edits are shared by the
 * kinds and hold only those of CurrentMode. Each choice in the list saves the edits, swaps the
 * borrowed device panel and loads the edits for the new kind. BtnOkClick writes the arrays back to
 * DialerGlobalModeSettings, so cancelling leaves the stored digits alone.
 */
#include "engine/forms/dev_opt_form.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QShowEvent>
#include <QVBoxLayout>

#include "engine/dialer_settings.h"
#include "platform/ui/ui.h"

namespace {

const int kHelpContext = 16;

// Indexed by the combo box row, so the order must match the entries added there and DevicePanels.
const char* const kGroupCaptions[3] = {"Einstellungen für ISDN Geräte", "Einstellungen für Modems",
                                       "Einstellungen für DSL Treiber"};

const QSize kDummySize(360, 160);

// Also guards the arrays: CurrentMode may hold a value of 3 or more, and the edits' code indexes
// by it only after this check.
bool HasOutsideLine(int mode) { return mode == dmISDN || mode == dmAnalog; }

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

TDevOptForm::TDevOptForm(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Verbindungskonfiguration"));
  setModal(true);

  LB_ConnectionClass = new QLabel(QStringLiteral("Verbindungsart:"), this);
  Combo_DialerMode = new QComboBox(this);
  Combo_DialerMode->setToolTip(QStringLiteral("Auswahl der Verbindungsart"));
  Combo_DialerMode->addItems({QStringLiteral("ISDN Verbindung"),
                              QStringLiteral("Analoge Modemverbindung"),
                              QStringLiteral("DSL Breitbandverbindung")});
  LB_ConnectionClass->setBuddy(Combo_DialerMode);

  Group_GeraeteSpezifisch = new QGroupBox(this);
  PN_Dummy = new QLabel(QStringLiteral("- Es wurde noch keine Verbindungsart ausgewählt -"),
                        Group_GeraeteSpezifisch);
  PN_Dummy->setAlignment(Qt::AlignCenter);
  PN_Dummy->setMinimumSize(kDummySize);
  // The label carries a layout so that a device panel can be laid over its text.
  auto* dummyLayout = new QVBoxLayout(PN_Dummy);
  dummyLayout->setContentsMargins(0, 0, 0, 0);

  PN_AmtundPreselection = new QWidget(Group_GeraeteSpezifisch);
  TDBLabel1 = new QLabel(QStringLiteral("Amtziffer(n)"), PN_AmtundPreselection);
  ED_Amtziffer = new QLineEdit(PN_AmtundPreselection);
  TDBLabel2 = new QLabel(QStringLiteral("Preselection"), PN_AmtundPreselection);
  ED_Preselection = new QLineEdit(PN_AmtundPreselection);
  TDBLabel1->setBuddy(ED_Amtziffer);
  TDBLabel2->setBuddy(ED_Preselection);
  auto* lineLayout = new QGridLayout(PN_AmtundPreselection);
  lineLayout->addWidget(TDBLabel1, 0, 0);
  lineLayout->addWidget(ED_Amtziffer, 0, 1);
  lineLayout->addWidget(TDBLabel2, 1, 0);
  lineLayout->addWidget(ED_Preselection, 1, 1);
  PN_AmtundPreselection->hide();

  auto* groupLayout = new QVBoxLayout(Group_GeraeteSpezifisch);
  groupLayout->addWidget(PN_Dummy, 1);
  groupLayout->addWidget(PN_AmtundPreselection);

  BtnHilfe = new QPushButton(QStringLiteral("Hilfe"), this);
  BtnOk = new QPushButton(QStringLiteral("Ok"), this);
  BtnCancel = new QPushButton(QStringLiteral("Abbruch"), this);
  BtnOk->setDefault(true);
  BtnHilfe->setAutoDefault(false);
  BtnCancel->setAutoDefault(false);

  auto* top = new QHBoxLayout;
  top->addWidget(LB_ConnectionClass);
  top->addWidget(Combo_DialerMode, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(BtnHilfe);
  buttons->addStretch(1);
  buttons->addWidget(BtnOk);
  buttons->addWidget(BtnCancel);
  auto* main = new QVBoxLayout(this);
  main->addLayout(top);
  main->addWidget(Group_GeraeteSpezifisch, 1);
  main->addLayout(buttons);

  // The activated signal comes from the user's choice only, not from setCurrentIndex, so showEvent
  // has to call the handler itself.
  connect(Combo_DialerMode, &QComboBox::activated, this, [this](int) { Combo_DialerModeClick(); });
  connect(BtnOk, &QPushButton::clicked, this, [this] { BtnOkClick(); });
  connect(BtnCancel, &QPushButton::clicked, this, [this] { reject(); });
  connect(BtnHilfe, &QPushButton::clicked, this, [] { UI().ShowHelp(kHelpContext); });
}

// This body runs before QWidget deletes the children; a panel still under PN_Dummy would be
// deleted with them.
TDevOptForm::~TDevOptForm() {
  // The panel belongs to the connector's options form, which keeps using it.
  GiveBackPanel();
}

// Escape and the window's close button arrive here too; QDialog's own reject would end with 0
// instead of IDCANCEL.
void TDevOptForm::reject() { done(IDCANCEL); }

void TDevOptForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous events come from the window system, for instance on restoring a minimised window,
  // and need no new setup.
  if (event->spontaneous()) return;
  if (FirstShow) {
    FirstShow = false;
    for (int k = 0; k < 3; ++k) {
      Amtziffer[k] = DialerGlobalModeSettings.GetAmtziffer(static_cast<TDialerMode>(k));
      Preselection[k] = DialerGlobalModeSettings.GetPreselection(static_cast<TDialerMode>(k));
    }
    CurrentMode = GlobalDialerMode;
    // A mode outside the list selects nothing; Combo_DialerModeClick then returns early and the
    // placeholder text stays visible.
    Combo_DialerMode->setCurrentIndex(CurrentMode < 3 ? CurrentMode : -1);
    // Must come before the handler below, which first stores the edits under CurrentMode: still
    // empty, they would wipe the digits just loaded.
    ShowOutsideLineFields();
  }
  // The kind of a connection that is up cannot change under it.
  const bool editable = OnIsOnline && !OnIsOnline();
  Combo_DialerMode->setEnabled(editable);
  Group_GeraeteSpezifisch->setEnabled(editable);
  Combo_DialerModeClick();
}

// HostedPanel turns null when the panel is destroyed elsewhere, and then there is nothing to
// return.
void TDevOptForm::GiveBackPanel() {
  if (!HostedPanel) return;
  HostedPanel->hide();
  PN_Dummy->layout()->removeWidget(HostedPanel);
  HostedPanel->setParent(PreviousParent);
  PN_Dummy->setMinimumSize(kDummySize);
  HostedPanel = nullptr;
  PreviousParent = nullptr;
}

void TDevOptForm::Combo_DialerModeClick() {
  const int index = Combo_DialerMode->currentIndex();
  if (index < 0) return;
  // Return the old panel first: on choosing the same kind again, PN_Dummy would otherwise be
  // recorded as PreviousParent.
  GiveBackPanel();
  if (QWidget* panel = DevicePanels[static_cast<size_t>(index)]) {
    PreviousParent = panel->parentWidget();
    HostedPanel = panel;
    panel->setParent(PN_Dummy);
    // Without a filled background the label's text would show through the panel.
    panel->setAutoFillBackground(true);
    PN_Dummy->layout()->addWidget(panel);
    // Changing the parent hides a widget, so it has to be shown again.
    panel->show();
    // The caption label does not size itself by the panel it holds.
    PN_Dummy->setMinimumSize(kDummySize.expandedTo(PN_Dummy->layout()->totalMinimumSize()));
  }
  // Store while CurrentMode still names the old kind. Going from ISDN to analogue with 0 typed
  // keeps "0" for ISDN before the edits take the analogue digits.
  StoreOutsideLineFields();
  CurrentMode = static_cast<uint8_t>(index);
  ShowOutsideLineFields();
  Group_GeraeteSpezifisch->setTitle(QString::fromUtf8(kGroupCaptions[index]));
  if (layout()) layout()->activate();
}

void TDevOptForm::StoreOutsideLineFields() {
  if (!HasOutsideLine(CurrentMode)) return;
  Amtziffer[CurrentMode] = ED_Amtziffer->text().toStdString();
  Preselection[CurrentMode] = ED_Preselection->text().toStdString();
}

void TDevOptForm::ShowOutsideLineFields() {
  if (HasOutsideLine(CurrentMode)) {
    PN_AmtundPreselection->show();
    ED_Amtziffer->setText(Q(Amtziffer[CurrentMode]));
    ED_Preselection->setText(Q(Preselection[CurrentMode]));
  } else {
    PN_AmtundPreselection->hide();
  }
}

// The edits of the visible kind are not in the arrays until stored here; DSL digits go back as
// they were loaded.
void TDevOptForm::BtnOkClick() {
  StoreOutsideLineFields();
  for (int k = 0; k < 3; ++k) {
    DialerGlobalModeSettings.SetAmtziffer(static_cast<TDialerMode>(k), Amtziffer[k]);
    DialerGlobalModeSettings.SetPreselection(static_cast<TDialerMode>(k), Preselection[k]);
  }
  done(IDOK);
}
