/*
 * Tests the device options form for dial-up connections, alone and behind its connector, against a
 * real service process fed with a small device catalogue. Filling goes in a fixed order: clear the
 * lists, set the stored values, then fill the combo boxes from the catalogue. A box offers the
 * devices whose type suits its kind, but falls back to the whole catalogue when the stored device
 * is not among them, so a stored choice is never lost. GetValues and the connector's ApplyOptions
 * carry the user's choices back.
 */
#include "engine/forms/dialer_ras_connector.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/dialer_settings.h"
#include "foundation/dialer_defs.h"
#include "foundation/forms/qt_test_app.h"
#include "foundation/log_basis_obj.h"
#include "platform/messages/messages.h"
#include "platform/registry/registry.h"
#include "platform/shell/shell.h"
#include "support/rasd_process.h"
#include "support/serve_until.h"
#include "support/test_env.h"

namespace {

using kalvar::test::MakeTempDir;
using kalvar::test::RasdProcess;

// Catalogue order: ISDN-Adapter, Standardmodem, PPPoE-Adapter, Gross-ISDN.
// "Gross-ISDN" names its type in capitals.
const char kConfig[] =
    "[devices]\n"
    "ISDN-Adapter=isdn,2\n"
    "Standardmodem=modem\n"
    "PPPoE-Adapter=pppoe\n"
    "Gross-ISDN=ISDN\n"
    "[accounts]\n"
    "kunde*=geheim\n"
    "[default]\n"
    "answer=0\nstep=0\nclose=0\nrecv_rate=0\nsend_rate=0\n";

// Returns the items in display order, so one comparison covers content, count and sequence.
QStringList Items(QComboBox* c) {
  QStringList l;
  for (int i = 0; i < c->count(); ++i) l << c->itemText(i);
  return l;
}

// What the user does: picks an item, as the drop-down list reports it.
void Choose(QComboBox* c, const QString& text) {
  // A missing item ends this helper before index -1 could clear the selection and pass for a
  // choice.
  int i = c->findText(text);
  ASSERT_GE(i, 0) << text.toStdString();
  c->setCurrentIndex(i);
  // setCurrentIndex alone does not emit activated, which Qt reserves for the user.
  emit c->activated(i);
}

class RASOptionsFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMainThread();
    // Set before the service starts and before any client object is created, so that both use the
    // same fresh directory.
    setenv("KALVAR_RAS_DIR", MakeTempDir("ras").c_str(), 1);
    ASSERT_TRUE(rasd.Start(kConfig));
    con = std::make_unique<TMagRasCon>();
    form = std::make_unique<TRASOptionsForm>();
    form->SetRasComponents(con.get(), nullptr);
  }
  void TearDown() override {
    // The form was given a plain pointer to con, so it goes first, and the service is stopped only
    // when no client is left.
    form.reset();
    con.reset();
    rasd.Stop();
  }
  // As the connector fills the form before a dialog.
  void Fill(const TRASOptionValues& v) {
    // The lists are cleared first so that a second Fill in one test does not build on the items of
    // the first.
    form->ClearDeviceLists();
    form->SetValues(v);
    form->FillAllCombos();
  }

  RasdProcess rasd;
  std::unique_ptr<TMagRasCon> con;
  std::unique_ptr<TRASOptionsForm> form;
};

