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
  int AddMenuItem(const std::string& caption, bool isDefault, std::function<void()> onClick) override {
    items.push_back({caption, isDefault, std::move(onClick)});
    return static_cast<int>(items.size()) - 1;
  }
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
};

// A form with a window of its own: what reaches its window is recorded.
class FakeForm : public TTrayForm {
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

  std::vector<UINT> received;
  int shown = 0;
  int mailClicks = 0;

 private:
  bool hasMailButton_;
  HWND wnd_ = 0;
};

}  // namespace kalvar::test
