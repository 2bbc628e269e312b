// Hooklib against the real dial-up service and tools, beside a stand-in for
// the program (fake_kalvar) in a program folder whose path has blanks. The
// library's results come through rasautodial, rasphone and rasdial, which load
// it as the system does; where a message box or the tick must be seen, the
// test loads the library itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/ras/mag_ras_api.h"
#include "platform/ras/ras.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"
#include "support/rasd_process.h"
#include "support/run_tool.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;
using kalvar::test::BinPath;
using kalvar::test::ReadFile;
using kalvar::test::WriteFile;

// Each entry the fixture writes goes under this name, and SetUp makes it the default entry. The
// tests compare it with the name that a live connection reports.
const char kEntry[] = "Kalvar-Internet";
// SetUp's Default.ini gives the same path without the last part as cDialDef_BasicPath, so the two
// strings have to change together.
const char kCommonKey[] = "software\\Norlit Internet\\KalvarHook\\common";

using kalvar::test::RunTool;
using kalvar::test::ToolRun;

// Looks first and sleeps afterwards, so a condition that already holds costs no time. It measures
// with the steady clock, which UseFastTick leaves alone: ms is real time even while the library's
// tick runs fast.
bool WaitFor(const std::function<bool()>& done, int ms = 10000) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A missing key, a missing value and a stored 0 all give 0, so callers can wait for "not 0"
// without telling these cases apart.
int32_t ReadCurrentHandle() {
  TRegistry reg;
  if (!reg.OpenKey(kCommonKey, false) || !reg.ValueExists("CurrentHandle")) return 0;
  return reg.ReadInteger("CurrentHandle");
}

// A failing ASSERT_TRUE leaves only this helper; the calling test goes on with the failure
// recorded.
void WriteCurrentHandle(int32_t value) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kCommonKey, true));
  reg.WriteInteger("CurrentHandle", value);
}

std::vector<RASCONN> Connections() {
  std::vector<RASCONN> conns;
  EXPECT_EQ(0u, RasEnumConnections(&conns));
  return conns;
}

// Hanging up may finish after the call returns, so this waits until the list is empty. Otherwise
// the next case could count a connection of the previous one.
void HangUpAll() {
  for (const auto& c : Connections()) RasHangUp(c.hrasconn);
  WaitFor([] { return Connections().empty(); });
}

// A tick 50 times as fast as the real one: the library's 10 s and 120 s
// limits, which count the system tick, pass in a fraction of that.
void UseFastTick() {
  // The start is captured by value because the clock function outlives this call. The new tick
  // begins near 0; the 10 s limit passes after 200 ms and the 120 s limit after 2.4 s. ResetClock
  // must follow.
  auto start = std::chrono::steady_clock::now();
  SetClock({[start] {
              auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start);
              return static_cast<DWORD>(ms.count() * 50);
            },
            nullptr});
}

class HooklibTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The added rule makes every number beginning with 0900 busy. Tests choose a failed dial
    // through the entry's number, "0900", and a successful one through "1".
    ASSERT_TRUE(
        rasd_.Start(std::string(kalvar::test::kRasdFastConfig) + "[number 0900*]\nresult=busy\n"));
    ASSERT_TRUE(MagLoadRasApi());
    // The trailing slash belongs to the value: file names are appended to folder_ directly, and
    // the log line expected from a program the library starts contains it too.
    folder_ = kalvar::test::MakeTempDir("Programme mit Leerzeichen ") + "/";
    fs::copy_file(BinPath("libHooklib.so"), folder_ + "libHooklib.so");
    // The copies find the platform library beside them, as in an installation.
    fs::create_symlink(BinPath("libkalvar-platform.so"), folder_ + "libkalvar-platform.so");
    WriteFile(folder_ + "Default.ini",
              "[Konstanten]\ncDialDef_BasicPath=software\\Norlit Internet\\KalvarHook\n");
    WriteEntry("1");
    ASSERT_TRUE(MagRasSetDefaultEntry(kEntry));
    setenv("FAKE_KALVAR_MODE", "dial", 1);
  }

  // The order matters. The test's ScriptedUI is a local that is gone by now, so its pointer is
  // dropped early. The program is ended before the lines are hung up, so that it cannot dial
  // again, and the service stops last because hanging up needs it.
  void TearDown() override {
    ResetClock();
    SetUI(nullptr);
    KillProgram();
    HangUpAll();
    rasd_.Stop();
    unsetenv("FAKE_KALVAR_MODE");
  }

  std::string Library() const { return folder_ + "libHooklib.so"; }
  // Tests take an empty log as proof that no program ran, which relies on ReadFile giving an empty
  // string for a missing file.
  std::string ProgramLog() const { return ReadFile(folder_ + "fake.log"); }

  // Replaces the entry from a fresh record. Both the autodial and the custom dial library are the
  // copy in folder_, so the tools load that one and it looks for the program beside itself.
  void WriteEntry(const std::string& number) {
    RASENTRY e;
    e.szDeviceName = "ISDN-Adapter";
    e.szDeviceType = "isdn";
    e.szLocalPhoneNumber = number;
    e.szAutodialDll = Library();
    e.szAutodialFunc = "AutoDial";
    e.szCustomDialDll = Library();
    ASSERT_EQ(0u, RasSetEntryProperties(nullptr, kEntry, e));
  }

  // Puts the stand-in into the program folder under the program's file name.
  void InstallProgram() {
    // Copied beside and renamed over: a program of an earlier case may still be
    // on its way out, and its running file cannot be written over.
    fs::copy_file(BinPath("fake_kalvar"), folder_ + "kalvar.new",
                  fs::copy_options::overwrite_existing);
    fs::permissions(folder_ + "kalvar.new", fs::perms::owner_all);
    fs::rename(folder_ + "kalvar.new", folder_ + "kalvar");
  }

  // Starts the program as the user would, and waits until it runs (and has
  // published its window, unless it never does).
  void StartProgram(const std::string& mode) {
    InstallProgram();
    setenv("FAKE_KALVAR_MODE", mode.c_str(), 1);
    // Must come before the start: a handle left in the registry would end the wait below before
    // the new program has published its own.
    WriteCurrentHandle(0);
    std::string program = folder_ + "kalvar";
    char* argv[] = {program.data(), nullptr};
    // The program gets no arguments and inherits the test's working directory. Its log therefore
    // starts with the current path and has nothing after the bar, unlike a start by the library,
    // which shows folder_ and "-autodial".
    ASSERT_EQ(0, posix_spawn(&child_, program.c_str(), nullptr, nullptr, argv, environ));
    ASSERT_TRUE(WaitFor([&] { return fs::exists(folder_ + "fake.pid"); }));
    if (mode != "nohandle") {
      ASSERT_TRUE(WaitFor([] { return ReadCurrentHandle() != 0; }));
    }
  }

  // Ends the program, whoever started it.
  void KillProgram() {
    std::string pid = ReadFile(folder_ + "fake.pid");
    if (!pid.empty()) {
      pid_t p = static_cast<pid_t>(std::stol(pid));
      kill(p, SIGKILL);
      if (p == child_) waitpid(child_, nullptr, 0);
      // A program the library started may be a child of this process: reap it,
      // a zombie still answers kill(p, 0).
      else
        WaitFor([p] { return waitpid(p, nullptr, WNOHANG) == p || kill(p, 0) != 0; }, 5000);
    }
    child_ = 0;
    // SIGKILL gives the program no chance to tidy up. Without these removals the next StartProgram
    // would take the old fake.pid for the new program's, and old log lines would spoil the next
    // comparison.
    fs::remove(folder_ + "fake.pid");
    fs::remove(folder_ + "fake.log");
  }

  // Loads the library into the test process, where it sees the test's ScriptedUI and fast tick.
  // ASSERT macros cannot be used in a function that returns a value, so a failed lookup is
  // recorded and null is returned.
  template <typename Fn>
  Fn Export(const char* name) {
    std::string error;
    HINSTANCE lib = RasLoadEntryLibrary(Library(), &error);
    EXPECT_NE(nullptr, lib) << error;
    auto fn = reinterpret_cast<Fn>(RasGetLibraryProc(lib, name));
    EXPECT_NE(nullptr, fn) << name;
    return fn;
  }

  kalvar::test::RasdProcess rasd_;
  std::string folder_;
  // 0 unless StartProgram launched the program; KillProgram then knows that it may wait for it as
  // its own child.
  pid_t child_ = 0;
};

