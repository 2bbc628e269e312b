/*
 * Builds the frameless main window, connects it with the dialer object and shows what that
 * reports. The constructor makes the message handle, then the controls, then the dialer, and
 * starts the timers last, since later steps use earlier ones. Button clicks call the dialer; it
 * answers through callbacks and through messages to the handle, which WndProc turns into texts,
 * lamps and graphs. One timer updates the traffic figures, a faster one moves the lamps by the
 * state last reported. ShowModal keeps the window running in a loop of its own until a close sets
 * closed_ and ends it.
 */
#include "shell/forms/kv_main_form.h"
#include "shell/forms/dialer_optionen_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QEventLoop>
#include <QGuiApplication>
#include <QIcon>
#include <QMouseEvent>
#include <QScreen>

#include "foundation/dialer_defs.h"
#include "foundation/dialer_msgs.h"
#include "foundation/dialer_sync.h"
#include "foundation/text_db_client.h"
#include "foundation/version_hdl.h"
#include "platform/kernel/kernel.h"
#include "platform/messages/messages.h"
#include "platform/ui/ui.h"
#include "shell/forms/sized_icon.h"

namespace {

const TTextDBLookup GetText(64);

constexpr int kLampTop = 183;
constexpr int kLampHeight = 19;
// The hint areas cover the lamps' wells in the display panel.
constexpr int kHintTop = 181;
// Two pixels more than a lamp above and below: 181 to 204 around 183 to 202.
constexpr int kHintHeight = 23;

// Red sits in the lowest byte: 0xFF8000 becomes red 0, green 128, blue 255.
QColor FromBGR(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// Sized in pixels, not points: the labels have fixed pixel bounds, which text scaled with the
// screen's resolution could outgrow.
QFont SmallFont(int pixels, bool bold = false) {
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setPixelSize(pixels);
  f.setBold(bold);
  return f;
}

}  // namespace

// ---------------------------------------------------------------------------

void TKV_MouseLabel::mousePressEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  if (OnMouseDown) OnMouseDown(e->button(), p.x(), p.y());
}

void TKV_MouseLabel::mouseMoveEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  if (OnMouseMove) OnMouseMove(e->button(), p.x(), p.y());
}

void TKV_MouseLabel::mouseReleaseEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  if (OnMouseUp) OnMouseUp(e->button(), p.x(), p.y());
  if (e->button() == Qt::LeftButton && rect().contains(p) && OnClick) OnClick();
}

// ---------------------------------------------------------------------------
// Creation

TKV_DialerForm::TKV_DialerForm(QWidget* Owner, TDialCtrl_Controller* Controller,
                               Log_TLogObject* DialingLog, Log_TLogObject* SetupLog,
                               TAnmeldeWizard* SignUpWizardClass, TTrenneDlg* DisconnectDlgClass,
                               TMailNotificationForm* MailForm, TDialerTrayIcon* TrayIcon,
                               TSetupImage* SetupImage, bool WatcherMode, bool AutoDialMode)
    : QWidget(Owner, Qt::Window | Qt::FramelessWindowHint),
      TrayIcon(TrayIcon),
      SetupImage(SetupImage),
      WatcherMode(WatcherMode) {
  setObjectName("TKV_DialerForm");
  setWindowTitle(QString::fromUtf8(KVMain_Caption));
  setWindowIcon(QApplication::windowIcon().isNull() ? ProgramIcon() : QApplication::windowIcon());
  setFixedSize(440, 250);
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  // The one column the background leaves free shows as the window's edge.
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(5, 10, 25));
  setPalette(pal);
  // Made before the controls and the dialer, as both are given a copy of the handle. Messages that
  // come before the dialer exists find Dialer null, which WndProc checks.
  handle_ = AllocateHWnd(
      "TKV_DialerForm",
      [this](UINT Msg, WPARAM wParam, LPARAM lParam) { return WndProc(Msg, wParam, lParam); },
      KVMain_Caption);
  CreateComponents();

  // The callbacks handed to Init below change the buttons and lamps, so CreateComponents has to
  // run first.
  Dialer = std::make_unique<TDialBas_Dialer>(DialingLog, SetupLog, Controller, SetupImage,
                                             SignUpWizardClass, DisconnectDlgClass, MailForm);
  LBStatus->setToolTip(QString::fromStdString(GetText(2)));
  SetMailLook(0);
  TDialBas_InitRecord init;
  init.OnButtons = [this](uint32_t Bits) { OnButtons(Bits); };
  init.OnState = [this](uint8_t State) { OnState(State); };
  init.OnSummary = [this](uint8_t S) { OnSummary(S); };
  init.OnFreebie = [this](bool Flag) { OnFreebie(Flag); };
  init.MainWindow = handle_;
  init.Buttons = DialBas_btConnect | DialBas_btOptions;
  init.WatcherMode = WatcherMode;
  init.AutoDialMode = AutoDialMode;
  Dialer->Init(init);
  FormCreate();
}

