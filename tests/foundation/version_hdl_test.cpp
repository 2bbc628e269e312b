/*
 * Reads the four-part version that a program carries in its ELF section .kalvar_version. The test
 * files are copies of /bin/true with such a section added by objcopy, so checks that need the tool
 * are left out where it is not installed. The last test reads the running test program itself.
 */
#include "foundation/version_hdl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>

#include "support/test_env.h"

using namespace kalvar::test;

namespace {

bool HasObjcopy() { return std::system("objcopy --version >/dev/null 2>&1") == 0; }

// A copy of a real program with the given section contents added.
std::string WithSection(const std::string& dir, const std::string& name, const std::string& data) {
  const std::string blob = WriteFile(dir + "/" + name + ".bin", data);
  const std::string out = dir + "/" + name;
  const std::string cmd = "objcopy --add-section .kalvar_version='" + blob +
                          "' --set-section-flags .kalvar_version=alloc,readonly /bin/true '" + out +
                          "'";
  // An empty name means that objcopy failed.
  return std::system(cmd.c_str()) == 0 ? out : std::string();
}

std::string Version(int a, int b, int c, int d) {
  std::string s = "KALVARV1";
  // Each number takes two bytes, the low one first: 300 is 0x012C and becomes 2C 01. Signature and
  // numbers make 16 bytes, and 65535 is the largest part that fits.
  for (int v : {a, b, c, d}) s += static_cast<char>(v & 0xFF), s += static_cast<char>(v >> 8);
  return s;
}

}  // namespace

TEST(VersionHdl, ReadsTheVersionSectionOfAnElfFile) {
  if (!HasObjcopy()) GTEST_SKIP() << "objcopy is not installed";
  const std::string dir = MakeTempDir();
  const std::string file = WithSection(dir, "kalvar", Version(2, 10, 300, 65535));
  ASSERT_FALSE(file.empty());
  int a = -1, b = -1, c = -1, d = -1;
  ASSERT_TRUE(GetFileVersion(file, a, b, c, d));
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 10);
  EXPECT_EQ(c, 300);
  EXPECT_EQ(d, 65535);
  EXPECT_EQ(GetFileVersionString(file), "2.10.300.65535");
}

TEST(VersionHdl, FilesWithoutAVersion) {
  const std::string dir = MakeTempDir();
  std::ifstream in("/bin/true", std::ios::binary);
  const std::string elf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Both cuts below need a file clearly longer than 100 bytes.
  ASSERT_GT(elf.size(), 200u);
  std::vector<std::string> files = {
      "/bin/true",  // no such section
      dir + "/missing",
      WriteFile(dir + "/text", "just text"),
      WriteFile(dir + "/cut", elf.substr(0, 100)),                // header only
      WriteFile(dir + "/tail", elf.substr(0, elf.size() - 100)),  // section table cut off
      dir,
  };
  if (HasObjcopy()) {
    // Only the signature's last character differs; the numbers behind it are valid.
    files.push_back(WithSection(dir, "badsig", "KALVARV2" + Version(1, 2, 3, 4).substr(8)));
    // Twelve bytes hold the signature and just two of the four numbers.
    files.push_back(WithSection(dir, "short", Version(1, 2, 3, 4).substr(0, 12)));
  }
  for (const auto& f : files) {
    // Starting at 1 shows that a failed read sets the outputs to 0.
    int a = 1, b = 1, c = 1, d = 1;
    EXPECT_FALSE(GetFileVersion(f, a, b, c, d)) << f;
    EXPECT_EQ(a + b + c + d, 0) << f;
    EXPECT_EQ(GetFileVersionString(f), "") << f;
  }
}

TEST(VersionHdl, BuildGivesOurProgramsTheProjectVersion) {
  // This test program carries the section of kalvar_version_resource.
  std::ifstream cml(SourcePath("CMakeLists.txt"));
  const std::string text((std::istreambuf_iterator<char>(cml)), std::istreambuf_iterator<char>());
  std::smatch m;
  ASSERT_TRUE(std::regex_search(text, m, std::regex("project\\(Kalvar VERSION ([0-9.]+)")));
  // The reader gives four parts, so a shorter project version is filled up: 1.2 becomes 1.2.0.0.
  std::string expected = m[1];
  while (std::count(expected.begin(), expected.end(), '.') < 3) expected += ".0";
  EXPECT_EQ(GetFileVersionString("/proc/self/exe"), expected);
}
