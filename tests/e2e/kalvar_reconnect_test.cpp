// "Verbinden" right after "Trennen", with the real program, its online handler
// talking to kalvar-provider and the line through kalvar-rasd. The button
// either takes the click, or shows that it cannot (its disabled picture)
// until it can, and then the first click dials. The online handler's passes
// are shortened (KALVAR_ONLINE_PASS_MS) so that its jobs run within the test.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <string>
#include <thread>

#include "e2e/e2e_fixture.h"

namespace kalvar::test {
namespace {

const char kDialLine[] = "Benutzer demo (Tarif ISDN-Flat) wählt Nummer ";
const char kConnectedLine[] = ":Verbindung hergestellt\r\n";
const char kDisconnectedLine[] = ":Verbindung getrennt.\r\n";

// The part of a window's picture (xwd's dump) that a button covers; "" when
// the dump cannot be read. The header is big-endian 32-bit fields; the
// pixels follow it and the colour map.
std::string ButtonPicture(const std::string& window, WindowPoint centre) {
  const std::string dump = RunCommand({"xwd", "-silent", "-id", window}).out;
  auto field = [&dump](size_t i) -> uint32_t {
    if (dump.size() < (i + 1) * 4) return 0;
    uint32_t v = 0;
    for (size_t b = 0; b < 4; ++b) v = (v << 8) | static_cast<unsigned char>(dump[i * 4 + b]);
    return v;
  };
  const uint32_t headerSize = field(0), width = field(4), height = field(5);
  const uint32_t bitsPerPixel = field(11), bytesPerLine = field(12), colours = field(19);
  if (headerSize < 100 || bitsPerPixel % 8 != 0 || bitsPerPixel == 0) return "";
  // The skin buttons are 56 by 34 pixels.
  const int left = centre.x - 56 / 2, top = centre.y - 34 / 2;
  if (left < 0 || top < 0 || static_cast<uint32_t>(left + 56) > width ||
      static_cast<uint32_t>(top + 34) > height)
    return "";
  const size_t start = size_t{headerSize} + size_t{colours} * 12;
  const size_t pixel = bitsPerPixel / 8;
  std::string out;
  for (int y = top; y < top + 34; ++y) {
    const size_t row = start + static_cast<size_t>(y) * bytesPerLine + left * pixel;
    if (row + 56 * pixel > dump.size()) return "";
    out.append(dump, row, 56 * pixel);
  }
  return out;
}

// Where the mouse waits between clicks: away from the buttons, so that no
// mouse-over picture and no hint window covers "Verbinden".
constexpr WindowPoint kRestPoint{kMainWidth - 10, kMainHeight - 10};

class KalvarReconnect : public KalvarE2E {
 protected:
  void SetUp() override {
    setenv("KALVAR_ONLINE_PASS_MS", "2000", 1);
    // The after-connect chain is still asking for the server time when the
    // first round hangs up.
    installation.ProviderArgs = {"--fault", "match=/servertime stall=3000 count=1"};
    KalvarE2E::SetUp();
  }
  void TearDown() override { unsetenv("KALVAR_ONLINE_PASS_MS"); }

  static bool ClickAndRest(const std::string& window, WindowPoint p) {
    return ClickAt(window, p) &&
           RunCommand({"xdotool", "mousemove", "--window", window, std::to_string(kRestPoint.x),
                       std::to_string(kRestPoint.y)})
                   .status == 0;
  }