// Each picture is named by its top left corner alone; its size is that of Bounds. As a child of
// the window, the button is deleted with it.
TKachelGrafikButton* TKV_DialerForm::SkinButton(const char* Name, QRect Bounds, QPoint Normal,
                                                QPoint Pressed, QPoint Disabled, QPoint MouseOver) {
  auto* b = new TKachelGrafikButton(this);
  b->setObjectName(Name);
  b->setGeometry(Bounds);
  b->SetKachelServer(&KachelServer1);
  b->PartNormalX = Normal.x();
  b->PartNormalY = Normal.y();
  b->PartPressedX = Pressed.x();
  b->PartPressedY = Pressed.y();
  b->PartDisableX = Disabled.x();
  b->PartDisabley = Disabled.y();
  b->PartMouseOverX = MouseOver.x();
  b->PartMouseOverY = MouseOver.y();
  return b;
}

TKachelImage* TKV_DialerForm::SkinImage(const char* Name, QRect Part, QPoint At) {
  auto* k = new TKachelImage(this);
  k->setObjectName(Name);
  k->SetKachelServer(&KachelServer1);
  k->SetAutoSize(true);
  k->Part().SetLeft(Part.x());
  k->Part().SetTop(Part.y());
  k->Part().SetWidth(Part.width());
  k->Part().SetHeight(Part.height());
  k->move(At);
  return k;
}

QLabel* TKV_DialerForm::Label(const char* Name, QRect Bounds, const char* Hint) {
  auto* l = new QLabel(this);
  l->setObjectName(Name);
  l->setGeometry(Bounds);
  l->setFont(SmallFont(11));
  QPalette pal = l->palette();
  pal.setColor(QPalette::WindowText, QColor(205, 222, 255));
  l->setPalette(pal);
  if (Hint) l->setToolTip(QString::fromUtf8(Hint));
  return l;
}

// Comes without bounds: the turbo area gets them in CreateComponents, the other four from
// ApplyLampArrangement.
TKV_HintArea* TKV_DialerForm::HintArea(const char* Name, const char* Hint) {
  auto* l = new TKV_HintArea(this);
  l->setObjectName(Name);
  l->setToolTip(QString::fromUtf8(Hint));
  return l;
}

