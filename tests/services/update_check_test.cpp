// The update check of the after-connect chain against a real provider server:
// a signed update is found, offered, downloaded, verified and started (the
// demo installer reports that it ran); the answers and failures that repeat
// the check or leave it.
#include "services/update_check.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/dialer_all_settings.h"
#include "foundation/text_db_client.h"
#include "platform/kernel/kernel.h"
#include "platform/ui/ui.h"
#include "services/update_dialog.h"
#include "services/update_mgr.h"
#include "support/fake_online_context.h"
#include "support/program_folder.h"
#include "support/provider_defaults.h"
#include "support/provider_process.h"
#include "support/test_env.h"
#include "support/update_test_support.h"

namespace fs = std::filesystem;
using kalvar::test::EmptyFolder;
using kalvar::test::FakeOnlineContext;
using kalvar::test::FreshUpdateFolders;
using kalvar::test::HeadlessUpdateDialog;
using kalvar::test::ProgramDir;
using kalvar::test::ProviderDefaults;
using kalvar::test::ProviderProcess;
using kalvar::test::ReadFile;

namespace {

// Expected texts come from the same text database as the program's, so a changed wording does not
// break the tests.
std::string Text84(int id) { return GetDBText(84, id); }

// SetUp empties the folders and installs the scripted user interface and dialog; each test then
// calls Start, queues its answers and runs the check.
class UpdateCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    EmptyFolder(ProgramDir());
    FreshUpdateFolders();
    SetUI(&ui);
    SetUpdateDialog(&dialog);
  }
  // Both globals point at members of this fixture and must be cleared before those members are
  // destroyed.
  void TearDown() override {
    SetUpdateDialog(nullptr);
    SetUI(nullptr);
  }

  // Can be called several times in a test: each call brings a new server and a new context with an
  // empty log. Extra arguments follow the default ones, so a later --update for the same program
  // takes the place of the first. In the tests "3 0" is an ordinary update, "3 1" a compulsory one
  // and "0 1" nothing newer.
  void Start(std::vector<std::string> extra = {}, const std::string& infoURL = "") {
    std::vector<std::string> args = {"--base", "/kalvar/", "--update",
                                     "KalvarUpdate 3 0 KalvarSetup.exe"};
    args.insert(args.end(), extra.begin(), extra.end());
    provider = std::make_unique<ProviderProcess>(args);
    base = infoURL.empty() ? provider->HttpsUrl("/kalvar/") : infoURL;
    ProviderDefaults().InfoURL(base).Update().Load(ProgramDir(), *provider);
    ctx = std::make_unique<FakeOnlineContext>();
  }

  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const auto& b : ui.Boxes()) texts.push_back(b.text);
    return texts;
  }

  // The demo installer writes this file, and SetUp has emptied the folder, so its presence means
  // that the installer ran in this test.
  bool Ran() const { return fs::exists(ProgramDir() + "update-installed.txt"); }

  ScriptedUI ui;
  HeadlessUpdateDialog dialog;
  std::unique_ptr<ProviderProcess> provider;
  std::unique_ptr<FakeOnlineContext> ctx;
  std::string base;
};

