// The real program as a user runs it: a program folder of its own laid out as
// the run command lays out the demo's (Hooklib, "Default.ini" with the
// installation's constants, the dial-in tables written by kalvar-tablewriter,
// a registry store seeded by kalvar-demo-seed), its peers started here
// (kalvar-rasd with the demo's lines, kalvar-provider on 127.0.0.1), a
// stand-in for the default web browser that the start-up system check asks
// for, and a private X server (Xvfb) on which `kalvar` shows its windows and
// where xdotool clicks and answers boxes as a user would.
//
// Every wait here has an end (60 s by default): the ends only detect a hang;
// nothing here measures or asserts how long a step took.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/provider_process.h"
#include "support/rasd_process.h"
#include "support/run_tool.h"
#include "support/test_env.h"

extern char** environ;

namespace kalvar::test {

inline constexpr std::chrono::milliseconds kHangBound = std::chrono::seconds(60);

// Polls until done() holds; false when the bound passed first.
inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds bound = kHangBound,
                    std::chrono::milliseconds step = std::chrono::milliseconds(50)) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return done();
    std::this_thread::sleep_for(step);
  }
  return true;
}

namespace kalvar_detail {

// argv and environment as the exec functions take them; built before fork,
// since the child of a threaded process may only make async-signal-safe calls.
struct ExecArgs {
  std::vector<std::string> args, env;
  std::vector<char*> argv, envp;

  ExecArgs(std::vector<std::string> a, const std::vector<std::string>& setEnv)
      : args(std::move(a)) {
    for (char** e = environ; *e; ++e) {
      const std::string v = *e;
      bool replaced = false;
      for (const std::string& s : setEnv)
        if (v.compare(0, s.find('=') + 1, s, 0, s.find('=') + 1) == 0) replaced = true;
      if (!replaced) env.push_back(v);
    }
    env.insert(env.end(), setEnv.begin(), setEnv.end());
    for (std::string& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
  }
};

// The program file of a name: as given when it holds a "/", else found on PATH.
inline std::string ResolveProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return name;
}

}  // namespace kalvar_detail

// A program run in the background, its standard output and error in a file.
// It gets SIGTERM when the test's thread that started it ends first, and is
// ended (SIGTERM, then SIGKILL) when the object goes.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess() { Stop(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // args[0]: a path, or a name looked up on PATH; setEnv: "NAME=VALUE"
  // entries that replace or add to this process's environment.
  bool Start(std::vector<std::string> args, const std::string& outputFile,
             const std::vector<std::string>& setEnv = {}) {
    Stop();
    args[0] = kalvar_detail::ResolveProgram(args[0]);
    kalvar_detail::ExecArgs exec(std::move(args), setEnv);
    output_ = outputFile;
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) {
      pid_ = -1;
      return false;
    }
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(127);
      const int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
      const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (out >= 0) {
        dup2(out, 1);
        dup2(out, 2);
      }
      if (in >= 0) dup2(in, 0);
      execve(exec.argv[0], exec.argv.data(), exec.envp.data());
      _exit(127);
    }
    status_ = kNotEnded;
    return true;
  }

  pid_t Pid() const { return pid_; }

  bool Running() {
    if (pid_ <= 0) return false;
    int st = 0;
    const pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == 0) return true;
    Record(r == pid_ ? st : -1);
    return false;
  }

  void Signal(int sig) {
    if (pid_ > 0) kill(pid_, sig);
  }

  static constexpr int kNotEnded = -2;
  static constexpr int kKilledBySignal = -1;
  // The exit status once it ended: kKilledBySignal when a signal ended it,
  // kNotEnded when it is still running after the bound.
  int Wait(std::chrono::milliseconds bound = kHangBound) {
    if (pid_ > 0 && !WaitFor([this] { return !Running(); }, bound, std::chrono::milliseconds(20)))
      return kNotEnded;
    return status_;
  }
  int ExitStatus() const { return status_; }

  // What it wrote to its standard output and error so far.
  std::string Output() const { return output_.empty() ? std::string() : ReadFile(output_); }

  // SIGTERM, then SIGKILL when it has not ended within the bound.
  void Stop(std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    if (!Running()) return;
    Signal(SIGTERM);
    if (Wait(bound) != kNotEnded) return;
    Signal(SIGKILL);
    Wait(std::chrono::seconds(20));
  }

 private:
  void Record(int st) {
    pid_ = -1;
    if (st < 0)
      status_ = kKilledBySignal;
    else
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : kKilledBySignal;
  }

  pid_t pid_ = -1;
  int status_ = kNotEnded;
  std::string output_;
};

