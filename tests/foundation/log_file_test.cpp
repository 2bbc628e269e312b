/*
 * Runs the file log on real files and compares their bytes: rotation by size, appending or
 * overwriting, the creation and destruction lines, and writes that fail. Where the destructor
 * matters, the log has a block of its own and the file is read after it. Size and overwriting are
 * dealt with in the constructor, and a failed write reaches the caller neither as an exception nor
 * as a result.
 */
#include "foundation/log_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/test_env.h"

using namespace kalvar::test;

namespace {
bool Exists(const std::string& f) { return ::access(f.c_str(), F_OK) == 0; }
}  // namespace

TEST(LogFile, MovesAnOversizedFileToItsBackupAtCreation) {
  // The file moves only when it is larger than the limit: 12000 bytes stay, 12001 go. A limit of 0
  // or below turns rotation off.
  struct Case {
    int32_t maxSize;
    size_t size;
    bool rotated;
  } cases[] = {{12000, 12000, false}, {12000, 12001, true}, {0, 50000, false}, {-1, 50000, false}};
  for (const auto& c : cases) {
    const std::string dir = MakeTempDir();
    const std::string file = WriteFile(dir + "/Dialing.log", std::string(c.size, 'x'));
    // An older backup shows both sides: rotation replaces it, and without rotation it stays
    // untouched.
    WriteFile(file + ".bak", "older backup");
    {
      LogF_TFileLog log(file, false, false, c.maxSize);
      log.TimeStampMode = 0;
      log.LogLine("neu");
    }
    SCOPED_TRACE(std::to_string(c.maxSize) + "/" + std::to_string(c.size));
    if (c.rotated) {
      EXPECT_EQ(ReadFile(file + ".bak"), std::string(c.size, 'x'));
      EXPECT_EQ(ReadFile(file), "neu\r\n");
    } else {
      EXPECT_EQ(ReadFile(file + ".bak"), "older backup");
      EXPECT_EQ(ReadFile(file), std::string(c.size, 'x') + "neu\r\n");
    }
  }
}

TEST(LogFile, OverwriteStartsEmptyOtherwiseAppends) {
  const std::string dir = MakeTempDir();
  const std::string file = WriteFile(dir + "/SetupDialing.log", "alt\r\n");
  {
    LogF_TFileLog log(file, false, false, 12000);
    log.TimeStampMode = 0;
    log.LogLine("a");
    // No handle stays open between lines.
    EXPECT_FALSE(log.IsOpen);
  }
  EXPECT_EQ(ReadFile(file), "alt\r\na\r\n");
  { LogF_TFileLog log(file, true, false, 12000); }
  // No line was logged, so the constructor alone has emptied the file.
  EXPECT_EQ(ReadFile(file), "");
  const std::string fresh = dir + "/new.log";
  { LogF_TFileLog log(fresh, false, false, 12000); }
  // In the same way a missing file is created before the first line.
  EXPECT_TRUE(Exists(fresh));
  EXPECT_EQ(ReadFile(fresh), "");
}

TEST(LogFile, CreationAndDestructionLinesGoToTheFile) {
  const std::string file = MakeTempDir() + "/c.log";
  {
    LogF_TFileLog log(file, true, true, 0);
    log.TimeStampMode = 0;  // the creation line already has its time stamp
    log.LogLine("mitte");
  }
  const std::string text = ReadFile(file);
  // The search starts at the colon because the stamp before it comes from the real clock.
  ASSERT_NE(text.find(":log object created, qorv logfile V1.0\r\nmitte\r\n"), std::string::npos)
      << text;
  // 20 characters of text plus CR LF make 22.
  EXPECT_EQ(text.substr(text.size() - 22), "log object destroyed\r\n");
}

TEST(LogFile, UnwritableLogLosesTheLineQuietly) {
  // A folder that does not exist: nothing can be created, opened or rotated.
  const std::string missing = TestDir() + "/absent/folder/Dialing.log";
  {
    // With creation lines switched on, constructor and destructor try to write as well and must
    // also fail quietly.
    LogF_TFileLog log(missing, false, true, 12000);
    log.LogLine("verloren");
    EXPECT_FALSE(log.IsOpen);
  }
  EXPECT_FALSE(Exists(missing));

  // A file that refuses every write: the line is lost and the file closed.
  LogF_TFileLog full("/dev/full", false, false, 0);
  // On Linux /dev/full can be opened but reports a full disk on writing, so this reaches the
  // failure after the open.
  full.LogLine("verloren");
  EXPECT_FALSE(full.IsOpen);
}