void TKV_DialerForm::CreateComponents() {
  // Loaded before the controls are made, because they judge by the bitmap whether they are opaque.
  // RGB32 carries no alpha channel, which that test requires. If the image can't be loaded, the
  // bitmap stays null and the skin controls paint nothing.
  QImage skin(QStringLiteral(":/skin/kalvar_skin.png"));
  KachelServer1.SetBitmap(skin.convertToFormat(QImage::Format_RGB32));

  // Dragging the background anywhere moves the window.
  KachelImageResize1 = new TKachelImageResize(this);
  KachelImageResize1->setObjectName("KachelImageResize1");
  KachelImageResize1->SetKachelServer(&KachelServer1);
  KachelImageResize1->SetResizeBorder(rbMove);
  KachelImageResize1->SetResizeBorderWidth(0);
  KachelImageResize1->ParentHandle = handle_;
  KachelImageResize1->SetAutoSize(true);
  // The background begins at (1, 511) in the skin, so window point (x, y) shows skin point (x + 1,
  // y + 511).
  KachelImageResize1->Part().SetLeft(1);
  KachelImageResize1->Part().SetTop(511);
  KachelImageResize1->Part().SetWidth(439);
  KachelImageResize1->Part().SetHeight(250);
  KachelImageResize1->move(0, 0);

  KI_Anzeige = SkinImage("KI_Anzeige", {1, 808, 278, 27}, {118, 179});

  // The graphs lie on a copy of the background, so that they blend into it.
  TileImage1 = new TTileImage(this);
  TileImage1->setObjectName("TileImage1");
  TileImage1->setGeometry(120, 34, 184, 128);
  // Cuts out exactly what lies beneath: (121, 545) in the skin, 184x128 large.
  TileImage1->SetPicture(QPixmap::fromImage(
      KachelServer1.Bitmap().copy(QRect(QPoint(1 + 120, 511 + 34), TileImage1->size()))));
  // Both graphs are 184x64. Placed at 34 and 98 they meet in the middle and fill the 128 pixels of
  // TileImage1.
  auto graph = [this](const char* Name, int Top, QColor Fg, const char* Hint) {
    auto* g = new TLogGraph(this);
    g->setObjectName(Name);
    g->SetBevel(bvNone);
    g->SetBetweenSpace(2);
    g->setGeometry(120, Top, 184, 64);
    g->SetTileImage(TileImage1);
    g->SetColorFg(Fg);
    g->SetDispUpper(false);
    g->setToolTip(QString::fromUtf8(Hint));
    return g;
  };
  // Received values grow upwards from the middle, sent ones downwards.
  LogGraph1 = graph("LogGraph1", 34, QColor(90, 230, 120),
                    "Zeigt den zeitlichen Verlauf der Menge empfangener Daten ");
  // Zero stays at the middle line; TrafficTick later replaces the outer ends, 8 and -8, by the
  // scale in force.
  LogGraph1->SetValueMin(0);
  LogGraph1->SetValueMax(8);
  LogGraph2 = graph("LogGraph2", 98, QColor(255, 170, 60),
                    "Zeigt den zeitlichen Verlauf der Menge gesendeter Daten");
  LogGraph2->SetValueMax(0);
  LogGraph2->SetValueMin(-8);
  KI_Skala_Rcvd = SkinImage("KI_Skala_Rcvd", {18, 250, 16, 7}, {101, 35});
  KI_Skala_Send = SkinImage("KI_Skala_Send", {35, 250, 16, 7}, {101, 154});

  LBRcvdValue = Label("LBRcvdValue", {312, 47, 112, 15},
                      "Zeigt die Gesamtzahl aller bisher empfangenen Byte");
  LBRcvdRateValue = Label("LBRcvdRateValue", {312, 63, 112, 15},
                          "Zeigt die momentane Empfangsgeschwindigkeit in Kilobyte pro Sekunde");
  LBSentValue =
      Label("LBSentValue", {312, 111, 112, 15}, "Zeigt die Gesamtzahl der bisher gesendeten Byte");
  LBSentRateValue = Label("LBSentRateValue", {312, 127, 112, 15},
                          "Zeigt die momentane Sendegeschwindigkeit in Kilobyte pro Sekunde");
  for (QLabel* l : {LBRcvdValue, LBSentValue}) l->setText("0 Byte");
  for (QLabel* l : {LBRcvdRateValue, LBSentRateValue}) l->setText("0 kB/s");
  for (QLabel* l : {LBRcvdValue, LBRcvdRateValue, LBSentValue, LBSentRateValue})
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  LBStatus = Label("LBStatus", {102, 213, 322, 15}, "Zeigt aktuelle Meldungen des Norlit Kalvars");
  LBUser = Label("LBUser", {102, 229, 322, 15}, "Zeigt den aktuellen Benutzer an");
  QPalette userPal = LBUser->palette();
  userPal.setColor(QPalette::WindowText, QColor(160, 185, 235));
  LBUser->setPalette(userPal);

  LBVersion = new TKV_MouseLabel(this);
  LBVersion->setObjectName("LBVersion");
  LBVersion->setGeometry(84, 5, 120, 14);
  LBVersion->setFont(SmallFont(10));
  QPalette verPal = LBVersion->palette();
  verPal.setColor(QPalette::WindowText, QColor(150, 175, 230));
  LBVersion->setPalette(verPal);
  LBVersion->setToolTip("Zeigt die Kennung der Programmversion Ihres Norlit Kalvars");
  KI_Verbindungsart = SkinImage("KI_Verbindungsart", {1, 387, 170, 22}, {232, 1});
  // Both pass the mouse to the background, shifted by the version label's
  // place, so that the window can be dragged by them as well.
  auto shifted = [this](void (TKachelImageResize::*handler)(Qt::MouseButton, int, int)) {
    // A press at (10, 4) on the label arrives at the background as (94, 9). Press and move get the
    // same shift, so it drops out of the drag distance, also for KI_Verbindungsart, which lies
    // elsewhere.
    return [this, handler](Qt::MouseButton b, int x, int y) {
      (KachelImageResize1->*handler)(b, x + LBVersion->x(), y + LBVersion->y());
    };
  };
  LBVersion->OnMouseDown = KI_Verbindungsart->OnMouseDown =
      shifted(&TKachelImageResize::ResizeMouseDown);
  LBVersion->OnMouseMove = KI_Verbindungsart->OnMouseMove =
      shifted(&TKachelImageResize::ResizeMouseMove);
  LBVersion->OnMouseUp = KI_Verbindungsart->OnMouseUp = shifted(&TKachelImageResize::ResizeMouseUp);

  KI_Turbo = SkinImage("KI_Turbo", {1, 151, 21, 19}, {130, kLampTop});
  // The places given here for this lamp and the next three hold until FormShow applies the
  // arrangement of the dialer mode; the turbo lamp stays where it is.
  KI_SoftCompression = SkinImage("KI_SoftCompression", {23, 151, 49, 19}, {154, kLampTop});
  KI_OwnLED = SkinImage("KI_OwnLED", {73, 151, 44, 19}, {211, kLampTop});
  KI_OthersLED = SkinImage("KI_OthersLED", {118, 151, 62, 19}, {263, kLampTop});
  KI_Kostenlos = SkinImage("KI_Kostenlos", {289, 151, 57, 19}, {335, kLampTop});
  LB_Turbo_Hint = HintArea("LB_Turbo_Hint", "Zeigt an, ob eine Turbo-Verbindung besteht");
  LB_Turbo_Hint->setGeometry(128, kHintTop, 25, kHintHeight);
  LB_Kompression_Hint = HintArea("LB_Kompression_Hint",
                                 "Zeigt an, ob die Software Datenkompression eingeschaltet ist");
  LB_OwnLED_Hint =
      HintArea("LB_OwnLED_Hint", "Zeigt den Status der Norlit Kalvar Internet-Verbindung");
  LB_OthersLED_Hint =
      HintArea("LB_OthersLED_Hint", "Zeigt den Status weiterer Internet-Verbindungen");
  LB_Kostenlos_Hint =
      HintArea("LB_Kostenlos_Hint", "Zeigt eine kostenlose Internet-Verbindung an (Ohne Gewähr!)");

  const char* mailHint =
      "Zeigt an, wieviele ungelesene Mails auf Ihren Mailaccounts gefunden wurden";
  // The hint area reaches a little around the mail button and acts as it.
  LB_BtnMail_Hint = new TKV_MouseLabel(this);
  LB_BtnMail_Hint->setObjectName("LB_BtnMail_Hint");
  LB_BtnMail_Hint->setGeometry(396, 167, 33, 41);
  LB_BtnMail_Hint->setToolTip(QString::fromUtf8(mailHint));
  LB_BtnMail_Hint->OnClick = [this] { BtnMailClick(); };

  BtnVerbinden =
      SkinButton("BtnVerbinden", {24, 40, 56, 34}, {115, 46}, {172, 46}, {1, 46}, {58, 46});
  BtnTrennen = SkinButton("BtnTrennen", {24, 81, 56, 34}, {115, 81}, {172, 81}, {1, 81}, {58, 81});
  BtnTurbo = SkinButton("BtnTurbo", {24, 121, 56, 34}, {115, 116}, {229, 116}, {1, 116}, {58, 116});
  BtnOptions =
      SkinButton("BtnOptions", {3, 180, 91, 19}, {101, 440}, {301, 440}, {1, 440}, {201, 440});
  BtnHelp = SkinButton("BtnHelp", {3, 202, 91, 19}, {101, 462}, {301, 462}, {1, 462}, {201, 462});
  BtnFAQ = SkinButton("BtnFAQ", {3, 224, 91, 19}, {101, 484}, {301, 484}, {1, 484}, {201, 484});
  // Normal, pressed and disabled share one picture. SetMailLook later changes the column for all
  // four and leaves the rows.
  BtnMail =
      SkinButton("BtnMail", {398, 169, 29, 37}, {323, 769}, {323, 769}, {323, 769}, {323, 811});
  BtnMinimize = SkinButton("BtnMinimize", {407, 4, 13, 13}, {1, 7}, {29, 7}, {1, 7}, {15, 7});
  EndeBtn = SkinButton("EndeBtn", {424, 4, 13, 13}, {1, 21}, {29, 21}, {1, 21}, {15, 21});
  BtnMinimize->IsMinimizeButton = true;
  BtnTrennen->SetEnabled(false);
  BtnVerbinden->setToolTip("Stellt eine Internet-Verbindung her");
  // Its hint is switched off; the text stays for screen readers.
  BtnTrennen->setAccessibleDescription("Trennt die Internet-Verbindung");
  BtnFAQ->setToolTip("Zeigt das FAQ-Archiv an");
  BtnHelp->setToolTip("Zeigt die Hilfe an");
  BtnOptions->setToolTip(QString::fromUtf8("Öffnet den Einstellungsdialog"));
  BtnTurbo->setToolTip("Schaltet in den Turbo-Modus");
  BtnMail->setToolTip(QString::fromUtf8(mailHint));

  // Dialer is null while the dialer is being destroyed, and messages still run then, so the
  // handlers that use it check first.
  BtnVerbinden->OnClick = [this] {
    if (Dialer) Dialer->Connect();
  };
  BtnTrennen->OnClick = [this] {
    if (Dialer) Dialer->Disconnect();
  };
  BtnTurbo->OnClick = [this] {
    if (Dialer) Dialer->SetTurbo(!Dialer->Turbo);
  };
  BtnMail->OnClick = [this] { BtnMailClick(); };
  BtnHelp->OnClick = [] { UI().ShowHelp(KVMain_HelpContext); };
  BtnFAQ->OnClick = [this] {
    if (Dialer) Dialer->ShowFAQ();
  };
  BtnOptions->OnClick = [this] {
    if (!Dialer) return;
    // The form is local to this click: the dialer may use the pointer only while ShowConfiguration
    // runs.
    TKV_OptionenForm options;
    Dialer->ShowConfiguration(&options, KVMain_ConfigurationCaption);
    // The connection kind may have changed.
    FormShow();
  };
  BtnMinimize->OnClick = [this] { Minimize(); };
  EndeBtn->OnClick = [this] {
    // Posted, not called, so that the question whether to quit comes up after this click has been
    // handled.
    PostMessage(handle_, WM_DIALER_QUIT, 0, 0);
    EndeBtn->ResetMouseOver();
  };

  // The counter sits on the mail button; a click on it is a click on the button.
  ST_MailCount = new QLabel(this);
  ST_MailCount->setObjectName("ST_MailCount");
  ST_MailCount->setGeometry(402, 189, 21, 13);
  ST_MailCount->setAlignment(Qt::AlignCenter);
  ST_MailCount->setFont(SmallFont(10, true));
  ST_MailCount->setAutoFillBackground(true);
  ST_MailCount->setAttribute(Qt::WA_TransparentForMouseEvents);
  // Order matters: the last one lowered lies at the bottom. Were the background lowered first, the
  // hint area would end up beneath it, hidden and without clicks.
  LB_BtnMail_Hint->lower();
  KachelImageResize1->lower();
}

