#!/usr/bin/env bash
# The run command's check (bash scripts/run.sh --check runs it on a virtual
# display, with the demo's peers running and its environment set):
#
#   check.sh PROGRAM-FOLDER [ARGUMENTS]
#
# Starts Kalvar from the program folder with a new registry store (arguments
# go to the program) and follows it as a new user meets it: the system
# configuration wizard and the sign-up wizard, driven by their automatic
# "Weiter" message (posted with kalvar-post from $KALVAR_CHECK_TOOLS), the
# device chosen and the account "demo" / "geheim" typed on the keyboard, a
# picture of each page they pass ("wizard-NN.png" in check/); then the main
# window, "Verbinden", the connect, a picture of the main window connected
# ("kalvar-connected.png" in the program folder), "Trennen", the quit button.
# It reads what the program writes into "Dialing.log" and what rasdial lists
# of the dial-up networking service.
# An installed Kalvar: KALVAR_CHECK_PROGRAMS names the folder of kalvar and
# rasdial, KALVAR_CHECK_LOG its "Dialing.log"; the pictures still go to the
# folder given.
# Prints each step it saw; exits 1 when a step is missing (each wait ends
# after KALVAR_CHECK_TIMEOUT seconds, 60 by default), and then leaves a picture
# of the whole screen ("kalvar-check-failed.png").
set -uo pipefail
export LC_ALL=C
demo=$1
shift
timeout=${KALVAR_CHECK_TIMEOUT:-60}
programs=${KALVAR_CHECK_PROGRAMS:-$demo}
log=${KALVAR_CHECK_LOG:-$demo/Dialing.log}
entry="Kalvar-Internet"

# The main window: frameless, 440 x 250, its buttons at window coordinates.
main_title="Norlit Kalvar"
main_width=440
main_height=250
connect_x=$((24 + 56 / 2)) connect_y=$((40 + 34 / 2))  # "Verbinden" (ISDN layout)
hangup_x=$((24 + 56 / 2)) hangup_y=$((81 + 34 / 2))  # "Trennen" (ISDN layout)
# The wizards: window titles and the classes of the windows that take their
# automatic "Weiter" (WM_DIALER_AUTONEXT).
config_title="Norlit Kalvar - Systemeinstellungen"
config_class=TKVSysConfigWizard
signup_title="Norlit Kalvar - Anmeldung"
signup_class=TKVAnmeldeWizard
auto_next=0x6543
post="${KALVAR_CHECK_TOOLS:-$demo}/kalvar-post"
quit_x=$((424 + 13 / 2)) quit_y=$((4 + 13 / 2))      # "EndeBtn"

steps=("Kalvar gestartet" "Systemeinstellungen" "Einwahltest" "Anmeldung" "Zugangsdaten"
  "Hauptfenster" "wählt" "verbunden" "Bild gespeichert" "getrennt" "beendet")
seen=0
step_ok() {
  printf '  ok      %s\n' "$*"
  seen=$((seen + 1))
}
step_missing() { printf '  FEHLT   %s\n' "$*"; }

# Only what this run writes counts: the log from its size at the start on
# (or at the last step that moved the mark).
offset=$(stat -c %s "$log" 2>/dev/null || echo 0)
new_log() {
  local size
  size=$(stat -c %s "$log" 2>/dev/null || echo 0)
  if [ "$size" -lt "$offset" ]; then offset=0; fi
  tail -c +"$((offset + 1))" "$log" 2>/dev/null
}
log_has() { new_log | grep -E -q -- "$1"; }

# Waits until the command succeeds; false after the time-out.
wait_for() {
  local until=$((SECONDS + timeout))
  while [ "$SECONDS" -lt "$until" ]; do
    if "$@"; then return 0; fi
    if [ -n "$kalvar_pid" ] && ! kill -0 "$kalvar_pid" 2>/dev/null; then
      "$@"
      return
    fi
    sleep 0.25
  done
  "$@"
}

# The connection of the program's entry, as another program sees it.
entry_connected() { "$programs/rasdial" 2>/dev/null | awk -F '\t' -v e="$entry" '$1 == e { f = 1 } END { exit !f }'; }
entry_gone() { "$programs/rasdial" >/dev/null 2>&1 && ! entry_connected; }

main_window=""
find_main_window() {
  local w geometry
  for w in $(xdotool search --onlyvisible --name "^$main_title\$" 2>/dev/null); do
    geometry=$(xdotool getwindowgeometry --shell "$w" 2>/dev/null) || continue
    if grep -q "^WIDTH=$main_width\$" <<<"$geometry" && grep -q "^HEIGHT=$main_height\$" <<<"$geometry"; then
      main_window=$w
      return 0
    fi
  done
  return 1
}

