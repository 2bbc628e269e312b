#!/bin/sh
# /init of the PPP test VM: sets the system up as Debian has it (pppd setuid
# root for dip, the PPP modules, /run and /var/lock), runs the cases named on
# the kernel command line one by one, each with a time-out of its own and a
# clean system, writes their results to the second serial port and powers off.
#
# Kernel command line: kalvar_cases=a,b,c kalvar_case_timeout=SECONDS
export PATH=/opt/kalvar/bin:/usr/sbin:/usr/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
# What udev gives a Debian system beside devtmpfs.
ln -sf /proc/self/fd /dev/fd
ln -sf /proc/self/fd/0 /dev/stdin
ln -sf /proc/self/fd/1 /dev/stdout
ln -sf /proc/self/fd/2 /dev/stderr
mkdir -p /dev/pts
mount -t devpts -o gid=5,mode=620,ptmxmode=666 devpts /dev/pts
mount -t tmpfs -o mode=755 tmpfs /run
mount -t tmpfs -o mode=1777 tmpfs /tmp
chmod 1777 /var/lock

chown root:dip /usr/sbin/pppd /usr/sbin/pppoe
chmod 4754 /usr/sbin/pppd /usr/sbin/pppoe
chown -R root:dip /etc/ppp/peers
chmod 2750 /etc/ppp/peers
chmod 640 /etc/ppp/peers/* 2>/dev/null

while read -r m; do
  insmod "/modules/$m.ko" || echo "init: insmod $m failed"
done </modules/order
/usr/sbin/ip link set lo up

# The results go to the second serial port, away from the kernel's messages.
exec 9>/dev/ttyS1
stty raw -echo <&9 2>/dev/null

cases="" case_timeout=60
for arg in $(cat /proc/cmdline); do
  case "$arg" in
    kalvar_cases=*) cases=$(echo "${arg#kalvar_cases=}" | tr ',' ' ') ;;
    kalvar_case_timeout=*) case_timeout=${arg#kalvar_case_timeout=} ;;
  esac
done

# Everything a case left behind: its processes (kill -1 spares only this
# process), namespaces, links, locks and the user's files.
clean() {
  kill -9 -1 2>/dev/null
  sleep 0.3
  for ns in $(/usr/sbin/ip netns list 2>/dev/null | cut -d' ' -f1); do /usr/sbin/ip netns del "$ns"; done
  /usr/sbin/ip link del veth0 2>/dev/null
  rm -rf /var/lock/* /run/ppp* /run/user /home/kalvar /tmp/case
  mkdir -p /home/kalvar /run/user/1000 /tmp/case
  chown 1000:1000 /home/kalvar /run/user/1000
  chmod 700 /run/user/1000
  chmod 777 /tmp/case
}

echo "@@vm start" >&9
for c in $cases; do
  clean
  echo "@@case-begin $c" >&9
  read -r t0 _ </proc/uptime
  timeout -s KILL "$case_timeout" /kalvar-vm/cases.sh "$c" >/tmp/case.log 2>&1 9>&-
  rc=$?
  read -r t1 _ </proc/uptime
  echo "case $c took $(echo "$t0 $t1" | awk '{printf "%.1f", $2 - $1}') s (VM clock)" >>/tmp/case.log
  [ "$rc" = 137 ] && echo "case $c: killed after its time-out of $case_timeout s" >>/tmp/case.log
  for f in /tmp/case/*.log; do
    [ -f "$f" ] && { echo "--- $f"; tail -n 60 "$f"; } >>/tmp/case.log
  done
  cat /tmp/case.log >&9
  if [ "$rc" = 0 ]; then echo "@@case-end $c PASS" >&9; else echo "@@case-end $c FAIL $rc" >&9; fi
done
clean
echo "@@vm done" >&9
sync
poweroff -f
