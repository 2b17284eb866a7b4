// The seller's match rules: their checks, their store in this workstation's local storage, the
// condition labels, and the pure parts of the rule editor (one row per SKU, six conditions, the
// list a save writes, and the texts of paste and fill).

import { readStoredJson, writeStoredJson } from "../lib/storage";
import { MAX_RULE_GROUPS, split_keywords, type MatchRule } from "./matching";

export const MATCH_RULES_KEY = "velto_warehouse_match_rules_v1";
export const MATCH_RULES_CHANGED_EVENT = "velto-match-rules-changed";
export const RULE_COLUMN_CONFIG_KEY = "velto_matching_rule_column_config_v1";
export const RULE_COLUMNS_LAYOUT_KEY = "velto_matching_rule_columns_v2";
export const RULE_COLUMNS_LAYOUT_OLD_KEY = "velto_matching_rule_columns_v1";

export const MAX_MATCH_RULES = 100;
export const MAX_RULE_NAME_LENGTH = 80;
export const MAX_GROUP_KEYWORDS = 30;
export const MAX_KEYWORD_LENGTH = 80;
export const MAX_CONDITION_LABEL_LENGTH = 20;

export const CONDITION_COLUMNS = ["group1", "group2", "group3", "group4", "group5", "group6"] as const;
export type ConditionColumn = (typeof CONDITION_COLUMNS)[number];
export type ConditionLabels = Record<ConditionColumn, string>;
export const DEFAULT_CONDITION_LABELS: ConditionLabels = {
  group1: "重量条件",
  group2: "果径条件",
  group3: "品种条件",
  group4: "自定义条件1",
  group5: "自定义条件2",
  group6: "自定义条件3",
};
// The conditions a seller may delete (hide); the first three are always there.
export const CUSTOM_CONDITIONS: readonly ConditionColumn[] = ["group4", "group5", "group6"];

export function isConditionColumn(id: string): id is ConditionColumn {
  return (CONDITION_COLUMNS as readonly string[]).includes(id);
}

function fail(message: string): never {
  throw new Error(message);
}

// Throws the first problem, in this order: the list's size, then rule by rule its id, name and
// SKU, number of groups, a filled group, and the keywords of each group.
export function validate_match_rules(rules: readonly MatchRule[]): void {
  if (rules.length > MAX_MATCH_RULES) fail("最多保存 100 条规则");
  const ids = new Set<string>();
  for (const rule of rules) {
    if (rule.id === "" || ids.has(rule.id)) fail("规则编号重复或缺失");
    ids.add(rule.id);
    if (rule.name.trim() === "" || rule.name.length > MAX_RULE_NAME_LENGTH || rule.skuId === "") {
      fail("请填写规则名称并选择目标 SKU");
    }
    if (rule.groups.length < 1 || rule.groups.length > MAX_RULE_GROUPS) fail("每条规则需要 1～6 个条件组");
    const keywordLists = rule.groups.map(split_keywords);
    if (keywordLists.every((keywords) => keywords.length === 0)) fail("每条规则至少需要填写一个条件的关键词");
    for (const keywords of keywordLists) {
      if (keywords.length > MAX_GROUP_KEYWORDS || keywords.some((keyword) => keyword.length > MAX_KEYWORD_LENGTH)) {
        fail("每组需要 1～30 个关键词，每个不超过 80 字");
      }
    }
  }
}

function isMatchRule(value: unknown): value is MatchRule {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return false;
  const rule = value as Record<string, unknown>;
  return (
    typeof rule.id === "string" &&
    typeof rule.name === "string" &&
    typeof rule.skuId === "string" &&
    typeof rule.enabled === "boolean" &&
    Array.isArray(rule.groups) &&
    rule.groups.every((group) => typeof group === "string")
  );
}

