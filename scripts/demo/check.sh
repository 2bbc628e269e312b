#!/usr/bin/env bash
# The run command's check (bash scripts/run.sh --check runs it on a virtual
# display, with the demo's peers running and its environment set):
#
#   check.sh PROGRAM-FOLDER [ARGUMENTS]
#
# Starts Kalvar from the program folder (arguments go to the program) and
# follows it as a user would watch it: the main window appears, the dial
# starts and connects, a picture of the main window connected is saved
# ("kalvar-connected.png" in the program folder), the "Trennen" button hangs
# up, the quit button ends the program. It reads what the program writes into
# "Dialing.log" and what rasdial lists of the dial-up networking service.
# Prints each step it saw; exits 1 when a step is missing (each wait ends
# after KALVAR_CHECK_TIMEOUT seconds, 60 by default), and then leaves a picture
# of the whole screen ("kalvar-check-failed.png").
set -uo pipefail
export LC_ALL=C
demo=$1
shift
timeout=${KALVAR_CHECK_TIMEOUT:-60}
log="$demo/Dialing.log"
entry="Kalvar-Internet"

# The main window: frameless, 440 x 250, its buttons at window coordinates.
main_title="Norlit Kalvar"
main_width=440
main_height=250
hangup_x=$((24 + 56 / 2)) hangup_y=$((81 + 34 / 2))  # "Trennen" (ISDN layout)
quit_x=$((424 + 13 / 2)) quit_y=$((4 + 13 / 2))      # "EndeBtn"

steps=("Kalvar gestartet" "Hauptfenster" "wählt" "verbunden" "Bild gespeichert" "getrennt" "beendet")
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
entry_connected() { "$demo/rasdial" 2>/dev/null | awk -F '\t' -v e="$entry" '$1 == e { f = 1 } END { exit !f }'; }
entry_gone() { "$demo/rasdial" >/dev/null 2>&1 && ! entry_connected; }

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

program_ended() { ! kill -0 "$kalvar_pid" 2>/dev/null; }

rm -f "$demo/kalvar-connected.png" "$demo/kalvar-check-failed.png"
echo "Check of the demo (each wait at most $timeout s):"
# Its own output (Qt's notes among it) goes beside the check's store.
output="$demo/check/program-output.txt"
mkdir -p "$demo/check"
QT_QPA_PLATFORM=xcb "$demo/kalvar" "$@" >"$output" 2>&1 &
kalvar_pid=$!

# Each step runs only when the one before was seen; the rest count as missing.
run_steps() {
  sleep 2
  if program_ended; then
    step_missing "Kalvar gestartet (ended at once)"
    return
  fi
  step_ok "Kalvar gestartet (PID $kalvar_pid)"

  if ! wait_for find_main_window; then
    step_missing "Hauptfenster (no visible window \"$main_title\" of ${main_width}x$main_height)"
    return
  fi
  step_ok "Hauptfenster (X window $main_window)"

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
