/*
 * Checks how TDialerCommonSettings moves between memory and the registry: what it holds when
 * nothing is stored, what Load makes of values with an unexpected type, and whether Save followed
 * by Load gives everything back. The fixture points the registry at a fresh store, so state passes
 * between objects only through the common key. Raw and TypeOf go to that key directly, which lets
 * a test plant values Save would not write and look at stored types without Load.
 */
#include "engine/dialer_common_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "support/test_env.h"

namespace {

using kalvar::test::MakeTempDir;

const std::string kCommon = "software\\Norlit Internet\\Kalvar\\common";
const std::string kProviderStart = "https://www.norlit.example/";

class CommonSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegSetStorePath(MakeTempDir("reg") + "/registry.db");
    // Names a file in a new, empty directory, so the definitions don't depend on a Default.ini on
    // the machine; kCommon and kProviderStart must match what results.
    LoadDialerDefs(MakeTempDir("noini") + "/Default.ini");
  }
  static void Raw(const std::string& name, DWORD type, const std::string& bytes) {
    HKEY h = 0;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kCommon, KEY_ALL_ACCESS, &h), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(h, name, type, bytes.data(), DWORD(bytes.size())), ERROR_SUCCESS);
    RegCloseKey(h);
  }
  static std::string Dword(int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
  static DWORD TypeOf(const std::string& name) {
    HKEY h = 0;
    DWORD type = REG_NONE;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, kCommon, KEY_READ, &h) != ERROR_SUCCESS) return type;
    // Null data pointers ask for the type alone. REG_NONE also stands for a missing key or value.
    if (RegQueryValueEx(h, name, &type, nullptr, nullptr) != ERROR_SUCCESS) type = REG_NONE;
    RegCloseKey(h);
    return type;
  }
};

// Leaves out AskUserBeforeAutodial, the one default that differs: false after construction, true
// after a Load that finds nothing.
void ExpectDefaults(const TDialerCommonSettings& s) {
  EXPECT_EQ(s.StartURL, kProviderStart);
  EXPECT_EQ(s.Land, "");
  EXPECT_EQ(s.LandISOCode, "");
  EXPECT_TRUE(s.FAQAutoUpdate);
  EXPECT_FALSE(s.AutoDialOnStart);
  EXPECT_FALSE(s.MinAfterDial);
  EXPECT_TRUE(s.AutoBrowserStart);
  EXPECT_EQ(s.IdleDisconnect, 86400);
  EXPECT_EQ(s.IdleLevel, 500);
  EXPECT_EQ(s.DialAttempts, 10);
  EXPECT_EQ(s.AutoStart.Count(), 0);
}

TEST_F(CommonSettingsTest, DefaultsWithoutTheKey) {
  TDialerCommonSettings s;
  ExpectDefaults(s);
  EXPECT_FALSE(s.AskUserBeforeAutodial);
  s.Load();
  ExpectDefaults(s);
  EXPECT_TRUE(s.AskUserBeforeAutodial);
}

TEST_F(CommonSettingsTest, ValuesOfAnotherTypeReadAsTheirDefaults) {
  // Length 4 includes the terminating zero, as a stored REG_SZ has it. The text is not converted:
  // the result is 86400, not 600.
  Raw("IdleDisconnect", REG_SZ, std::string("600", 4));
  // The same four bytes as a REG_DWORD of 3, so only the type can make Load fall back to 10.
  Raw("DialAttempts", REG_BINARY, Dword(3));
  Raw("FAQAutoUpdate", REG_DWORD, Dword(2));  // neither 0 nor 1
  Raw("AutoDialOnStart", REG_DWORD, Dword(1));
  Raw("StartURL", REG_SZ, std::string(1, '\0'));  // stored empty: not the default
  TDialerCommonSettings s;
  s.Load();
  EXPECT_EQ(s.IdleDisconnect, 86400);
  EXPECT_EQ(s.DialAttempts, 10);
  EXPECT_TRUE(s.FAQAutoUpdate);
  EXPECT_TRUE(s.AutoDialOnStart);
  EXPECT_EQ(s.StartURL, "");
}

TEST_F(CommonSettingsTest, SaveAndLoadGiveBackEveryValue) {
  // Each value set below differs from what Load falls back to, so one that Save lost would show up
  // as its default. IdleLevel 0, for instance, would come back as 500.
  TDialerCommonSettings s;
  s.StartURL = "www.example.org";
  s.Land = "Österreich";
  s.LandISOCode = "A";
  s.FAQAutoUpdate = false;
  s.AutoDialOnStart = true;
  s.MinAfterDial = true;
  s.AutoBrowserStart = false;
  s.IdleDisconnect = 600;
  s.IdleLevel = 0;
  s.DialAttempts = 3;
  s.AskUserBeforeAutodial = false;
  // Deliberately unsorted, so the comparison of paths also proves that the order is kept.
  for (const char* p : {"/b/second", "/a/first", "/c/third"}) {
    auto e = std::make_unique<TKV_AutoStartEntry>();
    e->Path = p;
    e->Mode = 1;
    s.AutoStart.Add(std::move(e));
  }
  s.Save();
  for (const char* n : {"AutoDialOnStart", "FAQAutoUpdate", "AskUserBeforeAutodial", "IdleLevel"})
    EXPECT_EQ(TypeOf(n), REG_DWORD) << n;
  EXPECT_EQ(TypeOf("Land"), REG_SZ);

  TDialerCommonSettings back;
  back.Load();
  EXPECT_EQ(back.StartURL, "www.example.org");
  EXPECT_EQ(back.Land, "Österreich");
  EXPECT_EQ(back.LandISOCode, "A");
  EXPECT_FALSE(back.FAQAutoUpdate);
  EXPECT_TRUE(back.AutoDialOnStart);
  EXPECT_TRUE(back.MinAfterDial);
  EXPECT_FALSE(back.AutoBrowserStart);
  EXPECT_EQ(back.IdleDisconnect, 600);
  EXPECT_EQ(back.IdleLevel, 0);
  EXPECT_EQ(back.DialAttempts, 3);
  EXPECT_FALSE(back.AskUserBeforeAutodial);
  std::vector<std::string> paths;
  for (int i = 0; i < back.AutoStart.Count(); ++i) paths.push_back(back.AutoStart[i]->Path);
  EXPECT_EQ(paths, (std::vector<std::string>{"/b/second", "/a/first", "/c/third"}));

  // A shorter list replaces the longer one; a load replaces the loaded list.
  back.AutoStart.Delete(0);
  back.Save();
  // The list in memory still holds two entries: a Load that appended would give 4, a third entry
  // left in the registry 3.
  back.Load();
  EXPECT_EQ(back.AutoStart.Count(), 2);
  EXPECT_EQ(back.AutoStart[0]->Path, "/a/first");
}

}  // namespace
