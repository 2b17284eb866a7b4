import { beforeEach, describe, expect, it, vi } from "vitest";
import type { MatchRule } from "./matching";
import {
  MATCH_RULES_CHANGED_EVENT,
  MATCH_RULES_KEY,
  RULE_COLUMN_CONFIG_KEY,
  buildEditorRows,
  buildRulesToSave,
  clearCondition,
  fillConditions,
  fillPreviewText,
  loadConditionLabels,
  load_match_rules,
  pasteConditions,
  renameCondition,
  ruleStatusText,
  save_match_rules,
  validate_match_rules,
  type RuleEditorSku,
} from "./matchRules";

const rule = (id: string, overrides: Partial<MatchRule> = {}): MatchRule => ({
  id,
  name: `规则${id}`,
  skuId: "A",
  enabled: true,
  groups: ["5斤"],
  ...overrides,
});

const sku = (id: string, specName: string, enabled = true): RuleEditorSku => ({
  id,
  skuCode: `C-${id}`,
  productShortName: "苹果",
  specName,
  enabled,
});

beforeEach(() => localStorage.clear());

describe("validate_match_rules", () => {
  // Each case breaks one check; the earlier rule of a pair always breaks a later check, so the
  // message shows which check runs first.
  it.each<[string, MatchRule[], string]>([
    ["101 rules", Array.from({ length: 101 }, (_, i) => rule(`r${i}`, { name: "" })), "最多保存 100 条规则"],
    ["an empty id", [rule("", { name: "" })], "规则编号重复或缺失"],
    ["a repeated id", [rule("r1"), rule("r1", { name: "" })], "规则编号重复或缺失"],
    ["a blank name", [rule("r1", { name: " \u3000", groups: [] })], "请填写规则名称并选择目标 SKU"],
    ["a name of 81 characters", [rule("r1", { name: "名".repeat(81) })], "请填写规则名称并选择目标 SKU"],
    ["no SKU", [rule("r1", { skuId: "", groups: [] })], "请填写规则名称并选择目标 SKU"],
    ["no groups", [rule("r1", { groups: [] })], "每条规则需要 1～6 个条件组"],
    ["seven groups", [rule("r1", { groups: ["a", "", "", "", "", "", ""] })], "每条规则需要 1～6 个条件组"],
    [
      "only blank groups",
      [rule("r1", { groups: ["", " ，,", "", "", "", ""] })],
      "每条规则至少需要填写一个条件的关键词",
    ],
    [
      "31 keywords",
      [rule("r1", { groups: [Array.from({ length: 31 }, (_, i) => `k${i}`).join(",")] })],
      "每组需要 1～30 个关键词，每个不超过 80 字",
    ],
    [
      "a keyword of 81 characters",
      [rule("r1", { groups: ["a", "k".repeat(81)] })],
      "每组需要 1～30 个关键词，每个不超过 80 字",
    ],
  ])("refuses %s", (_name, rules, message) => {
    expect(() => validate_match_rules(rules)).toThrow(message);
  });

  it("accepts 100 rules at the limits", () => {
    const rules = Array.from({ length: 100 }, (_, i) =>
      rule(`r${i}`, {
        name: "名".repeat(80),
        groups: ["", Array.from({ length: 30 }, () => "k".repeat(80)).join("|")],
      }),
    );
    expect(() => validate_match_rules(rules)).not.toThrow();
  });
});

