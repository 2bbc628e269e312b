# Shell functions the run command and the package check share (sourced).

# Ends a process of ours: SIGTERM, then SIGKILL when it has not ended in 5 s.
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

# A stand-in for a web browser, for a machine that has none: the program's
# system check wants a default browser. It notes each page it is asked to open
# in the file $2. Its folder $1 must have no blanks (xdg-open runs its Exec
# line unquoted); it gets applications/ with the desktop entry and config/
# with a mimeapps.list that registers it as the default browser, for a
# configuration folder (XDG_CONFIG_HOME or one of XDG_CONFIG_DIRS), where
# xdg-settings and xdg-open look for the desktop's choice.
make_browser_standin() {
  local dir=$1 record=$2
  mkdir -p "$dir/applications" "$dir/config"
  cat >"$dir/kalvar-demo-browser" <<EOS
#!/bin/bash
# The demo's stand-in for a web browser: notes each page it is asked to open.
printf '%s\n' "\$1" >>$(printf %q "$record")
EOS
  chmod 0755 "$dir/kalvar-demo-browser"
  cat >"$dir/applications/kalvar-demo-browser.desktop" <<EOS
[Desktop Entry]
Type=Application
Name=Kalvar Demo Browser
Exec=$dir/kalvar-demo-browser %u
NoDisplay=true
MimeType=x-scheme-handler/http;x-scheme-handler/https;text/html;
EOS
  cat >"$dir/config/mimeapps.list" <<EOS
[Default Applications]
x-scheme-handler/http=kalvar-demo-browser.desktop
x-scheme-handler/https=kalvar-demo-browser.desktop
text/html=kalvar-demo-browser.desktop
EOS
}

# Starts the demo's provider server (kalvar-provider $1, its folder $2, the
# dial-in table source $3, its log $4) on free ports of 127.0.0.1 and waits
# until it answers over https. Sets provider_pid, http_port and https_port;
# false with a message when it does not come up.
start_demo_provider() {
  local program=$1 dir=$2 table=$3 logfile=$4 desc
  desc=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  rm -rf "$dir"
  setsid "$program" --config "$desc/provider.conf" --dir "$dir" \
    --http-port 0 --https-port 0 --timetable "$table" >"$logfile" 2>&1 9>&- &
  provider_pid=$!
  for _ in $(seq 200); do
    if [ -f "$dir/ports" ] || ! kill -0 "$provider_pid" 2>/dev/null; then break; fi
    sleep 0.1
  done
  http_port=$(sed -n 's/^http=//p' "$dir/ports" 2>/dev/null || true)
  https_port=$(sed -n 's/^https=//p' "$dir/ports" 2>/dev/null || true)
  if [ -z "$http_port" ] || [ -z "$https_port" ] || [ ! -f "$dir/ca.pem" ]; then
    echo "${0##*/}: kalvar-provider did not start (see $logfile)." >&2
    return 1
  fi
  if ! curl -sSf --max-time 10 --cacert "$dir/ca.pem" \
    "https://127.0.0.1:$https_port/kalvar/servertime" >/dev/null; then
    echo "${0##*/}: kalvar-provider does not answer over https (see $logfile)." >&2
    return 1
  fi
}

# The demo's "Default.ini" with the provider's addresses, on stdout; its CA
# files are taken from the folder $1 when given (else relative to the file).
demo_default_ini() {
  local desc ini
  desc=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  shopt -u patsub_replacement 2>/dev/null || true
  ini=$(<"$desc/Default.ini")
  ini=${ini//@HTTPS@/https://127.0.0.1:$https_port}
  ini=${ini//@HTTP@/http://127.0.0.1:$http_port}
  if [ -n "${1:-}" ]; then
    ini=${ini//=provider\/ca.pem/=$1/ca.pem}
    ini=${ini//=provider\/update-ca.pem/=$1/update-ca.pem}
  fi
  printf '%s\n' "$ini"
}
