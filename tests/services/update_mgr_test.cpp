// The updater against the local provider server: the information file, the
// download of the installer with its signature, and the start of the verified
// installer (the demo installer, which reports that it ran).
#include "services/update_mgr.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/dialer_defs.h"
#include "foundation/text_db_client.h"
#include "platform/registry/registry.h"
#include "services/update_signature.h"
#include "support/program_folder.h"
#include "support/provider_defaults.h"
#include "support/provider_process.h"
#include "support/test_env.h"
#include "support/update_test_support.h"

namespace fs = std::filesystem;
using kalvar::test::BinPath;
using kalvar::test::EmptyFolder;
using kalvar::test::FreshUpdateFolders;
using kalvar::test::MakeTempDir;
using kalvar::test::ProgramDir;
using kalvar::test::ProviderDefaults;
using kalvar::test::ProviderProcess;
using kalvar::test::ReadFile;
using kalvar::test::WriteFile;

namespace {

const char* const kApp = "KalvarUpdate";

std::string Value(const std::string& name, const std::string& program = kApp) {
  std::string v;
  EXPECT_EQ(ReadUpdateValue(program, name, v), 0) << name;
  return v;
}

// Waits (bounded) for a file that another process writes.
bool WaitForFile(const std::string& path) {
  for (int i = 0; i < 1500; ++i) {
    if (fs::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

class UpdateMgr : public ::testing::Test {
 protected:
  void SetUp() override {
    EmptyFolder(ProgramDir());
    cache_ = FreshUpdateFolders();
    unsetenv("KALVAR_UPDATE_MARKER");
  }

  // The provider with its update offer and an installation that trusts its
  // update CA.
  void Start(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--base", "/kalvar/", "--update",
                                     "KalvarUpdate 1 0 KalvarSetup.exe"};
    args.insert(args.end(), extra.begin(), extra.end());
    provider_ = std::make_unique<ProviderProcess>(args);
    ProviderDefaults().Update().Load(ProgramDir(), *provider_);
  }

  std::string Base() const { return provider_->HttpsUrl("/kalvar/"); }
  std::string Folder() const { return provider_->HttpsUrl("/kalvar/update"); }

  int32_t Check(const std::string& program = kApp, std::string* server = nullptr,
                std::string* error = nullptr, const std::string& own = "") {
    tWinInetHttp client;
    return CheckForUpdate(client, program, {Base()}, "update", server, error, own);
  }

  // Found and downloaded: the state the installer start begins with.
  void Downloaded() {
    ASSERT_EQ(Check(), UPD_UPDATE);
    ASSERT_EQ(DownloadUpdate(kApp, Folder(), nullptr), UPD_DOWNLOADED);
  }

  std::vector<std::string> RunFolders() const {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(cache_, ec))
      if (e.is_regular_file()) found.push_back(e.path());
    return found;
  }

  std::string cache_;
  std::unique_ptr<ProviderProcess> provider_;
};

TEST_F(UpdateMgr, InformationFileDecidesTheStatus) {
  // The own build comes from a local information file here: 5.
  const std::string own = WriteFile(MakeTempDir("own") + "/own.upi", "name=x\r\nBuild=5\r\n");
  struct Case {
    const char* name;
    std::string body;
    int32_t status;
    const char* remoteFile;
  } cases[] = {
      {"equal", "build=5\r\nforceupdate=1\r\nupdatefile=a.exe\r\n", UPD_NO_UPDATE, "a.exe"},
      {"lower", "build=4\r\nupdatefile=a.exe\r\n", UPD_NO_UPDATE, "a.exe"},
      {"greater", "build=6\r\nforceupdate=0\r\nupdatefile=Setup 2.exe\r\n", UPD_UPDATE,
       "Setup 2.exe"},
      {"forced", "updatefile=f.exe\nforceupdate=1\nbuild=6\n", UPD_FORCED_UPDATE, "f.exe"},
      {"force true", "build=6\r\nforceupdate=true\r\nupdatefile=t.exe\r\n", UPD_UPDATE, "t.exe"},
      {"keys without case", "BUILD=7\r\nForceUpdate=1\r\nUpdateFile=u.exe\r\n", UPD_FORCED_UPDATE,
       "u.exe"},
      // A build that is no number: the offer counts as build 0, the other keys unread.
      {"garbage build", "build=6a\r\nforceupdate=1\r\nupdatefile=g.exe\r\n", UPD_NO_UPDATE, ""},
      {"huge build", "build=99999999999\r\nupdatefile=g.exe\r\n", UPD_NO_UPDATE, ""},
      {"no build", "forceupdate=1\r\nupdatefile=n.exe\r\n", UPD_NO_UPDATE, "n.exe"},
      {"garbage", std::string("\x01\xff garbage\0", 11), UPD_NO_UPDATE, ""},
  };
  const std::string docs = MakeTempDir("docs");
  std::vector<std::string> args;
  for (size_t i = 0; i < std::size(cases); ++i)
    args.insert(args.end(),
                {"--doc", "update/app" + std::to_string(i) +
                              ".upi=" + WriteFile(docs + "/" + std::to_string(i), cases[i].body)});
  Start(args);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const std::string program = "App" + std::to_string(i);
    std::string server = "old", error = "old";
    EXPECT_EQ(Check(program, &server, &error, own), cases[i].status);
    EXPECT_EQ(server, Base());
    EXPECT_EQ(error, "");
    EXPECT_EQ(Value("Status", program), std::to_string(cases[i].status));
    EXPECT_EQ(Value("RemoteFile", program), cases[i].remoteFile);
    EXPECT_EQ(Value("ExePath", program), ProgramDir() + "test_services_update_mgr");
  }
  // The program's own version (this test program has none: build 0) against build 1.
  EXPECT_EQ(Check(), UPD_UPDATE);
  EXPECT_EQ(provider_->Requests().back().path, "/kalvar/update/kalvarupdate.upi");
}

TEST_F(UpdateMgr, ServerErrorsAndEmptyRepliesPassThrough) {
  Start({"--base", "/leer/", "--fault", "match=/leer/ empty"});
  tWinInetHttp client;
  std::string server = "old", error;
  // The first server is not there; the second has no such program.
  const std::string closed = "http://127.0.0.1:1/";
  EXPECT_EQ(CheckForUpdate(client, "Unbekannt", {closed, Base()}, "update/", &server, &error), 404);
  EXPECT_EQ(server, "");
  EXPECT_EQ(error, client.GetErrorText(404));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(Value("Status", "Unbekannt"), "404");
  EXPECT_EQ(Value("RemoteFile", "Unbekannt"), "");
  // A server that answers with an empty body.
  EXPECT_EQ(CheckForUpdate(client, kApp, {closed, provider_->HttpsUrl("/leer")}, "update", &server,
                           &error),
            UPD_EMPTY_REPLY);
  EXPECT_EQ(server, provider_->HttpsUrl("/leer"));
  // Nothing but the information file was asked for.
  for (const auto& r : provider_->Requests()) EXPECT_NE(r.path.find(".upi"), std::string::npos);
  // An information file far beyond a few lines is no offer.
  const std::string big =
      WriteFile(MakeTempDir("big") + "/big.upi", "build=9\r\n" + std::string(200000, 'x'));
  Start({"--doc", "update/gross.upi=" + big});
  EXPECT_EQ(Check("Gross"), UPD_NO_SERVER_VERSION);
}

TEST_F(UpdateMgr, TestServerReplacesTheListAndTheUpdateFolder) {
  Start({"--base", "/test/"});
  const std::string testServer = provider_->HttpsUrl("/test/update");
  ASSERT_EQ(WriteUpdateValue(kApp, "TestServer", testServer), 0);
  tWinInetHttp client;
  std::string server;
  EXPECT_EQ(CheckForUpdate(client, kApp, {Base()}, "update", &server, nullptr), UPD_UPDATE);
  EXPECT_EQ(server, testServer);
  // The folder given to the download is not used either.
  EXPECT_EQ(DownloadUpdate(kApp, Folder(), nullptr), UPD_DOWNLOADED);
  std::vector<std::string> paths;
  for (const auto& r : provider_->Requests()) paths.push_back(r.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"/test/update/kalvarupdate.upi",
                                             "/test/update/kalvarsetup.exe",
                                             "/test/update/kalvarsetup.exe.sig"}));
}

