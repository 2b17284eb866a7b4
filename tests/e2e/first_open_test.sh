#!/usr/bin/env bash
# Starts several test hosts in call mode on one new data directory at the same moment, many times
# over. Every call must answer, and every later open must find the same complete schema: a
# process that came second to the upgrade must never set the schema version back.
set -euo pipefail
host=$1
trials=${2:-20}
processes=${3:-8}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

schema_of() {
  sqlite3 "$1/parcelory/history.db" \
    "PRAGMA user_version; SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name;
     SELECT count(*) FROM history_meta WHERE key = 'database_uuid';"
}

call() { "$host" call workspace_load '{}' --data-dir "$1" >"$2" 2>&1; }

# The schema a single first open leaves.
call "$work/reference" "$work/reference.out" || { cat "$work/reference.out"; exit 1; }
want=$(schema_of "$work/reference")
[[ $(head -1 <<<"$want") == 23 ]] || { echo "reference open did not reach version 23"; exit 1; }

failures=0
for trial in $(seq 1 "$trials"); do
  dir=$work/trial-$trial
  pids=()
  for p in $(seq 1 "$processes"); do
    call "$dir" "$work/out-$trial-$p" &
    pids+=($!)
  done
  for p in "${!pids[@]}"; do
    if ! wait "${pids[$p]}"; then
      echo "trial $trial: concurrent open $((p + 1)) failed: $(cat "$work/out-$trial-$((p + 1))")"
      failures=$((failures + 1))
    fi
  done
  if ! call "$dir" "$work/later-$trial"; then
    echo "trial $trial: later open failed: $(cat "$work/later-$trial")"
    failures=$((failures + 1))
    continue
  fi
  if [[ $(schema_of "$dir") != "$want" ]]; then
    echo "trial $trial: schema differs from a single first open"
    diff <(echo "$want") <(schema_of "$dir") || true
    failures=$((failures + 1))
  fi
done
echo "$trials trials of $processes processes, $failures failures"
((failures == 0))
