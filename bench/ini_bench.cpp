// Loading an ini of many sections ("Default.ini", the settings of the dial-in
// table entries): the time per line must not grow with the number of
// sections (each section header used to search all sections before it).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "foundation/ini_files.h"
#include "foundation/m_ini_file.h"

namespace {

std::vector<std::string> ManySections(int64_t sections) {
  std::vector<std::string> lines;
  for (int64_t i = 0; i < sections; ++i) {
    lines.push_back("[Abschnitt" + std::to_string(i) + "]");
    lines.push_back("Nummer=0191" + std::to_string(i));
    lines.push_back("Tarif=T" + std::to_string(i % 7));
  }
  return lines;
}

void BM_LoadSections(benchmark::State& state) {
  const std::vector<std::string> lines = ManySections(state.range(0));
  for (auto _ : state) {
    TMIniFile ini(lines);
    benchmark::DoNotOptimize(ini.ReadString("Abschnitt0", "Nummer", ""));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LoadSections)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

void BM_ReadEverySection(benchmark::State& state) {
  const TMIniFile ini(ManySections(state.range(0)));
  for (auto _ : state) {
    for (int64_t i = 0; i < state.range(0); ++i)
      benchmark::DoNotOptimize(ini.ReadString("abschnitt" + std::to_string(i), "tarif", ""));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadEverySection)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
