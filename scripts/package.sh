#!/usr/bin/env bash
# package.sh [--check] [BUILD-FOLDER]: builds Kalvar for installation
# (release, prefix /usr, no tests or benchmarks) in BUILD-FOLDER (default
# build/package) and makes the Debian package there with CPack. Prints the
# package's path.
#
# --check then tries the package out: installs it, starts the installed
# Kalvar on a virtual display against the demo's lines, with a home of its own,
# until its first window shows, checks that it wrote only into the user's
# folders, and removes the package again, checking that nothing of it is left.
# As root on CI (CI=true) or with KALVAR_PACKAGE_INSTALL=system, the package
# goes into this machine (dpkg -i, then dpkg --purge), unless it would replace
# a file that is there already; otherwise it is unpacked into a scratch root.
#
# Install it with `apt install ./kalvar_*.deb` (or dpkg -i), remove it with
# `apt remove kalvar`. `cmake --install BUILD-FOLDER` installs the same tree
# without a package (prefix and DESTDIR as cmake takes them).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
check=0
if [ "${1:-}" = "--check" ]; then
  check=1
  shift
fi
build=${1:-$root/build/package}
jobs=${KALVAR_JOBS:-$(nproc)}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKALVAR_SANITIZE=OFF \
  -DKALVAR_BUILD_TESTS=OFF -DKALVAR_BUILD_BENCH=OFF -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$build" --parallel "$jobs" >/dev/null
rm -f "$build"/kalvar_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/kalvar_*.deb)
echo "$deb"
[ "$check" = 1 ] || exit 0

