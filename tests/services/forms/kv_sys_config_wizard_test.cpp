// The system configuration wizard against the real controller and a real
// kalvar-rasd: the device panel it borrows from the connector's options form,
// the dial test and what each way out stores. The options form here is a
// stand-in whose panels are plain widgets and whose "chosen" devices the test
// sets, so the test sees exactly where the panels are and what is read back.
#include "services/forms/kv_sys_config_wizard.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../../foundation/forms/qt_test_app.h"
#include "engine/dialer_common_settings.h"
#include "engine/dialer_con_control.h"
#include "engine/dialer_ras_connector.h"
#include "engine/dialer_settings.h"
#include "foundation/dialer_defs.h"
#include "foundation/dialer_msgs.h"
#include "foundation/dialer_sync.h"
#include "platform/messages/messages.h"
#include "platform/messages/qt/qt_message_pump.h"
#include "platform/ras/ras.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"
#include "services/wizard_dlr.h"
#include "support/capture_log.h"
#include "support/dial_program_folder.h"
#include "support/rasd_process.h"
#include "support/serve_until.h"
#include "support/test_env.h"

using kalvar::test::RasdProcess;
using kalvar::test::WriteFile;

namespace {

using kalvar::test::CaptureLog;

// The connector's options form: three panels living in their own widget, and
// the values the "user" picks in them.
class StandInOptionsForm : public TRASOptionsFormIntf {
 public:
  StandInOptionsForm() {
    for (auto& p : panels) p = new QWidget(&home);
  }
  void SetRasComponents(TMagRasCon*, TMagRasEdt*) override {}
  void* ISDNPanel() override { return panels[0].data(); }
  void* AnalogPanel() override { return panels[1].data(); }
  void* DSLPanel() override { return panels[2].data(); }
  void ClearDeviceLists() override {}
  void SetValues(const TRASOptionValues& v) override { values = v; }
  TRASOptionValues GetValues() override { return values; }
  void FillAllCombos() override {}

