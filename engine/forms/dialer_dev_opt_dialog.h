// The device options dialog as the controller sees it: TDevOptForm behind the
// controller's dialog interface. The program installs a
// TDevOptFormDialogFactory with SetDialCtrlDevOptDialogFactory.
#pragma once
#include <memory>

#include "engine/dialer_dev_options.h"
#include "engine/forms/dev_opt_form.h"

class TDialCtrl_DevOptFormDialog : public TDialCtrl_DevOptDialog {
 public:
  // Without owner: the dialog is a window of its own.
  TDialCtrl_DevOptFormDialog() : Form(std::make_unique<TDevOptForm>()) {}

  void SetOnIsOnline(std::function<bool()> OnIsOnline) override {
    Form->OnIsOnline = std::move(OnIsOnline);
  }
  // The form hosts one panel per kind: the first page of each list.
  void SetDevicePanels(const std::array<std::vector<DialCon_TOptionPage>, 3>& Pages) override;
  void SetChosenConnector(int32_t Index) override { Form->SetChosenConnector(Index); }
  int32_t GetChosenConnector() override { return Form->GetChosenConnector(); }
  uint8_t CurrentMode() override { return Form->CurrentMode; }
  int ShowModal() override;

  std::unique_ptr<TDevOptForm> Form;
};

std::unique_ptr<TDialCtrl_DevOptDialog> NewDevOptDialog();

class TDevOptFormDialogFactory : public TDialCtrl_DevOptDialogFactory {
 public:
  std::unique_ptr<TDialCtrl_DevOptDialog> Create() override { return NewDevOptDialog(); }
};