fail() {
  echo "package.sh: $*" >&2
  exit 1
}
work=$(mktemp -d /tmp/kalvar-package.XXXXXX)
kalvar_pid="" rasd_pid="" xvfb_pid="" installed_system=0
stop_process() {
  local pid=$1 i
  kill -TERM "$pid" 2>/dev/null || return 0
  for i in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
cleanup() {
  for pid in $kalvar_pid $rasd_pid $xvfb_pid; do stop_process "$pid"; done
  if [ "$installed_system" = 1 ]; then dpkg --purge kalvar >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The package's files, and its folders that this machine has already (they
# stay after removal).
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|' >"$work/entries"
grep -v '/$' "$work/entries" >"$work/files" || true
: >"$work/old-folders"
while read -r d; do
  d=${d%/}
  if [ -z "$d" ] || [ -e "$d" ]; then echo "${d:-/}" >>"$work/old-folders"; fi
done < <(grep '/$' "$work/entries")
mode=scratch
if [ "$(id -u)" = 0 ] && { [ "${CI:-}" = true ] || [ "${KALVAR_PACKAGE_INSTALL:-}" = system ]; }; then
  mode=system
  if dpkg -s kalvar >/dev/null 2>&1; then
    echo "Note: a kalvar package is installed here already; the check unpacks into a scratch root."
    mode=scratch
  fi
  while read -r f; do
    if [ -e "$f" ] || [ -L "$f" ]; then
      echo "Note: $f exists already; the check unpacks into a scratch root."
      mode=scratch
      break
    fi
  done <"$work/files"
fi
if [ "$mode" = system ]; then
  dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || fail "dpkg -i failed: $(cat "$work/dpkg.log")"
  installed_system=1
  dest=""
  dpkg -L kalvar >"$work/owned"
else
  dest="$work/root"
  dpkg -x "$deb" "$dest"
fi
prefix="$dest/usr"
echo "Installed ($mode) below ${dest:-/}."

# What ships must be there and valid.
desktop-file-validate "$prefix/share/applications/de.norlit.Kalvar.desktop" ||
  fail "the desktop entry does not validate"
appstreamcli validate --no-net "$prefix/share/metainfo/de.norlit.Kalvar.metainfo.xml" >/dev/null ||
  fail "the AppStream metadata does not validate"
for p in kalvar kalvar-rasd rasdial rasautodial rasphone; do
  [ -x "$prefix/bin/$p" ] || fail "bin/$p is missing"
done
# The libraries come by run path, without LD_LIBRARY_PATH.
for p in "$prefix/bin/kalvar" "$prefix/bin/rasdial" "$prefix/lib/kalvar/kalvar-rasd"; do
  if env -u LD_LIBRARY_PATH ldd "$p" | grep -q "not found"; then
    fail "$p misses a library: $(ldd "$p" | grep 'not found')"
  fi
done

# A home of its own: the store, the phone book, the logs and the caches go
# below it; the service's socket goes into a runtime folder of its own.
home="$work/home"
mkdir -p "$home" "$work/run"
chmod 0700 "$work/run"
export HOME="$home" XDG_RUNTIME_DIR="$work/run"
unset XDG_CONFIG_HOME XDG_STATE_HOME XDG_CACHE_HOME KALVAR_PROGRAM_DIR KALVAR_REGISTRY KALVAR_RAS_DIR
unset KALVAR_RASD LD_LIBRARY_PATH
export KALVAR_RASD_CONFIG="$root/scripts/demo/rasd.conf"
find "$prefix" | sort >"$work/prefix-before"

"$prefix/lib/kalvar/kalvar-rasd" --config "$KALVAR_RASD_CONFIG" >"$work/rasd.log" 2>&1 &
rasd_pid=$!
for _ in $(seq 100); do
  if [ -S "$work/run/kalvar/rasd.sock" ] || ! kill -0 "$rasd_pid" 2>/dev/null; then break; fi
  sleep 0.1
done
[ -S "$work/run/kalvar/rasd.sock" ] || fail "the installed kalvar-rasd did not listen: $(cat "$work/rasd.log")"

# The first window: a new store starts with the system configuration wizard.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  if [ -s "$work/display" ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then break; fi
  sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(tr -dc 0-9 <"$work/display")"
(cd "$home" && exec env QT_QPA_PLATFORM=xcb "$prefix/bin/kalvar") >"$work/kalvar.out" 2>&1 &
kalvar_pid=$!
window=""
for _ in $(seq 600); do
  window=$(xdotool search --onlyvisible --pid "$kalvar_pid" --name "^Norlit Kalvar" 2>/dev/null |
    head -n 1 || true)
  if [ -n "$window" ] || ! kill -0 "$kalvar_pid" 2>/dev/null; then break; fi
  sleep 0.1
done
[ -n "$window" ] || fail "the installed kalvar showed no window: $(cat "$work/kalvar.out")"
echo "The installed Kalvar shows \"$(xdotool getwindowname "$window")\"."
stop_process "$kalvar_pid"
kalvar_pid=""
stop_process "$rasd_pid"
rasd_pid=""

# It wrote into the user's folders, and nothing into the installation.
[ -s "$home/.local/state/kalvar/SetupDialing.log" ] ||
  fail "no log in the state folder: $(find "$home" | head -20)"
[ -f "$home/.config/kalvar/registry.db" ] || fail "no registry store in the configuration folder"
find "$prefix" | sort >"$work/prefix-after"
if ! diff "$work/prefix-before" "$work/prefix-after" >"$work/prefix-diff"; then
  fail "the program wrote into the installation: $(cat "$work/prefix-diff")"
fi

if [ "$mode" = system ]; then
  dpkg --purge kalvar >"$work/dpkg.log" 2>&1 || fail "dpkg --purge failed: $(cat "$work/dpkg.log")"
  installed_system=0
  left=""
  while read -r f; do
    [ "$f" = /. ] && continue
    if { [ -e "$f" ] || [ -L "$f" ]; } && ! grep -qxF "$f" "$work/old-folders"; then left+=" $f"; fi
  done <"$work/owned"
  [ -z "$left" ] || fail "left behind after removal:$left"
  echo "Removed; nothing of the package is left."
fi
echo "Package check passed."
