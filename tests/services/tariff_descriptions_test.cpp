/*
 * Loads INI text with one section per tariff and checks which short name GetShortName returns for
 * a product id, or an empty string where there is none.
 */
#include "services/tariff_descriptions.h"

#include <gtest/gtest.h>

namespace {

TEST(TariffDescriptionsTest, LooksUpTheShortNameByProductId) {
  TTariffDescriptions t;
  // Mixes CRLF, LF and lone CR line ends, key spellings and spaces around the value. The single
  // byte C4 must come back as the UTF-8 pair C3 84.
  t.LoadFromText(
      "[T100]\r\nKurzbezeichner=Norlit Basis\r\nPreis=1,9 Cent/Min\r\n"
      "[t200]\r\nBeschreibung=ohne Namen\r\n"
      "[T300]\nkurzbezeichner = Nacht & Wochenende \n"
      "[T400]\rKurzbezeichner=Flat \xC4rger\r");  // Windows code page
  struct Case {
    const char* id;
    const char* name;
  };
  const Case cases[] = {
      {"T100", "Norlit Basis"},
      {"t100", "Norlit Basis"},  // product ids compare without case
      {"T200", ""},              // a tariff without a short name
      {"T300", "Nacht & Wochenende"},
      {"T400", "Flat \xC3\x84rger"},
      {"T999", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(t.GetShortName(c.id), c.name) << c.id;
}

TEST(TariffDescriptionsTest, EmptyOrReplacedTextHoldsNoOldTariff) {
  TTariffDescriptions t;
  EXPECT_EQ(t.GetShortName("T100"), "");
  t.LoadFromText("[T100]\nKurzbezeichner=Alt\n");
  EXPECT_EQ(t.GetShortName("T100"), "Alt");
  t.LoadFromText("");
  EXPECT_EQ(t.GetShortName("T100"), "");
  // A UTF-8 byte order mark must not hide the first section.
  t.LoadFromText("\xEF\xBB\xBF[T100]\nKurzbezeichner=Neu\n");
  EXPECT_EQ(t.GetShortName("T100"), "Neu");
}

}  // namespace
