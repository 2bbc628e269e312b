// What the program costs its user, each beside a floor: the time from its
// start to its main window painted, its resident memory with the window shown
// and a line connected, and the processor time and wake-ups it takes while it
// sits there idle. The real `kalvar` of this build runs with its peers and a
// private X server, set up as the run command sets up the demo (ISDN, account
// "demo", dial at start), through the end-to-end tests' harness
// (tests/support/kalvar_process.h). The floor is kalvar_qt_floor, a bare Qt
// program that shows a window of the same size and repaints a 16x16 lamp every
// 100 ms (bench/qt_floor_lamp.cpp), on the same display.
//
// Measure the release build, without sanitizers:
//   scripts/build.sh release
//   build/release/bin/kalvar_window_bench
// The idle window is the benchmark's argument in seconds (60 and 10 are
// registered; --benchmark_filter='Idle.*seconds:10' for a quick run).
//
// "Painted" is seen from outside, as a user sees it: the display reports the
// window mapped (by its title and size) and a picture of it taken from the
// display is no longer one colour (the X server runs with a black root
// window, and a window the program has not drawn yet shows that).
//
// Wake-ups are the context switches (voluntary and involuntary) of all the
// process's threads, from /proc/PID/task/*/status; each thread's share is
// given beside the total by its name (threads that end inside the window are
// not counted).
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <dirent.h>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/kalvar_process.h"

// After everything else: Xlib defines macros with common names (Status, None).
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace kalvar::test;
using Clock = std::chrono::steady_clock;

KalvarInstallation* g_installation = nullptr;

int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// Follows the display from outside: which windows get mapped, and what a
// window shows.
class DisplayWatch {
 public:
  DisplayWatch() {
    XSetErrorHandler(IgnoreXError);
    display_ = XOpenDisplay(nullptr);
    if (!display_) return;
    root_ = DefaultRootWindow(display_);
    XSelectInput(display_, root_, SubstructureNotifyMask);
    XSync(display_, False);
  }
  ~DisplayWatch() {
    if (display_) XCloseDisplay(display_);
  }
  bool Ok() const { return display_ != nullptr; }

  // The next window of the title and the main window's size that gets
  // mapped; 0 when none came by the deadline.
  Window AwaitWindowMapped(const std::string& title, Clock::time_point deadline) {
    while (Clock::now() < deadline) {
      while (XPending(display_) > 0) {
        XEvent e;
        XNextEvent(display_, &e);
        if (e.type == MapNotify && IsWindow(e.xmap.window, title)) return e.xmap.window;
      }
      pollfd p{ConnectionNumber(display_), POLLIN, 0};
      poll(&p, 1, 5);
    }
    return 0;
  }

  // True once the window shows more than one colour.
  bool ShowsPicture(Window w) {
    XImage* image = XGetImage(display_, w, 0, 0, kMainWidth, kMainHeight, AllPlanes, ZPixmap);
    if (!image) return false;
    bool varied = false;
    const unsigned long first = XGetPixel(image, 0, 0);
    if (image->bits_per_pixel == 32) {
      const uint32_t mask =
          static_cast<uint32_t>(image->red_mask | image->green_mask | image->blue_mask);
      for (int y = 0; y < image->height && !varied; ++y) {
        const auto* row =
            reinterpret_cast<const uint32_t*>(image->data + y * image->bytes_per_line);
        for (int x = 0; x < image->width; ++x)
          if ((row[x] & mask) != (first & mask)) {
            varied = true;
            break;
          }
      }
    } else {
      for (int y = 0; y < image->height && !varied; ++y)
        for (int x = 0; x < image->width; ++x)
          if (XGetPixel(image, x, y) != first) {
            varied = true;
            break;
          }
    }
    XDestroyImage(image);
    return varied;
  }

 private:
  bool IsWindow(Window w, const std::string& title) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(display_, w, &a)) return false;
    if (a.width != kMainWidth || a.height != kMainHeight) return false;
    char* name = nullptr;
    if (!XFetchName(display_, w, &name) || !name) return false;
    const bool match = std::string(name) == title;
    XFree(name);
    return match;
  }

  Display* display_ = nullptr;
  Window root_ = 0;
};

// The figures of /proc/<pid>/status in kB ("VmRSS", "VmHWM"); -1 when absent.
long StatusKb(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key + ":", 0) == 0) return std::atol(line.c_str() + key.size() + 1);
  return -1;
}