// Runs a program (PATH is searched) to its end; what it wrote to its standard
// output and its exit status (128 when it was killed or did not end in time).
inline ToolRun RunCommand(std::vector<std::string> args,
                          std::chrono::milliseconds bound = kHangBound) {
  ToolRun r;
  const std::string out = MakeTempDir("cmd") + "/out.txt";
  ChildProcess p;
  if (!p.Start(std::move(args), out)) return r;
  const int st = p.Wait(bound);
  if (st == ChildProcess::kNotEnded) p.Stop();
  r.status = st >= 0 ? st : 128;
  r.out = ReadFile(out);
  std::error_code ec;
  std::filesystem::remove_all(std::filesystem::path(out).parent_path(), ec);
  return r;
}

// ---------------------------------------------------------------------------
// The display

// A private X server: Xvfb on a display number drawn at random, reachable
// only through its Unix socket, with a black root window (so that a window
// that has not painted yet shows as one colour). It tells when it is ready
// through -displayfd. Start() names it in this process's $DISPLAY, which
// every program started afterwards inherits.
class XvfbDisplay {
 public:
  XvfbDisplay() = default;
  ~XvfbDisplay() { Stop(); }
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  bool Start() {
    // A display number of its own, drawn from a range that neither the
    // servers which take the lowest free number nor xvfb-run (99 and up)
    // use, so that servers of other tests and sessions on this machine,
    // starting and ending all the time, are not met; a number in use is
    // only tried once.
    std::mt19937 rng(std::random_device{}() ^ static_cast<unsigned>(getpid()));
    std::uniform_int_distribution<int> pick(1000, 50000);
    for (int attempt = 0; attempt < 10; ++attempt) {
      if (TryStart(pick(rng))) {
        setenv("DISPLAY", name_.c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        return true;
      }
    }
    return false;
  }

  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    if (!WaitFor([this] { return waitpid(pid_, nullptr, WNOHANG) != 0; }, std::chrono::seconds(10),
                 std::chrono::milliseconds(10))) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }

  const std::string& Name() const { return name_; }
  const std::string& Error() const { return error_; }
  pid_t Pid() const { return pid_; }

  // Whether the server has let a client of this process in (it notes each
  // one with "-audit 4").
  bool HasClient(pid_t pid) const {
    const std::string log = ReadFile(log_);
    const std::string mark = " pid=" + std::to_string(pid) + " )";
    for (size_t p = log.find(mark); p != std::string::npos; p = log.find(mark, p + 1)) {
      const size_t line = log.rfind('\n', p);
      if (log.compare(line == std::string::npos ? 0 : line + 1, 6, "AUDIT:") == 0 &&
          log.find(" connected from ", line == std::string::npos ? 0 : line) < p)
        return true;
    }
    return false;
  }

  // For a failed test: whether the server still runs, and what it wrote.
  std::string Describe() const {
    std::string d = "display " + name_ + ", Xvfb ";
    siginfo_t info{};
    if (pid_ <= 0)
      d += "stopped";
    else if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
             info.si_pid == 0)
      d += "running";
    else
      d += "ENDED (status " + std::to_string(info.si_status) + ")";
    const ToolRun probe = RunCommand({"env", "DISPLAY=" + name_, "xdotool", "getdisplaygeometry"});
    d += "; a client now: " + std::string(probe.status == 0 ? "connects" : "FAILS " + probe.out);
    // With "-audit 4" the server notes each client that connects or is refused.
    return d + "; its output:\n" + ReadFile(log_);
  }

 private:
  bool TryStart(int display) {
    Stop();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    log_ = MakeTempDir("xvfb") + "/xvfb.log";
    const std::string& log = log_;
    std::vector<std::string> args = {kalvar_detail::ResolveProgram("Xvfb"),
                                     ":" + std::to_string(display),
                                     "-displayfd",
                                     "3",
                                     "-screen",
                                     "0",
                                     "1280x1024x24",
                                     "-nolisten",
                                     "tcp",
                                     "-br",
                                     "-audit",
                                     "4"};
    kalvar_detail::ExecArgs exec(std::move(args), {});
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) {
      pid_ = -1;
      close(fds[0]);
      close(fds[1]);
      return false;
    }
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(127);
      const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (out >= 0) {
        dup2(out, 1);
        dup2(out, 2);
      }
      // fd 3 stays open for Xvfb (a copy made by dup2 loses close-on-exec).
      if (fds[1] == 3)
        fcntl(3, F_SETFD, 0);
      else
        dup2(fds[1], 3);
      execve(exec.argv[0], exec.argv.data(), exec.envp.data());
      _exit(127);
    }
    close(fds[1]);
    // Xvfb writes its display number and a line break once it accepts
    // clients; it ends at once when the number is taken.
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[32];
      const ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      number.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == '\r')) number.pop_back();
    if (number != std::to_string(display)) {
      error_ = "Xvfb did not start on :" + std::to_string(display) + ": " + ReadFile(log);
      Stop();
      return false;
    }
    name_ = ":" + number;
    // A client gets through: the display is this server's.
    if (RunCommand({"env", "DISPLAY=" + name_, "xdotool", "getdisplaygeometry"},
                   std::chrono::seconds(20))
            .status != 0) {
      error_ = "no client reaches Xvfb on " + name_ + ": " + ReadFile(log);
      Stop();
      return false;
    }
    return true;
  }

  pid_t pid_ = -1;
  std::string name_, error_, log_;
};