TEST_F(HooklibTest, StartsTheProgramFromItsFolderAndThenSignalsTheRunningOne) {
  InstallProgram();
  // A handle left from an earlier run must not be taken for the new program's.
  WriteCurrentHandle(0x7FFF0001);

  ToolRun first = RunTool("rasautodial", {"www.example.org"});
  EXPECT_EQ(0, first.status) << first.out;
  EXPECT_NE(std::string::npos, first.out.find("AutoDial: TRUE, Ergebnis 0"));
  EXPECT_EQ("start " + folder_ + "|-autodial\nrequest\n", ProgramLog());
  // The library's wait covered the program's dial.
  auto conns = Connections();
  ASSERT_EQ(1u, conns.size());
  EXPECT_EQ(kEntry, conns[0].szEntryName);
  // Only the line is dropped and the program stays alive, so the second call has a reason to dial
  // and a running program to signal.
  HangUpAll();

  ToolRun second = RunTool("rasautodial", {"www.example.org"});
  EXPECT_EQ(0, second.status) << second.out;
  // One more "request" but no second "start": the same process served both calls.
  EXPECT_EQ("start " + folder_ + "|-autodial\nrequest\nrequest\n", ProgramLog());
}

// AutoDial returns TRUE even for a failed dial and puts 777 into its result, whereas
// RasCustomDialDlg returns FALSE with error 628. The "decline" rows use number 1, which would
// connect, so their failure comes from the program and not from the line.
TEST_F(HooklibTest, ReportsTheProgramsOutcomeToTheCaller) {
  struct Case {
    const char* mode;
    const char* number;
    const char* tool;
    int status;
    const char* output;
    bool connected;
  } cases[] = {
      {"dial", "1", "rasautodial", 0, "AutoDial: TRUE, Ergebnis 0", true},
      {"dial", "0900", "rasautodial", 1, "AutoDial: TRUE, Ergebnis 777", false},
      {"decline", "1", "rasautodial", 1, "AutoDial: TRUE, Ergebnis 777", false},
      {"dial", "1", "rasphone", 0, "RasCustomDialDlg: TRUE, Fehler 0", true},
      {"dial", "0900", "rasphone", 1, "RasCustomDialDlg: FALSE, Fehler 628", false},
      {"decline", "1", "rasphone", 1, "RasCustomDialDlg: FALSE, Fehler 628", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.number + " " + c.tool);
    WriteEntry(c.number);
    StartProgram(c.mode);
    std::vector<std::string> args = std::string(c.tool) == "rasphone"
                                        ? std::vector<std::string>{"-d", kEntry}
                                        : std::vector<std::string>{"www.example.org"};
    ToolRun r = RunTool(c.tool, args);
    EXPECT_EQ(c.status, r.status) << r.out;
    EXPECT_NE(std::string::npos, r.out.find(c.output)) << r.out;
    // The test's own directory and the empty argument part show that the library used the program
    // already running instead of starting another.
    EXPECT_EQ("start " + fs::current_path().string() + "/|\nrequest\n", ProgramLog());
    EXPECT_EQ(c.connected ? 1u : 0u, Connections().size());
    HangUpAll();
    KillProgram();
  }
}

// InstallProgram is deliberately not called, so the folder holds no program to start.
TEST_F(HooklibTest, AProgramThatCannotBeStartedIsReportedInABox) {
  ScriptedUI ui;
  SetUI(&ui);
  const char* exports[] = {"AutoDial", "AutoDialA", "AutoDialW"};
  for (const char* name : exports) {
    SCOPED_TRACE(name);
    // A stale value is planted before each call, so the 0 expected afterwards shows that the
    // library cleared it although the start failed.
    WriteCurrentHandle(4711);
    DWORD ret = 0;
    EXPECT_EQ(TRUE, Export<RasAutoDialFn>(name)(0, kEntry, 0, &ret));
    EXPECT_EQ(777u, ret);
    EXPECT_EQ(0, ReadCurrentHandle());
  }
  RASDIALDLG dlg;
  EXPECT_EQ(FALSE, Export<RasCustomDialDlgFn>("RasCustomDialDlg")(nullptr, 0, "", kEntry, nullptr,
                                                                  &dlg, nullptr));
  EXPECT_EQ(628u, dlg.dwError);

  auto boxes = ui.Boxes();
  // Three boxes from the AutoDial variants and one from the dialog, which uses the caption
  // "AutoDial" as well.
  ASSERT_EQ(4u, boxes.size());
  for (const auto& b : boxes) {
    EXPECT_EQ("Kalvar konnte nicht gestartet werden!", b.text);
    EXPECT_EQ("AutoDial", b.caption);
    EXPECT_EQ(MB_OK | MB_ICONWARNING | MB_SYSTEMMODAL, b.flags);
  }
}

