// The update dialog's rules without its form: texts, the buttons of an
// optional and a compulsory update, the download with its progress, and the
// ways to cancel it (the user with confirmation, the caller's token).
#include "services/update_dialog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "foundation/dialer_defs.h"
#include "foundation/text_db_client.h"
#include "platform/messages/messages.h"
#include "platform/ui/ui.h"
#include "services/update_mgr.h"
#include "support/provider_process.h"
#include "support/test_env.h"

using kalvar::test::MakeTempDir;
using kalvar::test::ProviderProcess;
using kalvar::test::WriteFile;

namespace {

// This name also stands in the provider's "--update" argument and keys the registry values that
// Status() reads, so all three have to agree.
const char* const kApp = "KalvarUpdate";

// Leaves the texts empty, so a model built from it falls back to its default texts. There is no
// server folder either; tests that download start from Offer() instead.
TUpdateDialogParams Params(int32_t status) {
  TUpdateDialogParams p;
  p.ProgramName = kApp;
  p.Status = status;
  return p;
}

TEST(UpdateDialogModel, TextsOfAnOptionalAndACompulsoryUpdate) {
  TUDM_KleinerDlgModel optional(Params(UPD_UPDATE), nullptr);
  EXPECT_EQ(optional.Caption(), "Ein Update liegt vor!");
  EXPECT_EQ(optional.Title(), "Update gefunden!");
  EXPECT_EQ(optional.Text(), GetDBText(50, 4));
  EXPECT_EQ(optional.CancelCaption(), "Abbrechen");
  EXPECT_EQ(optional.WeiterCaption(), "&Weiter");
  EXPECT_TRUE(optional.CancelEnabled());
  EXPECT_TRUE(optional.WeiterEnabled());
  // Before any click the result is 100, the code that GetUpdateStatusText words as an unknown
  // error.
  EXPECT_EQ(optional.Result(), 100);

  TUDM_KleinerDlgModel forced(Params(UPD_FORCED_UPDATE), nullptr);
  EXPECT_EQ(forced.Text(), GetDBText(50, 23));
  EXPECT_FALSE(forced.CancelEnabled());

  // Setting all four texts shows which one Status picks: the forced status takes ForceText, and
  // the same parameters switched to UPD_UPDATE take NormalText.
  TUpdateDialogParams p = Params(UPD_FORCED_UPDATE);
  p.Caption = "Eigene Überschrift";
  p.TitleText = "Titel";
  p.NormalText = "normal";
  p.ForceText = "zwingend";
  EXPECT_EQ(TUDM_KleinerDlgModel(p, nullptr).Caption(), "Eigene Überschrift");
  EXPECT_EQ(TUDM_KleinerDlgModel(p, nullptr).Title(), "Titel");
  EXPECT_EQ(TUDM_KleinerDlgModel(p, nullptr).Text(), "zwingend");
  p.Status = UPD_UPDATE;
  EXPECT_EQ(TUDM_KleinerDlgModel(p, nullptr).Text(), "normal");
}

TEST(UpdateDialogModel, CompulsoryUpdateCannotBeRefused) {
  TUDM_KleinerDlgModel m(Params(UPD_FORCED_UPDATE), nullptr);
  std::vector<int> closed;
  m.OnClose = [&](int r) { closed.push_back(r); };
  m.CancelClicked();
  m.CloseRequested();
  EXPECT_TRUE(closed.empty());
  // What the caller's token ends is the dialog all the same.
  m.TokenCancelled();
  // The list was empty until here, so this single entry comes from the token and not from the two
  // refused attempts.
  EXPECT_EQ(closed, std::vector<int>{TUDM_KleinerDlgModel::kModalCancel});
  std::string text;
  EXPECT_EQ(m.Finish(text), UPD_CANCELLED);
}

TEST(UpdateDialogModel, OptionalUpdateCancelledBeforeTheDownload) {
  // The cancel button and the window's close request must end alike, so each gets a fresh model
  // and the same expectations.
  for (bool byClose : {false, true}) {
    TUDM_KleinerDlgModel m(Params(UPD_UPDATE), nullptr);
    std::vector<int> closed;
    m.OnClose = [&](int r) { closed.push_back(r); };
    if (byClose)
      m.CloseRequested();
    else
      m.CancelClicked();
    EXPECT_EQ(closed, std::vector<int>{TUDM_KleinerDlgModel::kModalCancel});
    std::string text;
    EXPECT_EQ(m.Finish(text), UPD_CANCELLED);
    EXPECT_EQ(text, "Der Vorgang wurde durch den Benutzer abgebrochen.");
  }
}

TEST(UpdateDialogModel, NullDialogAnswersAsCancelled) {
  ASSERT_FALSE(UpdateDialogInstalled());
  std::string text;
  EXPECT_EQ(UpdateDialog().Execute(Params(UPD_FORCED_UPDATE), text, 0, nullptr), UPD_CANCELLED);
  EXPECT_EQ(text, GetUpdateStatusText(UPD_CANCELLED));
}

class UpdateDialogDownload : public ::testing::Test {
 protected:
  // TMPDIR gets a fresh folder because downloads are stored there, and the scripted UI takes over
  // the message boxes so that no test waits for a real click.
  void SetUp() override {
    SetMainThread();
    setenv("TMPDIR", MakeTempDir("tmp").c_str(), 1);
    SetUI(&ui_);
  }
  // ui_ dies with the fixture, so the global pointer to it must be withdrawn first.
  void TearDown() override { SetUI(nullptr); }

