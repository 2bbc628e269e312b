// What the online handler's thread costs while a connection is idle: its
// processor time between passes (it waits on an event) and the processor time
// of one while-online pass (the idle check and a life sign to a local
// kalvar-provider), and from both the cost of an hour online with the
// program's 120 s passes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "foundation/dialer_defs.h"
#include "foundation/dialer_msgs.h"
#include "platform/messages/messages.h"
#include "services/online_handler.h"
#include "support/provider_process.h"
#include "support/test_env.h"

using namespace kalvar::test;

namespace {

// The time the thread has run on a processor, in seconds (nanoseconds in
// /proc's schedstat).
double ThreadCpuSeconds(DWORD tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/schedstat");
  unsigned long long ns = 0;
  in >> ns;
  return static_cast<double>(ns) / 1e9;
}

struct Setup {
  Setup() : provider({"--config", SourcePath("scripts/demo/provider.conf")}) {
    const std::string dir = MakeTempDir("prog") + "/";
    setenv("KALVAR_PROGRAM_DIR", dir.c_str(), 1);
    const std::string base = "http://127.0.0.1:" + std::to_string(provider.HttpPort()) + "/";
    WriteFile(dir + "Default.ini",
              "[Anmeldung]\nProvider=1\nLoginCountURL=" + base + "\nDialInLogURL=" + base + "\n");
    LoadDialerDefs(dir + "Default.ini");
    window = AllocateHWnd("BenchReceiver", [this](UINT m, WPARAM w, LPARAM) {
      if (m == WM_DIALER_ONLINECMD && w == 9) connected = true;
      return 0;
    });
    user.ID = "demo";
    user.TarifID = "ISDN-Flat";
    data.Number = "0192001";
    data.TrafficCallback = [](uint32_t& r, uint32_t& s, DWORD& t, float& rr, float& rs) {
      r = s = 0;
      t = 0;
      rr = rs = 0;
    };
  }
  ~Setup() { DeallocateHWnd(window); }

  // Online until the connect jobs and the after-connect chain (which has no
  // servers to ask here) are done.
  bool Online(TDialerOnlineHandler& handler, DWORD pass) {
    handler.Thread()->SetPassTimes(pass, 0);
    connected = false;
    handler.SwitchToOnline(data);
    for (int i = 0; i < 3000 && !connected; ++i) Pump(0.002);
    Pump(1.0);
    return connected;
  }

  // The main thread serves the handler's messages and synchronised calls.
  static void Pump(double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  ProviderProcess provider;
  HWND window = 0;
  bool connected = false;
  RASDef_TRASUser user;
  TOnlineConnectionData data;
};

Setup* g_setup = nullptr;

// Between passes: the thread waits; processor time per hour of waiting.
void BM_IdleBetweenPasses(benchmark::State& state) {
  for (auto _ : state) {
    TDialerOnlineHandler handler(g_setup->window, g_setup->window, nullptr, &g_setup->user);
    if (!g_setup->Online(handler, 120000)) return state.SkipWithError("no connect jobs");
    const DWORD tid = handler.Thread()->ThreadID();
    const double cpu0 = ThreadCpuSeconds(tid);
    const auto t0 = std::chrono::steady_clock::now();
    Setup::Pump(5.0);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = ThreadCpuSeconds(tid) - cpu0;
    state.SetIterationTime(wall);
    state.counters["idle_cpu_ms_per_hour"] = cpu / wall * 3600.0 * 1000.0;
    handler.SwitchToOffline();
  }
}
BENCHMARK(BM_IdleBetweenPasses)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

// One while-online pass (idle check, life sign, traffic sample), measured
// over many passes 20 ms apart; an hour has 30 of them.
void BM_WhileOnlinePass(benchmark::State& state) {
  for (auto _ : state) {
    TDialerOnlineHandler handler(g_setup->window, g_setup->window, nullptr, &g_setup->user);
    if (!g_setup->Online(handler, 20)) return state.SkipWithError("no connect jobs");
    const DWORD tid = handler.Thread()->ThreadID();
    const size_t before = g_setup->provider.Requests().size();
    const double cpu0 = ThreadCpuSeconds(tid);
    const auto t0 = std::chrono::steady_clock::now();
    Setup::Pump(5.0);
    const double cpu = ThreadCpuSeconds(tid) - cpu0;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    handler.SwitchToOffline();
    const size_t passes = g_setup->provider.Requests().size() - before - 1;  // less the last sign
    if (passes == 0) return state.SkipWithError("no passes");
    state.SetIterationTime(wall);
    const double perPass = cpu / static_cast<double>(passes) * 1000.0;
    state.counters["passes"] = static_cast<double>(passes);
    state.counters["cpu_ms_per_pass"] = perPass;
    state.counters["passes_cpu_ms_per_hour"] = perPass * 30.0;
  }
}
BENCHMARK(BM_WhileOnlinePass)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  InitTestEnvironment();
  SetMainThread();
  {
    Setup setup;
    g_setup = &setup;
    benchmark::RunSpecifiedBenchmarks();
    g_setup = nullptr;
  }
  benchmark::Shutdown();
  CleanupTestEnvironment();
  return 0;
}
