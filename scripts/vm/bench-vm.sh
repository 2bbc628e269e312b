#!/usr/bin/env bash
# Runs the real-line benchmark ppp_vm_bench in the PPP test VM (qemu,
# software emulation only): a dial and hang-up through kalvar-rasd against
# pppd started by hand with the same arguments, ten of each. Prints the
# benchmark's output: the medians of each side and the ratios service / by
# hand for the connect and the hang-up.
#
#   bench-vm.sh [--bin DIR] [--out DIR]
#
# --bin names the build tree's bin folder (default build/release/bin; the
# debug tree works too, slower). --out keeps the VM's files there (default: a
# new folder in /tmp, named at the end). Exit status 0 when the benchmark ran
# every dial, 1 otherwise, 2 for a wrong command line.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
bin="$root/build/release/bin"
out=""
usage() { echo "usage: bench-vm.sh [--bin DIR] [--out DIR]" >&2; exit 2; }
while [ $# -gt 0 ]; do
  case "$1" in
    --bin) [ $# -ge 2 ] || usage; bin=$2; shift 2 ;;
    --out) [ $# -ge 2 ] || usage; out=$2; shift 2 ;;
    *) usage ;;
  esac
done
if [ ! -x "$bin/ppp_vm_bench" ]; then
  echo "bench-vm: $bin/ppp_vm_bench is missing: build it (scripts/build.sh release, or the target ppp_vm_bench)" >&2
  exit 1
fi
[ -n "$out" ] || out=$(mktemp -d /tmp/kalvar-vm-bench.XXXXXX)

# The benchmark needs no probe (a release tree has none). Twenty dials take
# one to three minutes under emulation; the limits leave room for a busy host.
rc=0
"$here/run-vm.sh" --bin "$bin" --no-probe --add "$bin/ppp_vm_bench" --timeout 900 --case-timeout 840 \
  "$out" bench || rc=$?
if [ ! -f "$out/bench.result" ]; then
  echo "bench-vm: the VM did not run the benchmark (see $out/console.log)" >&2
  exit 1
fi
read -r result <"$out/bench.result"
if [ "$result" = PASS ] && [ "$rc" = 0 ]; then
  # The benchmark's own output; the far ends' logs stay in the file.
  sed '/^--- \/tmp\/case\//,$d' "$out/bench.log"
  echo "(the whole output: $out/bench.log)"
  exit 0
fi
cat "$out/bench.log"
echo "bench-vm: the benchmark failed ($result); the VM's files are in $out" >&2
exit 1
