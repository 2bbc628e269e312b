// The set-up dialogs as the program opens them: the system check's report and
// the two wizards show the program's side picture from its data folder at its
// place, and the two wizards look alike (one size, one button order, page
// texts that start at the top of the page).
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <functional>
#include <string>
#include <vector>

#include "../../foundation/forms/qt_test_app.h"
#include "engine/forms/dialer_ras_connector.h"
#include "foundation/path_help.h"
#include "services/forms/kv_anmelde_wizard.h"
#include "services/forms/kv_sys_config_wizard.h"
#include "services/forms/setup_picture.h"
#include "services/forms/sys_check_form.h"
#include "shell/forms/kv_qt_application.h"
#include "shell/forms/options_test_support.h"
#include "support/modal_dialog.h"

namespace {

using kalvar::test::kModalGuardResult;
using kalvar::test::ModalGuard;
using kalvar::test::WhenModal;

const QSize kPicture(200, 439);

class SetupDialogsTest : public kalvar::test::ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    // The wizard borrows the connector's device panels, made with the controller.
    SetRASOptionsFormFactory(&rasOptionsForm);
    ctrl.reset();
    ctrl = std::make_unique<TDialCtrl_Controller>(&log, nullptr);
    // The program's data as the build ships it.
    picture = QString::fromStdString(GetProgramFileName("Setup.bmp"));
    if (!QFile::exists(picture)) {
      ASSERT_TRUE(QFile::copy(QStringLiteral(KALVAR_BIN_DIR "/Setup.bmp"), picture));
    }
  }
  void TearDown() override {
    SetRASOptionsFormFactory(nullptr);
    ControllerTest::TearDown();
  }

  static void Settle(QWidget* w) {
    w->show();
    QApplication::processEvents();
    w->layout()->activate();
  }

  TRASOptionsFormMaker rasOptionsForm;
  QString picture;
};

TEST_F(SetupDialogsTest, ProgramReadsItsSidePictureFromItsDataOnce) {
  TKV_QtApplication app;
  TSetupImage* image = app.SetupScrImage();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->Picture.size(), kPicture);
  EXPECT_EQ(app.SetupScrImage(), image);

  // Without the file the picture is empty and nothing is asked.
  ASSERT_TRUE(QFile::rename(picture, picture + ".away"));
  const auto missing = LoadSetupImage();
  ASSERT_TRUE(QFile::rename(picture + ".away", picture));
  EXPECT_TRUE(missing->Picture.isNull());
  EXPECT_TRUE(SetupPicture(missing.get()).isNull());
  EXPECT_TRUE(SetupPicture(nullptr).isNull());
  EXPECT_TRUE(ui.Boxes().empty());
}

// Each dialog opened as the start-up opens it, with the program's picture or
// with a caller's picture of another size, which is stretched to the place.
TEST_F(SetupDialogsTest, EveryDialogShowsTheCallersPictureAtItsPlace) {
  TKV_QtApplication app;
  TSetupImage small;
  small.Picture = QPixmap(50, 60);
  small.Picture.fill(QColor(200, 30, 40));
  struct Dialog {
    const char* name;
    std::function<void(TSetupImage*)> open;
  };
  const std::vector<Dialog> dialogs = {
      {"system check", [](TSetupImage* i) { TSysCheckForm::ShowModal(0, TSysInfo(), i); }},
      {"system configuration",
       [this](TSetupImage* i) { TKVSysConfigWizard::Execute(i, 0, &log, false, ctrl.get()); }},
      {"sign-up", [this](TSetupImage* i) { TKVAnmeldeWizard::Execute(i, 0, &log, ctrl.get(), 1); }},
  };
  for (const Dialog& d : dialogs) {
    for (TSetupImage* given : {app.SetupScrImage(), &small}) {
      SCOPED_TRACE(std::string(d.name) + (given == &small ? ", small picture" : ""));
      ModalGuard guard;
      bool seen = false;
      auto check = [&](QDialog* dlg) {
        QApplication::processEvents();
        auto* shown = dlg->findChild<QLabel*>("TheImage");
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(shown->isVisible());
        EXPECT_EQ(shown->size(), kPicture);
        const QPixmap p = shown->pixmap();
        ASSERT_FALSE(p.isNull());
        EXPECT_EQ(p.size(), kPicture);
        // The caller's picture, not one of the dialog's own.
        const QImage expected = given->Picture.toImage().scaled(kPicture);
        const QImage got = p.toImage();
        for (const QPoint at : {QPoint(100, 120), QPoint(20, 420), QPoint(100, 392)})
          EXPECT_EQ(got.pixel(at), expected.pixel(at)) << at.x() << "," << at.y();
      };
      WhenModal<QDialog>([&](QDialog* dlg) {
        seen = true;
        check(dlg);
        dlg->done(kModalGuardResult);
      });
      d.open(given);
      EXPECT_TRUE(seen);
      EXPECT_TRUE(guard.Waiting());
    }
  }
}

