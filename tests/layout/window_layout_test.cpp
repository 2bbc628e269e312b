// Every window the program can show, opened as the program opens it, at its
// own size with the installed fonts, and checked as a person would look at
// it: every control whole and inside its window, nothing overlapping, every
// text readable, every tab reachable, every list at least two lines high;
// dialogs over their owner, those that stay on top not covering each other,
// fixed-border dialogs without a maximize button. A new window joins the
// list kWindows below.
//
// With KALVAR_LAYOUT_PICTURES=DIR every window (and every page of its page
// controls) is also saved as DIR/<window>.png, taken from the screen, so that
// it shows what a person sees (scripts/pictures.sh runs it on Xvfb).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QInputDialog>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <QWindow>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "../foundation/forms/qt_test_app.h"
#include "engine/dialer_dev_options.h"
#include "engine/dialer_ras_connector.h"
#include "engine/forms/dev_opt_form.h"
#include "engine/forms/dialer_all_connections_unit.h"
#include "engine/forms/dialer_common_settings_form.h"
#include "engine/forms/dialer_dev_opt_dialog.h"
#include "engine/forms/dialer_ras_connector.h"
#include "engine/forms/kv_auto_start_form.h"
#include "foundation/forms/passwd_dlg_unit.h"
#include "foundation/path_help.h"
#include "layout/layout_check.h"
#include "mail/forms/dialer_choose_mail_server_form_unit.h"
#include "mail/forms/dialer_mail_form_unit.h"
#include "mail/forms/dialer_mail_konto_edit_form_unit.h"
#include "platform/ui/qt/qt_user_interface.h"
#include "services/forms/faq_dlg.h"
#include "services/forms/idle_disconnect_dlg.h"
#include "services/forms/kv_anmelde_wizard.h"
#include "services/forms/kv_log_form.h"
#include "services/forms/kv_sys_config_wizard.h"
#include "services/forms/protocol_file_ui_send_form.h"
#include "services/forms/sys_check_form.h"
#include "services/forms/udm_kleiner_dlg.h"
#include "shell/dialer_basis.h"
#include "shell/forms/dialer_konfiguration_form.h"
#include "shell/forms/dialer_optionen_form.h"
#include "shell/forms/dialer_show_options.h"
#include "shell/forms/kv_main_form.h"
#include "shell/forms/kv_splash_screen.h"
#include "shell/forms/kv_trenne_dlg.h"
#include "shell/forms/options_test_support.h"
#include "shell/forms/umwahl_dlg.h"
#include "shell/shell_fakes.h"
#include "support/modal_dialog.h"
#include "watch/forms/null190_watch_bad_number_in_future_dlg.h"
#include "watch/forms/null190_watch_common_yes_no_dlg.h"
#include "watch/forms/null190_watch_idle_disconnect_dlg.h"
#include "watch/forms/null190_watch_info_dlg.h"
#include "watch/forms/null190_watch_new_custom_default_dialer_dlg.h"

namespace {

using kalvar::test::LayoutCheck;
using kalvar::test::ModalGuard;
using kalvar::test::WhenModal;

// What a window promises beyond its controls.
struct Promise {
  QSize size;                // its client size; invalid: whatever its layout needs
  bool atLeast = false;      // size is the least it may have
  bool fixed = false;        // a fixed border: no maximize button, no resizing
  bool onTop = false;        // stays on top of other windows
  QWidget* owner = nullptr;  // opens over this window
  std::vector<std::pair<QString, QString>> overlaps;  // intended overlays