TEST_F(RASOptionsFormTest, FillShowsSuitableDevicesAndFallsBackToAllForAStoredMisfit) {
  TRASOptionValues v;
  v.ISDN1Device = "";               // nothing chosen yet
  v.ISDN2Device = "ISDN-Adapter";   // suits
  v.ModemDevice = "Standardmodem";  // suits
  v.DSLDevice = "Gross-ISDN";       // "ISDN" is not "isdn": left out of the suitable list
  Fill(v);

  const QStringList isdn = {"ISDN-Adapter", "Standardmodem"};
  const QStringList all = {"ISDN-Adapter", "Standardmodem", "PPPoE-Adapter", "Gross-ISDN"};
  // One row per box, with the stored device covering a different situation each time: none,
  // suitable, suitable with a configuration button, and a misfit. That button appears for the type
  // "modem" only.
  const struct {
    QComboBox* combo;
    QLineEdit* type;
    QPushButton* config;
    QStringList items;
    QString selected, typeText;
    bool configShown;
  } cases[] = {
      {form->Combo_ISDN1, form->ED_TypISDN1, form->Btn_Config_ISDN1, isdn, "", "", false},
      {form->Combo_ISDN2, form->ED_TypISDN2, form->Btn_Config_ISDN2, isdn, "ISDN-Adapter", "isdn",
       false},
      {form->Combo_Modem,
       form->ED_TypModem,
       form->Btn_Config_Modem,
       {"Standardmodem"},
       "Standardmodem",
       "modem",
       true},
      {form->Combo_DSL, form->ED_TypDSL, form->Btn_Config_DSL, all, "Gross-ISDN", "ISDN", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.combo->objectName().toStdString());
    EXPECT_EQ(Items(c.combo), c.items);
    // With nothing selected the index is -1, which is mapped to an empty text so that one
    // comparison serves all rows.
    EXPECT_EQ(c.combo->currentIndex() < 0 ? QString() : c.combo->currentText(), c.selected);
    EXPECT_EQ(c.type->text(), c.typeText);
    EXPECT_EQ(!c.config->isHidden(), c.configShown);
  }
  EXPECT_TRUE(form->RB_ISDN_Geraete_Auswahl->isChecked());
  EXPECT_TRUE(form->RB_Modem_Geraete_Auswahl->isChecked());
  EXPECT_TRUE(form->RB_DSL_Geraete_Alle->isChecked());
  EXPECT_FALSE(form->RB_DSL_Geraete_Auswahl->isChecked());
  // Nothing was chosen, so nothing is invented.
  EXPECT_EQ(form->GetValues().ISDN1Device, "");
  // The misfit survives the round trip through the form.
  EXPECT_EQ(form->GetValues().DSLDevice, "Gross-ISDN");

  // A stored ISDN device of type "pppoe" switches the ISDN lists to all devices.
  v.ISDN1Device = "PPPoE-Adapter";
  // Only the first ISDN device is changed; the second still suits, so the two boxes of the shared
  // radio pair now disagree.
  Fill(v);
  EXPECT_EQ(Items(form->Combo_ISDN1), all);
  EXPECT_EQ(form->Combo_ISDN1->currentText(), "PPPoE-Adapter");
  EXPECT_EQ(form->ED_TypISDN1->text(), "pppoe");
  // The Turbo list is filled last and decides the shared pair: its device suits.
  EXPECT_TRUE(form->RB_ISDN_Geraete_Auswahl->isChecked());
  // Asking for the preselection again brings the misfit back to the full list.
  form->RB_ISDN_Geraete_Auswahl->click();
  // The click asks for the short list, but the first box cannot show its device there, so the
  // button jumps back and both boxes get the whole catalogue.
  EXPECT_TRUE(form->RB_ISDN_Geraete_Alle->isChecked());
  EXPECT_EQ(Items(form->Combo_ISDN1), all);
  EXPECT_EQ(Items(form->Combo_ISDN2), all);
}

