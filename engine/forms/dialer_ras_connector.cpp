/*
 * Builds three device panels from one table of connection kinds and keeps the device names chosen
 * on them. Later loops walk the same table, or the Lists and Panels vectors filled from it, so a
 * value without a table entry is neither loaded nor read back. Names enter through SetValues,
 * FillAllCombos turns them into list contents and selections, and ShowChosen writes the resulting
 * choice into the same strings, which GetValues returns. Filling, choosing and marking suitable
 * devices need the component from SetRasComponents first.
 */
#include "engine/forms/dialer_ras_connector.h"

#include <QPainter>
#include <QStyledItemDelegate>

#include "platform/ras/mag_ras_api.h"

namespace {

using F = TRASOptionsForm;

const int kItemHeight = 14;
const QColor kNavy(0, 0, 128);

QString Q(const char* s) { return QString::fromUtf8(s); }
QString Q(const std::string& s) { return QString::fromStdString(s); }

// A control of the form: its object name and the field that holds it.
template <class T>
struct TNamed {
  // KV_NAMED takes both members from one token, so KV_NAMED(Combo_DSL) gives "Combo_DSL" and
  // &F::Combo_DSL and the two cannot drift apart.
  const char* Name;
  T* F::*Field;
};
#define KV_NAMED(field) \
  { #field, &F::field }

// One device list of a panel: its caption, the list, the type field with its
// caption, the set-up button, and where the chosen name is kept.
struct TDeviceRowLayout {
  QLabel* F::*Label;
  const char* Caption;
  TNamed<QComboBox> Combo;
  QLabel* F::*TypeLabel;
  const char* TypeCaption;
  TNamed<QLineEdit> TypeEdit;
  TNamed<QPushButton> ConfigButton;
  std::string F::*Device;
  std::string TRASOptionValues::*Value;
};

// One panel per connection kind; the kinds differ only in what this table holds.
struct TDeviceKindLayout {
  TDeviceKind Kind;
  TNamed<QWidget> Panel;
  // Entries from RowCount on hold null member pointers, so a loop over the rows has to stop at
  // RowCount and not at 2.
  TDeviceRowLayout Rows[2];
  int RowCount;
  TNamed<QRadioButton> Auswahl, Alle;
  TNamed<QCheckBox> SoftCompression;  // none for DSL
  bool TRASOptionValues::*SoftCompressionValue;
  TNamed<QCheckBox> FastLogin;
  bool TRASOptionValues::*FastLoginValue;
  bool MTU;  // the DSL panel's MTU controls, which stay hidden
};

// The order here fixes the order of Panels and Lists: lists 0 and 1 belong to panel 0 (ISDN), list
// 2 to panel 1 (modem) and list 3 to panel 2 (DSL).
const TDeviceKindLayout kKinds[] = {
    {TDeviceKind::ISDN,
     KV_NAMED(PN_ISDNOptions),
     {{&F::LB_ISDN1, "Hauptgerät", KV_NAMED(Combo_ISDN1), &F::LB_TypISDN1,
       "Gerätetyp:", KV_NAMED(ED_TypISDN1), KV_NAMED(Btn_Config_ISDN1), &F::ISDN1Device,
       &TRASOptionValues::ISDN1Device},
      {&F::LB_ISDN2, "Zusatzgerät für Turbo", KV_NAMED(Combo_ISDN2), &F::LB_TypISDN2, "Gerätetyp",
       KV_NAMED(ED_TypISDN2), KV_NAMED(Btn_Config_ISDN2), &F::ISDN2Device,
       &TRASOptionValues::ISDN2Device}},
     2,
     KV_NAMED(RB_ISDN_Geraete_Auswahl),
     KV_NAMED(RB_ISDN_Geraete_Alle),
     KV_NAMED(CB_ISDN_SoftCompression),
     &TRASOptionValues::ISDNSoftCompression,
     KV_NAMED(CB_ISDN_SchnelleEinwahl),
     &TRASOptionValues::ISDNFastLogin,
     false},
    {TDeviceKind::Modem,
     KV_NAMED(PN_AnalogOptions),
     {{&F::LB_Modem, "Modem", KV_NAMED(Combo_Modem), &F::LB_TypModem, "Gerätetyp",
       KV_NAMED(ED_TypModem), KV_NAMED(Btn_Config_Modem), &F::ModemDevice,
       &TRASOptionValues::ModemDevice}},
     1,
     KV_NAMED(RB_Modem_Geraete_Auswahl),
     KV_NAMED(RB_Modem_Geraete_Alle),
     KV_NAMED(CB_Analog_SoftCompression),
     &TRASOptionValues::AnalogSoftCompression,
     KV_NAMED(CB_Analog_SchnelleEinwahl),
     &TRASOptionValues::AnalogFastLogin,
     false},
    {TDeviceKind::DSL,
     KV_NAMED(PN_DSLOptions),
     {{&F::LB_DSL, "Verbindungssgerät", KV_NAMED(Combo_DSL), &F::LB_TypDSL, "Gerätetyp ",
       KV_NAMED(ED_TypDSL), KV_NAMED(Btn_Config_DSL), &F::DSLDevice, &TRASOptionValues::DSLDevice}},
     1,
     KV_NAMED(RB_DSL_Geraete_Auswahl),
     KV_NAMED(RB_DSL_Geraete_Alle),
     {nullptr, nullptr},
     nullptr,
     KV_NAMED(CB_DSL_SchnelleEinwahl),
     &TRASOptionValues::DSLFastLogin,
     true},
};
#undef KV_NAMED

// Draws the items of a device list through the form's drawing routine.
class TDeviceItemDelegate : public QStyledItemDelegate {
 public:
  // The combo is also the parent, because setItemDelegate takes no ownership; the delegate is thus
  // freed together with its combo.
  TDeviceItemDelegate(TRASOptionsForm* form, QComboBox* combo)
      : QStyledItemDelegate(combo), form_(form), combo_(combo) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    // Translates Qt's style flags into owner-draw bits. A selected row with the focus gives 1 | 16
    // = 17, the one value for which Combo_ModemDrawItem takes its navy colours; a disabled one
    // adds 4 and no longer matches.
    TOwnerDrawState state = 0;
    if (option.state & QStyle::State_Selected) state |= odSelected;
    if (option.state & QStyle::State_HasFocus) state |= odFocused;
    if (!(option.state & QStyle::State_Enabled)) state |= odDisabled;
    form_->Combo_ModemDrawItem(combo_, index.row(), painter, option.rect, state);
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    return {s.width(), kItemHeight};
  }

 private:
  TRASOptionsForm* form_;
  QComboBox* combo_;
};

}  // namespace