  Promise& Size(int W, int H) {
    size = {W, H};
    return *this;
  }
  Promise& AtLeast(int W, int H) {
    size = {W, H};
    atLeast = true;
    return *this;
  }
  Promise& Fixed() {
    fixed = true;
    return *this;
  }
  Promise& OnTop() {
    onTop = true;
    return *this;
  }
  Promise& Over(QWidget* Owner) {
    owner = Owner;
    return *this;
  }
};

class WindowLayoutTest;

struct WindowCase {
  const char* Name;
  std::function<void(WindowLayoutTest&)> Open;
};

void PrintTo(const WindowCase& Case, std::ostream* Out) { *Out << Case.Name; }

// The fixture runs one window: a controller on its own kalvar-rasd, the
// device options' factories, a dialer object for the options run.
class WindowLayoutTest : public kalvar::test::ControllerTest,
                         public ::testing::WithParamInterface<WindowCase> {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    SetDialCtrlDevOptDialogFactory(&devOptDialog);
    SetRASOptionsFormFactory(&rasOptionsForm);
    // The device panels come from the connector, made before the factory was there.
    ctrl.reset();
    ctrl = std::make_unique<TDialCtrl_Controller>(&log, nullptr);
    dialer = std::make_unique<TDialBas_Dialer>(&log, &log, ctrl.get(), nullptr, nullptr, nullptr,
                                               nullptr);
    if (QScreen* s = QGuiApplication::primaryScreen()) screen = s->availableGeometry();
    // The program's small logo, which several dialogs show at their left.
    const std::string logo = GetProgramFileName("Logo_klein.bmp");
    if (!QFile::exists(QString::fromStdString(logo)))
      QFile::copy(QStringLiteral(KALVAR_BIN_DIR "/Logo_klein.bmp"), QString::fromStdString(logo));
  }
  void TearDown() override {
    dialer.reset();
    SetRASOptionsFormFactory(nullptr);
    SetDialCtrlDevOptDialogFactory(nullptr);
    ControllerTest::TearDown();
  }

 public:
  using ControllerTest::ctrl;
  using ControllerTest::log;
  using ControllerTest::pump;
  using ControllerTest::ui;
  using ControllerTest::Until;

  // Waits until Window is on the screen, then checks it against Promised.
  void Inspect(const QString& Name, QWidget* Window, const Promise& Promised = {}) {
    ++inspected;
    QElapsedTimer t;
    t.start();
    while (Window->isVisible() && Window->windowHandle() && !Window->windowHandle()->isExposed() &&
           t.elapsed() < 10000)
      QApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(Window->isVisible()) << Name.toStdString() << " closed before it was seen";
    QApplication::processEvents();
    QStringList faults = LayoutCheck(Promised.overlaps).Check(Window);
    const QRect frame = Window->frameGeometry();
    const bool sizeKept = Promised.atLeast ? Window->width() >= Promised.size.width() &&
                                                 Window->height() >= Promised.size.height()
                                           : Window->size() == Promised.size;
    if (Promised.size.isValid() && !sizeKept)
      faults << QStringLiteral("window is %1x%2, not %3x%4")
                    .arg(Window->width())
                    .arg(Window->height())
                    .arg(Promised.size.width())
                    .arg(Promised.size.height());
    const Qt::WindowFlags flags = Window->windowFlags();
    if (Promised.fixed) {
      if (!(flags & Qt::CustomizeWindowHint) || (flags & Qt::WindowMaximizeButtonHint))
        faults << QStringLiteral("a fixed-border window offers a maximize button");
      if (Window->minimumSize() != Window->maximumSize())
        faults << QStringLiteral("a fixed-border window can be resized");
    }
    if (Promised.onTop && !(flags & Qt::WindowStaysOnTopHint))
      faults << QStringLiteral("does not stay on top");
    // Centred over its owner, give or take what the screen's edge takes off.
    auto centredOver = [&](const QRect& owner) {
      const QPoint d = frame.center() - owner.center();
      return std::abs(d.x()) <= owner.width() / 8 && std::abs(d.y()) <= owner.height() / 8;
    };
    if (Promised.owner && !centredOver(Promised.owner->window()->frameGeometry()))
      faults << QStringLiteral("opens at %1, not over its owner at %2")
                    .arg(kalvar::test::Rect(frame),
                         kalvar::test::Rect(Promised.owner->window()->frameGeometry()));
    if (!screen.isEmpty() && !screen.contains(frame))
      faults << QStringLiteral("lies outside the screen (%1)").arg(kalvar::test::Rect(frame));
    if (!(flags & Qt::FramelessWindowHint) && !Window->windowTitle().isEmpty()) {
      // A window manager's title bar keeps about 100 px for its icon and buttons.
      const int need = QFontMetrics(QApplication::font("QMdiSubWindowTitleBar"))
                           .horizontalAdvance(Window->windowTitle()) +
                       100;
      if (Window->width() < need)
        faults << QStringLiteral("title \"%1\" needs a window %2 px wide, has %3")
                      .arg(Window->windowTitle())
                      .arg(need)
                      .arg(Window->width());
    }
    for (const QString& f : faults) this->faults << Name + QStringLiteral(": ") + f;
    Picture(Name, Window);
  }

