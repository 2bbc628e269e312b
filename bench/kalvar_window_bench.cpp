// What the program costs its user: the time from its start to its main window
// painted, its resident memory with the window shown and a line connected,
// and the processor time it takes while it sits there idle. The real `kalvar`
// of this build runs with its peers and a private X server, set up as the run
// command sets up the demo (ISDN, account "demo", dial at start), through the
// end-to-end tests' harness (tests/support/kalvar_process.h).
//
// Measure a release build, without sanitizers (the target brings the
// programs it runs along):
//   cmake -S . -B build/e2ebench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKALVAR_SANITIZE=OFF
//   cmake --build build/e2ebench --target kalvar_window_bench
//   build/e2ebench/bin/kalvar_window_bench
// KALVAR_BENCH_IDLE_SECONDS shortens or lengthens the idle window (default 60).
//
// "Painted" is seen from outside, as a user sees it: the display reports the
// main window mapped (title "Norlit Kalvar", 440 x 250) and a picture of it
// taken from the display is no longer one colour (the X server runs with a
// black root window, and a window the program has not drawn yet shows that).
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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

  // The next main window that gets mapped; 0 when none came by the deadline.
  Window AwaitMainWindowMapped(Clock::time_point deadline) {
    while (Clock::now() < deadline) {
      while (XPending(display_) > 0) {
        XEvent e;
        XNextEvent(display_, &e);
        if (e.type == MapNotify && IsMainWindow(e.xmap.window)) return e.xmap.window;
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
  bool IsMainWindow(Window w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(display_, w, &a)) return false;
    if (a.width != kMainWidth || a.height != kMainHeight) return false;
    char* name = nullptr;
    if (!XFetchName(display_, w, &name) || !name) return false;
    const bool match = std::string(name) == kMainTitle;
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

// One run of the program up to its main window painted.
struct Run {
  KalvarProcess kalvar;
  double toMapped = 0, toPainted = 0;  // seconds from the start
  std::string error;

  bool Start(DisplayWatch& watch) {
    const Clock::time_point t0 = Clock::now();
    if (!kalvar.Start(*g_installation, {}, false)) return Fail("kalvar did not start");
    const Clock::time_point deadline = t0 + kHangBound;
    const Window w = watch.AwaitMainWindowMapped(deadline);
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

double Max(const std::vector<double>& v) {
  return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}
double Min(const std::vector<double>& v) {
  return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

// From the process start to the main window painted; the time to the
// window's map is given beside it.
void BM_StartToPaintedWindow(benchmark::State& state) {
  DisplayWatch watch;
  if (!watch.Ok()) return state.SkipWithError("cannot open the display");
  double mapped = 0;
  for (auto _ : state) {
    Run run;
    if (!run.Start(watch)) {
      state.SkipWithError(run.error.c_str());
      run.End();
      break;
    }
    state.SetIterationTime(run.toPainted);
    mapped += run.toMapped;
    run.End();
  }
  state.counters["to_mapped_ms"] =
      benchmark::Counter(mapped * 1000.0, benchmark::Counter::kAvgIterations);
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

// Resident memory with the main window shown and the line connected, after
// the connect jobs have settled.
void BM_ResidentMemoryConnected(benchmark::State& state) {
  DisplayWatch watch;
  if (!watch.Ok()) return state.SkipWithError("cannot open the display");
  for (auto _ : state) {
    Run run;
    if (!StartSettledConnection(run, watch, state)) break;
    state.counters["VmRSS_MB"] = StatusKb(run.kalvar.Pid(), "VmRSS") / 1024.0;
    state.counters["VmHWM_MB"] = StatusKb(run.kalvar.Pid(), "VmHWM") / 1024.0;
    state.counters["RssAnon_MB"] = StatusKb(run.kalvar.Pid(), "RssAnon") / 1024.0;
    run.End();
  }
}
BENCHMARK(BM_ResidentMemoryConnected)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

// Processor time (all threads, user and system) over the idle window with the
// main window shown and the line connected, in percent of one core; the X
// server's share (the program's drawing is done there) beside it.
void BM_IdleCpuConnected(benchmark::State& state) {
  DisplayWatch watch;
  if (!watch.Ok()) return state.SkipWithError("cannot open the display");
  const char* env = std::getenv("KALVAR_BENCH_IDLE_SECONDS");
  const int seconds = env && std::atoi(env) > 0 ? std::atoi(env) : 60;
  for (auto _ : state) {
    Run run;
    if (!StartSettledConnection(run, watch, state)) break;
    const pid_t pid = run.kalvar.Pid(), xvfb = g_installation->Display().Pid();
    const double cpu0 = CpuSeconds(pid), x0 = CpuSeconds(xvfb);
    const Clock::time_point t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const double cpu = CpuSeconds(pid) - cpu0, x = CpuSeconds(xvfb) - x0;
    const bool stillConnected = IsListed(KalvarInstallation::kEntryName);
    state.SetIterationTime(wall);
    state.counters["cpu_percent"] = cpu / wall * 100.0;
    state.counters["xvfb_cpu_percent"] = x / wall * 100.0;
    state.counters["connected_throughout"] = stillConnected ? 1 : 0;
    run.End();
  }
}
BENCHMARK(BM_IdleCpuConnected)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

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
