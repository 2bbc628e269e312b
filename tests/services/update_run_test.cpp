// The private folder that update installers run from, against real folders
// and links: only a folder that nobody else can change passes, and the check
// never changes a folder that a link points to.
#include "services/update_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/program_folder.h"
#include "support/test_env.h"

namespace fs = std::filesystem;
using kalvar::test::MakeTempDir;

namespace {

// A user id that is neither ours nor root's (only root can give it away).
constexpr uid_t kOtherUser = 65534;

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

std::string Folder(const std::string& path, mode_t mode) {
  fs::create_directories(path);
  EXPECT_EQ(chmod(path.c_str(), mode), 0) << path;
  return path;
}

void GiveAway(const std::string& path) { ASSERT_EQ(lchown(path.c_str(), kOtherUser, -1), 0); }

TEST(UpdateRunFolder, OnlyAFolderNobodyElseCanChangePasses) {
  struct Case {
    const char* name;
    // Builds the layout below base; returns the path to check.
    std::function<std::string(const std::string& base)> layout;
    bool passes;
    bool needsRoot = false;
  } cases[] = {
      {"missing folders are made", [](const std::string& b) { return b + "/a/b/run/"; }, true},
      {"own open folder is made private",
       [](const std::string& b) { return Folder(b + "/run", 0755) + "/"; }, true},
      {"link as the folder itself, with slash",
       [](const std::string& b) {
         fs::create_directory_symlink(Folder(b + "/victim", 0755), b + "/run");
         return b + "/run/";
       },
       false},
      {"link as the folder itself, without slash",
       [](const std::string& b) {
         fs::create_directory_symlink(Folder(b + "/victim", 0755), b + "/run");
         return b + "/run";
       },
       false},
      {"own link on the way",
       [](const std::string& b) {
         fs::create_directory_symlink(Folder(b + "/real", 0755), b + "/via");
         return b + "/via/run/";
       },
       true},
      {"relative own link with .. on the way",
       [](const std::string& b) {
         Folder(b + "/real", 0755);
         Folder(b + "/links", 0755);
         fs::create_directory_symlink("../real", b + "/links/via");
         return b + "/links/via/run/";
       },
       true},
      {"foreign link on the way",
       [](const std::string& b) {
         fs::create_directory_symlink(Folder(b + "/real", 0755), b + "/via");
         GiveAway(b + "/via");
         return b + "/via/run/";
       },
       false, true},
      {"below a folder others can write to",
       [](const std::string& b) { return Folder(b + "/open", 0777) + "/run/"; }, false},
      {"below a folder its group can write to",
       [](const std::string& b) { return Folder(b + "/group", 0770) + "/run/"; }, false},
      {"own entry of a sticky folder",
       [](const std::string& b) { return Folder(b + "/sticky", 01777) + "/run/"; }, true},
      {"foreign entry of a sticky folder",
       [](const std::string& b) {
         GiveAway(Folder(b + "/sticky/run", 0700));
         return b + "/sticky/run/";
       },
       false, true},
      {"foreign folder",
       [](const std::string& b) {
         GiveAway(Folder(b + "/run", 0755));
         return b + "/run/";
       },
       false, true},
      {"foreign folder on the way",
       [](const std::string& b) {
         GiveAway(Folder(b + "/mid", 0755));
         return b + "/mid/run/";
       },
       false, true},
      {"a file instead of a folder",
       [](const std::string& b) {
         kalvar::test::WriteFile(b + "/run", "x");
         return b + "/run/";
       },
       false},
      {"relative path", [](const std::string&) { return std::string("run/"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && geteuid() != 0) continue;  // others' files need root to make
    const std::string base = MakeTempDir("layout");
    const std::string path = c.layout(base);
    // What every folder of the layout looked like before.
    std::vector<std::pair<std::string, mode_t>> before;
    for (const auto& e : fs::recursive_directory_iterator(base))
      before.emplace_back(e.path(), ModeOf(e.path()));
    std::string error;
    EXPECT_EQ(PrepareRunFolder(path, &error), c.passes) << error;
    EXPECT_EQ(error.empty(), c.passes) << error;
    if (c.passes) {
      EXPECT_EQ(ModeOf(fs::canonical(path)), 0700u);
      continue;
    }
    for (const auto& [p, mode] : before) EXPECT_EQ(ModeOf(p), mode) << p;
    // A refused folder below a folder open to others is not made either.
    EXPECT_FALSE(fs::exists(base + "/open/run"));
  }
}

// A link in place of the run folder below the cache, given with its
// trailing slash: the folder it points to keeps its mode and is not used.
TEST(UpdateRunFolder, LinkInPlaceOfTheCacheFolderIsNotUsed) {
  kalvar::test::ProgramDir();  // the fallback beside the program: a folder of the test
  const std::string cache = MakeTempDir("cache");
  setenv("XDG_CACHE_HOME", cache.c_str(), 1);
  fs::create_directories(cache + "/kalvar");
  const std::string victim = Folder(MakeTempDir("victim") + "/shared", 0755);
  fs::create_directory_symlink(victim, cache + "/kalvar/update");
  EXPECT_NE(UpdateRunFolder(), cache + "/kalvar/update/");
  EXPECT_EQ(ModeOf(victim), 0755u);
  EXPECT_TRUE(fs::is_symlink(cache + "/kalvar/update"));
}

}  // namespace