TEST_F(HooklibTest, AFailureInsideTheSequenceIsShownAndReported) {
  InstallProgram();
  ScriptedUI ui;
  SetUI(&ui);
  // Both functions are looked up before the store path is changed, so that only the calls
  // themselves meet the broken registry.
  auto autoDial = Export<RasAutoDialFn>("AutoDial");
  auto dialDlg = Export<RasCustomDialDlgFn>("RasCustomDialDlg");
  // A registry store that cannot be opened.
  const std::string store = RegGetStorePath();
  // A plain file stands where the store's path needs a directory, so opening the store must fail.
  WriteFile(folder_ + "datei", "x");
  RegSetStorePath(folder_ + "datei/registry.db");

  RASDIALDLG dlg;
  BOOL dlgOk = dialDlg(nullptr, 0, "", kEntry, nullptr, &dlg, nullptr);
  DWORD ret = 0;
  BOOL autoOk = autoDial(0, kEntry, 0, &ret);
  // Restored before the checks, so a failing ASSERT cannot leave the broken path to the clean-up
  // or to later tests.
  RegSetStorePath(store);

  EXPECT_EQ(FALSE, dlgOk);
  // An error inside the sequence gives 777 here, not the 628 of a program that could not be
  // started.
  EXPECT_EQ(777u, dlg.dwError);
  EXPECT_EQ(TRUE, autoOk);
  EXPECT_EQ(777u, ret);
  EXPECT_EQ("", ProgramLog());  // nothing was started
  auto boxes = ui.Boxes();
  ASSERT_EQ(2u, boxes.size());
  for (const auto& b : boxes) {
    EXPECT_EQ(0u,
              b.text.find("Bei der Ausführung der Autodialsequenz ist ein Fehler aufgetreten.\n\r"
                          "Fehlermeldung: "))
        << b.text;
    // Longer than the fixed prefix means that an actual error message follows it.
    EXPECT_GT(b.text.size(),
              std::string("Bei der Ausführung der Autodialsequenz ist ein Fehler aufgetreten.\n\r"
                          "Fehlermeldung: ")
                  .size());
    EXPECT_EQ("AutoDial", b.caption);
    EXPECT_EQ(MB_OK | MB_ICONWARNING | MB_SYSTEMMODAL, b.flags);
  }
}

TEST_F(HooklibTest, ARequestWithoutAnswerEndsByTimeOut) {
  // Both limits count the system tick, which the test speeds up.
  struct Case {
    const char* what;
    const char* mode;
    bool runsBefore;
    const char* log;
  } cases[] = {
      {"started, never publishes its window", "nohandle", false, "|-autodial\n"},
      {"runs, leaves the request unanswered", "silent", true, "|\nrequest\n"},
      {"runs, no window published", "nohandle", true, "|\n"},
  };
  ScriptedUI ui;
  SetUI(&ui);
  auto autoDial = Export<RasAutoDialFn>("AutoDial");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string cwd = folder_;
    if (c.runsBefore) {
      StartProgram(c.mode);
      cwd = fs::current_path().string() + "/";
    } else {
      InstallProgram();
      setenv("FAKE_KALVAR_MODE", c.mode, 1);
    }
    // Switched on only after the program is up, and only for the call under test.
    UseFastTick();
    DWORD ret = 0;
    EXPECT_EQ(TRUE, autoDial(0, kEntry, 0, &ret));
    ResetClock();
    EXPECT_EQ(777u, ret);
    // The library may give up after a fraction of a second of real time, before a program it has
    // just started has written its log, so the log is awaited.
    EXPECT_TRUE(WaitFor([&] { return ProgramLog() == "start " + cwd + c.log; })) << ProgramLog();
    KillProgram();
  }
  // Running out of time is reported through the result alone, without a box.
  EXPECT_TRUE(ui.Boxes().empty());
}

