#!/usr/bin/env bash
# The test display keeps every connection while other clients come and go: short-lived clients
# (a test polling the window tree) leave while a program is connecting, and that program must
# still open the display. Run inside run-in-xvfb.sh.
set -euo pipefail
( for _ in $(seq 1 400); do xwininfo -root >/dev/null 2>&1 || true; done ) &
poller=$!
trap 'kill "$poller" 2>/dev/null || true; wait "$poller" 2>/dev/null || true' EXIT
failed=0
for _ in $(seq 1 200); do
  xdpyinfo >/dev/null 2>&1 || failed=$((failed + 1))
done
if ((failed > 0)); then
  echo "display: $failed of 200 connections failed while other clients came and went" >&2
  exit 1
fi
echo "display: 200 connections opened while other clients came and went"
