#!/usr/bin/env bash
# The test host refuses arguments nested deeper than the JSON limit with a clear message, before
# copying them (a copy recurses once per level and ran out of stack at ten thousand levels).
set -uo pipefail
host=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# 50,000 levels: as deep as one command-line argument can carry.
deep=$(printf '%*s' 50000 '' | tr ' ' '[')$(printf '%*s' 50000 '' | tr ' ' ']')
output=$("$host" call workspace_save "{\"workspace\":$deep}" --data-dir "$work" 2>&1)
status=$?
if [[ $status != 2 ]] || ! grep -q "recursion limit exceeded" <<<"$output"; then
  echo "status $status: ${output:0:300}"
  exit 1
fi
[[ ! -e $work/parcelory ]] || { echo "the refused call opened the database"; exit 1; }
echo "refused: ${output:0:200}"
