// The main of a benchmark that runs on the tests' harness: the scratch folders
// and environment of the tests around the run.
#include <benchmark/benchmark.h>

#include "support/test_env.h"

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  kalvar::test::InitTestEnvironment();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  kalvar::test::CleanupTestEnvironment();
  return 0;
}
