// The device options form of the RAS connector. It is never shown itself: it
// holds one device panel per connection kind (ISDN with a main and a Turbo
// device, analogue modem, DSL), which the connection configuration dialog and
// the system configuration wizard borrow and show inside themselves. The
// panels list the dial-up devices, mark those that suit the kind and keep the
// chosen device names until the connector reads them back. What a list holds
// and selects is decided in engine/dialer_device_choice.h; the panels are
// built from one table of connection kinds.
#pragma once
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "engine/dialer_device_choice.h"
#include "engine/dialer_ras_connector.h"

class QPainter;

// The owner-draw state of one list item.
enum TOwnerDrawStateFlag : unsigned {
  odSelected = 1,
  odGrayed = 2,
  odDisabled = 4,
  odChecked = 8,
  odFocused = 16,
  odDefault = 32,
  odComboBoxEdit = 64,
};
using TOwnerDrawState = unsigned;

class TRASOptionsForm : public QWidget, public TRASOptionsFormIntf {
 public:
  explicit TRASOptionsForm(QWidget* parent = nullptr);
  ~TRASOptionsForm() override;

  // --- what the connector uses ------------------------------------------
  void SetRasComponents(TMagRasCon* RasCon, TMagRasEdt* RasEdt) override;
  void* ISDNPanel() override { return static_cast<QWidget*>(PN_ISDNOptions); }
  void* AnalogPanel() override { return static_cast<QWidget*>(PN_AnalogOptions); }
  void* DSLPanel() override { return static_cast<QWidget*>(PN_DSLOptions); }
  void ClearDeviceLists() override;
  void SetValues(const TRASOptionValues& Values) override;
  TRASOptionValues GetValues() override;
  void FillAllCombos() override;

  // --- the form's own routines -------------------------------------------
  void FillDeviceCombo(QComboBox* Combo, std::string& DeviceName, bool OnlySuitable,
                       const std::vector<std::string>& Types);
  bool IsSuitableDevice(QComboBox* Combo, const std::string& DeviceName);
  void FormCreate();
  void Combo_ModemDrawItem(QComboBox* Control, int Index, QPainter* Canvas, const QRect& Rect,
                           TOwnerDrawState State);
  void Combo_ISDN1Click(QObject* Sender);
  void RB_ISDN_Geraete_AuswahlClick(QObject* Sender);
  void Btn_Config_ISDN1Click(QObject* Sender);

  // The chosen device names (the connector's values while a dialog is open).
  std::string ISDN1Device, ISDN2Device, ModemDevice, DSLDevice;

  QWidget* PN_ISDNOptions;
  QLabel* LB_ISDN1;
  QComboBox* Combo_ISDN1;
  QLineEdit* ED_TypISDN1;
  QLabel* LB_ISDN2;
  QComboBox* Combo_ISDN2;
  QLineEdit* ED_TypISDN2;
  QLabel* LB_TypISDN1;
  QLabel* LB_TypISDN2;
  QRadioButton* RB_ISDN_Geraete_Auswahl;
  QRadioButton* RB_ISDN_Geraete_Alle;
  QCheckBox* CB_ISDN_SoftCompression;
  QCheckBox* CB_ISDN_SchnelleEinwahl;
  QPushButton* Btn_Config_ISDN1;
  QPushButton* Btn_Config_ISDN2;

  QWidget* PN_AnalogOptions;
  QLabel* LB_Modem;
  QComboBox* Combo_Modem;
  QLineEdit* ED_TypModem;
  QLabel* LB_TypModem;
  QRadioButton* RB_Modem_Geraete_Auswahl;
  QRadioButton* RB_Modem_Geraete_Alle;
  QCheckBox* CB_Analog_SoftCompression;
  QCheckBox* CB_Analog_SchnelleEinwahl;
  QPushButton* Btn_Config_Modem;

  QWidget* PN_DSLOptions;
  QLabel* LB_DSL;
  QComboBox* Combo_DSL;
  QLineEdit* ED_TypDSL;
  QLabel* LB_TypDSL;
  QRadioButton* RB_DSL_Geraete_Auswahl;
  QRadioButton* RB_DSL_Geraete_Alle;
  QCheckBox* CB_DSL_SchnelleEinwahl;
  QPushButton* Btn_Config_DSL;
  QLabel* LB_MTU;
  QLabel* LB_MTUHinweis;
  QLineEdit* ED_MTU;

 private:
  // One device list with the fields that show and keep its choice.
  struct TDeviceList {
    QComboBox* Combo;
    QLineEdit* TypeEdit;
    QPushButton* ConfigButton;
    std::string* Device;
    size_t Panel;  // in Panels
  };
  // One panel's kind and the controls its device lists share.
  struct TDevicePanel {
    TDeviceKind Kind;
    QRadioButton* Auswahl;
    QRadioButton* Alle;
    QCheckBox* FastLogin;
  };
  void MakePanels();
  const TDeviceList* ListOf(const QObject* Combo) const;
  void ShowChosen(const TDeviceList& List, const TChosenDevice& Chosen);

  TMagRasCon* RasCon = nullptr;
  TMagRasEdt* RasEdt = nullptr;
  TDeviceCatalogueRefresh CatalogueRefresh;
  // In the order the lists are filled: ISDN main and Turbo, modem, DSL.
  std::vector<TDeviceList> Lists;
  std::vector<TDevicePanel> Panels;
  // Borrowers reparent the panels; these see them even then.
  std::vector<QPointer<QWidget>> OwnPanels;
};

std::unique_ptr<TRASOptionsFormIntf> NewRASOptionsForm();

// The maker the program installs with SetRASOptionsFormFactory.
class TRASOptionsFormMaker : public TRASOptionsFormFactory {
 public:
  std::unique_ptr<TRASOptionsFormIntf> Create() override { return NewRASOptionsForm(); }
};
