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
#include "engine/dialer_dev_options.h"
#include "engine/dialer_ras_connector.h"
#include "engine/dialer_settings.h"
#include "engine/forms/dev_opt_form.h"
#include "engine/forms/dialer_dev_opt_dialog.h"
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
  // Configure may change the connector's stored settings before the window
  // comes.
  void Create(TDialerMode mode,
              const std::function<void(DialCon_TRASConnector&)>& configure = nullptr) {
    GlobalDialerMode = mode;
    ctrl = std::make_unique<TDialCtrl_Controller>(&log, nullptr);
    auto* ras = static_cast<DialCon_TRASConnector*>(ctrl->Connector);
    ras->ModemDevice = "Standardmodem";
    if (configure) configure(*ras);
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

// The window's own ticks first come one interval after it opens: the lamp
// after 60 ms, the traffic tick after a second, not both at the first tick.
TEST_F(MainFormTest, ItsTicksFirstComeOneIntervalAfterItOpens) {
  DWORD now = 100000;
  SetClock({[&now] { return now; }, nullptr});
  CreateDialerTimer(false);
  Create(dmISDN);
  struct Row {
    const char* name;
    int32_t id;
    DWORD interval;
  };
  for (const Row& r :
       {Row{"lamp", form->LedTimerID, 60}, Row{"traffic", form->TrafficTimerID, 1000}}) {
    SCOPED_TRACE(r.name);
    TDialerTimerCustomEvent* event = DialerTimer->FindEvent(r.id);
    ASSERT_NE(event, nullptr);
    now = 100000;
    EXPECT_FALSE(event->Due());
    now = 100000 + r.interval - 10;
    EXPECT_FALSE(event->Due());
    now = 100000 + r.interval + 10;
    EXPECT_TRUE(event->Due());
  }
  ResetClock();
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

// The online handler as far as the window reads it: its status text.
class StatusOnlineHandler : public TDialBas_OnlineHandler {
 public:
  void SwitchToOnline(const TDialBas_OnlineData&) override {}
  void SwitchToOffline() override {}
  void OpenStartPage() override {}
  void StartAutoStartPrograms() override {}
  void GetStatusText(std::string& Text) override {
    Text = "Prüfe Versionskennung der FAQ-Datei...";
  }
};

// Each message of the window against what it changes: the status line and its
// age, the account, the compression lamp, and whether the window stays shown.
TEST_F(MainFormTest, MessagesChangeWhatTheWindowShows) {
  Create(dmISDN);
  form->Dialer->StatusText = "Einwahl wird vorbereitet...";
  form->Dialer->CurrentUser = std::make_unique<RASDef_TRASUser>();
  form->Dialer->CurrentUser->ID = "kunde1";
  form->Dialer->OnlineHandler = std::make_unique<StatusOnlineHandler>();
  // Every look at the tick is a second later: a wait for some seconds ends at once.
  DWORD tick = 1000;
  SetClock({[&tick] { return tick += 1000; }, nullptr});
  struct Case {
    const char* name;
    UINT msg;
    WPARAM w;
    int32_t ageBefore;
    std::string status;  // what the status line shows afterwards
    int32_t age;         // the status line's age afterwards
    int compressionTop;  // KI_SoftCompression's part top afterwards
    bool visible;
  };
  const std::string old = "alte Meldung";
  const Case cases[] = {
      {"dialer status", WM_DIALER_STATUS, 0, 7, "Einwahl wird vorbereitet...", 0, 151, true},
      // No own connection: its status text is empty, and it is shown so.
      {"connection status", WM_DIALER_CONNSTATUS, 0, 7, "", 0, 151, true},
      {"online status keeps the age", WM_DIALER_ONLINESTATUS, 0, 7,
       "Prüfe Versionskennung der FAQ-Datei...", 7, 151, true},
      {"account", WM_DIALER_USERNAME, 0, 7, old, 7, 151, true},
      {"compression on", WM_DIALER_COMPRESSION, 0, 7, old, 7, 171, true},
      {"compression off", WM_DIALER_COMPRESSION, 1, 7, old, 7, 151, true},
      {"traffic tick, status young", WM_DIALER_TRAFFICTICK, 0, 23, old, 24, 151, true},
      {"traffic tick, status 25 s old", WM_DIALER_TRAFFICTICK, 0, 24, "", 0, 151, true},
      {"minimise", WM_DIALER_MINIMIZE, 0, 7, old, 7, 151, false},
      {"minimise after a while", WM_DIALER_DELAYEDMIN, 0, 7, old, 7, 151, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form->show();
    form->KI_SoftCompression->Part().SetTop(151);
    form->LBStatus->setText(QString::fromStdString(old));
    form->Status.Text = old;
    form->Status.StatusAge = c.ageBefore;
    form->LBUser->clear();
    Post(c.msg, c.w);
    EXPECT_EQ(form->LBStatus->text().toStdString(), c.status);
    EXPECT_EQ(form->Status.StatusAge, c.age);
    EXPECT_EQ(form->KI_SoftCompression->Part().Top(), c.compressionTop);
    EXPECT_EQ(form->isVisible(), c.visible);
    EXPECT_FALSE(form->Closed());
    EXPECT_EQ(form->LBUser->text().toStdString(),
              c.msg == WM_DIALER_USERNAME ? "User: kunde1" : "");
  }
  ResetClock();
}

// The own connection's state: on ISDN state 3 (Turbo) makes the lamp blink and
// the graphs use the Turbo scale; on DSL the scale is the traffic's own.
TEST_F(MainFormTest, OwnStateSwitchesTheTurboLampAndScale) {
  const struct {
    TDialerMode mode;
    uint8_t state;
    bool turboActive;
    int scaleTop;
  } cases[] = {
      {dmISDN, DialCon_csConnectedTurbo, true, 258},
      {dmISDN, DialCon_csConnected, false, 250},
      {dmAnalog, DialCon_csConnecting, false, 250},
      {dmDSL, DialCon_csConnectedTurbo, false, 250},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.state));
    form.reset();
    ctrl.reset();
    Create(c.mode);
    form->LogGraph1->AddValue(5);
    form->OnState(c.state);
    EXPECT_EQ(form->OwnState, c.state);
    EXPECT_EQ(form->TurboActive, c.turboActive);
    EXPECT_EQ(form->KI_Skala_Rcvd->Part().Top(), c.scaleTop);
    EXPECT_EQ(form->KI_Skala_Send->Part().Top(), c.scaleTop);
    // A new state starts the graphs afresh.
    EXPECT_EQ(form->LogGraph1->Core().Newest(), 0);
  }
}

// The compression lamp shows what the chosen device dials with, from the
// window's first moment on.
TEST_F(MainFormTest, CompressionLampShowsTheDevicesCompression) {
  const struct {
    TDialerMode mode;
    bool isdnCompression, analogCompression;
    int top;
  } cases[] = {{dmISDN, true, false, 171},
               {dmISDN, false, true, 151},
               {dmAnalog, false, true, 171},
               {dmAnalog, true, false, 151}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + (c.isdnCompression ? " isdn" : "") +
                 (c.analogCompression ? " analog" : ""));
    form.reset();
    ctrl.reset();
    Create(c.mode, [&](DialCon_TRASConnector& ras) {
      ras.ISDNSoftCompression = c.isdnCompression;
      ras.AnalogSoftCompression = c.analogCompression;
    });
    ProcessMessages();
    EXPECT_EQ(form->KI_SoftCompression->Part().Top(), c.top);
  }
}

