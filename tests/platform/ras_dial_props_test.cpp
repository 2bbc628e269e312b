// What the connector reads from its entry before a dial: the dial log names
// the device and the number from it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/ras/mag_ras_con.h"
#include "platform/ras/mag_ras_edt.h"
#include "platform/ras/ras.h"
#include "support/rasd_process.h"
#include "support/test_env.h"

namespace {

class RasDialPropsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = kalvar::test::MakeTempDir("ras");
    setenv("KALVAR_RAS_DIR", dir_.c_str(), 1);
    ASSERT_TRUE(rasd_.Start());
  }
  void TearDown() override {
    rasd_.Stop();
    unsetenv("KALVAR_RAS_DIR");
  }

  std::string dir_;
  kalvar::test::RasdProcess rasd_;
};

TEST_F(RasDialPropsTest, DialSettingsNameTheEntrysDeviceAndNumber) {
  TMagRasEdt edt;
  edt.DeviceName = "ISDN-Adapter";
  edt.DeviceType = "isdn";
  edt.LocalPhoneNumber = "019012345";
  edt.UserName = "kunde1@norlit";
  edt.DialMode = RASEDM_DialAll;
  ASSERT_EQ(0u, edt.PutAllEntryProps("Kalvar-Internet"));

  // Values of an earlier entry must not survive the read.
  TMagRasCon con;
  con.SetLocalPhoneNumber("0301");
  con.SetEntryName("Kalvar-Internet");
  ASSERT_EQ(0u, con.GetDialProps());
  EXPECT_EQ("ISDN-Adapter", con.DeviceName());
  EXPECT_EQ("019012345", con.LocalPhoneNumber());
  EXPECT_EQ("kunde1@norlit", con.UserName());
  EXPECT_EQ(static_cast<DWORD>(RASEDM_DialAll), con.DialMode());

  // An entry that is not there: an error, nothing read.
  con.SetEntryName("Fehlt");
  EXPECT_EQ(static_cast<DWORD>(ERROR_CANNOT_FIND_PHONEBOOK_ENTRY), con.GetDialProps());
  EXPECT_EQ("ISDN-Adapter", con.DeviceName());
}

}  // namespace