# An X window (or the root window) as PNG; false when nothing was written.
save_picture() {
  local file=$1
  shift
  xwd -silent "$@" 2>/dev/null | xwdtopnm 2>/dev/null | pnmtopng >"$file.part" 2>/dev/null
  if [ -s "$file.part" ] && [ "$(head -c 4 "$file.part" | tail -c 3)" = "PNG" ]; then
    mv "$file.part" "$file"
    return 0
  fi
  rm -f "$file.part"
  return 1
}

click_at() { xdotool mousemove --window "$main_window" "$1" "$2" click 1 >/dev/null 2>&1; }

# A wizard: its window, the picture it shows now (raw, for comparison), and
# the pictures saved of its pages.
wizard=""
shown=""
pictures=0
find_window() {
  wizard=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1)
  [ -n "$wizard" ]
}
window_gone() { [ -z "$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null)" ]; }
picture_now() { xwd -silent -id "$wizard" 2>/dev/null >"$1"; }
# Waits until the wizard shows something new, then until it settles (a
# blinking cursor never does: then after 2 s), and saves it as the next page.
next_picture() {
  local now="$work/now.xwd" next="$work/next.xwd" i
  picture_now "$now"
  if ! wait_for picture_changed "$now"; then return 1; fi
  for i in $(seq 10); do
    sleep 0.2
    picture_now "$next"
    if cmp -s "$now" "$next"; then break; fi
    mv "$next" "$now"
  done
  cp "$now" "$shown"
  pictures=$((pictures + 1))
  save_picture "$demo/check/$(printf 'wizard-%02d.png' "$pictures")" -id "$wizard"
}
picture_changed() {
  picture_now "$1"
  [ -s "$1" ] && ! cmp -s "$1" "$shown"
}
# The automatic "Weiter" to a wizard's window.
weiter() { "$post" "$1" "$auto_next" >/dev/null 2>&1; }
key_to_wizard() { xdotool windowfocus --sync "$wizard" key "$@" >/dev/null 2>&1; }
# A box the program asks while a wizard runs gets its default answer.
answer_boxes() {
  local w
  for w in $(xdotool search --onlyvisible --name "^$main_title\$" 2>/dev/null); do
    if [ "$w" != "$main_window" ]; then xdotool windowfocus --sync "$w" key Return >/dev/null 2>&1; fi
  done
}
# "Weiter" until the wizard's window is gone (a busy step ignores it).
weiter_until_gone() {
  local class=$1 title=$2 until=$((SECONDS + timeout))
  while [ "$SECONDS" -lt "$until" ]; do
    if window_gone "$title"; then return 0; fi
    if program_ended; then return 1; fi
    answer_boxes
    weiter "$class"
    sleep 0.5
  done
  window_gone "$title"
}

program_ended() { ! kill -0 "$kalvar_pid" 2>/dev/null; }

rm -f "$demo/kalvar-connected.png" "$demo/kalvar-check-failed.png"
# Raw pictures for comparison, beside the check's store.
work="$demo/check/pictures.tmp"
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
echo "Check of the demo (each wait at most $timeout s):"
# Its own output (Qt's notes among it) goes beside the check's store.
output="$demo/check/program-output.txt"
QT_QPA_PLATFORM=xcb "$programs/kalvar" "$@" >"$output" 2>&1 &
kalvar_pid=$!

