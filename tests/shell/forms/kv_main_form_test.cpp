// The main dialer window with its real dialer object, a real controller and a
// real kalvar-rasd: the layout follows the connection kind, the buttons and
// lamps follow the dialer object and the lines, the mail counter and the
// traffic tick fill the window, and its modal loop ends only when it closes.
#include "shell/forms/kv_main_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "../../foundation/forms/qt_test_app.h"
#include "engine/dialer_con_control.h"
#include "engine/dialer_ras_connector.h"
#include "engine/dialer_settings.h"
#include "foundation/dialer_defs.h"
#include "foundation/dialer_msgs.h"
#include "foundation/dialer_sync.h"
#include "foundation/log_basis_obj.h"
#include "platform/kernel/kernel.h"
#include "platform/messages/messages.h"
#include "platform/messages/qt/qt_message_pump.h"
#include "platform/ras/ras.h"
#include "platform/ras/rasd_client.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"
#include "shell/dialer_basis_hooks.h"
#include "shell/forms/dialer_konfiguration_form.h"
#include "shell/forms/dialer_optionen_form.h"
#include "shell/forms/dialer_show_options.h"
#include "shell/forms/options_test_support.h"
#include "shell/shell_fakes.h"
#include "support/capture_log.h"
#include "support/dial_program_folder.h"
#include "support/rasd_process.h"
#include "support/serve_until.h"

using kalvar::test::RasdProcess;

namespace {

using QuietLog = kalvar::test::CaptureLog;

const char kConfig[] =
    "[devices]\n"
    "ISDN-Adapter=isdn,2\n"
    "Standardmodem=modem\n"
    "[accounts]\n"
    "kunde*=geheim\n"
    "[default]\n"
    "answer=0\nstep=0\nclose=0\nrecv_rate=0\nsend_rate=0\nauth=accounts\n";

// The configuration form as far as the window sees it: what it was opened
// with, and what the user changed in it.
// With realForms the program's own configuration form and options dialog.
class ConfigurationServices : public TDialBas_Services {
 public:
  TDialBas_ConfigurationResult ShowConfiguration(TDialBas_Dialer& Dialer,
                                                 TDialer_OptionenForm* OptionsForm,
                                                 const std::string& Caption) override {
    captions.push_back(Caption);
    if (realForms) return ShowDialerConfiguration(Dialer, OptionsForm, Caption);
    if (OnShow) OnShow();
    return {};
  }
  int32_t ShowOptions(TDialBas_Dialer& Dialer, TDialer_OptionenForm* OptionsForm) override {
    return ShowDialerOptions(Dialer, OptionsForm);
  }
  std::vector<std::string> captions;
  std::function<void()> OnShow;
  bool realForms = false;
};

class MainFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMainThread();
    SetUI(&ui);
    SetDialBasServices(&services);
    pump = std::make_unique<QtMessagePump>();
    kalvar::test::MakeDialProgramFolder();
    ASSERT_TRUE(rasd.Start(kConfig));
    DialerGlobalModeSettings.SetAmtziffer(dmAnalog, "");
    tray = std::make_unique<TDialerTrayIcon>(app);
    KVMain_Animation = TKV_LampAnimation();
  }
  void TearDown() override {
    ResetClock();
    form.reset();
    ctrl.reset();
    tray.reset();
    FreeDialerTimer();
    rasd.Stop();
    pump.reset();
    SetDialBasServices(nullptr);
    SetUI(nullptr);
    GlobalDialerMode = dmISDN;
    TrafficMultiplier = 1;
    TRegistry().DeleteKey(cDialDef_BasicPath() + "\\devices");
  }
  void Create(TDialerMode mode) {
    GlobalDialerMode = mode;
    ctrl = std::make_unique<TDialCtrl_Controller>(&log, nullptr);
    auto* ras = static_cast<DialCon_TRASConnector*>(ctrl->Connector);
    ras->ModemDevice = "Standardmodem";
    ras->SaveSettings();
    form = std::make_unique<TKV_DialerForm>(nullptr, ctrl.get(), &log, &log, nullptr, nullptr,
                                            nullptr, tray.get(), nullptr, false, false);
    ProcessMessages();
  }
  static void Until(const std::function<bool()>& done) {
    ASSERT_TRUE(kalvar::test::ServeUntil(done));
  }
  void Post(UINT msg, WPARAM w = 0, LPARAM l = 0) {
    PostMessage(form->Handle(), msg, w, l);
    ProcessMessages();
  }
  static bool Shown(QWidget* w) { return w->isVisibleTo(w->parentWidget()); }
  static DWORD RealTick() {
    return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch())
                                  .count());
  }

  ScriptedUI ui;
  ConfigurationServices services;
  std::unique_ptr<QtMessagePump> pump;
  RasdProcess rasd;
  QuietLog log;
  kalvar::test::FakeApplication app;
  std::unique_ptr<TDialerTrayIcon> tray;
  std::unique_ptr<TDialCtrl_Controller> ctrl;
  std::unique_ptr<TKV_DialerForm> form;
  DWORD tickOffset = 0;
};

