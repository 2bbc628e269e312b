// The rules of the main dialer window without any widget: where its buttons
// and lamps go for each connection kind, which skin pictures the lamps show as
// the animation ticks, what the traffic tick writes into the labels and the
// graphs, how the mail counter looks, which buttons the dialer object's bits
// enable, and whether the user may quit. The window in forms/kv_main_form.h
// only applies what these say.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "engine/dialer_connection.h"
#include "foundation/dialer_defs.h"
#include "platform/win_types.h"
#include "shell/kachel_grafik.h"

// ---------------------------------------------------------------------------
// Layout by connection kind

// A lamp and the transparent hint area over it (window lefts).
struct TKV_LampPlace {
  int HintLeft = 0;
  int LampLeft = 0;
  bool Visible = true;
};

// The lamps' row: the display panel's skin part (its top) and where each lamp
// stands. The Turbo lamp has a fixed place and is only shown or hidden.
struct TKV_LampArrangement {
  int AnzeigeTop = 0;
  bool TurboLamp = false;
  TKV_LampPlace Kompression;
  TKV_LampPlace OwnLED;
  TKV_LampPlace OthersLED;
  TKV_LampPlace Kostenlos;
};

struct TKV_MainLayout {
  int VerbindenTop = 0;
  int TrennenTop = 0;
  // A hidden Turbo button also switches Turbo off: only ISDN bundles channels.
  bool TurboButton = false;
  // The connection-kind banner's skin part top.
  int VerbindungsartTop = 0;
  TKV_LampArrangement Lamps;
};

const TKV_MainLayout& KVMain_Layout(TDialerMode Mode);
// On DSL the lamps move aside while a connection is free of charge, so that
// the free lamp finds room.
const TKV_LampArrangement& KVMain_DSLFreeArrangement();

// ---------------------------------------------------------------------------
// Lamp animation

// Skin part tops of the lamps' pictures.
constexpr int KVMain_LampDark = 151;
constexpr int KVMain_CompressionLit = 171;
constexpr int KVMain_TurboBlinkOn = 171;
constexpr int KVMain_TurboBlinkOff = 191;
// Skin part lefts of the own and the other connections' lamp: the dark and
// dialing pictures, and the pictures of a connection that is up.
constexpr int KVMain_OwnLeft = 73;
constexpr int KVMain_OwnConnectedLeft = 181;
constexpr int KVMain_OthersLeft = 118;
constexpr int KVMain_OthersConnectedLeft = 226;

extern const int KVMain_ConnectingFrames[8];
extern const int KVMain_DisconnectingFrames[8];
extern const int KVMain_ConnectedFrames[14];
extern const int KVMain_FreeFrames[8];

// What the lamps show after one tick: skin part corners, and on DSL the
// arrangement the lamps' row wants.
struct TKV_LampParts {
  TKachelPoint Own;
  TKachelPoint Others;
  int TurboTop = KVMain_LampDark;
  int FreeTop = KVMain_LampDark;
  bool FreeArrangement = false;
};

// The counters behind the lamps. The window ticks one of these every 60 ms.
class TKV_LampAnimation {
 public:
  // OwnState: the own connection's state (1 connecting, 2 and 3 connected,
  // 4 disconnecting, else dark); Summary: the other connections (0 none,
  // 1 connected, 2 dialing, 3 disconnecting).
  TKV_LampParts Tick(uint8_t OwnState, uint8_t Summary, bool TurboActive, bool Freebie);

  int TickCount = 0;
  int EightStep = 0;
  int FourteenStep = 0;
  int BlinkCount = 0;
  bool Blink = false;
  int FreeCount = 0;
  int FreeStep = 0;
};

// The window's animation: one for the program, as only one window runs it.
extern TKV_LampAnimation KVMain_Animation;

// ---------------------------------------------------------------------------
// Traffic tick

// The status line: a message stays 25 seconds. The online handler's running
// texts are shown within that time and do not start it again.
struct TKV_StatusLine {
  std::string Text;
  int32_t StatusAge = 0;

  // A status of the dialer object, the connection or the mail check.
  void Set(const std::string& T) {
    Text = T;
    StatusAge = 0;
  }
  // A status of the online handler.
  void SetOnline(const std::string& T) { Text = T; }
  // One second more; true when the line was emptied now.
  bool Tick();
};

// The platform's fixed format: Value rounded to Precision significant digits
// and to Digits decimals, written with Digits decimals and Separator; a value
// with more integer digits than Precision is written in scientific form.
std::string KVMain_FloatToStrFixed(double Value, int Precision, int Digits, char Separator);
// The system's decimal separator (the locale's).
char KVMain_DecimalSeparator();

// The skin part top of the scale label for a graph limit (8, 16, 24, 48, 96,
// 128, 256, 384); 0 for any other value.
int KVMain_ScaleLabelTop(int Value);

// What one traffic tick shows.
struct TKV_TrafficView {
  std::string RcvdValue, SentValue;          // "N Byte"
  std::string RcvdRateValue, SentRateValue;  // "12,00 kB/s"
  int RcvdMax = 8;                           // LogGraph1.ValueMax
  int SentMin = -8;                          // LogGraph2.ValueMin
  int ScaleRcvdTop = 250;                    // KI_Skala_Rcvd part top
  int ScaleSendTop = 250;                    // KI_Skala_Send part top
  int64_t RcvdSample = 0;                    // LogGraph1's new value
  int64_t SentSample = 0;                    // LogGraph2's new value (not above 0)
};

// Steps the DSL scale levels (0..3, indexes into RecvLevels and SendLevels)
// by a sample whose rates are already multiplied: the dialer object's
// AdaptTrafficScale.
using TKV_AdaptScale = std::function<void(const DialCon_TTrafficSample& Sample, uint8_t& RecvLevel,
                                          uint8_t& SendLevel)>;

// Sample as the controller sums it up, rates in kB/s before the multiplier.
// On DSL the levels are stepped through AdaptScale and give the graphs'
// limits; elsewhere the Turbo button's state does.
TKV_TrafficView KVMain_TrafficView(DialCon_TTrafficSample Sample, int32_t Multiplier,
                                   TDialerMode Mode, bool TurboSelected,
                                   const TKV_AdaptScale& AdaptScale, uint8_t& RecvLevel,
                                   uint8_t& SendLevel, char Separator);

// ---------------------------------------------------------------------------
// Mail counter, buttons, quit

// The mail counter's look; colours are the platform's BGR values.
struct TKV_MailLook {
  int PartX = 323;  // the x of all four pictures of the mail button
  uint32_t Color = 0xDDF2FF;
  uint32_t TextColor = 0xD9D9D9;
  std::string Text = "0";
};
TKV_MailLook KVMain_MailLook(int32_t Count);

constexpr char KVMain_MailArrived[] = "Sie haben E-Mails erhalten!";

struct TKV_ButtonStates {
  bool Verbinden = false, Trennen = false, Turbo = false;
  bool Options = false, Help = false, FAQ = false;
  bool TurboSelected = false;
  bool operator==(const TKV_ButtonStates&) const = default;
};
TKV_ButtonStates KVMain_ButtonStates(uint32_t Bits);

// Quitting also ends the dialer watch that runs inside this program: while it
// is activated the user is asked first. True when the window may close.
bool KVMain_ConfirmQuit(HWND Owner);

// The window's and the configuration form's captions.
constexpr char KVMain_Caption[] = "Norlit Kalvar";
constexpr char KVMain_ConfigurationCaption[] = "Norlit Kalvar Konfiguration";
// The help context of the main window.
constexpr int KVMain_HelpContext = 1;
