// @vitest-environment node
// Field-level accuracy of the local parser on a corpus of realistic chat orders.
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { type CorpusCase, format_score, score_corpus } from "./corpus_accuracy";
import { parse_order_text } from "./message_parser";

const corpus: CorpusCase[] = JSON.parse(
  readFileSync(fileURLToPath(new URL("../../tests/fixtures/chat_orders.json", import.meta.url)), "utf8"),
);

// The corpus scored 99.5% when this bar was set; a change that costs more than a few fields fails.
const MINIMUM_ACCURACY = 0.98;

test("the parser gets the fields of the chat order corpus right", { timeout: 60_000 }, () => {
  const score = score_corpus(
    corpus,
    (text) => parse_order_text(text, undefined, { oneBoxPerRow: false }) as unknown as Record<string, unknown>[],
  );
  console.log(format_score(score));
  expect(corpus.length).toBeGreaterThanOrEqual(60);
  expect(score.right / score.total).toBeGreaterThanOrEqual(MINIMUM_ACCURACY);
});
