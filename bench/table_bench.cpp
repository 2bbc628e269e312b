// What a connect costs in the dial-in table: loading "timetable.dat" and
// "pooltable.dat" as written by kalvar-tablewriter, ranking the entries for a
// tariff and picking one, as the dialer object does before every dial. The
// argument is the number of entries (one in a hundred of them pool entries);
// the counters split the time into load, rank and pick, and "per_entry" shows
// whether the cost grows linearly.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/dialer_pbk_manager.h"
#include "support/test_env.h"

extern char** environ;

using namespace kalvar::test;

namespace {

// A mix of what providers publish: the three window kinds and entries valid
// at any time, several tariffs, priorities and orders, and the settings the
// ranking reads (bundling, connection kind) beside "extend" and "freebie".
std::string Description(int entries) {
  const int pools = entries / 100;
  std::string d = "[timetable]\nversion = 01.03.2004 12:30:00\nthreshold = 45\n";
  static const char* const kTariffs[] = {"ISDN-Flat", "ISDN-Flat", "ISDN-Flat", "Abend",
                                         "Wochenende"};
  static const char* const kSettings[] = {
      "setting = multi=1\n",
      "setting = DialerSpeedNumber=2\n",
      "setting = extend=31.03.2004 23:59:59\nsetting = multi=1\n",
      "setting = freebie=1\nsetting = multi=0\n",
      "settings = multi,[diverses],freebie=1\n",
      "",
  };
  auto entry = [&](int i) {
    std::string e = "number = 0192" + std::to_string(100000 + i) + "\ntariff = " + kTariffs[i % 5] +
                    "\npriority = " + std::to_string(i % 3) +
                    "\norder = " + std::to_string(i % 50) + "\nprefix = nl/\nsuffix = @isdn\n" +
                    kSettings[i % 6];
    switch (i % 4) {
      case 0:
        e += "window = abs\nfrom = " + std::to_string(1 + i % 7) +
             ".03.2004 00:00:00\nto = 31.03.2004 23:59:59\n";
        break;
      case 1: e += "window = day\nfrom = 08:00\nto = 18:00\ndays = Mo,Di,Mi,Do,Fr\n"; break;
      case 2: e += "window = week\nfrom = 18:00\nfromday = Fr\nto = 06:00\ntoday = Mo\n"; break;
      default: break;
    }
    return e;
  };
  for (int i = 0; i < entries - pools; ++i) d += "[entry]\n" + entry(i);
  d += "[pooltable]\nversion = 02.03.2004 08:00:00\n";
  for (int i = 0; i < pools; ++i)
    d += "[pool]\n" + entry(i) + "numbers = 0193100,0193200,0193300\nweights = 1,3,0\n";
  return d;
}

// The folder holding the two table files of `entries` entries, written once.
const std::string& TableDir(int entries) {
  static std::map<int, std::string> dirs;
  auto it = dirs.find(entries);
  if (it != dirs.end()) return it->second;
  std::string dir = MakeTempDir("table" + std::to_string(entries));
  std::string desc = WriteFile(dir + "/table.txt", Description(entries));
  std::vector<std::string> args = {BinPath("kalvar-tablewriter"), desc, dir};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  int status = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0 ||
      waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("kalvar-tablewriter failed for " + dir);
  return dirs.emplace(entries, dir).first->second;
}

void BM_TableLoadRankPick(benchmark::State& state) {
  const int entries = static_cast<int>(state.range(0));
  const std::string& dir = TableDir(entries);
  const TDateTime now = EncodeDateTime(2004, 3, 15, 10, 0, 0);  // a Monday morning
  using Clock = std::chrono::steady_clock;
  double load = 0, rank = 0, pick = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    RASDef_TConnectionList list;
    list.LoadTimeTable(dir + "/timetable.dat");
    list.LoadPoolTable(dir + "/pooltable.dat");
    auto t1 = Clock::now();
    int n = list.SelectCandidates("ISDN-Flat", false, now, dmISDN);
    auto t2 = Clock::now();
    RASDef_TConnectionInfo* chosen = list.PickConnection();
    auto t3 = Clock::now();
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(chosen);
    if (list.Count() != entries) state.SkipWithError("the table did not load completely");
    load += std::chrono::duration<double, std::milli>(t1 - t0).count();
    rank += std::chrono::duration<double, std::milli>(t2 - t1).count();
    pick += std::chrono::duration<double, std::milli>(t3 - t2).count();
  }
  state.counters["load_ms"] = benchmark::Counter(load, benchmark::Counter::kAvgIterations);
  state.counters["rank_ms"] = benchmark::Counter(rank, benchmark::Counter::kAvgIterations);
  state.counters["pick_ms"] = benchmark::Counter(pick, benchmark::Counter::kAvgIterations);
  state.counters["per_entry"] = benchmark::Counter(
      entries, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TableLoadRankPick)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
