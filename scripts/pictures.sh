#!/usr/bin/env bash
# pictures.sh OUTDIR: a picture of every window of the program, each page of
# its page controls included, as a person sees it: the layout test opens
# every window on a virtual display (Xvfb) and saves what the screen shows as
# OUTDIR/<window>.png. Builds the test in the debug build first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:?usage: pictures.sh OUTDIR}
mkdir -p "$out"
out=$(cd "$out" && pwd)
"$root/scripts/install-deps.sh"
# KALVAR_SKIP_BUILD=1 takes the test program as it is built already.
if [ "${KALVAR_SKIP_BUILD:-0}" != 1 ]; then
  [ -f "$root/build/debug/build.ninja" ] || "$root/scripts/build.sh" debug
  cmake --build "$root/build/debug" --target test_layout_window_layout
fi
export ASAN_OPTIONS="detect_leaks=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$root/scripts/sanitizer/ubsan.supp"
export KALVAR_LAYOUT_PICTURES="$out"
export KALVAR_BIN_DIR="$root/build/debug/bin"
# A real X server: the pictures are taken from the screen, where a modal
# dialog's own window would read back black. The test's verdict does not
# matter here; the pictures show what it saw.
unset QT_QPA_PLATFORM
xvfb-run -a -s "-screen 0 1280x1024x24" \
  "$root/build/debug/bin/test_layout_window_layout" --gtest_brief=1 || true
n=$(find "$out" -maxdepth 1 -name '*.png' | wc -l)
echo "pictures.sh: $n pictures in $out"
[ "$n" -gt 0 ]