// ---------------------------------------------------------------------------
// Windows on the display, as xdotool sees and drives them

// The main window: frameless, 440 x 250, its title the program's name (the
// splash screen of the watch mode has the same title, but another size).
inline constexpr char kMainTitle[] = "Norlit Kalvar";
inline constexpr int kMainWidth = 440;
inline constexpr int kMainHeight = 250;

// Points on the main window's buttons (window coordinates, ISDN layout).
struct WindowPoint {
  int x, y;
};
inline constexpr WindowPoint kVerbindenButton{24 + 56 / 2, 40 + 34 / 2};
inline constexpr WindowPoint kTrennenButton{24 + 56 / 2, 81 + 34 / 2};
inline constexpr WindowPoint kMinimizeButton{407 + 13 / 2, 4 + 13 / 2};
inline constexpr WindowPoint kQuitButton{424 + 13 / 2, 4 + 13 / 2};

struct WindowGeometry {
  int x = 0, y = 0, width = 0, height = 0;
};

// The visible top-level windows whose title matches the regular expression.
inline std::vector<std::string> VisibleWindows(const std::string& titleRegex) {
  const ToolRun r = RunCommand({"xdotool", "search", "--onlyvisible", "--name", titleRegex});
  std::vector<std::string> ids;
  size_t start = 0;
  while (start < r.out.size()) {
    size_t end = r.out.find('\n', start);
    if (end == std::string::npos) end = r.out.size();
    const std::string id = r.out.substr(start, end - start);
    if (!id.empty() && id.find_first_not_of("0123456789") == std::string::npos) ids.push_back(id);
    start = end + 1;
  }
  return ids;
}

inline bool GetWindowGeometry(const std::string& id, WindowGeometry& g) {
  const ToolRun r = RunCommand({"xdotool", "getwindowgeometry", "--shell", id});
  if (r.status != 0) return false;
  auto value = [&r](const char* key, int& v) {
    const std::string k = std::string("\n") + key + "=";
    const size_t p = ("\n" + r.out).find(k);
    if (p == std::string::npos) return false;
    v = std::atoi(r.out.c_str() + p + k.size() - 1);
    return true;
  };
  return value("X", g.x) && value("Y", g.y) && value("WIDTH", g.width) && value("HEIGHT", g.height);
}

// The visible main window; "" when there is none.
inline std::string FindMainWindow() {
  for (const std::string& id : VisibleWindows(std::string("^") + kMainTitle + "$")) {
    WindowGeometry g;
    if (GetWindowGeometry(id, g) && g.width == kMainWidth && g.height == kMainHeight) return id;
  }
  return "";
}

// A left click at a point of a window, through the X server's input (XTEST),
// as the mouse would click.
inline bool ClickAt(const std::string& window, WindowPoint p) {
  return RunCommand({"xdotool", "mousemove", "--window", window, std::to_string(p.x),
                     std::to_string(p.y), "click", "1"})
             .status == 0;
}

// A key (xdotool's key names, e.g. "Escape") typed into a window: it gets the
// input focus first (there is no window manager to give it), then the key
// goes through the X server's input like a real one.
inline bool PressKey(const std::string& window, const std::string& key) {
  if (RunCommand({"xdotool", "windowfocus", "--sync", window}).status != 0) return false;
  return RunCommand({"xdotool", "key", key}).status == 0;
}

