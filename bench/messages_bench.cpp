// Post and process throughput of the main thread's queue in one process.
#include <benchmark/benchmark.h>

#include "platform/messages/messages.h"

namespace {

void BM_PostAndProcess(benchmark::State& state) {
  const int batch = static_cast<int>(state.range(0));
  int64_t handled = 0;
  // The handler holds a reference to handled, so the window has to go before this function
  // returns.
  HWND wnd = AllocateHWnd("TBench", [&handled](UINT, WPARAM, LPARAM) -> LRESULT {
    ++handled;
    return 0;
  });
  for (auto _ : state) {
    // The queue is filled first and then drained, so with Arg(64) one iteration times 64 posts
    // plus their dispatch.
    for (int i = 0; i < batch; ++i) PostMessage(wnd, WM_USER, static_cast<WPARAM>(i), 0);
    ProcessMessages();
  }
  DeallocateHWnd(wnd);
  // Counts messages that reached the handler, not those posted.
  state.SetItemsProcessed(handled);
}
BENCHMARK(BM_PostAndProcess)->Arg(1)->Arg(64)->Arg(1024);

void BM_SendSameThread(benchmark::State& state) {
  HWND wnd = AllocateHWnd(
      "TBench", [](UINT, WPARAM w, LPARAM) -> LRESULT { return static_cast<LRESULT>(w); });
  WPARAM i = 0;
  // The handler echoes ++i, so each result differs, and DoNotOptimize keeps it alive.
  for (auto _ : state) benchmark::DoNotOptimize(SendMessage(wnd, WM_USER, ++i, 0));
  DeallocateHWnd(wnd);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SendSameThread);

}  // namespace

BENCHMARK_MAIN();
