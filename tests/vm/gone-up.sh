#!/bin/sh
# The ip-up script of a far end that goes away: once the link is up it kills
# its own pppd outright, so no LCP terminate reaches the client, only the
# end of the session (PPPoE's PADT).
pid=${PPPD_PID:-$PPID}
(
  sleep 2
  kill -KILL "$pid"
) </dev/null >/dev/null 2>&1 &
