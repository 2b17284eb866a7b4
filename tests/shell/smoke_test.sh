#!/usr/bin/env bash
# Starts the real program under Xvfb with a fresh data directory and waits until the window "main"
# shows a rendered page (a screenshot that is not blank) and a command went through the WebKit
# bridge: the application root restores the workspace at start (workspace_load), which creates
# the database file; nothing else creates it, and start-up itself opens no database.
set -euo pipefail
if [[ ${1:-} != --in-display ]]; then
  exec "$(dirname "$0")/run-in-xvfb.sh" --screen 1600x1000x24 "$0" --in-display "$@"
fi
program=$2
work=$(mktemp -d)
# The killed program's web processes may still write into its data directory for a moment, so
# removing it is tried again until they are gone; a leftover never fails the test.
remove_work() {
  for _ in $(seq 1 40); do
    rm -rf "$work" 2>/dev/null && return 0
    sleep 0.25
  done
  rm -rf "$work" || true
}
trap remove_work EXIT

run_in_display() {
  XDG_DATA_HOME="$work/data" "$program" >"$work/out.log" 2>&1 &
  local pid=$!
  local found=1
  for _ in $(seq 1 240); do
    sleep 0.25
    kill -0 "$pid" 2>/dev/null || break
    if xwininfo -root -tree 2>/dev/null | grep -q '"砚舟·寄单匣"'; then
      [[ -f $work/data/com.brenmoor.parcelory/parcelory/history.db ]] || continue
      import -window root -crop 1440x900+0+0 "$work/shot.png" 2>/dev/null || continue
      if (($(convert "$work/shot.png" -format %k info:) >= 3)); then
        found=0
        break
      fi
    fi
  done
  colours=$(convert "$work/shot.png" -format %k info: 2>/dev/null || echo 0)
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  if ((found != 0)); then
    echo "smoke: no rendered page with a command round trip; program output:" >&2
    cat "$work/out.log" >&2
    return 1
  fi
  if ((colours < 3)); then
    echo "smoke: the screenshot is blank ($colours colours)" >&2
    return 1
  fi
  echo "smoke: page rendered in window \"main\" ($colours colours), command round-tripped"
}
run_in_display