void TKV_DialerForm::FormCreate() {
  const std::string version = GetFileVersionString("/proc/self/exe");
  LBVersion->setText(QString::fromStdString(" V " + version + " "));
  // Without a timer object the window still opens, but its figures and lamps stand still and
  // status texts are not cleared by time.
  if (DialerTimer) {
    TrafficTimerID = DialerTimer->AddEvent(1000, WM_DIALER_TRAFFICTICK, handle_, true, true);
    LedTimerID = DialerTimer->AddEvent(60, WM_DIALER_LEDTICK, handle_, true, true);
  }
}

TKV_DialerForm::~TKV_DialerForm() {
  // Timers go first so that no tick is sent to a window being taken apart.
  if (DialerTimer) {
    DialerTimer->RemoveEvent(TrafficTimerID);
    DialerTimer->RemoveEvent(LedTimerID);
  }
  TrafficTimerID = LedTimerID = 0;
  // A pointer to this form must not outlast it; one to another form is left alone.
  if (TrayIcon && TrayIcon->Form == static_cast<TTrayForm*>(this)) TrayIcon->Form = nullptr;
  if (Dialer) {
    Dialer->SaveState();
    // Freeing the dialer hangs up and asks about other connections, which
    // runs messages: none of them may find a dialer being destroyed.
    TDialBas_Dialer* dialer = Dialer.release();
    delete dialer;
  }
  // Last, because the dialer was given this handle and may send to it while it hangs up.
  DeallocateHWnd(handle_);
  handle_ = 0;
}