inline bool IsVisible(const std::string& window) {
  for (const std::string& id : VisibleWindows("."))
    if (id == window) return true;
  return false;
}

// A key typed into a dialog that answers it, until the dialog has gone.
// Without a window manager the program itself moves the input focus when a
// modal window closes and the next one opens; a key typed just then can land
// in the window the focus moves to, so it is typed again while the dialog
// is still there.
inline bool AnswerDialog(const std::string& window, const std::string& key) {
  return WaitFor([&] {
    if (!IsVisible(window)) return true;
    PressKey(window, key);
    return WaitFor([&] { return !IsVisible(window); }, std::chrono::seconds(3));
  });
}

// ---------------------------------------------------------------------------
// The program folder and the peers

// The connections of the dial-up networking service, as rasdial lists them:
// one entry name per connection.
inline std::vector<std::string> ListedConnections() {
  const ToolRun r = RunTool("rasdial", {});
  std::vector<std::string> entries;
  size_t start = 0;
  while (start < r.out.size()) {
    size_t end = r.out.find('\n', start);
    if (end == std::string::npos) end = r.out.size();
    const std::string line = r.out.substr(start, end - start);
    const size_t tab = line.find('\t');
    if (tab != std::string::npos) entries.push_back(line.substr(0, tab));
    start = end + 1;
  }
  return entries;
}

inline bool IsListed(const std::string& entry) {
  for (const std::string& e : ListedConnections())
    if (e == entry) return true;
  return false;
}

// The connection kinds of the demo: the account that its seeding stores and
// the provider knows.
struct KalvarKind {
  const char* name;  // "isdn", "modem", "dsl"
  const char* user;
};
inline constexpr KalvarKind kKindIsdn{"isdn", "demo"};
inline constexpr KalvarKind kKindModem{"modem", "demo-modem"};
inline constexpr KalvarKind kKindDsl{"dsl", "demo-dsl"};

// Everything the program finds around it when a user starts it. Start() sets
// this process's environment (inherited by every program started later):
// KALVAR_PROGRAM_DIR, KALVAR_RAS_DIR, KALVAR_RASD, KALVAR_RASD_CONFIG,
// DISPLAY, the browser stand-in's XDG_DATA_DIRS and KALVAR_OPENER, and
// KALVAR_PLAYER; the registry store, runtime and configuration folders are
// the test process's own (support/test_env).
class KalvarInstallation {
 public:
  // The entry name of "Default.ini" ([Konstanten] cDialDef_NorlitEntryName).
  static constexpr char kEntryName[] = "Kalvar-Internet";

  KalvarInstallation() = default;
  ~KalvarInstallation() { Stop(); }
  KalvarInstallation(const KalvarInstallation&) = delete;
  KalvarInstallation& operator=(const KalvarInstallation&) = delete;

  // False with Error() when a part did not come up.
  bool Start(const KalvarKind& kind = kKindIsdn, bool seed = true) {
    programDir_ = MakeTempDir("program") + "/";
    rasDir_ = MakeTempDir("ras");
    setenv("KALVAR_PROGRAM_DIR", programDir_.c_str(), 1);
    setenv("KALVAR_RAS_DIR", rasDir_.c_str(), 1);
    // A service started on demand (by the program, the tools or Hooklib)
    // would be this one with the same lines.
    const std::string rasdConfig = ReadFile(SourcePath("scripts/demo/rasd.conf"));
    if (rasdConfig.empty()) return Fail("scripts/demo/rasd.conf is missing");
    setenv("KALVAR_RASD", BinPath("kalvar-rasd").c_str(), 1);
    setenv("KALVAR_RASD_CONFIG", WriteFile(programDir_ + "rasd.conf", rasdConfig).c_str(), 1);
    MakeBrowserStandIn();
    setenv("KALVAR_PLAYER", kalvar_detail::ResolveProgram("true").c_str(), 1);

    if (!display_.Start()) return Fail(display_.Error());
    // The test display has no session bus. Without an address the tray asks
    // libdbus, which forks an autolaunch helper from the running program;
    // under the sanitizers a fork while another thread allocates can leave
    // that child stuck before its exec, and the program waiting for it at
    // start. An address nobody listens on fails at once, as a desktop
    // without a tray service would.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + programDir_ + "no-session-bus").c_str(), 1);
    if (!rasd_.Start(rasdConfig)) return Fail("kalvar-rasd did not start");
    try {
      std::vector<std::string> args{"--config", SourcePath("scripts/demo/provider.conf"),
                                    "--timetable", TableDescription(kind)};
      args.insert(args.end(), ProviderArgs.begin(), ProviderArgs.end());
      provider_ = std::make_unique<ProviderProcess>(args);
    } catch (const std::exception& e) {
      return Fail(e.what());
    }
    if (!WriteDefaultIni()) return Fail("scripts/demo/Default.ini is missing");
    std::filesystem::copy_file(BinPath("libHooklib.so"), programDir_ + "libHooklib.so",
                               std::filesystem::copy_options::overwrite_existing);
    const ToolRun tables = RunTool("kalvar-tablewriter", {TableDescription(kind), programDir_});
    if (tables.status != 0) return Fail("kalvar-tablewriter failed: " + tables.out);
    if (seed) {
      const ToolRun seeded =
          RunTool("kalvar-demo-seed", {"--kind", kind.name, "--user", kind.user});
      if (seeded.status != 0) return Fail("kalvar-demo-seed failed: " + seeded.out);
    }
    return true;
  }