  size_t Requests(const std::string& part) {
    size_t n = 0;
    for (const RecordedRequest& r : installation.Provider().Requests())
      if (r.target.find(part) != std::string::npos) ++n;
    return n;
  }
};

TEST_F(KalvarReconnect, VerbindenRightAfterTrennenDialsOnceTheButtonTakesClicks) {
  // Each round: the provider is made slow where the case says, "Trennen"
  // comes once the handler has sent the request named, and "Verbinden"
  // right after it.
  const struct {
    const char* name;
    const char* fault;     // bends the provider's answers from here on
    const char* underWay;  // "Trennen" once a new request to this has come
  } cases[] = {
      {"the after-connect chain waits for the server time", nullptr, "/servertime"},
      {"after a life sign, the provider answers at once", nullptr, "/LoginCount.html?"},
      {"a life sign and the last one are slow", "match=/LoginCount.html stall=3000 count=2",
       "/LoginCount.html?"},
      {"the last life sign is slow", "match=/LoginCount.html stall=3000 count=1", nullptr},
      {"at once; the next dial-in log upload will be slow",
       "match=/DialinLog.html stall=3000 count=1", nullptr},
      {"while the connect jobs upload the dial-in log", nullptr, nullptr},
  };
  KalvarProcess kalvar;
  ASSERT_TRUE(kalvar.Start(installation));
  const std::string window = AwaitMainWindow(kalvar);
  ASSERT_FALSE(window.empty()) << Shown(kalvar);
  ASSERT_TRUE(AwaitLog(kConnectedLine)) << Shown(kalvar);

  // While the line is up "Verbinden" is disabled: its picture then.
  ASSERT_EQ(RunCommand({"xdotool", "mousemove", "--window", window, std::to_string(kRestPoint.x),
                        std::to_string(kRestPoint.y)})
                .status,
            0);
  std::string disabled;
  ASSERT_TRUE(WaitFor([&] {
    const std::string a = ButtonPicture(window, kVerbindenButton);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    disabled = ButtonPicture(window, kVerbindenButton);
    return !disabled.empty() && a == disabled;
  })) << Shown(kalvar);

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t dropped = installation.LogCount(kDisconnectedLine);
    const size_t dials = installation.LogCount(kDialLine);
    const size_t lastLifeSigns = Requests("alive=false");
    if (c.fault) {
      ASSERT_TRUE(installation.Provider().AddFault(c.fault));
    }
    if (c.underWay) {
      // The first round's request may have come before the round.
      const size_t before = &c == &cases[0] ? 0 : Requests(c.underWay);
      ASSERT_TRUE(WaitFor([&] { return Requests(c.underWay) > before; })) << Shown(kalvar);
    }

    ASSERT_TRUE(ClickAt(window, kTrennenButton));
    ASSERT_TRUE(ClickAndRest(window, kVerbindenButton));

    // That click dials, or the button comes back once the line has gone.
    ASSERT_TRUE(WaitFor([&] {
      if (installation.LogCount(kDialLine) > dials) return true;
      const std::string now = ButtonPicture(window, kVerbindenButton);
      return !now.empty() && now != disabled;
    })) << Shown(kalvar);
    if (installation.LogCount(kDialLine) == dials) {
      // Enabled: one click is taken, whatever the handler still does.
      ASSERT_TRUE(ClickAndRest(window, kVerbindenButton));
      ASSERT_TRUE(WaitFor([&] { return installation.LogCount(kDialLine) > dials; }))
          << Shown(kalvar);
    }
    EXPECT_EQ(installation.LogCount(kDialLine), dials + 1) << Shown(kalvar);
    // The old line went with its last life sign; the new one comes up and
    // starts its connect jobs.
    ASSERT_TRUE(AwaitLog(kDisconnectedLine, dropped + 1)) << Shown(kalvar);
    ASSERT_TRUE(WaitFor([&] { return Requests("alive=false") > lastLifeSigns; })) << Shown(kalvar);
    ASSERT_TRUE(WaitFor([&] { return IsListed(kEntry); })) << Shown(kalvar);
    const size_t logins = Requests("/LoginCount.html?");
    ASSERT_TRUE(WaitFor([&] { return Requests("/LoginCount.html?") > logins; })) << Shown(kalvar);
    installation.Provider().ClearFaults();
  }

  kalvar.Signal(SIGTERM);
  EXPECT_EQ(kalvar.Wait(), 0) << Shown(kalvar);
}

}  // namespace
}  // namespace kalvar::test
