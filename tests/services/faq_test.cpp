// The FAQ against a real provider server: the conditional download, what a
// failed download leaves behind, two updates at once, the daily check of the
// online handler, the dialog's rules and the start of the browser.
#include "services/faq.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/dialer_all_settings.h"
#include "engine/dialer_common_settings.h"
#include "engine/dialer_settings.h"
#include "foundation/dialer_utils.h"
#include "foundation/file_hdl.h"
#include "foundation/text_db_client.h"
#include "foundation/win_inet_http.h"
#include "platform/kernel/kernel.h"
#include "platform/ui/ui.h"
#include "support/capture_log.h"
#include "support/fake_online_context.h"
#include "support/program_folder.h"
#include "support/provider_defaults.h"
#include "support/provider_process.h"
#include "support/temp_leftovers.h"
#include "support/test_env.h"

namespace fs = std::filesystem;
using kalvar::test::CaptureLog;
using kalvar::test::EmptyFolder;
using kalvar::test::FakeOnlineContext;
using kalvar::test::MakeProgramFolder;
using kalvar::test::MakeTempDir;
using kalvar::test::ProviderDefaults;
using kalvar::test::ProviderProcess;
using kalvar::test::ReadFile;
using kalvar::test::RecordedRequest;
using kalvar::test::WriteFile;

namespace {

const TTextDBLookup Text(68);

// The program folder stays the same for the whole test process; it has a
// blank in its name, as "Program Files" has.
const std::string& ProgramDir() {
  static const std::string dir = MakeProgramFolder("Norlit Kalvar");
  return dir;
}

std::string MakeScript(const std::string& path, const std::string& body) {
  WriteFile(path, "#!/bin/sh\n" + body + "\n");
  chmod(path.c_str(), 0755);
  return path;
}

// A desktop whose default browser writes the arguments it got, one a line.
class FakeBrowser {
 public:
  FakeBrowser() {
    dir_ = MakeTempDir("desktop");
    out_ = dir_ + "/browser.out";
    MakeScript(dir_ + "/bin/webby", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + out_ +
                                        ".tmp'\nmv '" + out_ + ".tmp' '" + out_ + "'");
    WriteFile(dir_ + "/share/applications/web.desktop",
              "[Desktop Entry]\nName=Webby\nExec=" + dir_ + "/bin/webby %u\n");
    SetDefault("web.desktop");
    oldPath_ = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (dir_ + "/bin:" + oldPath_).c_str(), 1);
    setenv("XDG_DATA_HOME", (dir_ + "/share").c_str(), 1);
  }
  ~FakeBrowser() {
    setenv("PATH", oldPath_.c_str(), 1);
    unsetenv("XDG_DATA_HOME");
  }
  void SetDefault(const std::string& entry) {
    MakeScript(dir_ + "/bin/xdg-settings", entry.empty() ? "exit 0" : "echo " + entry);
  }
  // The arguments of the start; nullopt when it did not run within 20 s.
  std::optional<std::vector<std::string>> Started() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (access(out_.c_str(), F_OK) != 0) {
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::vector<std::string> args;
    std::istringstream in(ReadFile(out_));
    for (std::string line; std::getline(in, line);) args.push_back(line);
    unlink(out_.c_str());
    return args;
  }
  const std::string& Dir() const { return dir_; }
  // A PATH with nothing but the desktop's own programs.
  void OnlyOwnPrograms() {
    setenv("PATH", (dir_ + "/bin").c_str(), 1);
    unsetenv("BROWSER");
  }

 private:
  std::string dir_, out_, oldPath_;
};

struct ZipEntry {
  std::string name;
  std::string data;
  mode_t mode;  // 0: no Unix attributes
};

// An archive of the given entries (the buffers live until the archive is closed).
// Fast: packed with the quickest level, for entries of many megabytes.
void WriteZip(const std::string& path, const std::vector<ZipEntry>& entries, bool fast = false) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr);
  for (const ZipEntry& e : entries) {
    zip_source_t* src = zip_source_buffer(z, e.data.data(), e.data.size(), 0);
    ASSERT_NE(src, nullptr);
    const zip_int64_t i = zip_file_add(z, e.name.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_RAW);
    ASSERT_GE(i, 0) << e.name;
    if (fast) zip_set_file_compression(z, static_cast<zip_uint64_t>(i), ZIP_CM_DEFLATE, 1);
    if (e.mode)
      zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(i), 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(e.mode) << 16);
  }
  ASSERT_EQ(zip_close(z), 0);
}