  // Starts the provider and runs the check before any download, because the check records the
  // offer, including the installer's remote name, in the registry. Entries in extra go behind the
  // fixed arguments, for example to make the installer slow or failing.
  void Start(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--no-https", "--base", "/kalvar/", "--update",
                                     "KalvarUpdate 2 0 KalvarSetup.exe"};
    args.insert(args.end(), extra.begin(), extra.end());
    provider_ = std::make_unique<ProviderProcess>(args);
    tWinInetHttp client;
    ASSERT_EQ(
        CheckForUpdate(client, kApp, {provider_->HttpUrl("/kalvar/")}, "update", nullptr, nullptr),
        UPD_UPDATE);
  }

  // Needs Start() first: provider_ is null until then, and the URL comes from the running
  // provider.
  TUpdateDialogParams Offer() {
    TUpdateDialogParams p = Params(UPD_UPDATE);
    p.ServerFolderURL = provider_->HttpUrl("/kalvar/update");
    return p;
  }

  // Gives the code as stored in the registry, which can differ from the dialog's answer: a
  // cancelled download stores 12017 while Finish() returns UPD_CANCELLED. A failed read gives an
  // empty string.
  std::string Status() {
    std::string v;
    ReadUpdateValue(kApp, "Status", v);
    return v;
  }

  ScriptedUI ui_;
  std::unique_ptr<ProviderProcess> provider_;
};

TEST_F(UpdateDialogDownload, WeiterDownloadsAndCloses) {
  Start();
  int outerCalls = 0;
  TUpdateDialogParams p = Offer();
  // The comparison is true on each call, so this counts the calls and lets the download continue.
  p.Progress = [&](tWinInetHttp*) { return ++outerCalls > 0; };
  TUDM_KleinerDlgModel m(p, nullptr);
  std::vector<int> closed;
  std::vector<bool> weiterDuringDownload;
  m.OnClose = [&](int r) { closed.push_back(r); };
  m.OnChange = [&] {
    if (m.Downloading()) weiterDuringDownload.push_back(m.WeiterEnabled());
  };
  m.Weiter();
  EXPECT_EQ(closed, std::vector<int>{TUDM_KleinerDlgModel::kModalOK});
  EXPECT_GT(outerCalls, 0);
  EXPECT_GE(m.Position(), 1);
  EXPECT_LE(m.Position(), 100);
  // Without this check the loop below would pass even if OnChange had never fired during the
  // download.
  ASSERT_FALSE(weiterDuringDownload.empty());
  for (bool enabled : weiterDuringDownload) EXPECT_FALSE(enabled);
  std::string text;
  EXPECT_EQ(m.Finish(text), UPD_DOWNLOADED);
  EXPECT_EQ(text, "Das Update wurde heruntergeladen.");
  // A second click does nothing.
  m.Weiter();
  EXPECT_EQ(closed.size(), 1u);
}

