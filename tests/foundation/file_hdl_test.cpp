/*
 * Runs the file helpers on a temporary folder and pins down their results for missing, empty and
 * ordinary entries. A missing path gives a special value or an empty result, not an exception, and
 * a search adds its finds to the caller's list in a fixed order.
 */
#include "foundation/file_hdl.h"

#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include "support/test_env.h"

using namespace kalvar::test;

// Size -1 means that nothing is there, while 0 is returned for an empty file and for a folder
// alike, so 0 alone does not prove a file.
TEST(FileHdl, SizeAndDate) {
  const std::string dir = MakeTempDir();
  EXPECT_EQ(GetFileSizeByName(dir + "/missing"), -1);
  EXPECT_EQ(GetFileSizeByName(WriteFile(dir + "/empty", "")), 0);
  EXPECT_EQ(GetFileSizeByName(WriteFile(dir + "/five", "12345")), 5);
  EXPECT_EQ(GetFileSizeByName(dir), 0);
  EXPECT_EQ(GetFileSizeByName(""), -1);

  EXPECT_DOUBLE_EQ(GetFileDateTime(dir + "/missing"), 0);
  // 1 Feb 2004 04:05:07 UTC reads in the two-second steps of a DOS time stamp.
  const std::string f = dir + "/five";
  const time_t t = DateTimeToUnixUTC(EncodeDateTime(2004, 2, 1, 4, 5, 7));
  struct timeval tv[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(::utimes(f.c_str(), tv), 0);
  // The odd second 7 comes back as 6, rounded down to the step; the tolerance covers
  // floating-point error only.
  EXPECT_NEAR(GetFileDateTime(f), EncodeDateTime(2004, 2, 1, 4, 5, 6), 1e-9);
}

TEST(FileHdl, FindFilesFilesFirstThenFoldersDepthFirst) {
  const std::string d = MakeTempDir("find");
  for (const char* f : {"/b.wav", "/A.WAV", "/c.txt", "/noext", "/zsub/x.wav", "/zsub/deeper/y.wav",
                        "/asub/z.wav", "/asub/q.txt"})
    WriteFile(d + f, "x");
  ::symlink(d.c_str(), (d + "/loop").c_str());  // a link back up: never followed
  ::symlink((d + "/c.txt").c_str(), (d + "/link.wav").c_str());

  // The masks ignore case, and *.* also takes a name without a dot. A link to a file counts as a
  // file. A folder's own files come before those of its subfolders, so /zsub/x.wav precedes
  // /zsub/deeper/y.wav.
  struct {
    const char* mask;
    bool recursive;
    std::vector<std::string> expected;
  } cases[] = {
      {"*.wav", false, {"/A.WAV", "/b.wav", "/link.wav"}},
      {"*.wav",
       true,
       {"/A.WAV", "/b.wav", "/link.wav", "/asub/z.wav", "/zsub/x.wav", "/zsub/deeper/y.wav"}},
      {"?.txt", true, {"/c.txt", "/asub/q.txt"}},
      {"*.*", false, {"/A.WAV", "/b.wav", "/c.txt", "/link.wav", "/noext"}},
      {"*.mp3", true, {}},
  };
  for (const auto& c : cases) {
    // The entry already in the list must survive, which shows that results are appended.
    std::vector<std::string> list{"already there"};
    FindFilesRecursive(d, c.mask, list, c.recursive);
    std::vector<std::string> expected{"already there"};
    for (const auto& e : c.expected) expected.push_back(d + e);
    EXPECT_EQ(list, expected) << c.mask << " " << c.recursive;
  }
  std::vector<std::string> none;
  FindFilesRecursive(d + "/missing", "*.*", none, true);
  EXPECT_TRUE(none.empty());
}