// ---------------------------------------------------------------------------
// Showing, hiding and closing

void TKV_DialerForm::ShowModal() {
  // Reset before showing. A Close that comes before exec() can't end a loop not yet running, so it
  // is caught by the check of closed_ instead.
  closed_ = false;
  ShowAndBringToFront();
  QEventLoop loop;
  loop_ = &loop;
  QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &loop,
                   &QEventLoop::quit);
  // The loop also ends when the application quits (and returns at once when
  // it is already quitting).
  if (!closed_) loop.exec();
  // The loop is a local variable; a later Close must not reach for it.
  loop_ = nullptr;
}

void TKV_DialerForm::ShowAndBringToFront() {
  // A hidden window gets no leave events, so a mouse-over left from before would still show.
  BtnMinimize->ResetMouseOver();
  EndeBtn->ResetMouseOver();
  show();
  raise();
  activateWindow();
}

void TKV_DialerForm::Close() {
  // The loop is ended by the first Close. QWidget::close then runs closeEvent, which sets the same
  // flag; asking the loop to quit again changes nothing.
  if (!closed_) {
    closed_ = true;
    if (loop_) loop_->quit();
  }
  QWidget::close();
}

void TKV_DialerForm::closeEvent(QCloseEvent* e) {
  // Closed from outside (the window manager, the application's end): the
  // same as WM_CLOSE.
  closed_ = true;
  if (loop_) loop_->quit();
  e->accept();
}

