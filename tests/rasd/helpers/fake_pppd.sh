#!/bin/bash
# A stand-in for pppd that kalvar-rasd's tests name as pppd=: it takes the
# password from passwordfd as pppd does, keeps its arguments and the
# password in $FAKE_PPPD_OUT, and plays the plan in $FAKE_PPPD_PLAN, one
# command a line:
#   line TEXT       a line on the status descriptor (as our plugin writes it)
#   chat TEXT       a line on the chat wrapper's result descriptor (6)
#   say TEXT        a line on standard error (pppd's own words)
#   password PW     exit 19 (after "phase 9 status=19") unless the password is PW
#   iface NAME RX TX   the interface appears in the fake sysfs $FAKE_SYSFS
#   waitfile PATH   waits until PATH exists (at most 20 s)
#   hold            waits for SIGTERM; then ends as pppd does, with status 5
#   exit N
set -u
args=("$@")
pwfd=
stfd=
for ((i = 0; i < ${#args[@]}; i++)); do
  case "${args[i]}" in
    passwordfd) pwfd=${args[i + 1]} ;;
    status-fd) stfd=${args[i + 1]} ;;
  esac
done
pw=
if [ -n "$pwfd" ]; then IFS= read -r -d '' -u "$pwfd" pw; fi
out=${FAKE_PPPD_OUT:-/tmp}
printf '%s\n' "${args[@]}" > "$out/args.$$"
printf '%s' "$pw" > "$out/password.$$"
iface=
status=0
emit() { [ -n "$stfd" ] && echo "$* status=$status" >&"$stfd"; }
finish() {
  [ -n "$iface" ] && rm -rf "${FAKE_SYSFS}/class/net/$iface"
  emit exit
  exit "$1"
}
on_term() {
  status=5
  emit phase 9
  emit ip-down
  emit phase 10
  finish 5
}
trap on_term TERM
while read -r cmd rest; do
  case "$cmd" in
    line) echo "$rest" >&"$stfd" ;;
    chat) echo "$rest" >&6 ;;
    say) echo "$rest" >&2 ;;
    password)
      if [ "$pw" != "$rest" ]; then
        status=19
        emit phase 9
        finish 19
      fi ;;
    iface)
      read -r name rx tx <<< "$rest"
      iface=$name
      mkdir -p "${FAKE_SYSFS}/class/net/$name/statistics"
      echo "$rx" > "${FAKE_SYSFS}/class/net/$name/statistics/rx_bytes"
      echo "$tx" > "${FAKE_SYSFS}/class/net/$name/statistics/tx_bytes" ;;
    waitfile)
      for ((n = 0; n < 1000; n++)); do [ -e "$rest" ] && break; sleep 0.02; done ;;
    hold)
      while :; do sleep 0.05; done ;;
    exit) finish "$rest" ;;
  esac
done < "${FAKE_PPPD_PLAN}"
finish 0