TEST_F(SetupDialogsTest, WizardsShareTheirSizeAndButtonOrder) {
  TKVSysConfigWizard config(nullptr, &log, ctrl.get());
  TKVAnmeldeWizard signUp(&log, ctrl.get());
  Settle(&config);
  Settle(&signUp);
  EXPECT_EQ(config.size(), signUp.size());
  EXPECT_EQ(config.minimumSize(), config.maximumSize());
  EXPECT_EQ(signUp.minimumSize(), signUp.maximumSize());
  EXPECT_GE(config.height(), kPicture.height());

  for (QDialog* w : std::initializer_list<QDialog*>{&config, &signUp}) {
    SCOPED_TRACE(w == &config ? "system configuration" : "sign-up");
    // "< Zurück", "Weiter >", "Abbrechen", "Hilfe" from left to right, on one row.
    std::vector<QRect> row;
    for (const char* name : {"BtnZurueck", "BtnWeiter", "BtnCancel", "BtnHelp"}) {
      auto* b = w->findChild<QPushButton*>(name);
      ASSERT_NE(b, nullptr) << name;
      row.push_back(b->geometry());
    }
    for (size_t i = 1; i < row.size(); ++i) {
      EXPECT_GT(row[i].left(), row[i - 1].right());
      EXPECT_EQ(row[i].top(), row[0].top());
    }
    // The picture at the left, the pages beside it, the buttons under both.
    QWidget* image = w->findChild<QWidget*>("PN_Image");
    QWidget* pages = w->findChild<QWidget*>("PNDummy");
    ASSERT_TRUE(image && pages);
    EXPECT_LT(image->geometry().right(), pages->geometry().left());
    EXPECT_GT(row[0].top(), image->geometry().bottom());
    EXPECT_GT(row[3].right(), pages->geometry().center().x());
  }
  for (const char* name :
       {"PN_Image", "PNDummy", "BtnZurueck", "BtnWeiter", "BtnCancel", "BtnHelp"})
    EXPECT_EQ(config.findChild<QWidget*>(name)->geometry(),
              signUp.findChild<QWidget*>(name)->geometry())
        << name;

  // A page change does not change the window.
  const QSize size = signUp.size();
  for (int i = 0; i < signUp.PNDummy->count(); ++i) {
    signUp.PNDummy->setCurrentIndex(i);
    Settle(&signUp);
    EXPECT_EQ(signUp.size(), size) << signUp.PNDummy->currentWidget()->objectName().toStdString();
  }
}

// The distance from the end of one control's content to the next control on
// Page, for every neighbour that is further apart than the layout's spacing.
QStringList Gaps(QWidget* Page) {
  QStringList gaps;
  QLayout* layout = Page->layout();
  QWidget* previous = nullptr;
  for (int i = 0; i < layout->count(); ++i) {
    QWidget* w = layout->itemAt(i)->widget();
    if (!w || !w->isVisibleTo(Page)) continue;
    if (previous) {
      const int content = previous->hasHeightForWidth()
                              ? previous->heightForWidth(previous->width())
                              : previous->sizeHint().height();
      const int gap = w->y() - (previous->y() + content);
      if (gap > layout->spacing())
        gaps << QStringLiteral("%1 -> %2: %3 px")
                    .arg(previous->objectName(), w->objectName())
                    .arg(gap);
    }
    previous = w;
  }
  return gaps;
}

TEST_F(SetupDialogsTest, PageTextsFollowEachOtherFromTheTop) {
  TKVAnmeldeWizard signUp(&log, ctrl.get());
  Settle(&signUp);
  ASSERT_FALSE(signUp.findChild<QLabel*>("LB_Willkommen")->text().isEmpty());
  for (int i = 0; i < signUp.PNDummy->count(); ++i) {
    QWidget* page = signUp.PNDummy->widget(i);
    signUp.PNDummy->setCurrentIndex(i);
    Settle(&signUp);
    EXPECT_TRUE(Gaps(page).isEmpty())
        << page->objectName().toStdString() << ": " << Gaps(page).join(", ").toStdString();
  }
  TKVSysConfigWizard config(nullptr, &log, ctrl.get());
  Settle(&config);
  EXPECT_TRUE(Gaps(config.Panels->PNStart).isEmpty())
      << Gaps(config.Panels->PNStart).join(", ").toStdString();
}

}  // namespace