void TKV_DialerForm::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Spontaneous show events come from the window system, as when an iconified window is restored;
  // the layout is set only when the program shows the window.
  if (!e->spontaneous()) FormShow();
}

bool TKV_DialerForm::BtnMailClick() {
  if (Dialer) Dialer->ShowMailWindow();
  return true;
}

void TKV_DialerForm::Minimize() {
  BtnMinimize->ResetMouseOver();
  // Lets the button repaint without its mouse-over before the window goes. Hidden is not closed:
  // the loop of ShowModal keeps running, and ShowAndBringToFront brings the window back.
  ProcessMessages();
  hide();
}

// reject() hides a dialog and lets its exec() return once control is back in that loop, so all
// nested dialogs can be told in one pass and then unwind from the innermost outwards.
void TKV_DialerForm::CloseOpenDialogs() {
  // The dialogs opened from this window (the configuration form, the options
  // dialog behind it, a box either shows) run their modal loops inside this
  // window's: while one stays open, neither the window nor the program can
  // end. Each ends as its Cancel or close button would end it.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible()) dialog->reject();
}

void TKV_DialerForm::Quit() {
  // A no leaves everything as it is. Only this way out asks; WM_CLOSE and WM_DIALER_CLOSEALL close
  // at once.
  if (!KVMain_ConfirmQuit(handle_)) return;
  Close();
  EndeBtn->ResetMouseOver();
}

// ---------------------------------------------------------------------------
// Layout

void TKV_DialerForm::FormShow() {
  // Runs when the program shows the window and after the options dialog, because the mode may
  // differ then. The buttons keep their column and move only up or down.
  const TKV_MainLayout& l = KVMain_Layout(GlobalDialerMode);
  BtnVerbinden->move(BtnVerbinden->x(), l.VerbindenTop);
  BtnTrennen->move(BtnTrennen->x(), l.TrennenTop);
  BtnTurbo->setVisible(l.TurboButton);
  // With the button hidden the user could no longer switch turbo off here, so it is switched off
  // for them.
  if (!l.TurboButton && Dialer) Dialer->SetTurbo(false);
  KI_Verbindungsart->Part().SetTop(l.VerbindungsartTop);
  ApplyLampArrangement(l.Lamps);
}

void TKV_DialerForm::ApplyLampArrangement(const TKV_LampArrangement& a) {
  // LedTick reads this value back to learn which arrangement is in force, so each arrangement it
  // swaps between needs its own AnzeigeTop.
  KI_Anzeige->Part().SetTop(a.AnzeigeTop);
  KI_Turbo->setVisible(a.TurboLamp);
  LB_Turbo_Hint->setVisible(a.TurboLamp);
  const struct {
    QLabel* hint;
    TKachelImage* lamp;
    const TKV_LampPlace& place;
  } lamps[] = {{LB_Kompression_Hint, KI_SoftCompression, a.Kompression},
               {LB_OwnLED_Hint, KI_OwnLED, a.OwnLED},
               {LB_OthersLED_Hint, KI_OthersLED, a.OthersLED},
               {LB_Kostenlos_Hint, KI_Kostenlos, a.Kostenlos}};
  for (const auto& l : lamps) {
    l.lamp->move(l.place.LampLeft, kLampTop);
    // The hint area reaches as far beyond the lamp on the right as on the left.
    const int margin = l.place.LampLeft - l.place.HintLeft;
    // Say the lamp is 49 wide at 154 and its hint begins at 152: the margin is 2 and the hint 49 +
    // 4 = 53 wide, ending at 205, two past the lamp's end at 203. A margin of 0 or less adds
    // nothing.
    const int width = l.lamp->width() + (margin > 0 ? 2 * margin : 0);
    l.hint->setGeometry(l.place.HintLeft, kHintTop, width, kHintHeight);
    l.lamp->setVisible(l.place.Visible);
    l.hint->setVisible(l.place.Visible);
  }
}