TEST_F(RASOptionsFormTest, UserChoicesAndTheRadioButtonsReachTheValues) {
  TRASOptionValues v;
  // Two switches start as off and are not touched below, which shows that they are carried through
  // and not reset to on.
  v.ISDNSoftCompression = false;
  v.DSLFastLogin = false;
  Fill(v);

  Choose(form->Combo_ISDN1, "Standardmodem");
  EXPECT_EQ(form->ISDN1Device, "Standardmodem");
  EXPECT_EQ(form->ED_TypISDN1->text(), "modem");
  // The button follows the type of the current choice: shown for "modem", hidden again for "isdn"
  // a few lines further on.
  EXPECT_FALSE(form->Btn_Config_ISDN1->isHidden());
  form->Btn_Config_ISDN1->click();  // offers nothing
  EXPECT_EQ(form->ISDN1Device, "Standardmodem");
  Choose(form->Combo_ISDN1, "ISDN-Adapter");
  EXPECT_EQ(form->ED_TypISDN1->text(), "isdn");
  EXPECT_TRUE(form->Btn_Config_ISDN1->isHidden());

  // All devices for DSL; the list grows and the choice is kept.
  form->RB_DSL_Geraete_Alle->click();
  // Before the click just the suitable devices were listed; now it is the whole catalogue of four.
  EXPECT_EQ(form->Combo_DSL->count(), 4);
  Choose(form->Combo_DSL, "Gross-ISDN");
  form->RB_DSL_Geraete_Auswahl->click();  // the chosen misfit keeps the full list
  EXPECT_TRUE(form->RB_DSL_Geraete_Alle->isChecked());
  EXPECT_EQ(form->Combo_DSL->currentText(), "Gross-ISDN");

  form->RB_Modem_Geraete_Alle->click();
  // This device is not offered in the modem preselection, so the full list has to be switched on
  // first.
  Choose(form->Combo_Modem, "PPPoE-Adapter");
  form->CB_Analog_SchnelleEinwahl->setChecked(false);

  const TRASOptionValues r = form->GetValues();
  EXPECT_EQ(r.ISDN1Device, "ISDN-Adapter");
  // Choosing in the first ISDN box must not spill over into the second.
  EXPECT_EQ(r.ISDN2Device, "");
  EXPECT_EQ(r.ModemDevice, "PPPoE-Adapter");
  EXPECT_EQ(r.DSLDevice, "Gross-ISDN");
  EXPECT_FALSE(r.ISDNSoftCompression);
  EXPECT_TRUE(r.ISDNFastLogin);
  EXPECT_TRUE(r.AnalogSoftCompression);
  EXPECT_FALSE(r.AnalogFastLogin);
  EXPECT_FALSE(r.DSLFastLogin);
}

TEST_F(RASOptionsFormTest, ItemsAreDrawnByTheirSuitabilityIgnoringCase) {
  TRASOptionValues v;
  // A device that does not suit forces the full list, so that findText below can find each item to
  // be drawn.
  v.ISDN1Device = "PPPoE-Adapter";  // full list in Combo_ISDN1
  Fill(v);
  QComboBox* combo = form->Combo_ISDN1;
  QFont font = combo->font();
  // With antialiasing the glyph edges would be mixed colours, and comparing exact pixels would
  // tell nothing.
  font.setStyleStrategy(QFont::NoAntialias);  // text pixels in exactly the font colour
  combo->setFont(font);
  const QPalette pal = combo->palette();
  const QColor grey = pal.color(QPalette::Disabled, QPalette::Text);
  const QColor window = pal.color(QPalette::Base);
  const QColor navy(0, 0, 128);

  // An unselected item is black when it suits and grey when not; a selected one is white on navy
  // either way. The closed box's edit field is drawn in plain window colours although it also
  // carries the selected flag.
  const struct {
    const char* item;
    TOwnerDrawState state;
    bool suitable;
    QColor background, text;
  } cases[] = {
      {"PPPoE-Adapter", 0, false, window, grey},
      {"Gross-ISDN", 0, true, window, Qt::black},
      {"ISDN-Adapter", odSelected | odFocused, true, navy, Qt::white},
      {"PPPoE-Adapter", odSelected | odFocused, false, navy, Qt::white},
      {"Standardmodem", odSelected | odFocused | odComboBoxEdit, true, window, Qt::black},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.item) + " state " + std::to_string(c.state));
    // The type "ISDN" counts as suitable here because case is ignored, whereas the filling of the
    // list compares exactly and leaves this device out.
    EXPECT_EQ(form->IsSuitableDevice(combo, c.item), c.suitable);
    QImage img(250, 14, QImage::Format_RGB32);
    // Magenta is none of the colours used, so a pixel that was not painted stands out.
    img.fill(Qt::magenta);
    {
      // The painter is in its own block because it must have finished with the image before the
      // pixels are read.
      QPainter p(&img);
      form->Combo_ModemDrawItem(combo, combo->findText(c.item), &p, img.rect(), c.state);
    }
    // A point close to the corner, taken as a sample of the background.
    EXPECT_EQ(img.pixelColor(2, 1), c.background);
    bool textSeen = false, otherText = false;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) {
        const QColor px = img.pixelColor(x, y);
        // The wanted text colour has to occur. Black, grey or white found elsewhere means text in
        // a wrong colour, unless it is the background itself: with grey text on a white base,
        // white is ignored but black fails.
        if (px == c.text)
          textSeen = true;
        else if (px == Qt::black || px == grey || px == Qt::white)
          otherText = otherText || px != c.background;
      }
    EXPECT_TRUE(textSeen);
    EXPECT_FALSE(otherText);
    EXPECT_NE(img.pixelColor(249, 13), Qt::magenta);  // the whole item is painted
  }
  // A name that is not in the catalogue has no type and so suits no box.
  EXPECT_FALSE(form->IsSuitableDevice(combo, "Unbekannt"));
  EXPECT_FALSE(form->IsSuitableDevice(form->Combo_Modem, "ISDN-Adapter"));
  // The device's name, too, is found regardless of case.
  EXPECT_TRUE(form->IsSuitableDevice(form->Combo_DSL, "pppoe-adapter"));
}

