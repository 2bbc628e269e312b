#!/bin/sh
# The cases of the PPP test VM, one function each, run by /init as root with
# a clean system: cases.sh NAME. Each sets up its far ends (fake modems on
# /dev/ttyM0 and /dev/ttyM1, a PPPoE server behind veth0), starts the service
# on real lines as the user kalvar (groups dip and dialout), dials as that
# user and checks what a program of the user sees. Exit 0: the case passed;
# the output says what failed. busybox's shell prefers its own applets for
# bare names, so util-linux's setpriv and iproute2's ip go by their paths.
set -u
vm=/kalvar-vm
work=/tmp/case
user_env="HOME=/home/kalvar XDG_RUNTIME_DIR=/run/user/1000 PATH=/opt/kalvar/bin:/usr/bin:/usr/sbin
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1
LSAN_OPTIONS=suppressions=$vm/lsan.supp:print_suppressions=0
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$vm/ubsan.supp"
pbk_dir=/home/kalvar/.config/kalvar/ras

fail() {
  echo "FAIL: $*"
  exit 1
}
note() { echo "-- $*"; }

# Runs a command as the user, with the user's environment only.
as_user() {
  # shellcheck disable=SC2086
  /usr/bin/setpriv --reuid 1000 --regid 1000 --groups 20,30,1000 env -i $user_env "$@"
}
# The same for "CMD &" only: the background subshell becomes the command, so
# $! is its process.
exec_as_user() {
  # shellcheck disable=SC2086
  exec /usr/bin/setpriv --reuid 1000 --regid 1000 --groups 20,30,1000 env -i $user_env "$@"
}

# Waits up to $1 seconds (in tenths) for the command after it to succeed.
wait_for() {
  tenths=$(($1 * 10))
  shift
  while [ "$tenths" -gt 0 ]; do
    "$@" && return 0
    sleep 0.1
    tenths=$((tenths - 1))
  done
  return 1
}

# The live pppds of the user (the far ends' pppds run as root).
count_client_pppd() {
  k=0
  for s in /proc/[0-9]*/status; do
    name="" state="" uid=""
    while read -r key a _; do
      case "$key" in
        Name:) name=$a ;;
        State:) state=$a ;;
        Uid:) uid=$a && break ;;
      esac
    done 2>/dev/null <"$s"
    [ "$name" = pppd ] && [ "$state" != Z ] && [ "$uid" = 1000 ] && k=$((k + 1))
  done
  echo "$k"
}
client_pppd_running() { [ "$(count_client_pppd)" -gt 0 ]; }
ppp_links() {
  for iface in /sys/class/net/ppp*; do
    [ -e "$iface" ] && echo "${iface##*/}"
  done
}
no_ppp_link() { [ -z "$(ppp_links)" ]; }
no_pppd() { ! client_pppd_running; }

# The fake modem INDEX on /dev/ttyMINDEX, answering again after each call
# (like a modem's port, the pty is new for each call); $work/modemINDEX.ready
# holds the pid of the socat that serves the current one.
start_modem() {
  (
    while :; do
      rm -f "$work/modem$1.ready"
      socat "PTY,link=/dev/ttyM$1,raw,echo=0,group=dialout,perm=0660" \
        "EXEC:$vm/fakemodem.sh $1,pty,raw,echo=0,setsid,ctty" 2>>"$work/modem$1.log" &
      spid=$!
      wait_for 10 test -e "/dev/ttyM$1" && echo "$spid" >"$work/modem$1.ready"
      wait "$spid"
      sleep 0.2
    done
  ) &
  wait_for 10 test -s "$work/modem$1.ready" || fail "fake modem $1 did not come up"
}
# The socat serving the fake modem INDEX now: taken before a dial, it tells
# modem_answers_again which call to wait out.
modem_call() { cat "$work/modem$1.ready" 2>/dev/null; }
# Waits until the fake modem INDEX has finished the call CALL and answers anew.
modem_answers_again() {
  old=$2
  wait_for 20 sh -c "[ -s $work/modem$1.ready ] && [ \"\$(cat $work/modem$1.ready)\" != '$old' ]" ||
    fail "fake modem $1 did not answer again"
}