  QWidget home;
  // A panel that went down with a borrower reads as null.
  QPointer<QWidget> panels[3];
  TRASOptionValues values;
};

class StandInMaker : public TRASOptionsFormFactory {
 public:
  std::unique_ptr<TRASOptionsFormIntf> Create() override {
    auto f = std::make_unique<StandInOptionsForm>();
    made = f.get();
    return f;
  }
  StandInOptionsForm* made = nullptr;
};

// Every number is busy unless it starts with the outside-line digit 9; the
// numbers of 0444 ring for a minute.
const char kRasdConfig[] =
    "[devices]\n"
    "ISDN-Adapter=isdn,2\n"
    "Standardmodem=modem\n"
    "PPPoE-Adapter=pppoe\n"
    "[accounts]\n"
    "service=servicepw\n"
    "[default]\n"
    "answer=0\nstep=0\nclose=0\nrecv_rate=0\nsend_rate=0\nauth=accounts\nresult=busy\n"
    "[number 9*]\n"
    "result=connect\n"
    "[number 0444*]\n"
    "result=connect\nanswer=60000\n";

std::string DefaultIni(const std::string& number) {
  return "[Anmeldung]\nUserID=service\nPasswort=servicepw\n"
         "[Länderkennungen]\nDeutschland=D\nÖsterreich=A\n"
         "[Einwahlnummern]\nD_1=" +
         number +
         "\n"
         "[Felder]\ntelekomname=Telekom\ntelekomvorwahl=01033\nprovider=Norlit\n";
}

class SysConfigWizardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMainThread();
    SetUI(&ui);
    pump = std::make_unique<QtMessagePump>();
    programDir = kalvar::test::MakeDialProgramFolder();
    WriteFile(programDir + "Default.ini", DefaultIni("0222"));
    ASSERT_TRUE(rasd.Start(kRasdConfig));
    SetRASOptionsFormFactory(&maker);
    GlobalDialerMode = dmISDN;
    // What an earlier run left: no test passed, another country, modem.
    TDialerInternalSettings internal;
    internal.Load();
    internal.DialTestOk = false;
    internal.GlobalDialerMode = dmAnalog;
    internal.Save();
    TDialerCommonSettings common;
    common.Load();
    common.Land = "Österreich";
    common.LandISOCode = "A";
    common.DialAttempts = 2;
    common.Save();
    for (int k = 0; k < 2; ++k) {
      DialerGlobalModeSettings.SetAmtziffer(static_cast<TDialerMode>(k), "");
      DialerGlobalModeSettings.SetPreselection(static_cast<TDialerMode>(k), "");
    }
    ctrl = std::make_unique<TDialCtrl_Controller>(&log, nullptr);
    Until([&] { return ctrl->Connector && ctrl->Connector->Initialized.load(); });
    ASSERT_NE(maker.made, nullptr);
  }
  void TearDown() override {
    wizard.reset();
    ctrl.reset();
    FreeDialerTimer();
    rasd.Stop();
    SetRASOptionsFormFactory(nullptr);
    pump.reset();
    SetUI(nullptr);
    GlobalDialerMode = dmISDN;
    TRegistry().DeleteKey(cDialDef_BasicPath() + "\\devices");
    TRegistry().DeleteKey(cDialDef_BasicPath() + "\\internal");
  }
  static void Until(const std::function<bool()>& done) {
    ASSERT_TRUE(kalvar::test::ServeUntil(done));
  }
  void Open() {
    wizard = std::make_unique<TKVSysConfigWizard>(nullptr, &log, ctrl.get());
    wizard->show();
    ProcessMessages();
    ASSERT_EQ(M().Page, TSysConfigWizardModel::pgStart);
  }
  TSysConfigWizardModel& M() { return *wizard->Model(); }
  TConfigPanels& P() { return *wizard->Panels; }
  void Weiter() {
    ASSERT_TRUE(wizard->BtnWeiter->isEnabled()) << "page " << M().Page;
    wizard->BtnWeiter->click();
  }
  // Through the kind page to the device page.
  void ToDevicePage(int kind) {
    Weiter();
    P().Combo_DialerMode->setCurrentIndex(kind);
    Weiter();
    ASSERT_EQ(M().Page, TSysConfigWizardModel::pgDevice);
  }
  QWidget* Panel(int kind) const { return maker.made->panels[kind]; }
  bool PanelHome(int kind) const {
    return Panel(kind) && Panel(kind)->parentWidget() == &maker.made->home &&
           Panel(kind)->isHidden();
  }
  int ResultAfterClose() { return TKVSysConfigWizard::ResultOf(wizard->result()); }
  static TDialerInternalSettings Internal() {
    TDialerInternalSettings s;
    s.Load();
    return s;
  }
  std::string StoredDevice(std::string DialCon_TRASConnector::*field) {
    auto* ras = static_cast<DialCon_TRASConnector*>(ctrl->Connector);
    ras->*field = "";
    ras->LoadSettings();
    return ras->*field;
  }
  int RasdConnections() {
    std::vector<RASCONN> conns;
    if (RasEnumConnections(&conns) != 0) return -1;
    return static_cast<int>(conns.size());
  }

  ScriptedUI ui;
  std::unique_ptr<QtMessagePump> pump;
  std::string programDir;
  RasdProcess rasd;
  StandInMaker maker;
  CaptureLog log;
  std::unique_ptr<TDialCtrl_Controller> ctrl;
  std::unique_ptr<TKVSysConfigWizard> wizard;
};