describe("the rule store", () => {
  it("saves, announces and reads back the rules", () => {
    const announced = vi.fn();
    window.addEventListener(MATCH_RULES_CHANGED_EVENT, announced);
    save_match_rules([rule("r1", { groups: ["5斤", "", "大果"] })]);
    window.removeEventListener(MATCH_RULES_CHANGED_EVENT, announced);
    expect(announced).toHaveBeenCalledTimes(1);
    expect(load_match_rules()).toEqual([rule("r1", { groups: ["5斤", "", "大果"] })]);
  });

  it("stores nothing and announces nothing when a check fails", () => {
    save_match_rules([rule("r1")]);
    const announced = vi.fn();
    window.addEventListener(MATCH_RULES_CHANGED_EVENT, announced);
    expect(() => save_match_rules([rule("r2", { name: "" })])).toThrow("请填写规则名称并选择目标 SKU");
    window.removeEventListener(MATCH_RULES_CHANGED_EVENT, announced);
    expect(announced).not.toHaveBeenCalled();
    expect(load_match_rules().map((r) => r.id)).toEqual(["r1"]);
  });

  it.each<[string, string]>([
    ["not JSON", "[{"],
    ["not a list", JSON.stringify({ rules: [] })],
    ["101 rules", JSON.stringify(Array.from({ length: 101 }, (_, i) => rule(`r${i}`)))],
    ["a list that fails the checks", JSON.stringify([rule("r1"), rule("r1")])],
  ])("reads %s as no rules", (_name, text) => {
    localStorage.setItem(MATCH_RULES_KEY, text);
    expect(load_match_rules()).toEqual([]);
  });

  it("drops malformed entries and keeps the rest", () => {
    localStorage.setItem(
      MATCH_RULES_KEY,
      JSON.stringify([
        rule("r1", { extra: 1 } as Partial<MatchRule>),
        { ...rule("r2"), enabled: "yes" },
        5,
        rule("r3", { groups: [1] as unknown as string[] }),
      ]),
    );
    expect(load_match_rules()).toEqual([rule("r1")]);
  });
});

describe("condition labels", () => {
  it("falls back per label and trims and cuts stored ones", () => {
    localStorage.setItem(
      RULE_COLUMN_CONFIG_KEY,
      JSON.stringify({ labels: { group1: "  产地 ", group2: " ", group3: 7, group4: "长".repeat(25) } }),
    );
    const labels = loadConditionLabels();
    expect(labels.group1).toBe("产地");
    expect(labels.group2).toBe("果径条件");
    expect(labels.group3).toBe("品种条件");
    expect(labels.group4).toBe("长".repeat(20));
  });

  it("renames with a trimmed name of at most 20 characters and refuses blanks", () => {
    expect(renameCondition("group2", "  大小 ").group2).toBe("大小");
    expect(loadConditionLabels().group2).toBe("大小");
    expect(() => renameCondition("group2", " \u3000")).toThrow("条件名称不能为空。");
    expect(loadConditionLabels().group2).toBe("大小");
  });
});

describe("the editor's rows and the list it saves", () => {
  const skus = [sku("A", "5斤大果"), sku("B", "5斤小果", false), sku("C", "10斤"), sku("D", "3斤")];
  const stored: MatchRule[] = [
    rule("a1", { skuId: "A", name: "旧名", enabled: false, groups: ["5斤", "大果"] }),
    rule("c1", { skuId: "C", groups: ["10斤"] }),
    rule("c2", { skuId: "C", groups: ["十斤"] }),
    rule("gone", { skuId: "deleted", groups: ["x"] }),
  ];
  let next = 0;
  const newId = () => `new${++next}`;

  it("shows the first stored rule per row and the legacy count", () => {
    const rows = buildEditorRows(skus, stored, new Map());
    expect(rows.map((row) => [row.id, row.groups.join("/"), ruleStatusText(row)])).toEqual([
      ["A", "5斤/大果////", "已配置"],
      ["B", "/////", "货品停用"],
      ["C", "10斤/////", "多条旧规则（2）"],
      ["D", "/////", "未配置"],
    ]);
    expect(ruleStatusText(rows[0], new Set(["A"]))).toBe("已配置 · 规则冲突");
  });

  it("saves untouched rows as they were, rewrites the others and keeps rules of deleted SKUs", () => {
    const pending = new Map([["D", ["", "", " 特级 ", "", "", ""]]]);
    const { rules, legacyConflicts, customCount } = buildRulesToSave(skus, stored, pending, newId);
    expect(rules).toEqual([
      { id: "a1", name: "苹果 5斤大果", skuId: "A", enabled: true, groups: ["5斤", "大果", "", "", "", ""] },
      stored[1],
      stored[2],
      { id: "new1", name: "苹果 3斤", skuId: "D", enabled: true, groups: ["", "", "特级", "", "", ""] },
      stored[3],
    ]);
    expect(legacyConflicts).toEqual([]);
    expect(customCount).toBe(4);
  });

  it("replaces several old rules by one that keeps the first id, and drops emptied rows", () => {
    const pending = new Map([
      ["C", ["10斤,十斤", "", "", "", "", ""]],
      ["A", ["", "", "", "", "", ""]],
    ]);
    const { rules, legacyConflicts } = buildRulesToSave(skus, stored, pending, newId);
    expect(rules.map((r) => [r.id, r.groups[0]])).toEqual([
      ["c1", "10斤,十斤"],
      ["gone", "x"],
    ]);
    expect(legacyConflicts).toEqual([{ skuName: "10斤", count: 2 }]);
  });

  it("cannot give a rule to an SKU whose names exceed 80 characters", () => {
    const long = sku("L", "规".repeat(78));
    const { rules } = buildRulesToSave([long], [], new Map([["L", ["5斤", "", "", "", "", ""]]]), newId);
    expect(() => save_match_rules(rules)).toThrow("请填写规则名称并选择目标 SKU");
  });
});

