#!/usr/bin/env bash
# The run command: installs what is missing, builds the release build and
# starts Kalvar from a program folder of its own (build/release/demo), together
# with its peers on this machine: the dial-up networking service kalvar-rasd
# with the demo's lines (scripts/demo/rasd.conf) and the provider server
# kalvar-provider on 127.0.0.1 (scripts/demo/provider.conf). The folder gets
# a "Default.ini" that points at that server. On the first run the registry
# store is empty and Kalvar starts as on a new machine: the system
# configuration wizard, then the sign-up wizard (account "demo", password
# "geheim"), which fetches the dial-in tables; later runs go straight to the
# main window. The peers end when Kalvar ends.
#
#   bash scripts/run.sh [ARGUMENTS]   arguments go to the program (e.g. -debug)
#   bash scripts/run.sh --check       the same demo headless, with a new store
#                                     of its own: leads through both wizards
#                                     (a picture of each page), dials, saves a
#                                     picture of the main window connected,
#                                     hangs up, quits (scripts/demo/check.sh);
#                                     non-zero when a step is missing
#
# KALVAR_DEMO_KIND=isdn|modem|dsl picks the connection kind whose tables the
# provider serves (default isdn; choose the same kind in the wizard, and the
# account "demo-modem" or "demo-dsl" for the others; the check takes ISDN).
# KALVAR_DEMO_SEED=1 sets a new store up as the wizards would leave it
# (kalvar-demo-seed), for a quick start that dials at once. A store that holds
# an account keeps it: remove build/release/demo/registry.db to start afresh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=demo/lib.sh
. "$root/scripts/demo/lib.sh"
check=0
if [ "${1:-}" = "--check" ]; then
  check=1
  shift
fi
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" release

bin="$root/build/release/bin"
demo="$root/build/release/demo"
desc="$root/scripts/demo"
mkdir -p "$demo"

# One demo at a time: a second one would take the first one's peers away.
# The lock is this script's alone (every child gets 9>&-), so a service that
# outlives it does not keep it.
exec 9>"$demo/.run.lock"
if ! flock -n 9; then
  echo "run.sh: the demo in $demo runs already." >&2
  exit 1
fi

rasd_pid=""
provider_pid=""
check_runtime=""
browser_dir=""
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then stop_process "$xvfb_pid"; fi
  if [ -n "$provider_pid" ]; then stop_process "$provider_pid"; fi
  if [ -n "$rasd_pid" ]; then stop_process "$rasd_pid"; fi
  if [ -n "$check_runtime" ]; then rm -rf "$check_runtime"; fi
  if [ -n "$browser_dir" ]; then rm -rf "$browser_dir"; fi
}
trap cleanup EXIT

# The program folder as an installation lays it out: the program, its
# platform library, the hook library its phone-book entry names, the
# dial-up networking service and its command-line clients, the help pages.
cp --remove-destination "$bin/kalvar" "$bin/libkalvar-platform.so" "$bin/libHooklib.so" \
  "$bin/kalvar-rasd" "$bin/rasdial" "$bin/rasautodial" "$bin/rasphone" "$demo/"
rm -rf "$demo/help"
cp -r "$bin/help" "$demo/help"
cp "$bin/Logo_klein.bmp" "$demo/Logo_klein.bmp"
cp "$bin/Setup.bmp" "$demo/Setup.bmp"
cp "$desc/rasd.conf" "$demo/rasd.conf"
# The installation's constants, for the seeding below; the provider's
# addresses follow once it listens.
cp "$desc/Default.ini" "$demo/Default.ini"