// ---------------------------------------------------------------------------
// Construction

TRASOptionsForm::TRASOptionsForm(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("RASOptionsForm"));
  setWindowTitle(QStringLiteral("RASOptionsForm"));
  // FormCreate walks Panels, which MakePanels fills, so it has to come second.
  MakePanels();
  FormCreate();
}

// Stores each new control in the form field the table names, then records the panel in OwnPanels,
// its device lists in Lists and its shared controls in Panels. The control fields have no
// initialiser, so nothing may read them before this has run.
void TRASOptionsForm::MakePanels() {
  const char* const kAuswahl = "Automatisch eine Vorauswahl der Geräte treffen";
  const char* const kAlle = "Alle Geräte anzeigen";
  const char* const kSoft = "Softwarekompression verwenden";
  const char* const kSchnell = "Einwahlbeschleunigung verwenden";

  auto label = [](QWidget* panel, const char* text, int x, int y) {
    auto* l = new QLabel(Q(text), panel);
    l->move(x, y);
    return l;
  };
  auto named = [](QWidget* w, const char* name, const QRect& geometry) {
    w->setObjectName(Q(name));
    w->setGeometry(geometry);
  };
  auto radio = [this, &named](QWidget* panel, const TNamed<QRadioButton>& n, const char* text,
                              int y) {
    auto* r = new QRadioButton(Q(text), panel);
    named(r, n.Name, {8, y, 395, 18});
    // setChecked does not emit clicked, so FillDeviceCombo can move the radio pair without
    // starting another fill.
    connect(r, &QRadioButton::clicked, this, [this, r] { RB_ISDN_Geraete_AuswahlClick(r); });
    return this->*n.Field = r;
  };
  auto check = [this, &named](QWidget* panel, const TNamed<QCheckBox>& n, const char* text, int y) {
    auto* c = new QCheckBox(Q(text), panel);
    named(c, n.Name, {8, y, 395, 18});
    return this->*n.Field = c;
  };

  for (const TDeviceKindLayout& kind : kKinds) {
    auto* panel = new QWidget(this);
    panel->setObjectName(Q(kind.Panel.Name));
    // The system configuration wizard hosts the panels in a frame of this size.
    panel->setFixedSize(409, 190);
    this->*kind.Panel.Field = panel;
    OwnPanels.emplace_back(panel);
    // The panel is appended to Panels only after its rows are built, so the present size is the
    // index it will get.
    const size_t panelIndex = Panels.size();

    for (int row = 0; row < kind.RowCount; ++row) {
      const TDeviceRowLayout& r = kind.Rows[row];
      // Row 0 lies at y = 22 with its captions at 6, row 1 at y = 66 with its captions at 50; the
      // radio buttons start below both at 98.
      const int y = 22 + 44 * row;
      this->*r.Label = label(panel, r.Caption, 8, y - 16);

      auto* combo = new QComboBox(panel);
      named(combo, r.Combo.Name, {8, y, 250, 22});
      combo->setItemDelegate(new TDeviceItemDelegate(this, combo));
      // activated reports a choice by the user and not setCurrentIndex or clear, so filling a list
      // does not run the click handler.
      connect(combo, &QComboBox::activated, this, [this, combo](int) { Combo_ISDN1Click(combo); });
      this->*r.Combo.Field = combo;

      this->*r.TypeLabel = label(panel, r.TypeCaption, 266, y - 16);
      auto* typeEdit = new QLineEdit(panel);
      named(typeEdit, r.TypeEdit.Name, {266, y, 78, 22});
      typeEdit->setReadOnly(true);
      this->*r.TypeEdit.Field = typeEdit;

      auto* config = new QPushButton(QStringLiteral("Konfigurieren"), panel);
      named(config, r.ConfigButton.Name, {348, y, 58, 22});
      config->hide();
      connect(config, &QPushButton::clicked, this,
              [this, config] { Btn_Config_ISDN1Click(config); });
      this->*r.ConfigButton.Field = config;

      // The entry holds the address of the form's own name string, so whatever ShowChosen writes
      // through it is what GetValues later returns.
      Lists.push_back({combo, typeEdit, config, &(this->*r.Device), panelIndex});
    }

    QRadioButton* auswahl = radio(panel, kind.Auswahl, kAuswahl, 98);
    QRadioButton* alle = radio(panel, kind.Alle, kAlle, 118);
    // Qt makes radio buttons with the same parent exclusive, so each panel has a pair of its own,
    // independent of the other panels.
    auswahl->setChecked(true);
    int y = 146;
    // Without a soft compression box the member pointer is null and must not be used. The fast
    // login box then moves up: it lies at 166 for ISDN and modem, at 146 for DSL.
    if (kind.SoftCompression.Field) {
      check(panel, kind.SoftCompression, kSoft, y);
      y += 20;
    }
    QCheckBox* fastLogin = check(panel, kind.FastLogin, kSchnell, y);
    Panels.push_back({kind.Kind, auswahl, alle, fastLogin});

    if (kind.MTU) {
      // Nothing reads or writes them.
      LB_MTU = label(panel, "MTU", 8, 52);
      LB_MTU->hide();
      LB_MTUHinweis = label(panel, "Standardwert: 1492", 130, 52);
      LB_MTUHinweis->hide();
      ED_MTU = new QLineEdit(panel);
      named(ED_MTU, "ED_MTU", {60, 50, 60, 22});
      ED_MTU->hide();
    }
  }
}

