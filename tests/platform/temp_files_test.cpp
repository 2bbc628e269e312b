// Temporary files of writers that replace a file as a whole: what a writer
// killed mid-write left is cleared, a live writer's file stays.
#include "platform/temp_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <ctime>
#include <string>

#include "support/temp_leftovers.h"
#include "support/test_env.h"

using namespace kalvar::test;

namespace {

// The entry makes the folder non-empty, so a plain rmdir fails on it and a cleanup has to remove
// the contents first.
void MakeFolder(const std::string& path) {
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path;
  WriteFile(path + "/entry", "x");
}

// Sets access and modification time that many seconds back. lutimes acts on a link itself, not on
// what it points to.
void Age(const std::string& path, long seconds) {
  const timeval t[2] = {{time(nullptr) - seconds, 0}, {time(nullptr) - seconds, 0}};
  ASSERT_EQ(lutimes(path.c_str(), t), 0) << path;
}

}  // namespace

TEST(TempFiles, StaleFilesAndFoldersOfGoneProcessesGoOthersStay) {
  const std::string dir = MakeTempDir("tmpfiles");
  const std::string target = dir + "/table.dat";
  const pid_t gone = GonePid();
  // Has to last until the checks are done, since the entries with its pid are expected to stay on
  // account of it.
  LiveProcess live;
  struct Entry {
    std::string name;
    bool folder;
    bool removed;
  };
  // Name and pid decide together. An entry goes only if it is this target's name, the mark, a gone
  // pid and then nothing or a part set off by a dot or dash. An "x" straight behind the pid, a
  // mark without digits or another target's name keeps the file.
  const Entry entries[] = {
      {TempNameOf(target, gone), false, true},
      {TempNameOf(target, gone, ""), false, true},        // without a random part
      {TempNameOf(target, gone, "-4711"), false, true},   // an older per-thread name
      {TempNameOf(target, gone, ".Zz9yY8"), true, true},  // a staging folder
      {TempNameOf(target, live.Pid()), false, false},
      {TempNameOf(target, live.Pid(), ".Qq1wW2"), true, false},
      {TempNameOf(target, getpid()), false, false},
      {TempNameOf(target, 1), false, false},  // the first process, which always runs
      {TempNameOf(dir + "/other.dat", gone), false, false},
      {TempNameOf(target, gone, "x"), false, false},
      {target + ".tmp", false, false},
      {target + ".tmpabc.Ab3dE9", false, false},
      {target, false, false},
  };
  // Everything is in place before the one cleanup, so wanted and unwanted names are told apart
  // side by side.
  for (const Entry& e : entries) {
    if (e.folder) {
      MakeFolder(e.name);
    } else {
      WriteFile(e.name, "x");
    }
  }
  // The folder's link to elsewhere is removed as a link; what it points to stays.
  const std::string outside = MakeTempDir("outside");
  WriteFile(outside + "/keep", "x");
  ASSERT_EQ(symlink((outside).c_str(), TempNameOf(target, gone, ".Ln4kK4").c_str()), 0);

  RemoveStaleTempFiles(target);
  for (const Entry& e : entries) EXPECT_EQ(Exists(e.name), !e.removed) << e.name;
  EXPECT_FALSE(Exists(TempNameOf(target, gone, ".Ln4kK4")));
  EXPECT_TRUE(Exists(outside + "/keep"));
}

// Here the call gets the folder instead of a target, so the mark has to be found in names whose
// front part is unknown.
TEST(TempFiles, AFolderOfManyTargetsIsClearedInOnePass) {
  const std::string dir = MakeTempDir("tmpmany");
  const pid_t gone = GonePid();
  LiveProcess live;
  const std::string staleA = TempNameOf(dir + "/w-00000001", gone);
  const std::string staleB = TempNameOf(dir + "/p-1-ab.lock", gone);
  // The target's own name holds a mark of a live process; the writer's is the last.
  const std::string staleC = TempNameOf(TempNameOf(dir + "/odd", live.Pid(), ""), gone);
  // odd2 turns the staleC case round: the inner mark is of a gone process, the last of a live one.
  // A search that stopped at the first mark would delete a file still being written. The last two
  // names carry no mark.
  const std::string kept[] = {TempNameOf(dir + "/w-00000002", live.Pid()),
                              TempNameOf(TempNameOf(dir + "/odd2", gone, ""), live.Pid()),
                              dir + "/w-00000003", dir + "/counter"};
  for (const std::string& f : {staleA, staleB, staleC}) WriteFile(f, "x");
  for (const std::string& f : kept) WriteFile(f, "x");

  RemoveStaleTempFilesIn(dir);
  for (const std::string& f : {staleA, staleB, staleC}) EXPECT_FALSE(Exists(f)) << f;
  for (const std::string& f : kept) EXPECT_TRUE(Exists(f)) << f;
}

// These names hold no pid, so prefix and age decide together: 7200 seconds is past the limit of
// 3600. The fresh folder fails on age, faq.zip on the prefix.
TEST(TempFiles, UnmarkedLeftoversGoOnceOld) {
  const std::string dir = MakeTempDir("tmpold");
  const std::string oldFile = dir + "/.faq-Ab3dE9.zip", oldFolder = dir + "/.unzip-Zz9yY8",
                    fresh = dir + "/.unzip-Qq1wW2", otherOld = dir + "/faq.zip";
  WriteFile(oldFile, "x");
  MakeFolder(oldFolder);
  MakeFolder(fresh);
  WriteFile(otherOld, "x");
  // Ageing comes after all writing, because creating the entry in a folder sets the folder's
  // modification time to now.
  Age(oldFile, 7200);
  Age(oldFolder, 7200);
  Age(otherOld, 7200);

  RemoveOldTempFiles(dir, ".faq-", 3600);
  RemoveOldTempFiles(dir, ".unzip-", 3600);
  EXPECT_FALSE(Exists(oldFile));
  EXPECT_FALSE(Exists(oldFolder));
  EXPECT_TRUE(Exists(fresh));
  EXPECT_TRUE(Exists(otherOld));
}

TEST(TempFiles, TemporaryNamesCarryTheProcessAndAreExclusive) {
  const std::string dir = MakeTempDir("tmpnew");
  const std::string target = dir + "/x.ini";
  std::string a, b;
  const int fa = CreateTempFileFor(target, a, 0640);
  // Same target and same process while the first file still exists: only the rest of the name can
  // keep the two apart.
  const int fb = CreateTempFileFor(target, b);
  ASSERT_GE(fa, 0);
  ASSERT_GE(fb, 0);
  EXPECT_NE(a, b);
  // rfind with position 0 can match only at the start, so this is a prefix test. The final dot
  // ends the pid, so a longer number does not match.
  EXPECT_EQ(a.rfind(target + ".tmp" + std::to_string(getpid()) + ".", 0), 0u) << a;
  struct stat st {};
  ASSERT_EQ(fstat(fa, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  ASSERT_EQ(fstat(fb, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The caller owns the descriptors. Closing them leaves the files on disk, which the cleanup
  // check below needs.
  close(fa);
  close(fb);

  const std::string folder = CreateTempFolderFor(target);
  ASSERT_FALSE(folder.empty());
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // This process's own files stay: its writes are in progress.
  RemoveStaleTempFiles(target);
  EXPECT_TRUE(Exists(a) && Exists(b) && Exists(folder));
  // No folder to write in: a clean failure.
  std::string none;
  EXPECT_EQ(CreateTempFileFor(dir + "/missing/x", none), -1);
  EXPECT_EQ(CreateTempFolderFor(dir + "/missing/x"), "");
}
