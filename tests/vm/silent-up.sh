#!/bin/sh
# The ip-up script of the far end that goes silent: once the link is up it
# stops its own pppd, so the client's LCP echo requests go unanswered while
# the line itself stays.
pid=${PPPD_PID:-$PPID}
(
  sleep 1
  kill -STOP "$pid"
) </dev/null >/dev/null 2>&1 &
