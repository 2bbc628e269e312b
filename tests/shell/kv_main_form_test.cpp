/*
 * Checks the calculations behind the main window without opening one: number texts, traffic
 * graphs, the status line, layouts, lamp frames, the mail counter, button states and the question
 * before quitting. Most cases pass plain values to a function and compare the result with
 * literals. The status line and the lamp animation are different: they keep counters that advance
 * with Tick, so the number of ticks before a check is part of the expectation. The graph levels
 * belong to the caller and are passed in and changed by reference. The quit tests alone need a
 * scripted UI and stored settings, which their fixture puts back.
 */
#include "shell/kv_main_form.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/dialer_settings.h"
#include "platform/ui/ui.h"

namespace {

// Marks the sample as valid and takes received before sent, for the bytes and for the rates. The
// rates are the measured ones, before the traffic multiplier.
DialCon_TTrafficSample Sample(uint32_t rcvd, uint32_t sent, float rateRcvd, float rateSent) {
  DialCon_TTrafficSample s;
  s.Valid = 1;
  s.BytesReceived = rcvd;
  s.BytesSent = sent;
  s.RateReceive = rateRcvd;
  s.RateSend = rateSent;
  return s;
}

TEST(KVMainForm, FixedFormatRoundsToThreeDigitsAndTwoDecimals) {
  // Rounding to three digits comes first, padding to two decimals second: 12.345 becomes 12,3 and
  // then "12,30". 999.5 rounds up to 1000, which no longer fits three digits, so it turns into
  // "1E03", with no zeros after the mantissa.
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0, "0,00"},         {12, "12,00"},       {12.345f, "12,30"},  // three digits, then padded
      {0.125, "0,13"},     {0.004, "0,00"},     {0.006f, "0,01"},    // decimal halves go up
      {9.996, "10,00"},    {123.456, "123,00"}, {999.5, "1E03"},
      {1234.5, "1,23E03"}, {3072, "3,07E03"},  // too wide: scientific
      {-2.5, "-2,50"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(KVMain_FloatToStrFixed(c.value, 3, 2, ','), c.text) << c.value;
  // The decimal separator comes from the caller, not from the locale.
  EXPECT_EQ(KVMain_FloatToStrFixed(12, 3, 2, '.'), "12.00");
}

TEST(KVMainForm, TrafficTickMultipliesTheRatesButNotTheBytes) {
  // Outside DSL no scale callback is needed, so null is passed for it and the levels keep their
  // start value.
  uint8_t recv = 0, send = 0;
  TKV_TrafficView v = KVMain_TrafficView(Sample(123456, 789, 1.5f, 0.25f), 8, dmISDN, false,
                                         nullptr, recv, send, ',');
  EXPECT_EQ(v.RcvdRateValue, "12,00 kB/s");
  EXPECT_EQ(v.SentRateValue, "2,00 kB/s");
  EXPECT_EQ(v.RcvdValue, "123456 Byte");
  EXPECT_EQ(v.SentValue, "789 Byte");
  // 1.5 * 8 = 12 for received; 0.25 * 8 = 2 for sent, which is negated because the sent graph runs
  // below zero.
  EXPECT_EQ(v.RcvdSample, 12);
  EXPECT_EQ(v.SentSample, -2);

  // The graphs take the rates rounded, halves to the even neighbour.
  v = KVMain_TrafficView(Sample(0, 0, 2.5f, 3.5f), 1, dmAnalog, false, nullptr, recv, send, ',');
  EXPECT_EQ(v.RcvdSample, 2);
  EXPECT_EQ(v.SentSample, -4);
  EXPECT_EQ(v.RcvdValue, "0 Byte");
  // The label is formatted from the unrounded rate, although the graph sample next to it is 2.
  EXPECT_EQ(v.RcvdRateValue, "2,50 kB/s");
}

TEST(KVMainForm, GraphScaleByConnectionKind) {
  uint8_t recv = 0, send = 0;
  // ISDN and modem: 8 kB/s, 16 while the Turbo button is down.
  for (TDialerMode mode : {dmISDN, dmAnalog}) {
    TKV_TrafficView v =
        KVMain_TrafficView(Sample(0, 0, 0, 0), 1, mode, false, nullptr, recv, send, ',');
    EXPECT_EQ(v.RcvdMax, 8);
    EXPECT_EQ(v.SentMin, -8);
    EXPECT_EQ(v.ScaleRcvdTop, 250);
    EXPECT_EQ(v.ScaleSendTop, 250);
    v = KVMain_TrafficView(Sample(0, 0, 0, 0), 1, mode, true, nullptr, recv, send, ',');
    EXPECT_EQ(v.RcvdMax, 16);
    EXPECT_EQ(v.SentMin, -16);
    EXPECT_EQ(v.ScaleRcvdTop, 258);
    EXPECT_EQ(v.ScaleSendTop, 258);
  }
  // DSL: the levels, stepped with the multiplied rates; Turbo plays no part.
  std::vector<float> seen;
  // Stands in for the real stepping: it records the rate it is given and forces two different
  // levels, so the scales can be checked on their own.
  TKV_AdaptScale adapt = [&](const DialCon_TTrafficSample& s, uint8_t& r, uint8_t& sd) {
    seen.push_back(s.RateReceive);
    r = 2;
    sd = 3;
  };
  recv = 0;
  send = 0;
  TKV_TrafficView v =
      KVMain_TrafficView(Sample(0, 0, 30, 1), 8, dmDSL, true, adapt, recv, send, ',');
  // One entry of 30 * 8 = 240 shows both that the callback ran exactly once and that it saw the
  // multiplied rate.
  ASSERT_EQ(seen, std::vector<float>{240});
  EXPECT_EQ(recv, 2);
  EXPECT_EQ(send, 3);
  // The two directions translate levels differently: level 2 gives 256 for received, while level 3
  // gives just 96 for sent.
  EXPECT_EQ(v.RcvdMax, 256);
  EXPECT_EQ(v.SentMin, -96);
  EXPECT_EQ(v.ScaleRcvdTop, 298);
  EXPECT_EQ(v.ScaleSendTop, 282);

  // The eight known maxima move the label down by 8 from one to the next, starting at 250. A value
  // outside the list, here 32, yields 0.
  const int tops[][2] = {{8, 250},   {16, 258},  {24, 266},  {48, 274}, {96, 282},
                         {128, 290}, {256, 298}, {384, 306}, {32, 0}};
  for (const auto& t : tops) EXPECT_EQ(KVMain_ScaleLabelTop(t[0]), t[1]) << t[0];
}

TEST(KVMainForm, StatusLineEmptiesAfterTwentyFiveSeconds) {
  TKV_StatusLine line;
  line.Set("Verbindung hergestellt");
  // Ticks 1 to 24 keep the text; the 25th empties it and reports the change by returning true.
  for (int i = 1; i < 25; ++i) ASSERT_FALSE(line.Tick()) << i;
  EXPECT_EQ(line.Text, "Verbindung hergestellt");
  EXPECT_TRUE(line.Tick());
  EXPECT_EQ(line.Text, "");

  // An online-handler status in between does not restart the count; another
  // status does.
  line.Set("Wähle...");
  for (int i = 0; i < 20; ++i) line.Tick();
  // Replaces the text after 20 ticks but leaves the count alone, so four more ticks pass quietly
  // and the fifth, number 25 since "Wähle...", clears it.
  line.SetOnline("Prüfe Tarifkennung");
  for (int i = 0; i < 4; ++i) ASSERT_FALSE(line.Tick());
  EXPECT_TRUE(line.Tick());
  EXPECT_EQ(line.Text, "");
  line.Set("A");
  for (int i = 0; i < 20; ++i) line.Tick();
  line.Set("B");
  // 20 ticks under "A" and 24 under "B" make 44, so the text could not still be there if Set had
  // not restarted the count.
  for (int i = 0; i < 24; ++i) ASSERT_FALSE(line.Tick());
  EXPECT_EQ(line.Text, "B");
}

TEST(KVMainForm, LayoutByConnectionKind) {
  const TKV_MainLayout& isdn = KVMain_Layout(dmISDN);
  const TKV_MainLayout& modem = KVMain_Layout(dmAnalog);
  const TKV_MainLayout& dsl = KVMain_Layout(dmDSL);
  const struct {
    const TKV_MainLayout& l;
    int verbinden, trennen, banner, anzeige;
    bool turbo, compression, free;
    int ownHint, own, othersHint, others;
  } rows[] = {
      {isdn, 40, 81, 387, 808, true, true, true, 207, 211, 259, 263},
      {modem, 47, 97, 364, 768, false, true, true, 186, 190, 248, 252},
      {dsl, 47, 97, 410, 888, false, false, false, 161, 165, 291, 295},
  };
  for (const auto& r : rows) {
    // The banner position differs in the three rows, so it identifies the connection kind in a
    // failure message.
    SCOPED_TRACE(r.banner);
    EXPECT_EQ(r.l.VerbindenTop, r.verbinden);
    EXPECT_EQ(r.l.TrennenTop, r.trennen);
    EXPECT_EQ(r.l.VerbindungsartTop, r.banner);
    EXPECT_EQ(r.l.Lamps.AnzeigeTop, r.anzeige);
    // One column serves the button and its lamp: a layout must show both or neither.
    EXPECT_EQ(r.l.TurboButton, r.turbo);
    EXPECT_EQ(r.l.Lamps.TurboLamp, r.turbo);
    EXPECT_EQ(r.l.Lamps.Kompression.Visible, r.compression);
    EXPECT_EQ(r.l.Lamps.Kostenlos.Visible, r.free);
    EXPECT_TRUE(r.l.Lamps.OwnLED.Visible && r.l.Lamps.OthersLED.Visible);
    // In these rows a lamp stands 4 to the right of its hint, so a change to one position normally
    // concerns the other as well.
    EXPECT_EQ(r.l.Lamps.OwnLED.HintLeft, r.ownHint);
    EXPECT_EQ(r.l.Lamps.OwnLED.LampLeft, r.own);
    EXPECT_EQ(r.l.Lamps.OthersLED.HintLeft, r.othersHint);
    EXPECT_EQ(r.l.Lamps.OthersLED.LampLeft, r.others);
  }
  // Checked outside the table because DSL hides both lamps and has no position to compare.
  EXPECT_EQ(isdn.Lamps.Kompression.LampLeft, 154);
  EXPECT_EQ(modem.Lamps.Kompression.LampLeft, 124);
  EXPECT_EQ(isdn.Lamps.Kostenlos.LampLeft, 335);
  EXPECT_EQ(modem.Lamps.Kostenlos.LampLeft, 332);

  // DSL with a free connection: the other panel and room for the free lamp.
  const TKV_LampArrangement& free = KVMain_DSLFreeArrangement();
  EXPECT_EQ(free.AnzeigeTop, 848);
  EXPECT_EQ(free.OwnLED.LampLeft, 146);
  EXPECT_EQ(free.OthersLED.LampLeft, 244);
  EXPECT_TRUE(free.Kostenlos.Visible);
  EXPECT_EQ(free.Kostenlos.LampLeft, 335);
  EXPECT_FALSE(free.Kompression.Visible);
  EXPECT_FALSE(free.TurboLamp);
}

// The tops the own lamp shows over n ticks in one state.
std::vector<int> OwnTops(TKV_LampAnimation& a, uint8_t state, int n, int* left = nullptr) {
  std::vector<int> tops;
  for (int i = 0; i < n; ++i) {
    const TKV_LampParts p = a.Tick(state, 0, false, false);
    tops.push_back(p.Own.Y);
    if (left) *left = p.Own.X;
  }
  return tops;
}

TEST(KVMainForm, LampFramesByStateOverTicks) {
  TKV_LampAnimation a;
  int left = 0;
  // Connecting: each of the eight frames for four ticks, then round again.
  std::vector<int> tops = OwnTops(a, 1, 36, &left);
  EXPECT_EQ(left, 73);
  // 36 ticks are one full round of 8 * 4 = 32 and four more: tick index 32 gives (32 / 4) % 8 = 0,
  // the first frame again.
  for (int i = 0; i < 36; ++i) ASSERT_EQ(tops[i], KVMain_ConnectingFrames[(i / 4) % 8]) << i;

  // Connected (also with Turbo): the fourteen frames, one per tick.
  TKV_LampAnimation b;
  // The fifteenth tick is there to show the wrap from the last frame, 411, back to 151.
  tops = OwnTops(b, 3, 15, &left);
  EXPECT_EQ(left, 181);
  EXPECT_EQ(tops.front(), 151);
  EXPECT_EQ(tops[13], 411);
  EXPECT_EQ(tops[14], 151);

  // Disconnecting: the dialing frames backwards; anything else is dark.
  TKV_LampAnimation c;
  tops = OwnTops(c, 4, 9, &left);
  EXPECT_EQ(left, 73);
  // Nine ticks reach into the third frame, which shows the direction and the pace of four ticks.
  EXPECT_EQ(tops, (std::vector<int>{311, 311, 311, 311, 291, 291, 291, 291, 271}));
  // The same animation is used on purpose after its counters have moved: the dark part must not
  // depend on them.
  for (uint8_t s : {0, 5, 6, 7}) {
    TKV_LampParts p = c.Tick(s, 0, false, false);
    EXPECT_EQ(p.Own, (TKachelPoint{73, 151})) << int(s);
  }

  // The other connections' lamp by the summary, from the same counters.
  TKV_LampAnimation d;
  const struct {
    uint8_t summary;
    TKachelPoint part;
  } others[] = {{0, {118, 151}}, {1, {226, 171}}, {2, {118, 171}}, {3, {118, 311}}};
  d.Tick(0, 0, false, false);  // eight-step 0, fourteen-step 1
  for (const auto& o : others) {
    // Works on a copy, so the four summaries start from the same counters. Summary 1 then shows
    // the second connected frame, 2 the first dialing frame and 3 the last one, since that
    // sequence runs backwards.
    TKV_LampAnimation e = d;
    EXPECT_EQ(e.Tick(0, o.summary, false, false).Others, o.part) << int(o.summary);
  }
}

TEST(KVMainForm, TurboBlinksOnlyWhileActiveAndTheFreeLampCyclesSlowly) {
  TKV_LampAnimation a;
  std::vector<int> turbo, free;
  // Fifteen ticks cover both changes of the blink. The expected values fit a count that stands at
  // 1 on the first tick: 6 / 7 = 0 and 7 / 7 = 1 for Turbo, 2 / 3 = 0 and 3 / 3 = 1 for the free
  // lamp, whose first frame therefore lasts two ticks.
  for (int i = 0; i < 15; ++i) {
    const TKV_LampParts p = a.Tick(3, 0, true, true);
    turbo.push_back(p.TurboTop);
    free.push_back(p.FreeTop);
    EXPECT_TRUE(p.FreeArrangement);
  }
  // Seven ticks lit, seven dim, after six dim ones at the start.
  EXPECT_EQ(turbo, (std::vector<int>{191, 191, 191, 191, 191, 191, 171, 171, 171, 171, 171, 171,
                                     171, 191, 191}));
  // Each free frame for three ticks.
  EXPECT_EQ(free, (std::vector<int>{171, 171, 191, 191, 191, 211, 211, 211, 231, 231, 231, 251, 251,
                                    251, 271}));
  // Off: dark, and the blink stands still.
  const TKV_LampAnimation before = a;
  const TKV_LampParts p = a.Tick(2, 0, false, false);
  EXPECT_EQ(p.TurboTop, 151);
  EXPECT_EQ(p.FreeTop, 151);
  EXPECT_FALSE(p.FreeArrangement);
  // Because the counts are kept, switching on again resumes the sequence instead of starting it
  // over.
  EXPECT_EQ(a.BlinkCount, before.BlinkCount);
  EXPECT_EQ(a.FreeCount, before.FreeCount);
}

TEST(KVMainForm, MailCounterLookAndButtons) {
  const TKV_MailLook none = KVMain_MailLook(0);
  EXPECT_EQ(none.PartX, 323);
  EXPECT_EQ(none.Color, 0xDDF2FFu);
  EXPECT_EQ(none.TextColor, 0xD9D9D9u);
  EXPECT_EQ(none.Text, "0");
  const TKV_MailLook some = KVMain_MailLook(3);
  EXPECT_EQ(some.PartX, 359);
  EXPECT_EQ(some.Color, 0x18A6FFu);
  EXPECT_EQ(some.TextColor, 0u);
  EXPECT_EQ(some.Text, "3");

  using B = TKV_ButtonStates;
  // The bits do not follow the order of the fields: 64 sets the fifth and 32 the sixth. 17 is 16 +
  // 1 and sets two fields, while 2, 4 and 8 together set a single one.
  const struct {
    uint32_t bits;
    B states;
  } cases[] = {
      {17, {true, false, false, true, false, false, false}},
      {2 | 4 | 8, {false, true, false, false, false, false, false}},
      {32, {false, false, false, false, false, true, false}},
      {64, {false, false, false, false, true, false, false}},
      {128 | 0x100, {false, false, true, false, false, false, true}},
      {0x1FF, {true, true, true, true, true, true, true}},
  };
  for (const auto& c : cases) EXPECT_EQ(KVMain_ButtonStates(c.bits), c.states) << c.bits;
}

class KVMainQuit : public ::testing::Test {
 protected:
  void SetUp() override { SetUI(&ui); }
  void TearDown() override {
    // The setting is written to the store and would otherwise make later tests meet the quit
    // question.
    SetWatch(false);
    SetUI(nullptr);
  }
  static void SetWatch(bool on) {
    TDialer0190WatchSettings w;
    // Loading first keeps the other stored watch settings, because Save writes the whole object
    // back.
    w.Load();
    w.Activated = on;
    w.AutoStart = false;
    w.Save();
  }
  ScriptedUI ui;
};

TEST_F(KVMainQuit, WithTheWatchOnOnlyYesQuits) {
  SetWatch(true);
  // Answers are queued before the call, since the question is put and answered inside it.
  ui.PushAnswer(IDNO);
  EXPECT_FALSE(KVMain_ConfirmQuit(42));
  ui.PushAnswer(IDYES);
  EXPECT_TRUE(KVMain_ConfirmQuit(42));
  const auto boxes = ui.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "Damit wird auch der 0190-Watch beendet. Fortfahren?");
  // The mask keeps the button set and ignores icon and default-button flags, which the test leaves
  // open.
  EXPECT_EQ(boxes[0].flags & 0xF, MB_YESNO);
  EXPECT_EQ(boxes[0].owner, 42u);

  ui.Clear();
  SetWatch(false);
  // No answer is queued here: with the watch off the function has to agree without asking.
  EXPECT_TRUE(KVMain_ConfirmQuit(42));
  EXPECT_TRUE(ui.Boxes().empty());
}

}  // namespace
