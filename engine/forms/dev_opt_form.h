// The dialog "Verbindungskonfiguration": the user chooses the connection kind,
// edits the outside-line digits and the carrier preselection of ISDN and
// analogue modem, and sees the connector's device panel of the chosen kind.
// The controller shows it modally and, after OK, reads CurrentMode and the
// chosen connector.
#pragma once
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <array>
#include <cstdint>
#include <functional>
#include <string>

class TDevOptForm : public QDialog {
 public:
  explicit TDevOptForm(QWidget* parent = nullptr);
  ~TDevOptForm() override;

  void SetChosenConnector(int32_t index) { ChosenConnector = index; }
  int32_t GetChosenConnector() const { return ChosenConnector; }

  // Whether a connection is up; without it the kind cannot be changed either.
  std::function<bool()> OnIsOnline;
  // Per connection kind the connector's device panel (none: nothing to show).
  // The form borrows a panel while its kind is chosen and gives it back.
  std::array<QWidget*, 3> DevicePanels{};

  // The connection kind shown (TDialerMode).
  uint8_t CurrentMode = 0;
  // Per kind what the edits hold; those of DSL carry nothing.
  std::array<std::string, 3> Amtziffer;
  std::array<std::string, 3> Preselection;

  // The user chose a kind in the list.
  void Combo_DialerModeClick();

  QLabel* LB_ConnectionClass;
  QComboBox* Combo_DialerMode;
  QGroupBox* Group_GeraeteSpezifisch;
  QLabel* PN_Dummy;
  QWidget* PN_AmtundPreselection;
  QLabel* TDBLabel1;
  QLineEdit* ED_Amtziffer;
  QLabel* TDBLabel2;
  QLineEdit* ED_Preselection;
  QPushButton* BtnHilfe;
  QPushButton* BtnOk;
  QPushButton* BtnCancel;

  // The result: IDOK (1) through BtnOk, IDCANCEL (2) otherwise.
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ShowOutsideLineFields();
  void StoreOutsideLineFields();
  void GiveBackPanel();
  void BtnOkClick();

  bool FirstShow = true;
  QPointer<QWidget> HostedPanel;
  QPointer<QWidget> PreviousParent;
  int32_t ChosenConnector = 0;
};