# Each step runs only when the one before was seen; the rest count as missing.
run_steps() {
  sleep 2
  if program_ended; then
    step_missing "Kalvar gestartet (ended at once)"
    return
  fi
  step_ok "Kalvar gestartet (PID $kalvar_pid)"

  # The system configuration wizard: welcome, the connection kind (ISDN is
  # preselected), the device (the list has the keyboard: the first ISDN
  # device), no outside line, no preselection, the dial test.
  if ! wait_for find_window "$config_title"; then
    step_missing "Systemeinstellungen (no window \"$config_title\")"
    return
  fi
  shown="$work/shown.xwd"
  : >"$shown"
  next_picture
  weiter "$config_class" && next_picture && weiter "$config_class" && next_picture &&
    key_to_wizard Down && next_picture
  local i
  for i in 1 2 3; do weiter "$config_class" && next_picture; done
  step_ok "Systemeinstellungen: ISDN, Gerät gewählt, keine Telefonanlage ($pictures pictures in check/)"
  weiter "$config_class"
  if ! wait_for log_has 'Einwahltest (erfolgreich|gescheitert)' || log_has 'Einwahltest gescheitert'; then
    step_missing "Einwahltest (no successful dial test in Dialing.log)"
    return
  fi
  next_picture
  if ! weiter_until_gone "$config_class" "$config_title"; then
    step_missing "Einwahltest (the wizard did not end)"
    return
  fi
  step_ok "Einwahltest erfolgreich, Systemeinstellungen gespeichert"

  # The sign-up wizard: welcome, then the account as the provider gave it.
  if ! wait_for find_window "$signup_title"; then
    step_missing "Anmeldung (no window \"$signup_title\")"
    return
  fi
  : >"$shown"
  next_picture
  weiter "$signup_class" && next_picture
  xdotool windowfocus --sync "$wizard" type --delay 20 demo >/dev/null 2>&1
  xdotool key Tab type --delay 20 geheim >/dev/null 2>&1
  next_picture
  step_ok "Anmeldung: Zugangsdaten demo / ****** eingegeben"
  xdotool key Return >/dev/null 2>&1
  if ! wait_for log_has 'Zugangsdaten: Vorgang abgeschlossen'; then
    step_missing "Zugangsdaten (no end of the access data check in Dialing.log)"
    return
  fi
  next_picture
  if ! log_has 'Zugangsdaten best.{1,2}tigt' || ! weiter_until_gone "$signup_class" "$signup_title"; then
    step_missing "Zugangsdaten (not confirmed, or the wizard did not end)"
    return
  fi
  step_ok "Zugangsdaten bestätigt: $(new_log | grep -E -a -o 'Zugangsdaten best.{1,2}tigt.*' | tail -n 1 | tr -d '\r')"

  if ! wait_for find_main_window; then
    step_missing "Hauptfenster (no visible window \"$main_title\" of ${main_width}x$main_height)"
    return
  fi
  step_ok "Hauptfenster (X window $main_window)"

  # Kalvar dials at start only when the user asks for it in the options.
  click_at "$connect_x" "$connect_y"

  if ! wait_for log_has 'Benutzer .* \(Tarif [^)]*\) w.{1,2}hlt Nummer '; then
    step_missing "wählt (no dial in Dialing.log)"
    return
  fi
  step_ok "wählt: $(new_log | grep -E -a -o 'Benutzer .* w.{1,2}hlt Nummer [^ ]*' | tail -n 1)"

  if ! wait_for log_has 'Verbindung aufgebaut \(Online' || ! wait_for entry_connected; then
    step_missing "verbunden (Dialing.log or rasdial shows no connection of $entry)"
    return
  fi
  step_ok "verbunden: $(new_log | grep -E -a -o 'Verbindung aufgebaut \(Online.*' | tail -n 1 | tr -d '\r')"

  # The rates need three traffic ticks (one a second) before they show.
  sleep 5
  local picture="$demo/kalvar-connected.png"
  if ! save_picture "$picture" -id "$main_window"; then
    step_missing "Bild gespeichert (no picture of window $main_window)"
    return
  fi
  step_ok "Bild gespeichert: $picture"

  # A failed attempt before the connect ends with the same line: from here on.
  offset=$(stat -c %s "$log" 2>/dev/null || echo 0)
  click_at "$hangup_x" "$hangup_y"
  if ! wait_for log_has 'Verbindung getrennt\.' || ! wait_for entry_gone; then
    step_missing "getrennt (after a click on \"Trennen\")"
    return
  fi
  step_ok "getrennt"

  click_at "$quit_x" "$quit_y"
  if ! wait_for program_ended; then
    step_missing "beendet (still running after a click on the quit button)"
    return
  fi
  local rc=0
  wait "$kalvar_pid" || rc=$?
  if ! log_has $'f\\*{43}\r?$'; then
    step_missing "beendet (exit status $rc, but no closing line in Dialing.log)"
    return
  fi
  step_ok "beendet (exit status $rc)"
}

run_steps
for ((i = seen + 1; i < ${#steps[@]}; i++)); do step_missing "${steps[i]} (not reached)"; done
missing=$((${#steps[@]} - seen))
if [ "$missing" -gt 0 ] || ! program_ended; then
  echo "What the screen showed:"
  for w in $(xdotool search --onlyvisible --name . 2>/dev/null); do
    echo "  window $w: \"$(xdotool getwindowname "$w" 2>/dev/null)\""
  done
  if save_picture "$demo/kalvar-check-failed.png" -root; then
    echo "  picture: $demo/kalvar-check-failed.png"
  fi
  echo "What Dialing.log got:"
  new_log | tail -n 25 | sed 's/^/  /'
  if [ -s "$output" ]; then
    echo "What the program wrote ($output):"
    tail -n 10 "$output" | sed 's/^/  /'
  fi
fi
# The program ends in any case; SIGTERM ends it as cleanly as its tray menu.
if ! program_ended; then
  kill -TERM "$kalvar_pid" 2>/dev/null
  until=$((SECONDS + timeout))
  while ! program_ended && [ "$SECONDS" -lt "$until" ]; do sleep 0.25; done
  kill -KILL "$kalvar_pid" 2>/dev/null
fi
wait "$kalvar_pid" 2>/dev/null
if [ "$missing" -gt 0 ]; then
  echo "Check failed: $missing of ${#steps[@]} steps not seen."
  exit 1
fi
echo "Check passed: all ${#steps[@]} steps seen."
