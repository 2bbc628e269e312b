// Telephony address translation from the current location.
#include "platform/tapi/tapi.h"

#include <gtest/gtest.h>

#include "platform/registry/registry.h"

namespace {

// Gives each test its own line session. If lineInitialize fails, the ASSERT in SetUp keeps the
// test body from running, but TearDown is still called.
class TapiTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(0, lineInitialize(&app_, "test", &devices_)); }
  void TearDown() override { lineShutdown(app_); }
  HLINEAPP app_ = 0;
  DWORD devices_ = 0;
};

TEST_F(TapiTest, CanonicalNumbersBecomeDialableFromTheLocation) {
  ASSERT_TRUE(TapiSetCurrentLocation({"Büro", 49, "30", "0", "0"}));
  EXPECT_EQ(1u, devices_);
  // From area 30 in country 49, a local number gets just the outside digit: 0 and 1234567. Long
  // distance adds the trunk 0 and the area, 0 0 89 1234567; abroad adds 00 and the country, 0 00
  // 43 1 5551234. A number without an area code counts as local.
  struct Case {
    const char* in;
    const char* dialable;
    DWORD results;
  } cases[] = {
      {"+49 (30) 1234567", "01234567", LINETRANSLATERESULT_CANONICAL | LINETRANSLATERESULT_LOCAL},
      {"+49 (89) 123-45 67", "00891234567",
       LINETRANSLATERESULT_CANONICAL | LINETRANSLATERESULT_LONGDISTANCE},
      {"+49 1234567", "01234567", LINETRANSLATERESULT_CANONICAL | LINETRANSLATERESULT_LOCAL},
      {"+43 (1) 5551234", "0004315551234",
       LINETRANSLATERESULT_CANONICAL | LINETRANSLATERESULT_INTERNATIONAL},
      // Not canonical: dialled as it is, outside-line digits and all.
      {"0019012345", "0019012345", 0},
      {"1", "1", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    LINETRANSLATEOUTPUT out;
    ASSERT_EQ(0, lineTranslateAddress(app_, 0, TAPI_VERSION_1_4, c.in, 0, 0, &out));
    EXPECT_EQ(c.dialable, out.DialableString);
    EXPECT_EQ(c.results, out.dwTranslateResults);
  }
}

TEST_F(TapiTest, FailuresAreReported) {
  LINETRANSLATEOUTPUT out;
  // No location kept yet: a canonical number cannot be placed.
  EXPECT_EQ(LINEERR_INIFILECORRUPT,
            lineTranslateAddress(app_, 0, TAPI_VERSION_1_4, "+49 (30) 1", 0, 0, &out));
  ASSERT_TRUE(TapiSetCurrentLocation({"Zuhause", 49, "30", "", ""}));
  // In turn: no digits, an unclosed bracket, a letter in the area code, no subscriber number, a
  // letter in that number, and blanks alone.
  for (const char* bad : {"+", "+49 (30 123", "+49 (3x) 123", "+49 (30)", "+49 (30) 12a3", "   "}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(LINEERR_INVALADDRESS,
              lineTranslateAddress(app_, 0, TAPI_VERSION_1_4, bad, 0, 0, &out));
  }
  // These calls pass the valid address "1", so the one wrong argument in each must be the cause of
  // its error.
  EXPECT_EQ(LINEERR_BADDEVICEID, lineTranslateAddress(app_, 1, TAPI_VERSION_1_4, "1", 0, 0, &out));
  EXPECT_EQ(LINEERR_INCOMPATIBLEAPIVERSION,
            lineTranslateAddress(app_, 0, 0x00010003, "1", 0, 0, &out));
  EXPECT_EQ(LINEERR_INVALAPPHANDLE,
            lineTranslateAddress(app_ + 1000, 0, TAPI_VERSION_1_4, "1", 0, 0, &out));
}

TEST_F(TapiTest, LocationIsKeptInTheRegistryStore) {
  // The outside digits differ, 9 for local calls and 8 for long distance, so the results below
  // show which was used.
  ASSERT_TRUE(TapiSetCurrentLocation({"Büro", 1, "212", "9", "8"}));
  TapiLocation l;
  ASSERT_TRUE(TapiGetCurrentLocation(&l));
  EXPECT_EQ(1u, l.country);
  EXPECT_EQ("212", l.areaCode);
  TRegistry reg(KEY_READ);
  reg.RootKey = HKEY_LOCAL_MACHINE;
  ASSERT_TRUE(reg.OpenKeyReadOnly(
      "Software\\Microsoft\\Windows\\CurrentVersion\\Telephony\\Locations\\Location1"));
  // Reads the store directly, so the key and value name are checked apart from
  // TapiGetCurrentLocation.
  EXPECT_EQ("9", reg.ReadString("OutsideAccess"));
  // North American rules: "1" for long distance, "011" abroad, and the
  // long-distance access digits.
  LINETRANSLATEOUTPUT out;
  // Built as 8, 1, 415, 5550100. The call abroad below takes the long-distance digit too: 8, 011,
  // 49, 30, 1234.
  ASSERT_EQ(0, lineTranslateAddress(app_, 0, TAPI_VERSION_1_4, "+1 (415) 5550100", 0, 0, &out));
  EXPECT_EQ("814155550100", out.DialableString);
  ASSERT_EQ(0, lineTranslateAddress(app_, 0, TAPI_VERSION_1_4, "+49 (30) 1234", 0, 0, &out));
  EXPECT_EQ("801149301234", out.DialableString);
}

}  // namespace
