// The traffic graph's paint of a full history: one paint a second per graph
// in the main window, so it must stay far below that.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>

#include "shell/forms/log_graph.h"

namespace {

QApplication& App() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "traffic_graph_bench";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

// Paints a graph of the given width with every value slot filled.
void BM_PaintFullHistory(benchmark::State& state) {
  App();
  TLogGraph g;
  g.SetBetweenSpace(2);
  g.SetBevel(bvNone);
  g.resize(static_cast<int>(state.range(0)), 65);
  g.SetAfterString("kB/s");
  QImage target(g.size(), QImage::Format_ARGB32);
  g.render(&target);  // takes the size
  for (int i = 0; i < g.ValuesCount(); ++i) g.AddValue((i * 37) % 120 - 20);
  for (auto _ : state) {
    g.render(&target);
    benchmark::DoNotOptimize(target.bits());
  }
  state.counters["values"] = g.ValuesCount();
}
BENCHMARK(BM_PaintFullHistory)->Arg(88)->Arg(2000);

// Adding one value to a full history (the shift of the kept values).
void BM_AddValueFullHistory(benchmark::State& state) {
  TLogGraphCore core;
  core.Bevel = bvNone;
  core.BetweenSpace = 1;
  core.Width = TLogGraphCore::kMaxValues;
  core.CalcScale();
  int64_t v = 0;
  for (auto _ : state) {
    core.AddValue(++v);
    benchmark::DoNotOptimize(core.Values().data());
  }
}
BENCHMARK(BM_AddValueFullHistory);

}  // namespace

BENCHMARK_MAIN();
