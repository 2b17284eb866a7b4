// @vitest-environment node
// Capture benchmarks: the first parse after start, single-order throughput, accuracy over the chat
// order corpus, parsing a large paste and re-auditing a workbench's records.
// Run with `cd ui && npx vitest bench --run bench/capture.bench.ts`.
// Targets: the first parse after the page is ready under 300 ms; warm throughput not below 5,000
// single-order parses per second; 1,000 orders (about 100 KB) parse in under 3 s; 2,000 records
// re-audit in under 50 ms.
// Anchor: the parser of the git revision PARSER_BASELINE (default: where the branch left main), copied out of git into
// a temporary folder and measured in the same run: first parse, throughput and the records the
// quality audit flags on the corpus, side by side.
// Run with `PARSER_BASELINE=<revision> npx vitest bench --run bench/capture.bench.ts`.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, symlinkSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, bench, describe } from "vitest";
import type { AddressRecord } from "../records/address_record";
import { type CorpusCase, format_score, score_corpus } from "../capture/corpus_accuracy";
import { parse_order_text, type SenderProfile } from "../capture/message_parser";
import { assess_records } from "../capture/quality_audit";
import { order_paste } from "./capture_fixture";

type Parse = typeof parse_order_text;

const SINGLE_ORDER = "张伟 13812345678 广东省深圳市南山区科技园科苑路15号 5斤苹果 2箱";

// The first parse after start: the modules are loaded (the page is ready) and the division index
// is not built yet, as on the first paste after start.
function first_parse_ms(parse: Parse): number {
  const start = performance.now();
  parse(SINGLE_ORDER);
  return performance.now() - start;
}

const repository = fileURLToPath(new URL("../..", import.meta.url));
// By default the commit where this branch left main: the parser before the branch's changes.
function default_baseline(): string {
  try {
    return execFileSync("git", ["-C", repository, "merge-base", "HEAD", "main"], { encoding: "utf8" }).trim().slice(0, 12);
  } catch {
    return "main";
  }
}
const baselineRef = process.env.PARSER_BASELINE ?? default_baseline();

// The baseline's interface sources out of git, beside links to this checkout's generated
// dataset and packages; undefined when the revision cannot be read.
async function load_baseline(): Promise<{ parse: Parse; coldMs: number; cleanup: () => void } | undefined> {
  const folder = mkdtempSync(join(tmpdir(), "parser-baseline-"));
  const cleanup = () => rmSync(folder, { recursive: true, force: true });
  try {
    const copy = 'git -C "$1" archive "$2" ui | tar -x -C "$3"';
    execFileSync("sh", ["-c", copy, "sh", repository, baselineRef, folder], { stdio: "pipe" });
    symlinkSync(join(repository, "ui/generated"), join(folder, "ui/generated"));
    symlinkSync(join(repository, "ui/node_modules"), join(folder, "ui/node_modules"));
    const dataset = await import(/* @vite-ignore */ join(folder, "ui/capture/division_dataset.ts"));
    await dataset.load_division_dataset();
    const parser = await import(/* @vite-ignore */ join(folder, "ui/capture/message_parser.ts"));
    return { parse: parser.parse_order_text as Parse, coldMs: 0, cleanup };
  } catch (error) {
    cleanup();
    console.log(`no baseline parser at ${baselineRef}: ${(error as Error).message}`);
    return undefined;
  }
}
const baseline = await load_baseline();
// Both parsers' modules are loaded and neither has built its division index. The first of the two
// first parses pays for the process's own warm-up as well, so PARSER_FIRST=baseline puts the
// anchor first; compare a run of each order.
const anchorFirst = process.env.PARSER_FIRST === "baseline";
if (anchorFirst && baseline) baseline.coldMs = first_parse_ms(baseline.parse);
const coldMs = first_parse_ms(parse_order_text);
if (!anchorFirst && baseline) baseline.coldMs = first_parse_ms(baseline.parse);