TEST_F(MainFormTest, OptionsSwitchingIsdnToDslHideTurboAndCompressionAndSwitchTurboOff) {
  Create(dmISDN);
  form->show();
  EXPECT_EQ(form->windowTitle().toStdString(), "Norlit Kalvar");
  EXPECT_EQ(form->size(), QSize(440, 250));
  EXPECT_TRUE(Shown(form->BtnTurbo));
  EXPECT_TRUE(Shown(form->KI_Turbo));
  EXPECT_TRUE(Shown(form->KI_SoftCompression));
  EXPECT_EQ(form->KI_SoftCompression->x(), 154);
  EXPECT_EQ(form->KI_Verbindungsart->Part().Top(), 387);
  EXPECT_EQ(form->KI_Anzeige->Part().Top(), 808);
  EXPECT_EQ(form->BtnVerbinden->y(), 40);

  // Turbo on: the button stays down.
  form->BtnTurbo->OnClick();
  ASSERT_TRUE(form->Dialer->Turbo);
  EXPECT_TRUE(form->BtnTurbo->Selected());

  services.OnShow = [] { GlobalDialerMode = dmDSL; };
  form->BtnOptions->OnClick();
  ASSERT_EQ(services.captions, std::vector<std::string>{"Norlit Kalvar Konfiguration"});
  EXPECT_FALSE(Shown(form->BtnTurbo));
  EXPECT_FALSE(form->Dialer->Turbo);
  EXPECT_FALSE(form->BtnTurbo->Selected());
  EXPECT_FALSE(Shown(form->KI_SoftCompression));
  EXPECT_FALSE(Shown(form->LB_Kompression_Hint));
  EXPECT_FALSE(Shown(form->KI_Turbo));
  EXPECT_FALSE(Shown(form->KI_Kostenlos));
  EXPECT_EQ(form->KI_Verbindungsart->Part().Top(), 410);
  EXPECT_EQ(form->KI_Anzeige->Part().Top(), 888);
  EXPECT_EQ(form->BtnVerbinden->y(), 47);
  EXPECT_EQ(form->BtnTrennen->y(), 97);
  EXPECT_EQ(form->KI_OwnLED->x(), 165);

  // On DSL a free connection makes room for its lamp at the next tick.
  form->Dialer->SetFreebie(true, false);
  Post(WM_DIALER_LEDTICK);
  EXPECT_EQ(form->KI_Anzeige->Part().Top(), 848);
  EXPECT_TRUE(Shown(form->KI_Kostenlos));
  EXPECT_EQ(form->KI_Kostenlos->x(), 335);
  EXPECT_EQ(form->KI_OwnLED->x(), 146);
  EXPECT_EQ(form->KI_Kostenlos->Part().Top(), 171);
  form->Dialer->SetFreebie(false, false);
  Post(WM_DIALER_LEDTICK);
  EXPECT_EQ(form->KI_Anzeige->Part().Top(), 888);
  EXPECT_FALSE(Shown(form->KI_Kostenlos));
}