// utime + stime of a process (all its threads), in seconds.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name may hold blanks: the fields count from its closing ")".
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::string f;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14) utime = std::stoull(f);
    if (i == 15) stime = std::stoull(f);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The first number of a line "Key:" of a /proc status file; 0 when absent.
unsigned long long StatusNumber(const std::string& file, const std::string& key) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key + ":", 0) == 0) return std::stoull(line.substr(key.size() + 1));
  return 0;
}

// What a process has done so far: its processor time and, per thread, its
// name and context switches.
struct Activity {
  double cpu = 0;
  struct Thread {
    std::string name;
    unsigned long long switches = 0;
  };
  std::map<long, Thread> threads;  // by thread id
  pid_t pid = 0;

  static Activity Of(pid_t pid) {
    Activity a;
    a.pid = pid;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* dir = opendir(tasks.c_str())) {
      while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        const std::string task = tasks + "/" + e->d_name;
        Thread t;
        std::ifstream comm(task + "/comm");
        std::getline(comm, t.name);
        t.switches = StatusNumber(task + "/status", "voluntary_ctxt_switches") +
                     StatusNumber(task + "/status", "nonvoluntary_ctxt_switches");
        a.threads[std::atol(e->d_name)] = t;
      }
      closedir(dir);
    }
    a.cpu = CpuSeconds(pid);
    return a;
  }
};

// The difference of two samples over a window of wall seconds.
struct IdleFigures {
  double cpuPercent = 0;
  double wakeupsPerSecond = 0;
  // Wake-ups per second by thread: its name, and "main" or its id less the
  // process's (threads of one name told apart, in the order they started).
  std::map<std::string, double> byThread;

  IdleFigures(const Activity& before, const Activity& after, double wall) {
    cpuPercent = (after.cpu - before.cpu) / wall * 100.0;
    for (const auto& [tid, t] : after.threads) {
      auto was = before.threads.find(tid);
      const unsigned long long start = was == before.threads.end() ? 0 : was->second.switches;
      const double rate = static_cast<double>(t.switches - start) / wall;
      wakeupsPerSecond += rate;
      const long offset = tid - static_cast<long>(after.pid);
      byThread[t.name + "_" + (offset == 0 ? std::string("main") : std::to_string(offset))] += rate;
    }
  }
};

