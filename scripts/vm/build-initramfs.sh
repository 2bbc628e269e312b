#!/usr/bin/env bash
# Builds the initramfs of the PPP test VM: busybox, the PPP kernel modules,
# Debian's pppd with its plugins, chat, pppoe and pppoe-server, socat, ip and
# setpriv, the far ends and cases of tests/vm, and from a build tree the
# service, its tools and pppd pieces, with every shared library they need.
#
#   build-initramfs.sh [--bin DIR] [--plain] [--no-probe] [--add FILE]... OUT.cpio.gz
#
# --bin names the build tree's bin folder (default build/debug/bin). --plain
# leaves the build tree out: an image that only proves the VM's plumbing.
# --no-probe leaves out the probes kalvar-vm-probe and kalvar-vm-engine-probe
# (the latter with the hook library its dials load), which only a tree with
# the tests has (the release build has none). --add puts one more program,
# with its libraries, beside the service in /opt/kalvar/bin (a benchmark, say).
# Anything missing ends the script with a message naming it.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin="$root/build/debug/bin"
plain=0
probe="kalvar-vm-probe kalvar-vm-engine-probe libHooklib.so"
extra=()
out=""
usage="usage: build-initramfs.sh [--bin DIR] [--plain] [--no-probe] [--add FILE]... OUT.cpio.gz"
while [ $# -gt 0 ]; do
  case "$1" in
    --bin) bin=$2; shift 2 ;;
    --plain) plain=1; shift ;;
    --no-probe) probe=""; shift ;;
    --add) [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }; extra+=("$2"); shift 2 ;;
    -*) echo "$usage" >&2; exit 2 ;;
    *) out=$1; shift ;;
  esac
done
[ -n "$out" ] || { echo "$usage" >&2; exit 2; }

fail() { echo "build-initramfs: $*" >&2; exit 1; }

