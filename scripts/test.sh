#!/usr/bin/env bash
# The test command: installs what is missing, checks the layering of the
# includes and the formatting, builds the debug build with the sanitizers
# (warnings are errors), builds and briefly runs the fuzz targets, and runs
# every test; then builds the Debian package and tries it out installed
# (scripts/package.sh --check).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
# An include that reaches up the layers, Qt in logic, or a source that is not
# formatted fails here at once rather than deep into the build.
"$root/scripts/check_layers.sh" "$root"
"$root/scripts/check_format.sh"
"$root/scripts/build.sh" debug
# Every fuzz target, built with clang and run for seconds on its seed corpus:
# a target that no longer builds or crashes fails the test command
# (KALVAR_SKIP_FUZZ=1 leaves this out, e.g. for a quick local run).
if [ "${KALVAR_SKIP_FUZZ:-0}" != 1 ]; then
  "$root/scripts/fuzz.sh" smoke
fi
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$root/scripts/sanitizer/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$root/scripts/sanitizer/ubsan.supp"
export QT_QPA_PLATFORM=offscreen
# No test talks to a session bus: an address nobody listens on keeps the tray
# icons of the tests off a desktop's bus and keeps libdbus from forking its
# autolaunch helper out of a sanitized test program where there is no bus.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$root/build/debug/no-session-bus"
cd "$root/build/debug"
ctest --output-on-failure --parallel "$(nproc)" --timeout 600 "$@"
# The package: built, installed (into this machine on CI, else a scratch
# root), the installed Kalvar started until its first window shows, removed
# again with nothing left (KALVAR_SKIP_PACKAGE=1 leaves this out).
if [ "${KALVAR_SKIP_PACKAGE:-0}" != 1 ]; then
  "$root/scripts/package.sh" --check
fi