export KALVAR_PROGRAM_DIR="$demo"
# A service started on demand (by Kalvar, the tools or Hooklib) is the demo's.
export KALVAR_RASD="$demo/kalvar-rasd"
export KALVAR_RASD_CONFIG="$demo/rasd.conf"
if [ "$check" = 1 ]; then
  # A store, phone book, runtime folder (messages, kernel objects, the
  # service's socket) and configuration folder of the check's own, so that it
  # neither sees nor changes the demo's or the session's.
  rm -rf "$demo/check"
  mkdir -p "$demo/check/ras" "$demo/check/config"
  check_runtime=$(mktemp -d /tmp/kalvar-check.XXXXXX)
  export KALVAR_REGISTRY="$demo/check/registry.db"
  export KALVAR_RAS_DIR="$demo/check/ras"
  export XDG_RUNTIME_DIR="$check_runtime"
  export XDG_CONFIG_HOME="$demo/check/config"
  # The browser is the stand-in, whatever the session has: it notes the pages
  # the program opens (check/opened-pages.txt); nothing plays a sound.
  unset BROWSER XDG_CURRENT_DESKTOP DESKTOP_SESSION
  make_browser_standin "$check_runtime/browser" "$demo/check/opened-pages.txt"
  cp "$check_runtime/browser/config/mimeapps.list" "$XDG_CONFIG_HOME/mimeapps.list"
  export XDG_DATA_DIRS="$check_runtime/browser:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}"
  export KALVAR_OPENER="$check_runtime/browser/kalvar-demo-browser"
  KALVAR_PLAYER=$(command -v true)
  export KALVAR_PLAYER
  wanted_kind=isdn
  unset KALVAR_DEMO_SEED
else
  export KALVAR_REGISTRY="$demo/registry.db"
  export KALVAR_RAS_DIR="$demo/ras"
  wanted_kind=${KALVAR_DEMO_KIND:-isdn}
  # The program finds a browser as xdg-open does: the desktop's setting, then
  # $BROWSER, then x-www-browser. Without any, the stand-in becomes the
  # registered default: its configuration folder comes first among the
  # system's (XDG_CONFIG_DIRS), behind the user's own, which names none.
  if [ -z "$(xdg-settings get default-web-browser 2>/dev/null)" ] && [ -z "${BROWSER:-}" ] &&
    ! command -v x-www-browser >/dev/null; then
    browser_dir=$(mktemp -d /tmp/kalvar-demo-browser.XXXXXX)
    make_browser_standin "$browser_dir" "$demo/opened-pages.txt"
    export XDG_CONFIG_DIRS="$browser_dir/config:${XDG_CONFIG_DIRS:-/etc/xdg}"
    # Behind every other folder: a browser installed later is found first.
    export XDG_DATA_DIRS="${XDG_DATA_DIRS:-/usr/local/share:/usr/share}:$browser_dir"
    if [ "$(xdg-settings get default-web-browser 2>/dev/null)" != kalvar-demo-browser.desktop ]; then
      echo "run.sh: the demo's browser stand-in could not be made the default browser." >&2
      exit 1
    fi
    echo "Note: no default web browser; the demo's stand-in is the default for Kalvar and"
    echo "  notes the pages Kalvar opens in $demo/opened-pages.txt."
  fi
fi
mkdir -p "$KALVAR_RAS_DIR"

