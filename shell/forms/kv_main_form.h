// The main dialer window: a borderless window drawn from the skin bitmap,
// with the buttons to connect, disconnect, switch Turbo, open the options,
// the help and the FAQ, the status line, the account, the byte counters and
// rates, two traffic graphs, the lamps and the mail counter. It owns the
// dialer object, shows what the dialer object and the controller report, and
// its modal loop is the program's main loop.
#pragma once
#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "shell/dialer_basis.h"
#include "shell/forms/kachel_grafik.h"
#include "shell/forms/log_graph.h"
#include "shell/forms/tile_image.h"
#include "shell/kv_application.h"
#include "shell/kv_main_form.h"

class QEventLoop;

// A label that reports its mouse, so that it can pass it on or act as a
// button.
class TKV_MouseLabel : public QLabel {
 public:
  using QLabel::QLabel;
  TKachelMouseEvent OnMouseDown;
  TKachelMouseEvent OnMouseMove;
  TKachelMouseEvent OnMouseUp;
  TKachelNotifyEvent OnClick;

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
};

// An area over the skin that only carries a hint: it has nothing to draw, so
// that the lamps under it repaint without it.
class TKV_HintArea : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  void paintEvent(QPaintEvent*) override {}
};

class TKV_DialerForm : public QWidget, public TKV_MainWindow {
 public:
  TKV_DialerForm(QWidget* Owner, TDialCtrl_Controller* Controller, Log_TLogObject* DialingLog,
                 Log_TLogObject* SetupLog, TAnmeldeWizard* SignUpWizardClass,
                 TTrenneDlg* DisconnectDlgClass, TMailNotificationForm* MailForm,
                 TDialerTrayIcon* TrayIcon, TSetupImage* SetupImage, bool WatcherMode,
                 bool AutoDialMode);
  ~TKV_DialerForm() override;
  TKV_DialerForm(const TKV_DialerForm&) = delete;
  TKV_DialerForm& operator=(const TKV_DialerForm&) = delete;

  // Shows the window and returns once it has closed (by its quit button,
  // WM_CLOSE, WM_DIALER_CLOSEALL or the application's end). Hiding it (the
  // minimise button) keeps the loop running: the tray brings it back.
  void ShowModal() override;
  // The platform window that receives the window's messages.
  HWND Handle() const override { return handle_; }
  void ShowAndBringToFront() override;
  bool BtnMailClick() override;

  // Closes the window; a running modal loop ends.
  void Close();
  bool Closed() const { return closed_; }

  LRESULT WndProc(UINT Msg, WPARAM wParam, LPARAM lParam);

  // The layout by the program's connection kind.
  void FormShow();
  void SetTurboActive(bool Active);

  // The dialer object; nullptr once its destruction has begun.
  std::unique_ptr<TDialBas_Dialer> Dialer;
  TDialerTrayIcon* TrayIcon;
  TSetupImage* SetupImage;
  int32_t TrafficTimerID = 0;
  int32_t LedTimerID = 0;
  uint8_t OwnState = 0;
  uint8_t Summary = 0;
  TKV_StatusLine Status;
  bool WatcherMode;
  bool TurboActive = false;
  bool Freebie = false;

  TKachelServer KachelServer1;
  TKachelImageResize* KachelImageResize1;
  TKachelImage* KI_Anzeige;
  TTileImage* TileImage1;
  QLabel *LBStatus, *LBUser;
  QLabel *LBRcvdValue, *LBRcvdRateValue, *LBSentValue, *LBSentRateValue;
  TLogGraph *LogGraph1, *LogGraph2;
  TKachelImage *KI_Skala_Rcvd, *KI_Skala_Send;
  TKV_MouseLabel* LBVersion;
  TKachelImage* KI_Verbindungsart;
  TKachelImage *KI_Turbo, *KI_SoftCompression, *KI_OwnLED, *KI_OthersLED, *KI_Kostenlos;
  TKV_HintArea *LB_Turbo_Hint, *LB_Kompression_Hint, *LB_OwnLED_Hint, *LB_OthersLED_Hint,
      *LB_Kostenlos_Hint;
  TKV_MouseLabel* LB_BtnMail_Hint;
  TKachelGrafikButton *BtnVerbinden, *BtnTrennen, *BtnTurbo, *BtnOptions, *BtnHelp, *BtnFAQ,
      *BtnMail, *BtnMinimize, *EndeBtn;
  QLabel* ST_MailCount;

  // The callbacks the dialer object is given.
  void OnButtons(uint32_t Bits);
  void OnState(uint8_t State);
  void OnSummary(uint8_t S) { Summary = S; }
  void OnFreebie(bool Flag) { Freebie = Flag; }

  // What the messages run.
  void TrafficTick();
  void LedTick();
  void MailState(WPARAM State, LPARAM Count);
  void Quit();
  void Minimize();
  // WM_DIALER_CLOSEALL: every dialog the program shows is closed with its
  // cancelling answer.
  void CloseOpenDialogs();

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void CreateComponents();
  void FormCreate();
  void ApplyLampArrangement(const TKV_LampArrangement& Lamps);
  void SetMailLook(int32_t Count);
  void SetStatusText(const std::string& Text);
  void ScaleLabels(int Value);
  TKachelGrafikButton* SkinButton(const char* Name, QRect Bounds, QPoint Normal, QPoint Pressed,
                                  QPoint Disabled, QPoint MouseOver);
  TKachelImage* SkinImage(const char* Name, QRect Part, QPoint At);
  QLabel* Label(const char* Name, QRect Bounds, const char* Hint);
  TKV_HintArea* HintArea(const char* Name, const char* Hint);

  HWND handle_ = 0;
  bool closed_ = false;
  QPointer<QEventLoop> loop_;
};