// The stored rules; malformed entries are dropped, and a list that fails the checks reads as
// empty, so matching falls back to exact specs until the rules are saved again.
export function load_match_rules(): MatchRule[] {
  const stored = readStoredJson(MATCH_RULES_KEY, []);
  if (!Array.isArray(stored)) return [];
  const rules = stored
    .filter(isMatchRule)
    .map(({ id, name, skuId, enabled, groups }) => ({ id, name, skuId, enabled, groups: [...groups] }));
  try {
    validate_match_rules(rules);
    return rules;
  } catch {
    return [];
  }
}

// Checks and stores the list, then tells every matching screen. Throws without storing anything.
export function save_match_rules(rules: readonly MatchRule[]): void {
  validate_match_rules(rules);
  writeStoredJson(MATCH_RULES_KEY, rules);
  window.dispatchEvent(new Event(MATCH_RULES_CHANGED_EVENT));
}

export const loadMatchRules = load_match_rules;
export const saveMatchRules = save_match_rules;

function cleanLabel(text: string): string {
  return text.trim().slice(0, MAX_CONDITION_LABEL_LENGTH);
}

export function loadConditionLabels(): ConditionLabels {
  const stored = readStoredJson(RULE_COLUMN_CONFIG_KEY, null) as { labels?: unknown } | null;
  const labels = typeof stored === "object" && stored !== null ? (stored.labels as Record<string, unknown>) : undefined;
  const result = { ...DEFAULT_CONDITION_LABELS };
  for (const column of CONDITION_COLUMNS) {
    const label = typeof labels === "object" && labels !== null ? labels[column] : undefined;
    const cleaned = typeof label === "string" ? cleanLabel(label) : "";
    if (cleaned !== "") result[column] = cleaned;
  }
  return result;
}

// Stores a condition's new display name at once and returns the labels; keywords stay as they are.
export function renameCondition(column: ConditionColumn, name: string): ConditionLabels {
  const cleaned = cleanLabel(name);
  if (cleaned === "") fail("条件名称不能为空。");
  const labels = { ...loadConditionLabels(), [column]: cleaned };
  writeStoredJson(RULE_COLUMN_CONFIG_KEY, { labels });
  return labels;
}

// What the editor needs of an SKU.
export interface RuleEditorSku {
  id: string;
  skuCode: string;
  productShortName: string;
  specName: string;
  enabled: boolean;
}

export type ConditionTexts = string[]; // always six
export type PendingEdits = ReadonlyMap<string, ConditionTexts>;

export interface RuleEditorRow<S extends RuleEditorSku = RuleEditorSku> {
  id: string;
  sku: S;
  groups: ConditionTexts;
  legacyCount: number;
  legacyConflict: boolean;
  edited: boolean;
}

function sixTexts(groups: readonly string[]): ConditionTexts {
  return Array.from({ length: CONDITION_COLUMNS.length }, (_, index) => groups[index] ?? "");
}

function rulesBySku(rules: readonly MatchRule[]): Map<string, MatchRule[]> {
  const bySku = new Map<string, MatchRule[]>();
  for (const rule of rules) {
    const list = bySku.get(rule.skuId);
    if (list) list.push(rule);
    else bySku.set(rule.skuId, [rule]);
  }
  return bySku;
}

// One row per SKU in list order: its pending texts, else its first stored rule's groups.
export function buildEditorRows<S extends RuleEditorSku>(
  skus: readonly S[],
  stored: readonly MatchRule[],
  pending: PendingEdits,
): RuleEditorRow<S>[] {
  const bySku = rulesBySku(stored);
  return skus.map((sku) => {
    const own = bySku.get(sku.id) ?? [];
    const edit = pending.get(sku.id);
    return {
      id: sku.id,
      sku,
      groups: edit ?? sixTexts(own[0]?.groups ?? []),
      legacyCount: own.length,
      legacyConflict: own.length > 1,
      edited: edit !== undefined,
    };
  });
}

export interface LegacyConflict {
  skuName: string;
  count: number;
}

export interface RulesToSave {
  rules: MatchRule[];
  // Rows with several stored rules whose pending edits replace them all.
  legacyConflicts: LegacyConflict[];
  // Rules of the SKU list (those of deleted SKUs, kept unchanged, not counted).
  customCount: number;
}

