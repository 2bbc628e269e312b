#!/usr/bin/env bash
# The run command: installs what is missing, builds the release build and
# starts Kalvar from a program folder of its own (build/release/demo) with the
# demo's "Default.ini" and a registry store of its own. Kalvar sits in the tray
# and writes "Dialing.log" and "SetupDialing.log" into that folder; the tray
# menu's "Norlit Kalvar beenden" ends it. Arguments go to the program
# (e.g. -debug).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" release

bin="$root/build/release/bin"
demo="$root/build/release/demo"
mkdir -p "$demo"
# The program folder as an installation lays it out: the program, its
# platform library and help pages beside it, and the installation's file.
cp --remove-destination "$bin/kalvar" "$bin/libkalvar-platform.so" "$demo/"
rm -rf "$demo/help"
cp -r "$bin/help" "$demo/help"
cp "$root/scripts/demo/Default.ini" "$demo/Default.ini"
export KALVAR_PROGRAM_DIR="$demo"
export KALVAR_REGISTRY="$demo/registry.db"

echo "Kalvar runs from $demo (logs: Dialing.log, SetupDialing.log)."
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: Kalvar runs on a virtual display (xvfb-run), where its tray icon"
  echo "cannot be seen. End it with Ctrl+C; it then ends as cleanly as from its tray menu."
  exec xvfb-run -a "$demo/kalvar" "$@"
fi
echo "End it with \"Norlit Kalvar beenden\" in the menu of its tray icon (or Ctrl+C here)."
exec "$demo/kalvar" "$@"