TEST_F(RASOptionsFormTest, AFailingRefreshLeavesTheListAsItWas) {
  TRASOptionValues v;
  v.ModemDevice = "Standardmodem";
  Fill(v);
  rasd.Stop();
  // No service to start on demand either.
  setenv("KALVAR_RASD", (MakeTempDir("norasd") + "/kalvar-rasd").c_str(), 1);
  // A fresh component has an empty catalogue, so the next fill reads again; it fails.
  auto fresh = std::make_unique<TMagRasCon>();
  form->SetRasComponents(fresh.get(), nullptr);
  // Asks for all devices, which would show four items if the read succeeded; the old single item
  // and its selection must remain.
  form->RB_Modem_Geraete_Alle->click();
  EXPECT_EQ(Items(form->Combo_Modem), QStringList{"Standardmodem"});
  EXPECT_EQ(form->Combo_Modem->currentText(), "Standardmodem");
  form->FillAllCombos();
  EXPECT_EQ(Items(form->Combo_Modem), QStringList{"Standardmodem"});
  // The variable belongs to the whole process and would keep later tests from finding the service.
  unsetenv("KALVAR_RASD");
  // fresh is destroyed at the end of this test, before TearDown resets the form, so the form must
  // stop pointing to it.
  form->SetRasComponents(con.get(), nullptr);
}

