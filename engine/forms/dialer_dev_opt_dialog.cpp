/*
 * Passes the first panel of each device page list to the form, null for an empty list, and returns
 * the form's modal result to the caller.
 */
#include "engine/forms/dialer_dev_opt_dialog.h"

#include <QWidget>

void TDialCtrl_DevOptFormDialog::SetDevicePanels(
    const std::array<std::vector<DialCon_TOptionPage>, 3>& Pages) {
  for (size_t k = 0; k < Pages.size(); ++k)
    Form->DevicePanels[k] =
        Pages[k].empty() ? nullptr : static_cast<QWidget*>(Pages[k].front().Panel);
}

int TDialCtrl_DevOptFormDialog::ShowModal() { return Form->exec(); }

std::unique_ptr<TDialCtrl_DevOptDialog> NewDevOptDialog() {
  return std::make_unique<TDialCtrl_DevOptFormDialog>();
}