TEST_F(HooklibTest, DialAndHangUpWithoutDialogGoStraightToTheSystem) {
  // The program is there to be started, so the empty log below means that it was not wanted, not
  // that it was missing.
  InstallProgram();
  ToolRun dial = RunTool("rasdial", {kEntry, "kunde", "geheim"});
  EXPECT_EQ(0, dial.status) << dial.out;
  EXPECT_EQ("", ProgramLog());  // the program is not involved
  auto conns = Connections();
  ASSERT_EQ(1u, conns.size());

  auto hangUp = Export<RasCustomHangUpFn>("RasCustomHangUp");
  EXPECT_EQ(0u, hangUp(conns[0].hrasconn));
  EXPECT_TRUE(WaitFor([] { return Connections().empty(); }));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), hangUp(conns[0].hrasconn));

  auto customDial = Export<RasCustomDialFn>("RasCustomDial");
  struct Case {
    const char* entry;
    const char* number;
    bool withExtensions;
    DWORD result;
  } cases[] = {
      {kEntry, "1", false, 0},
      {kEntry, "1", true, 0},
      {kEntry, "0900", true, ERROR_LINE_BUSY},
      {"Fehlt", "1", false, ERROR_CANNOT_FIND_PHONEBOOK_ENTRY},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.entry) + " " + c.number);
    WriteEntry(c.number);
    RASDIALEXTENSIONS ext;
    ext.dwfOptions = RDEOPT_PausedStates;
    RASDIALPARAMS params;
    RasSetText(params.szEntryName, c.entry);
    RasSetText(params.szUserName, "kunde");
    RasSetText(params.szPassword, "geheim");
    // Starts with a value other than 0, so a 0 after the failed entry lookup shows that the call
    // cleared it.
    HRASCONN h = 12345;
    EXPECT_EQ(c.result, customDial(nullptr, c.withExtensions ? &ext : nullptr, nullptr, &params, 0,
                                   nullptr, &h, 0));
    EXPECT_EQ(RDEOPT_PausedStates, ext.dwfOptions);  // the caller's record stays as it was
    // Only an error found before the dial starts leaves no handle.
    EXPECT_EQ(c.result != ERROR_CANNOT_FIND_PHONEBOOK_ENTRY, h != 0);
    if (c.result == 0) {
      EXPECT_EQ(1u, Connections().size());
    }
    // A busy line also leaves a handle, which has to be released although no connection came
    // about.
    if (h) hangUp(h);
    HangUpAll();
  }
  EXPECT_EQ("", ProgramLog());

  // Without a reachable service both report failure.
  rasd_.Stop();
  // Names a file that does not exist, so no new service can take the place of the stopped one.
  setenv("KALVAR_RASD", (folder_ + "fehlt").c_str(), 1);
  RASDIALPARAMS params;
  RasSetText(params.szEntryName, kEntry);
  HRASCONN h = 0;
  DWORD dialResult = customDial(nullptr, nullptr, nullptr, &params, 0, nullptr, &h, 0);
  DWORD hangUpResult = hangUp(1);
  // Removed before the results are checked, so that the setting does not reach later tests.
  unsetenv("KALVAR_RASD");
  EXPECT_EQ(777u, dialResult);
  EXPECT_EQ(777u, hangUpResult);
}

TEST_F(HooklibTest, EditingOrDeletingTheEntryLeavesItAlone) {
  ScriptedUI ui;
  SetUI(&ui);
  // The whole phone book is compared as text, which would also reveal a change to other entries or
  // to the layout.
  const std::string before = ReadFile(RasPhoneBookFile(nullptr));
  RASENTRYDLG info;
  RasSetText(info.szEntry, kEntry);
  EXPECT_EQ(TRUE, Export<RasCustomEntryDlgFn>("RasCustomEntryDlg")(nullptr, "", kEntry, &info, 0));
  EXPECT_EQ(0u, Export<RasCustomDeleteEntryNotifyFn>("RasCustomDeleteEntryNotify")("", kEntry, 0));
  EXPECT_EQ(before, ReadFile(RasPhoneBookFile(nullptr)));
  auto boxes = ui.Boxes();
  // The single box belongs to the edit call; the delete notification returns 0 without showing
  // anything.
  ASSERT_EQ(1u, boxes.size());
  EXPECT_EQ(
      "Dieser DFÜ-Eintrag dient nur der internen Verwendung durch den \r\n"
      "Norlit Kalvar und kann nicht bearbeitet werden.",
      boxes[0].text);
  EXPECT_EQ(MB_OK | MB_ICONINFORMATION, boxes[0].flags);
}

}  // namespace