// ---------------------------------------------------------------------------
// What the dialer object reports

void TKV_DialerForm::OnButtons(uint32_t Bits) {
  const TKV_ButtonStates s = KVMain_ButtonStates(Bits);
  BtnVerbinden->SetEnabled(s.Verbinden);
  BtnTrennen->SetEnabled(s.Trennen);
  BtnTurbo->SetEnabled(s.Turbo);
  BtnOptions->SetEnabled(s.Options);
  BtnHelp->SetEnabled(s.Help);
  BtnFAQ->SetEnabled(s.FAQ);
  BtnTurbo->SetSelected(s.TurboSelected);
}

void TKV_DialerForm::OnState(uint8_t State) {
  // Kept for the next LedTick. The call below empties the graphs on each report, whether or not
  // turbo changed.
  OwnState = State;
  SetTurboActive(State == DialCon_csConnectedTurbo);
}

void TKV_DialerForm::ScaleLabels(int Value) {
  const int top = KVMain_ScaleLabelTop(Value);
  KI_Skala_Rcvd->Part().SetTop(top);
  KI_Skala_Send->Part().SetTop(top);
}

void TKV_DialerForm::SetTurboActive(bool Active) {
  // A new scale starts from an empty graph.
  const int n = LogGraph1->width() / LogGraph1->BetweenSpace() + 1;
  for (int i = 0; i < n; ++i) {
    LogGraph1->AddValue(0);
    LogGraph2->AddValue(0);
  }
  // On DSL only the graphs are emptied; the scale pictures and TurboActive keep their values.
  if (GlobalDialerMode == dmDSL) return;
  ScaleLabels(Active ? 16 : 8);
  TurboActive = Active;
}

void TKV_DialerForm::SetStatusText(const std::string& Text) {
  // Status has to hear of the text as well, because its Tick decides when the label is cleared.
  Status.Set(Text);
  LBStatus->setText(QString::fromStdString(Text));
}

void TKV_DialerForm::SetMailLook(int32_t Count) {
  const TKV_MailLook look = KVMain_MailLook(Count);
  BtnMail->PartNormalX = BtnMail->PartPressedX = BtnMail->PartDisableX = BtnMail->PartMouseOverX =
      look.PartX;
  // The part fields are plain numbers that tell nobody of a change, unlike TKachelPart, so the
  // repaint is asked for here.
  BtnMail->update();
  QPalette pal = ST_MailCount->palette();
  pal.setColor(QPalette::Window, FromBGR(look.Color));
  pal.setColor(QPalette::WindowText, FromBGR(look.TextColor));
  ST_MailCount->setPalette(pal);
  ST_MailCount->setText(QString::fromStdString(look.Text));
}

void TKV_DialerForm::MailState(WPARAM State, LPARAM Count) {
  const int32_t count = static_cast<int32_t>(Count);
  SetMailLook(count);
  // Puts the plain count in place of the text SetMailLook chose.
  ST_MailCount->setText(QString::number(count));
  if (State == 1) SetStatusText(KVMain_MailArrived);
  if (TrayIcon) {
    if (count != 0)
      TrayIcon->UseMailIcons();
    else
      TrayIcon->UseNormalIcons();
  }
}

