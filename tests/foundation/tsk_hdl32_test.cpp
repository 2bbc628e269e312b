/*
 * Starts real child processes and checks what the child received and what the process group holds
 * afterwards. The child is a small script that leaves its findings in out.txt beside itself, so
 * the tests must wait for its end before they read.
 */
#include "foundation/tsk_hdl32.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/kernel/kernel.h"
#include "platform/shell/shell.h"
#include "support/test_env.h"

using namespace kalvar::test;

namespace {

// A program that writes its name, working folder and arguments, one a line.
std::string ArgsProgram(const std::string& dir) {
  // The blank in the file name makes a wrongly split command line fail.
  const std::string path =
      WriteFile(dir + "/show args.sh",
                "#!/bin/sh\n"
                "{ echo \"$0\"; pwd; for a in \"$@\"; do echo \"[$a]\"; done; } "
                "> \"$(dirname \"$0\")/out.txt\"\n"
                "exit 3\n");
  ::chmod(path.c_str(), 0755);
  return path;
}

std::string RunAndRead(Tsk_TProcessGroup& g, const std::string& out) {
  // With false the process handle stays open, so the wait below can use it and the caller has to
  // close it.
  EXPECT_TRUE(StartProcessEx(g, false));
  EXPECT_EQ(g.ProcessCount, 1);
  EXPECT_NE(g.ProcessIds[0], 0u);
  EXPECT_NE(g.ProcessHandles[0], 0u);
  EXPECT_EQ(WaitForSingleObject(g.ProcessHandles[0], 20000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(g.ProcessHandles[0], &code));
  // The script's last line exits with 3, so this code shows that it ran to its end.
  EXPECT_EQ(code, 3u);
  EXPECT_TRUE(CloseHandle(g.ProcessHandles[0]));
  return ReadFile(out);
}

}  // namespace

TEST(TskHdl32, ParametersAloneAreTheArguments) {
  const std::string dir = MakeTempDir();
  Tsk_TProcessGroup g;
  g.Command = ArgsProgram(dir);
  g.Parameters = "-x";
  g.Directory = dir;
  EXPECT_EQ(RunAndRead(g, dir + "/out.txt"), g.Command + "\n" + dir + "\n[-x]\n");
}

TEST(TskHdl32, CommandAloneIsAWindowsCommandLineNeverAShell) {
  const std::string dir = MakeTempDir();
  const std::string prog = ArgsProgram(dir);
  Tsk_TProcessGroup g;
  // Without Parameters, Command is the whole command line, so the path needs quotes.
  g.Command = QuoteArgument(prog) + " a \"b c\" ;touch${IFS}pwned $(id) `id`";
  g.Directory = dir;
  EXPECT_EQ(RunAndRead(g, dir + "/out.txt"),
            prog + "\n" + dir + "\n[a]\n[b c]\n[;touch${IFS}pwned]\n[$(id)]\n[`id`]\n");
  EXPECT_NE(::access((dir + "/pwned").c_str(), F_OK), 0);
}

TEST(TskHdl32, HandlesClosedOrNotStarted) {
  const std::string dir = MakeTempDir();
  Tsk_TProcessGroup g;
  g.Command = "/bin/true";
  g.Parameters = "y";
  g.Directory = dir;
  ASSERT_TRUE(StartProcess(g));
  EXPECT_EQ(g.ProcessCount, 1);
  EXPECT_NE(g.ProcessIds[0], 0u);
  // StartProcess closes both handles itself; only the id remains.
  EXPECT_EQ(g.ProcessHandles[0], 0u);
  EXPECT_EQ(g.ThreadHandles[0], 0u);

  for (const std::string& cmd : {dir + "/missing program", std::string()}) {
    Tsk_TProcessGroup bad;
    bad.Command = cmd;
    bad.Parameters = "-x";
    // The 7 shows that a failed start resets the count.
    bad.ProcessCount = 7;
    EXPECT_FALSE(StartProcessEx(bad, true)) << cmd;
    EXPECT_EQ(bad.ProcessCount, 0);
  }
}
