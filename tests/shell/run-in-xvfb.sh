#!/usr/bin/env bash
# Runs a command in an Xvfb display of its own: run-in-xvfb.sh [--screen WxHxD] command...
# `xvfb-run -a` takes the lowest free display number; with many displays started and stopped in
# parallel, a server that is shutting down can then unlink the socket of the new server that took
# its number, and the command finds no display. A number drawn from a wide range avoids the reuse.
# The server never resets: by default it resets each time its last client leaves and drops every
# connection still being set up then, so a short-lived client (a test polling the window tree)
# that leaves while the program is connecting would make the program fail to open the display.
set -euo pipefail
screen=1280x1024x24
if [[ ${1:-} == --screen ]]; then
  screen=$2
  shift 2
fi

server=
stop_server() {
  if [[ -n $server ]]; then
    kill "$server" 2>/dev/null || true
    # A signal from the server can end `wait` early; the display is gone only once it is reaped.
    while kill -0 "$server" 2>/dev/null; do wait "$server" 2>/dev/null || true; done
  fi
}
trap stop_server EXIT

for _ in $(seq 1 20); do
  number=$((1000 + RANDOM % 30000))
  [[ -e /tmp/.X$number-lock || -e /tmp/.X11-unix/X$number ]] && continue
  # Xvfb signals its parent with SIGUSR1 once it accepts connections when it starts with the
  # signal ignored; the trap makes `wait` return then, or when the server gives up.
  trap : USR1
  (
    trap '' USR1
    exec Xvfb ":$number" -screen 0 "$screen" -nolisten tcp -noreset >/dev/null 2>&1
  ) &
  server=$!
  wait "$server" || true
  if kill -0 "$server" 2>/dev/null; then
    status=0
    DISPLAY=":$number" "$@" || status=$?
    exit "$status"
  fi
  server=
done
echo "run-in-xvfb: no Xvfb display could be started" >&2
exit 1