TEST(RASOptionsFormCreate, FastLoginBoxesOnlyFromWindows2000OnAndTheFixedLayout) {
  // The fields are the NT flag, major and minor version and build. The boundary lies between NT 4
  // and 5.0; Windows 98 fails although its minor number is higher than that of Windows 2000.
  const struct {
    WindowsVersion version;
    bool shown;
  } cases[] = {
      {{false, 4, 10, 2222}, false},  // Windows 98
      {{true, 4, 0, 1381}, false},    // NT 4
      {{true, 5, 0, 2195}, true},     // Windows 2000
      {{true, 5, 1, 2600}, true},     // XP
  };
  for (const auto& c : cases) {
    // Set before the form is constructed, because the constructor decides what is hidden.
    SetWindowsVersion(c.version);
    TRASOptionsForm f;
    for (QCheckBox* b :
         {f.CB_ISDN_SchnelleEinwahl, f.CB_Analog_SchnelleEinwahl, f.CB_DSL_SchnelleEinwahl})
      EXPECT_EQ(!b->isHidden(), c.shown) << c.version.major << "." << c.version.minor;
    EXPECT_FALSE(f.CB_ISDN_SoftCompression->isHidden());
  }
  // The version is global; without this the form below and later tests would run with the last one
  // set.
  ResetWindowsVersion();

  TRASOptionsForm f;
  EXPECT_EQ(f.windowTitle(), "RASOptionsForm");
  // The panels come back as untyped pointers, which have to be cast to QWidget before use.
  for (void* p : {f.ISDNPanel(), f.AnalogPanel(), f.DSLPanel()})
    EXPECT_EQ(static_cast<QWidget*>(p)->size(), QSize(409, 190));
  EXPECT_EQ(f.RB_ISDN_Geraete_Auswahl->text(), "Automatisch eine Vorauswahl der Geräte treffen");
  EXPECT_TRUE(f.RB_DSL_Geraete_Auswahl->isChecked());
  EXPECT_EQ(f.LB_DSL->text(), "Verbindungssgerät");
  EXPECT_TRUE(f.ED_MTU->isHidden());
  // Without the connector's components the lists stay empty.
  f.FillAllCombos();
  EXPECT_EQ(f.Combo_ISDN1->count(), 0);
}

// A panel borrowed by another window when the form goes is freed with it.
TEST(RASOptionsFormCreate, ABorrowedPanelGoesWithTheForm) {
  auto f = std::make_unique<TRASOptionsForm>();
  auto host = std::make_unique<QWidget>();
  // A QPointer turns null when its object is deleted, so the test can see that without touching
  // freed memory.
  QPointer<QWidget> panel = static_cast<QWidget*>(f->ISDNPanel());
  // Changing the parent takes the panel out of the form's own child tree, so the form has to
  // delete it explicitly.
  panel->setParent(host.get());
  f.reset();
  EXPECT_TRUE(panel.isNull());
  EXPECT_TRUE(host->findChildren<QWidget*>().isEmpty());
}

// The connector with the program's form, against the dial-up service.
class RasConnectorFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMainThread();
    programDir = MakeTempDir("prog") + "/";
    // Set before the connector is created, so that anything it looks for in the program directory
    // comes from an empty temporary one.
    setenv("KALVAR_PROGRAM_DIR", programDir.c_str(), 1);
    setenv("KALVAR_RAS_DIR", MakeTempDir("ras").c_str(), 1);
    ASSERT_TRUE(rasd.Start(kConfig));
    // A window that answers 0 to every message: the connector and its list need a target, but
    // these tests do not look at what arrives there.
    wnd = AllocateHWnd("TRasConnectorFormTest", [](UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
    list = std::make_unique<DialCon_TConnectionList>(wnd, &log);
    // Must come before the connector is constructed, as the connector gets its options form from
    // this factory.
    SetRASOptionsFormFactory(&formMaker);
  }
  void TearDown() override {
    // The connector was given the list, the log and the window, so it is taken down before them.
    con.reset();
    list.reset();
    DeallocateHWnd(wnd);
    rasd.Stop();
    // The factory pointer refers to a member of this fixture and must not outlive it.
    SetRASOptionsFormFactory(nullptr);
    // This fixture does not set a registry store of its own, so the saved devices are deleted to
    // keep them out of the next test.
    TRegistry().DeleteKey(cDialDef_BasicPath() + "\\devices\\ras");
  }
  static void Until(const std::function<bool()>& done) {
    // Serves messages while waiting, up to the helper's limit. ASSERT needs a function without a
    // result, hence the void wrapper.
    ASSERT_TRUE(kalvar::test::ServeUntil(done));
  }

  std::string programDir;
  RasdProcess rasd;
  Log_TLogObject log{false};
  TRASOptionsFormMaker formMaker;
  HWND wnd = 0;
  std::unique_ptr<DialCon_TConnectionList> list;
  std::unique_ptr<DialCon_TRASConnector> con;
};

