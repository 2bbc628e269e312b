#!/usr/bin/env bash
# build.sh [-j N | --jobs N] debug|release [extra cmake args]: configures and
# builds into build/<kind>. The debug build has AddressSanitizer and
# UndefinedBehaviorSanitizer.
#
# The number of parallel compile jobs comes from -j/--jobs, else $KALVAR_JOBS,
# else from the machine: one per core, but no more than the memory allows (a
# compile of the sanitized build takes up to about 1.5 GiB).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
usage() { echo "usage: build.sh [-j N | --jobs N] debug|release [cmake args...]" >&2; exit 2; }
jobs=${KALVAR_JOBS:-}
while [ $# -gt 0 ]; do
  case "$1" in
    -j|--jobs) [ $# -ge 2 ] || usage; jobs=$2; shift 2 ;;
    -j*) jobs=${1#-j}; shift ;;
    --jobs=*) jobs=${1#--jobs=}; shift ;;
    -h|--help) usage ;;
    *) break ;;
  esac
done
kind=${1:-debug}
shift || true
case "$kind" in
  debug) args=(-DCMAKE_BUILD_TYPE=Debug -DKALVAR_SANITIZE=ON) ;;
  release) args=(-DCMAKE_BUILD_TYPE=Release -DKALVAR_SANITIZE=OFF -DKALVAR_BUILD_TESTS=OFF) ;;
  *) echo "build.sh: unknown build kind '$kind' (debug or release)" >&2; exit 2 ;;
esac
if [ -z "$jobs" ]; then
  jobs=$(nproc)
  mem_kib=$(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo 2>/dev/null || echo 0)
  by_mem=$(( mem_kib / (1536 * 1024) ))
  if [ "$by_mem" -ge 1 ] && [ "$by_mem" -lt "$jobs" ]; then jobs=$by_mem; fi
  if [ "$mem_kib" -gt 0 ] && [ "$by_mem" -lt 1 ]; then jobs=1; fi
fi
if ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
  echo "build.sh: the number of jobs must be a positive number, not '$jobs'" >&2
  exit 2
fi
cmake -S "$root" -B "$root/build/$kind" -G Ninja "${args[@]}" "$@" >/dev/null
cmake --build "$root/build/$kind" --parallel "$jobs"
