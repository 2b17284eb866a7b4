// @vitest-environment node
// Matching a grid's records: 5,000 records with 1,000 distinct specs against 2,000 SKUs and 100
// rules of 4 filled groups with 30 keywords each, cold (empty memo tables, as after a page load)
// and warm (the grid asks again after an edit). The anchor is normalising the 1,000 specs cold.
// Run with `cd ui && npx vitest bench --run bench/matching.bench.ts`.
// Target: the cold explanation of all records under 200 ms.
import { bench, describe } from "vitest";
import { explain_records, normalize_spec, type MatchRule, type MatchableSku } from "../warehouse/matching";

let seed = 28;
function random(): number {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return seed;
}
const pick = (words: readonly string[]) => words[random() % words.length];
const FRUITS = ["苹果", "橙子", "脐橙", "猕猴桃", "芒果", "柚子", "石榴", "葡萄", "梨", "桃"];
const GRADES = ["特级", "一级", "二级", "精品", "普通", "优选", "果王", "大果", "中果", "小果"];
const PACKS = ["装", "礼盒", "箱", "袋", "散装", "家庭装", "整箱", "半箱"];
const weight = () => `${1 + (random() % 60)}${random() % 2 ? "斤" : " KG "}`;

const skus: MatchableSku[] = Array.from({ length: 2000 }, (_, index) => ({
  id: `sku-${index}`,
  specName: `${pick(FRUITS)}${1 + (index % 40)}${index % 3 === 0 ? "kg" : "斤"}${pick(GRADES)}#${index}`,
  enabled: index % 10 !== 0,
}));
// A shop's rules: each names one fruit and one grade among synonyms no spec uses, so a spec
// satisfies a few rules, not most of them.
const rules: MatchRule[] = Array.from({ length: 100 }, (_, index) => {
  const own = (word: string, other: string) =>
    [word, ...Array.from({ length: 29 }, (_, k) => `${other}${index}-${k}`)].sort(() => (random() % 3) - 1).join("，");
  return {
    id: `rule-${index}`,
    name: "规则",
    skuId: skus[(index * 17) % skus.length].id,
    enabled: true,
    groups: [
      Array.from({ length: 30 }, () => weight().trim()).join("，"),
      own(FRUITS[index % FRUITS.length], "品种"),
      own(GRADES[Math.floor(index / FRUITS.length) % GRADES.length], "等级"),
      Array.from({ length: 30 }, () => pick(PACKS)).join("，"),
      "",
      "",
    ],
  };
});
const specs = Array.from({ length: 1000 }, (_, index) =>
  index % 3 === 0 ? skus[random() % skus.length].specName : `${weight()}${pick(FRUITS)}${pick(GRADES)}${pick(PACKS)}`,
);
const records = Array.from({ length: 5000 }, (_, index) => ({
  id: `r${index}`,
  spec_name: specs[index % specs.length],
}));

const anchorStart = performance.now();
for (const spec of specs) normalize_spec(spec);
const anchorMs = performance.now() - anchorStart;
const coldStart = performance.now();
const explanations = explain_records(records, skus, rules);
const coldMs = performance.now() - coldStart;
const matched = [...explanations.values()].filter((explanation) => explanation.matchedSku).length;
console.log(
  `cold: ${coldMs.toFixed(0)} ms for ${records.length} records (${matched} matched); ` +
    `anchor, normalising ${specs.length} specs cold: ${anchorMs.toFixed(1)} ms`,
);

describe("5,000 records, 1,000 distinct specs", () => {
  bench(
    "explain_records, warm",
    () => {
      explain_records(records, skus, rules);
    },
    { iterations: 10, warmupIterations: 2 },
  );
});
