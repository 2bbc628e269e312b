// The system check report in a program without a Qt application: it goes to
// the platform's message box, with the same two answers as the form.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <string>

#include "platform/ui/ui.h"
#include "services/forms/sys_check_form.h"
#include "support/test_env.h"

using kalvar::test::MakeTempDir;
using kalvar::test::WriteFile;

namespace {

TEST(SysCheckFormHeadlessTest, ReportGoesToTheMessageBox) {
  ASSERT_EQ(QCoreApplication::instance(), nullptr);
  const std::string dir = MakeTempDir("prog") + "/";
  setenv("KALVAR_PROGRAM_DIR", dir.c_str(), 1);
  WriteFile(dir + "Default.ini", "[Felder]\nProvider=Norlit\n");
  TSysInfo info;
  info.IEVersion = "6.0";
  info.DeviceReport = {"Kein Gerät"};

  ScriptedUI ui;
  SetUI(&ui);
  ui.PushAnswer(IDRETRY);
  EXPECT_EQ(TSysCheckForm::ShowModal(0, info, nullptr), IDRETRY);
  EXPECT_EQ(TSysCheckForm::ShowModal(0, info, nullptr), IDCANCEL);  // closed
  ui.PushAnswer(IDOK);                                              // no answer the report offers
  EXPECT_EQ(TSysCheckForm::ShowModal(0, info, nullptr), IDCANCEL);
  SetUI(nullptr);

  const auto boxes = ui.Boxes();
  ASSERT_EQ(boxes.size(), 3u);
  TDefaultIni ini;
  ASSERT_TRUE(ini.LoadFromFile(dir + "Default.ini"));
  EXPECT_EQ(boxes[0].text, SysInfo_ReportText(&info, &ini));
  EXPECT_EQ(boxes[0].text.rfind(" Willkommen zum Norlit Systemcheck!", 0), 0u);
  EXPECT_EQ(boxes[0].caption, "Norlit Kalvar - Systemcheck");
  EXPECT_EQ(boxes[0].flags & 0x0F, MB_RETRYCANCEL);
}

}  // namespace
