// @vitest-environment node
// Division dataset load + index time, and the time to resolve 10,000 addresses.
// Run: cd ui && npx vitest bench --run --dir ../bench   (targets: under 1 s and under 5 s)

import { bench, describe } from "vitest";
import datasetText from "../ui/generated/divisions.json?raw";
import metadataText from "../ui/generated/divisions-meta.json?raw";
import { build_division_index, division_by_code, division_index, parse_division_dataset, type Division } from "../ui/capture/division_dataset";
import { resolve_region } from "../ui/capture/region_resolver";

// A fixed pseudo-random sequence, so every run resolves the same addresses.
function generator(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state * 1664525 + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

const STREETS = ["人民路", "建设大道", "解放街", "中山北路", "幸福小区", "工业园", "滨江花园", "文化巷"];
const NOISE = ["张三 13800138000 ", "收货地址：", "", "", "李四，", "地址: "];

function addresses(count: number): string[] {
  const random = generator(20231231);
  const pick = <T,>(list: readonly T[]) => list[Math.floor(random() * list.length)];
  const { divisions } = division_index();
  const counties = divisions.filter((d) => d.level === "county");
  const townships = divisions.filter((d) => d.level === "township");
  const name = (d: Division | undefined, short: boolean) => (d ? (short && d.aliases[0]) || d.name : "");
  const out: string[] = [];
  for (let i = 0; i < count; i += 1) {
    const county = pick(counties);
    const prefecture = division_by_code(county.parentCode ?? "");
    const province = prefecture?.parentCode ? division_by_code(prefecture.parentCode) : prefecture;
    const township = random() < 0.4 ? pick(townships) : undefined;
    const short = random() < 0.3;
    const parts = [
      random() < 0.8 ? name(province, short) : "",
      random() < 0.7 ? name(prefecture?.level === "prefecture" ? prefecture : undefined, short) : "",
      name(county, short),
      township && township.parentCode === county.code ? township.name : "",
      `${pick(STREETS)}${1 + Math.floor(random() * 300)}号`,
    ];
    out.push(pick(NOISE) + parts.join(random() < 0.2 ? " " : ""));
  }
  return out;
}

describe("division dataset", () => {
  // The indexes are built on first use, so the bench asks for them. The bundled columns skip the
  // JSON parse and the sort; the capture benchmark measures that path as the first parse.
  bench("parse the JSON text and build every index", () => {
    const index = build_division_index(parse_division_dataset(datasetText, metadataText));
    void index.trie;
    void index.byName;
  }, { iterations: 5, warmupIterations: 1 });
});

describe("region resolver", () => {
  const texts = addresses(10_000);
  bench("resolve 10,000 addresses", () => {
    for (const text of texts) resolve_region(text);
  }, { iterations: 3, warmupIterations: 1 });
});
