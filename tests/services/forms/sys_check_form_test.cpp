// The system check report: the text it shows for a check's results, the
// results of its buttons and of closing it, help, and its print-out (to a PDF,
// read back with pdftotext).
#include "services/forms/sys_check_form.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QFileInfo>
#include <QPrinter>
#include <QProcess>
#include <QTimer>
#include <functional>
#include <string>

#include "foundation/forms/qt_test_app.h"
#include "foundation/path_help.h"
#include "foundation/text_db_client.h"
#include "platform/messages/messages.h"
#include "platform/ui/ui.h"
#include "support/modal_dialog.h"
#include "support/test_env.h"

using kalvar::test::MakeTempDir;
using kalvar::test::RunModal;
using kalvar::test::WriteFile;

namespace {

// "\r\n" as the text box gives the lines back.
std::string Unix(std::string s) {
  // Erasing one character at p drops the "\r" and leaves the "\n" in its place: "a\r\nb" becomes
  // "a\nb". The search goes on from p, and a lone "\r" is left alone.
  for (size_t p = s.find("\r\n"); p != std::string::npos; p = s.find("\r\n", p)) s.erase(p, 1);
  return s;
}

// The base result of these tests: the checks it sets pass, while DefaultBrowser stays empty. Tests
// copy it and change single fields to get other reports.
TSysInfo NoBrowser() {
  TSysInfo i;
  i.WindowsVersion = "5.1";
  i.IEVersion = "6.0";
  i.WinInetOK = i.DevicesOK = true;
  i.DeviceReport = {"--- Überprüfung der Verbindungsgeräte ---", " ", "ISDN ok"};
  return i;
}

// The environment and Default.ini are set up once for the suite, the UI pointer per test. Run()
// blocks until the report has closed, so whatever User does must end it, and checks on ui come
// after Run().
class SysCheckFormTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The program folder is found once per process: one for every test.
    const std::string dir = MakeTempDir("prog") + "/";
    // Has to be set before the first lookup of the program folder, since later changes would not
    // be seen.
    setenv("KALVAR_PROGRAM_DIR", dir.c_str(), 1);
    WriteFile(dir + "Default.ini", "[Felder]\nProvider=Norlit\n");
  }
  void SetUp() override {
    SetMainThread();
    SetUI(&ui);
  }
  void TearDown() override { SetUI(nullptr); }

  // Shows the report of Info as the start-up does; User acts on it once it is
  // up. A report that does not end is ended by the test with a result no
  // button gives.
  int Run(const TSysInfo& Info, const std::function<void(TSysCheckForm&)>& User) {
    return RunModal<TSysCheckForm>([&] { return TSysCheckForm::ShowModal(0, Info, nullptr); },
                                   User);
  }

  ScriptedUI ui;
};

TEST_F(SysCheckFormTest, ShowsTheReportOfTheResults) {
  // Three different reports: no browser, no WinInet but a browser, and no IE version with one more
  // device line.
  TSysInfo noWinInet = NoBrowser();
  noWinInet.DefaultBrowser = "/usr/bin/web";
  noWinInet.WinInetOK = false;
  TSysInfo noIE = NoBrowser();
  noIE.IEVersion.clear();
  noIE.DeviceReport.push_back("Kein Modem");
  TDefaultIni ini;
  ASSERT_TRUE(ini.LoadFromFile(GetProgramFileName("Default.ini")));
  for (const TSysInfo& info : {NoBrowser(), noWinInet, noIE}) {
    // The wanted text comes from the same function the program uses, so this test checks that the
    // form shows it unaltered. The next check keeps an empty text from passing for a match.
    const std::string want = Unix(SysInfo_ReportText(&info, &ini));
    // rfind with position 0 can match at the start alone, so a result of 0 means the text begins
    // with this line.
    ASSERT_EQ(want.rfind(" Willkommen zum Norlit Systemcheck!\n", 0), 0u);
    Run(info, [&](TSysCheckForm& f) {
      EXPECT_EQ(f.ReportText(), want);
      EXPECT_TRUE(f.RichEd_SysCheckInfo->isReadOnly());
      // Ends the modal run so that the loop can go on to the next result.
      f.BtnCancel->click();
    });
  }
  // Without results the report says so.
  TSysCheckForm bare;
  // Emptied before show(), and shown without a modal loop, so no button has to be clicked.
  bare.SysInfo.reset();
  bare.show();
  EXPECT_EQ(bare.ReportText(), "Fehler: Es liegen keine Systeminformationen vor!\n \n");
}