// "Verbindungskonfiguration ändern" in the configuration form, with the
// program's device options dialog: Cancel changes nothing; OK on another kind
// stores that kind and the device choice, the form names the new kind, and
// the main window takes the kind's layout and its device's compression.
TEST_F(MainFormTest, KindButtonStoresTheKindAndTheWindowFollows) {
  TDevOptFormDialogFactory devOptions;
  SetDialCtrlDevOptDialogFactory(&devOptions);
  Create(dmISDN, [](DialCon_TRASConnector& ras) {
    ras.ISDN1Device = "ISDN-Adapter";
    ras.ISDNSoftCompression = true;
    ras.AnalogSoftCompression = false;
  });
  services.realForms = true;
  form->show();
  ProcessMessages();
  ASSERT_EQ(form->KI_SoftCompression->Part().Top(), 171);
  form->BtnTurbo->OnClick();
  ASSERT_TRUE(form->Dialer->Turbo);

  for (const bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "OK" : "Abbrechen");
    const std::string before = kalvar::test::ExportRegistry();
    std::string kindBefore, kindAfter;
    int32_t chosenShown = -2;
    kalvar::test::WhenModal<TDialer_KonfigurationForm>([&](TDialer_KonfigurationForm* k) {
      kindBefore = k->ED_Verbindungsart->text().toStdString();
      kalvar::test::WhenModal<TDevOptForm>([&](TDevOptForm* d) {
        chosenShown = d->GetChosenConnector();
        d->Combo_DialerMode->setCurrentIndex(dmAnalog);
        emit d->Combo_DialerMode->activated(dmAnalog);
        (ok ? d->BtnOk : d->BtnCancel)->click();
      });
      k->Btn_ChangeVerbindungsart->click();
      kindAfter = k->ED_Verbindungsart->text().toStdString();
      // Closed by its window: the form itself stores nothing.
      k->reject();
    });
    form->BtnOptions->OnClick();
    ProcessMessages();
    EXPECT_EQ(chosenShown, 0);
    EXPECT_EQ(kindBefore, "ISDN Verbindung");
    TDialerInternalSettings internal;
    internal.Load();
    if (!ok) {
      EXPECT_EQ(kindAfter, "ISDN Verbindung");
      EXPECT_EQ(kalvar::test::ExportRegistry(), before);
      EXPECT_EQ(GlobalDialerMode, dmISDN);
      EXPECT_TRUE(Shown(form->BtnTurbo));
      EXPECT_TRUE(form->Dialer->Turbo);
      EXPECT_EQ(form->KI_SoftCompression->Part().Top(), 171);
      continue;
    }
    EXPECT_EQ(kindAfter, "Analoge Modemverbindung");
    EXPECT_EQ(GlobalDialerMode, dmAnalog);
    EXPECT_EQ(internal.GlobalDialerMode, dmAnalog);
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(cDialDef_BasicPath() + "\\devices", false));
    std::string chosen;
    ctrl->Connector->GetName(chosen);
    EXPECT_EQ(reg.ReadString("ActualConClass"), chosen);
    EXPECT_FALSE(chosen.empty());
    reg.CloseKey();
    EXPECT_FALSE(Shown(form->BtnTurbo));
    EXPECT_FALSE(form->Dialer->Turbo);
    EXPECT_EQ(form->KI_Verbindungsart->Part().Top(), 364);
    EXPECT_EQ(form->KI_Anzeige->Part().Top(), 768);
    EXPECT_EQ(form->BtnVerbinden->y(), 47);
    EXPECT_TRUE(Shown(form->KI_SoftCompression));
    EXPECT_EQ(form->KI_SoftCompression->x(), 124);
    // The modem dials without compression.
    EXPECT_EQ(form->KI_SoftCompression->Part().Top(), 151);
  }
  SetDialCtrlDevOptDialogFactory(nullptr);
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