export function skuRuleName(sku: RuleEditorSku): string {
  return `${sku.productShortName} ${sku.specName}`.trim();
}

export function skuShortName(sku: RuleEditorSku): string {
  return sku.specName || sku.skuCode;
}

// The list a save would write now: one rule per row with a filled condition, rows with several
// untouched stored rules as they are, then the rules of SKUs that are no longer in the list.
export function buildRulesToSave(
  skus: readonly RuleEditorSku[],
  stored: readonly MatchRule[],
  pending: PendingEdits,
  newId: (skuId: string) => string,
): RulesToSave {
  const bySku = rulesBySku(stored);
  const rules: MatchRule[] = [];
  const legacyConflicts: LegacyConflict[] = [];
  for (const sku of skus) {
    const own = bySku.get(sku.id) ?? [];
    const edit = pending.get(sku.id);
    if (own.length > 1 && !edit) {
      rules.push(...own);
      continue;
    }
    if (own.length > 1) legacyConflicts.push({ skuName: skuShortName(sku), count: own.length });
    const groups = (edit ?? sixTexts(own[0]?.groups ?? [])).map((text) => text.trim());
    if (groups.every((text) => text === "")) continue;
    rules.push({ id: own[0]?.id ?? newId(sku.id), name: skuRuleName(sku), skuId: sku.id, enabled: true, groups });
  }
  const customCount = rules.length;
  const listed = new Set(skus.map((sku) => sku.id));
  rules.push(...stored.filter((rule) => !listed.has(rule.skuId)));
  return { rules, legacyConflicts, customCount };
}

export function orphanRuleCount(skus: readonly RuleEditorSku[], stored: readonly MatchRule[]): number {
  const listed = new Set(skus.map((sku) => sku.id));
  return stored.filter((rule) => !listed.has(rule.skuId)).length;
}

// The row's "状态" text; conflictSkuIds is the latest conflict report's, when it is not stale.
export function ruleStatusText(row: RuleEditorRow, conflictSkuIds?: ReadonlySet<string>): string {
  const filled = row.groups.some((text) => text.trim() !== "");
  let status: string;
  if (row.legacyCount > 1) status = `多条旧规则（${row.legacyCount}）`;
  else if (row.sku.enabled) status = filled ? "已配置" : "未配置";
  else status = filled ? "已配置 · 货品停用" : "货品停用";
  return conflictSkuIds?.has(row.sku.id) ? `${status} · 规则冲突` : status;
}

export const UNSAVED_TAIL = "；尚未保存，点击「保存匹配规则」后生效。";

export interface CellWrite {
  rowId: string;
  columnId: string;
  value: string;
}

export interface ConditionEditResult {
  pending?: Map<string, ConditionTexts>;
  message: string;
}

function withWrites(rows: readonly RuleEditorRow[], pending: PendingEdits, writes: readonly CellWrite[]) {
  const next = new Map(pending);
  const byId = new Map(rows.map((row) => [row.id, row]));
  for (const write of writes) {
    const row = byId.get(write.rowId);
    if (!row || !isConditionColumn(write.columnId)) continue;
    const texts = [...(next.get(row.id) ?? row.groups)];
    texts[CONDITION_COLUMNS.indexOf(write.columnId)] = write.value;
    next.set(row.id, texts);
  }
  return next;
}

// Writes one edited condition cell into the pending edits.
export function editCondition(
  rows: readonly RuleEditorRow[],
  pending: PendingEdits,
  rowId: string,
  column: ConditionColumn,
  text: string,
): Map<string, ConditionTexts> {
  return withWrites(rows, pending, [{ rowId, columnId: column, value: text }]);
}

