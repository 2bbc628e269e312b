// The update dialog's form: what it shows for an optional and a compulsory
// update, its buttons, the download with the local provider server, and its
// end when the caller's token fires.
#include "services/forms/udm_kleiner_dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/forms/qt_test_app.h"
#include "foundation/text_db_client.h"
#include "platform/messages/messages.h"
#include "platform/ui/ui.h"
#include "services/update_mgr.h"
#include "support/modal_dialog.h"
#include "support/provider_process.h"
#include "support/test_env.h"

using kalvar::test::MakeTempDir;
using kalvar::test::ModalGuard;
using kalvar::test::ProviderProcess;
using kalvar::test::RunModal;

namespace {

// The update dialog runs modally through TUpdateQtDialog().Execute, and each test checks its
// return code and, where it matters, the status text. Run() lets a function act on the dialog once
// it is up, while the Progress callback in the parameters lets a test look in during the download.
// Tests that download call Start() first, then Params(), because Start() launches the provider
// whose address Params() fills in. The others need no server at all.
const char* const kApp = "KalvarUpdate";

class UDMKleinerDlg : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMainThread();
    setenv("TMPDIR", MakeTempDir("tmp").c_str(), 1);
    SetUI(&ui);
  }
  void TearDown() override { SetUI(nullptr); }

  // The provider with an update that the registry already knows of.
  void Start(std::vector<std::string> extra = {}) {
    // The extra arguments go last, after those for the update itself.
    std::vector<std::string> args = {"--no-https", "--base", "/kalvar/", "--update",
                                     "KalvarUpdate 2 0 KalvarSetup.exe"};
    args.insert(args.end(), extra.begin(), extra.end());
    provider = std::make_unique<ProviderProcess>(args);
    tWinInetHttp client;
    // The check has to find the update before a dialog can download it, as it leaves the version
    // data behind. ASSERT_EQ can be used here because Start returns void; a failure ends Start,
    // not the test that called it.
    ASSERT_EQ(
        CheckForUpdate(client, kApp, {provider->HttpUrl("/kalvar/")}, "update", nullptr, nullptr),
        UPD_UPDATE);
  }

  TUpdateDialogParams Params(int32_t status) {
    TUpdateDialogParams p;
    p.ProgramName = kApp;
    p.Status = status;
    // Without Start() there is no provider and the address stays empty, which is enough for tests
    // that do not download.
    if (provider) p.ServerFolderURL = provider->HttpUrl("/kalvar/update");
    return p;
  }

  // Runs the dialog; User acts on it once it is up.
  int32_t Run(const TUpdateDialogParams& p, const std::function<void(TUDM_KleinerDlg&)>& user,
              TUICancel* cancel = nullptr) {
    // Execute blocks until the dialog ends and leaves its closing message in statusText.
    return RunModal<TUDM_KleinerDlg>(
        [&] { return TUpdateQtDialog().Execute(p, statusText, 0, cancel); }, user);
  }

  ScriptedUI ui;
  std::unique_ptr<ProviderProcess> provider;
  std::string statusText;
};

TEST_F(UDMKleinerDlg, OptionalUpdateCanBeCancelled) {
  TUpdateDialogParams p = Params(UPD_UPDATE);
  p.NormalText = "Eine neue Version ist da.";
  int32_t r = Run(p, [](TUDM_KleinerDlg& d) {
    EXPECT_EQ(d.windowTitle(), "Ein Update liegt vor!");
    EXPECT_EQ(d.LB_Titel->text(), "Update gefunden!");
    EXPECT_EQ(d.LB_Text->text(), "Eine neue Version ist da.");
    EXPECT_EQ(d.BtnCancel->text(), "Abbrechen");
    EXPECT_EQ(d.BtnWeiter->text(), "&Weiter");
    EXPECT_TRUE(d.BtnCancel->isEnabled());
    EXPECT_EQ(d.PB_Progress->value(), 0);
    // With no close button in the frame, the dialog is left through its own buttons.
    EXPECT_FALSE(d.windowFlags() & Qt::WindowCloseButtonHint);
    d.BtnCancel->click();
  });
  EXPECT_EQ(r, UPD_CANCELLED);
  EXPECT_EQ(statusText, "Der Vorgang wurde durch den Benutzer abgebrochen.");
}