  void Stop() {
    provider_.reset();
    rasd_.Stop();
    display_.Stop();
  }

  // Further options of the provider server (set before Start).
  std::vector<std::string> ProviderArgs;

  const std::string& ProgramDir() const { return programDir_; }  // ends in "/"
  const std::string& RasDir() const { return rasDir_; }
  std::string PhoneBook() const { return rasDir_ + "/rasphone.pbk"; }
  std::string DialingLog() const { return ReadFile(programDir_ + "Dialing.log"); }
  std::string SetupLog() const { return ReadFile(programDir_ + "SetupDialing.log"); }
  bool LogHas(const std::string& text) const {
    return DialingLog().find(text) != std::string::npos;
  }
  size_t LogCount(const std::string& text) const {
    const std::string log = DialingLog();
    size_t n = 0;
    for (size_t p = log.find(text); p != std::string::npos; p = log.find(text, p + 1)) ++n;
    return n;
  }
  // The pages the program asked the browser to open.
  std::string OpenedPages() const { return ReadFile(openedPages_); }
  // The browser's environment when it last opened a page (env's lines).
  std::string BrowserEnvironment() const { return ReadFile(openedPages_ + ".env"); }
  XvfbDisplay& Display() { return display_; }
  const XvfbDisplay& Display() const { return display_; }
  RasdProcess& Rasd() { return rasd_; }
  ProviderProcess& Provider() { return *provider_; }
  const std::string& Error() const { return error_; }

 private:
  bool Fail(const std::string& what) {
    error_ = what;
    return false;
  }

  static std::string TableDescription(const KalvarKind& kind) {
    return SourcePath(std::string("scripts/demo/timetable-") + kind.name + ".txt");
  }

  // The installation file of the demo, pointed at this provider and its CA.
  bool WriteDefaultIni() {
    std::string ini = ReadFile(SourcePath("scripts/demo/Default.ini"));
    if (ini.empty()) return false;
    auto replaceAll = [&ini](const std::string& from, const std::string& to) {
      for (size_t p = ini.find(from); p != std::string::npos; p = ini.find(from, p + to.size()))
        ini.replace(p, from.size(), to);
    };
    replaceAll("@HTTPS@", "https://127.0.0.1:" + std::to_string(provider_->HttpsPort()));
    replaceAll("@HTTP@", "http://127.0.0.1:" + std::to_string(provider_->HttpPort()));
    auto setValue = [&ini](const std::string& name, const std::string& value) {
      const std::string key = "\n" + name + "=";
      const size_t p = ini.find(key);
      if (p == std::string::npos) return;
      const size_t end = ini.find('\n', p + key.size());
      ini.replace(p + key.size(), end - p - key.size(), value);
    };
    setValue("cDialDef_CAFile", provider_->CaFile());
    setValue("cDialDef_UpdateCAFile", provider_->Dir() + "/update-ca.pem");
    WriteFile(programDir_ + "Default.ini", ini);
    return true;
  }

