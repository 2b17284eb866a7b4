#!/usr/bin/env bash
# The test host reads a call's arguments from standard input when given "-": a workbench of 5,000
# records is far more than one command-line argument can carry. Saved that way, it loads whole.
set -uo pipefail
host=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
node -e '
  const records = [];
  for (let i = 0; i < 5000; i++)
    records.push({ id: `r${i}`, recipientName: `收件人${i}`, detailAddress: "文一西路 100 号".repeat(20) });
  process.stdout.write(JSON.stringify({ workspace: { records, mode: "rule", accumulate: false, updatedAtMs: 1 } }));
' > "$work/arguments.json"
(( $(stat -c %s "$work/arguments.json") > 2000000 )) || { echo "the arguments are too small to need stdin"; exit 1; }

saved=$("$host" call workspace_save - --data-dir "$work/data" < "$work/arguments.json" 2>&1)
[[ $? == 0 && $saved == '{"ok":null}' ]] || { echo "save: ${saved:0:300}"; exit 1; }

"$host" call workspace_load --data-dir "$work/data" > "$work/loaded.json" 2>&1 || { head -c 300 "$work/loaded.json"; exit 1; }
node -e '
  const answer = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
  const records = answer.ok.records;
  if (records.length !== 5000 || records[4999].recipientName !== "收件人4999" || records[0].quantity !== "1") {
    console.log("loaded", JSON.stringify(answer).slice(0, 300));
    process.exit(1);
  }
' "$work/loaded.json" || exit 1
echo "saved and loaded 5,000 records through standard input"