TEST_F(SysCheckFormTest, OffersOnlyRetryAndCancel) {
  Run(NoBrowser(), [](TSysCheckForm& f) {
    EXPECT_EQ(f.windowTitle(), "Norlit Kalvar - Systemcheck");
    // The sentence is spread over two labels and is checked as one.
    EXPECT_EQ(f.Label1->text() + f.Label2->text(),
              QString::fromUtf8("Systemkonfiguration unvollständig oder fehlerhaft !"));
    EXPECT_EQ(f.BtnWiederholen->text(), "&Wiederholen");
    EXPECT_EQ(f.BtnCancel->text(), "Abbrechen");
    EXPECT_EQ(f.BtnIgnore->text(), "&Ignorieren");
    EXPECT_EQ(f.BtnDrucken->text(), "Drucken...");
    EXPECT_EQ(f.BtnHelp->text(), "&Hilfe");
    // isVisible() is true only for a widget whose window is up too, so this has to be asked while
    // the dialog runs.
    EXPECT_TRUE(f.BtnWiederholen->isVisible() && f.BtnCancel->isVisible());
    EXPECT_FALSE(f.BtnIgnore->isVisible());
    EXPECT_TRUE(f.BtnWiederholen->isDefault());
    EXPECT_TRUE(f.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(f.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    // The caller's picture fills its place.
    QPixmap picture(8, 8);
    // An 8 by 8 picture is smaller than its place, so it has to be scaled to fill it.
    picture.fill(Qt::red);
    f.SetPicture(picture);
    EXPECT_TRUE(f.TheImage->hasScaledContents());
    EXPECT_FALSE(f.TheImage->pixmap().isNull());
    f.BtnCancel->click();
  });

  struct Case {
    const char* how;
    std::function<void(TSysCheckForm&)> act;
    int result;
  };
  // Each action ends the report by itself. Escape is played by calling reject() through the
  // QDialog base, and since reject() is virtual an override in the form still runs. click() works
  // on a hidden button too, so the ignore button still gives its own result, IDOK.
  const Case cases[] = {
      {"retry", [](TSysCheckForm& f) { f.BtnWiederholen->click(); }, IDRETRY},
      {"cancel", [](TSysCheckForm& f) { f.BtnCancel->click(); }, IDCANCEL},
      {"closed", [](TSysCheckForm& f) { f.close(); }, IDCANCEL},
      {"escape", [](TSysCheckForm& f) { static_cast<QDialog&>(f).reject(); }, IDCANCEL},
      {"hidden ignore", [](TSysCheckForm& f) { f.BtnIgnore->click(); }, IDOK},
  };
  for (const auto& c : cases) EXPECT_EQ(Run(NoBrowser(), c.act), c.result) << c.how;
}

TEST_F(SysCheckFormTest, HelpOpensItsPage) {
  Run(NoBrowser(), [](TSysCheckForm& f) {
    // Help leaves the report open, so it still has to be cancelled afterwards.
    f.BtnHelp->click();
    f.BtnCancel->click();
  });
  EXPECT_EQ(ui.HelpCalls(), std::vector<int>{3});
}

// The text of a PDF, by the poppler tool.
std::string PdfText(const std::string& pdf) {
  QProcess p;
  // The final "-" sends the text to standard output instead of a file.
  p.start("pdftotext", {"-layout", QString::fromStdString(pdf), "-"});
  // Also covers a missing tool, as waitForFinished returns false if the process did not start. The
  // text returned then lacks the phrase the caller looks for and appears in its failure message.
  if (!p.waitForFinished(30000) || p.exitCode() != 0) return "pdftotext failed";
  return QString::fromUtf8(p.readAllStandardOutput()).toStdString();
}

TEST_F(SysCheckFormTest, PrintsTheReport) {
  const std::string dir = MakeTempDir("print");
  const std::string pdf = dir + "/report.pdf";
  // The folder "missing" is not created, so the printer cannot open its file there.
  const std::string unwritable = dir + "/missing/report.pdf";
  struct Case {
    const char* what;
    bool confirm;
    std::string file;
    bool printed, warned;
  };
  const Case cases[] = {
      {"declined", false, pdf, false, false},
      {"printed", true, pdf, true, false},
      {"printer fails", true, unwritable, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes what an earlier case printed; otherwise the check for the file would see the old
    // one.
    unlink(pdf.c_str());
    ui.Clear();
    std::string first;
    bool stayed = false;
    Run(NoBrowser(), [&](TSysCheckForm& f) {
      // Stands in for the print dialog: it picks the output file and answers for the user. The
      // file is set even when declining, so a print-out made in spite of the answer would be
      // found.
      f.ConfirmPrint = [&](QPrinter& printer, QWidget*) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(c.file));
        return c.confirm;
      };
      first = f.ReportText().substr(0, f.ReportText().find('\n'));
      f.BtnDrucken->click();
      // Noted before the cancel click, since printing, declining and failing should each leave the
      // report open.
      stayed = f.isVisible();
      f.BtnCancel->click();
    });
    EXPECT_TRUE(stayed);
    // Looks for pdf and not for c.file: in the failing case nothing may turn up at the good path
    // either.
    EXPECT_EQ(QFileInfo::exists(QString::fromStdString(pdf)), c.printed);
    if (c.printed) {
      ASSERT_EQ(first, " Willkommen zum Norlit Systemcheck!");
      EXPECT_NE(PdfText(pdf).find("Willkommen zum Norlit Systemcheck!"), std::string::npos)
          << PdfText(pdf);
    }
    const auto boxes = ui.Boxes();
    ASSERT_EQ(boxes.size(), c.warned ? 1u : 0u);
    if (c.warned) {
      EXPECT_EQ(boxes[0].text, GetDBText(75, 7));
      // The flags pack two choices: bits 4 to 7 hold the icon, the low four bits the buttons. A
      // warning with just OK is 0x30 + 0x00.
      EXPECT_EQ(boxes[0].flags & 0xF0, MB_ICONWARNING);
      EXPECT_EQ(boxes[0].flags & 0x0F, MB_OK);
    }
  }
}

}  // namespace
