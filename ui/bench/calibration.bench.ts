// @vitest-environment node
// AI calibration benchmark: merging the answers of a calibration run of 2,000 records into the
// workbench's 2,000 records, each row changing the recipient, the remark and the detail address.
// Run with `cd ui && npx vitest bench --run bench/calibration.bench.ts`.
// Target: the merge under 30 ms. Anchor: copying the 2,000 records once, the least a merge does.
import { bench, describe } from "vitest";
import { mergeCalibration } from "../capture/ai_calibration";
import { parse_order_text } from "../capture/message_parser";
import { order_paste } from "./capture_fixture";

const records = parse_order_text(order_paste(1000), undefined, { oneBoxPerRow: false })
  .concat(parse_order_text(order_paste(1000), undefined, { oneBoxPerRow: false }))
  .slice(0, 2000)
  .map((record, i) => ({ ...record, id: `r${i}` }));
const snapshot = new Map(records.map((record) => [record.id, record]));
const ids = records.map((record) => record.id);
const rows = records.map((record) => ({
  record_id: record.id,
  recipient_name: `${record.recipient_name}先生`,
  remark: "AI 核对：按原文送货",
  detail_address: `${record.detail_address}（东门）`,
  phone: record.phone,
  reason: "原文写明送货要求",
  confidence: 0.9,
}));

describe(`merge a calibration of ${records.length} records`, () => {
  bench(
    "anchor: copy every record",
    () => {
      records.map((record) => ({ ...record }));
    },
    { iterations: 30, warmupIterations: 3 },
  );
  bench(
    "mergeCalibration",
    () => {
      mergeCalibration(records, snapshot, rows, ids, { lockQuantity: true });
    },
    { iterations: 30, warmupIterations: 3 },
  );
});
