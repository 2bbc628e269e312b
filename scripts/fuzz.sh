#!/usr/bin/env bash
# fuzz.sh [smoke [SECONDS] | long SECONDS [RUNS] | build]
#
# Builds every libFuzzer target (tests/fuzz) with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer into build/fuzz ($KALVAR_FUZZ_BUILD_DIR to choose
# another folder), then:
#   smoke  runs each target for SECONDS (default 5) on its seed corpus
#          (tests/fuzz/corpus/<target>), all at once; fails when a target does
#          not build or finds a crash, a leak, undefined behaviour or a hang.
#          This is what the test command runs.
#   long   runs each target until SECONDS have passed or it made RUNS
#          executions (default: no limit), one after another, and prints the
#          executions and the corpus size of each.
#   build  only builds.
# New inputs go to a scratch corpus under the build folder, never into the
# seeds; a finding is saved there as <target>-crash-... and printed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-smoke}
build=${KALVAR_FUZZ_BUILD_DIR:-$root/build/fuzz}
jobs=$(nproc)

for tool in clang clang++; do
  command -v "$tool" >/dev/null || { echo "fuzz.sh: $tool is missing (scripts/packages.txt)" >&2; exit 1; }
done
# Optimised a little (the fuzzer's speed), with line tables for the reports.
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_FLAGS_DEBUG="-O1 -gline-tables-only" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" \
  -DKALVAR_SANITIZE=ON -DKALVAR_FUZZ=ON -DKALVAR_BUILD_BENCH=OFF >/dev/null
if ! cmake --build "$build" --target fuzz_all --parallel "$jobs" >"$build/fuzz-build.log" 2>&1; then
  grep -E -B2 -A12 'error|FAILED' "$build/fuzz-build.log" | head -80 >&2
  echo "fuzz.sh: the fuzz targets do not build (log: $build/fuzz-build.log)" >&2
  exit 1
fi
[ "$mode" = build ] && exit 0

mapfile -t targets < <(cd "$build/bin" && ls fuzz_* | sort)
[ ${#targets[@]} -gt 0 ] || { echo "fuzz.sh: no fuzz targets were built" >&2; exit 1; }
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
out="$build/fuzz-runs"
mkdir -p "$out"

# run TARGET SECONDS RUNS: one target on a scratch copy of its seeds.
run() {
  local t=$1 seconds=$2 runs=$3 seeds="$root/tests/fuzz/corpus/$1"
  local work="$out/$t.corpus"
  mkdir -p "$work"
  [ -d "$seeds" ] || { echo "fuzz.sh: $t has no seed corpus ($seeds)" >&2; return 1; }
  "$build/bin/$t" -max_total_time="$seconds" -runs="$runs" -seed="$seed" -timeout=25 -rss_limit_mb=2048 \
    -max_len=65536 -print_final_stats=1 -artifact_prefix="$out/$t-" "$work" "$seeds" >"$out/$t.log" 2>&1
}

# The figures of a finished run: executions, rate, corpus, coverage.
figures() {
  local log="$out/$1.log"
  printf '%-22s %12s runs %8s/s  corpus %6s  cov %6s\n' "$1" \
    "$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)" \
    "$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)" \
    "$(grep -o 'corp: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)" \
    "$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)"
}

failed=()
case "$mode" in
  smoke)
    seconds=${2:-5}
    seed=1  # the same mutations each time, so that a finding shows again
    pids=()
    for t in "${targets[@]}"; do
      run "$t" "$seconds" -1 &
      pids+=($!)
    done
    for i in "${!targets[@]}"; do
      wait "${pids[$i]}" || failed+=("${targets[$i]}")
    done
    ;;
  long)
    seconds=${2:?fuzz.sh long SECONDS [RUNS]}
    runs=${3:--1}
    seed=0  # a new seed each run
    for t in "${targets[@]}"; do
      run "$t" "$seconds" "$runs" || failed+=("$t")
      figures "$t"
    done
    ;;
  *)
    echo "fuzz.sh: unknown mode '$mode' (smoke, long or build)" >&2
    exit 2
    ;;
esac

for t in "${failed[@]}"; do
  echo "=== $t found something (log: $out/$t.log):" >&2
  grep -E -A30 '^==[0-9]+==ERROR|runtime error|deadly signal|Test unit written|ALARM|out-of-memory' "$out/$t.log" | head -60 >&2 || tail -40 "$out/$t.log" >&2
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz.sh: ${#failed[@]} of ${#targets[@]} fuzz targets failed: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz.sh: ${#targets[@]} fuzz targets ran without findings ($mode)"
