// Stand-ins for what the shell's logic asks of the Qt program: a tray
// component and an application that record what they are told, and a form
// with a real window that records the messages it receives.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/messages/messages.h"
#include "shell/dialer_tray_icon.h"
#include "shell/dialer_wizards.h"
#include "shell/kv_application.h"

namespace kalvar::test {

class FakeTrayComponent : public TssUltimateTrayIcon {
 public:
  struct Item {
    std::string caption;
    bool isDefault;
    std::function<void()> onClick;
  };
  int icon = -1;
  bool animated = false;
  int first = -1, last = -1, frameMs = 0;
  std::string hint;
  bool visible = false;
  std::vector<Item> items;

  void ShowIcon(int index) override {
    animated = false;
    icon = first = last = index;
  }
  void Animate(int f, int l, int ms) override {
    animated = true;
    icon = first = f;
    last = l;
    frameMs = ms;
  }
  void SetHint(const std::string& h) override { hint = h; }
  void SetVisible(bool v) override { visible = v; }
  int AddMenuItem(const std::string& caption, bool isDefault,
                  std::function<void()> onClick) override {
    items.push_back({caption, isDefault, std::move(onClick)});
    return static_cast<int>(items.size()) - 1;
  }
};

// A form with a window of its own: what reaches its window is recorded. As a
// main window its modal run is whatever the test hands it.
class FakeForm : public TKV_MainWindow {
 public:
  explicit FakeForm(bool hasMailButton = false) : hasMailButton_(hasMailButton) {
    wnd_ = AllocateHWnd("TFakeForm", [this](UINT msg, WPARAM, LPARAM) {
      received.push_back(msg);
      return LRESULT(0);
    });
  }
  ~FakeForm() override { Destroy(); }
  void Destroy() {
    if (wnd_) DeallocateHWnd(wnd_);
    wnd_ = 0;
  }

  HWND Handle() const override { return wnd_; }
  void ShowAndBringToFront() override { ++shown; }
  bool BtnMailClick() override {
    if (!hasMailButton_) return false;
    ++mailClicks;
    return true;
  }

  void ShowModal() override {
    ++modalRuns;
    if (OnShowModal) OnShowModal();
  }

  std::vector<UINT> received;
  int shown = 0;
  int mailClicks = 0;
  int modalRuns = 0;
  std::function<void()> OnShowModal;

 private:
  bool hasMailButton_;
  HWND wnd_ = 0;
};

// The watch mode's splash screen: visible or not.
class FakeSplash : public TKV_SplashScreen {
 public:
  FakeSplash(int* shows, std::function<void()>* onHide) : shows_(shows), onHide_(onHide) {
    wnd_ = AllocateHWnd("TFakeSplash", [](UINT, WPARAM, LPARAM) { return LRESULT(0); });
  }
  ~FakeSplash() override { DeallocateHWnd(wnd_); }
  HWND Handle() const override { return wnd_; }
  void ShowAndBringToFront() override { Show(); }
  void Show() override {
    visible = true;
    ++*shows_;
  }
  void Hide() override {
    visible = false;
    if (*onHide_) (*onHide_)();
  }
  bool Visible() const override { return visible; }
  bool visible = false;

 private:
  int* shows_;
  std::function<void()>* onHide_;
  HWND wnd_ = 0;
};

class FakeApplication : public TKV_Application {
 public:
  int broughtToFront = 0;
  int terminated = 0;
  FakeTrayComponent* tray = nullptr;  // the last component handed out

  void BringToFront() override { ++broughtToFront; }
  std::unique_ptr<TssUltimateTrayIcon> CreateTrayComponent() override {
    auto c = std::make_unique<FakeTrayComponent>();
    tray = c.get();
    return c;
  }
  void Terminate() override { ++terminated; }

  // The forms of the start-up, made and recorded here.
  std::unique_ptr<TKV_MainWindow> CreateDialerForm(const TKV_MainWindowArgs& Args) override {
    mainArgs.push_back(Args);
    auto f = std::make_unique<FakeForm>(true);
    f->OnShowModal = OnMainWindowModal;
    mainWindow = f.get();
    return f;
  }
  std::unique_ptr<TKV_SplashScreen> CreateSplashScreen() override {
    auto s = std::make_unique<FakeSplash>(&splashShows, &OnSplashHidden);
    splash = s.get();
    return s;
  }
  TTrenneDlg* DisconnectDlgClass() override { return trenne; }
  TSysConfigWizard* SysConfigWizardClass() override { return sysConfig; }
  TAnmeldeWizard* SignUpWizardClass() override { return signUp; }
  TSysCheckReport* SystemCheckReport() override { return report; }

  std::vector<TKV_MainWindowArgs> mainArgs;
  FakeForm* mainWindow = nullptr;  // while the start-up sequence holds it
  std::function<void()> OnMainWindowModal;
  FakeSplash* splash = nullptr;
  int splashShows = 0;
  std::function<void()> OnSplashHidden;
  TTrenneDlg* trenne = nullptr;
  TSysConfigWizard* sysConfig = nullptr;
  TAnmeldeWizard* signUp = nullptr;
  TSysCheckReport* report = nullptr;
};

}  // namespace kalvar::test