TEST_F(SysConfigWizardTest, IsdnWithOutsideLineDigitPassesTheDialTestAndStoresEverything) {
  Open();
  Weiter();
  // The stored kind is the one offered.
  EXPECT_EQ(P().Combo_DialerMode->currentIndex(), dmAnalog);
  EXPECT_EQ(P().Combo_DialerMode->itemText(0), "ISDN Verbindung");
  P().Combo_DialerMode->setCurrentIndex(dmISDN);
  Weiter();

  // The connector's ISDN panel is on the device page; the user picks a device.
  ASSERT_EQ(M().Page, TSysConfigWizardModel::pgDevice);
  EXPECT_EQ(Panel(0)->parentWidget(), P().PN_Dummy);
  EXPECT_TRUE(Panel(0)->isVisibleTo(wizard.get()));
  EXPECT_EQ(P().LB_GeraetTitel->text(), "Auswahl des ISDN-Gerätes");
  maker.made->values.ISDN1Device = "ISDN-Adapter";
  Weiter();

  // A private branch exchange without its digit is refused.
  ASSERT_EQ(M().Page, TSysConfigWizardModel::pgAmtziffer);
  P().TK_Radio->click();
  EXPECT_TRUE(P().ED_AmtZiffer->isEnabled());
  Weiter();
  EXPECT_EQ(M().Page, TSysConfigWizardModel::pgAmtziffer);
  ASSERT_EQ(ui.Boxes().size(), 1u);
  EXPECT_EQ(ui.Boxes()[0].text, "Bitte geben Sie die Amtsholungskennziffer(n) ein!");
  P().ED_AmtZiffer->setText("9");
  Weiter();

  // Same for the preselection; then switched off.
  ASSERT_EQ(M().Page, TSysConfigWizardModel::pgPreselection);
  EXPECT_EQ(P().LB_Preselection->text(), "Telekom - Netzkennziffer:");
  P().PreSel_Radio->click();
  Weiter();
  EXPECT_EQ(M().Page, TSysConfigWizardModel::pgPreselection);
  ASSERT_EQ(ui.Boxes().size(), 2u);
  EXPECT_EQ(ui.Boxes()[1].text,
            "Bitte geben Sie eine geeignete Vorwahl ein, um die Pre-Selection zu deaktivieren!");
  P().NichtPreSel_Radio->click();
  EXPECT_FALSE(P().ED_Preselection->isEnabled());
  Weiter();

  // The dial test: only the number with the outside-line digit answers.
  ASSERT_EQ(M().Page, TSysConfigWizardModel::pgEinwahltest);
  EXPECT_TRUE(P().CB_Einwahltest->isChecked());
  Weiter();
  ASSERT_EQ(M().Page, TSysConfigWizardModel::pgEnde);
  EXPECT_EQ(
      P().LBEndeText->text(),
      "Die notwendigen Benutzereingaben wurden vorgenommen, der Einwahltest war erfolgreich.");
  EXPECT_TRUE(ctrl->IsOnline());
  EXPECT_TRUE(log.HasLine("Beginne Einwahltest..."));
  EXPECT_TRUE(log.HasLine("Einwahltest erfolgreich!"));
  EXPECT_TRUE(PanelHome(0));
  EXPECT_FALSE(P().ED_Einwahl->text().isEmpty());  // the connection's status came through

  Weiter();
  EXPECT_EQ(ResultAfterClose(), 1);
  EXPECT_TRUE(ctrl->IsOnline());  // the start-up hangs up, not the wizard
  const TDialerInternalSettings internal = Internal();
  EXPECT_TRUE(internal.DialTestOk);
  EXPECT_EQ(internal.GlobalDialerMode, dmISDN);
  EXPECT_EQ(GlobalDialerMode, dmISDN);
  EXPECT_EQ(DialerGlobalModeSettings.GetAmtziffer(dmISDN), "9");
  EXPECT_EQ(DialerGlobalModeSettings.GetPreselection(dmISDN), "");
  EXPECT_EQ(StoredDevice(&DialCon_TRASConnector::ISDN1Device), "ISDN-Adapter");
  TDialerCommonSettings common;
  common.Load();
  EXPECT_EQ(common.Land, "Deutschland");
  EXPECT_EQ(common.LandISOCode, "D");
  wizard.reset();
  EXPECT_TRUE(PanelHome(0));
  ctrl->Disconnect();
}

