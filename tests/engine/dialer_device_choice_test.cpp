// The device choice of the option panels without a widget: what a device list
// holds and selects, which radio button of its panel is checked, what the
// panel shows for the chosen device, and how items are marked as suitable.
#include "engine/dialer_device_choice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ras/mag_ras_con.h"
#include "support/rasd_process.h"
#include "support/test_env.h"

namespace {

using Names = std::vector<std::string>;

// Types are named in the catalogue's own spelling; the last device has none.
const TDeviceCatalogue kCatalogue = {
    {"ISDN-Adapter", "Standardmodem", "PPPoE-Adapter", "Gross-ISDN", "Fax-Modem", "Ohne-Typ"},
    {"isdn", "modem", "pppoe", "ISDN", "MODEM"},
};
const Names kAll = kCatalogue.Names;

TEST(DeviceChoice, FillListsSelectsAndSetsTheRadioPair) {
  const struct {
    const char* what;
    TDeviceKind kind;
    std::string device;
    bool onlySuitable;
    Names items;
    int selected;
    bool onlySuitableAfter;
    std::string shownType;  // "" when the panel keeps what it showed
    bool configurable;
  } cases[] = {
      {"nothing stored",
       TDeviceKind::ISDN,
       "",
       true,
       {"ISDN-Adapter", "Standardmodem"},
       -1,
       true,
       "",
       false},
      {"stored device suits",
       TDeviceKind::ISDN,
       "Standardmodem",
       true,
       {"ISDN-Adapter", "Standardmodem"},
       1,
       true,
       "modem",
       true},
      {"stored misfit shows all", TDeviceKind::ISDN, "PPPoE-Adapter", true, kAll, 2, false, "pppoe",
       false},
      {"types listed exactly", TDeviceKind::DSL, "Gross-ISDN", true, kAll, 3, false, "ISDN", false},
      {"all asked for", TDeviceKind::Modem, "Standardmodem", false, kAll, 1, false, "modem", true},
      {"all asked for, nothing stored", TDeviceKind::Modem, "", false, kAll, -1, false, "", false},
      {"only the modem type", TDeviceKind::Modem, "", true, {"Standardmodem"}, -1, true, "", false},
      {"every kind for DSL",
       TDeviceKind::DSL,
       "ISDN-Adapter",
       true,
       {"ISDN-Adapter", "Standardmodem", "PPPoE-Adapter"},
       0,
       true,
       "isdn",
       false},
      {"stored device gone", TDeviceKind::Modem, "Altmodem", true, kAll, -1, false, "", false},
      {"stored name compared exactly", TDeviceKind::Modem, "standardmodem", true, kAll, -1, false,
       "", false},
      {"device without a type", TDeviceKind::DSL, "Ohne-Typ", true, kAll, 5, false, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TDeviceListFill f =
        DeviceListFill(kCatalogue, c.device, c.onlySuitable, SuitableDeviceTypes(c.kind));
    EXPECT_EQ(f.Items, c.items);
    EXPECT_EQ(f.Selected, c.selected);
    EXPECT_EQ(f.OnlySuitable, c.onlySuitableAfter);
    EXPECT_EQ(f.Chosen.Known, !c.shownType.empty());
    EXPECT_EQ(f.Chosen.Type, c.shownType);
    EXPECT_EQ(f.Chosen.Configurable, c.configurable);
    EXPECT_EQ(f.Chosen.Name, f.Chosen.Known ? c.device : "");
  }

  // No devices at all: an empty list, and a stored device still asks for all.
  const TDeviceListFill none = DeviceListFill({}, "", true, SuitableDeviceTypes(TDeviceKind::ISDN));
  EXPECT_TRUE(none.Items.empty());
  EXPECT_EQ(none.Selected, -1);
  EXPECT_TRUE(none.OnlySuitable);
  EXPECT_FALSE(DeviceListFill({}, "ISDN-Adapter", true, SuitableDeviceTypes(TDeviceKind::ISDN))
                   .OnlySuitable);
}

TEST(DeviceChoice, ChosenItemIsFoundWithoutCaseAndOnlyAModemIsConfigurable) {
  const struct {
    std::string item;
    bool known;
    std::string type;
    bool configurable;
  } cases[] = {
      {"Standardmodem", true, "modem", true}, {"standardmodem", true, "modem", true},
      {"Fax-Modem", true, "MODEM", false},    {"ISDN-Adapter", true, "isdn", false},
      {"Ohne-Typ", false, "", false},         {"Unbekannt", false, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    const TChosenDevice d = DeviceChosen(kCatalogue, c.item);
    EXPECT_EQ(d.Known, c.known);
    EXPECT_EQ(d.Type, c.type);
    EXPECT_EQ(d.Configurable, c.configurable);
    // The list's spelling is what is kept.
    EXPECT_EQ(d.Name, c.known ? c.item : "");
  }
}

// Items are drawn as suitable by a comparison without case, unlike the fill.
TEST(DeviceChoice, SuitabilityForDrawingIgnoresCase) {
  const struct {
    const char* device;
    TDeviceKind kind;
    bool suits;
  } cases[] = {
      {"Gross-ISDN", TDeviceKind::ISDN, true},   {"gross-isdn", TDeviceKind::ISDN, true},
      {"Fax-Modem", TDeviceKind::Modem, true},   {"PPPoE-Adapter", TDeviceKind::ISDN, false},
      {"pppoe-adapter", TDeviceKind::DSL, true}, {"ISDN-Adapter", TDeviceKind::Modem, false},
      {"Ohne-Typ", TDeviceKind::DSL, false},     {"Unbekannt", TDeviceKind::DSL, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DeviceSuits(kCatalogue, c.device, SuitableDeviceTypes(c.kind)), c.suits)
        << c.device << " kind " << static_cast<int>(c.kind);
}

// The catalogue is read from the service at the first use and then only when
// the component's lists changed size: an unchanged catalogue needs no service.
TEST(DeviceChoice, CatalogueIsReadAtFirstUseAndThenOnlyWhenItsSizeChanged) {
  setenv("KALVAR_RAS_DIR", kalvar::test::MakeTempDir("ras").c_str(), 1);
  kalvar::test::RasdProcess rasd;
  ASSERT_TRUE(rasd.Start());
  TMagRasCon con;
  TDeviceCatalogueRefresh refresh;
  ASSERT_TRUE(refresh.Run(con));
  EXPECT_EQ(DeviceCatalogueOf(con).Names,
            (Names{"ISDN-Adapter", "Standardmodem", "PPPoE-Adapter"}));
  EXPECT_EQ(DeviceCatalogueOf(con).Types, (Names{"isdn", "modem", "pppoe"}));

  rasd.Stop();
  // No service to start on demand either.
  setenv("KALVAR_RASD", (kalvar::test::MakeTempDir("norasd") + "/kalvar-rasd").c_str(), 1);
  EXPECT_TRUE(refresh.Run(con));
  EXPECT_EQ(DeviceCatalogueOf(con).Names.size(), 3u);
  // Another user of the component has not read it yet: its refresh fails and
  // the component keeps its lists.
  TDeviceCatalogueRefresh other;
  EXPECT_FALSE(other.Run(con));
  EXPECT_EQ(DeviceCatalogueOf(con).Names.size(), 3u);
  // A fresh component's empty lists differ from what was read: read again, and it fails.
  TMagRasCon fresh;
  EXPECT_FALSE(refresh.Run(fresh));
  unsetenv("KALVAR_RASD");
}

}  // namespace