// The QPointer is null when a borrower has already destroyed the panel, and deleting null does
// nothing. Deleting here, before the members go, also ends the combos and their delegates while
// Lists and Panels still exist.
TRASOptionsForm::~TRASOptionsForm() {
  // A panel still borrowed by another window goes with the form that owns it.
  for (const QPointer<QWidget>& panel : OwnPanels) delete panel.data();
}

// A hidden box still takes its value in SetValues and returns it in GetValues, so the stored
// setting passes through unchanged.
void TRASOptionsForm::FormCreate() {
  // The faster login exists from Windows 2000 on.
  const bool fastLogin = MagRasOSVersion() >= OSW2K;
  for (const TDevicePanel& p : Panels) p.FastLogin->setVisible(fastLogin);
}

// ---------------------------------------------------------------------------
// The connector's side

void TRASOptionsForm::SetRasComponents(TMagRasCon* Con, TMagRasEdt* Edt) {
  // Only the pointers are kept and the form deletes neither object. Con is used by every later
  // fill, choice and item painting, so it must stay valid until it is replaced; null is allowed
  // and turns those routines into no-ops or "not suitable".
  RasCon = Con;
  RasEdt = Edt;
}

// Empties what is shown but leaves the name strings alone, so GetValues still returns the chosen
// devices and a later fill can select them again.
void TRASOptionsForm::ClearDeviceLists() {
  for (const TDeviceList& l : Lists) {
    l.Combo->clear();
    l.TypeEdit->clear();
  }
}

