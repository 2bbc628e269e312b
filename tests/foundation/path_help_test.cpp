#include "foundation/path_help.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>

#include "platform/shell/shell.h"
#include "support/test_env.h"

using namespace kalvar::test;

TEST(PathHelp, SeparatorsAndExtensions) {
  struct {
    const char* in;
    const char* out;
  } backslash[] = {{"", ""}, {"/a/b", "/a/b/"}, {"/a/b/", "/a/b/"}, {"c:\\x\\", "c:\\x\\"}},
    slash[] = {{"", "/"}, {"http://h", "http://h/"}, {"http://h/", "http://h/"}},
    ext[] = {{"/opt/kalvar/Kalvar.exe", "/opt/kalvar/Kalvar"},
             {"/opt/kal.var/Kalvar", "/opt/kal.var/Kalvar"},
             {"c:\\kal.var\\Kalvar", "c:\\kal.var\\Kalvar"},
             {"c:name", "c:name"},
             {"a.b.c", "a.b"},
             {"noext", "noext"}};
  for (const auto& c : backslash) EXPECT_EQ(IncludeBackslash(c.in), c.out) << c.in;
  for (const auto& c : slash) EXPECT_EQ(IncludeSlash(c.in), c.out) << c.in;
  for (const auto& c : ext) EXPECT_EQ(RemoveFileExt(c.in), c.out) << c.in;
  EXPECT_EQ(GetShortPath("/some/long path/x"), "/some/long path/x");
}

TEST(PathHelp, ProgramFolderIsTheExecutablesUnlessOverridden) {
  char exe[4096];
  ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  std::string own(exe, static_cast<size_t>(n));
  own = own.substr(0, own.rfind('/') + 1);

  ::unsetenv("KALVAR_PROGRAM_DIR");
  EXPECT_EQ(GetProgramDir(), own);
  // The code of the test program lies in the executable itself.
  EXPECT_EQ(GetModuleDir(), own);

  const std::string dir = MakeTempDir("prog");
  ::setenv("KALVAR_PROGRAM_DIR", dir.c_str(), 1);
  EXPECT_EQ(GetProgramDir(), dir + "/");
  EXPECT_EQ(GetModuleDir(), dir + "/");
  // The helper keeps the folder it found first.
  const std::string first = PathHelper.GetDirectory();
  EXPECT_EQ(GetProgramFileName("Default.ini"), first + "Default.ini");
  ::unsetenv("KALVAR_PROGRAM_DIR");
  EXPECT_EQ(PathHelper.GetFileName("x"), first + "x");
}

TEST(PathHelp, TempFileNamesAreNewFilesCreatedExclusively) {
  const std::string dir = MakeTempDir("tmp") + "/";
  WriteFile(dir + "~updateFFFE.exe", "taken");
  WriteFile(dir + "~updateFFFF.exe", "taken");

  // Taken names are skipped, and the counter wraps from FFFF to 0000.
  const std::string name = MakeTempFileNameIn(dir, "update", "exe", 0xFFFE);
  EXPECT_EQ(name, dir + "~update0000.exe");
  struct stat st;
  ASSERT_EQ(::stat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(ReadFile(dir + "~updateFFFE.exe"), "taken");
  // The name is taken now: the next call gets the next one.
  EXPECT_EQ(MakeTempFileNameIn(dir, "update", "exe", 0xFFFE), dir + "~update0001.exe");
  // A dangling link is a taken name too; nothing is created through it.
  ::symlink((dir + "target").c_str(), (dir + "~update0002.exe").c_str());
  EXPECT_EQ(MakeTempFileNameIn(dir, "update", "exe", 2), dir + "~update0003.exe");
  EXPECT_NE(::access((dir + "target").c_str(), F_OK), 0);

  // A folder where nothing can be made gives no name instead of searching forever.
  EXPECT_EQ(MakeTempFileNameIn(dir + "missing/", "update", "exe", 0), "");
}

TEST(PathHelp, TempFileNameInTheSystemTempFolder) {
  const std::string name = MakeTempFileName("kvtest", "exe");
  ASSERT_FALSE(name.empty());
  EXPECT_TRUE(std::regex_match(name, std::regex(".*/~kvtest[0-9A-F]{4}\\.exe")));
  EXPECT_EQ(name.rfind(GetTempFolder(), 0), 0u);
  EXPECT_EQ(::access(name.c_str(), F_OK), 0);
  ::unlink(name.c_str());
}
