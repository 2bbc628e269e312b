/*
 * Works out what the main window shows, from plain values and without touching a widget. Most
 * functions turn their arguments into a small struct that the window applies. What lasts between
 * ticks is kept in the animation's counters, the status line's age and the DSL scale levels that
 * the caller passes by reference. KVMain_ConfirmQuit stands apart: it loads settings and may open
 * a box.
 */
#include "shell/kv_main_form.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/dialer_settings.h"
#include "foundation/text_db_client.h"
#include "platform/ui/ui.h"
#include "shell/log_graph.h"

namespace {

const TTextDBLookup GetText(64);

// Rows by TDialerMode: ISDN, analogue modem, DSL. Each lamp: hint left, lamp
// left, shown.
// clang-format off
const TKV_MainLayout kLayouts[3] = {
    {40, 81, true, 387, {808, true, {152, 154, true}, {207, 211, true}, {259, 263, true}, {329, 335, true}}},
    {47, 97, false, 364, {768, false, {122, 124, true}, {186, 190, true}, {248, 252, true}, {326, 332, true}}},
    {47, 97, false, 410, {888, false, {152, 154, false}, {161, 165, true}, {291, 295, true}, {329, 335, false}}},
};

// Against the DSL row above, the own lamp moves from 165 to 146 and the others' lamp from 295 to
// 244, and the free lamp appears at 335.
const TKV_LampArrangement kDSLFree = {
    848, false, {152, 154, false}, {161, 146, true}, {291, 244, true}, {329, 335, true}};
// clang-format on

struct ScaleLabel {
  int value, top;
};
// Each limit that KVMain_TrafficView can choose needs a row here, or its label gets the top 0.
const ScaleLabel kScaleLabels[] = {{8, 250},  {16, 258},  {24, 266},  {48, 274},
                                   {96, 282}, {128, 290}, {256, 298}, {384, 306}};

}  // namespace

const TKV_MainLayout& KVMain_Layout(TDialerMode Mode) {
  // A mode beyond the table falls back to the ISDN row instead of reading past the end.
  return kLayouts[Mode <= dmDSL ? Mode : dmISDN];
}

const TKV_LampArrangement& KVMain_DSLFreeArrangement() { return kDSLFree; }

// ---------------------------------------------------------------------------
// Lamp animation

const int KVMain_ConnectingFrames[8] = {171, 191, 211, 231, 251, 271, 291, 311};
const int KVMain_DisconnectingFrames[8] = {311, 291, 271, 251, 231, 211, 191, 171};
const int KVMain_ConnectedFrames[14] = {151, 171, 191, 211, 231, 251, 271,
                                        291, 311, 331, 351, 371, 391, 411};
// The first picture is also the last, so 171 stands for two steps in a row when the cycle wraps.
const int KVMain_FreeFrames[8] = {171, 191, 211, 231, 251, 271, 291, 171};

TKV_LampAnimation KVMain_Animation;

// Own and others' pictures are taken before their counters advance, the Turbo and free ones after.
// At 60 ms a tick, the eight-step pictures change every 240 ms and the fourteen-step ones every
// tick, a full round in 840 ms.
TKV_LampParts TKV_LampAnimation::Tick(uint8_t OwnState, uint8_t Summary, bool TurboActive,
                                      bool Freebie) {
  TKV_LampParts p;
  switch (OwnState) {
    case 1: p.Own = {KVMain_OwnLeft, KVMain_ConnectingFrames[EightStep]}; break;
    case 2:
    case 3: p.Own = {KVMain_OwnConnectedLeft, KVMain_ConnectedFrames[FourteenStep]}; break;
    case 4: p.Own = {KVMain_OwnLeft, KVMain_DisconnectingFrames[EightStep]}; break;
    default: p.Own = {KVMain_OwnLeft, KVMain_LampDark}; break;
  }
  switch (Summary) {
    case 1: p.Others = {KVMain_OthersConnectedLeft, KVMain_ConnectedFrames[FourteenStep]}; break;
    case 2: p.Others = {KVMain_OthersLeft, KVMain_ConnectingFrames[EightStep]}; break;
    case 3: p.Others = {KVMain_OthersLeft, KVMain_DisconnectingFrames[EightStep]}; break;
    default: p.Others = {KVMain_OthersLeft, KVMain_LampDark}; break;
  }
  if (++TickCount >= 4) {
    TickCount = 0;
    EightStep = (EightStep + 1) % 8;
  }
  FourteenStep = (FourteenStep + 1) % 14;

  if (TurboActive) {
    // Toggles on every seventh tick, about 420 ms. The counter rests while Turbo is off, and
    // TurboTop then keeps its dark default.
    if (++BlinkCount > 6) {
      BlinkCount = 0;
      Blink = !Blink;
    }
    p.TurboTop = Blink ? KVMain_TurboBlinkOn : KVMain_TurboBlinkOff;
  }

  p.FreeArrangement = Freebie;
  if (Freebie) {
    if (++FreeCount >= 3) {
      FreeCount = 0;
      FreeStep = (FreeStep + 1) % 8;
    }
    p.FreeTop = KVMain_FreeFrames[FreeStep];
  }
  return p;
}