TEST_F(UDMKleinerDlg, CompulsoryUpdateStaysUntilTheTokenFires) {
  TUICancel cancel;
  TUpdateDialogParams p = Params(UPD_FORCED_UPDATE);
  p.Caption = "Ein Update des Norlit Kalvars liegt vor!";
  // Declared outside the function that starts it, because that function returns while the thread
  // may still be running.
  std::thread canceller;
  int32_t r = Run(
      p,
      [&](TUDM_KleinerDlg& d) {
        EXPECT_EQ(d.windowTitle(), "Ein Update des Norlit Kalvars liegt vor!");
        EXPECT_EQ(d.LB_Text->text().toStdString(), GetDBText(50, 23));
        EXPECT_FALSE(d.BtnCancel->isEnabled());
        EXPECT_TRUE(d.BtnWeiter->isEnabled());
        // Neither Escape nor the window manager ends it.
        static_cast<QDialog&>(d).reject();
        d.close();
        // Lets a close that was merely queued take effect before the visibility is checked.
        QApplication::processEvents();
        EXPECT_TRUE(d.isVisible());
        // The connection went: the online handler's thread cancels.
        canceller = std::thread([&] { cancel.Cancel(); });
      },
      &cancel);
  // A std::thread must be joined before it is destroyed, and cancel must outlive the thread's use
  // of it.
  canceller.join();
  EXPECT_EQ(r, UPD_CANCELLED);
}

TEST_F(UDMKleinerDlg, CancelledTokenEndsTheDialogAtOnce) {
  TUICancel cancel;
  // Cancelled before Execute is called: the compulsory dialog must notice the earlier signal, as
  // no later one will come.
  cancel.Cancel();
  std::string text;
  ModalGuard guard;
  EXPECT_EQ(TUpdateQtDialog().Execute(Params(UPD_FORCED_UPDATE), text, 0, &cancel), UPD_CANCELLED);
  EXPECT_TRUE(guard.Waiting());
}

TEST_F(UDMKleinerDlg, WeiterDownloadsWithProgress) {
  Start();
  std::vector<int> positions;
  TUpdateDialogParams p = Params(UPD_UPDATE);
  // Gives Progress access to the dialog, which does not exist yet when the callback is written. It
  // is filled in before the click that starts the download, so it is set when the first call
  // arrives.
  TUDM_KleinerDlg* shown = nullptr;
  p.Progress = [&](tWinInetHttp*) {
    positions.push_back(shown->PB_Progress->value());
    // Disabled during the download, so a second one cannot be started on top.
    EXPECT_FALSE(shown->BtnWeiter->isEnabled());
    return true;
  };
  int32_t r = Run(p, [&](TUDM_KleinerDlg& d) {
    shown = &d;
    d.BtnWeiter->click();
  });
  EXPECT_EQ(r, UPD_DOWNLOADED);
  EXPECT_EQ(statusText, "Das Update wurde heruntergeladen.");
  ASSERT_FALSE(positions.empty());
  for (int pos : positions) {
    // The bar starts at 0 and has moved to at least 1 by the first call.
    EXPECT_GE(pos, 1);
    EXPECT_LE(pos, 100);
  }
}

TEST_F(UDMKleinerDlg, CancelDuringTheDownloadAfterConfirmation) {
  // Slows down the delivery of the setup file, so that the download is still running at the second
  // progress call.
  Start({"--fault", "match=kalvarsetup.exe trickle=1024/20"});
  // The answer is queued in advance because the question comes up in the middle of the download,
  // during the click on cancel.
  ui.PushAnswer(IDYES);
  TUDM_KleinerDlg* shown = nullptr;
  int calls = 0;
  TUpdateDialogParams p = Params(UPD_UPDATE);
  p.Progress = [&](tWinInetHttp*) {
    // Clicks once, at the second call: the download is then under way, and later calls do not ask
    // again. That matches the single box expected below.
    if (++calls == 2) shown->BtnCancel->click();
    return true;
  };
  int32_t r = Run(p, [&](TUDM_KleinerDlg& d) {
    shown = &d;
    d.BtnWeiter->click();
  });
  EXPECT_EQ(r, UPD_CANCELLED);
  ASSERT_EQ(ui.Boxes().size(), 1u);
  EXPECT_EQ(ui.Boxes()[0].text, "Wollen Sie den laufenden Download wirklich abbrechen?");
  // The cancelled download is also recorded in the stored values of the program, not just
  // returned.
  std::string status;
  ReadUpdateValue(kApp, "Status", status);
  EXPECT_EQ(status, "12017");
}

}  // namespace