// A counter name from a thread name (the benchmark's output splits at blanks).
std::string CounterName(const std::string& prefix, const std::string& thread) {
  std::string name = prefix;
  for (char c : thread) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

// Measures a running process over an idle window of the given seconds.
IdleFigures MeasureIdle(pid_t pid, int seconds) {
  const Activity before = Activity::Of(pid);
  const Clock::time_point t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const Activity after = Activity::Of(pid);
  return IdleFigures(before, after, std::chrono::duration<double>(Clock::now() - t0).count());
}

// One run of the program up to its main window painted.
struct Run {
  KalvarProcess kalvar;
  double toMapped = 0, toPainted = 0;  // seconds from the start
  std::string error;

  bool Start(DisplayWatch& watch) {
    const Clock::time_point t0 = Clock::now();
    if (!kalvar.Start(*g_installation, {}, false)) return Fail("kalvar did not start");
    const Clock::time_point deadline = t0 + kHangBound;
    const Window w = watch.AwaitWindowMapped(kMainTitle, deadline);
    if (!w) return Fail("no main window: " + kalvar.Output());
    toMapped = std::chrono::duration<double>(Clock::now() - t0).count();
    while (!watch.ShowsPicture(w)) {
      if (Clock::now() > deadline) return Fail("the main window stays blank");
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    toPainted = std::chrono::duration<double>(Clock::now() - t0).count();
    return true;
  }

  bool AwaitConnected() {
    return WaitFor([] { return IsListed(KalvarInstallation::kEntryName); }) ||
           Fail("no connection: " + kalvar.Output());
  }

  // Ends the program as the session would and waits until its line is free.
  void End() {
    kalvar.Signal(SIGTERM);
    kalvar.Wait();
    kalvar.Stop();
    WaitFor([] { return ListedConnections().empty(); });
  }

  bool Fail(const std::string& what) {
    error = what;
    return false;
  }
};

// One run of the floor program up to its window painted.
constexpr char kFloorTitle[] = "Kalvar Floor";

// The library floor is the same program with the libraries of Kalvar set up
// and a line of text drawn (kalvar_qt_library_floor).
struct FloorRun {
  explicit FloorRun(const char* Binary = "kalvar_qt_floor") : binary(Binary) {}
  const char* binary;
  ChildProcess process;
  double toPainted = 0;
  std::string error;

  bool Start(DisplayWatch& watch) {
    static int runs = 0;
    const Clock::time_point t0 = Clock::now();
    if (!process.Start(
            {BinPath(binary), kFloorTitle},
            g_installation->ProgramDir() + "floor-output-" + std::to_string(++runs) + ".txt",
            {"QT_QPA_PLATFORM=xcb"}))
      return Fail(std::string(binary) + " did not start");
    const Clock::time_point deadline = t0 + kHangBound;
    const Window w = watch.AwaitWindowMapped(kFloorTitle, deadline);
    if (!w) return Fail("no floor window: " + process.Output());
    while (!watch.ShowsPicture(w)) {
      if (Clock::now() > deadline) return Fail("the floor window stays blank");
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    toPainted = std::chrono::duration<double>(Clock::now() - t0).count();
    return true;
  }

  bool Fail(const std::string& what) {
    error = what;
    process.Stop();
    return false;
  }
};

double Max(const std::vector<double>& v) {
  return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}
double Min(const std::vector<double>& v) {
  return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

// From the process start to the window painted, the program's and the
// floor's in turn; the time to the program's window map is given beside it.
void BM_StartToPaintedWindow(benchmark::State& state) {
  DisplayWatch watch;
  if (!watch.Ok()) return state.SkipWithError("cannot open the display");
  double mapped = 0, painted = 0, floor = 0, libraryFloor = 0;
  for (auto _ : state) {
    Run run;
    if (!run.Start(watch)) {
      state.SkipWithError(run.error.c_str());
      run.End();
      break;
    }
    state.SetIterationTime(run.toPainted);
    mapped += run.toMapped;
    painted += run.toPainted;
    run.End();
    FloorRun bare;
    if (!bare.Start(watch)) {
      state.SkipWithError(bare.error.c_str());
      break;
    }
    floor += bare.toPainted;
    bare.process.Stop();
    FloorRun withLibraries("kalvar_qt_library_floor");
    if (!withLibraries.Start(watch)) {
      state.SkipWithError(withLibraries.error.c_str());
      break;
    }
    libraryFloor += withLibraries.toPainted;
    withLibraries.process.Stop();
  }
  state.counters["to_mapped_ms"] =
      benchmark::Counter(mapped * 1000.0, benchmark::Counter::kAvgIterations);
  state.counters["floor_ms"] =
      benchmark::Counter(floor * 1000.0, benchmark::Counter::kAvgIterations);
  state.counters["library_floor_ms"] =
      benchmark::Counter(libraryFloor * 1000.0, benchmark::Counter::kAvgIterations);
  state.counters["ratio"] = floor > 0 ? painted / floor : 0;
  state.counters["library_floor_ratio"] = floor > 0 ? libraryFloor / floor : 0;
  state.counters["goal_ratio"] = 1.8;
}
BENCHMARK(BM_StartToPaintedWindow)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(10)
    ->ComputeStatistics("min", Min)
    ->ComputeStatistics("max", Max);

// Starts a run up to a connected line and lets its connect jobs settle;
// false (and the benchmark skipped) when it does not get there.
bool StartSettledConnection(Run& run, DisplayWatch& watch, benchmark::State& state) {
  if (!run.Start(watch) || !run.AwaitConnected()) {
    state.SkipWithError(run.error.c_str());
    run.End();
    return false;
  }
  std::this_thread::sleep_for(std::chrono::seconds(5));
  return true;
}

// The floor shown for as long as the program was given to settle.
bool StartSettledFloor(FloorRun& bare, DisplayWatch& watch, benchmark::State& state) {
  if (!bare.Start(watch)) {
    state.SkipWithError(bare.error.c_str());
    return false;
  }
  std::this_thread::sleep_for(std::chrono::seconds(5));
  return true;
}

// Resident memory with the main window shown and the line connected, after
// the connect jobs have settled, beside the floor's after as long.
void BM_ResidentMemoryConnected(benchmark::State& state) {
  DisplayWatch watch;
  if (!watch.Ok()) return state.SkipWithError("cannot open the display");
  for (auto _ : state) {
    Run run;
    if (!StartSettledConnection(run, watch, state)) break;
    const double rss = StatusKb(run.kalvar.Pid(), "VmRSS") / 1024.0;
    state.counters["VmRSS_MB"] = rss;
    state.counters["VmHWM_MB"] = StatusKb(run.kalvar.Pid(), "VmHWM") / 1024.0;
    state.counters["RssAnon_MB"] = StatusKb(run.kalvar.Pid(), "RssAnon") / 1024.0;
    state.counters["RssFile_MB"] = StatusKb(run.kalvar.Pid(), "RssFile") / 1024.0;
    run.End();
    FloorRun bare;
    if (!StartSettledFloor(bare, watch, state)) break;
    const double floor = StatusKb(bare.process.Pid(), "VmRSS") / 1024.0;
    state.counters["floor_VmRSS_MB"] = floor;
    state.counters["floor_RssAnon_MB"] = StatusKb(bare.process.Pid(), "RssAnon") / 1024.0;
    state.counters["ratio"] = floor > 0 ? rss / floor : 0;
    state.counters["goal_ratio"] = 1.5;
    bare.process.Stop();
    FloorRun withLibraries("kalvar_qt_library_floor");
    if (!StartSettledFloor(withLibraries, watch, state)) break;
    const double libraryFloor = StatusKb(withLibraries.process.Pid(), "VmRSS") / 1024.0;
    state.counters["library_floor_VmRSS_MB"] = libraryFloor;
    state.counters["library_floor_ratio"] = floor > 0 ? libraryFloor / floor : 0;
    withLibraries.process.Stop();
  }
}
BENCHMARK(BM_ResidentMemoryConnected)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

// Processor time (all threads, user and system, in percent of one core) and
// wake-ups per second over the idle window (the argument, in seconds) with
// the main window shown and the line connected, beside the floor's over as
// long; the X server's processor share (the drawing is done there) and each
// thread's wake-ups beside them.
void BM_IdleConnected(benchmark::State& state) {
  DisplayWatch watch;
  if (!watch.Ok()) return state.SkipWithError("cannot open the display");
  const int seconds = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Run run;
    if (!StartSettledConnection(run, watch, state)) break;
    const pid_t xvfb = g_installation->Display().Pid();
    const double x0 = CpuSeconds(xvfb);
    const Clock::time_point t0 = Clock::now();
    const IdleFigures kalvar = MeasureIdle(run.kalvar.Pid(), seconds);
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const double x = (CpuSeconds(xvfb) - x0) / wall * 100.0;
    const bool stillConnected = IsListed(KalvarInstallation::kEntryName);
    run.End();
    FloorRun bare;
    if (!StartSettledFloor(bare, watch, state)) break;
    const double fx0 = CpuSeconds(xvfb);
    const Clock::time_point f0 = Clock::now();
    const IdleFigures floor = MeasureIdle(bare.process.Pid(), seconds);
    const double fx =
        (CpuSeconds(xvfb) - fx0) / std::chrono::duration<double>(Clock::now() - f0).count() * 100;
    bare.process.Stop();

    state.SetIterationTime(wall);
    state.counters["cpu_percent"] = kalvar.cpuPercent;
    state.counters["floor_cpu_percent"] = floor.cpuPercent;
    state.counters["cpu_ratio"] = floor.cpuPercent > 0 ? kalvar.cpuPercent / floor.cpuPercent : 0;
    state.counters["goal_cpu_ratio"] = 1.2;
    state.counters["wakeups_per_s"] = kalvar.wakeupsPerSecond;
    state.counters["floor_wakeups_per_s"] = floor.wakeupsPerSecond;
    state.counters["wakeup_ratio"] =
        floor.wakeupsPerSecond > 0 ? kalvar.wakeupsPerSecond / floor.wakeupsPerSecond : 0;
    state.counters["goal_wakeup_ratio"] = 1.5;
    state.counters["xvfb_cpu_percent"] = x;
    state.counters["floor_xvfb_cpu_percent"] = fx;
    state.counters["connected_throughout"] = stillConnected ? 1 : 0;
    for (const auto& [name, rate] : kalvar.byThread)
      state.counters[CounterName("wake_", name)] = rate;
    for (const auto& [name, rate] : floor.byThread)
      state.counters[CounterName("floor_wake_", name)] = rate;
  }
}
BENCHMARK(BM_IdleConnected)
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->Arg(60)
    ->Arg(10)
    ->ArgName("seconds");

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  InitTestEnvironment();
  int rc = 0;
  {
    KalvarInstallation installation;
    if (!installation.Start()) {
      std::fprintf(stderr, "kalvar_window_bench: %s\n", installation.Error().c_str());
      rc = 1;
    } else {
      g_installation = &installation;
      benchmark::RunSpecifiedBenchmarks();
      g_installation = nullptr;
    }
  }
  benchmark::Shutdown();
  CleanupTestEnvironment();
  return rc;
}
