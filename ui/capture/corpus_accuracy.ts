// Field accuracy of parsed records against a labelled corpus of chat orders, shared by the corpus
// test and the capture benchmark.

export interface CorpusCase {
  title: string;
  text: string;
  expected: Record<string, string>[];
}

export const CORPUS_FIELDS = [
  "recipient_name", "phone", "province", "city", "district", "detail_address", "spec_name", "quantity",
] as const;

/** The groups a seller checks: the region counts as right only with all three levels right. */
const REPORTED_FIELDS: ReadonlyArray<readonly [string, readonly string[]]> = [
  ["name", ["recipient_name"]],
  ["phone", ["phone"]],
  ["region", ["province", "city", "district"]],
  ["detail", ["detail_address"]],
  ["spec", ["spec_name"]],
  ["quantity", ["quantity"]],
  ["every field", CORPUS_FIELDS],
];

export interface CorpusScore {
  /** Single fields right, over all expected records. */
  right: number;
  total: number;
  /** Per reported group: records with the group right. */
  groups: Array<{ label: string; right: number; total: number }>;
  misses: string[];
}

// Spaces inside a detail address are the writer's, not a recognition result.
function comparable(field: string, value: string): string {
  return field === "detail_address" ? value.replace(/\s+/g, "") : value;
}

/** Parses every case and compares each expected record with the record in its place. */
export function score_corpus(corpus: CorpusCase[], parse: (text: string) => Record<string, unknown>[]): CorpusScore {
  const score: CorpusScore = {
    right: 0,
    total: 0,
    groups: REPORTED_FIELDS.map(([label]) => ({ label, right: 0, total: 0 })),
    misses: [],
  };
  for (const c of corpus) {
    let got: Record<string, unknown>[] = [];
    try {
      got = parse(c.text);
    } catch (e) {
      score.misses.push(`${c.title}: ${(e as Error).message}`);
    }
    c.expected.forEach((want, i) => {
      const record = got[i] ?? {};
      const wrong = new Set<string>();
      for (const f of CORPUS_FIELDS) {
        score.total++;
        const value = String(record[f] ?? "");
        if (comparable(f, value) === comparable(f, want[f])) score.right++;
        else {
          wrong.add(f);
          score.misses.push(`${c.title} #${i + 1} ${f}: got ${JSON.stringify(value)}, want ${JSON.stringify(want[f])}`);
        }
      }
      REPORTED_FIELDS.forEach(([, fields], g) => {
        score.groups[g].total++;
        if (fields.every((f) => !wrong.has(f))) score.groups[g].right++;
      });
    });
    if (got.length !== c.expected.length) score.misses.push(`${c.title}: ${got.length} records, want ${c.expected.length}`);
  }
  return score;
}

/** The score as lines of text: one per group, then the misses. */
export function format_score(score: CorpusScore): string {
  const percent = (right: number, total: number) => `${((100 * right) / Math.max(1, total)).toFixed(1)}%`;
  const lines = [`field accuracy ${percent(score.right, score.total)} (${score.right}/${score.total})`];
  for (const g of score.groups) lines.push(`${g.label.padEnd(12)} ${percent(g.right, g.total).padStart(6)} (${g.right}/${g.total})`);
  return [...lines, ...score.misses].join("\n");
}