TEST_F(UpdateMgr, DownloadKeepsTheInstallerAndItsSignature) {
  Start();
  Downloaded();
  const std::string local = Value("LocalFile");
  EXPECT_EQ(local.rfind(std::string(getenv("TMPDIR")) + "/~update", 0), 0u) << local;
  EXPECT_EQ(local.substr(local.size() - 4), ".exe");
  EXPECT_EQ(ReadFile(local), ReadFile(BinPath("kalvar-demo-installer")));
  EXPECT_EQ(ReadFile(local + ".sig"),
            ReadFile(provider_->Dir() + "/site/update/KalvarSetup.exe.sig"));
  struct stat st {};
  ASSERT_EQ(stat(local.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Value("Status"), "6");
}

TEST_F(UpdateMgr, FailedDownloadsKeepNoFile) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int32_t status;
  } cases[] = {
      {"no signature", {"--update-signature", "none"}, 404},
      {"installer missing", {"--fault", "match=kalvarsetup.exe status=404 count=1"}, 404},
      {"empty installer", {"--fault", "match=kalvarsetup.exe empty count=1"}, UPD_EMPTY_REPLY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(c.args);
    ASSERT_EQ(Check(), UPD_UPDATE);
    EXPECT_EQ(DownloadUpdate(kApp, Folder(), nullptr), c.status);
    EXPECT_EQ(Value("Status"), std::to_string(c.status));
    EXPECT_EQ(Value("LocalFile"), "");
    EXPECT_TRUE(fs::is_empty(getenv("TMPDIR")));
  }
}

