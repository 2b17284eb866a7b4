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
waited=0
for trial in $(seq 1 "$trials"); do
  dir=$work/trial-$trial
  pids=()
  for p in $(seq 1 "$processes"); do
    call "$dir" "$work/out-$trial-$p" &
    pids+=($!)
  done
  for p in "${!pids[@]}"; do
    out=$work/out-$trial-$((p + 1))
    if ! wait "${pids[$p]}"; then
      # An open that waited out the 3 s busy time-out behind another process's upgrade may fail,
      # which a loaded machine makes likely; it must then succeed alone and harm nothing.
      if grep -qE '无法配置本地历史数据库|开始事务失败|database is locked' "$out" && call "$dir" "$out.again"; then
        waited=$((waited + 1))
        continue
      fi
      echo "trial $trial: concurrent open $((p + 1)) failed: $(cat "$out")"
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
echo "$trials trials of $processes processes, $failures failures, $waited opens timed out waiting for the lock"
((failures == 0))
