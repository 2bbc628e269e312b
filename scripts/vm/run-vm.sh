#!/usr/bin/env bash
# Boots the PPP test VM (qemu, software emulation only) with a fresh
# initramfs, runs the given cases inside and writes, per case, NAME.log (its
# output) and NAME.result ("PASS" or "FAIL STATUS") to OUTDIR, beside the
# VM's console (console.log).
#
#   run-vm.sh [--bin DIR] [--plain] [--no-probe] [--add FILE]... [--timeout SECONDS]
#             [--case-timeout SECONDS] OUTDIR CASE...
#
# --no-probe and --add go to build-initramfs.sh.
# Exit status 0 when the VM ran every case to its end (whatever their
# results), 1 when it could not boot or did not finish in time, 2 for a wrong
# command line.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin_args=()
timeout=400
case_timeout=60
out=""
cases=()
while [ $# -gt 0 ]; do
  case "$1" in
    --bin) bin_args+=(--bin "$2"); shift 2 ;;
    --plain) bin_args+=(--plain); shift ;;
    --no-probe) bin_args+=(--no-probe); shift ;;
    --add) bin_args+=(--add "$2"); shift 2 ;;
    --timeout) timeout=$2; shift 2 ;;
    --case-timeout) case_timeout=$2; shift 2 ;;
    -*) echo "run-vm: unknown option $1" >&2; exit 2 ;;
    *) if [ -z "$out" ]; then out=$1; else cases+=("$1"); fi; shift ;;
  esac
done
if [ -z "$out" ] || [ ${#cases[@]} = 0 ]; then
  echo "usage: run-vm.sh [--bin DIR] [--plain] [--timeout S] [--case-timeout S] OUTDIR CASE..." >&2
  exit 2
fi
for c in "${cases[@]}"; do
  [[ "$c" =~ ^[a-z_0-9]+$ ]] || { echo "run-vm: bad case name '$c'" >&2; exit 2; }
done

# No result of an earlier run may stand for this one.
mkdir -p "$out"
rm -f "$out"/*.log "$out"/*.result "$out"/results.raw "$out"/vm.status

# What the host needs; CI installs it (scripts/packages.txt), so a missing
# piece is a failure, never a skip.
command -v qemu-system-x86_64 >/dev/null ||
  { echo "run-vm: qemu-system-x86_64 is missing (install qemu-system-x86)" >&2; exit 1; }
ls /boot/vmlinuz-* >/dev/null 2>&1 ||
  { echo "run-vm: no kernel in /boot/vmlinuz-* (install linux-image-amd64)" >&2; exit 1; }

"$here/build-initramfs.sh" "${bin_args[@]}" "$out/initramfs.cpio.gz"
kernel=$(cat "$out/initramfs.cpio.gz.kernel")
[ -r "$kernel" ] || { echo "run-vm: cannot read the kernel $kernel" >&2; exit 1; }

list=$(IFS=,; echo "${cases[*]}")
# Never KVM (it hangs on these machines), no network device (the host's
# network is never touched); the console and the results go to files.
set +e
timeout -k 5 "$timeout" qemu-system-x86_64 -accel tcg -machine q35 -m 512 -smp 2 -nographic -no-reboot \
  -monitor none -nic none \
  -kernel "$kernel" -initrd "$out/initramfs.cpio.gz" \
  -append "console=ttyS0 quiet loglevel=3 panic=-1 kalvar_cases=$list kalvar_case_timeout=$case_timeout" \
  -serial "file:$out/console.log" -serial "file:$out/results.raw" </dev/null >"$out/qemu.out" 2>&1
qrc=$?
set -e

# The results port, split per case.
tr -d '\r' <"$out/results.raw" | awk -v dir="$out" '
  /^@@case-begin / { name = $2; file = dir "/" name ".log"; printf "" > file; next }
  /^@@case-end / { r = $3; if ($4 != "") r = r " " $4; print r > (dir "/" $2 ".result"); close(file); name = ""; next }
  /^@@vm done/ { done = 1; next }
  /^@@/ { next }
  { if (name != "") print >> file }
  END { print (done ? "done" : "incomplete") > (dir "/vm.status") }'

if [ "$(cat "$out/vm.status")" != done ]; then
  if [ "$qrc" = 124 ] || [ "$qrc" = 137 ]; then
    echo "run-vm: the VM did not finish within $timeout s and was stopped" >&2
  else
    echo "run-vm: the VM ended (status $qrc) before running every case" >&2
  fi
  echo "--- qemu:" >&2
  tail -n 20 "$out/qemu.out" >&2
  echo "--- console:" >&2
  tail -n 40 "$out/console.log" >&2
  exit 1
fi
for c in "${cases[@]}"; do
  printf '%-24s %s\n' "$c" "$(cat "$out/$c.result" 2>/dev/null || echo 'no result')"
done
