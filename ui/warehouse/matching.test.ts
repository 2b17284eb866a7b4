// @vitest-environment node
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import {
  explain_match,
  fold,
  keyword_hits,
  manual_candidates,
  match_badge,
  match_sku,
  matchingMemoSizes,
  normalize_spec,
  split_keywords,
  type MatchRule,
  type MatchableSku,
} from "./matching";

interface TextRow {
  text: string;
  want?: string;
  ui?: string;
}
interface MatchRow {
  name: string;
  spec: string;
  skus: MatchableSku[];
  rules: MatchRule[];
  want: string | null;
  status: string;
  resolution: string;
  score?: number;
  orphanRuleCount?: number;
  ui?: { want: string | null; status: string; resolution: string };
}
interface Golden {
  fold: TextRow[];
  normalize: TextRow[];
  split_keywords: { group: string; want?: string[]; ui?: string[] }[];
  keyword_hits: { spec: string; keyword: string; want: boolean }[];
  match: MatchRow[];
}

// The same table the back end's matcher answers; "ui" holds what the interface answers apart.
const golden = JSON.parse(
  readFileSync(fileURLToPath(new URL("../../tests/fixtures/matching_golden.json", import.meta.url)), "utf8"),
) as Golden;

function rotations<T>(items: T[]): T[][] {
  const orders: T[][] = [];
  for (let turn = 0; turn < Math.max(items.length, 1); turn++) {
    const rotated = [...items.slice(turn), ...items.slice(0, turn)];
    orders.push(rotated, [...rotated].reverse());
  }
  return orders;
}

describe("the golden table", () => {
  it("folds, normalises, splits and hits", () => {
    for (const row of golden.fold) expect(fold(row.text), row.text).toBe(row.ui ?? row.want);
    for (const row of golden.normalize) expect(normalize_spec(row.text), row.text).toBe(row.ui ?? row.want);
    for (const row of golden.split_keywords) expect(split_keywords(row.group), row.group).toEqual(row.ui ?? row.want);
    for (const row of golden.keyword_hits) {
      expect(keyword_hits(row.spec, row.keyword), `${row.spec} / ${row.keyword}`).toBe(row.want);
    }
  });

  it.each(golden.match.map((row) => [row.name, row] as const))("%s", (_name, row) => {
    const want = row.ui ?? row;
    const ruleOrders = rotations(row.rules);
    rotations(row.skus).forEach((skus, index) => {
      const explanation = explain_match(row.spec, skus, ruleOrders[index % ruleOrders.length]);
      expect(explanation.matchedSku?.id ?? null).toBe(want.want);
      expect(explanation.status).toBe(want.status);
      expect(explanation.resolution).toBe(want.resolution);
      if (row.score !== undefined) expect(explanation.topCandidates[0].score).toBe(row.score);
      expect(explanation.orphanRuleCount).toBe(row.orphanRuleCount ?? 0);
    });
  });
});

const sku = (id: string, specName: string, enabled = true): MatchableSku => ({ id, specName, enabled });
const rule = (id: string, skuId: string, groups: string[]): MatchRule => ({
  id,
  name: `规则${id}`,
  skuId,
  enabled: true,
  groups,
});

describe("explain_match", () => {
  it("lists every rule candidate with its hits, the disabled ones apart", () => {
    const skus = [sku("A", "5斤大果"), sku("B", "5斤小果"), sku("C", "10斤", false)];
    const rules = [
      rule("r1", "B", ["五斤,5斤", "小果"]),
      rule("r2", "A", ["5斤,五斤", "大果,果"]),
      rule("r3", "C", ["大果"]),
      rule("r4", "A", ["果"]),
    ];
    const explanation = explain_match("5斤大果王", skus, rules);
    expect(explanation).toMatchObject({ status: "rule", resolution: "unique-rule", key: "2500g大果王", ruleCount: 4 });
    expect(explanation.ruleCandidates.map((candidate) => [candidate.sku.id, candidate.score])).toEqual([["A", 60]]);
    expect(explanation.ruleCandidates[0].hits.map((hit) => hit.ruleId)).toEqual(["r2", "r4"]);
    expect(explanation.ruleCandidates[0].hits[0].groups).toEqual([
      { groupIndex: 0, matchedTerms: ["5斤"], bestTerm: "5斤", bestTermIndex: 0, priority: 30 },
      { groupIndex: 1, matchedTerms: ["大果", "果"], bestTerm: "大果", bestTermIndex: 0, priority: 30 },
    ]);
    expect(explanation.disabledCandidates.map((candidate) => candidate.sku.id)).toEqual(["C"]);
    expect(match_sku("5斤大果王", skus, rules)?.id).toBe("A");
  });

  it("keeps the rule candidates of an ambiguous exact match but no top candidates", () => {
    const explanation = explain_match("5kg", [sku("A", "5KG"), sku("B", "５ｋｇ")], [rule("r1", "A", ["5kg"])]);
    expect(explanation.resolution).toBe("exact-ambiguous");
    expect(explanation.exactCandidates.map((candidate) => candidate.id)).toEqual(["A", "B"]);
    expect(explanation.ruleCandidates.map((candidate) => candidate.sku.id)).toEqual(["A"]);
    expect(explanation.topCandidates).toEqual([]);
  });

  it("empties a memo table that grows past 4000 entries", () => {
    for (let index = 0; index < 4100; index++) fold(`规格${index}`);
    expect(matchingMemoSizes().fold).toBeLessThanOrEqual(4000);
    expect(fold("规格4099")).toBe("规格4099");
  });
});

describe("badges and manual candidates", () => {
  const skus = [sku("A", "5斤大果"), sku("B", "5斤小果"), sku("C", "5KG"), sku("D", "５ｋｇ")];
  const rules = [rule("r1", "A", ["果"]), rule("r2", "B", ["果"]), rule("r3", "A", ["大果", "大"])];
  const record = (spec: string, bound?: string) => ({ id: "r", spec_name: spec, warehouse_sku_id: bound });

  it.each([
    ["\u3000 ", undefined, "empty"],
    ["小果", undefined, "ambiguous"],
    ["5kg", undefined, "ambiguous"],
    ["大果", undefined, "multi"],
    ["大果", "A", "multi"],
    ["小果", "B", undefined],
    ["苹果汁", undefined, "ambiguous"],
    ["西瓜", undefined, "none"],
    ["5斤大果", undefined, undefined],
  ])("%s bound to %s shows %s", (spec, bound, kind) => {
    expect(match_badge(record(spec, bound), explain_match(spec, skus, rules))?.kind).toBe(kind);
  });

  it("says why the match is ambiguous", () => {
    expect(match_badge(record("5kg"), explain_match("5kg", skus, rules))?.hint).toBe(
      "当前规格多个货品的规格完全等价，请双击选择最准确的仓库规格。",
    );
    expect(match_badge(record("小果"), explain_match("小果", skus, rules))?.hint).toBe(
      "当前规格多个货品的最高优先级并列（2 个同为最高分），请双击选择最准确的仓库规格。",
    );
    expect(match_badge(record("小果"), undefined)).toBeUndefined();
  });

  it("offers the tied SKUs for a manual choice", () => {
    expect(manual_candidates(explain_match("5kg", skus, rules))).toEqual({
      skuIds: ["C", "D"],
      only: true,
      hint: "检测到 2 个符合当前规格的候选，请人工选择。",
    });
    expect(manual_candidates(explain_match("小果", skus, rules))?.skuIds).toEqual(["A", "B"]);
    expect(manual_candidates(explain_match("大果", skus, rules))).toBeUndefined();
  });
});