TEST_F(MainFormTest, ButtonsAndLampsFollowTheOwnConnection) {
  Create(dmAnalog);
  // What Init gives: connect, options and Turbo; no FAQ and no help here.
  EXPECT_TRUE(form->BtnVerbinden->Enabled());
  EXPECT_FALSE(form->BtnTrennen->Enabled());
  EXPECT_TRUE(form->BtnOptions->Enabled());
  EXPECT_TRUE(form->BtnTurbo->Enabled());
  EXPECT_FALSE(form->BtnFAQ->Enabled());
  EXPECT_FALSE(form->BtnHelp->Enabled());
  Post(WM_DIALER_LEDTICK);
  EXPECT_EQ(form->KI_OwnLED->Part().Left(), 73);
  EXPECT_EQ(form->KI_OwnLED->Part().Top(), 151);

  ctrl->Dial("kunde1", "geheim", "12345", false, 0);
  Until([&] {
    ProcessMessages();
    return form->OwnState == DialCon_csConnected || form->OwnState >= DialCon_csError;
  });
  ASSERT_EQ(form->OwnState, DialCon_csConnected);
  EXPECT_FALSE(form->BtnVerbinden->Enabled());
  EXPECT_TRUE(form->BtnTrennen->Enabled());
  Post(WM_DIALER_LEDTICK);
  EXPECT_EQ(form->KI_OwnLED->Part().Left(), 181);

  form->BtnTrennen->OnClick();
  Until([&] {
    ProcessMessages();
    return form->OwnState == DialCon_csDisconnected;
  });
  EXPECT_TRUE(form->BtnVerbinden->Enabled());
  EXPECT_FALSE(form->BtnTrennen->Enabled());
  Post(WM_DIALER_LEDTICK);
  EXPECT_EQ(form->KI_OwnLED->Part().Left(), 73);
  EXPECT_EQ(form->KI_OwnLED->Part().Top(), 151);
}

TEST_F(MainFormTest, MailCounterChangesTheLookAndTheTrayIcons) {
  Create(dmISDN);
  EXPECT_EQ(form->ST_MailCount->text().toStdString(), "0");
  EXPECT_EQ(form->BtnMail->PartNormalX, 323);

  Post(WM_DIALER_MAILSTATE, 1, 3);
  EXPECT_EQ(form->ST_MailCount->text().toStdString(), "3");
  EXPECT_EQ(form->ST_MailCount->palette().color(QPalette::Window), QColor(0xFF, 0xA6, 0x18));
  EXPECT_EQ(form->ST_MailCount->palette().color(QPalette::WindowText), QColor(Qt::black));
  for (int x : {form->BtnMail->PartNormalX, form->BtnMail->PartPressedX,
                form->BtnMail->PartDisableX, form->BtnMail->PartMouseOverX})
    EXPECT_EQ(x, 359);
  EXPECT_EQ(form->LBStatus->text().toStdString(), "Sie haben E-Mails erhalten!");
  EXPECT_TRUE(tray->UseMailIconSet);
  EXPECT_EQ(app.tray->icon, 4);

  // A count without news leaves the status line alone.
  form->LBStatus->clear();
  Post(WM_DIALER_MAILSTATE, 2, 0);
  EXPECT_EQ(form->ST_MailCount->text().toStdString(), "0");
  EXPECT_EQ(form->ST_MailCount->palette().color(QPalette::Window), QColor(0xFF, 0xF2, 0xDD));
  EXPECT_EQ(form->BtnMail->PartMouseOverX, 323);
  EXPECT_EQ(form->LBStatus->text().toStdString(), "");
  EXPECT_FALSE(tray->UseMailIconSet);
  EXPECT_EQ(app.tray->icon, 0);
}

TEST_F(MainFormTest, TrafficTickShowsTheLinesBytesAndMultipliedRates) {
  Create(dmISDN);
  TrafficMultiplier = 8;
  RasdMessage reply;
  ASSERT_EQ(
      RasdControl("inject",
                  {{"entry", "Fremd"}, {"number", "0301234"}, {"device", "Standardmodem"}}, &reply),
      0u);
  const std::string handle = std::to_string(reply.GetNum("handle"));
  Until([&] {
    ProcessMessages();
    return form->Summary == DialCtrl_ssConnected;
  });
  // The tick moves on by exactly what the test says, plus the little real
  // time the steps take.
  SetClock({[this] { return RealTick() + tickOffset; }, nullptr});
  auto counters = [&](int recv, int sent) {
    ASSERT_EQ(RasdControl("counters", {{"handle", handle},
                                       {"recv", std::to_string(recv)},
                                       {"sent", std::to_string(sent)}}),
              0u);
  };
  // 1.5 and 0.5 kB/s for two minutes; the rates need a few samples.
  for (int k = 0; k < 4; ++k) {
    counters(100000 + k * 92160, 20000 + k * 30720);
    Post(WM_DIALER_TRAFFICTICK);
    tickOffset += 60000;
  }
  const char sep = KVMain_DecimalSeparator();
  // The bytes as counted, the rates eightfold.
  EXPECT_EQ(form->LBRcvdValue->text().toStdString(), "376480 Byte");
  EXPECT_EQ(form->LBSentValue->text().toStdString(), "112160 Byte");
  EXPECT_EQ(form->LBRcvdRateValue->text().toStdString(), std::string("12") + sep + "00 kB/s");
  EXPECT_EQ(form->LBSentRateValue->text().toStdString(), std::string("4") + sep + "00 kB/s");
  EXPECT_EQ(form->LogGraph1->Core().Newest(), 12);
  EXPECT_EQ(form->LogGraph2->Core().Newest(), -4);
  EXPECT_EQ(form->LogGraph1->ValueMax(), 8);
  EXPECT_EQ(form->LogGraph2->ValueMin(), -8);
  // The other program's line lights its lamp.
  Post(WM_DIALER_LEDTICK);
  EXPECT_EQ(form->KI_OthersLED->Part().Left(), 226);
  ResetClock();

  ASSERT_EQ(RasHangUp(static_cast<HRASCONN>(reply.GetNum("handle"))), 0u);
  Until([&] {
    ProcessMessages();
    return ctrl->GetConnectionCount() == 0;
  });
}

