// The updater against the local provider server: the information file, the
// download of the installer with its signature, and the start of the verified
// installer (the demo installer, which reports that it ran).
#include "services/update_mgr.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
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

  // The files below the cache; a listing that a watcher's clean-up cut short
  // is taken again.
  std::vector<std::string> RunFolders() const {
    std::vector<std::string> found;
    for (int attempt = 0; attempt < 100; ++attempt) {
      found.clear();
      std::error_code ec;
      for (fs::recursive_directory_iterator it(cache_, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec)) found.push_back(it->path());
      if (!ec) break;
    }
    return found;
  }

  static std::set<std::string> TempFiles() {
    std::set<std::string> found;
    for (const auto& e : fs::directory_iterator(getenv("TMPDIR"))) found.insert(e.path());
    return found;
  }

  // Waits (bounded) until no installer copy is left below the run folder.
  bool CopiesGone() const {
    for (int i = 0; i < 1500; ++i) {
      std::error_code ec;
      if (RunFolders().empty() && fs::is_empty(cache_ + "/kalvar/update", ec) && !ec) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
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
  const std::string first = Value("LocalFile");
  // A new download replaces the one before: only the newest is kept.
  ASSERT_EQ(DownloadUpdate(kApp, Folder(), nullptr), UPD_DOWNLOADED);
  const std::string local = Value("LocalFile");
  EXPECT_NE(local, first);
  EXPECT_EQ(TempFiles(), (std::set<std::string>{local, local + ".sig"}));
  EXPECT_EQ(local.rfind(std::string(getenv("TMPDIR")) + "/~kalvar-update", 0), 0u) << local;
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
  // It ran from a folder of its own below the cache, under its server name,
  // and that copy is gone once it ended.
  const std::string runFolder = cache_ + "/kalvar/update/";
  EXPECT_EQ(UpdateRunFolder(), runFolder);
  const size_t at = report.find("installer=" + runFolder + "run-");
  ASSERT_NE(at, std::string::npos) << report;
  EXPECT_NE(report.find("/KalvarSetup.exe\n", at), std::string::npos) << report;
  EXPECT_TRUE(CopiesGone());
  struct stat st {};
  ASSERT_EQ(stat(runFolder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// An installer that runs until the test lets it end: while it runs, its copy
// is private and no sweep takes it away; when it ends, the copy goes.
TEST_F(UpdateMgr, InstallerCopyStaysWhileItRunsAndGoesWhenItEnds) {
  const std::string dir = MakeTempDir("script");
  const std::string started = dir + "/started", release = dir + "/release";
  const std::string script = WriteFile(dir + "/setup.sh",
                                       "#!/bin/sh\n"
                                       "printf '%s\\n' \"$0\" > \"$UPD_STARTED.tmp\"\n"
                                       "mv \"$UPD_STARTED.tmp\" \"$UPD_STARTED\"\n"
                                       "i=0\n"
                                       "while [ ! -e \"$UPD_RELEASE\" ] && [ $i -lt 1200 ]; do\n"
                                       "  sleep 0.05; i=$((i+1))\n"
                                       "done\n");
  setenv("UPD_STARTED", started.c_str(), 1);
  setenv("UPD_RELEASE", release.c_str(), 1);
  Start({"--update-installer", script});
  Downloaded();
  ASSERT_EQ(InstallUpdate(kApp, false, true), UPD_INSTALLER_STARTED);
  ASSERT_TRUE(WaitForFile(started));
  std::string copy = ReadFile(started);
  ASSERT_FALSE(copy.empty());
  copy.pop_back();
  const std::string copyFolder = fs::path(copy).parent_path();
  EXPECT_EQ(fs::path(copyFolder).parent_path().string() + "/", cache_ + "/kalvar/update/");
  EXPECT_EQ(fs::path(copy).filename(), "KalvarSetup.exe");
  for (const std::string& p : {copy, copyFolder}) {
    struct stat st {};
    ASSERT_EQ(stat(p.c_str(), &st), 0) << p;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << p;
  }
  // However old it looks, the folder of a running installer stays.
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  fs::last_write_time(copyFolder, old);
  SweepUpdateLeftovers({});
  EXPECT_TRUE(fs::exists(copy));
  WriteFile(release, "");
  EXPECT_TRUE(CopiesGone());
  unsetenv("UPD_STARTED");
  unsetenv("UPD_RELEASE");
}

// What killed or failed runs left behind goes when the updater starts: our
// own files and folders, when they are old and no live process holds them.
TEST_F(UpdateMgr, LeftoversAreSweptWhenTheUpdaterStarts) {
  Start();
  const std::string tmp = std::string(getenv("TMPDIR")) + "/";
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  auto make = [&](const std::string& path, bool aged) {
    WriteFile(path, "x");
    if (aged) fs::last_write_time(path, old);
    return path;
  };
  struct Case {
    std::string name;
    bool aged, stays;
  } files[] = {
      {"~kalvar-update1A2B.exe", true, false},
      {"~kalvar-update1A2B.exe.sig", true, false},
      {"~kalvar-update3C4D.exe", false, true},  // still being written
      {"~update0001.exe", true, false},         // an earlier version's pair
      {"~update0001.exe.sig", true, false},
      {"~update0002.exe", true, true},  // nothing marks it as ours
      {"notes.txt", true, true},
      {"~kalvar-update5E6F.exe", true, true},  // the download another program's state names
      {"~kalvar-update5E6F.exe.sig", true, true},
  };
  for (const Case& f : files) make(tmp + f.name, f.aged);
  ASSERT_EQ(WriteUpdateValue("Andere", "LocalFile", tmp + "~kalvar-update5E6F.exe"), 0);

  const std::string runFolder = UpdateRunFolder();
  ASSERT_EQ(runFolder, cache_ + "/kalvar/update/");
  struct Copy {
    std::string name;
    bool aged, held, stays;
  } copies[] = {
      {"run-killed", true, false, false},
      {"run-fresh", false, false, true},
      {"run-running", true, true, true},  // a live watcher holds it
  };
  std::vector<int> locks;
  for (const Copy& c : copies) {
    fs::create_directory(runFolder + c.name);
    make(runFolder + c.name + "/KalvarSetup.exe", false);
    if (c.aged) fs::last_write_time(runFolder + c.name, old);
    if (c.held) {
      locks.push_back(open((runFolder + c.name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      ASSERT_EQ(flock(locks.back(), LOCK_EX), 0);
    }
  }

  EXPECT_EQ(Check(), UPD_UPDATE);
  for (const Case& f : files) EXPECT_EQ(fs::exists(tmp + f.name), f.stays) << f.name;
  for (const Copy& c : copies) EXPECT_EQ(fs::exists(runFolder + c.name), c.stays) << c.name;
  for (int fd : locks) close(fd);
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
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* why;  // part of the detail for the log
  } cases[] = {
      {"foreign CA", {"--update-signature", "untrusted"}, "does not verify"},
      {"other bytes", {"--update-signature", "tampered"}, "differs"},
      {"no code-signing certificate", {"--update-signature", "nocodesign"}, "code signing"},
      {"bytes alone signed", {"--update-signature", "detached"}, "no signed statement"},
      // An older signed installer that the information file offers as build 1.
      {"not newer than the running build", {"--update-statement", "build=0"}, "build 0"},
      {"another installer's name", {"--update-statement", "file=Other.exe"}, "Other.exe"},
      {"another size", {"--update-statement", "size=1"}, "1 bytes"},
      {"no canonical statement", {"--update-statement", "build=02"}, "no update statement"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(c.args);
    Downloaded();
    std::string detail;
    EXPECT_EQ(InstallUpdate(kApp, false, true, &detail), UPD_NOT_STARTED);
    EXPECT_NE(detail.find(c.why), std::string::npos) << detail;
    EXPECT_EQ(Value("Status"), "108");
    // Refused before anything else: no flag for the installer, no copy to run.
    EXPECT_EQ(Value("NoExitMsg"), "");
    EXPECT_TRUE(fs::is_empty(cache_));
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