// Sets the check boxes and the name strings only. The combos keep their old contents until
// FillAllCombos runs, which has to follow for the new names to show.
void TRASOptionsForm::SetValues(const TRASOptionValues& v) {
  for (const TDeviceKindLayout& kind : kKinds) {
    if (kind.SoftCompression.Field)
      (this->*kind.SoftCompression.Field)->setChecked(v.*kind.SoftCompressionValue);
    (this->*kind.FastLogin.Field)->setChecked(v.*kind.FastLoginValue);
    for (int row = 0; row < kind.RowCount; ++row)
      this->*kind.Rows[row].Device = v.*kind.Rows[row].Value;
  }
}

// Device names come from the strings and not from the combos, so a name survives even when its
// list is empty or could not be filled.
TRASOptionValues TRASOptionsForm::GetValues() {
  TRASOptionValues v;
  for (const TDeviceKindLayout& kind : kKinds) {
    if (kind.SoftCompression.Field)
      v.*kind.SoftCompressionValue = (this->*kind.SoftCompression.Field)->isChecked();
    v.*kind.FastLoginValue = (this->*kind.FastLogin.Field)->isChecked();
    for (int row = 0; row < kind.RowCount; ++row)
      v.*kind.Rows[row].Value = this->*kind.Rows[row].Device;
  }
  return v;
}

// Asks for the suitable devices only, whatever the radio buttons say. The fill may decide
// otherwise, and the buttons then follow its result; with two ISDN lists the one filled last sets
// them.
void TRASOptionsForm::FillAllCombos() {
  for (const TDeviceList& l : Lists)
    FillDeviceCombo(l.Combo, *l.Device, true, SuitableDeviceTypes(Panels[l.Panel].Kind));
}

// ---------------------------------------------------------------------------
// The device lists

const TRASOptionsForm::TDeviceList* TRASOptionsForm::ListOf(const QObject* Combo) const {
  // Compares addresses only, so a null or foreign sender simply finds no entry; callers have to
  // test for null.
  for (const TDeviceList& l : Lists)
    if (l.Combo == Combo) return &l;
  return nullptr;
}

void TRASOptionsForm::ShowChosen(const TDeviceList& List, const TChosenDevice& Chosen) {
  // For an unknown device the name, the type field and the button all keep their former state, so
  // a stored name is not lost when its device is absent from the catalogue.
  if (!Chosen.Known) return;
  *List.Device = Chosen.Name;
  List.TypeEdit->setText(Q(Chosen.Type));
  List.ConfigButton->setVisible(Chosen.Configurable);
}

// Works out the complete fill before touching the combo, then shows it and moves the radio pair to
// the mode the fill really used. From the form's own callers DeviceName is the same string that
// ShowChosen overwrites at the end, so it must not be relied on as the requested name afterwards.
void TRASOptionsForm::FillDeviceCombo(QComboBox* Combo, std::string& DeviceName, bool OnlySuitable,
                                      const std::vector<std::string>& Types) {
  // Without the connector's component, or with a catalogue that cannot be
  // read, the list stays as it is.
  if (!RasCon || !CatalogueRefresh.Run(*RasCon) || !Combo) return;
  const TDeviceListFill fill =
      DeviceListFill(DeviceCatalogueOf(*RasCon), DeviceName, OnlySuitable, Types);
  Combo->clear();
  for (const std::string& item : fill.Items) Combo->addItem(Q(item));
  Combo->setCurrentIndex(fill.Selected);
  const TDeviceList* list = ListOf(Combo);
  // A combo that is not in Lists gets its items, but has no radio pair, type field or button to
  // update.
  if (!list) return;
  const TDevicePanel& panel = Panels[list->Panel];
  // The pair is exclusive: checking one clears the other.
  (fill.OnlySuitable ? panel.Auswahl : panel.Alle)->setChecked(true);
  ShowChosen(*list, fill.Chosen);
}