void TKV_DialerForm::TrafficTick() {
  // Before the dialer check, so that texts run out without a dialer as well.
  if (Status.Tick()) LBStatus->clear();
  if (!Dialer) return;
  DialCon_TTrafficSample sample;
  // Once a second: a line that has just dropped may fail its counters, and
  // that is neither worth a box nor may it leave the message loop. The tick
  // then shows no traffic; the drop itself comes with the state messages.
  try {
    Dialer->GetTrafficTotals(sample);
  } catch (const std::exception&) {
    // The failed call may have filled part of the sample, so it is cleared as a whole.
    sample = DialCon_TTrafficSample{};
  }
  const TKV_TrafficView v = KVMain_TrafficView(
      sample, TrafficMultiplier, GlobalDialerMode, BtnTurbo->Selected(),
      [this](const DialCon_TTrafficSample& s, uint8_t& recv, uint8_t& send) {
        Dialer->AdaptTrafficScale(s, recv, send);
      },
      GlobalSpeedDown, GlobalSpeedUp, KVMain_DecimalSeparator());
  LBRcvdValue->setText(QString::fromStdString(v.RcvdValue));
  LBSentValue->setText(QString::fromStdString(v.SentValue));
  LBRcvdRateValue->setText(QString::fromStdString(v.RcvdRateValue));
  LBSentRateValue->setText(QString::fromStdString(v.SentRateValue));
  // The range is set before the new values go in, so that they are not first drawn on the old
  // scale.
  LogGraph1->SetValueMax(v.RcvdMax);
  LogGraph2->SetValueMin(v.SentMin);
  KI_Skala_Rcvd->Part().SetTop(v.ScaleRcvdTop);
  KI_Skala_Send->Part().SetTop(v.ScaleSendTop);
  // Added on failed ticks too, so the graph moves on by one step a second; 184 pixels at two a
  // step show about 92 seconds.
  LogGraph1->AddValue(v.RcvdSample);
  LogGraph2->AddValue(v.SentSample);
}

void TKV_DialerForm::LedTick() {
  const TKV_LampParts p = KVMain_Animation.Tick(OwnState, Summary, TurboActive, Freebie);
  KI_OwnLED->Part().SetLeft(p.Own.X);
  KI_OwnLED->Part().SetTop(p.Own.Y);
  KI_OthersLED->Part().SetLeft(p.Others.X);
  KI_OthersLED->Part().SetTop(p.Others.Y);
  KI_Turbo->Part().SetTop(p.TurboTop);
  if (GlobalDialerMode == dmDSL) {
    const TKV_LampArrangement& want =
        p.FreeArrangement ? KVMain_DSLFreeArrangement() : KVMain_Layout(dmDSL).Lamps;
    // The arrangements are told apart by AnzeigeTop; without this test all lamps would be placed
    // anew on each tick.
    if (KI_Anzeige->Part().Top() != want.AnzeigeTop) ApplyLampArrangement(want);
  }
  KI_Kostenlos->Part().SetTop(p.FreeTop);
}

// ---------------------------------------------------------------------------
// Messages

LRESULT TKV_DialerForm::WndProc(UINT Msg, WPARAM wParam, LPARAM lParam) {
  // The text messages carry no text: each is a signal to fetch it from the dialer. Without a
  // dialer it stays empty, and an empty text is shown.
  std::string text;
  switch (Msg) {
    case WM_DIALER_STATUS:
      if (Dialer) Dialer->GetStatusText(text);
      SetStatusText(text);
      return 0;
    case WM_DIALER_CONNSTATUS:
      if (Dialer) Dialer->GetConnectionStatusText(text);
      SetStatusText(text);
      return 0;
    case WM_DIALER_USERNAME:
      if (Dialer) Dialer->GetUserName(text);
      LBUser->setText(QString::fromStdString("User: " + text));
      return 0;
    case WM_DIALER_ONLINESTATUS:
      if (Dialer) Dialer->GetOnlineStatusText(text);
      Status.SetOnline(text);
      LBStatus->setText(QString::fromStdString(text));
      return 0;
    case WM_DIALER_TRAFFICTICK: TrafficTick(); return 0;
    case WM_DIALER_LEDTICK: LedTick(); return 0;
    case WM_DIALER_COMPRESSION:
      // wParam tells whether the compression is off.
      KI_SoftCompression->Part().SetTop(wParam == 0 ? KVMain_CompressionLit : KVMain_LampDark);
      return 0;
    case WM_DIALER_DELAYEDMIN: {
      // Waits a little over five seconds while messages are served, so the window stays usable.
      // The unsigned difference holds when the tick counter wraps: from 0xFFFFFF00 to 0x100 gives
      // 512.
      const DWORD start = GetTickCount();
      while (!closed_ && GetTickCount() - start <= 5000)
        WaitServingMessages([this] { return closed_; }, 20, true);
      if (!closed_) Minimize();
      return 0;
    }
    case WM_DIALER_MINIMIZE: Minimize(); return 0;
    case WM_DIALER_CLOSEALL:
      CloseOpenDialogs();
      Close();
      EndeBtn->ResetMouseOver();
      return 0;
    case WM_DIALER_MAILSTATE: MailState(wParam, lParam); return 0;
    case WM_DIALER_QUIT: Quit(); return 0;
    case WM_CLOSE: Close(); return 0;
    default: return 0;
  }
}