TEST_F(SysConfigWizardTest, BusyLineEndsOnTheErrorPageAndStoresNothingOfTheFinish) {
  Open();
  ToDevicePage(dmAnalog);
  EXPECT_EQ(Panel(1)->parentWidget(), P().PN_Dummy);
  maker.made->values.ModemDevice = "Standardmodem";
  Weiter();
  Weiter();  // no exchange
  Weiter();  // no preselection
  Weiter();  // dial test: 0222 is busy
  ASSERT_EQ(M().Page, TSysConfigWizardModel::pgEinwahlGescheitert);
  std::string dialerError;
  M().Dialer->GetErrorText(dialerError);
  EXPECT_NE(dialerError.find("besetzt"), std::string::npos) << dialerError;
  EXPECT_EQ(P().LB_EinwahlFehlerMeldung->text().toStdString(), dialerError);
  EXPECT_TRUE(log.HasLine("Einwahltest gescheitert!"));
  EXPECT_EQ(wizard->BtnWeiter->text(), "&Beenden");
  EXPECT_FALSE(wizard->BtnCancel->isEnabled());
  EXPECT_FALSE(ctrl->IsOnline());
  EXPECT_TRUE(PanelHome(1));

  // Zurück goes back to the test page, from where the way out is the same.
  wizard->BtnZurueck->click();
  EXPECT_EQ(M().Page, TSysConfigWizardModel::pgEinwahltest);
  EXPECT_FALSE(M().TestFailed);
  EXPECT_TRUE(wizard->BtnCancel->isEnabled());
  Weiter();
  ASSERT_EQ(M().Page, TSysConfigWizardModel::pgEinwahlGescheitert);
  Weiter();
  EXPECT_EQ(ResultAfterClose(), 2);
  const TDialerInternalSettings internal = Internal();
  EXPECT_FALSE(internal.DialTestOk);
  EXPECT_EQ(internal.GlobalDialerMode, dmAnalog);
  TDialerCommonSettings common;
  common.Load();
  EXPECT_EQ(common.Land, "Österreich");
  wizard.reset();
  EXPECT_TRUE(PanelHome(1));
}

TEST_F(SysConfigWizardTest, CancelDuringTheDialHangsUp) {
  WriteFile(programDir + "Default.ini", DefaultIni("0444"));
  Open();
  ToDevicePage(dmAnalog);
  maker.made->values.ModemDevice = "Standardmodem";
  Weiter();
  Weiter();
  Weiter();
  ASSERT_EQ(M().Page, TSysConfigWizardModel::pgEinwahltest);
  // Abbrechen once the line rings; the question is answered with Yes.
  ui.PushAnswer(IDYES);
  bool cancelled = false;
  QTimer timer;
  timer.setInterval(5);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (cancelled || RasdConnections() <= 0) return;
    cancelled = true;
    EXPECT_TRUE(M().IsDialing());
    EXPECT_FALSE(wizard->BtnWeiter->isEnabled());
    EXPECT_FALSE(wizard->BtnZurueck->isEnabled());
    EXPECT_TRUE(P().LB_Einwahl->isVisible());
    wizard->BtnCancel->click();
  });
  timer.start();
  Weiter();
  timer.stop();
  ASSERT_TRUE(cancelled) << M().Page << " " << M().DialError;
  ASSERT_EQ(M().Page, TSysConfigWizardModel::pgEinwahlGescheitert);
  ASSERT_EQ(ui.Boxes().size(), 1u);
  EXPECT_EQ(ui.Boxes()[0].text,
            "Die Systemeinstellungen sind nicht vollständig. Soll wirklich abgebrochen werden?");
  EXPECT_EQ(ui.Boxes()[0].caption, "Norlit Kalvar - Abbruch");
  EXPECT_FALSE(P().LB_EinwahlFehlerMeldung->text().isEmpty());
  EXPECT_FALSE(ctrl->IsOnline());
  Until([&] { return RasdConnections() == 0; });
  Weiter();
  EXPECT_EQ(ResultAfterClose(), 2);
  EXPECT_FALSE(Internal().DialTestOk);
  wizard.reset();
  EXPECT_TRUE(PanelHome(1));
}

