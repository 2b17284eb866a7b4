// Capture benchmarks: parsing a large paste and re-auditing a workbench's records.
// Run with `cd ui && npx vitest bench --run bench/capture.bench.ts`.
// Targets: 1,000 orders (about 100 KB) parse in under 3 s; 2,000 records re-audit in under 50 ms.
import { bench, describe } from "vitest";
import { parse_order_text } from "../capture/message_parser";
import { assess_records } from "../capture/quality_audit";
import { order_paste } from "./capture_fixture";

const paste = order_paste(1000);
// A workbench parse run stamps the whole input as every record's source and one batch id.
const records = parse_order_text(paste, undefined, { oneBoxPerRow: false })
  .concat(parse_order_text(order_paste(1000), undefined, { oneBoxPerRow: false }))
  .slice(0, 2000)
  .map((r) => ({ ...r, batch_id: "batch-1", source_text: paste }));

describe(`parse ${Math.round(new TextEncoder().encode(paste).length / 1024)} KB of 1,000 orders`, () => {
  bench("parse_order_text", () => {
    parse_order_text(paste, undefined, { oneBoxPerRow: false });
  }, { iterations: 5, warmupIterations: 1 });
});

describe(`re-audit ${records.length} records`, () => {
  let tick = 0;
  bench("assess_records after one edit", () => {
    // Every run edits one record, as the workbench does before it audits again.
    tick++;
    records[tick % records.length] = { ...records[tick % records.length], remark: `r${tick}` };
    assess_records(records);
  }, { iterations: 50, warmupIterations: 5 });
});
