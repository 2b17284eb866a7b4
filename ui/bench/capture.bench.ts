// @vitest-environment node
// Capture benchmarks: the first parse after start, single-order throughput, accuracy over the chat
// order corpus, parsing a large paste and re-auditing a workbench's records.
// Run with `cd ui && npx vitest bench --run bench/capture.bench.ts`.
// Targets: the first parse after the page is ready under 300 ms; warm throughput not below 5,000
// single-order parses per second; 1,000 orders (about 100 KB) parse in under 3 s; 2,000 records
// re-audit in under 50 ms.
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { bench, describe } from "vitest";
import { type CorpusCase, format_score, score_corpus } from "../capture/corpus_accuracy";
import { parse_order_text } from "../capture/message_parser";
import { assess_records } from "../capture/quality_audit";
import { order_paste } from "./capture_fixture";

const SINGLE_ORDER = "张伟 13812345678 广东省深圳市南山区科技园科苑路15号 5斤苹果 2箱";

// Measured before anything else parses: the modules are loaded (the page is ready) and the
// division index is not built yet, as on the first paste after start.
const coldStart = performance.now();
parse_order_text(SINGLE_ORDER);
const coldMs = performance.now() - coldStart;

const warmRuns = 2000;
const warmStart = performance.now();
for (let i = 0; i < warmRuns; i++) parse_order_text(SINGLE_ORDER);
const warmPerSecond = warmRuns / ((performance.now() - warmStart) / 1000);

const corpus: CorpusCase[] = JSON.parse(
  readFileSync(fileURLToPath(new URL("../../tests/fixtures/chat_orders.json", import.meta.url)), "utf8"),
);
const score = score_corpus(
  corpus,
  (text) => parse_order_text(text, undefined, { oneBoxPerRow: false }) as unknown as Record<string, unknown>[],
);
console.log(
  `first parse after start ${coldMs.toFixed(0)} ms; warm ${Math.round(warmPerSecond)} single-order parses/s\n` +
    `corpus of ${corpus.length} chat texts:\n${format_score({ ...score, misses: [] })}`,
);

const paste = order_paste(1000);
// A workbench parse run stamps the whole input as every record's source and one batch id.
const records = parse_order_text(paste, undefined, { oneBoxPerRow: false })
  .concat(parse_order_text(order_paste(1000), undefined, { oneBoxPerRow: false }))
  .slice(0, 2000)
  .map((r) => ({ ...r, batch_id: "batch-1", source_text: paste }));

describe("single order", () => {
  bench(
    "parse_order_text of one order",
    () => {
      parse_order_text(SINGLE_ORDER);
    },
    { time: 2000, warmupIterations: 200 },
  );
});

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