# veth0 here, veth1 in the namespace "pppoe"; with "server" a PPPoE server
# there, whose pppd takes the options file $2 (default: the VM's own).
start_pppoe() {
  /usr/sbin/ip netns add pppoe || fail "no network namespace"
  /usr/sbin/ip link add veth0 type veth peer name veth1 netns pppoe || fail "no veth pair"
  /usr/sbin/ip link set veth0 up
  /usr/sbin/ip netns exec pppoe /usr/sbin/ip link set lo up
  /usr/sbin/ip netns exec pppoe /usr/sbin/ip link set veth1 up
  if [ "${1:-}" = server ]; then
    /usr/sbin/ip netns exec pppoe pppoe-server -I veth1 -L 10.1.0.1 -R 10.1.0.10 -N 4 \
      -X /run/pppoe-server.pid -O "${2:-/etc/ppp/pppoe-server-options}" 2>>"$work/pppoe-server.log" ||
      fail "pppoe-server did not start"
  fi
}

# The service on real lines with these [devices] lines, as the user.
start_rasd() {
  as_user mkdir -p "$pbk_dir"
  {
    echo "[service]"
    echo "lines=real"
    echo "[devices]"
    for d in "$@"; do echo "$d"; done
    echo "[real]"
    echo "echo_interval=1"
    echo "echo_failure=3"
    echo "${rasd_real:-}"
  } >"$work/rasd.conf"
  chmod 644 "$work/rasd.conf"
  exec_as_user kalvar-rasd --config "$work/rasd.conf" >>"$work/rasd.log" 2>&1 &
  wait_for 20 test -S /run/user/1000/kalvar/rasd.sock || fail "kalvar-rasd did not start (see rasd.log)"
}

# A phone-book entry: NAME TYPE DEVICE NUMBER [LINKS].
entry() { as_user kalvar-vm-probe entry "$@" || fail "could not write the entry $1"; }

# rasdial as the user; its output in $out, its status in $rc.
rasdial_run() {
  out=$(as_user rasdial "$@" 2>&1)
  rc=$?
  echo "rasdial $*: status $rc"
  echo "$out"
}

# The states the probe saw, in order, as "S S S".
states_of() { grep '^state ' "$1" | cut -d' ' -f2 | tr '\n' ' ' | sed 's/ $//'; }

# Hangs up ENTRY and checks that the link left nothing behind.
hang_up_clean() {
  rasdial_run "$1" /DISCONNECT
  [ "$rc" = 0 ] || fail "hang-up of $1 failed"
  left_nothing
}
# No pppd, interface, lock file or connection is left of the links.
left_nothing() {
  wait_for 15 no_pppd || fail "a pppd is still running after the hang-up"
  wait_for 5 no_ppp_link || fail "ppp interface left after the hang-up: $(ppp_links)"
  ls /var/lock/LCK..* >/dev/null 2>&1 && fail "lock file left: $(ls /var/lock)"
  rasdial_run
  echo "$out" | grep -q "Keine Verbindungen" || fail "the service still lists a connection"
}

# A dial of NUMBER on Modem1 that must fail with CODE and leave nothing behind.
expect_dial_error() {
  start_modem 0
  start_rasd "Modem1=modem,1,/dev/ttyM0"
  entry Netz modem Modem1 "$1"
  call=$(modem_call 0)
  rasdial_run Netz demo "${3:-geheim}"
  [ "$rc" = 1 ] || fail "the dial did not fail (status $rc)"
  echo "$out" | grep -q "Fehler $2:" || fail "expected error $2"
  wait_for 15 no_pppd || fail "a pppd is still running after the failed dial"
  ls /var/lock/LCK..* >/dev/null 2>&1 && fail "lock file left: $(ls /var/lock)"
  no_ppp_link || fail "ppp interface left: $(ppp_links)"
}