# The private runtime folder of the platform layer, where the service listens.
runtime_dir() {
  local x=${XDG_RUNTIME_DIR:-}
  if [[ $x == /* ]]; then
    mkdir -m 0700 "$x/kalvar" 2>/dev/null || true
    if [ -d "$x/kalvar" ] && [ ! -L "$x/kalvar" ] && [ -O "$x/kalvar" ]; then
      echo "$x/kalvar"
      return
    fi
  fi
  echo "/tmp/kalvar-$(id -u)"
}

# The dial-up networking service with the demo's lines.
socket="$(runtime_dir)/rasd.sock"
# The peers run in sessions of their own: Ctrl+C is for Kalvar, which still
# hangs up through the service while it ends; they are stopped after it.
setsid "$demo/kalvar-rasd" --config "$demo/rasd.conf" >>"$demo/rasd.log" 2>&1 9>&- &
rasd_pid=$!
for _ in $(seq 200); do
  if ! kill -0 "$rasd_pid" 2>/dev/null; then
    rc=0
    wait "$rasd_pid" || rc=$?
    rasd_pid=""
    if [ "$rc" = 3 ]; then
      echo "Note: a kalvar-rasd runs in this session already; Kalvar dials over its lines."
      break
    fi
    echo "run.sh: kalvar-rasd did not start (see $demo/rasd.log)." >&2
    exit 1
  fi
  if [ -S "$socket" ]; then break; fi
  sleep 0.1
done
if [ -n "$rasd_pid" ] && [ ! -S "$socket" ]; then
  echo "run.sh: kalvar-rasd does not listen on $socket." >&2
  exit 1
fi

# The store. A new one leads through the first start as a new user meets it:
# the system configuration wizard, then the sign-up wizard (the demo account
# "demo" / "geheim"), which fetches the dial-in tables. KALVAR_DEMO_SEED=1
# sets a new store up as the wizards would leave it instead (a quick start
# that dials at once). A store that holds an account is kept as it is.
case "$wanted_kind" in
  isdn) user=demo ;;
  modem) user=demo-modem ;;
  dsl) user=demo-dsl ;;
  *) echo "run.sh: KALVAR_DEMO_KIND must be isdn, modem or dsl." >&2; exit 2 ;;
esac
held=0
stored=$("$bin/kalvar-demo-seed" --query 9>&-) || held=$?
case "$held" in
  0) kind=$(sed -n 's/^kind=//p' <<<"$stored") ;;
  3) kind="" ;;
  *)
    echo "run.sh: the registry store $KALVAR_REGISTRY could not be read." >&2
    exit 1
    ;;
esac
if [ "$held" = 3 ] && [ "${KALVAR_DEMO_SEED:-0}" = 1 ]; then
  if ! stored=$("$bin/kalvar-demo-seed" --kind "$wanted_kind" --user "$user" 9>&-); then
    echo "run.sh: the registry store $KALVAR_REGISTRY could not be set up." >&2
    exit 1
  fi
  kind=$wanted_kind
fi
case "$kind" in
  isdn | modem | dsl) ;;
  *) kind=$wanted_kind ;;
esac
echo "Registry store: $(head -n 1 <<<"$stored")"

# The dial-in tables: a new store gets them with the sign-up (old ones go);
# a seeded store gets the kind's tables beside the program, as the provider
# serves them; a kept store keeps what it has.
table="$desc/timetable-$kind.txt"
if [ "$held" = 3 ]; then
  rm -f "$demo/timetable.dat" "$demo/pooltable.dat" "$demo/timetable.zip"
  if [ "${KALVAR_DEMO_SEED:-0}" = 1 ]; then "$bin/kalvar-tablewriter" "$table" "$demo"; fi
elif [ ! -f "$demo/timetable.dat" ]; then
  "$bin/kalvar-tablewriter" "$table" "$demo"
fi

# The provider server on free ports of 127.0.0.1, with a CA of its own, and
# "Default.ini" with its addresses.
provider="$demo/provider"
start_demo_provider "$bin/kalvar-provider" "$provider" "$table" "$demo/provider.log" || exit 1
demo_default_ini >"$demo/Default.ini"

echo "Kalvar runs from $demo (logs: Dialing.log, SetupDialing.log)."
echo "Provider: https://127.0.0.1:$https_port/kalvar/ and http://127.0.0.1:$http_port/kalvar/"
echo "  (requests recorded in provider/requests.jsonl); lines: kalvar-rasd with rasd.conf,"
echo "  \"$demo/rasdial\" lists the connections. Connection kind: $kind."
status=0
if [ "$check" = 1 ]; then
  KALVAR_CHECK_TOOLS="$bin" xvfb-run -a -s "-screen 0 1024x768x24" bash "$desc/check.sh" "$demo" "$@" 9>&- ||
    status=$?
  exit "$status"
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  # A virtual display in a session of its own, so that Ctrl+C reaches Kalvar
  # only and the display stays until Kalvar has ended.
  number="$demo/.display"
  rm -f "$number"
  setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$number" >/dev/null 2>&1 9>&- &
  xvfb_pid=$!
  for _ in $(seq 100); do
    if [ -s "$number" ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then break; fi
    sleep 0.1
  done
  if [ ! -s "$number" ]; then
    echo "run.sh: Xvfb did not start." >&2
    exit 1
  fi
  DISPLAY=":$(tr -dc 0-9 <"$number")"
  export DISPLAY
  echo "No display found: Kalvar runs on a virtual display ($DISPLAY), where its windows and"
  echo "tray icon cannot be seen. End it with Ctrl+C; it then ends as cleanly as from its tray menu."
else
  echo "End it with \"Norlit Kalvar beenden\" in the menu of its tray icon (or Ctrl+C here)."
fi
"$demo/kalvar" "$@" 9>&- || status=$?
exit "$status"