describe("paste, fill and delete in the rule grid", () => {
  const skus = [sku("A", "5斤大果"), sku("B", "5斤小果"), sku("C", "10斤")];
  const rows = buildEditorRows(skus, [rule("a1", { skuId: "A", groups: ["5斤", "大果"] })], new Map());
  const label = (id: string) => ({ productShortName: "货品简称", specName: "规格" })[id] ?? id;

  it("writes trimmed texts into the pending edits and counts cells outside the grid", () => {
    const result = pasteConditions(
      rows,
      new Map(),
      [
        { rowId: "B", columnId: "group1", value: "\u00a05斤\u00a0" },
        { rowId: "C", columnId: "group2", value: "大果，特大" },
      ],
      2,
      label,
    );
    expect(result.message).toBe(
      "粘贴已更新 2 个条件单元格，忽略表格范围外 2 格；尚未保存，点击「保存匹配规则」后生效。",
    );
    expect(result.pending?.get("B")).toEqual(["5斤", "", "", "", "", ""]);
    expect(result.pending?.get("C")).toEqual(["", "大果，特大", "", "", "", ""]);
  });

  it("cancels the whole paste when a read-only cell is among the targets", () => {
    const target = (columnId: string, rowId = "A") => ({ rowId, columnId, value: "x" });
    expect(pasteConditions(rows, new Map(), [target("productShortName"), target("group1")], 0, label)).toEqual({
      message: "粘贴已取消，未修改任何条件：「货品简称」为只读字段，不支持粘贴",
    });
    const many = ["A", "B", "C"].flatMap((id) => [target("productShortName", id), target("specName", id)]);
    expect(pasteConditions(rows, new Map(), many, 0, label).message).toBe(
      "粘贴已取消，未修改任何条件：「货品简称」为只读字段，不支持粘贴；「规格」为只读字段，不支持粘贴；「货品简称」为只读字段，不支持粘贴 等 6 处问题",
    );
    expect(pasteConditions(rows, new Map(), [], 3, label).message).toBe("粘贴没有命中条件单元格。");
  });

  it("fills condition cells with the source texts repeated and nothing else", () => {
    const cell = (rowId: string, columnId: string) => ({ rowId, columnId });
    const result = fillConditions(
      rows,
      new Map(),
      [cell("A", "group1"), cell("A", "group2"), cell("A", "specName")],
      [cell("B", "group1"), cell("C", "group1"), cell("B", "group2"), cell("B", "specName")],
    );
    expect(result.message).toBe("已填充 3 个条件单元格；尚未保存，点击「保存匹配规则」后生效。");
    expect(result.pending?.get("B")).toEqual(["5斤", "大果", "", "", "", ""]);
    expect(result.pending?.get("C")).toEqual(["5斤", "", "", "", "", ""]);
    expect(fillConditions(rows, new Map(), [cell("A", "specName")], [cell("B", "specName")])).toEqual({
      message: "没有可填充的条件单元格；只有条件槽位支持拖动填充。",
    });
    expect(fillPreviewText(3)).toBe("复制条件到 3 个单元格 · 松开后写入未保存草稿");
    expect(fillPreviewText(0)).toBe("拖到目标单元格填充");
  });

  it("empties a deleted condition in every row and counts the rows that used it", () => {
    const withFourth = buildEditorRows(
      skus,
      [],
      new Map(["A", "B", "C"].map((id) => [id, ["", "", "", `条件${id}`, "", ""]])),
    );
    const { pending, filledRows } = clearCondition(withFourth, new Map(), "group4");
    expect(filledRows).toBe(3);
    expect([...pending.values()].map((texts) => texts[3])).toEqual(["", "", ""]);
  });
});