# Dials ENTRY through the probe (WAIT_DROP seconds after the connect) and
# checks the state sequence of a single link.
probe_dial() {
  as_user kalvar-vm-probe dial "$1" demo geheim "${2:-0}" >"$work/probe.out" 2>&1
  prc=$?
  cat "$work/probe.out"
  [ "$prc" = 0 ] || fail "the dial of $1 failed (probe status $prc)"
}

# --- the VM's plumbing: Debian's pppd as the user, without the service -------

case_plain_pppd_modem() {
  start_modem 0
  cat >/etc/ppp/peers/vm-plain <<EOF
noauth
connect "/usr/sbin/chat -s -v -f $work/plain.chat"
EOF
  chown root:dip /etc/ppp/peers/vm-plain
  chmod 640 /etc/ppp/peers/vm-plain
  printf '%s\n' "ABORT BUSY" "TIMEOUT 10" "'' ATZ" "OK ATX3DT0191101" "CONNECT \\c" >"$work/plain.chat"
  chmod 644 "$work/plain.chat"
  exec_as_user pppd call vm-plain /dev/ttyM0 115200 nodetach local user demo password geheim \
    noipv6 logfd 2 >"$work/pppd.log" 2>&1 &
  pid=$!
  wait_for 30 sh -c '/usr/sbin/ip -4 addr show dev ppp0 2>/dev/null | grep -q "inet 10.0.0.2 peer 10.0.0.1"' ||
    fail "the link did not come up with 10.0.0.2 / 10.0.0.1"
  ping -c 2 -W 5 10.0.0.1 || fail "no answer from the far end"
  rx=$(cat /sys/class/net/ppp0/statistics/rx_bytes)
  [ "$rx" -gt 0 ] || fail "no bytes received"
  kill -TERM "$pid"
  wait "$pid"
  st=$?
  [ "$st" = 5 ] || fail "pppd ended with $st after SIGTERM, not 5"
  wait_for 5 no_ppp_link || fail "ppp0 stayed"
}

# --- dialling through the service ---------------------------------------------

# A dial of NUMBER on Modem1: every state in order, the addresses, counters
# that grow with traffic, and a hang-up that leaves nothing behind.
check_connect() {
  start_modem 0
  start_rasd "Modem1=modem,1,/dev/ttyM0"
  entry Netz modem Modem1 "$1"
  probe_dial Netz
  st=$(states_of "$work/probe.out")
  [ "$st" = "0 1 2 3 4 5 14 18 8192" ] || fail "states $st"
  grep -q '^state .* error [1-9]' "$work/probe.out" && fail "an error before the connect"
  as_user kalvar-vm-probe info >"$work/info1" 2>&1
  cat "$work/info1"
  grep -q "^conn [0-9]* Netz Modem1 state 8192 error 0 ip 10.0.0.2 10.0.0.1 " "$work/info1" ||
    fail "not connected with 10.0.0.2 / 10.0.0.1"
  ping -c 3 -W 5 10.0.0.1 || fail "no answer from the far end"
  as_user kalvar-vm-probe info >"$work/info2" 2>&1
  cat "$work/info2"
  read -r _ _ _ _ _ _ _ _ _ _ _ _ s1 _ r1 <"$work/info1"
  read -r _ _ _ _ _ _ _ _ _ _ _ _ s2 _ r2 <"$work/info2"
  [ "$s2" -gt "$s1" ] || fail "bytes sent did not grow ($s1 -> $s2)"
  [ "$r2" -gt "$r1" ] || fail "bytes received did not grow ($r1 -> $r2)"
  hang_up_clean Netz
}
case_connect_pap() { check_connect 0191101; }
case_connect_chap() { check_connect 0191102; }

