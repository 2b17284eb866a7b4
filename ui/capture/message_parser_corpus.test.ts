// @vitest-environment node
// Field-level accuracy of the local parser on a corpus of realistic chat orders.
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { parse_order_text } from "./message_parser";

interface CorpusCase {
  title: string;
  text: string;
  expected: Record<string, string>[];
}

const FIELDS = [
  "recipient_name", "phone", "province", "city", "district", "detail_address", "spec_name", "quantity",
] as const;

const corpus: CorpusCase[] = JSON.parse(
  readFileSync(fileURLToPath(new URL("../../tests/fixtures/chat_orders.json", import.meta.url)), "utf8"),
);

// Spaces inside a detail address are the writer's, not a recognition result.
function comparable(field: string, value: string): string {
  return field === "detail_address" ? value.replace(/\s+/g, "") : value;
}

// The corpus scored 99.5% when this bar was set; a change that costs more than a few fields fails.
const MINIMUM_ACCURACY = 0.98;

test("the parser gets the fields of the chat order corpus right", { timeout: 60_000 }, () => {
  const misses: string[] = [];
  const perField: Record<string, { right: number; total: number }> = {};
  for (const f of FIELDS) perField[f] = { right: 0, total: 0 };
  for (const c of corpus) {
    let got: Record<string, unknown>[] = [];
    try {
      got = parse_order_text(c.text, undefined, { oneBoxPerRow: false }) as unknown as Record<string, unknown>[];
    } catch (e) {
      misses.push(`${c.title}: ${(e as Error).message}`);
    }
    c.expected.forEach((want, i) => {
      const record = got[i] ?? {};
      for (const f of FIELDS) {
        perField[f].total++;
        const value = String(record[f] ?? "");
        if (comparable(f, value) === comparable(f, want[f])) perField[f].right++;
        else misses.push(`${c.title} #${i + 1} ${f}: got ${JSON.stringify(value)}, want ${JSON.stringify(want[f])}`);
      }
    });
    if (got.length !== c.expected.length) misses.push(`${c.title}: ${got.length} records, want ${c.expected.length}`);
  }
  const right = FIELDS.reduce((n, f) => n + perField[f].right, 0);
  const total = FIELDS.reduce((n, f) => n + perField[f].total, 0);
  const lines = FIELDS.map((f) => `${f.padEnd(16)} ${((100 * perField[f].right) / perField[f].total).toFixed(1)}%`);
  console.log(`field accuracy ${((100 * right) / total).toFixed(1)}% (${right}/${total})\n${lines.join("\n")}\n${misses.join("\n")}`);
  expect(corpus.length).toBeGreaterThanOrEqual(60);
  expect(right / total).toBeGreaterThanOrEqual(MINIMUM_ACCURACY);
});