// ---------------------------------------------------------------------------
// Traffic tick

bool TKV_StatusLine::Tick() {
  // A text from SetOnline at age 20 is cleared five ticks later, as it does not reset the age. The
  // age also runs while the line is empty.
  if (++StatusAge < 25) return false;
  StatusAge = 0;
  Text.clear();
  return true;
}

namespace {

// The general form of the fixed format's fall-back: the significant digits
// without trailing zeros and an exponent of at least MinExpDigits digits.
std::string Scientific(bool negative, const std::string& digits, int exponent, int minExpDigits,
                       char separator) {
  // Needs at least one digit. For 1234.5 with precision 3 and two decimals it gets "123" and
  // exponent 4 and gives "1,23E03" with a comma.
  std::string mantissa = digits;
  while (mantissa.size() > 1 && mantissa.back() == '0') mantissa.pop_back();
  std::string out = negative ? "-" : "";
  out += mantissa[0];
  if (mantissa.size() > 1) out += separator + mantissa.substr(1);
  const int e = exponent - 1;
  std::string exp = std::to_string(std::abs(e));
  while (static_cast<int>(exp.size()) < minExpDigits) exp.insert(0, "0");
  out += "E";
  if (e < 0) out += "-";
  return out + exp;
}

}  // namespace

std::string KVMain_FloatToStrFixed(double Value, int Precision, int Digits, char Separator) {
  if (!std::isfinite(Value)) return std::isnan(Value) ? "NAN" : (Value < 0 ? "-INF" : "INF");
  if (Precision < 1) Precision = 1;
  if (Digits < 0) Digits = 0;
  // The exact decimal digits of the value: d.ddd...e±x. The first digit left
  // out decides the rounding (halves away from zero, as the platform rounds
  // its decimal digits).
  char buf[128];
  // The value is taken apart as text, so ties are judged on the stored binary value: 2.675 is held
  // slightly below that and gives 2.67. Only digits are collected, so the locale's point does not
  // matter.
  std::snprintf(buf, sizeof buf, "%.60e", std::fabs(Value));
  std::string all;
  const char* p = buf;
  for (; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') all += *p;
  int exponent = (*p == 'e' ? std::atoi(p + 1) : 0) + 1;  // digits before the point
  const bool negative = std::signbit(Value);
  std::string digits;
  if (all.find_first_not_of('0') != std::string::npos) {
    // The stricter of the two limits wins: 45.67 with precision 3 keeps "457" and reads "45,70". A
    // negative count, as for 0.0004 with two decimals, keeps nothing and gives zero.
    const int keep = std::min(Precision, exponent + Digits);
    if (keep >= 0) {
      digits = all.substr(0, std::min(all.size(), static_cast<size_t>(keep)));
      if (static_cast<size_t>(keep) < all.size() && all[static_cast<size_t>(keep)] >= '5') {
        // Carries through nines. 9.999 becomes "000", gets a 1 in front and one more integer
        // digit, and reads "10,00". With nothing kept, 0.006 goes the same way to "0,01".
        int i = keep - 1;
        for (; i >= 0 && digits[static_cast<size_t>(i)] == '9'; --i)
          digits[static_cast<size_t>(i)] = '0';
        if (i >= 0) {
          ++digits[static_cast<size_t>(i)];
        } else {
          digits.insert(0, "1");
          ++exponent;
        }
      }
    }
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
  }
  if (digits.empty()) exponent = 0;
  // Tested after rounding, because a carry can add a digit: 999.6 with precision 3 becomes 1000
  // and is written as "1E03".
  if (exponent > Precision) return Scientific(negative, digits, exponent, Digits, Separator);

  // A value rounded to zero loses its minus sign.
  std::string out = negative && !digits.empty() ? "-" : "";
  auto digitAt = [&](int i) {
    // Gives 0 outside the kept digits, which fills both the zeros right after the point and the
    // trailing zeros removed above.
    return i >= 0 && i < static_cast<int>(digits.size()) ? digits[static_cast<size_t>(i)] : '0';
  };
  if (exponent <= 0) {
    out += '0';
  } else {
    for (int i = 0; i < exponent; ++i) out += digitAt(i);
  }
  if (Digits > 0) {
    out += Separator;
    for (int i = 0; i < Digits; ++i) out += digitAt(exponent + i);
  }
  return out;
}

char KVMain_DecimalSeparator() {
  const std::lconv* lc = std::localeconv();
  return lc && lc->decimal_point && lc->decimal_point[0] ? lc->decimal_point[0] : '.';
}

int KVMain_ScaleLabelTop(int Value) {
  for (const ScaleLabel& l : kScaleLabels)
    if (l.value == Value) return l.top;
  return 0;
}

TKV_TrafficView KVMain_TrafficView(DialCon_TTrafficSample Sample, int32_t Multiplier,
                                   TDialerMode Mode, bool TurboSelected,
                                   const TKV_AdaptScale& AdaptScale, uint8_t& RecvLevel,
                                   uint8_t& SendLevel, char Separator) {
  // Only the rates are scaled: the byte counters stay what the line counted.
  Sample.RateReceive *= static_cast<float>(Multiplier);
  Sample.RateSend *= static_cast<float>(Multiplier);

  TKV_TrafficView v;
  v.RcvdValue = std::to_string(Sample.BytesReceived) + " Byte";
  v.SentValue = std::to_string(Sample.BytesSent) + " Byte";
  v.RcvdRateValue = KVMain_FloatToStrFixed(Sample.RateReceive, 3, 2, Separator) + " kB/s";
  v.SentRateValue = KVMain_FloatToStrFixed(Sample.RateSend, 3, 2, Separator) + " kB/s";

  int recvMax = 8, sendMax = 8;
  if (Mode == dmDSL) {
    // Without a callback the levels stay as the caller passed them. They are clamped only for the
    // table access, not written back.
    if (AdaptScale) AdaptScale(Sample, RecvLevel, SendLevel);
    recvMax = RecvLevels[RecvLevel > 3 ? 3 : RecvLevel];
    sendMax = SendLevels[SendLevel > 3 ? 3 : SendLevel];
  } else if (TurboSelected) {
    recvMax = sendMax = 16;
  }
  v.RcvdMax = recvMax;
  // The limit and the samples for sending are negative, so this graph runs downwards from zero.
  v.SentMin = -sendMax;
  v.ScaleRcvdTop = KVMain_ScaleLabelTop(recvMax);
  v.ScaleSendTop = KVMain_ScaleLabelTop(sendMax);
  v.RcvdSample = RoundEven(Sample.RateReceive);
  v.SentSample = -RoundEven(Sample.RateSend);
  return v;
}

// ---------------------------------------------------------------------------
// Mail counter, buttons, quit

TKV_MailLook KVMain_MailLook(int32_t Count) {
  TKV_MailLook look;
  // The struct's defaults are the look for no mail; any other count replaces all four fields.
  if (Count != 0) {
    look.PartX = 359;
    look.Color = 0x18A6FF;
    look.TextColor = 0x000000;
    look.Text = std::to_string(Count);
  }
  return look;
}

// Bits 4 and 8 are not read. For example, 0x113 enables Verbinden, Trennen and Options and marks
// Turbo as selected.
TKV_ButtonStates KVMain_ButtonStates(uint32_t Bits) {
  TKV_ButtonStates s;
  s.Verbinden = (Bits & 1) != 0;
  s.Trennen = (Bits & 2) != 0;
  s.Options = (Bits & 16) != 0;
  s.FAQ = (Bits & 32) != 0;
  s.Help = (Bits & 64) != 0;
  s.Turbo = (Bits & 128) != 0;
  s.TurboSelected = (Bits & 0x100) != 0;
  return s;
}

bool KVMain_ConfirmQuit(HWND Owner) {
  TDialer0190WatchSettings watch;
  // Loaded at each call, so a change to the watch setting counts at once. With the watch on, any
  // answer but Yes keeps the window open.
  watch.Load();
  if (!watch.Activated) return true;
  return UI().MessageBox(Owner, GetText(1), "", MB_YESNO | MB_ICONQUESTION) == IDYES;
}
