#include "shell/dialer_tray_icon.h"

#include "foundation/text_db_client.h"
#include "platform/ras/mag_ras_api.h"
#include "shell/kv_application.h"

namespace {

const TTextDBLookup GetText(76);

struct TrayLook {
  bool animated;
  int first, last;  // the still icon in first
};

// By animation state (rows) and icon set (normal, mail).
constexpr TrayLook kLooks[3][2] = {
    {{false, 0, 0}, {false, 4, 4}},
    {{true, 1, 2}, {true, 5, 6}},
    {{true, 2, 3}, {true, 6, 7}},
};

}  // namespace

TTrayForm::~TTrayForm() = default;
TssUltimateTrayIcon::~TssUltimateTrayIcon() = default;

TDialerTrayIcon::TDialerTrayIcon(TKV_Application& app)
    : ImageListForm(std::make_unique<TImageListForm>()),
      app_(app),
      component_(app.CreateTrayComponent()) {
  TssUltimateTrayIcon& c = *component_;
  c.OnClick = [this] { RestoreMainWindow(); };
  // The two texts differ only in how they escape special characters for the
  // notification areas of the older and the newer families.
  const int family = MagRasOSVersion();
  c.SetHint(GetText(family == OSW9x || family == OSNT4 ? 1 : 0));
  ImageListForm->Beenden = c.AddMenuItem(GetText(0) + " beenden", true, [this] { BeendenClick(); });
  c.ShowIcon(0);
  c.SetVisible(true);
}

TDialerTrayIcon::~TDialerTrayIcon() = default;

void TDialerTrayIcon::UpdateAnimation() {
  const TrayLook& look = kLooks[AnimationState <= 2 ? AnimationState : 0][UseMailIconSet ? 1 : 0];
  if (look.animated)
    component_->Animate(look.first, look.last, kFrameMs);
  else
    component_->ShowIcon(look.first);
}

void TDialerTrayIcon::RestoreMainWindow() {
  if (Form) {
    ImageListForm->QuitForm = Form->Handle();
    Form->ShowAndBringToFront();
  }
  app_.BringToFront();
}

void TDialerTrayIcon::AnimateOwnConnection() {
  AnimationState = 1;
  UpdateAnimation();
}

void TDialerTrayIcon::AnimateOtherConnection() {
  AnimationState = 2;
  UpdateAnimation();
}

void TDialerTrayIcon::StopAnimation() {
  AnimationState = 0;
  UpdateAnimation();
}

void TDialerTrayIcon::UseMailIcons() {
  UseMailIconSet = true;
  UpdateAnimation();
}

void TDialerTrayIcon::UseNormalIcons() {
  UseMailIconSet = false;
  UpdateAnimation();
}

void TDialerTrayIcon::BeendenClick() {
  // The main window takes the quit whether or not a click has restored it
  // yet: the user is asked the same question either way, and a form
  // restored before it (the splash screen) is gone by then.
  HWND target = ImageListForm->QuitForm;
  if (Form && Form->TakesQuit()) target = Form->Handle();
  if (target)
    PostMessage(target, WM_DIALER_QUIT, 0, 0);
  else if (OnQuitWithoutForm)
    OnQuitWithoutForm();
}