case_wrong_password() {
  # PAP and CHAP: one dial each, both refused.
  expect_dial_error 0191101 691 falsch
  expect_dial_error_again 0191102 691 falsch
}
# A further dial of the same case, with the modem and service already there.
expect_dial_error_again() {
  modem_answers_again 0 "$call"
  entry Netz modem Modem1 "$1"
  rasdial_run Netz demo "$3"
  [ "$rc" = 1 ] || fail "the dial of $1 did not fail (status $rc)"
  echo "$out" | grep -q "Fehler $2:" || fail "expected error $2 for $1"
  wait_for 15 no_pppd || fail "a pppd is still running after the failed dial"
}

case_busy() { expect_dial_error 0191103 676; }
case_no_dialtone() { expect_dial_error 0191104 680; }
case_no_answer() { expect_dial_error 0191105 678; }
# A modem that never answers the dial: chat's wait for CONNECT ends it.
case_modem_silent() {
  rasd_real=answer_timeout=4
  expect_dial_error 0191107 678
}

case_no_pppoe_server() {
  start_pppoe
  start_rasd "DSL=pppoe,1,veth0"
  entry DSL pppoe DSL ""
  rasdial_run DSL demo geheim
  [ "$rc" = 1 ] || fail "the dial did not fail (status $rc)"
  echo "$out" | grep -q "Fehler 678:" || fail "expected error 678"
  wait_for 15 no_pppd || fail "a pppd is still running after the failed dial"
}

case_pppoe_connect() {
  start_pppoe server
  start_rasd "DSL=pppoe,1,veth0"
  entry DSL pppoe DSL ""
  probe_dial DSL
  as_user kalvar-vm-probe info >"$work/info" 2>&1
  cat "$work/info"
  grep -q " DSL DSL state 8192 error 0 ip 10.1.0.1[0-9] 10.1.0.1 " "$work/info" ||
    fail "not connected with an address from the PPPoE server"
  ping -c 1 -W 5 10.1.0.1 || fail "no answer from the PPPoE server"
  hang_up_clean DSL
}

# After the connect the far end ends the link (LCP terminate): the client
# hears of a dropped line, and the connection waits for its hang-up.
case_peer_hangup() {
  start_modem 0
  start_rasd "Modem1=modem,1,/dev/ttyM0"
  entry Netz modem Modem1 0191108
  probe_dial Netz 40
  grep -q "^dropped 629$" "$work/probe.out" || fail "no dropped line (629) reached the client"
  grep -q "^state 8193 sub [0-9]* error 629$" "$work/probe.out" || fail "no disconnected state with the error"
  grep -q "^after-drop state 8193 error 629$" "$work/probe.out" || fail "the dropped connection did not wait for its hang-up"
  grep -q "^hangup 0$" "$work/probe.out" || fail "the hang-up of the dropped connection failed"
  left_nothing
}

# After the connect the far end falls silent: the LCP echoes notice it
# within seconds, far sooner than pppd's defaults would.
case_silent_link() {
  start_modem 0
  start_rasd "Modem1=modem,1,/dev/ttyM0"
  entry Netz modem Modem1 0191109
  probe_dial Netz 30
  grep -q "^dropped [1-9]" "$work/probe.out" || fail "the silent link was not reported as dropped"
  grep -q "^after-drop state 8193 error [1-9]" "$work/probe.out" ||
    fail "the dropped connection did not wait for its hang-up"
  grep -q "^hangup 0$" "$work/probe.out" || fail "the hang-up of the dropped connection failed"
  left_nothing
}

