/*
 * Runs process starting, command-line quoting, handler lookup, autostart entries and version and
 * folder settings against scripts and files in scratch folders. Started scripts write down what
 * they received, and a test reads that back after waiting on the process handle or, where it gets
 * no handle, after the file has appeared. Much of the outside state is environment variables:
 * EnvVar replaces one for a scope, and Desktop bundles those that the browser and mail lookup
 * depends on. Variables, the working folder and the version setting belong to the whole process,
 * so a test that changes one has to put it back before the next test runs.
 */
#include "platform/shell/shell.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/test_env.h"

namespace {

using kalvar::test::MakeTempDir;
using kalvar::test::ReadFile;
using kalvar::test::WriteFile;
using Args = std::vector<std::string>;

std::string MakeScript(const std::string& path, const std::string& body) {
  WriteFile(path, "#!/bin/sh\n" + body + "\n");
  // Without the execute bit the script could not be started; the file "plain" in the failure test
  // lacks it on purpose.
  chmod(path.c_str(), 0755);
  return path;
}

// A program that records its arguments (one per line, NUL-free) and its
// working folder into files beside itself, then exits with $EXIT_CODE.
std::string MakeRecorder(const std::string& dir) {
  // The arguments go to args.tmp and are renamed as the last step, so whoever sees a file named
  // args sees all of it, and cwd is written by then. Output goes beside $0 and not into the
  // working folder, which the caller may have changed.
  return MakeScript(dir + "/recorder",
                    "here=$(dirname \"$0\")\n"
                    "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$here/args.tmp\"\n"
                    "pwd > \"$here/cwd\"\n"
                    "mv \"$here/args.tmp\" \"$here/args\"\n"
                    "exit ${EXIT_CODE:-0}");
}

// Waits until a file that a started process writes appears (bounded).
std::string AwaitFile(const std::string& path) {
  // Gives up after 1000 sleeps of 10 ms, about ten seconds, and then reads the path whether or not
  // it exists. Existence is the sole signal, so the writer must not let a half-written file appear
  // under this name.
  for (int i = 0; i < 1000 && access(path.c_str(), F_OK) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return ReadFile(path);
}

// Mirrors the recorder's output format: an empty argument is an empty line, so {"a b", ""} gives
// "a b\n\n".
std::string Lines(const Args& args) {
  std::string s;
  for (const auto& a : args) s += a + "\n";
  return s;
}

// Gives an environment variable another state for one scope and restores the state it found.
// Objects for the same name may be nested, provided the inner one ends first, as locals do;
// otherwise the older value would be overwritten again.
class EnvVar {
 public:
  EnvVar(const char* name, const std::string& value) : name_(name) {
    // The old value is copied before setenv runs, because setenv may invalidate the pointer that
    // getenv returned.
    if (const char* old = getenv(name)) old_ = old, had_ = true;
    setenv(name, value.c_str(), 1);
  }
  // Removes the variable for the scope.
  explicit EnvVar(const char* name) : name_(name) {
    if (const char* old = getenv(name)) old_ = old, had_ = true;
    unsetenv(name);
  }
  ~EnvVar() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // Held as a pointer, so the name must outlive the object; the callers here pass string literals.
  const char* name_;
  std::string old_;
  // Tells a variable that was set but empty from one that was not set, so the destructor knows
  // whether to set or to remove.
  bool had_ = false;
};

TEST(ShellTest, SplitsCommandLinesTheWindowsWay) {
  struct Case {
    const char* line;
    Args args;
  };
  const Case cases[] = {
      {"", {}},
      {"prog", {"prog"}},
      {R"("C:\Program Files\x.exe" -a "b c")", {R"(C:\Program Files\x.exe)", "-a", "b c"}},
      {R"(C:\dir\prog.exe  arg)", {R"(C:\dir\prog.exe)", "arg"}},
      {R"("C:\a b\x.exe"rest)", {R"(C:\a b\x.exe)", "rest"}},
      {R"("pro\"g" x)", {R"(pro\)", "g x"}},
      {R"(p "abc" d e)", {"p", "abc", "d", "e"}},
      {R"(p a\\\b d"e f"g h)", {"p", R"(a\\\b)", "de fg", "h"}},
      {R"(p a\\\"b c d)", {"p", R"(a\"b)", "c", "d"}},
      {R"(p a\\\\"b c" d e)", {"p", R"(a\\b c)", "d", "e"}},
      {R"(p a"b"" c d)", {"p", R"(ab")", "c", "d"}},
      {R"(p "" "")", {"p", "", ""}},
      {R"(p """)", {"p", "\""}},
      {"p\ta\t\tb ", {"p", "a", "b"}},
      {R"(p 'a b' $HOME;x|y)", {"p", "'a", "b'", "$HOME;x|y"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.args) << c.line;
  // SplitArguments takes a line with no program in front, so its first word follows the argument
  // rules. The round trip in the next test needs that for values that contain quotes.
  EXPECT_EQ(SplitArguments(R"(C:\dir\x "y z")"), (Args{R"(C:\dir\x)", "y z"}));
  EXPECT_EQ(SplitArguments("-x"), (Args{"-x"}));
}

TEST(ShellTest, QuotedArgumentsComeBackUnchanged) {
  // The awkward values are the empty one, which must still hold its place, and those with a
  // backslash before a quote or at the end, where a wrong count would swallow the closing quote.
  const Args args = {"plain",     "",   "a b",  "a\"b", "a\\",    "a\\\\\"", R"(\\server\share\)",
                     "tab\there", "\"", "\\\"", "\"\"", "end\\ ", "ümlaut"};
  std::string line = "prog";
  // Each value is checked alone and then in one long line, where a quoting error would spill over
  // into its neighbours.
  for (const auto& a : args) {
    EXPECT_EQ(SplitArguments(QuoteArgument(a)), Args{a}) << a;
    line += " " + QuoteArgument(a);
  }
  Args expected = {"prog"};
  expected.insert(expected.end(), args.begin(), args.end());
  EXPECT_EQ(SplitCommandLine(line), expected);
  // A round trip would also pass if everything were quoted, so the bare form of a simple word is
  // checked separately.
  EXPECT_EQ(QuoteArgument("plain"), "plain");
}

TEST(ShellTest, StartsProgramsWithTheirArgumentsAsGiven) {
  std::string dir = MakeTempDir("start");
  std::string work = MakeTempDir("work");
  std::string recorder = MakeRecorder(dir);
  // A shell would change these: the substitution would leave a file in the working folder, the
  // star would expand, the semicolon would end the command and the empty word would vanish.
  const Args args = {recorder, "a b", "$(touch pwned)", "; rm -rf x", "\"q\"", "*", ""};
  ProcessInfo info;
  ASSERT_TRUE(StartProcessArgv(args, work, &info, true));
  EXPECT_NE(info.processId, 0u);
  ASSERT_TRUE(IsProcessHandle(info.process));
  // The recorder's files are read only after this wait, so no polling is needed.
  EXPECT_EQ(WaitForProcess(info.process, INFINITE), WAIT_OBJECT_0);
  // The script's "$@" leaves out the program itself, hence the comparison from the second element
  // on.
  EXPECT_EQ(ReadFile(dir + "/args"), Lines(Args(args.begin() + 1, args.end())));
  EXPECT_EQ(ReadFile(dir + "/cwd"), work + "\n");
  EXPECT_NE(access((work + "/pwned").c_str(), F_OK), 0);
  // Starts at a value the recorder does not return, so a call that leaves the variable untouched
  // is noticed.
  DWORD code = 99;
  ASSERT_TRUE(GetExitCodeProcess(info.process, &code));
  EXPECT_EQ(code, 0u);
  EXPECT_TRUE(CloseProcessHandle(info.process));
  // A handle can be closed once. Afterwards it is unknown: a second close reports failure, and a
  // wait returns WAIT_FAILED at once.
  EXPECT_FALSE(CloseProcessHandle(info.process));
  EXPECT_FALSE(IsProcessHandle(info.process));
  EXPECT_EQ(WaitForProcess(info.process, 0), WAIT_FAILED);
}

TEST(ShellTest, FindsProgramsByNameAndFromTheCallersFolder) {
  std::string dir = MakeTempDir("byname");
  MakeRecorder(dir);
  // The system folders stay in PATH because the recorder itself calls dirname and mv.
  EnvVar path("PATH", dir + ":/usr/bin:/bin");
  ProcessInfo info;
  ASSERT_TRUE(StartProcessArgv({"recorder", "by name"}, "", &info, true));
  EXPECT_EQ(WaitForProcess(info.process, INFINITE), WAIT_OBJECT_0);
  CloseProcessHandle(info.process);
  EXPECT_EQ(ReadFile(dir + "/args"), "by name\n");

  // A relative program path counts from the caller's folder, not the new one.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  // The recorder finds its output folder from $0, so args can land in dir only if the path handed
  // to the script still holds after the switch to the other folder.
  bool started =
      StartProcessArgv({"./recorder", "relative"}, MakeTempDir("elsewhere"), &info, true);
  // The old folder is restored before the result is asserted: a failed ASSERT leaves the test at
  // once and would strand later tests in dir.
  ASSERT_EQ(chdir(cwd), 0);
  ASSERT_TRUE(started);
  EXPECT_EQ(WaitForProcess(info.process, INFINITE), WAIT_OBJECT_0);
  CloseProcessHandle(info.process);
  EXPECT_EQ(ReadFile(dir + "/args"), "relative\n");
}

TEST(ShellTest, FailedStartsSetTheWindowsError) {
  std::string dir = MakeTempDir("fail");
  std::string plain = WriteFile(dir + "/plain", "not a program");
  // The literal is split after \x7f because the E that follows is a hex digit and would be read
  // into the escape. The length 6 counts that byte, the letters E, L and F and the two bytes after
  // them. It has the ELF mark but no complete header, so the system refuses to run it.
  std::string garbage = WriteFile(dir + "/garbage", std::string("\x7f"
                                                                "ELF\x01\x02",
                                                                6));
  chmod(garbage.c_str(), 0755);
  std::string good = MakeRecorder(dir);
  // The recorder exists in dir, but PATH names a folder that does not, so the bare name cannot be
  // found while full paths still work.
  EnvVar path("PATH", dir + "/none");
  struct Case {
    Args argv;
    std::string directory;
    DWORD error;
  };
  // The last row pairs a good program with an absent working folder. The system reports both an
  // absent folder and an absent program as "no such file", so the start has to keep the two causes
  // apart to give ERROR_DIRECTORY.
  const Case cases[] = {
      {{dir + "/missing"}, "", ERROR_FILE_NOT_FOUND},
      {{"recorder"}, "", ERROR_FILE_NOT_FOUND},  // not in PATH
      {{""}, "", ERROR_FILE_NOT_FOUND},
      {{}, "", ERROR_FILE_NOT_FOUND},
      {{plain}, "", ERROR_ACCESS_DENIED},
      {{dir}, "", ERROR_ACCESS_DENIED},
      {{garbage}, "", ERROR_BAD_EXE_FORMAT},
      {{good}, dir + "/nowhere", ERROR_DIRECTORY},
  };
  for (const auto& c : cases) {
    ProcessInfo info;
    // The identifier and the last error get known values first, so that the checks below prove
    // both were written by this call and not left over from the previous case.
    info.processId = 7;
    SetLastError(0);
    EXPECT_FALSE(StartProcessArgv(c.argv, c.directory, &info, true))
        << (c.argv.empty() ? "" : c.argv[0]);
    EXPECT_EQ(GetLastError(), c.error) << (c.argv.empty() ? "" : c.argv[0]);
    EXPECT_EQ(info.processId, 0u);
  }
}

TEST(ShellTest, ProcessHandlesTellWhileRunningAndAfter) {
  std::string dir = MakeTempDir("handle");
  // The script runs until the test creates the file "go", so the process is certain to be alive
  // during the first checks without any guess about timing.
  std::string waiter =
      MakeScript(dir + "/waiter", "while [ ! -e \"$1\" ]; do sleep 0.01; done\nexit 3");
  ProcessInfo info;
  ASSERT_TRUE(StartProcessArgv({waiter, dir + "/go"}, "", &info, true));
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(info.process, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  // A timeout of 0 asks without blocking: WAIT_TIMEOUT means still running.
  EXPECT_EQ(WaitForProcess(info.process, 0), WAIT_TIMEOUT);
  WriteFile(dir + "/go", "");
  EXPECT_EQ(WaitForProcess(info.process, INFINITE), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeProcess(info.process, &code));
  EXPECT_EQ(code, 3u);
  // The end of the process is not used up by the first wait. Until the handle is closed, later
  // waits succeed at once and the exit code stays readable.
  EXPECT_EQ(WaitForProcess(info.process, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(CloseProcessHandle(info.process));

  // Without a kept handle nothing is returned but the identifier. (A child
  // that ends at once: one still waiting for a file when the test's folder is
  // cleared would wait for ever, holding the test's output open.)
  const std::string quick = MakeScript(dir + "/quick", "exit 0");
  ASSERT_TRUE(StartProcessArgv({quick}, "", &info, false));
  // info still carries the closed handle of the first start, so this also shows that the field is
  // reset.
  EXPECT_EQ(info.process, 0u);
  EXPECT_NE(info.processId, 0u);
}

TEST(ShellTest, StartedProcessesInheritNoDescriptors) {
  std::string dir = MakeTempDir("fds");
  int fd = open((dir + "/open").c_str(), O_CREAT | O_WRONLY, 0600);  // deliberately inheritable
  ASSERT_GE(fd, 0);
  // The probe needs a fixed number to look for, and 200 lies well above what a small shell opens
  // for itself. dup2 leaves close-on-exec off on the copy, so exec alone would pass it on.
  ASSERT_EQ(dup2(fd, 200), 200);
  // /proc/self is the process that looks, so the script examines the descriptors it was started
  // with and writes the answer to the file named by its first argument.
  std::string probe = MakeScript(
      dir + "/probe", "[ -e /proc/self/fd/200 ] && echo open > \"$1\" || echo closed > \"$1\"");
  ProcessInfo info;
  ASSERT_TRUE(StartProcessArgv({probe, dir + "/result"}, "", &info, true));
  EXPECT_EQ(WaitForProcess(info.process, INFINITE), WAIT_OBJECT_0);
  CloseProcessHandle(info.process);
  // Both descriptors stay open until the child has ended, so there really was something to inherit
  // when it started.
  close(200);
  close(fd);
  EXPECT_EQ(ReadFile(dir + "/result"), "closed\n");
}

TEST(ShellTest, OpensTargetsAsOneArgument) {
  std::string dir = MakeTempDir("open");
  // The recorder takes the opener's place, so its args file shows exactly what the real opener
  // would be given.
  EnvVar opener("KALVAR_OPENER", MakeRecorder(dir));
  struct Case {
    std::string target;
    std::string received;
  };
  // A target that begins with a dash gets "./" in front, so --help reaches the opener as a path
  // and not as an option. The other targets pass unchanged, with blanks and shell characters kept.
  const Case cases[] = {
      {"https://example.org/a b?x=1&y=$(id);z", "https://example.org/a b?x=1&y=$(id);z\n"},
      {"/tmp/some file.html", "/tmp/some file.html\n"},
      {"--help", "./--help\n"},
  };
  for (const auto& c : cases) {
    // AwaitFile is content with any existing file, so the previous case's args must be gone before
    // the next start.
    unlink((dir + "/args").c_str());
    ASSERT_TRUE(ShellOpen(c.target)) << c.target;
    EXPECT_EQ(AwaitFile(dir + "/args"), c.received) << c.target;
  }
  EXPECT_FALSE(ShellOpen(""));
  // Nested over the first setting of the same variable. It is destroyed first and puts the
  // recorder back, after which the outer object restores the original state.
  EnvVar missing("KALVAR_OPENER", dir + "/no-opener");
  EXPECT_FALSE(ShellOpen("https://example.org/"));
}

// A desktop whose handlers are given by scripts, desktop files and
// mimeapps.list files in a scratch folder; its PATH and XDG folders hold
// nothing else (the machine's own browser, opener and defaults stay out of
// sight) and $BROWSER is unset.
class Desktop {
 public:
  // The two members built from a name alone remove their variables. A test that wants $BROWSER or
  // XDG_CURRENT_DESKTOP sets it after the Desktop exists, and that setting must end before the
  // Desktop does.
  Desktop()
      : dir_(MakeTempDir("desk")),
        path_("PATH", dir_ + "/bin"),
        data_("XDG_DATA_HOME", dir_ + "/share"),
        dataDirs_("XDG_DATA_DIRS", dir_ + "/system"),
        config_("XDG_CONFIG_HOME", dir_ + "/config"),
        configDirs_("XDG_CONFIG_DIRS", dir_ + "/etc:" + dir_ + "/etc2"),
        current_("XDG_CURRENT_DESKTOP"),
        browser_("BROWSER") {}
  // Each script answers just the one query it compares with its joined arguments, and prints
  // nothing for another. Both get by with commands built into the usual shells, since PATH holds
  // the scratch bin folder alone.
  void Handlers(const std::string& browserId, const std::string& mailId) {
    MakeScript(bin() + "/xdg-settings",
               "[ \"$*\" = 'get default-web-browser' ] && echo " + browserId);
    MakeScript(bin() + "/xdg-mime",
               "[ \"$*\" = 'query default x-scheme-handler/mailto' ] && echo " + mailId);
  }
  // The file may contain a sub-folder, as in "kde/web.desktop". No folder is made here, so this
  // relies on WriteFile to create the parents.
  void Entry(const std::string& file, const std::string& text) {
    WriteFile(dir_ + "/share/applications/" + file, text);
  }
  // The script has no body because the lookup tests need an executable to be found, not run.
  std::string Program(const std::string& name) { return MakeScript(bin() + "/" + name, ""); }
  std::string bin() const { return dir_ + "/bin"; }
  const std::string& dir() const { return dir_; }

 private:
  // Must stay ahead of the EnvVar members: members are initialised in the order of declaration,
  // and the variables' values are built from this path.
  std::string dir_;
  EnvVar path_, data_, dataDirs_, config_, configDirs_, current_, browser_;
};

TEST(ShellTest, DefaultBrowserBecomesAWindowsCommand) {
  Desktop d;
  d.Handlers("web.desktop", "mail.desktop");
  std::string web = d.Program("web");
  std::string spaced = d.Program("my web");
  struct Case {
    std::string entry;
    std::string command;
  };
  // A field code for the target that stands alone becomes a quoted "%1", while one inside a word
  // stays bare, as in --url=%1. %i and %c disappear and %% becomes a single percent sign. The
  // program is written as its full quoted path; if it cannot be found or there is no Exec line,
  // the command is empty.
  const Case cases[] = {
      {"Exec=web %u", "\"" + web + "\" \"%1\""},
      {"Exec=web --new-window %U", "\"" + web + "\" --new-window \"%1\""},
      {"Exec=web %i %c --x --url=%u", "\"" + web + "\" --x --url=%1"},
      {"Exec=\"" + spaced + "\" \"a b\" 100%% %f", "\"" + spaced + "\" \"a b\" 100% \"%1\""},
      {"Exec=web\nName=Web", "\"" + web + "\""},
      {"Exec=missing-program %u", ""},
      {"Name=No Exec", ""},
  };
  for (const auto& c : cases) {
    // The action group at the end has an Exec line of its own. A reader that took the last Exec
    // would look for "other", which is not installed here, and the rows that expect a command
    // would fail.
    d.Entry("web.desktop", "[Desktop Entry]\n" + c.entry + "\n[Desktop Action x]\nExec=other\n");
    EXPECT_EQ(DefaultBrowserCommand(), c.command) << c.entry;
  }
  // Vendor prefixes may stand for sub-folders.
  d.Handlers("kde-web.desktop", "mail.desktop");
  // The identifier kde-web.desktop has no file of that name, so its dash is read as a folder
  // separator and leads to kde/web.desktop.
  d.Entry("kde/web.desktop", "[Desktop Entry]\nExec=web %u\n");
  EXPECT_EQ(DefaultBrowserCommand(), "\"" + web + "\" \"%1\"");
  // No entry has this identifier, and the scratch desktop offers neither $BROWSER nor another
  // program to fall back on, so the answer is empty.
  d.Handlers("gone.desktop", "mail.desktop");
  EXPECT_EQ(DefaultBrowserCommand(), "");
}

// Without a browser from the desktop's setting: $BROWSER, then x-www-browser,
// then xdg-open.
TEST(ShellTest, DefaultBrowserFallsBackTheFreedesktopWay) {
  struct Case {
    const char* name;
    bool settings;        // xdg-settings names web.desktop (Exec=web %u)
    bool web;             // the program "web" exists
    std::string browser;  // $BROWSER; "-" unset
    bool alternative, opener;
    std::string want;  // "@" stands for the scratch bin folder
  };
  // $BROWSER is a colon-separated list. In ":missing %s:rel/other:other -new %s" the empty part,
  // the program that is not installed and the relative path are passed over, and "other" is taken
  // with %s turned into "%1". A command without %s gets "%1" appended, and a blank variable counts
  // as none.
  const Case cases[] = {
      {"desktop setting wins", true, true, "other", true, true, "\"@/web\" \"%1\""},
      {"entry without its program", true, false, "other", true, true, "\"@/other\" \"%1\""},
      {"no xdg-settings", false, true, "other", true, true, "\"@/other\" \"%1\""},
      {"first usable command", false, false, ":missing %s:rel/other:other -new %s", false, false,
       "\"@/other\" -new \"%1\""},
      {"URL inside an argument", false, false, "other --url=%s 100%%", false, false,
       "\"@/other\" --url=%1 100%"},
      {"absolute path", false, false, "@/other", false, false, "\"@/other\" \"%1\""},
      {"blank variable", false, false, " ", true, true, "\"@/x-www-browser\" \"%1\""},
      {"alternative", false, false, "-", true, true, "\"@/x-www-browser\" \"%1\""},
      {"opener", false, false, "missing", false, true, "\"@/xdg-open\" \"%1\""},
      {"nothing", false, false, "-", false, false, ""},
  };
  auto at = [](std::string s, const std::string& bin) {
    // The search resumes behind the inserted path, so an @ in the folder's own name would not be
    // replaced again and again.
    for (size_t p = s.find('@'); p != std::string::npos; p = s.find('@', p + bin.size()))
      s.replace(p, 1, bin);
    return s;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new desktop for each row keeps programs installed by one row from being found in the next.
    Desktop d;
    if (c.settings) d.Handlers("web.desktop", "mail.desktop");
    // The entry is written in each row, even when no xdg-settings exists to name it. An installed
    // entry alone must not make its program the default, as the row "no xdg-settings" shows.
    d.Entry("web.desktop", "[Desktop Entry]\nExec=web %u\n");
    if (c.web) d.Program("web");
    d.Program("other");
    if (c.alternative) d.Program("x-www-browser");
    if (c.opener) d.Program("xdg-open");
    // A pointer, because the variable is set in some rows only. Declared after d, it is destroyed
    // first, before d restores the original $BROWSER.
    std::unique_ptr<EnvVar> browser;
    if (c.browser != "-") browser = std::make_unique<EnvVar>("BROWSER", at(c.browser, d.bin()));
    EXPECT_EQ(DefaultBrowserCommand(), at(c.want, d.bin()));
  }
}

// The desktop's default browser is read from the mimeapps.list files in the
// XDG order; only when they name no usable handler of http links is
// xdg-settings asked (it starts a score of processes).
TEST(ShellTest, DefaultBrowserComesFromTheMimeappsListsBeforeXdgSettings) {
  struct Case {
    const char* name;
    // Folder ("config", "etc", "etc2", "data", "system", relative to the
    // scratch desktop) and file name, and the text of each list.
    std::vector<std::pair<std::string, std::string>> lists;
    std::string want;  // the program of the answer; "fromsettings" is xdg-settings'
    // Null leaves the variable removed. With X-Cinnamon:GNOME the names are tried in turn and in
    // lower case, so gnome-mimeapps.list is found through the second one.
    const char* currentDesktop = nullptr;
  };
  auto list = [](const std::string& ids) {
    return "[Default Applications]\nx-scheme-handler/http=" + ids + "\n";
  };
  // In the rows that test precedence, the list that must lose names a different, installed
  // program, so a wrong order gives a wrong answer and not an empty one. In
  // "gone.desktop;web.desktop;" the first identifier has no entry, so the second is taken, and the
  // final semicolon adds nothing.
  const Case cases[] = {
      {"the user's configuration", {{"config/mimeapps.list", list("web.desktop")}}, "web"},
      {"the system's configuration", {{"etc/mimeapps.list", list("web.desktop")}}, "web"},
      {"its second folder", {{"etc2/mimeapps.list", list("web.desktop")}}, "web"},
      {"the user's applications",
       {{"share/applications/mimeapps.list", list("web.desktop")}},
       "web"},
      {"the system's applications",
       {{"system/applications/mimeapps.list", list("web.desktop")}},
       "web"},
      {"configuration before the system's",
       {{"etc/mimeapps.list", list("other.desktop")},
        {"config/mimeapps.list", list("web.desktop")}},
       "web"},
      {"configuration before applications",
       {{"share/applications/mimeapps.list", list("other.desktop")},
        {"etc2/mimeapps.list", list("web.desktop")}},
       "web"},
      {"the current desktop's own list first",
       {{"config/mimeapps.list", list("web.desktop")},
        {"config/gnome-mimeapps.list", list("other.desktop")}},
       "other",
       "X-Cinnamon:GNOME"},
      {"another desktop's list does not count",
       {{"config/kde-mimeapps.list", list("other.desktop")},
        {"config/mimeapps.list", list("web.desktop")}},
       "web",
       "GNOME"},
      {"the first installed of a list",
       {{"config/mimeapps.list", list("gone.desktop;web.desktop;")}},
       "web"},
      {"an entry whose program is missing is passed over",
       {{"config/mimeapps.list", list("broken.desktop;other.desktop")}},
       "other"},
      {"nothing installed: the next file",
       {{"config/mimeapps.list", list("gone.desktop")}, {"etc/mimeapps.list", list("web.desktop")}},
       "web"},
      {"blanks and CR LF line ends",
       {{"config/mimeapps.list",
         "[Default Applications]\r\n x-scheme-handler/http = web.desktop ;\r\n"}},
       "web"},
      {"other groups and types do not say",
       {{"config/mimeapps.list",
         "[Added Associations]\nx-scheme-handler/http=other.desktop\n"
         "[Default Applications]\nx-scheme-handler/https=other.desktop\n"
         "text/html=other.desktop\n#x-scheme-handler/http=other.desktop\n"}},
       "fromsettings"},
      {"no lists", {}, "fromsettings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Desktop d;
    std::unique_ptr<EnvVar> current;
    if (c.currentDesktop)
      current = std::make_unique<EnvVar>("XDG_CURRENT_DESKTOP", c.currentDesktop);
    const std::string asked = d.dir() + "/settings-asked";
    MakeScript(d.bin() + "/xdg-settings", ": >'" + asked + "'; echo set.desktop");
    for (const char* program : {"web", "other", "fromsettings"}) d.Program(program);
    d.Entry("web.desktop", "[Desktop Entry]\nExec=web %u\n");
    d.Entry("other.desktop", "[Desktop Entry]\nExec=other %u\n");
    d.Entry("broken.desktop", "[Desktop Entry]\nExec=missing %u\n");
    d.Entry("set.desktop", "[Desktop Entry]\nExec=fromsettings %u\n");
    for (const auto& [file, text] : c.lists) WriteFile(d.dir() + "/" + file, text);
    EXPECT_EQ(DefaultBrowserCommand(), "\"" + d.bin() + "/" + c.want + "\" \"%1\"");
    // Checked both ways: the marker must exist when the lists give no usable handler and must be
    // absent when one of them does.
    EXPECT_EQ(access(asked.c_str(), F_OK) == 0, c.want == "fromsettings");
  }
}

TEST(ShellTest, DefaultMailProgramHasANameAndACommand) {
  Desktop d;
  std::string mailer = d.Program("mailer");
  d.Handlers("web.desktop", "mail.desktop");
  // The plain Name is expected; the translated Name[de] behind it must not replace it.
  d.Entry("mail.desktop",
          "[Desktop Entry]\nName=Post Office\nName[de]=Postamt\nExec=mailer -compose %u\n");
  EXPECT_EQ(DefaultMailName(), "Post Office");
  EXPECT_EQ(DefaultMailCommand(), "\"" + mailer + "\" -compose \"%1\"");
  // The empty folder hides xdg-mime as well as the mailer, so neither a name nor a command can be
  // found.
  EnvVar none("PATH", MakeTempDir("nothing"));
  EXPECT_EQ(DefaultMailName(), "");
  EXPECT_EQ(DefaultMailCommand(), "");
}

TEST(ShellTest, PlaysWaveFilesThroughThePlayer) {
  std::string dir = MakeTempDir("wave");
  EnvVar player("KALVAR_PLAYER", MakeRecorder(dir));
  // Four letters are enough content, since the recorder stands in for the player and just the path
  // counts. The blank in the name shows that it arrives as one argument.
  std::string wav = WriteFile(dir + "/ding dong.wav", "RIFF");
  EXPECT_FALSE(PlayWaveFile(dir + "/missing.wav"));
  EXPECT_FALSE(PlayWaveFile(dir));
  ASSERT_TRUE(PlayWaveFile(wav));
  EXPECT_EQ(AwaitFile(dir + "/args"), wav + "\n");
}

TEST(ShellTest, AutostartEntryStandsForTheRunValue) {
  std::string config = MakeTempDir("config");
  EnvVar home("XDG_CONFIG_HOME", config);
  const std::string line = "\"/opt/Kal var/kalvar\" -watchermode 100% $HOME \\x";
  EXPECT_EQ(GetAutostartCommand("Kalvar"), "");
  ASSERT_TRUE(SetAutostartCommand("Kalvar", line));
  EXPECT_EQ(GetAutostartCommand("Kalvar"), line);
  // Traced for the last argument: \x has one backslash, the quoting inside Exec makes it two, and
  // the escaping of the value makes it four. The check above shows that reading undoes all of
  // this.
  std::string file = ReadFile(config + "/autostart/Kalvar.desktop");
  // Exec quoting: "%" doubled, "$" and "\" escaped inside quotes, the value's
  // own escaping doubles every backslash once more.
  EXPECT_NE(
      file.find("\nExec=\"/opt/Kal var/kalvar\" -watchermode 100%% \"\\\\$HOME\" \"\\\\\\\\x\"\n"),
      std::string::npos)
      << file;
  EXPECT_NE(file.find("Type=Application"), std::string::npos);

  // An entry made by someone else is read from its Exec line.
  WriteFile(config + "/autostart/Other.desktop",
            "[Desktop Entry]\nType=Application\nExec=/usr/bin/other --flag \"a b\" %u\n");
  // The entry is given back in the Windows form: the program gets quotes even though the file had
  // none, and %u is dropped because a start at login passes no target.
  EXPECT_EQ(GetAutostartCommand("Other"), "\"/usr/bin/other\" --flag \"a b\"");

  ASSERT_TRUE(RemoveAutostartCommand("Kalvar"));
  EXPECT_EQ(GetAutostartCommand("Kalvar"), "");
  // Removing an entry that is already gone counts as success, since the wanted state is reached.
  EXPECT_TRUE(RemoveAutostartCommand("Kalvar"));
  ASSERT_TRUE(SetAutostartCommand("Kalvar", line));
  // Setting an empty command deletes the file instead of writing an entry with nothing to run.
  ASSERT_TRUE(SetAutostartCommand("Kalvar", ""));
  EXPECT_NE(access((config + "/autostart/Kalvar.desktop").c_str(), F_OK), 0);
  // The name becomes part of a file name, so an empty one, ".." and names with a slash are refused
  // both for writing and for reading.
  for (const char* bad : {"", "..", "../escape", "a/b"}) {
    EXPECT_FALSE(SetAutostartCommand(bad, line)) << bad;
    EXPECT_EQ(GetAutostartCommand(bad), "") << bad;
  }
  // From the autostart folder, "../escape" would have ended up here.
  EXPECT_NE(access((config + "/escape.desktop").c_str(), F_OK), 0);
}

TEST(ShellTest, WindowsVersionComesFromTheEnvironmentOrTheSetting) {
  struct Case {
    const char* env;
    bool nt;
    DWORD major, minor, build;
  };
  // Where no build is given, a known version brings its own, such as 2195 for 5.0; a third number
  // replaces it, as 1234 does in "NT 5.2.1234". The case of "nt" does not matter, and text that
  // cannot be read falls back to NT 5.1, build 2600.
  const Case cases[] = {
      {"NT 5.1", true, 5, 1, 2600},    {"9x 4.10", false, 4, 10, 1998},
      {"9x 4.0", false, 4, 0, 950},    {"NT 6.0", true, 6, 0, 6000},
      {"nt 5.0", true, 5, 0, 2195},    {"NT 5.2.1234", true, 5, 2, 1234},
      {"Windows 7", true, 5, 1, 2600}, {"NT five", true, 5, 1, 2600},
  };
  for (const auto& c : cases) {
    EnvVar env("KALVAR_WINVER", c.env);
    // Keeps any message about an unreadable value out of the test's output; the text is discarded
    // unchecked. The capture has to be ended before the next round starts another.
    testing::internal::CaptureStderr();
    WindowsVersion v = GetWindowsVersion();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(v.nt, c.nt) << c.env;
    EXPECT_EQ(v.major, c.major) << c.env;
    EXPECT_EQ(v.minor, c.minor) << c.env;
    EXPECT_EQ(v.build, c.build) << c.env;
  }
  EnvVar env("KALVAR_WINVER", "");
  EXPECT_EQ(GetWindowsVersion().build, 2600u);
  SetWindowsVersion({false, 4, 90, 3000});
  EXPECT_FALSE(GetWindowsVersion().nt);
  EXPECT_EQ(GetWindowsVersion().minor, 90u);
  {
    EnvVar nt("KALVAR_WINVER", "NT 6.0");
    EXPECT_EQ(GetWindowsVersion().major, 6u) << "the environment comes first";
  }
  // The set version lasts for the whole process, so it is cleared here to keep it from later
  // tests. The default NT 5.1 then shows again.
  ResetWindowsVersion();
  EXPECT_TRUE(GetWindowsVersion().nt);
  EXPECT_EQ(GetWindowsVersion().minor, 1u);
}

TEST(ShellTest, FoldersForTemporaryFilesAndSettings) {
  {
    // The two functions differ at the end of the path: the temporary folder comes with a closing
    // slash, the configuration folder without one. Relative values are ignored in favour of /tmp/
    // and $HOME/.config.
    EnvVar tmp("TMPDIR", "/var/tmp/x/");
    EXPECT_EQ(GetTempFolder(), "/var/tmp/x/");
  }
  {
    EnvVar tmp("TMPDIR", "relative");
    EXPECT_EQ(GetTempFolder(), "/tmp/");
  }
  {
    EnvVar cfg("XDG_CONFIG_HOME", "/cfg/");
    EXPECT_EQ(GetConfigFolder(), "/cfg");
  }
  EnvVar cfg("XDG_CONFIG_HOME", "not/absolute");
  EnvVar home("HOME", "/home/someone");
  EXPECT_EQ(GetConfigFolder(), "/home/someone/.config");
}

}  // namespace