TEST_F(UpdateDialogDownload, CancelDuringTheDownloadAsksFirst) {
  // A slow installer, so that the download is under way when the user clicks.
  Start({"--fault", "match=kalvarsetup.exe trickle=1024/20"});
  for (int answer : {IDNO, IDYES}) {
    SCOPED_TRACE(answer);
    ui_.Clear();
    ui_.PushAnswer(answer);
    int calls = 0;
    bool stopped = false;
    // The callback needs the model, but the model is built from the parameters holding the
    // callback. The pointer breaks that circle and must be set before Weiter().
    TUDM_KleinerDlgModel* model = nullptr;
    // The caller's callback stands for the user: a click on Cancel while the
    // download runs, and for No an end of the test's patience later on.
    TUpdateDialogParams p = Offer();
    p.Progress = [&](tWinInetHttp*) {
      // The click comes from inside the progress callback, so the question is asked and answered
      // while Weiter() is still running.
      if (++calls == 2) model->CancelClicked();
      if (calls == 20 && answer == IDNO) {
        // Reads the flag before ending the download: after No it must still be unset, which proves
        // that the 20th call was reached without a cancel request.
        stopped = !model->CancelRequested();
        return false;
      }
      return true;
    };
    TUDM_KleinerDlgModel m(p, nullptr);
    model = &m;
    m.Weiter();
    const std::vector<ScriptedUI::Box> boxes = ui_.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Wollen Sie den laufenden Download wirklich abbrechen?");
    // The low four bits hold the button set; the mask drops icon and default-button bits.
    EXPECT_EQ(boxes[0].flags & 0xF, MB_YESNO);
    std::string text;
    EXPECT_EQ(m.Finish(text), UPD_CANCELLED);
    EXPECT_EQ(Status(), "12017");
    if (answer == IDYES) {
      EXPECT_TRUE(m.CancelRequested());
      // Had Yes been ignored, the slow download would have gone on calling back to 20 and beyond.
      EXPECT_LT(calls, 20);
    } else {
      EXPECT_TRUE(stopped) << "No must let the download go on";
    }
  }
}

TEST_F(UpdateDialogDownload, TokenEndsTheDownload) {
  Start({"--fault", "match=kalvarsetup.exe trickle=1024/20"});
  TUICancel cancel;
  TUpdateDialogParams p = Offer();
  int calls = 0;
  p.Progress = [&](tWinInetHttp*) {
    if (++calls == 2) cancel.Cancel();
    // Stays true even after the cancel, so only the flag set by the closer can end the download.
    return true;
  };
  TUDM_KleinerDlgModel m(p, &cancel);
  cancel.AddCloser([flag = m.CancelFlag()] { *flag = true; });
  std::vector<int> closed;
  m.OnClose = [&](int r) { closed.push_back(r); };
  m.Weiter();
  // Once a download has begun, the dialog closes with kModalOK even if it was cancelled; the
  // outcome has to be read from Finish(). A token that fires before the download closes with
  // kModalCancel instead.
  EXPECT_EQ(closed, std::vector<int>{TUDM_KleinerDlgModel::kModalOK});
  std::string text;
  EXPECT_EQ(m.Finish(text), UPD_CANCELLED);
  EXPECT_EQ(Status(), "12017");
}

TEST_F(UpdateDialogDownload, FailedDownloadGivesItsCode) {
  Start({"--fault", "match=kalvarsetup.exe status=500"});
  TUDM_KleinerDlgModel m(Offer(), nullptr);
  m.Weiter();
  std::string text;
  // An HTTP error passes through as the result unchanged, and having no text of its own it is
  // shown as its number.
  EXPECT_EQ(m.Finish(text), 500);
  EXPECT_EQ(text, "500");
}

}  // namespace