// A paste changes condition cells only; one read-only cell among the targets cancels all of it.
export function pasteConditions(
  rows: readonly RuleEditorRow[],
  pending: PendingEdits,
  targets: readonly CellWrite[],
  overflowCount: number,
  columnLabel: (columnId: string) => string,
): ConditionEditResult {
  if (targets.length === 0) return { message: "粘贴没有命中条件单元格。" };
  const problems = targets
    .filter((target) => !isConditionColumn(target.columnId))
    .map((target) => `「${columnLabel(target.columnId)}」为只读字段，不支持粘贴`);
  if (problems.length > 0) {
    const more = problems.length > 3 ? ` 等 ${problems.length} 处问题` : "";
    return { message: `粘贴已取消，未修改任何条件：${problems.slice(0, 3).join("；")}${more}` };
  }
  const writes = targets.map((target) => ({ ...target, value: target.value.replace(/\u00a0/g, " ").trim() }));
  const outside = overflowCount > 0 ? `，忽略表格范围外 ${overflowCount} 格` : "";
  return {
    pending: withWrites(rows, pending, writes),
    message: `粘贴已更新 ${writes.length} 个条件单元格${outside}${UNSAVED_TAIL}`,
  };
}

interface Cell {
  rowId: string;
  columnId: string;
}

// The writes of a drag fill: per condition column, the targets take the sources' texts repeated
// in order.
export function fillWrites(
  rows: readonly RuleEditorRow[],
  source: readonly Cell[],
  target: readonly Cell[],
): CellWrite[] {
  const byId = new Map(rows.map((row) => [row.id, row]));
  const textOf = (cell: Cell) =>
    byId.get(cell.rowId)?.groups[CONDITION_COLUMNS.indexOf(cell.columnId as ConditionColumn)] ?? "";
  const writes: CellWrite[] = [];
  for (const column of CONDITION_COLUMNS) {
    const texts = source.filter((cell) => cell.columnId === column).map(textOf);
    const targets = target.filter((cell) => cell.columnId === column && byId.has(cell.rowId));
    if (texts.length === 0) continue;
    targets.forEach((cell, index) => writes.push({ ...cell, value: texts[index % texts.length] }));
  }
  return writes;
}

export function fillPreviewText(writeCount: number): string {
  return writeCount > 0 ? `复制条件到 ${writeCount} 个单元格 · 松开后写入未保存草稿` : "拖到目标单元格填充";
}

export function fillConditions(
  rows: readonly RuleEditorRow[],
  pending: PendingEdits,
  source: readonly Cell[],
  target: readonly Cell[],
): ConditionEditResult {
  const writes = fillWrites(rows, source, target);
  if (writes.length === 0) return { message: "没有可填充的条件单元格；只有条件槽位支持拖动填充。" };
  return {
    pending: withWrites(rows, pending, writes),
    message: `已填充 ${writes.length} 个条件单元格${UNSAVED_TAIL}`,
  };
}

// Empties one condition in every row (deleting a custom condition); the number of rows that had
// text in it is what the question names.
export function clearCondition(
  rows: readonly RuleEditorRow[],
  pending: PendingEdits,
  column: ConditionColumn,
): { pending: Map<string, ConditionTexts>; filledRows: number } {
  const index = CONDITION_COLUMNS.indexOf(column);
  const filled = rows.filter((row) => row.groups[index].trim() !== "");
  return {
    pending: withWrites(
      rows,
      pending,
      filled.map((row) => ({ rowId: row.id, columnId: column, value: "" })),
    ),
    filledRows: filled.length,
  };
}

export function legacyConflictList(conflicts: readonly LegacyConflict[]): string {
  return conflicts.map((conflict) => `「${conflict.skuName}」${conflict.count} 条`).join("、");
}

export function legacySaveQuestion(conflicts: readonly LegacyConflict[]): string {
  return (
    `${legacyConflictList(conflicts)} 存在多条旧规则（旧规则之间是 OR 关系），而一行条件表达的是 AND 关系。\n` +
    "继续保存会用当前这一行条件替换该货品的全部旧规则，旧规则不再保留。\n\n是否继续？"
  );
}