TEST_F(SysConfigWizardTest, CancelOutsideTheDialAsksAndEndsOnTheAbortPage) {
  Open();
  ToDevicePage(dmISDN);
  // No keeps the page.
  ui.PushAnswer(IDNO);
  wizard->BtnCancel->click();
  EXPECT_EQ(M().Page, TSysConfigWizardModel::pgDevice);
  EXPECT_EQ(Panel(0)->parentWidget(), P().PN_Dummy);
  ui.PushAnswer(IDYES);
  wizard->BtnCancel->click();
  ASSERT_EQ(M().Page, TSysConfigWizardModel::pgEnde);
  EXPECT_EQ(P().LBEndeTitel->text(), "Setup abgebrochen");
  EXPECT_EQ(wizard->BtnWeiter->text(), "&Beenden");
  EXPECT_FALSE(wizard->BtnCancel->isEnabled());
  Weiter();
  EXPECT_EQ(ResultAfterClose(), 2);
  EXPECT_EQ(Internal().GlobalDialerMode, dmAnalog);
  EXPECT_EQ(StoredDevice(&DialCon_TRASConnector::ISDN1Device), "");
  wizard.reset();
  EXPECT_TRUE(PanelHome(0));

  // A wizard that goes away with the panel still on its device page gives it back.
  Open();
  ToDevicePage(dmDSL);
  ASSERT_EQ(Panel(2)->parentWidget(), P().PN_Dummy);
  wizard.reset();
  EXPECT_TRUE(PanelHome(2));
}

// The run command's check mode drives the modal wizard by its automatic-next
// message alone: with DSL stored, four presses finish it without a dial.
TEST_F(SysConfigWizardTest, DslStoredKindFinishesThroughAutoNextWithoutADial) {
  TDialerInternalSettings internal = Internal();
  internal.GlobalDialerMode = dmDSL;
  internal.Save();
  std::vector<int> pages;
  QTimer driver;
  driver.setInterval(5);
  QObject::connect(&driver, &QTimer::timeout, [&] {
    auto* w = dynamic_cast<TKVSysConfigWizard*>(QApplication::activeModalWidget());
    if (!w || !w->Model() || w->Model()->Page < 0) return;
    // One press per page, so that the device is picked before its page is left.
    if (!pages.empty() && pages.back() == w->Model()->Page) return;
    pages.push_back(w->Model()->Page);
    if (w->Model()->Page == TSysConfigWizardModel::pgDevice)
      maker.made->values.DSLDevice = "PPPoE-Adapter";
    if (w->Model()->Page == TSysConfigWizardModel::pgEnde) {
      EXPECT_EQ(w->Panels->LBEndeText->text(), "Die notwendigen Einstellungen wurden vorgenommen.");
    }
    PostMessage(w->Handle(), WM_DIALER_AUTONEXT, 0, 0);
  });
  driver.start();
  const int32_t result = TKVSysConfigWizard::Execute(nullptr, 0, &log, false, ctrl.get());
  driver.stop();
  EXPECT_EQ(result, 1);
  EXPECT_EQ(pages, (std::vector<int>{0, 1, 2, 7}));
  EXPECT_FALSE(log.HasLine("Beginne Einwahltest..."));
  EXPECT_EQ(RasdConnections(), 0);
  internal = Internal();
  EXPECT_TRUE(internal.DialTestOk);
  EXPECT_EQ(internal.GlobalDialerMode, dmDSL);
  EXPECT_EQ(StoredDevice(&DialCon_TRASConnector::DSLDevice), "PPPoE-Adapter");
  EXPECT_TRUE(PanelHome(2));
}

}  // namespace