TEST_F(UpdateCheck, SignedUpdateIsFoundDownloadedVerifiedAndStarted) {
  Start();
  // Answers are queued beforehand, because the check asks its question in the middle of the call
  // below.
  ui.PushAnswer(IDOK);
  EXPECT_EQ(CheckForProgramUpdate(*ctx), 7);
  EXPECT_EQ(ctx->state.UpdateResult, 7);
  EXPECT_EQ(ctx->statusTexts, std::vector<std::string>{"Prüfe Kalvar Versionsnummer"});
  // The dialog: the update folder below the server that answered, the
  // online handler's texts, its progress and its cancel token.
  ASSERT_EQ(dialog.shown.size(), 1u);
  const TUpdateDialogParams& p = dialog.shown[0];
  EXPECT_EQ(p.ProgramName, "KalvarUpdate");
  // The base address ends with a slash, so the folder name is simply appended.
  EXPECT_EQ(p.ServerFolderURL, base + "update");
  EXPECT_EQ(p.Status, UPD_UPDATE);
  EXPECT_EQ(p.Caption, "Ein Update des Norlit Kalvars liegt vor!");
  EXPECT_EQ(p.TitleText, "");
  EXPECT_EQ(p.NormalText, Text84(101));
  EXPECT_EQ(p.ForceText, Text84(102));
  EXPECT_TRUE(p.Progress);
  // Compares addresses: the dialog must get the context's own token, since cancelling a copy would
  // not reach it.
  EXPECT_EQ(dialog.tokens[0], &ctx->cancel);
  ASSERT_EQ(ui.Boxes().size(), 1u);
  EXPECT_EQ(ui.Boxes()[0].text, Text84(98));
  // The low byte of the flags holds the buttons and the icon; the mask drops other options that do
  // not matter here.
  EXPECT_EQ(ui.Boxes()[0].flags & 0xFF, MB_OKCANCEL | MB_ICONQUESTION);
  EXPECT_TRUE(ctx->log.Has("Ein Update wurde gefunden!"));
  EXPECT_TRUE(ctx->log.Has("Das Update wurde heruntergeladen, starte das Installationsprogramm."));
  // The installer is a process of its own and may finish after the check has returned. The loop
  // waits up to 1500 times 20 ms, about 30 seconds, and leaves as soon as the file is there.
  for (int i = 0; i < 1500 && !Ran(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(Ran()) << "the installer did not run";
  EXPECT_NE(ReadFile(ProgramDir() + "update-installed.txt").find("noexitmsg=True\n"),
            std::string::npos);
}

TEST_F(UpdateCheck, CompulsoryUpdateIsOfferedAsSuch) {
  Start({"--update", "KalvarUpdate 3 1 KalvarSetup.exe"});
  // The dialog ends as cancelled, so the test sees how the update was offered without installing
  // it.
  dialog.cancel = true;
  EXPECT_EQ(CheckForProgramUpdate(*ctx), 0);
  ASSERT_EQ(dialog.shown.size(), 1u);
  EXPECT_EQ(dialog.shown[0].Status, UPD_FORCED_UPDATE);
}

TEST_F(UpdateCheck, NothingNewerOrCancelledGoesOn) {
  // The second number alone must not cause an offer when the first is not newer.
  Start({"--update", "KalvarUpdate 0 1 KalvarSetup.exe"});
  EXPECT_EQ(CheckForProgramUpdate(*ctx), 0);
  EXPECT_TRUE(dialog.shown.empty());
  EXPECT_TRUE(ui.Boxes().empty());

  Start();
  dialog.cancel = true;
  EXPECT_EQ(CheckForProgramUpdate(*ctx), 0);
  // The count covers the whole test, so 1 also confirms that the first run showed no dialog.
  EXPECT_EQ(dialog.shown.size(), 1u);
  EXPECT_TRUE(ui.Boxes().empty());

  // Downloaded, but the user does not want to end the program now.
  dialog.cancel = false;
  ui.PushAnswer(IDCANCEL);
  // The dialog goes through this time, but the question before the installation is declined, so
  // the check goes on with 0 and starts nothing.
  EXPECT_EQ(CheckForProgramUpdate(*ctx), 0);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{Text84(98)});
  EXPECT_FALSE(ctx->log.Has("starte das Installationsprogramm"));
  EXPECT_FALSE(Ran());
}

TEST_F(UpdateCheck, CheckErrorIsLoggedOnly) {
  // The given address replaces that of the running server, so the version query itself fails. The
  // chain must go on with 0 and trouble the user with neither dialog nor box.
  Start({}, "http://127.0.0.1:1/");
  EXPECT_EQ(CheckForProgramUpdate(*ctx), 0);
  EXPECT_TRUE(dialog.shown.empty());
  EXPECT_TRUE(ui.Boxes().empty());
  // The function that joins the log lines is called only if the check fails, to show what was
  // logged instead.
  EXPECT_TRUE(ctx->log.Has("Fehler bei der Updateprüfung. Fehlermeldung: 12029 - ")) << [&] {
    std::string all;
    for (const auto& l : ctx->log.Lines()) all += l + "\n";
    return all;
  }();
}

TEST_F(UpdateCheck, FailedDownloadOrStartAsksWhetherToRepeat) {
  // A result of 2 asks the caller to repeat the check, 0 to go on without the update. Box 79
  // belongs to a failed download and box 82 to an installer that could not be started.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int answer;
    int32_t result;
    const char* logLine;
    int box;
  } cases[] = {
      {"download, retry",
       {"--fault", "match=kalvarsetup.exe status=500"},
       IDRETRY,
       2,
       "Herunterladen des Updates gescheitert! Fehlermeldung: 500",
       79},
      {"download, cancel",
       {"--fault", "match=kalvarsetup.exe status=500"},
       IDCANCEL,
       0,
       "Herunterladen des Updates gescheitert! Fehlermeldung: 500",
       79},
      {"bad signature, retry",
       {"--update-signature", "untrusted"},
       IDRETRY,
       2,
       "Die Installationsdatei konnte nicht ausgeführt werden! Fehlercode: 108",
       82},
      {"bad signature, cancel",
       {"--update-signature", "tampered"},
       IDCANCEL,
       0,
       "Die Installationsdatei konnte nicht ausgeführt werden! Fehlercode: 108",
       82},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(c.args);
    // Removes the boxes of the previous round, so that the last box belongs to this case.
    ui.Clear();
    // A bad signature shows up only after the download, so two questions come in turn: first
    // whether to end the program, then whether to repeat. A failed download asks only the second.
    if (c.box == 82) ui.PushAnswer(IDOK);  // end the program for the installation
    ui.PushAnswer(c.answer);
    EXPECT_EQ(CheckForProgramUpdate(*ctx), c.result);
    EXPECT_TRUE(ctx->log.Has(c.logLine));
    ASSERT_FALSE(ui.Boxes().empty());
    EXPECT_EQ(ui.Boxes().back().text, Text84(c.box));
    EXPECT_EQ(ui.Boxes().back().flags & 0xFF, MB_RETRYCANCEL | MB_ICONEXCLAMATION);
    // Holds for every case: an installer with an untrusted or tampered signature must not run,
    // whatever the user answers.
    EXPECT_FALSE(Ran());
  }
}

}  // namespace