case_hangup_cleanup() {
  start_modem 0
  start_rasd "Modem1=modem,1,/dev/ttyM0"
  entry Netz modem Modem1 0191101
  call=$(modem_call 0)
  rasdial_run Netz demo geheim
  [ "$rc" = 0 ] || fail "the dial failed"
  # What the hang-up must remove is there while connected.
  client_pppd_running || fail "no pppd while connected"
  [ -n "$(ppp_links)" ] || fail "no ppp interface while connected"
  ls /var/lock/LCK..ttyM0 >/dev/null 2>&1 || note "no lock file while connected: $(ls /var/lock)"
  hang_up_clean Netz
  # The port is free again: a second dial on it works.
  modem_answers_again 0 "$call"
  rasdial_run Netz demo geheim
  [ "$rc" = 0 ] || fail "the port was not free after the hang-up"
  hang_up_clean Netz
}

case_isdn_bundle() {
  /usr/sbin/ip netns add bundle || fail "no network namespace"
  start_modem 0
  start_modem 1
  start_rasd "ISDN=isdn,2,/dev/ttyM0,/dev/ttyM1"
  entry Bund isdn ISDN 0191110 2
  probe_dial Bund
  grep -q "^state 22 sub 2 error 0" "$work/probe.out" || fail "the second channel did not connect"
  grep -q "dial 0191110" "$work/modem0.log" || fail "channel 1 did not dial"
  grep -q "dial 0191110" "$work/modem1.log" || fail "channel 2 did not dial"
  [ "$(count_client_pppd)" = 2 ] || fail "not one pppd per channel: $(count_client_pppd)"
  [ "$(ppp_links | wc -l)" = 1 ] || fail "the channels are not one bundle: $(ppp_links)"
  ping -c 2 -W 5 10.0.0.1 || fail "no answer over the bundle"
  hang_up_clean Bund
}

case_two_devices() {
  start_modem 0
  start_modem 1
  start_rasd "Modem1=modem,1,/dev/ttyM0" "Modem2=modem,1,/dev/ttyM1"
  entry Eins modem Modem1 0191101
  entry Zwei modem Modem2 0191101
  exec_as_user rasdial Eins demo geheim >"$work/eins.out" 2>&1 &
  p1=$!
  exec_as_user rasdial Zwei demo geheim >"$work/zwei.out" 2>&1 &
  p2=$!
  wait "$p1"
  r1=$?
  wait "$p2"
  r2=$?
  cat "$work/eins.out" "$work/zwei.out"
  if [ "$r1" != 0 ] || [ "$r2" != 0 ]; then fail "the dials ended with $r1 and $r2"; fi
  as_user kalvar-vm-probe info >"$work/info" 2>&1
  cat "$work/info"
  grep -q " Eins Modem1 state 8192 error 0 ip 10.0.0.2 10.0.0.1 " "$work/info" || fail "Eins is not up"
  grep -q " Zwei Modem2 state 8192 error 0 ip 10.0.1.2 10.0.1.1 " "$work/info" || fail "Zwei is not up"
  ping -c 1 -W 5 10.0.0.1 || fail "no answer on the first link"
  ping -c 1 -W 5 10.0.1.1 || fail "no answer on the second link"
  rasdial_run Eins /DISCONNECT
  [ "$rc" = 0 ] || fail "hang-up of Eins failed"
  # The other link stays.
  sleep 1
  as_user kalvar-vm-probe info >"$work/info" 2>&1
  grep -q " Zwei Modem2 state 8192 " "$work/info" || fail "hanging up Eins took Zwei down"
  hang_up_clean Zwei
}

# --- the engine's RAS connector on these lines ----------------------------------

