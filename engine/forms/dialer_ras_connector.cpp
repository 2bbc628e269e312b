#include "engine/forms/dialer_ras_connector.h"

#include <QPainter>
#include <QStyledItemDelegate>
#include <algorithm>
#include <cctype>

#include "platform/ras/mag_ras_api.h"

namespace {

const std::vector<std::string> kISDNTypes = {"modem", "isdn"};
const std::vector<std::string> kModemTypes = {"modem"};
const std::vector<std::string> kDSLTypes = {"modem", "isdn", "pppoe"};

// The size of the device catalogue at its last refresh, program-wide: the
// catalogue is read again only when the component's list changed meanwhile.
int g_LastDeviceCount = -1;

const int kItemHeight = 14;
const QColor kNavy(0, 0, 128);

QString Q(const char* s) { return QString::fromUtf8(s); }
QString Q(const std::string& s) { return QString::fromStdString(s); }

bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

// The catalogue's names compare without case, as its list does.
int IndexOfName(const std::vector<std::string>& names, const std::string& name) {
  for (size_t i = 0; i < names.size(); ++i)
    if (SameText(names[i], name)) return static_cast<int>(i);
  return -1;
}

std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool Contains(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// Draws the items of a device list through the form's drawing routine.
class TDeviceItemDelegate : public QStyledItemDelegate {
 public:
  TDeviceItemDelegate(TRASOptionsForm* form, QComboBox* combo)
      : QStyledItemDelegate(combo), form_(form), combo_(combo) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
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

void SetRadioPair(QRadioButton* auswahl, QRadioButton* alle, bool onlySuitable) {
  // The pair is exclusive: checking one clears the other.
  (onlySuitable ? auswahl : alle)->setChecked(true);
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction

QWidget* TRASOptionsForm::MakePanel(const char* name) {
  auto* panel = new QWidget(this);
  panel->setObjectName(Q(name));
  // The system configuration wizard hosts the panels in a frame of this size.
  panel->setFixedSize(409, 190);
  return panel;
}

QComboBox* TRASOptionsForm::MakeCombo(QWidget* panel, const char* name, int y) {
  auto* combo = new QComboBox(panel);
  combo->setObjectName(Q(name));
  combo->setGeometry(8, y, 250, 22);
  combo->setItemDelegate(new TDeviceItemDelegate(this, combo));
  connect(combo, &QComboBox::activated, this, [this, combo](int) { Combo_ISDN1Click(combo); });
  return combo;
}

TRASOptionsForm::TRASOptionsForm(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("RASOptionsForm"));
  setWindowTitle(QStringLiteral("RASOptionsForm"));

  auto label = [](QWidget* panel, const char* text, int x, int y) {
    auto* l = new QLabel(Q(text), panel);
    l->move(x, y);
    return l;
  };
  auto typeEdit = [](QWidget* panel, const char* name, int y) {
    auto* e = new QLineEdit(panel);
    e->setObjectName(Q(name));
    e->setReadOnly(true);
    e->setGeometry(266, y, 78, 22);
    return e;
  };
  auto configButton = [this](QWidget* panel, const char* name, int y) {
    auto* b = new QPushButton(QStringLiteral("Konfigurieren"), panel);
    b->setObjectName(Q(name));
    b->setGeometry(348, y, 58, 22);
    b->hide();
    connect(b, &QPushButton::clicked, this, [this, b] { Btn_Config_ISDN1Click(b); });
    return b;
  };
  auto radio = [this](QWidget* panel, const char* name, const char* text, int y) {
    auto* r = new QRadioButton(Q(text), panel);
    r->setObjectName(Q(name));
    r->setGeometry(8, y, 395, 18);
    connect(r, &QRadioButton::clicked, this, [this, r] { RB_ISDN_Geraete_AuswahlClick(r); });
    return r;
  };
  auto check = [](QWidget* panel, const char* name, const char* text, int y) {
    auto* c = new QCheckBox(Q(text), panel);
    c->setObjectName(Q(name));
    c->setGeometry(8, y, 395, 18);
    return c;
  };
  const char* const kAuswahl = "Automatisch eine Vorauswahl der Geräte treffen";
  const char* const kAlle = "Alle Geräte anzeigen";
  const char* const kSoft = "Softwarekompression verwenden";
  const char* const kSchnell = "Einwahlbeschleunigung verwenden";

  PN_ISDNOptions = MakePanel("PN_ISDNOptions");
  LB_ISDN1 = label(PN_ISDNOptions, "Hauptgerät", 8, 6);
  Combo_ISDN1 = MakeCombo(PN_ISDNOptions, "Combo_ISDN1", 22);
  LB_TypISDN1 = label(PN_ISDNOptions, "Gerätetyp:", 266, 6);
  ED_TypISDN1 = typeEdit(PN_ISDNOptions, "ED_TypISDN1", 22);
  Btn_Config_ISDN1 = configButton(PN_ISDNOptions, "Btn_Config_ISDN1", 22);
  LB_ISDN2 = label(PN_ISDNOptions, "Zusatzgerät für Turbo", 8, 50);
  Combo_ISDN2 = MakeCombo(PN_ISDNOptions, "Combo_ISDN2", 66);
  LB_TypISDN2 = label(PN_ISDNOptions, "Gerätetyp", 266, 50);
  ED_TypISDN2 = typeEdit(PN_ISDNOptions, "ED_TypISDN2", 66);
  Btn_Config_ISDN2 = configButton(PN_ISDNOptions, "Btn_Config_ISDN2", 66);
  RB_ISDN_Geraete_Auswahl = radio(PN_ISDNOptions, "RB_ISDN_Geraete_Auswahl", kAuswahl, 98);
  RB_ISDN_Geraete_Alle = radio(PN_ISDNOptions, "RB_ISDN_Geraete_Alle", kAlle, 118);
  CB_ISDN_SoftCompression = check(PN_ISDNOptions, "CB_ISDN_SoftCompression", kSoft, 146);
  CB_ISDN_SchnelleEinwahl = check(PN_ISDNOptions, "CB_ISDN_SchnelleEinwahl", kSchnell, 166);

  PN_AnalogOptions = MakePanel("PN_AnalogOptions");
  LB_Modem = label(PN_AnalogOptions, "Modem", 8, 6);
  Combo_Modem = MakeCombo(PN_AnalogOptions, "Combo_Modem", 22);
  LB_TypModem = label(PN_AnalogOptions, "Gerätetyp", 266, 6);
  ED_TypModem = typeEdit(PN_AnalogOptions, "ED_TypModem", 22);
  Btn_Config_Modem = configButton(PN_AnalogOptions, "Btn_Config_Modem", 22);
  RB_Modem_Geraete_Auswahl = radio(PN_AnalogOptions, "RB_Modem_Geraete_Auswahl", kAuswahl, 98);
  RB_Modem_Geraete_Alle = radio(PN_AnalogOptions, "RB_Modem_Geraete_Alle", kAlle, 118);
  CB_Analog_SoftCompression = check(PN_AnalogOptions, "CB_Analog_SoftCompression", kSoft, 146);
  CB_Analog_SchnelleEinwahl = check(PN_AnalogOptions, "CB_Analog_SchnelleEinwahl", kSchnell, 166);

  PN_DSLOptions = MakePanel("PN_DSLOptions");
  LB_DSL = label(PN_DSLOptions, "Verbindungssgerät", 8, 6);
  Combo_DSL = MakeCombo(PN_DSLOptions, "Combo_DSL", 22);
  LB_TypDSL = label(PN_DSLOptions, "Gerätetyp ", 266, 6);
  ED_TypDSL = typeEdit(PN_DSLOptions, "ED_TypDSL", 22);
  Btn_Config_DSL = configButton(PN_DSLOptions, "Btn_Config_DSL", 22);
  RB_DSL_Geraete_Auswahl = radio(PN_DSLOptions, "RB_DSL_Geraete_Auswahl", kAuswahl, 98);
  RB_DSL_Geraete_Alle = radio(PN_DSLOptions, "RB_DSL_Geraete_Alle", kAlle, 118);
  CB_DSL_SchnelleEinwahl = check(PN_DSLOptions, "CB_DSL_SchnelleEinwahl", kSchnell, 146);
  // The MTU controls stay hidden; nothing reads or writes them.
  LB_MTU = label(PN_DSLOptions, "MTU", 8, 52);
  LB_MTU->hide();
  LB_MTUHinweis = label(PN_DSLOptions, "Standardwert: 1492", 130, 52);
  LB_MTUHinweis->hide();
  ED_MTU = new QLineEdit(PN_DSLOptions);
  ED_MTU->setObjectName(QStringLiteral("ED_MTU"));
  ED_MTU->setGeometry(60, 50, 60, 22);
  ED_MTU->hide();

  for (QRadioButton* r : {RB_ISDN_Geraete_Auswahl, RB_Modem_Geraete_Auswahl, RB_DSL_Geraete_Auswahl})
    r->setChecked(true);

  OwnISDN = PN_ISDNOptions;
  OwnAnalog = PN_AnalogOptions;
  OwnDSL = PN_DSLOptions;
  FormCreate();
}

TRASOptionsForm::~TRASOptionsForm() {
  // A panel still borrowed by another window goes with the form that owns it.
  delete OwnISDN.data();
  delete OwnAnalog.data();
  delete OwnDSL.data();
}

void TRASOptionsForm::FormCreate() {
  // The faster login exists from Windows 2000 on.
  const bool fastLogin = MagRasOSVersion() >= OSW2K;
  for (QCheckBox* c : {CB_ISDN_SchnelleEinwahl, CB_Analog_SchnelleEinwahl, CB_DSL_SchnelleEinwahl})
    c->setVisible(fastLogin);
}

// ---------------------------------------------------------------------------
// The connector's side

void TRASOptionsForm::SetRasComponents(TMagRasCon* Con, TMagRasEdt* Edt) {
  RasCon = Con;
  RasEdt = Edt;
}

void TRASOptionsForm::ClearDeviceLists() {
  for (QComboBox* c : {Combo_ISDN1, Combo_ISDN2, Combo_Modem, Combo_DSL}) c->clear();
  for (QLineEdit* e : {ED_TypISDN1, ED_TypISDN2, ED_TypModem, ED_TypDSL}) e->clear();
}

void TRASOptionsForm::SetValues(const TRASOptionValues& v) {
  CB_ISDN_SoftCompression->setChecked(v.ISDNSoftCompression);
  CB_ISDN_SchnelleEinwahl->setChecked(v.ISDNFastLogin);
  CB_Analog_SoftCompression->setChecked(v.AnalogSoftCompression);
  CB_Analog_SchnelleEinwahl->setChecked(v.AnalogFastLogin);
  CB_DSL_SchnelleEinwahl->setChecked(v.DSLFastLogin);
  ISDN1Device = v.ISDN1Device;
  ISDN2Device = v.ISDN2Device;
  ModemDevice = v.ModemDevice;
  DSLDevice = v.DSLDevice;
}

TRASOptionValues TRASOptionsForm::GetValues() {
  TRASOptionValues v;
  v.ISDNSoftCompression = CB_ISDN_SoftCompression->isChecked();
  v.ISDNFastLogin = CB_ISDN_SchnelleEinwahl->isChecked();
  v.AnalogSoftCompression = CB_Analog_SoftCompression->isChecked();
  v.AnalogFastLogin = CB_Analog_SchnelleEinwahl->isChecked();
  v.DSLFastLogin = CB_DSL_SchnelleEinwahl->isChecked();
  v.ISDN1Device = ISDN1Device;
  v.ISDN2Device = ISDN2Device;
  v.ModemDevice = ModemDevice;
  v.DSLDevice = DSLDevice;
  return v;
}

void TRASOptionsForm::FillAllCombos() {
  FillDeviceCombo(Combo_ISDN1, ISDN1Device, true, kISDNTypes);
  FillDeviceCombo(Combo_ISDN2, ISDN2Device, true, kISDNTypes);
  FillDeviceCombo(Combo_Modem, ModemDevice, true, kModemTypes);
  FillDeviceCombo(Combo_DSL, DSLDevice, true, kDSLTypes);
}

// ---------------------------------------------------------------------------
// The device lists

bool TRASOptionsForm::PartsOf(QObject* Combo, ComboParts& p) {
  if (Combo == Combo_ISDN1) {
    p = {&ISDN1Device, ED_TypISDN1, Btn_Config_ISDN1, RB_ISDN_Geraete_Auswahl, RB_ISDN_Geraete_Alle, &kISDNTypes};
  } else if (Combo == Combo_ISDN2) {
    p = {&ISDN2Device, ED_TypISDN2, Btn_Config_ISDN2, RB_ISDN_Geraete_Auswahl, RB_ISDN_Geraete_Alle, &kISDNTypes};
  } else if (Combo == Combo_Modem) {
    p = {&ModemDevice, ED_TypModem, Btn_Config_Modem, RB_Modem_Geraete_Auswahl, RB_Modem_Geraete_Alle,
         &kModemTypes};
  } else if (Combo == Combo_DSL) {
    p = {&DSLDevice, ED_TypDSL, Btn_Config_DSL, RB_DSL_Geraete_Auswahl, RB_DSL_Geraete_Alle, &kDSLTypes};
  } else {
    return false;
  }
  return true;
}

void TRASOptionsForm::FillDeviceCombo(QComboBox* Combo, std::string& DeviceName, bool OnlySuitable,
                                      const std::vector<std::string>& Types) {
  // Without the connector's component there is no catalogue to show.
  if (!RasCon) return;
  if (static_cast<int>(RasCon->DeviceNameList().size()) != g_LastDeviceCount) {
    if (RasCon->GetDeviceList() != 0) return;
    g_LastDeviceCount = static_cast<int>(RasCon->DeviceNameList().size());
  }
  if (!Combo) return;

  const std::vector<std::string> names = RasCon->DeviceNameList();
  const std::vector<std::string> types = RasCon->DeviceTypeList();
  QStringList suitable, all;
  std::vector<std::string> suitableNames;
  for (size_t i = 0; i < names.size(); ++i) {
    all << Q(names[i]);
    if (i < types.size() && Contains(Types, types[i])) {
      suitable << Q(names[i]);
      suitableNames.push_back(names[i]);
    }
  }
  // A stored device that does not suit is shown in the full list.
  if (OnlySuitable && !DeviceName.empty() && !Contains(suitableNames, DeviceName)) OnlySuitable = false;

  Combo->clear();
  Combo->addItems(OnlySuitable ? suitable : all);
  Combo->setCurrentIndex(-1);
  if (!DeviceName.empty()) {
    int i = Combo->findText(Q(DeviceName), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (i >= 0) Combo->setCurrentIndex(i);
  }

  ComboParts p{};
  if (PartsOf(Combo, p)) SetRadioPair(p.Auswahl, p.Alle, OnlySuitable);
  Combo_ISDN1Click(Combo);
}

bool TRASOptionsForm::IsSuitableDevice(QComboBox* Combo, const std::string& DeviceName) {
  if (!RasCon) return false;
  const std::vector<std::string> names = RasCon->DeviceNameList();
  const std::vector<std::string> types = RasCon->DeviceTypeList();
  const int i = IndexOfName(names, DeviceName);
  if (i < 0 || i >= static_cast<int>(types.size())) return false;
  ComboParts p{};
  if (!PartsOf(Combo, p)) return false;
  return Contains(*p.Types, Lower(types[static_cast<size_t>(i)]));
}

void TRASOptionsForm::Combo_ModemDrawItem(QComboBox* Control, int Index, QPainter* Canvas, const QRect& Rect,
                                          TOwnerDrawState State) {
  if (!Control || !Canvas || Index < 0 || Index >= Control->count()) return;
  const QString text = Control->itemText(Index);
  const QPalette pal = Control->palette();
  // The brush the list prepared for the item: highlight when selected.
  Canvas->fillRect(Rect, (State & odSelected) ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base));

  QColor brush = pal.color(QPalette::Base);
  QColor font = IsSuitableDevice(Control, text.toStdString()) ? QColor(Qt::black)
                                                               : pal.color(QPalette::Disabled, QPalette::Text);
  if (State == (odSelected | odFocused)) {
    brush = kNavy;
    font = Qt::white;
  }
  Canvas->save();
  Canvas->setFont(Control->font());
  const QFontMetrics fm(Control->font());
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
  ComboParts p{};
  if (!combo || !RasCon || combo->currentIndex() < 0 || !PartsOf(combo, p)) return;
  const std::string name = combo->currentText().toStdString();
  const std::vector<std::string> names = RasCon->DeviceNameList();
  const std::vector<std::string> types = RasCon->DeviceTypeList();
  const int i = IndexOfName(names, name);
  if (i < 0 || i >= static_cast<int>(types.size())) return;
  const std::string& type = types[static_cast<size_t>(i)];
  *p.Device = name;
  p.TypeEdit->setText(Q(type));
  p.ConfigButton->setVisible(type == "modem");
}

void TRASOptionsForm::RB_ISDN_Geraete_AuswahlClick(QObject* Sender) {
  if (Sender == RB_ISDN_Geraete_Auswahl || Sender == RB_ISDN_Geraete_Alle) {
    FillDeviceCombo(Combo_ISDN1, ISDN1Device, RB_ISDN_Geraete_Auswahl->isChecked(), kISDNTypes);
    FillDeviceCombo(Combo_ISDN2, ISDN2Device, RB_ISDN_Geraete_Auswahl->isChecked(), kISDNTypes);
  } else if (Sender == RB_Modem_Geraete_Auswahl || Sender == RB_Modem_Geraete_Alle) {
    FillDeviceCombo(Combo_Modem, ModemDevice, RB_Modem_Geraete_Auswahl->isChecked(), kModemTypes);
  } else if (Sender == RB_DSL_Geraete_Auswahl || Sender == RB_DSL_Geraete_Alle) {
    FillDeviceCombo(Combo_DSL, DSLDevice, RB_DSL_Geraete_Auswahl->isChecked(), kDSLTypes);
  }
}

void TRASOptionsForm::Btn_Config_ISDN1Click(QObject*) {
  // The device's own set-up is not offered; the button only shows that one exists.
}

std::unique_ptr<TRASOptionsFormIntf> NewRASOptionsForm() { return std::make_unique<TRASOptionsForm>(); }