  // Checks the next modal dialog of type T once it is up, lets Then act
  // (nothing: it is ended), while Run runs.
  template <class T>
  void InspectModal(const QString& Name, const std::function<void()>& Run,
                    std::function<Promise(T*)> Promised = {}, std::function<void(T*)> Then = {}) {
    ModalGuard guard;
    bool seen = false;
    WhenModal<T>([&](T* d) {
      seen = true;
      Inspect(Name, d, Promised ? Promised(d) : Promise{});
      if (Then) Then(d);
      if (d->isVisible()) d->done(kalvar::test::kModalGuardResult);
    });
    Run();
    EXPECT_TRUE(seen) << Name.toStdString() << " did not come up";
  }

  // Shows a window of its own, checks it, hides it.
  void InspectShown(const QString& Name, QWidget* Window, const Promise& Promised = {}) {
    Window->show();
    Inspect(Name, Window, Promised);
    Window->hide();
  }

  std::unique_ptr<TDialBas_Dialer> dialer;
  TDevOptFormDialogFactory devOptDialog;
  TRASOptionsFormMaker rasOptionsForm;
  QRect screen;
  QStringList faults;
  int inspected = 0;

 private:
  // The window as the screen shows it, with every page of its page controls.
  void Picture(const QString& Name, QWidget* Window) {
    const QString dir = qEnvironmentVariable("KALVAR_LAYOUT_PICTURES");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    auto grab = [&](const QString& file) {
      // The window system needs a moment to show what was painted.
      for (int i = 0; i < 10; ++i) {
        QApplication::processEvents();
        QThread::msleep(20);
      }
      const QRect r = Window->frameGeometry();
      QScreen* s = Window->screen();
      s->grabWindow(0, r.x(), r.y(), r.width(), r.height())
          .save(dir + QLatin1Char('/') + file + ".png");
    };
    grab(Name);
    for (QTabWidget* tabs : Window->findChildren<QTabWidget*>()) {
      if (!tabs->isVisible() || tabs->count() < 2) continue;
      const int shown = tabs->currentIndex();
      for (int i = 0; i < tabs->count(); ++i) {
        if (i == shown) continue;
        tabs->setCurrentIndex(i);
        grab(QStringLiteral("%1-%2").arg(Name).arg(i + 1));
      }
      tabs->setCurrentIndex(shown);
    }
  }
};

QString Q(const char* s) { return QString::fromUtf8(s); }

// A connection of another program, as the disconnect chooser lists it.
void Inject(const char* Entry, const char* Device) {
  RasdMessage reply;
  ASSERT_EQ(
      RasdControl("inject", {{"entry", Entry}, {"number", "0301234"}, {"device", Device}}, &reply),
      0u);
}

void DeviceOptions(WindowLayoutTest& t, TDialerMode Mode, const char* Name) {
  GlobalDialerMode = Mode;
  t.InspectModal<TDevOptForm>(Q(Name), [&] { t.ctrl->ShowDeviceOptions(); });
}

