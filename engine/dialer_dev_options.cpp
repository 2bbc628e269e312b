/*
 * Shows the device options dialog and carries its result into the controller, the stored settings
 * and the connectors, and also handles Windows' autodial values and the device report. The
 * connectors load their settings and fill their forms before the dialog opens. After OK the chosen
 * connector and connection kind are set first, then the connectors read their forms back and save.
 */
#include "engine/dialer_dev_options.h"

#include "engine/dialer_con_control.h"
#include "engine/dialer_ras_connector.h"
#include "engine/dialer_settings.h"
#include "foundation/dialer_defs.h"
#include "foundation/reg_hdl.h"
#include "platform/hook.h"
#include "platform/ras/mag_ras_api.h"
#include "platform/ui/ui.h"
#include "platform/win_types.h"

namespace {
// Nobody to show the dialog: it counts as cancelled.
class TNoDevOptDialogFactory : public TDialCtrl_DevOptDialogFactory {
 public:
  std::unique_ptr<TDialCtrl_DevOptDialog> Create() override { return nullptr; }
};

TNoDevOptDialogFactory noDialogFactory;
// Initialised at compile time, so a factory installed by another file's static initialiser is not
// overwritten by a later construction here.
constinit THookPoint<TDialCtrl_DevOptDialogFactory> dialogFactoryHook{noDialogFactory};

const char* const kEnableAutodial =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\EnableAutodial";
const char* const kLoginSessionDisable =
    "Software\\Microsoft\\RAS Autodial\\Control\\LoginSessionDisable";

// The dialer watch follows the connection kind: DSL switches it off and
// remembers whether it was on; leaving DSL restores what was remembered.
void FollowWatchToMode(TDialerMode OldMode, TDialerMode NewMode) {
  // With the watch on, a change to DSL stores HasBeenActivated true and Activated false; leaving
  // DSL turns it on again. DSL to DSL writes nothing, otherwise the remembered value would become
  // false.
  TDialer0190WatchSettings watch;
  watch.Load();
  if (OldMode != dmDSL && NewMode == dmDSL) {
    watch.HasBeenActivated = watch.Activated;
    watch.Activated = false;
    watch.Save();
  } else if (OldMode == dmDSL && NewMode != dmDSL) {
    watch.Activated = watch.HasBeenActivated;
    watch.Save();
  }
}
}  // namespace

void SetDialCtrlDevOptDialogFactory(TDialCtrl_DevOptDialogFactory* Factory) {
  dialogFactoryHook.Install(Factory);
}
bool DialCtrlDevOptDialogFactoryInstalled() { return dialogFactoryHook.Installed(); }

int DialCtrl_ShowDeviceOptions(TDialCtrl_Controller& Controller) {
  std::unique_ptr<TDialCtrl_DevOptDialog> form = dialogFactoryHook.Get().Create();
  if (!form) return IDCANCEL;
  form->SetOnIsOnline([&Controller] { return Controller.IsOnline(); });
  int32_t chosen = -1;
  for (size_t i = 0; i < Controller.Connectors.size(); ++i) {
    DialCon_TConnector* c = Controller.Connectors[i].get();
    // Each connector is prepared, not just the current one, because OK makes each of them read its
    // form back and save it.
    c->PrepareOptions();
    form->SetDevicePanels(c->OptionPages);
    if (c == Controller.Connector) chosen = static_cast<int32_t>(i);
  }
  if (chosen >= 0) form->SetChosenConnector(chosen);

  const int result = form->ShowModal();
  if (result == IDOK) {
    const int32_t index = form->GetChosenConnector();
    // An index outside the list, such as -1, keeps the current connector.
    if (index >= 0 && static_cast<size_t>(index) < Controller.Connectors.size()) {
      Controller.SetActualConnector(Controller.Connectors[static_cast<size_t>(index)].get());
      Controller.SaveActualConnector();
    }
    const auto mode = static_cast<TDialerMode>(form->CurrentMode());
    // Has to run before the assignment below, since it compares the old kind with the new one.
    FollowWatchToMode(GlobalDialerMode, mode);
    GlobalDialerMode = mode;
    TDialerInternalSettings internal;
    // Loaded first so that saving changes the kind alone.
    internal.Load();
    internal.GlobalDialerMode = GlobalDialerMode;
    internal.Save();
  }
  for (auto& c : Controller.Connectors) c->ApplyOptions(result);
  // The controller always has a connector; a missing one just leaves the
  // watcher as it is.
  if (Controller.Connector != nullptr && Controller.SoftCompression)
    Controller.SoftCompression->Update(Controller.Connector->IsSoftCompressionOff() ? 1 : 0);
  return result;
}

bool DialCtrl_GetAutodialEnabled() {
  return RegReadBool(HKEY_CURRENT_USER, kEnableAutodial, false);
}

void DialCtrl_SetAutodialEnabled(bool Enabled) {
  RegWriteBool(HKEY_CURRENT_USER, kEnableAutodial, Enabled);
  // This value is a disable switch, hence the inversion: enabling autodial writes false.
  if (MagRasOSVersion() >= OSW2K) RegWriteBool(HKEY_CURRENT_USER, kLoginSessionDisable, !Enabled);
}

bool DialCtrl_CheckDevices(std::vector<std::string>& Report, Log_TLogObject* Log) {
  std::string name;
  DialCon_TRASConnector::ClassGetName(name);
  Report.push_back("--- Überprüfung der Verbindungsgeräte ---");
  Report.push_back(" ");
  Report.push_back("1. Systemprüfung für " + name);
  Report.push_back(" ");
  return DialCon_TRASConnector::ClassSystemCheck(&Report, Log);
}
