/*
 * Drives the autostart dialog through its real widgets and checks what it leaves in the
 * TKV_AutoStartEntry. A test prepares an entry and hands Edit a callback. Edit queues that
 * callback, opens the modal form, and the callback then runs inside the form's event loop, where
 * it must click a button that closes the form so that Execute can return. Message boxes go to the
 * fixture's ScriptedUI, which is installed for the length of one test and can be asked for them
 * afterwards.
 */
#include "engine/forms/kv_auto_start_form.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <functional>

#include "foundation/forms/qt_test_app.h"
#include "platform/ui/ui.h"
#include "support/test_env.h"

namespace {

using kalvar::test::MakeTempDir;
using kalvar::test::WriteFile;

class AutoStartFormTest : public ::testing::Test {
 protected:
  void SetUp() override { SetUI(&ui_); }
  void TearDown() override { SetUI(nullptr); }

  // Runs Execute; User acts on the form once it is up.
  static bool Edit(TKV_AutoStartEntry& entry, const std::function<void(TKV_AutoStartForm&)>& user) {
    bool acted = false;
    // Must be queued before Execute, which blocks until the form closes; the timer fires once the
    // form's event loop runs. Capturing by reference works because these locals outlive that loop.
    QTimer::singleShot(0, [&] {
      auto* form = dynamic_cast<TKV_AutoStartForm*>(QApplication::activeModalWidget());
      // A failed ASSERT_NE leaves only this lambda, so acted stays false.
      ASSERT_NE(form, nullptr);
      acted = true;
      user(*form);
    });
    bool ok = TKV_AutoStartForm::Execute(nullptr, entry);
    EXPECT_TRUE(acted);
    return ok;
  }

  ScriptedUI ui_;
};

TEST_F(AutoStartFormTest, ShowsTheEntryWithItsTexts) {
  TKV_AutoStartEntry e;
  // Moved in from strings: g++ 12 at -O3 takes the assignment of a short
  // literal for a read of uninitialized memory (maybe-uninitialized).
  e.Path = std::string("/opt/a.sh");
  e.CmdLine = std::string("-x");
  e.Mode = 1;
  Edit(e, [](TKV_AutoStartForm& f) {
    EXPECT_EQ(f.windowTitle(), "Norlit Kalvar Autostart");
    EXPECT_EQ(f.LB_CmdLine->text(), "&Kommandozeile");
    EXPECT_EQ(f.BtnBrowse->text(), "&Durchsuchen");
    ASSERT_EQ(f.Combo_Mode->count(), 2);
    EXPECT_EQ(f.Combo_Mode->itemText(0), "Nur bei der ersten Einwahl eines Tages");
    EXPECT_EQ(f.Combo_Mode->itemText(1), "Bei jeder Einwahl");
    EXPECT_EQ(f.ED_Path->text(), "/opt/a.sh");
    EXPECT_TRUE(f.ED_Path->isReadOnly());
    EXPECT_EQ(f.ED_CmdLine->text(), "-x");
    EXPECT_EQ(f.Combo_Mode->currentIndex(), 1);
    EXPECT_EQ(f.focusWidget(), f.ED_CmdLine);
    f.BtnCancel->click();
  });
}

TEST_F(AutoStartFormTest, ConfirmedEntryGetsItsDisplayText) {
  const std::string program = WriteFile(MakeTempDir("prog") + "/sync.exe", "#!/bin/sh\n");
  struct Case {
    int mode;
    std::string text;
  };
  // The mode picks the prefix and the file name without its folder follows, so mode 1 with a path
  // ending in /sync.exe gives "Login - sync.exe".
  for (const Case& c : {Case{1, "Login - sync.exe"}, Case{0, "Once - sync.exe"}}) {
    TKV_AutoStartEntry e;
    // No step of the user touches this value, so it must come through Ok unchanged.
    e.LastExecuted = 123.5;
    bool ok = Edit(e, [&](TKV_AutoStartForm& f) {
      // Read-only blocks typing but not setText, which lets the test go around the file dialog.
      f.ED_Path->setText(QString::fromStdString(program));
      f.ED_CmdLine->setText("--now");
      f.Combo_Mode->setCurrentIndex(c.mode);
      f.BtnOk->click();
    });
    ASSERT_TRUE(ok);
    EXPECT_EQ(e.Path, program);
    EXPECT_EQ(e.CmdLine, "--now");
    EXPECT_EQ(e.Mode, c.mode);
    EXPECT_EQ(e.DisplayText, c.text);
    EXPECT_EQ(e.LastExecuted, 123.5);
  }
  EXPECT_TRUE(ui_.Boxes().empty());
}

TEST_F(AutoStartFormTest, OkWithoutAnExistingProgramWarnsAndStaysOpen) {
  const std::string folder = MakeTempDir("folder");
  TKV_AutoStartEntry e;
  e.Path = "/old";
  e.CmdLine = "keep";
  bool ok = Edit(e, [&](TKV_AutoStartForm& f) {
    // An empty path, a folder and a missing file are refused alike. One box per click makes the
    // three counted below.
    for (const std::string& path : {std::string(), folder, folder + "/missing.exe"}) {
      f.ED_Path->setText(QString::fromStdString(path));
      f.BtnOk->click();
      EXPECT_TRUE(f.isVisible()) << path;
    }
    // Widget text reaches the entry only through Ok, so after Cancel the entry must still hold
    // "keep".
    f.ED_CmdLine->setText("changed");
    f.BtnCancel->click();
  });
  EXPECT_FALSE(ok);
  EXPECT_EQ(e.Path, "/old");
  EXPECT_EQ(e.CmdLine, "keep");
  auto boxes = ui_.Boxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].text, "Es wurde noch kein gültiges Programm angegeben!");
  // As in the Windows MessageBox flags, the low four bits hold the set of buttons.
  EXPECT_EQ(boxes[0].flags & 0xF, MB_OK);
}

// Programs here are files with the executable bit, whatever their name.
TEST_F(AutoStartFormTest, BrowseOffersExecutableFiles) {
  const std::string program = WriteFile(MakeTempDir("prog") + "/tool", "x");
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  TKV_AutoStartEntry e;
  e.Path = program;
  Edit(e, [&](TKV_AutoStartForm& f) {
    // The click on BtnBrowse blocks in the file dialog, so this inner timer has to be queued
    // before it.
    QTimer::singleShot(0, [&] {
      EXPECT_TRUE(f.OpenDialog1->isVisible());
      EXPECT_EQ(f.OpenDialog1->windowTitle(), "Programm auswählen");
      EXPECT_EQ(f.OpenDialog1->nameFilters(), (QStringList{"Programme (*)", "Alle Dateien (*)"}));
      EXPECT_EQ(f.OpenDialog1->selectedNameFilter(), "Programme (*)");
      EXPECT_TRUE(f.OpenDialog1->filter() & QDir::Executable);
      f.OpenDialog1->selectNameFilter("Alle Dateien (*)");
      // Qt emits this signal when a user picks a filter, not when code selects one, so it is
      // raised by hand.
      emit f.OpenDialog1->filterSelected("Alle Dateien (*)");
      EXPECT_FALSE(f.OpenDialog1->filter() & QDir::Executable);
      f.OpenDialog1->selectFile(QString::fromStdString(program));
      // QFileDialog makes accept protected while QDialog has it public, hence the cast.
      static_cast<QDialog*>(f.OpenDialog1)->accept();
    });
    f.BtnBrowse->click();
    EXPECT_EQ(f.ED_Path->text().toStdString(), program);
    f.BtnCancel->click();
  });
}

}  // namespace