TSysInfo SomeProblems() {
  TSysInfo i;
  i.WindowsVersion = "5.1";
  i.IEVersion = "6.0";
  i.WinInetOK = i.DevicesOK = true;
  i.DeviceReport = {"--- Überprüfung der Verbindungsgeräte ---", " ", "ISDN ok"};
  return i;
}

// An FAQ dialog that does not start its download, so it stays up.
class IdleFAQDlg : public TFAQDlg {
 public:
  using TFAQDlg::TFAQDlg;

 protected:
  void Shown() override {}
};

// Opens the options, shows the page Tab and clicks its button Button: the
// dialog T that comes up opens over the options.
template <class T>
void OpenFromOptionsPage(WindowLayoutTest& t, const QString& Tab, const QString& Button,
                         const char* Name) {
  TKV_OptionenForm options;
  ModalGuard guard;
  bool opened = false;
  WhenModal<TKV_OptionenForm>([&](TKV_OptionenForm* d) {
    opened = true;
    QWidget* sheet = nullptr;
    for (int i = 0; i < d->PageControl1->count(); ++i)
      if (d->PageControl1->tabText(i) == Tab) sheet = d->PageControl1->widget(i);
    QPushButton* button = nullptr;
    if (sheet) {
      d->PageControl1->setCurrentWidget(sheet);
      for (QPushButton* b : sheet->findChildren<QPushButton*>())
        if (b->text().remove('&') == Button) button = b;
    }
    EXPECT_NE(button, nullptr) << Tab.toStdString() << ": " << Button.toStdString();
    if (button)
      t.InspectModal<T>(
          Q(Name), [&] { button->click(); }, [d](T*) { return Promise().Over(d); });
    d->done(kalvar::test::kModalGuardResult);
  });
  ShowDialerOptions(*t.dialer, &options);
  EXPECT_TRUE(opened) << "the options did not come up";
}

