import { describe, expect, it } from "vitest";
import type { MatchRule, MatchableSku } from "./matching";
import { detect_rule_conflicts, representativeKeywords, ruleSignature } from "./ruleConflicts";

const sku = (id: string, specName: string, enabled = true): MatchableSku => ({ id, specName, enabled });
const rule = (id: string, skuId: string, groups: string[], enabled = true): MatchRule => ({
  id,
  name: id,
  skuId,
  enabled,
  groups,
});

const check = (skus: MatchableSku[], rules: MatchRule[]) =>
  detect_rule_conflicts(skus, rules, ruleSignature(rules, skus));

describe("detect_rule_conflicts", () => {
  const skus = [sku("small", "5斤小果"), sku("large", "5斤大果")];

  it("reports two SKUs whose rules tie on 5斤", () => {
    const report = check(skus, [rule("r1", "small", ["5斤"]), rule("r2", "large", ["5斤"])]);
    expect(report.conflicts.map((conflict) => conflict.key)).toEqual(["large|small"]);
    expect(report.conflicts[0].skus.map((s) => s.id)).toEqual(["small", "large"]);
    expect(report.conflicts[0].witnesses.map((witness) => [witness.text, witness.score])).toEqual([["5斤", 2]]);
    expect(report).toMatchObject({ checkedSkuCount: 2, checkedRuleCount: 2, truncated: false });
    expect(report.conflictSkuIds.sort()).toEqual(["large", "small"]);
  });

  it("keeps the conflict when one rule adds a second weight keyword", () => {
    const report = check(skus, [rule("r1", "small", ["5斤,五斤"]), rule("r2", "large", ["5斤"])]);
    expect(report.conflicts[0].witnesses.map((witness) => witness.text)).toEqual(["5斤"]);
  });

  it("reports nothing once the keywords tell the SKUs apart", () => {
    const report = check(skus, [rule("r1", "small", ["5斤", "小果"]), rule("r2", "large", ["5斤", "大果"])]);
    expect(report.conflicts).toEqual([]);
  });

  it("leaves out disabled rules and rules of disabled SKUs", () => {
    const report = check(
      [sku("small", "5斤小果"), sku("large", "5斤大果", false), sku("mid", "5斤中果")],
      [rule("r1", "small", ["5斤"]), rule("r2", "large", ["5斤"]), rule("r3", "mid", ["5斤"], false)],
    );
    expect(report).toMatchObject({ checkedSkuCount: 1, checkedRuleCount: 1, conflicts: [] });
  });

  it("probes pairs of rules without weight and finds their overlap", () => {
    const report = check(skus, [rule("r1", "small", ["特级"]), rule("r2", "large", ["礼盒"])]);
    expect(report.conflicts.map((conflict) => [conflict.key, conflict.witnesses[0].text])).toEqual([
      ["large|small", "特级，礼盒"],
    ]);
  });

  it("skips pair probes above 1200 pairs and says it was cut short", () => {
    const many = Array.from({ length: 50 }, (_, i) => sku(`s${i}`, `规格${i}`));
    const rules = many.map((s, i) => rule(`r${i}`, s.id, [`词${i}`]));
    const report = check(many, rules);
    expect(report.truncated).toBe(true);
    expect(report.conflicts).toEqual([]);
  });

  it("orders conflicts by the SKU list", () => {
    const list = [sku("a", "甲"), sku("b", "乙"), sku("c", "丙"), sku("d", "丁")];
    const report = check(list, [
      rule("r1", "d", ["3斤"]),
      rule("r2", "c", ["3斤"]),
      rule("r3", "b", ["2斤"]),
      rule("r4", "a", ["2斤"]),
    ]);
    expect(report.conflicts.map((conflict) => conflict.key)).toEqual(["a|b", "c|d"]);
  });
});

describe("representative keywords", () => {
  it("drops a keyword contained in another and repeats of a folded form", () => {
    expect(representativeKeywords("大,大果")).toEqual(["大果"]);
    expect(representativeKeywords("ＫＧ,kg, ,特级")).toEqual(["ＫＧ", "特级"]);
  });

  it("looks at the first 30 keywords and keeps at most 8", () => {
    const group = Array.from({ length: 40 }, (_, i) => `词${String.fromCharCode(0x4e00 + i)}`).join(",");
    const kept = representativeKeywords(group);
    expect(kept).toHaveLength(8);
    expect(kept[0]).toBe(`词${String.fromCharCode(0x4e00)}`);
  });
});

describe("ruleSignature", () => {
  it("changes with a condition and with an SKU's enabled flag", () => {
    const skus = [sku("a", "甲")];
    const rules = [rule("r1", "a", ["5斤", "大果"])];
    const signature = ruleSignature(rules, skus);
    expect(signature).toBe("r1|a|1|5斤大果#a:1");
    expect(ruleSignature([rule("r1", "a", ["5斤", "大"])], skus)).not.toBe(signature);
    expect(ruleSignature(rules, [sku("a", "甲", false)])).not.toBe(signature);
  });
});