TEST_F(MainFormTest, ModalLoopEndsOnlyWhenTheWindowCloses) {
  Create(dmISDN);
  TDialer0190WatchSettings watch;
  watch.Load();
  watch.Activated = true;
  watch.AutoStart = false;
  watch.Save();
  ui.PushAnswer(IDNO);
  ui.PushAnswer(IDYES);
  bool openAfterNo = false;
  QTimer::singleShot(0, [&] {
    Post(WM_DIALER_QUIT);  // answered No
    openAfterNo = form->isVisible() && !form->Closed();
    Post(WM_DIALER_QUIT);  // answered Yes
  });
  // However the test goes, the loop has an end.
  bool guardFired = false;
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [&] {
    guardFired = true;
    form->Close();
  });
  guard.start(60000);
  form->ShowModal();
  EXPECT_TRUE(openAfterNo);
  EXPECT_TRUE(form->Closed());
  EXPECT_FALSE(form->isVisible());
  ASSERT_EQ(ui.Boxes().size(), 2u);
  EXPECT_EQ(ui.Boxes()[0].text, "Damit wird auch der 0190-Watch beendet. Fortfahren?");
  watch.Activated = false;
  watch.Save();

  // Hidden, shown again from the tray, then closed by the request to close
  // every form, and by WM_CLOSE.
  for (UINT msg : {WM_DIALER_CLOSEALL, WM_CLOSE}) {
    QTimer::singleShot(0, [&] {
      Post(WM_DIALER_MINIMIZE);
      EXPECT_FALSE(form->isVisible());
      tray->Form = form.get();
      tray->RestoreMainWindow();
      EXPECT_TRUE(form->isVisible());
      PostMessage(form->Handle(), msg, 0, 0);
    });
    form->ShowModal();
    EXPECT_TRUE(form->Closed()) << msg;
  }
  EXPECT_FALSE(guardFired);
}

// The request to close every form while the user sits in the options dialog
// (behind the configuration form): both close as Cancel closes them, and the
// window's loop, the program's main loop, ends.
TEST_F(MainFormTest, CloseAllClosesTheOpenOptionsDialogAndTheWindow) {
  Create(dmISDN);
  services.realForms = true;
  bool optionsShown = false;
  kalvar::test::WhenModal<TDialer_KonfigurationForm>([&](TDialer_KonfigurationForm* k) {
    kalvar::test::WhenModal<TDialer_OptionenForm>([&](TDialer_OptionenForm*) {
      optionsShown = true;
      PostMessage(form->Handle(), WM_DIALER_CLOSEALL, 0, 0);
    });
    k->Btn_ChangeOptions->click();
  });
  QTimer::singleShot(0, [&] { form->BtnOptions->OnClick(); });
  // A hang detector: what stays open is closed by hand.
  bool guardFired = false;
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [&] {
    guardFired = true;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->reject();
  });
  guard.start(60000);
  form->ShowModal();
  EXPECT_TRUE(optionsShown);
  EXPECT_FALSE(guardFired);
  EXPECT_TRUE(form->Closed());
  for (QWidget* w : QApplication::topLevelWidgets())
    EXPECT_FALSE(qobject_cast<QDialog*>(w) && w->isVisible()) << w->windowTitle().toStdString();
  // Nothing was stored: both ended as Cancel ends them.
  EXPECT_TRUE(ui.Boxes().empty());
}