// Several rounds that alternate which parser goes first, so both meet the same machine load: the
// best rate of each and the median of the per-round ratios.
function rate_per_second(parse: Parse, text: string, runs: number): number {
  const start = performance.now();
  for (let i = 0; i < runs; i++) parse(text, undefined, { oneBoxPerRow: false });
  return runs / ((performance.now() - start) / 1000);
}
function side_by_side(text: string, runs: number, rounds = 10): { current: number; baseline: number; ratio: number } {
  let current = 0;
  let anchor = 0;
  const ratios: number[] = [];
  for (let round = 0; round < rounds; round++) {
    if (!baseline) {
      current = Math.max(current, rate_per_second(parse_order_text, text, runs));
      continue;
    }
    const first = round % 2 === 0;
    const b1 = first ? 0 : rate_per_second(baseline.parse, text, runs);
    const c = rate_per_second(parse_order_text, text, runs);
    const b = first ? rate_per_second(baseline.parse, text, runs) : b1;
    current = Math.max(current, c);
    anchor = Math.max(anchor, b);
    ratios.push(c / b);
  }
  ratios.sort((x, y) => x - y);
  return { current, baseline: anchor, ratio: ratios.length > 0 ? ratios[Math.floor(ratios.length / 2)] : 1 };
}
const warm = side_by_side(SINGLE_ORDER, 500);
const large = side_by_side(order_paste(1000), 1, 6);

const corpus: CorpusCase[] = JSON.parse(
  readFileSync(fileURLToPath(new URL("../../tests/fixtures/chat_orders.json", import.meta.url)), "utf8"),
);
const score = score_corpus(
  corpus,
  (text) => parse_order_text(text, undefined, { oneBoxPerRow: false }) as unknown as Record<string, unknown>[],
);

// The records the audit flags when each corpus text is one workbench run with a complete sender,
// so the sender rule flags nothing by itself.
const SENDER: SenderProfile = {
  customerAlias: "", name: "王五", phone: "13700137000", province: "江西省", city: "赣州市", district: "章贡区",
  township: "", detailAddress: "水西镇工业园1号", address: "",
};
function audit_corpus(parse: Parse): { records: number; flagged: number; counts: Record<string, number> } {
  const counts: Record<string, number> = {};
  let records = 0;
  let flagged = 0;
  corpus.forEach((c, k) => {
    let parsed: AddressRecord[];
    try {
      parsed = parse(c.text, SENDER, { oneBoxPerRow: false });
    } catch {
      return;
    }
    const report = assess_records(parsed.map((r) => ({ ...r, batch_id: `batch-${k}`, source_text: c.text })));
    records += report.total;
    flagged += report.issueRecords;
    for (const [code, n] of Object.entries(report.counts)) counts[code] = (counts[code] ?? 0) + n;
  });
  return { records, flagged, counts };
}
const audit = audit_corpus(parse_order_text);
const baselineAudit = baseline ? audit_corpus(baseline.parse) : undefined;

const beside = (value: string, anchor: string | undefined) => (anchor === undefined ? value : `${value} (${baselineRef}: ${anchor})`);
const ratio = (r: { ratio: number }) => (baseline ? `, median ratio ${r.ratio.toFixed(2)}` : "");
console.log(
  `first parse after start ${beside(`${coldMs.toFixed(0)} ms`, baseline && `${baseline.coldMs.toFixed(0)} ms`)}\n` +
    `warm ${beside(`${Math.round(warm.current)}`, baseline && `${Math.round(warm.baseline)}`)} single-order parses/s${ratio(warm)}\n` +
    `1,000 orders in ${beside(`${(1000 / large.current).toFixed(0)} ms`, baseline && `${(1000 / large.baseline).toFixed(0)} ms`)}${ratio(large)}\n` +
    `audit on the corpus: ${beside(`${audit.flagged} of ${audit.records} records flagged ${JSON.stringify(audit.counts)}`, baselineAudit && `${baselineAudit.flagged} of ${baselineAudit.records} ${JSON.stringify(baselineAudit.counts)}`)}\n` +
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
  if (baseline) {
    bench(
      `parse_order_text of one order, ${baselineRef}`,
      () => {
        baseline.parse(SINGLE_ORDER);
      },
      { time: 2000, warmupIterations: 200 },
    );
  }
});

afterAll(() => baseline?.cleanup());

describe(`parse ${Math.round(new TextEncoder().encode(paste).length / 1024)} KB of 1,000 orders`, () => {
  bench("parse_order_text", () => {
    parse_order_text(paste, undefined, { oneBoxPerRow: false });
  }, { iterations: 5, warmupIterations: 1 });
  if (baseline) {
    bench(
      `parse_order_text of ${baselineRef}`,
      () => {
        baseline.parse(paste, undefined, { oneBoxPerRow: false });
      },
      { iterations: 5, warmupIterations: 1 },
    );
  }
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