kernel=$(ls /boot/vmlinuz-* 2>/dev/null | sort -V | tail -n 1 || true)
[ -n "$kernel" ] || fail "no kernel in /boot/vmlinuz-* (install linux-image-amd64)"
kver=${kernel#/boot/vmlinuz-}
moddir=/lib/modules/$kver
[ -d "$moddir" ] || fail "no modules for kernel $kver in $moddir"

need_file() { [ -e "$1" ] || fail "missing $1 ($2)"; }
for f in /usr/bin/busybox /usr/sbin/pppd /usr/sbin/chat /usr/sbin/pppoe /usr/sbin/pppoe-server \
  /usr/bin/socat /usr/bin/setpriv /usr/bin/cpio; do
  need_file "$f" "install the packages of scripts/packages.txt"
done
ipbin=$(command -v ip || true)
[ -n "$ipbin" ] && "$ipbin" -V 2>/dev/null | grep -q iproute2 || fail "iproute2's ip is missing (install iproute2)"
plugdir=$(ls -d /usr/lib/pppd/*/ 2>/dev/null | sort -V | tail -n 1)
plugdir=${plugdir%/}
[ -n "$plugdir" ] && [ -e "$plugdir/passwordfd.so" ] || fail "no pppd plugins in /usr/lib/pppd (install ppp)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
img=$work/root
mkdir -p "$img"/{usr/bin,usr/sbin,usr/lib,usr/lib64,etc/ppp/peers,proc,sys,dev,run,tmp,var,home/kalvar,modules,kalvar-vm}
ln -s usr/bin "$img/bin"
ln -s usr/sbin "$img/sbin"
ln -s usr/lib "$img/lib"
ln -s usr/lib64 "$img/lib64"
ln -s ../run "$img/var/run"
mkdir -p "$img/var/lock"

# Copies a file to the same path inside the image (/lib and the others are
# links into /usr there, as on Debian).
put() {
  local src=$1 dst=${2:-$1}
  mkdir -p "$img$(dirname "$dst")"
  cp -L "$src" "$img$dst"
}

# A program or library with every library ldd finds for it; a library ldd
# cannot find ends the build.
declare -A seen=()
put_elf() {
  local src=$1 dst=${2:-$1}
  put "$src" "$dst"
  local deps
  deps=$(ldd "$src" 2>&1) || true
  if grep -q "not found" <<<"$deps"; then
    fail "$src needs a library that is missing: $(grep 'not found' <<<"$deps" | tr -s ' \t' ' ')"
  fi
  local lib
  for lib in $(awk '/=> \// {print $3} /^[ \t]*\/[^ ]*ld-linux/ {print $1}' <<<"$deps"); do
    [ -n "${seen[$lib]:-}" ] && continue
    seen[$lib]=1
    put "$lib"
  done
}

put_elf /usr/bin/busybox
put_elf /usr/sbin/pppd
put_elf /usr/sbin/chat
put_elf /usr/sbin/pppoe
put_elf /usr/sbin/pppoe-server
put_elf /usr/bin/socat
put_elf /usr/bin/setpriv
put_elf "$ipbin" /usr/sbin/ip
for p in "$plugdir"/*.so; do
  put_elf "$p"
done
# busybox stands in for everything else, where no real program sits.
for a in $(/usr/bin/busybox --list); do
  [ -e "$img/usr/bin/$a" ] || [ -e "$img/usr/sbin/$a" ] || ln -s busybox "$img/usr/bin/$a"
done

# The kernel modules, decompressed, in the order they are loaded.
for m in net/slip/slhc drivers/net/ppp/ppp_generic drivers/net/ppp/ppp_async drivers/net/ppp/pppox \
  drivers/net/ppp/pppoe drivers/net/veth; do
  name=$(basename "$m")
  f=$(find "$moddir/kernel" -name "$name.ko*" | head -n 1)
  [ -n "$f" ] || fail "kernel module $name missing in $moddir"
  case "$f" in
    *.ko.xz) xz -dc "$f" >"$img/modules/$name.ko" ;;
    *.ko.zst) zstd -dc "$f" >"$img/modules/$name.ko" ;;
    *.ko.gz) gzip -dc "$f" >"$img/modules/$name.ko" ;;
    *) cp "$f" "$img/modules/$name.ko" ;;
  esac
  echo "$name" >>"$img/modules/order"
done

# Users: root, and the one who dials, in dip (pppd) and dialout (ttys).
cat >"$img/etc/passwd" <<'EOF'
root:x:0:0:root:/root:/bin/sh
kalvar:x:1000:1000:kalvar:/home/kalvar:/bin/sh
EOF
cat >"$img/etc/group" <<'EOF'
root:x:0:
dialout:x:20:kalvar
dip:x:30:kalvar
kalvar:x:1000:
EOF
echo "127.0.0.1 localhost" >"$img/etc/hosts"
# Debian's own pppd options, as every pppd there reads them.
if [ -f /etc/ppp/options ]; then cp /etc/ppp/options "$img/etc/ppp/options"; else : >"$img/etc/ppp/options"; fi
# The far-end servers' secrets (the client's go through a pipe).
printf '"demo"\t*\t"geheim"\t*\n' >"$img/etc/ppp/pap-secrets"
printf '"demo"\t*\t"geheim"\t*\n' >"$img/etc/ppp/chap-secrets"
chmod 600 "$img/etc/ppp/pap-secrets" "$img/etc/ppp/chap-secrets"

# The VM's start, the far ends and the cases.
cp "$root/scripts/vm/init.sh" "$img/init"
chmod 755 "$img/init"
for f in "$root"/tests/vm/*.sh; do
  cp "$f" "$img/kalvar-vm/"
done
chmod 755 "$img"/kalvar-vm/*.sh
cp "$root/scripts/sanitizer/lsan.supp" "$root/scripts/sanitizer/ubsan.supp" "$img/kalvar-vm/"
cp "$root/tests/vm/pppoe-server-options" "$img/etc/ppp/pppoe-server-options"

if [ "$plain" = 0 ]; then
  [ -d "$bin" ] || fail "no build tree at $bin (build it first: kalvar-rasd rasdial kalvar-pppd-status kalvar-chat)"
  for t in kalvar-rasd rasdial libkalvar-platform.so kalvar-status.so kalvar-chat $probe; do
    [ -e "$bin/$t" ] || fail "$bin/$t is missing: build its target (kalvar-rasd, rasdial, kalvar-pppd-status, kalvar-chat${probe:+, kalvar-vm-probe, kalvar-vm-engine-probe, Hooklib})"
  done
  # The build tree's copies of the peers files, with the installed paths of
  # the plugin and the connect wrapper, which go exactly there.
  peers="$bin/ppp-peers"
  for p in kalvar-modem kalvar-pppoe; do
    [ -f "$peers/$p" ] || fail "peers file $peers/$p is missing (configured from rasd/ppp/peers/)"
    if grep -q '@[A-Za-z_]*@' "$peers/$p"; then
      fail "peers file $peers/$p holds an unfilled placeholder"
    fi
  done
  mkdir -p "$img/opt/kalvar/bin"
  for t in kalvar-rasd rasdial libkalvar-platform.so $probe; do
    put_elf "$bin/$t" "/opt/kalvar/bin/$t"
  done
  chat_path="" status_path=""
  for p in kalvar-modem kalvar-pppoe; do
    cp "$peers/$p" "$img/etc/ppp/peers/$p"
    c=$(awk '$1 == "connect" {gsub(/["'"'"']/, "", $2); print $2}' "$peers/$p" | head -n 1)
    [ -n "$c" ] && chat_path=$c
    s=$(awk '$1 == "plugin" && $2 ~ /kalvar-status\.so$/ {print $2}' "$peers/$p" | head -n 1)
    [ -n "$s" ] && status_path=$s
  done
  [ -n "$chat_path" ] || fail "no peers file names the connect wrapper kalvar-chat by its path"
  [ -n "$status_path" ] || fail "no peers file loads the plugin kalvar-status.so"
  case "$status_path" in /*) ;; *) status_path="$plugdir/$status_path" ;; esac
  put_elf "$bin/kalvar-chat" "$chat_path"
  put_elf "$bin/kalvar-status.so" "$status_path"
fi

for f in ${extra[@]+"${extra[@]}"}; do
  [ -f "$f" ] || fail "$f is missing (given with --add)"
  mkdir -p "$img/opt/kalvar/bin"
  put_elf "$f" "/opt/kalvar/bin/$(basename "$f")"
done

(cd "$img" && find . -print0 | cpio --null -o -H newc --quiet -R 0:0) | gzip -1 >"$out.tmp"
mv "$out.tmp" "$out"
echo "$kernel" >"$out.kernel"