const std::vector<WindowCase> kWindows = {
    {"MainWindow",
     [](WindowLayoutTest& t) {
       kalvar::test::FakeApplication app;
       TDialerTrayIcon tray(app);
       TKV_DialerForm form(nullptr, t.ctrl.get(), &t.log, &t.log, nullptr, nullptr, nullptr, &tray,
                           nullptr, false, false);
       // The skin: pictures under the controls, and the hint areas that carry
       // the lamps' and the mail button's tool tips, laid over them.
       Promise skin;
       skin.overlaps = {{"KachelImageResize1", "*"},
                        {"TileImage1", "LogGraph*"},
                        {"KI_Anzeige", "*"},
                        {"*_Hint", "*"},
                        {"BtnMail", "ST_MailCount"}};
       t.InspectShown(Q("MainWindow"), &form, skin);
     }},
    {"SignUpWizard",
     [](WindowLayoutTest& t) {
       TKVAnmeldeWizard w(&t.log, t.ctrl.get());
       t.InspectShown(Q("SignUpWizard"), &w);
     }},
    {"SysConfigWizard",
     [](WindowLayoutTest& t) {
       TKVSysConfigWizard w(nullptr, &t.log, t.ctrl.get());
       t.InspectShown(Q("SysConfigWizard"), &w);
     }},
    {"SysCheckReport",
     [](WindowLayoutTest& t) {
       t.InspectModal<TSysCheckForm>(Q("SysCheckReport"),
                                     [] { TSysCheckForm::ShowModal(0, SomeProblems(), nullptr); });
     }},
    {"Configuration",
     [](WindowLayoutTest& t) {
       TKV_OptionenForm options;
       t.InspectModal<TDialer_KonfigurationForm>(
           Q("Configuration"),
           [&] { ShowDialerConfiguration(*t.dialer, &options, "Norlit Kalvar Konfiguration"); },
           [](TDialer_KonfigurationForm*) { return Promise().Size(470, 458).Fixed(); });
     }},
    {"Options",
     [](WindowLayoutTest& t) {
       TKV_OptionenForm options;
       t.InspectModal<TKV_OptionenForm>(
           Q("Options"), [&] { ShowDialerOptions(*t.dialer, &options); },
           // The seven tab titles and the pages need more than the stored size
           // in the fonts installed here.
           [](TKV_OptionenForm*) { return Promise().AtLeast(592, 373).Fixed(); },
           [](TKV_OptionenForm* d) {
             EXPECT_EQ(d->PageControl1->count(), 7) << "every page of the options is lent";
           });
     }},
    {"AutoStartEntry",
     [](WindowLayoutTest& t) {
       OpenFromOptionsPage<TKV_AutoStartForm>(t, "Autostart", "Neu", "AutoStartEntry");
     }},
    {"MailAccountEditorFromOptions",
     [](WindowLayoutTest& t) {
       OpenFromOptionsPage<TMailKontoEditForm>(t, "E-Mail", "Neu", "MailAccountEditorFromOptions");
     }},
    {"DeviceOptionsISDN",
     [](WindowLayoutTest& t) { DeviceOptions(t, dmISDN, "DeviceOptionsISDN"); }},
    {"DeviceOptionsModem",
     [](WindowLayoutTest& t) { DeviceOptions(t, dmAnalog, "DeviceOptionsModem"); }},
    {"DeviceOptionsDSL", [](WindowLayoutTest& t) { DeviceOptions(t, dmDSL, "DeviceOptionsDSL"); }},
    {"UpdateOptional",
     [](WindowLayoutTest& t) {
       TUpdateDialogParams p;
       p.ProgramName = "Norlit Kalvar";
       p.Status = 4;
       TUDM_KleinerDlg d(p, nullptr);
       t.InspectShown(Q("UpdateOptional"), &d, Promise().Fixed().OnTop());
     }},
    {"UpdateCompulsory",
     [](WindowLayoutTest& t) {
       TUpdateDialogParams p;
       p.ProgramName = "Norlit Kalvar";
       p.Status = 5;
       TUDM_KleinerDlg d(p, nullptr);
       t.InspectShown(Q("UpdateCompulsory"), &d, Promise().Fixed().OnTop());
     }},
    {"FAQ",
     [](WindowLayoutTest& t) {
       TFAQDialogParams p;
       p.Country = "DE";
       IdleFAQDlg d(p);
       t.InspectShown(Q("FAQ"), &d, Promise().Fixed());
     }},
    {"Log",
     [](WindowLayoutTest& t) {
       const std::string file = kalvar::test::MakeTempDir("log") + "/Dialing.log";
       kalvar::test::WriteFile(file,
                               "Programmversion: 1.0.0.0\n18.12.2026 02:00:00 Verbindung wird "
                               "aufgebaut über ISDN-Adapter\n");
       t.InspectModal<TKV_LogForm>(Q("Log"), [&] { TKV_LogForm::ShowLogFile(nullptr, file); });
     }},
    {"IdleDisconnect",
     [](WindowLayoutTest& t) {
       t.InspectModal<TIdleDisconnectDlg>(Q("IdleDisconnect"), [] {
         TIdleDisconnectDlg::Execute(nullptr,
                                     "Die Verbindung war 10 Minuten lang ohne Datenverkehr.");
       });
     }},
    {"DisconnectChooser",
     [](WindowLayoutTest& t) {
       Inject("Fremd", "Standardmodem");
       Inject("Norlit Kalvar Internet", "ISDN-Adapter");
       t.Until([&] {
         ProcessMessages();
         return t.ctrl->GetConnectionCount() == 2;
       });
       t.InspectModal<TAllConnsForm>(Q("DisconnectChooser"), [&] {
         TAllConnsForm::Execute(nullptr, t.ctrl->Connections.get());
       });
     }},
    {"Redial",
     [](WindowLayoutTest& t) {
       t.InspectModal<TUmwahlDlg>(
           Q("Redial"), [] { TUmwahlDlg().exec(); },
           [](TUmwahlDlg*) { return Promise().Size(365, 184).Fixed().OnTop(); });
     }},
    {"RedialUnderWatchDialogs",
     [](WindowLayoutTest& t) {
       // A watch dialog that comes up while the re-dial question is open,
       // and a second one over the first: none covers another.
       t.InspectModal<TUmwahlDlg>(
           Q("RedialUnderWatchDialogs"), [] { TUmwahlDlg().exec(); }, {},
           [&](TUmwahlDlg* redial) {
             t.InspectModal<TNull190WatchInfoDlg>(
                 Q("WatchInfoOverRedial"),
                 [] {
                   TNull190WatchInfoDlg::Execute(
                       nullptr,
                       "Verbindung mit der kritischen Nummer:\r'019012345'\rwurde getrennt!");
                 },
                 {},
                 [&](TNull190WatchInfoDlg* info) {
                   t.InspectModal<TNull190WatchCommonYesNoDlg>(
                       Q("WatchQuestionOverInfo"),
                       [] {
                         TNull190WatchCommonYesNoDlg::Execute(
                             nullptr, "Es wurde ein neuer Telefonbucheintrag 'X'\rgefunden!", "Ja",
                             "Nein");
                       },
                       {},
                       [&](TNull190WatchCommonYesNoDlg* question) {
                         const QRect r = redial->frameGeometry(), i = info->frameGeometry(),
                                     q = question->frameGeometry();
                         EXPECT_FALSE(i.intersects(r))
                             << "the watch's note covers the re-dial question";
                         EXPECT_FALSE(q.intersects(r))
                             << "the watch's question covers the re-dial question";
                         EXPECT_FALSE(q.intersects(i)) << "the watch's question covers its note";
                       });
                 });
           });
     }},
    {"Disconnecting",
     [](WindowLayoutTest& t) {
       // Without the message pump the dialog waits for its hang-up and stays.
       t.pump.reset();
       {
         TKVTrenneDlgForm d(nullptr, nullptr);
         t.InspectShown(Q("Disconnecting"), &d, Promise().Size(258, 45).Fixed());
       }
       t.pump = std::make_unique<QtMessagePump>();
     }},
    {"Splash",
     [](WindowLayoutTest& t) {
       TKVSplashScreenForm s;
       t.InspectShown(Q("Splash"), &s, Promise().Size(208, 163));
     }},
    {"Password",
     [](WindowLayoutTest& t) {
       t.InspectModal<TPasswortDlg>(Q("Password"),
                                    [] { ShowPasswortDlg("kunde1", "Norlit Kalvar"); });
     }},
    {"MailPopUp",
     [](WindowLayoutTest& t) {
       TDialer_MailForm f;
       t.InspectShown(Q("MailPopUp"), &f);
     }},
    {"MailAccountEditor",
     [](WindowLayoutTest& t) {
       // A new account after "manuelle Konfiguration" was chosen as its provider.
       TMailServerAccount a;
       a.Name = "manuelle Konfiguration";
       t.InspectModal<TMailKontoEditForm>(Q("MailAccountEditor"),
                                          [&] { TMailKontoEditForm::Execute(nullptr, a); });
     }},
    {"MailServerChooser",
     [](WindowLayoutTest& t) {
       t.InspectModal<TDialer_ChooseMailserverForm>(Q("MailServerChooser"), [] {
         TDialer_ChooseMailserverForm::Execute(
             nullptr, "Mailserver auswählen", "Bitte wählen Sie Ihren Mailserver aus:",
             {"Norlit Mail (POP3)", "Norlit Mail (IMAP)", "Manuelle Konfiguration"});
       });
     }},
    {"ProtocolSend",
     [](WindowLayoutTest& t) {
       TProtocolFileUISendForm f;
       t.InspectShown(Q("ProtocolSend"), &f);
     }},
    {"WatchInfo",
     [](WindowLayoutTest& t) {
       t.InspectModal<TNull190WatchInfoDlg>(
           Q("WatchInfo"),
           [] {
             TNull190WatchInfoDlg::Execute(
                 nullptr,
                 "Verbindung mit der kritischen Nummer:\r'019012345'\rwurde "
                 "getrennt und aus dem Telefonbuch gelöscht!");
           },
           [](TNull190WatchInfoDlg*) { return Promise().Fixed().OnTop(); });
     }},
    {"WatchQuestion",
     [](WindowLayoutTest& t) {
       t.InspectModal<TNull190WatchCommonYesNoDlg>(
           Q("WatchQuestion"),
           [] {
             TNull190WatchCommonYesNoDlg::Execute(nullptr,
                                                  "Es wurde der Telefonbucheintrag \"Gratis & "
                                                  "Schnell\"\rmit der verdächtigen Nummer "
                                                  "\"019012345\" gefunden!\r\rMöchten Sie den "
                                                  "Eintrag löschen,\roder die Nummer in die "
                                                  "Liste mit unkritischen Nummern aufnehmen?",
                                                  "löschen", "unkritisch");
           },
           [](TNull190WatchCommonYesNoDlg*) { return Promise().Fixed().OnTop(); });
     }},
    {"WatchCountdown",
     [](WindowLayoutTest& t) {
       t.InspectModal<TNull190WatchIdleDisconnectDlg>(
           Q("WatchCountdown"),
           [] { TNull190WatchIdleDisconnectDlg::Execute(nullptr, "019012345"); },
           [](TNull190WatchIdleDisconnectDlg*) { return Promise().Fixed().OnTop(); },
           [](TNull190WatchIdleDisconnectDlg* d) {
             // It keeps its size while it counts down to one digit.
             const QSize before = d->size();
             for (int i = 0; i < 15; ++i) d->Timer1Timer();
             QApplication::processEvents();
             EXPECT_EQ(d->size(), before) << "the countdown changes the dialog's size";
           });
     }},
    {"WatchBadNumber",
     [](WindowLayoutTest& t) {
       bool del = false;
       t.InspectModal<TNull190WatchBadNumberInFutureDlg>(
           Q("WatchBadNumber"),
           [&] {
             TNull190WatchBadNumberInFutureDlg::Execute(nullptr, "019012345", del,
                                                        "Gratis Internet Zugang");
           },
           [](TNull190WatchBadNumberInFutureDlg*) { return Promise().Fixed().OnTop(); });
     }},
    {"WatchNewDefault",
     [](WindowLayoutTest& t) {
       std::string chosen;
       t.InspectModal<TNull190WatchNewCustomDefaultDialerDlg>(
           Q("WatchNewDefault"),
           [&] {
             TNull190WatchNewCustomDefaultDialerDlg::Execute(
                 nullptr, "Gratis Internet Zugang", chosen,
                 {"Norlit Kalvar", "Gratis Internet Zugang", "T-Online"}, "Norlit Kalvar");
           },
           [](TNull190WatchNewCustomDefaultDialerDlg*) { return Promise().Fixed().OnTop(); });
     }},
    {"WatchAddNumber",
     [](WindowLayoutTest& t) {
       // The watch page's "Hinzufügen..." asks through the program's input box.
       QtUserInterface qt;
       SetUI(&qt);
       t.InspectModal<QInputDialog>(Q("WatchAddNumber"), [&] {
         std::string value;
         UI().InputQuery("Liste verdächtiger Nummern erweitern...", "Neue Nummer:", value, false);
       });
       SetUI(&t.ui);
     }},
};

TEST_P(WindowLayoutTest, IsWholeAndReadable) {
  GetParam().Open(*this);
  EXPECT_GT(inspected, 0) << "no window came up";
  EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Windows, WindowLayoutTest, ::testing::ValuesIn(kWindows),
                         [](const ::testing::TestParamInfo<WindowCase>& info) {
                           return std::string(info.param.Name);
                         });

}  // namespace