# Dials through the engine's RAS connector as the program does (kalvar-vm-
# engine-probe; its program folder holds the hook library that the engine's
# entry names): KIND DEVICE PASSWORD NUMBER [WAIT_DROP]. Its output in
# $work/engine.out.
engine_dial() {
  as_user mkdir -p /home/kalvar/prog
  as_user cp /opt/kalvar/bin/libHooklib.so /home/kalvar/prog/
  as_user env KALVAR_PROGRAM_DIR=/home/kalvar/prog/ kalvar-vm-engine-probe "$1" "$2" demo "$3" "$4" \
    ${5:+"$5"} >"$work/engine.out" 2>&1
  erc=$?
  cat "$work/engine.out"
  [ "$erc" = 0 ] || fail "the engine's dial ended with status $erc"
}
# The values of the probe's lines KEY, one line, in order.
engine_seq() { grep "^$1 " "$work/engine.out" | cut -d' ' -f2 | tr '\n' ' ' | sed 's/ $//'; }
engine_line() { grep "^$1 " "$work/engine.out" | head -n 1 | cut -d' ' -f2-; }

# A connect through the engine: every RAS state in order, the connection
# states the controller gets, the addresses, the dial-in timings, what the
# service keeps of the link, counters that grow, and a hang-up that leaves
# nothing behind. KIND DEVICE NUMBER LOCAL PEER SPEED (LOCAL a pattern).
check_engine_connect() {
  engine_dial "$1" "$2" geheim "$3"
  [ "$(engine_seq ras)" = "0 1 2 3 4 5 14 18 8192" ] || fail "RAS states $(engine_seq ras)"
  [ "$(engine_line result)" = "2 error " ] || fail "not connected: $(engine_line result)"
  # 5 is sent and 4 posted by the hang-up, so 5 may come first.
  case "$(engine_seq conn)" in
    "0 1 2 4 5" | "0 1 2 5 4") ;;
    *) fail "connection states $(engine_seq conn)" ;;
  esac
  # shellcheck disable=SC2254
  case "$(engine_line ip)" in
    $4" $5") ;;
    *) fail "addresses $(engine_line ip), not $4 $5" ;;
  esac
  engine_line query | grep -q "&type=RAS&ipe=$5&s1=[0-9]*&s2=[0-9]*&s3=[0-9]*&s4=[1-9]" ||
    fail "no dial-in timings: $(engine_line query)"
  [ "$(engine_line speed)" = "$6" ] || fail "link speed $(engine_line speed), not $6"
  [ "$(engine_line dns)" = "192.0.2.53 192.0.2.54" ] || fail "name servers $(engine_line dns)"
  grep -q "^no-traffic" "$work/engine.out" && fail "the counters did not grow with traffic"
  grep "^counters " "$work/engine.out" | {
    read -r _ s1 r1 v1
    read -r _ s2 r2 v2
    [ -z "$v1$v2" ] || fail "the engine got no valid counters"
    [ "$s2" -gt "$s1" ] && [ "$r2" -gt "$r1" ] || fail "counters $s1/$r1 -> $s2/$r2"
  } || exit 1
  [ "$(engine_line hangup)" = 5 ] || fail "the hang-up ended in state $(engine_line hangup)"
  grep -q "^removed" "$work/engine.out" || fail "the connection stayed in the engine's list"
  grep -q "^log DFÜ-Verbindung getrennt (offline)" "$work/engine.out" || fail "no offline line"
  left_nothing
}
case_engine_pap() {
  start_modem 0
  start_rasd "Modem1=modem,1,/dev/ttyM0"
  check_engine_connect modem Modem1 0191101 10.0.0.2 10.0.0.1 115200
}
case_engine_chap() {
  start_modem 0
  start_rasd "Modem1=modem,1,/dev/ttyM0"
  check_engine_connect modem Modem1 0191102 10.0.0.2 10.0.0.1 115200
}
case_engine_pppoe() {
  start_pppoe server
  start_rasd "DSL=pppoe,1,veth0"
  check_engine_connect dsl DSL 1 "10.1.0.1[0-9]" 10.1.0.1 0
}