TEST_F(RasConnectorFormTest, TheConnectorFillsAndReadsItsForm) {
  con = std::make_unique<DialCon_TRASConnector>(list.get(), &log, wnd);
  // Construction returns before the connector is ready, and its pages and form are looked at only
  // after that.
  Until([&] { return con->Initialized.load(); });
  // The connector knows the form by its base type; a null here means the factory above was not
  // used.
  auto* form = dynamic_cast<TRASOptionsForm*>(con->OptionsForm.get());
  ASSERT_NE(form, nullptr);
  const struct {
    const char* caption;
    QWidget* panel;
  } pages[] = {{"Einstellungen für ISDN Geräte", form->PN_ISDNOptions},
               {"Einstellungen für Modems", form->PN_AnalogOptions},
               {"Einstellungen für DSL Treiber", form->PN_DSLOptions}};
  for (size_t k = 0; k < 3; ++k) {
    ASSERT_EQ(con->OptionPages[k].size(), 1u) << k;
    EXPECT_EQ(con->OptionPages[k][0].Caption, pages[k].caption);
    EXPECT_EQ(con->OptionPages[k][0].Panel, static_cast<void*>(pages[k].panel));
  }

  // The stored settings reach the form before the dialog.
  con->ISDN1Device = "ISDN-Adapter";
  con->ISDNSoftCompression = false;
  con->DSLDevice = "PPPoE-Adapter";
  con->AnalogFastLogin = false;
  // The values are saved first because PrepareOptions is expected to bring the stored settings
  // into the form.
  con->SaveSettings();
  con->PrepareOptions();
  EXPECT_EQ(form->Combo_ISDN1->currentText(), "ISDN-Adapter");
  EXPECT_EQ(form->ED_TypISDN1->text(), "isdn");
  EXPECT_FALSE(form->CB_ISDN_SoftCompression->isChecked());
  EXPECT_FALSE(form->CB_Analog_SchnelleEinwahl->isChecked());
  EXPECT_TRUE(form->CB_DSL_SchnelleEinwahl->isChecked());
  EXPECT_EQ(form->Combo_DSL->currentText(), "PPPoE-Adapter");
  // No modem was stored, so none is selected, although a suitable one is in the list.
  EXPECT_EQ(form->Combo_Modem->currentIndex(), -1);

  // The user edits; Cancel keeps the connector's values, OK takes and saves them.
  Choose(form->Combo_Modem, "Standardmodem");
  Choose(form->Combo_ISDN2, "ISDN-Adapter");
  form->CB_DSL_SchnelleEinwahl->setChecked(false);
  // 2 is Cancel and 1 is OK. Cancel leaves the controls as they are, so the same edits can be
  // taken over by the second call.
  con->ApplyOptions(2);
  EXPECT_EQ(con->ModemDevice, "");
  EXPECT_TRUE(con->DSLFastLogin);
  con->ApplyOptions(1);
  EXPECT_EQ(con->ModemDevice, "Standardmodem");
  EXPECT_EQ(con->ISDN2Device, "ISDN-Adapter");
  // The fields that were not edited must come through the form unchanged.
  EXPECT_EQ(con->ISDN1Device, "ISDN-Adapter");
  EXPECT_FALSE(con->DSLFastLogin);
  EXPECT_FALSE(con->ISDNSoftCompression);

  // Clearing the member first proves that the value read next comes from the store.
  con->ModemDevice.clear();
  ASSERT_TRUE(con->LoadSettings());
  EXPECT_EQ(con->ModemDevice, "Standardmodem");
  // Readiness is judged for the current mode, and the analog device is the one just chosen. The
  // global is set to ISDN again, as TearDown does not restore it.
  GlobalDialerMode = dmAnalog;
  EXPECT_TRUE(con->IsDeviceReady());
  GlobalDialerMode = dmISDN;
}

}  // namespace