// Called for each item drawn, so it uses the catalogue without running CatalogueRefresh. Without a
// component or a known combo it answers false, and the item is drawn in the disabled text colour.
bool TRASOptionsForm::IsSuitableDevice(QComboBox* Combo, const std::string& DeviceName) {
  const TDeviceList* list = ListOf(Combo);
  if (!RasCon || !list) return false;
  return DeviceSuits(DeviceCatalogueOf(*RasCon), DeviceName,
                     SuitableDeviceTypes(Panels[list->Panel].Kind));
}

void TRASOptionsForm::Combo_ModemDrawItem(QComboBox* Control, int Index, QPainter* Canvas,
                                          const QRect& Rect, TOwnerDrawState State) {
  if (!Control || !Canvas || Index < 0 || Index >= Control->count()) return;
  const QString text = Control->itemText(Index);
  const QPalette pal = Control->palette();
  // The brush the list prepared for the item: highlight when selected.
  Canvas->fillRect(
      Rect, (State & odSelected) ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base));

  QColor brush = pal.color(QPalette::Base);
  QColor font = IsSuitableDevice(Control, text.toStdString())
                    ? QColor(Qt::black)
                    : pal.color(QPalette::Disabled, QPalette::Text);
  // The comparison is exact: any further bit, such as odDisabled, keeps the normal colours.
  if (State == (odSelected | odFocused)) {
    brush = kNavy;
    font = Qt::white;
  }
  Canvas->save();
  Canvas->setFont(Control->font());
  const QFontMetrics fm(Control->font());
  // For a row whose rectangle starts at (0, 28) the text cell starts at (2, 29), and the baseline
  // lies at 29 plus the font's ascent, since drawText takes the baseline and not the top.
  const QPoint origin(Rect.left() + 2, Rect.top() + 1);
  // The text is drawn on the brush colour, as an opaque text output is.
  const QRect cell(origin, QSize(fm.horizontalAdvance(text), fm.height()));
  Canvas->fillRect(cell.intersected(Rect), brush);
  Canvas->setPen(font);
  Canvas->setClipRect(Rect);
  Canvas->drawText(QPoint(origin.x(), origin.y() + fm.ascent()), text);
  Canvas->restore();
}

void TRASOptionsForm::Combo_ISDN1Click(QObject* Sender) {
  auto* combo = qobject_cast<QComboBox*>(Sender);
  const TDeviceList* list = ListOf(Sender);
  // An index below 0 means that nothing is selected; the stored name then stays as it is.
  if (!combo || !list || !RasCon || combo->currentIndex() < 0) return;
  ShowChosen(*list, DeviceChosen(DeviceCatalogueOf(*RasCon), combo->currentText().toStdString()));
}

void TRASOptionsForm::RB_ISDN_Geraete_AuswahlClick(QObject* Sender) {
  for (size_t i = 0; i < Panels.size(); ++i) {
    const TDevicePanel& p = Panels[i];
    // All radio buttons share this handler, so the sender decides which panel's lists are filled
    // again.
    if (Sender != p.Auswahl && Sender != p.Alle) continue;
    // Each fill may move the pair, and the panel's next list follows it.
    for (const TDeviceList& l : Lists)
      if (l.Panel == i)
        FillDeviceCombo(l.Combo, *l.Device, p.Auswahl->isChecked(), SuitableDeviceTypes(p.Kind));
  }
}

void TRASOptionsForm::Btn_Config_ISDN1Click(QObject*) {
  // The device's own set-up is not offered; the button only shows that one exists.
}

std::unique_ptr<TRASOptionsFormIntf> NewRASOptionsForm() {
  return std::make_unique<TRASOptionsForm>();
}