# The far end refuses the password: the engine's error evaluation gets 691,
# gives the dial up (no alternative allowed) and hangs up itself.
case_engine_wrong_password() {
  start_modem 0
  start_rasd "Modem1=modem,1,/dev/ttyM0"
  engine_dial modem Modem1 falsch 0191101
  engine_line result | grep -q "^[57] error 691 - " || fail "no error 691: $(engine_line result)"
  case "$(engine_seq conn)" in
    "0 1 7 4 5" | "0 1 7 5 4") ;;
    *) fail "connection states $(engine_seq conn)" ;;
  esac
  grep -q "^log Es ist ein Fehler aufgetreten, die Einwahl wird abgebrochen. Fehlermeldung: 691 - " \
    "$work/engine.out" || fail "the evaluation did not give the dial up"
  grep -q "^removed" "$work/engine.out" || fail "the connection stayed in the engine's list"
  left_nothing
}

# The far end ends the link after the connect: the engine hears of it as a
# dropped line (disconnected after connected, without a hang-up of its own,
# which the dialer object does not dial again) and the line is free.
case_engine_peer_hangup() {
  start_modem 0
  start_rasd "Modem1=modem,1,/dev/ttyM0"
  engine_dial modem Modem1 geheim 0191108 40
  [ "$(engine_seq ras)" = "0 1 2 3 4 5 14 18 8192 8193" ] || fail "RAS states $(engine_seq ras)"
  [ "$(engine_seq conn)" = "0 1 2 5" ] || fail "connection states $(engine_seq conn)"
  grep -q "^dropped" "$work/engine.out" || fail "the line did not drop"
  grep -q "^hangup" "$work/engine.out" && fail "the engine did not hang the dropped line up itself"
  grep -q "^removed" "$work/engine.out" || fail "the connection stayed in the engine's list"
  left_nothing
}

# The PPPoE server goes away after the connect (its session ends without an
# LCP terminate): for DSL the engine's evaluation of the dropped line asks for
# another attempt, the state the dialer object dials again on.
case_engine_pppoe_drop() {
  { cat /etc/ppp/pppoe-server-options; echo "ip-up-script /kalvar-vm/gone-up.sh"; } \
    >"$work/pppoe-drop-options"
  start_pppoe server "$work/pppoe-drop-options"
  start_rasd "DSL=pppoe,1,veth0"
  engine_dial dsl DSL geheim 1 40
  [ "$(engine_seq ras)" = "0 1 2 3 4 5 14 18 8192 8193" ] || fail "RAS states $(engine_seq ras)"
  # Then the probe's hang-up (4, 5) or the connector's check (5) ends it.
  case "$(engine_seq conn)" in
    "0 1 2 5 6" | "0 1 2 5 6 "*) ;;
    *) fail "connection states $(engine_seq conn)" ;;
  esac
  grep -q "^log Einwahl nicht erfolgreich, wird wiederholt. .*(Systemmeldung: 619)" \
    "$work/engine.out" || fail "the evaluation did not ask for another attempt"
  grep -q "^removed" "$work/engine.out" || fail "the connection stayed in the engine's list"
  left_nothing
}

# --- not a test ----------------------------------------------------------------

# The benchmark of a dial and hang-up through the service against pppd by
# hand on the same modem (scripts/vm/bench-vm.sh adds ppp_vm_bench to the
# image); not among the tests' cases.
case_bench() {
  command -v ppp_vm_bench >/dev/null || fail "no ppp_vm_bench in the image (run scripts/vm/bench-vm.sh)"
  start_modem 0
  start_rasd "Modem1=modem,1,/dev/ttyM0"
  as_user ppp_vm_bench --rasd-config="$work/rasd.conf" --modem-ready="$work/modem0.ready" ||
    fail "the benchmark failed"
}

name=${1:-}
case "$name" in
  "" | *[!a-z_0-9]*) fail "no such case: '$name'" ;;
esac
command -v "case_$name" >/dev/null 2>&1 || fail "no such case: $name"
# pppd's own messages go to syslog: kept with the case's output.
syslogd -n -O "$work/syslog.log" &
wait_for 5 test -S /dev/log || note "no syslog"
"case_$name"
echo "PASS: $name"
