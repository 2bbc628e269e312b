#!/usr/bin/env bash
# package.sh [--check] [BUILD-FOLDER]: builds Kalvar for installation
# (release, prefix /usr, no tests or benchmarks) in BUILD-FOLDER (default
# build/package) and makes the Debian package there with CPack. Prints the
# package's path.
#
# --check then tries the package out: installs it, runs the check mode
# (scripts/demo/check.sh: both wizards, dial, hang-up, quit) with the installed
# Kalvar on a virtual display against the demo's lines and provider, with a
# home of its own, checks that it wrote only into the user's folders, and
# removes the package again, checking that nothing of it is left. The check's
# pictures stay in BUILD-FOLDER/check/. For the check, the installation's
# "Default.ini" is the demo's, pointing at the demo's provider (as a
# provider's own installation brings its own); the shipped one is put back
# before the package is removed.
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

# shellcheck source=demo/lib.sh
. "$root/scripts/demo/lib.sh"
fail() {
  echo "package.sh: $*" >&2
  exit 1
}
work=$(mktemp -d /tmp/kalvar-package.XXXXXX)
rasd_pid="" provider_pid="" installed_system=0 shipped_ini=""
cleanup() {
  for pid in $rasd_pid $provider_pid; do stop_process "$pid"; done
  if [ -n "$shipped_ini" ]; then cp "$work/Default.ini.shipped" "$shipped_ini"; fi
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

# The browser is a stand-in that notes the pages the program opens; nothing
# plays a sound.
unset BROWSER XDG_CURRENT_DESKTOP DESKTOP_SESSION
make_browser_standin "$work/browser" "$work/opened-pages.txt"
mkdir -p "$home/.config"
cp "$work/browser/config/mimeapps.list" "$home/.config/mimeapps.list"
export XDG_DATA_DIRS="$work/browser:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}"
export KALVAR_OPENER="$work/browser/kalvar-demo-browser"
KALVAR_PLAYER=$(command -v true)
export KALVAR_PLAYER

"$prefix/lib/kalvar/kalvar-rasd" --config "$KALVAR_RASD_CONFIG" >"$work/rasd.log" 2>&1 &
rasd_pid=$!
for _ in $(seq 100); do
  if [ -S "$work/run/kalvar/rasd.sock" ] || ! kill -0 "$rasd_pid" 2>/dev/null; then break; fi
  sleep 0.1
done
[ -S "$work/run/kalvar/rasd.sock" ] || fail "the installed kalvar-rasd did not listen: $(cat "$work/rasd.log")"

# The demo's provider, and the installation's "Default.ini" pointing at it.
start_demo_provider "$build/bin/kalvar-provider" "$work/provider" \
  "$root/scripts/demo/timetable-isdn.txt" "$work/provider.log" || exit 1
shipped_ini="$prefix/share/kalvar/Default.ini"
cp "$shipped_ini" "$work/Default.ini.shipped"
demo_default_ini "$work/provider" >"$shipped_ini"

# The check mode, from the menu entry's command.
command=$(sed -n 's/^Exec=//p' "$prefix/share/applications/de.norlit.Kalvar.desktop" | head -n 1)
[ "${command%% *}" = kalvar ] || fail "the menu entry starts \"$command\", not kalvar"
checked="$build/check"
rm -rf "$checked"
mkdir -p "$checked/check"
if ! (cd "$home" && KALVAR_CHECK_PROGRAMS="$prefix/bin" \
  KALVAR_CHECK_LOG="$home/.local/state/kalvar/Dialing.log" KALVAR_CHECK_TOOLS="$build/bin" \
  xvfb-run -a -s "-screen 0 1024x768x24" bash "$root/scripts/demo/check.sh" "$checked"); then
  fail "the check mode failed with the installed Kalvar (pictures in $checked)"
fi
stop_process "$rasd_pid"
rasd_pid=""
stop_process "$provider_pid"
provider_pid=""
cp "$work/Default.ini.shipped" "$shipped_ini"
shipped_ini=""

# It wrote into the user's folders, and nothing into the installation.
[ -s "$home/.local/state/kalvar/SetupDialing.log" ] ||
  fail "no log in the state folder: $(find "$home" | head -20)"
[ -f "$home/.config/kalvar/registry.db" ] || fail "no registry store in the configuration folder"
[ -f "$home/.cache/kalvar/timetable.dat" ] || fail "no dial-in table in the cache folder"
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
