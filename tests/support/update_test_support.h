// What the updater's tests share: a fresh place for its downloads and runs,
// and the user at the update dialog without a form.
#pragma once
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "services/update_dialog.h"
#include "support/test_env.h"

namespace kalvar::test {

// Downloads go to a temporary folder of the test, installers run from a cache
// folder of the test (returned), and no update is known yet.
inline std::string FreshUpdateFolders() {
  setenv("TMPDIR", MakeTempDir("tmp").c_str(), 1);
  const std::string cache = MakeTempDir("cache");
  setenv("XDG_CACHE_HOME", cache.c_str(), 1);
  TRegistry reg;
  reg.RootKey = HKEY_CURRENT_USER;
  reg.DeleteKey("software\\Tessaly\\update");
  return cache;
}

// The user at the update dialog: presses "Weiter", or cancels; what the
// dialog was shown with is recorded.
class HeadlessUpdateDialog : public TUpdateDialog {
 public:
  bool cancel = false;
  std::vector<TUpdateDialogParams> shown;
  std::vector<TUICancel*> tokens;

  int32_t Execute(const TUpdateDialogParams& Params, std::string& StatusText, HWND,
                  TUICancel* Cancel) override {
    shown.push_back(Params);
    tokens.push_back(Cancel);
    TUDM_KleinerDlgModel m(Params, Cancel);
    if (cancel)
      m.CancelClicked();
    else
      m.Weiter();
    return m.Finish(StatusText);
  }
};

}  // namespace kalvar::test