  // A default web browser for a machine that has none, as the run command
  // makes it: a script that notes each page in a file, its desktop entry and
  // a mimeapps.list that makes it the default. Its folder has no blanks, as
  // xdg-open runs the Exec line unquoted.
  void MakeBrowserStandIn() {
    const std::string dir = MakeTempDir("browser");
    openedPages_ = TestDir() + "/opened-pages.txt";
    const std::string script = WriteFile(dir + "/kalvar-demo-browser",
                                         "#!/bin/bash\nprintf '%s\\n' \"$1\" >>'" + openedPages_ +
                                             "'\nenv >'" + openedPages_ + ".env'\n");
    std::filesystem::permissions(script, std::filesystem::perms(0755));
    WriteFile(dir + "/applications/kalvar-demo-browser.desktop",
              "[Desktop Entry]\nType=Application\nName=Kalvar Demo Browser\nExec=" + script +
                  " %u\nNoDisplay=true\n"
                  "MimeType=x-scheme-handler/http;x-scheme-handler/https;text/html;\n");
    const std::string mimeapps =
        "[Default Applications]\n"
        "x-scheme-handler/http=kalvar-demo-browser.desktop\n"
        "x-scheme-handler/https=kalvar-demo-browser.desktop\n"
        "text/html=kalvar-demo-browser.desktop\n";
    WriteFile(dir + "/applications/mimeapps.list", mimeapps);
    const char* config = std::getenv("XDG_CONFIG_HOME");
    WriteFile(std::string(config ? config : TestDir() + "/config") + "/mimeapps.list", mimeapps);
    unsetenv("BROWSER");
    unsetenv("XDG_CURRENT_DESKTOP");
    unsetenv("DESKTOP_SESSION");
    const char* data = std::getenv("XDG_DATA_DIRS");
    const std::string dataDirs =
        dir + ":" +
        (data && *data ? std::string(data) : std::string("/usr/local/share:/usr/share"));
    setenv("XDG_DATA_DIRS", dataDirs.c_str(), 1);
    setenv("KALVAR_OPENER", script.c_str(), 1);
  }

  std::string programDir_, rasDir_, openedPages_, error_;
  XvfbDisplay display_;
  RasdProcess rasd_;
  std::unique_ptr<ProviderProcess> provider_;
};

// One run of `kalvar` of the build on the installation's display, as a user
// starts it (arguments such as "-debug", "-watchermode"). Its output goes to
// a file of its own in the program folder.
class KalvarProcess {
 public:
  KalvarProcess() = default;
  KalvarProcess(const KalvarProcess&) = delete;
  KalvarProcess& operator=(const KalvarProcess&) = delete;

  // Returns once the program is connected to the display or has ended (a
  // second start ends before it connects). Xvfb now and then hangs up on a
  // client in the middle of its connection set-up while other clients come
  // and go (no answer, just the end of the stream): Qt then ends the program
  // with "could not connect to display" before any of its own code has run,
  // and the program is started again, up to three times. With
  // awaitDisplay false it returns at once (a measurement that watches the
  // display itself).
  bool Start(const KalvarInstallation& installation, const std::vector<std::string>& args = {},
             bool awaitDisplay = true) {
    for (int attempt = 1;; ++attempt) {
      if (!Spawn(installation, args)) return false;
      if (!awaitDisplay) return true;
      const pid_t pid = process_.Pid();
      bool refused = false;
      WaitFor(
          [&] {
            if (installation.Display().HasClient(pid)) return true;
            if (process_.Running()) return false;
            refused = process_.Output().find("could not connect to display") != std::string::npos;
            return true;
          },
          kHangBound, std::chrono::milliseconds(10));
      if (!refused || attempt == 3) return true;
    }
  }

  pid_t Pid() const { return process_.Pid(); }
  bool Running() { return process_.Running(); }
  void Signal(int sig) { process_.Signal(sig); }
  int Wait(std::chrono::milliseconds bound = kHangBound) { return process_.Wait(bound); }
  std::string Output() const { return process_.Output(); }
  void Stop() { process_.Stop(); }

 private:
  bool Spawn(const KalvarInstallation& installation, const std::vector<std::string>& args) {
    static int runs = 0;
    std::vector<std::string> argv = {BinPath("kalvar")};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = {"QT_QPA_PLATFORM=xcb"};
    // Qt's keyboard set-up on X reads a reply of the X server with strndup
    // past its end (inside libxkbcommon-x11): a report the sanitizer's strict
    // string checks make of a system library, not of the program.
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") +
                  "suppressions=" + SourcePath("tests/support/xcb.asan.supp"));
    return process_.Start(
        argv, installation.ProgramDir() + "program-output-" + std::to_string(++runs) + ".txt", env);
  }

  ChildProcess process_;
};

}  // namespace kalvar::test