TEST_F(UpdateMgr, CancelledDownloadLeavesItsCodeInTheRegistry) {
  Start({"--fault", "match=kalvarsetup.exe trickle=1024/20"});
  ASSERT_EQ(Check(), UPD_UPDATE);
  int calls = 0;
  EXPECT_EQ(DownloadUpdate(kApp, Folder(), [&](tWinInetHttp*) { return ++calls < 3; }),
            ERROR_INTERNET_OPERATION_CANCELLED);
  EXPECT_EQ(Value("Status"), "12017");
  EXPECT_EQ(Value("LocalFile"), "");
}

TEST_F(UpdateMgr, SignedInstallerRunsFromAPrivateCopy) {
  Start();
  Downloaded();
  EXPECT_EQ(InstallUpdate(kApp, false, true), UPD_INSTALLER_STARTED);
  EXPECT_EQ(Value("Status"), "7");
  EXPECT_EQ(Value("NoExitMsg"), "True");
  const std::string marker = ProgramDir() + "update-installed.txt";
  ASSERT_TRUE(WaitForFile(marker));
  const std::string report = ReadFile(marker);
  EXPECT_NE(report.find("program=KalvarUpdate\n"), std::string::npos) << report;
  EXPECT_NE(report.find("exepath=" + ProgramDir() + "test_services_update_mgr\n"),
            std::string::npos);
  EXPECT_NE(report.find("localfile=" + Value("LocalFile") + "\n"), std::string::npos);
  EXPECT_NE(report.find("noexitmsg=True\n"), std::string::npos);
  EXPECT_NE(report.find("silent=0\n"), std::string::npos);
  // It ran from a folder of its own below the cache, under its server name.
  const std::string runFolder = cache_ + "/kalvar/update/";
  EXPECT_EQ(UpdateRunFolder(), runFolder);
  const std::vector<std::string> files = RunFolders();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(fs::path(files[0]).filename(), "KalvarSetup.exe");
  EXPECT_NE(report.find("installer=" + files[0] + "\n"), std::string::npos) << report;
  struct stat st {};
  ASSERT_EQ(stat(files[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(runFolder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(fs::path(files[0]).parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(UpdateMgr, SilentStartGivesTheSwitchAsItsOwnArgument) {
  Start();
  Downloaded();
  const std::string marker = MakeTempDir("marker") + "/report.txt";
  setenv("KALVAR_UPDATE_MARKER", marker.c_str(), 1);
  EXPECT_EQ(InstallUpdate(kApp, true, false), UPD_INSTALLER_STARTED);
  ASSERT_TRUE(WaitForFile(marker));
  EXPECT_NE(ReadFile(marker).find("silent=1\n"), std::string::npos);
  // Without the flag "NoExitMsg" stays unwritten.
  EXPECT_EQ(Value("NoExitMsg"), "");
}

TEST_F(UpdateMgr, BadlySignedInstallerNeverRuns) {
  for (const char* mode : {"untrusted", "tampered", "nocodesign"}) {
    SCOPED_TRACE(mode);
    Start({"--update-signature", mode});
    Downloaded();
    std::string detail;
    EXPECT_EQ(InstallUpdate(kApp, false, true, &detail), UPD_NOT_STARTED);
    EXPECT_FALSE(detail.empty());
    EXPECT_EQ(Value("Status"), "108");
    // Refused before anything else: no flag for the installer, no copy to run.
    EXPECT_EQ(Value("NoExitMsg"), "");
    EXPECT_TRUE(RunFolders().empty());
    EXPECT_FALSE(fs::exists(ProgramDir() + "update-installed.txt"));
  }
}

TEST_F(UpdateMgr, InstallerChangedAfterTheDownloadNeverRuns) {
  Start();
  Downloaded();
  const std::string local = Value("LocalFile");
  std::string bytes = ReadFile(local);
  bytes[bytes.size() / 2] ^= 1;
  WriteFile(local, bytes);
  EXPECT_EQ(InstallUpdate(kApp, false, true), UPD_NOT_STARTED);
  // A signature file that is no signature at all, and none.
  WriteFile(local, ReadFile(BinPath("kalvar-demo-installer")));
  WriteFile(local + ".sig", "-----BEGIN CMS-----\nkaputt\n-----END CMS-----\n");
  EXPECT_EQ(InstallUpdate(kApp, false, true), UPD_NOT_STARTED);
  fs::remove(local + ".sig");
  EXPECT_EQ(InstallUpdate(kApp, false, true), UPD_NOT_STARTED);
  EXPECT_TRUE(RunFolders().empty());
}

TEST_F(UpdateMgr, WithoutTrustAnchorNothingRuns) {
  Start();
  Downloaded();
  LoadDialerDefs(WriteFile(ProgramDir() + "Default.ini",
                           "[Konstanten]\ncDialDef_UpdateAppName=KalvarUpdate\n"));
  std::string detail;
  EXPECT_EQ(InstallUpdate(kApp, false, true, &detail), UPD_NOT_STARTED);
  EXPECT_NE(detail.find("cDialDef_UpdateCAFile"), std::string::npos) << detail;
  // The TLS CA of the server does not sign installers.
  LoadDialerDefs(WriteFile(ProgramDir() + "Default.ini",
                           "[Konstanten]\ncDialDef_UpdateCAFile=" + provider_->CaFile() + "\n"));
  EXPECT_EQ(InstallUpdate(kApp, false, true), UPD_NOT_STARTED);
  EXPECT_TRUE(RunFolders().empty());
}

TEST_F(UpdateMgr, DeletedInstallerGives107) {
  Start();
  Downloaded();
  fs::remove(Value("LocalFile"));
  EXPECT_EQ(InstallUpdate(kApp, false, true), UPD_FILE_NOT_FOUND);
  EXPECT_EQ(Value("Status"), "107");
  ASSERT_EQ(WriteUpdateValue(kApp, "LocalFile", ""), 0);
  EXPECT_EQ(InstallUpdate(kApp, false, true), UPD_FILE_NOT_FOUND);
  // No state at all: the key is missing.
  EXPECT_EQ(InstallUpdate("NieGeprueft", false, true), UPD_KEY_NOT_FOUND);
}

TEST_F(UpdateMgr, RegistryValues) {
  std::string v = "alt";
  EXPECT_EQ(ReadUpdateValue("Neu", "Status", v), UPD_KEY_NOT_FOUND);
  EXPECT_EQ(v, "");
  ASSERT_EQ(WriteUpdateState("Neu", 4, "setup.exe", "/opt/kalvar/kalvar"), 0);
  EXPECT_EQ(Value("Status", "Neu"), "4");
  EXPECT_EQ(Value("RemoteFile", "Neu"), "setup.exe");
  EXPECT_EQ(Value("ExePath", "Neu"), "/opt/kalvar/kalvar");
  EXPECT_EQ(Value("TestServer", "Neu"), "");
  // A value of another type cannot be read as text.
  TRegistry reg;
  reg.RootKey = HKEY_CURRENT_USER;
  ASSERT_TRUE(reg.OpenKey(UpdateRegistryKey("Neu"), false));
  reg.WriteInteger("Status", 4);
  reg.CloseKey();
  v = "alt";
  EXPECT_EQ(ReadUpdateValue("Neu", "Status", v), UPD_REGISTRY_ERROR);
  EXPECT_EQ(v, "");
  EXPECT_EQ(UpdateRegistryKey("Neu"), "software\\Tessaly\\update\\Neu");
}

TEST(UpdateStatusText, CodesAndTheirTexts) {
  EXPECT_EQ(GetUpdateStatusText(0), "Der Vorgang wurde erfolgreich abgeschlossen.");
  EXPECT_EQ(GetUpdateStatusText(7),
            "Die Anwendung muß jetzt beendet werden, weil ein Update zur Ausführung ansteht.");
  EXPECT_EQ(GetUpdateStatusText(100), "Ein unbekannter Fehler ist aufgetreten.");
  EXPECT_EQ(GetUpdateStatusText(107), GetDBText(50, 21));
  EXPECT_EQ(GetUpdateStatusText(108),
            "Das Installationsprogramm für das Update konnte nicht gestartet werden.");
  EXPECT_EQ(GetUpdateStatusText(8), "8");
  EXPECT_EQ(GetUpdateStatusText(12017), "12017");
  EXPECT_EQ(GetUpdateStatusText(-1), "-1");
}

}  // namespace
