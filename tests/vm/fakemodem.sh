#!/bin/sh
# (busybox sh: read -d)
# A Hayes modem on the far side of a pty pair (socat runs it with the pty as
# its controlling terminal). Every AT command answers OK; a dial answers by
# the number's last three digits, and a connect hands the line to a PPP
# server on this same tty:
#   101 PAP server        102 CHAP server       103 BUSY
#   104 NO DIALTONE       105 NO ANSWER         106 ERROR
#   107 silence           108 PAP server that hangs up after a few seconds
#   109 PAP server that goes silent once the link is up
#   110 PAP server of a two-channel bundle (both channels' servers share the
#       network namespace "bundle")
# Every other number: NO CARRIER.
#
#   fakemodem.sh INDEX      INDEX (0, 1) picks the link's addresses 10.0.INDEX.1/.2
idx=${1:-0}
CR=$(printf '\r')
say() { printf '\r\n%s\r\n' "$1"; }
log() { echo "fakemodem $idx: $*" >&2; }

# The server's options; the client gets 10.0.INDEX.2 and two name servers.
# The server's unit (ppp10 and up) differs from the client's: pppd's database
# in /run, which finds a bundle's unit, is one for every namespace.
serve() {
  auth=$1
  shift
  log "CONNECT, PPP server with $auth $*"
  say "CONNECT 115200"
  sleep 0.2
  set -- nodetach local nolock noproxyarp nodefaultroute "$auth" name far$idx unit $((10 + idx)) \
    "10.0.$idx.1:10.0.$idx.2" ms-dns 192.0.2.53 ms-dns 192.0.2.54 logfd 2 "$@"
  if [ -n "$NETNS" ]; then
    exec /usr/sbin/ip netns exec "$NETNS" /usr/sbin/pppd "$@"
  fi
  exec unshare -n /usr/sbin/pppd "$@"
}

while :; do
  # A client that went away ends the modem; so does a minute of quiet.
  IFS= read -r -d "$CR" -t 60 line || exit 0
  cmd=$(printf '%s' "$line" | tr -d '\n ' | tr a-z A-Z)
  log "got '$cmd'"
  case "$cmd" in
    AT*D[TP]* | ATD*)
      number=$(printf '%s' "$cmd" | sed 's/.*D[TP]\{0,1\}//' | tr -cd '0-9')
      log "dial $number"
      case "$number" in
        *101) serve require-pap ;;
        *102) serve require-chap ;;
        *103) say BUSY ;;
        *104) say "NO DIALTONE" ;;
        *105) say "NO ANSWER" ;;
        *106) say ERROR ;;
        *107) sleep 120; exit 0 ;;
        *108) serve require-pap maxconnect 4 ;;
        *109) serve require-pap ip-up-script /kalvar-vm/silent-up.sh ;;
        *110) NETNS=bundle serve require-pap multilink endpoint local:02 unit 10 ;;
        *) say "NO CARRIER" ;;
      esac
      ;;
    AT*) say OK ;;
    "") ;;
    *) say ERROR ;;
  esac
done