class FAQ : public ::testing::Test {
 protected:
  void SetUp() override {
    EmptyFolder(ProgramDir());
    SetUI(&ui);
  }
  void TearDown() override {
    SetUI(nullptr);
    ResetClock();
  }

  void Start() {
    provider = std::make_unique<ProviderProcess>(std::vector<std::string>{"--base", "/kalvar/"});
    urls = {provider->HttpsUrl("/kalvar/")};
    ProviderDefaults().InfoURL(urls[0]).Anmeldung("Provider=1\n").Load(ProgramDir(), *provider);
    // The provider published its archive an hour ago.
    const std::string published = provider->Dir() + "/site/de/faq.zip";
    fs::last_write_time(published, fs::last_write_time(published) - std::chrono::hours(1));
  }

  int32_t Update() { return UpdateFAQ(urls, &log, "DE", {}); }

  std::vector<RecordedRequest> FAQRequests() const {
    return provider->Requests("/kalvar/de/faq.zip");
  }
  // What an update must never leave: its download or a staging folder.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> out;
    if (!fs::exists(GetFAQFolder())) return out;
    for (const auto& e : fs::directory_iterator(GetFAQFolder())) {
      const std::string n = e.path().filename().string();
      if (n != "faq.zip" && n != "index.html") out.push_back(n);
    }
    return out;
  }
  // The archive and its page in place, the page not executable.
  void ExpectWholeFAQ() {
    EXPECT_TRUE(fs::is_regular_file(GetFAQArchiveName()));
    struct stat st {};
    ASSERT_EQ(::stat((GetFAQFolder() + "index.html").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_NE(ReadFile(GetFAQFolder() + "index.html").find("Fragen (de)"), std::string::npos);
    EXPECT_TRUE(Leftovers().empty()) << Leftovers()[0];
  }

  ScriptedUI ui;
  CaptureLog log;
  std::unique_ptr<ProviderProcess> provider;
  std::vector<std::string> urls;
};

TEST_F(FAQ, FetchedWhenMissingThenOnlyWhenNewer) {
  Start();
  EXPECT_FALSE(FAQAvailable());
  EXPECT_EQ(Update(), kFAQRenewed);
  ExpectWholeFAQ();
  EXPECT_TRUE(FAQAvailable());
  EXPECT_TRUE(log.Has(Text(3).substr(0, Text(3).find('%')) + GetFAQArchiveName()));
  EXPECT_TRUE(log.Has(Text(4)));

  EXPECT_EQ(Update(), kFAQCurrent);
  const auto requests = FAQRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_FALSE(requests[0].HasHeader("If-Modified-Since"));
  EXPECT_EQ(requests[1].Header("If-Modified-Since"),
            tWinInetHttp::FormatHttpDate(GetFileDateTime(GetFAQArchiveName())));
  EXPECT_TRUE(ui.Boxes().empty());
}

TEST_F(FAQ, FailedDownloadLeavesNothingAndIsFetchedAgain) {
  Start();
  struct Case {
    const char* name;
    std::string fault;
    std::string text;
    int answer;
    int32_t result;
  } cases[] = {
      {"a body that is no archive, Cancel", "match=faq.zip count=1 body=\"kein Archiv\"", Text(5),
       IDCANCEL, kFAQFailed},
      {"an empty body, Retry", "match=faq.zip count=1 empty", Text(6), IDRETRY, kFAQRetry},
      {"a server error", "match=faq.zip count=1 status=500", "Fehlermeldung: 500 - ", IDCANCEL,
       kFAQFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(GetFAQFolder());
    ui.Clear();
    log.Clear();
    ASSERT_TRUE(provider->AddFault(c.fault));
    ui.PushAnswer(c.answer);
    EXPECT_EQ(Update(), c.result);
    const auto boxes = ui.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find(c.text), std::string::npos) << boxes[0].text;
    EXPECT_EQ(boxes[0].flags & 0xFF, MB_ICONWARNING | MB_RETRYCANCEL);
    EXPECT_TRUE(log.Has(c.text));
    EXPECT_FALSE(fs::exists(GetFAQArchiveName()));
    EXPECT_TRUE(Leftovers().empty());

    // Nothing to compare with: the next check asks for the whole archive.
    const size_t before = FAQRequests().size();
    EXPECT_EQ(Update(), kFAQRenewed);
    const auto requests = FAQRequests();
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_FALSE(requests.back().HasHeader("If-Modified-Since"));
    ExpectWholeFAQ();
  }
}

// A download that cannot be written in full leaves no part of it behind.
TEST_F(FAQ, AnArchiveThatCannotBeSavedLeavesNoPart) {
  Start();
  // An archive of some size: a picture that packs badly.
  std::string picture(16 * 1024, '\0');
  uint32_t seed = 17;
  for (char& c : picture) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
  const std::string published = provider->Dir() + "/site/de/faq.zip";
  WriteZip(published, {{"index.html", "<html>Fragen (de)</html>", 0}, {"bild.dat", picture, 0}});
  ASSERT_GT(fs::file_size(published), 4096u);
  fs::create_directories(GetFAQFolder());
  // Writes beyond 1 KiB fail (as on a full disk) while the update runs.
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  const rlimit small{1024, old.rlim_max};
  void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  ui.PushAnswer(IDCANCEL);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const int32_t result = Update();
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(result, kFAQFailed);
  ASSERT_EQ(ui.Boxes().size(), 1u);
  EXPECT_EQ(ui.Boxes()[0].text.rfind(Text(7).substr(0, Text(7).find('%')), 0), 0u)
      << ui.Boxes()[0].text;
  EXPECT_TRUE(Leftovers().empty()) << Leftovers()[0];
  EXPECT_FALSE(fs::exists(GetFAQArchiveName()));
}

TEST_F(FAQ, BrokenRenewalKeepsTheOldArchiveAndItsDate) {
  Start();
  ASSERT_EQ(Update(), kFAQRenewed);
  // The provider publishes a newer archive, but its download arrives broken.
  const auto old = fs::last_write_time(GetFAQArchiveName());
  fs::last_write_time(GetFAQArchiveName(), old - std::chrono::hours(24));
  const TDateTime oldTime = GetFileDateTime(GetFAQArchiveName());
  ASSERT_TRUE(provider->AddFault("match=faq.zip count=1 body=\"kein Archiv\""));
  EXPECT_EQ(Update(), kFAQFailed);
  EXPECT_EQ(GetFileDateTime(GetFAQArchiveName()), oldTime);
  EXPECT_TRUE(FAQAvailable());

  EXPECT_EQ(Update(), kFAQRenewed);
  const auto requests = FAQRequests();
  EXPECT_EQ(requests.back().Header("If-Modified-Since"), tWinInetHttp::FormatHttpDate(oldTime));
  ExpectWholeFAQ();
}

TEST_F(FAQ, ArchiveUnpacksOnlyInsideItsFolderAndRunsNothing) {
  Start();
  const std::string published = provider->Dir() + "/site/de/faq.zip";
  const std::string page = "<html>Fragen (de)</html>";
  struct Case {
    const char* name;
    std::vector<ZipEntry> entries;
    int32_t result;
  } cases[] = {
      {"a page marked executable", {{"index.html", page, S_IFREG | 0755}}, kFAQRenewed},
      {"an entry that leaves the folder",
       {{"index.html", page, 0}, {"../outside.html", "x", 0}},
       kFAQFailed},
      {"a link",
       {{"index.html", page, 0}, {"link.html", "/etc/passwd", S_IFLNK | 0777}},
       kFAQFailed},
      {"more than the unpack bound",
       {{"index.html", page, 0}, {"big.html", std::string(kFAQUnpackedLimit + 1, ' '), 0}},
       kFAQFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(GetFAQFolder());
    fs::remove(ProgramDir() + "outside.html");
    ui.Clear();
    WriteZip(published, c.entries);
    EXPECT_EQ(Update(), c.result);
    if (c.result == kFAQRenewed) {
      ExpectWholeFAQ();
    } else {
      ASSERT_EQ(ui.Boxes().size(), 1u);
      EXPECT_EQ(ui.Boxes()[0].text, Text(5));
      EXPECT_FALSE(fs::exists(GetFAQArchiveName()));
      EXPECT_FALSE(FAQAvailable());
      EXPECT_FALSE(fs::exists(ProgramDir() + "outside.html"));
      EXPECT_TRUE(Leftovers().empty());
    }
  }
}

// Bytes that pack to about an eighth of their size (one bit of chance each):
// an archive of them stays below the download's bound and the packing ratio
// an archive may have, so that only what it unpacks to can refuse it.
std::string Packable(size_t Size) {
  std::string s(Size, 'a');
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (size_t i = 0; i < Size; i += 64) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    for (size_t b = 0; b < 64 && i + b < Size; ++b)
      if ((x >> b) & 1) s[i + b] = 'b';
  }
  return s;
}

// The bound on what the archive unpacks to holds for all its entries
// together: entries each within it that are beyond it in all are refused.
TEST_F(FAQ, TheUnpackBoundHoldsForTheWholeArchive) {
  Start();
  const std::string published = provider->Dir() + "/site/de/faq.zip";
  const std::string page = "<html>Fragen (de)</html>";
  const size_t half = kFAQUnpackedLimit / 2;
  const struct Case {
    const char* name;
    std::vector<size_t> sizes;  // of the entries beside the page
    int32_t result;
  } cases[] = {
      {"within the bound in all", {half - 1024, half - 1024}, kFAQRenewed},
      {"each entry within the bound, beyond it in all", {half, half}, kFAQFailed},
      {"one entry beyond the bound", {kFAQUnpackedLimit + 1}, kFAQFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(GetFAQFolder());
    ui.Clear();
    std::vector<ZipEntry> entries = {{"index.html", page, 0}};
    for (size_t i = 0; i < c.sizes.size(); ++i)
      entries.push_back({"teil" + std::to_string(i) + ".html", Packable(c.sizes[i]), 0});
    WriteZip(published, entries, true);
    entries.clear();
    ASSERT_LT(fs::file_size(published), kFAQArchiveLimit);
    EXPECT_EQ(Update(), c.result);
    if (c.result == kFAQRenewed) {
      EXPECT_TRUE(FAQAvailable());
      EXPECT_EQ(fs::file_size(GetFAQFolder() + "teil1.html"), c.sizes[1]);
      continue;
    }
    ASSERT_EQ(ui.Boxes().size(), 1u);
    EXPECT_EQ(ui.Boxes()[0].text, Text(5));
    EXPECT_FALSE(fs::exists(GetFAQArchiveName()));
    EXPECT_FALSE(FAQAvailable());
    EXPECT_TRUE(Leftovers().empty());
  }
}

// Downloads and staging folders of runs killed midway are cleared by the next
// update, whatever its outcome; those of a process still at work stay, and so
// do unmarked ones of older versions until they are old.
TEST_F(FAQ, UpdateClearsWhatGoneRunsLeft) {
  Start();
  const pid_t gone = kalvar::test::GonePid();
  kalvar::test::LiveProcess live;
  const std::string archive = GetFAQArchiveName();
  const std::string staging = GetFAQFolder() + kUnzipStagingName;
  fs::create_directories(GetFAQFolder());
  const std::string staleFiles[] = {kalvar::test::TempNameOf(archive, gone),
                                    GetFAQFolder() + ".faq-Ab3dE9.zip"};
  const std::string staleFolders[] = {kalvar::test::TempNameOf(staging, gone),
                                      GetFAQFolder() + ".unzip-Zz9yY8"};
  const std::string keptFile = kalvar::test::TempNameOf(archive, live.Pid());
  const std::string keptFolders[] = {kalvar::test::TempNameOf(staging, live.Pid()),
                                     GetFAQFolder() + ".unzip-Qq1wW2"};
  for (const std::string& f : staleFiles) WriteFile(f, "half");
  WriteFile(keptFile, "half");
  for (const std::string& d : staleFolders) WriteFile(d + "/index.html", "half");
  for (const std::string& d : keptFolders) WriteFile(d + "/index.html", "half");
  // The unmarked ones of older versions: two an hour and more old, one fresh.
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
  fs::last_write_time(staleFiles[1], old);
  fs::last_write_time(staleFolders[1], old);

  ASSERT_TRUE(provider->AddFault("match=faq.zip count=1 status=500"));
  ui.PushAnswer(IDCANCEL);
  EXPECT_EQ(Update(), kFAQFailed);
  for (const std::string& f : staleFiles) EXPECT_FALSE(fs::exists(f)) << f;
  for (const std::string& d : staleFolders) EXPECT_FALSE(fs::exists(d)) << d;
  EXPECT_TRUE(fs::exists(keptFile));
  for (const std::string& d : keptFolders) EXPECT_TRUE(fs::exists(d + "/index.html")) << d;
}

TEST_F(FAQ, TwoUpdatesAtOnceFetchTheArchiveOnce) {
  Start();
  // A slow reply, so that the second update starts while the first runs.
  ASSERT_TRUE(provider->AddFault("match=faq.zip count=1 trickle=16/20"));
  int32_t results[2] = {0, 0};
  std::thread a([&] { results[0] = Update(); });
  std::thread b([&] { results[1] = Update(); });
  a.join();
  b.join();
  std::sort(std::begin(results), std::end(results));
  EXPECT_EQ(results[0], kFAQCurrent);
  EXPECT_EQ(results[1], kFAQRenewed);
  ExpectWholeFAQ();
  EXPECT_TRUE(ui.Boxes().empty());
}

TEST_F(FAQ, DailyCheckRunsOnceADayWhenSwitchedOn) {
  Start();
  FakeOnlineContext ctx;
  ctx.settings.CommonSettings()->LandISOCode = "DE";
  TDialerInternalSettings* internal = ctx.settings.InternalSettings();
  // Noon, so the day does not change while the test runs.
  const double today = std::floor(Now());
  SetClock({nullptr, [today] { return today + 0.5; }});
  struct Case {
    const char* name;
    bool autoUpdate;
    double lastCheck;  // days before today
    std::string fault;
    bool fetches;
    std::vector<WPARAM> posted;
  } cases[] = {
      {"switched off", false, 1, "", false, {}},
      {"already checked today", true, 0, "", false, {}},
      {"yesterday, renewed", true, 1, "", true, {8}},
      {"last week, already current", true, 7, "", true, {}},
      {"yesterday, server error", true, 1, "match=faq.zip count=1 status=500", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ctx.posted.clear();
    ctx.statusTexts.clear();
    if (!c.fault.empty()) {
      ASSERT_TRUE(provider->AddFault(c.fault));
    }
    ctx.settings.CommonSettings()->FAQAutoUpdate = c.autoUpdate;
    internal->LastFAQCheck = today - c.lastCheck + 0.25;
    internal->Save();
    const size_t before = FAQRequests().size();

    CheckFAQOnceADay(ctx);
    EXPECT_EQ(FAQRequests().size(), before + (c.fetches ? 1 : 0));
    EXPECT_EQ(ctx.posted, c.posted);
    TDialerInternalSettings stored;
    stored.Load();
    if (c.fetches) {
      EXPECT_EQ(ctx.statusTexts, std::vector<std::string>{GetDBText(84, 84)});
      // The day counts as checked whatever came of it.
      EXPECT_DOUBLE_EQ(stored.LastFAQCheck, today + 0.5);
      CheckFAQOnceADay(ctx);
      EXPECT_EQ(FAQRequests().size(), before + 1);
    } else {
      EXPECT_TRUE(ctx.statusTexts.empty());
      EXPECT_DOUBLE_EQ(stored.LastFAQCheck, today - c.lastCheck + 0.25);
    }
  }
}

TEST_F(FAQ, DialogShowsTheOutcome) {
  Start();
  TFAQDialogParams params;
  params.URLList = urls;
  params.ConnectionLog = &log;
  params.Country = "de";
  struct Case {
    const char* name;
    std::string fault;
    int answer;
    std::string text;
    std::string button;
    std::vector<int> closed;
  } cases[] = {
      {"renewed", "", 0, Text(18), Text(20), {}},
      {"already current", "", 0, Text(17), Text(20), {}},
      {"retry asked", "match=faq.zip count=1 status=500", IDRETRY, Text(19), Text(12), {}},
      {"error cancelled: closes",
       "match=faq.zip count=1 status=500",
       IDCANCEL,
       Text(14),
       Text(12),
       {TFAQDlgModel::kModalCancel}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.fault.empty()) {
      ASSERT_TRUE(provider->AddFault(c.fault));
    }
    if (c.answer) ui.PushAnswer(c.answer);
    TFAQDlgModel model(params);
    std::vector<int> closed;
    model.OnClose = [&closed](int r) { closed.push_back(r); };
    EXPECT_EQ(model.Caption(), "Norlit Kalvar FAQ");
    EXPECT_EQ(model.Text(), Text(14));
    model.Start();
    EXPECT_EQ(model.Text(), c.text);
    EXPECT_EQ(model.CancelCaption(), c.button);
    EXPECT_EQ(closed, c.closed);
    if (closed.empty()) {
      model.CancelClicked();
      EXPECT_EQ(closed, std::vector<int>{TFAQDlgModel::kModalCancel});
    }
  }
}

TEST_F(FAQ, DialogCancelEndsTheDownload) {
  Start();
  ASSERT_TRUE(provider->AddFault("match=faq.zip count=1 trickle=16/20"));
  TFAQDialogParams params;
  params.URLList = urls;
  params.Country = "de";
  std::unique_ptr<TFAQDlgModel> model;
  int asked = 0;
  // The user clicks the button while the download runs and confirms.
  params.OuterProgress = [&](tWinInetHttp*) {
    if (asked++ == 0) model->CancelClicked();
    return true;
  };
  model = std::make_unique<TFAQDlgModel>(params);
  std::vector<int> closed;
  model->OnClose = [&closed](int r) { closed.push_back(r); };
  ui.PushAnswer(IDYES);
  model->Start();
  EXPECT_EQ(model->Result(), kFAQFailed);
  EXPECT_EQ(closed, std::vector<int>{TFAQDlgModel::kModalCancel});
  const auto boxes = ui.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, Text(16));
  EXPECT_FALSE(fs::exists(GetFAQArchiveName()));
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(FAQ, UpdateNowGoesThroughTheInstalledDialog) {
  // Without a form the dialog counts as closed at once.
  EXPECT_EQ(UpdateFAQNow({"https://127.0.0.1:1/"}, nullptr, "de", 0), kFAQFailed);
  struct Recorder : TFAQDialog {
    TFAQDialogParams got;
    int32_t Execute(const TFAQDialogParams& p, HWND) override {
      got = p;
      return kFAQRenewed;
    }
  } recorder;
  SetFAQDialog(&recorder);
  EXPECT_EQ(UpdateFAQNow({"https://a/"}, nullptr, "at", 0), kFAQRenewed);
  SetFAQDialog(nullptr);
  EXPECT_EQ(recorder.got.URLList, std::vector<std::string>{"https://a/"});
  EXPECT_EQ(recorder.got.Country, "at");
}

TEST_F(FAQ, ShowFAQOpensTheIndexPageInTheBrowser) {
  FakeBrowser browser;
  EXPECT_EQ(ShowFAQ(), kFAQNoIndex);
  WriteFile(GetFAQFolder() + "index.html", "<html></html>");
  // The page's name keeps the blank of the program folder in one argument.
  EXPECT_EQ(ShowFAQ(), 0);
  EXPECT_EQ(browser.Started(), std::vector<std::string>{GetFAQFolder() + "index.html"});

  // No default and no browser to fall back on.
  browser.SetDefault("");
  browser.OnlyOwnPrograms();
  EXPECT_EQ(ShowFAQ(), kFAQNoBrowser);
  // A browser that cannot run.
  const std::string bad = browser.Dir() + "/bin/broken";
  WriteFile(bad, std::string("\x7f"
                             "ELF\x01\x02",
                             6));
  chmod(bad.c_str(), 0755);
  WriteFile(browser.Dir() + "/share/applications/broken.desktop",
            "[Desktop Entry]\nName=Broken\nExec=" + bad + " %u\n");
  browser.SetDefault("broken.desktop");
  EXPECT_EQ(ShowFAQ(), kFAQBrowserFailed);

  EXPECT_EQ(FAQErrorText(kFAQNoBrowser), Text(8));
  EXPECT_EQ(FAQErrorText(kFAQNoIndex), Text(9));
  EXPECT_EQ(FAQErrorText(kFAQBrowserFailed), Text(10));
  EXPECT_EQ(FAQErrorText(kFAQNoWinInet), Text(11));
  EXPECT_EQ(FAQErrorText(0), "");
  EXPECT_EQ(FAQErrorText(kFAQCurrent), "");
}

}  // namespace