// The tray's "Beenden" right after the start, before any click on the icon:
// the main window's quit runs, with the dialer watch's question.
TEST_F(MainFormTest, TrayQuitBeforeAnyClickAsksAsTheQuitButtonDoes) {
  Create(dmISDN);
  TDialer0190WatchSettings watch;
  watch.Load();
  watch.Activated = true;
  watch.AutoStart = false;
  watch.Save();
  tray->Form = form.get();
  for (int answer : {IDNO, IDYES}) {
    SCOPED_TRACE(answer);
    ui.PushAnswer(answer);
    app.tray->items[0].onClick();
    ProcessMessages();
    ASSERT_EQ(ui.Boxes().size(), 1u);
    EXPECT_EQ(ui.Boxes()[0].text, "Damit wird auch der 0190-Watch beendet. Fortfahren?");
    EXPECT_EQ(form->Closed(), answer == IDYES);
    ui.Clear();
  }
  watch.Activated = false;
  watch.Save();
}

// The skin bitmap holds a picture at every rectangle the window cuts out, and
// a button's or a lamp's states can be told apart.
TEST(MainFormSkin, EveryPartTheWindowCutsOutIsDrawn) {
  QImage skin(":/skin/kalvar_skin.png");
  ASSERT_FALSE(skin.isNull());
  skin = skin.convertToFormat(QImage::Format_RGB32);
  std::vector<QRect> parts;
  auto add = [&](std::initializer_list<int> xs, std::initializer_list<int> ys, int w, int h) {
    for (int y : ys)
      for (int x : xs) parts.emplace_back(x, y, w, h);
  };
  add({1, 15, 29}, {7, 21}, 13, 13);
  add({1, 58, 115, 172, 229}, {46, 81, 116}, 56, 34);
  add({1}, {151, 171, 191}, 21, 19);
  add({23}, {151, 171}, 49, 19);
  add({73}, {151, 171, 191, 211, 231, 251, 271, 291, 311}, 44, 19);
  add({118}, {151, 171, 191, 211, 231, 251, 271, 291, 311}, 62, 19);
  add({289}, {151, 171, 191, 211, 231, 251, 271, 291, 311}, 57, 19);
  for (int top = 151; top <= 411; top += 20) {
    parts.emplace_back(181, top, 44, 19);
    parts.emplace_back(226, top, 62, 19);
  }
  add({18, 35}, {250, 258, 266, 274, 282, 290, 298, 306}, 16, 7);
  add({1}, {364, 387, 410}, 170, 22);
  add({1, 101, 201, 301}, {440, 462, 484}, 91, 19);
  add({1}, {511}, 439, 250);
  add({1}, {768, 808, 848, 888}, 278, 27);
  add({323, 359}, {769, 811}, 29, 37);
  const QRgb unused = qRgb(255, 0, 255);
  for (const QRect& r : parts) {
    ASSERT_TRUE(skin.rect().contains(r)) << r.x() << "," << r.y();
    int blank = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) blank += skin.pixel(x, y) == unused;
    EXPECT_EQ(blank, 0) << "part at " << r.x() << "," << r.y();
  }
  auto differ = [&](QPoint a, QPoint b, QSize size) {
    return skin.copy(QRect(a, size)) != skin.copy(QRect(b, size));
  };
  for (int y : {46, 81, 116})
    for (int x : {58, 115, 172}) EXPECT_TRUE(differ({1, y}, {x, y}, {56, 34})) << x << "," << y;
  EXPECT_TRUE(differ({115, 116}, {229, 116}, {56, 34}));
  for (int x : {101, 201, 301}) EXPECT_TRUE(differ({1, 440}, {x, 440}, {91, 19}));
  EXPECT_TRUE(differ({23, 151}, {23, 171}, {49, 19}));
  EXPECT_TRUE(differ({1, 171}, {1, 191}, {21, 19}));
  EXPECT_TRUE(differ({73, 151}, {181, 151}, {44, 19}));
  EXPECT_TRUE(differ({323, 769}, {359, 769}, {29, 37}));
  EXPECT_TRUE(differ({1, 364}, {1, 387}, {170, 22}));

  EXPECT_EQ(QImage(":/skin/Logo_klein.bmp").size(), QSize(200, 156));
  EXPECT_EQ(QImage(":/icons/kalvar.png").size(), QSize(64, 64));
}

}  // namespace
