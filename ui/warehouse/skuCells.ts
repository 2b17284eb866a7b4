// What the SKU grid does with typed, pasted and filled cell texts: each writable column's rule
// that turns a text into a patch fragment, the collection of fragments into one patch per SKU,
// the fill handle's values, the batch stock amount and the grid's sort. No React, no commands.

import { seriesValue } from "../lib/grid/series";
import { formatMoneyInput, parseMoneyCents } from "../lib/money";
import { isCourier, type WarehouseSkuInput, type WarehouseSkuPatch } from "./skuRecord";
import { DEFAULT_WEIGHT_UNIT, formatWeight, parseWeightText } from "./weight";

export type SkuPatchFragment = Omit<WarehouseSkuPatch, "id">;

// A row of the grid: a stored SKU, or the new, unsaved one (which lacks what the store fills in).
export type SkuGridRow = WarehouseSkuInput;

export const WRITABLE_COLUMNS = [
  "productShortName",
  "skuCode",
  "specName",
  "weight",
  "costPriceCents",
  "defaultAgentPriceCents",
  "retailPriceCents",
  "stockQuantity",
  "lowStockThreshold",
] as const;

export const COLUMN_LABELS: Record<string, string> = {
  image: "图片",
  productShortName: "货品简称",
  skuCode: "SKU",
  specName: "规格",
  weight: "重量",
  costPriceCents: "成本价",
  defaultAgentPriceCents: "默认代理价",
  retailPriceCents: "零售价",
  stockQuantity: "库存",
  lowStockThreshold: "低库存阈值",
  defaultCourier: "默认快递",
  enabled: "状态",
};

const SERIES_COLUMNS = new Set(["stockQuantity", "lowStockThreshold"]);
const MAX_CELL_COUNT = 1_000_000_000;
export const NOT_WRITABLE = "该字段不支持直接输入或粘贴";
export const EMPTY_WEIGHT = "重量不能为空，可填 5斤、4.5斤、2500克";

export function isWritableColumn(columnId: string): boolean {
  return (WRITABLE_COLUMNS as readonly string[]).includes(columnId);
}

/** The text a cell shows for sorting, copying and filling. */
export function cellValue(row: SkuGridRow, columnId: string): string {
  switch (columnId) {
    case "productShortName":
    case "skuCode":
    case "specName":
      return row[columnId];
    case "weight":
      return formatWeight(row.weightGrams ?? 0, row.weightUnit);
    case "costPriceCents":
    case "defaultAgentPriceCents":
    case "retailPriceCents":
      return formatMoneyInput(row[columnId]);
    case "stockQuantity":
    case "lowStockThreshold":
      return String(row[columnId] ?? 0);
    case "defaultCourier":
      return row.defaultCourier || "未设置";
    case "enabled":
      return row.enabled ? "启用" : "停用";
    default:
      return "";
  }
}

function countFragment(
  columnId: "stockQuantity" | "lowStockThreshold",
  text: string,
  newRow: boolean,
): SkuPatchFragment {
  const label = columnId === "stockQuantity" ? "库存" : "低库存阈值";
  if (newRow && text === "") return { [columnId]: 0 };
  if (!/^\d+$/.test(text)) throw new Error(`${label}必须是非负整数`);
  const count = Number(text);
  if (!Number.isSafeInteger(count) || count > MAX_CELL_COUNT) throw new Error(`${label}超出可用数值范围`);
  return { [columnId]: count };
}

/**
 * The patch fragment of one committed cell text. `newRow` applies the lenient rules of the unsaved
 * SKU (empty names, weight and counts allowed). Throws the message shown to the seller.
 */
export function parseSkuCell(row: SkuGridRow, columnId: string, typed: string, newRow: boolean): SkuPatchFragment {
  const text = typed.replace(/\u00a0/g, " ").trim();
  switch (columnId) {
    case "productShortName":
    case "skuCode":
    case "specName": {
      if (text === "" && !newRow) {
        const names = { productShortName: "货品简称", skuCode: "SKU 编码", specName: "规格名称" };
        throw new Error(`${names[columnId]}不能为空`);
      }
      return { [columnId]: text };
    }
    case "weight":
      if (text === "") {
        if (newRow) return { weightGrams: 0 };
        throw new Error(EMPTY_WEIGHT);
      }
      return parseWeightText(text, row.weightUnit ?? DEFAULT_WEIGHT_UNIT);
    case "stockQuantity":
    case "lowStockThreshold":
      return countFragment(columnId, text, newRow);
    case "defaultCourier":
      if (text === "未设置" || text === "") return { defaultCourier: "" };
      if (!isCourier(text)) throw new Error(`${text} 不是支持的快递公司`);
      return { defaultCourier: text };
    case "enabled":
      return { enabled: ["启用", "enabled", "1", "是"].includes(text) };
    case "costPriceCents":
    case "defaultAgentPriceCents":
    case "retailPriceCents": {
      const cents = parseMoneyCents(text);
      return cents === undefined ? { clearPrices: [columnId] } : { [columnId]: cents };
    }
    default:
      throw new Error(NOT_WRITABLE);
  }
}

/** Later members win; the prices to clear are united. */
export function mergeFragment<P extends SkuPatchFragment>(patch: P, fragment: SkuPatchFragment): P {
  const clearPrices = [...new Set([...(patch.clearPrices ?? []), ...(fragment.clearPrices ?? [])])];
  const merged = { ...patch, ...fragment };
  if (clearPrices.length > 0) merged.clearPrices = clearPrices;
  return merged;
}

/** The unsaved SKU with a fragment applied: prices named in clearPrices are removed. */
export function applyToNewRow(row: SkuGridRow, fragment: SkuPatchFragment): SkuGridRow {
  const { clearPrices, ...members } = fragment;
  const next: SkuGridRow = { ...row, ...members };
  for (const price of clearPrices ?? []) delete next[price];
  return next;
}

export interface CellChange {
  rowId: string;
  columnId: string;
  value: string;
}

export interface CollectedChanges {
  failures: string[];
  patches: WarehouseSkuPatch[];
  newRowFragment: SkuPatchFragment | null;
}

/** Parses every changed cell and gathers one patch per SKU, in the order rows are first hit. */
export function collectCellChanges(
  changes: readonly CellChange[],
  rowsById: ReadonlyMap<string, SkuGridRow>,
  newRowId: string | null,
): CollectedChanges {
  const failures: string[] = [];
  const patches = new Map<string, WarehouseSkuPatch>();
  let newRowFragment: SkuPatchFragment | null = null;
  for (const change of changes) {
    const row = rowsById.get(change.rowId);
    if (!row) continue;
    const isNew = change.rowId === newRowId;
    let fragment: SkuPatchFragment;
    try {
      fragment = parseSkuCell(row, change.columnId, change.value, isNew);
    } catch (error) {
      failures.push(`「${COLUMN_LABELS[change.columnId] ?? change.columnId}」${(error as Error).message}`);
      continue;
    }
    if (isNew) newRowFragment = mergeFragment(newRowFragment ?? {}, fragment);
    else patches.set(row.id, mergeFragment(patches.get(row.id) ?? { id: row.id }, fragment));
  }
  return { failures, patches: [...patches.values()], newRowFragment };
}

export function failuresMessage(failures: readonly string[]): string {
  const more = failures.length > 3 ? ` 等 ${failures.length} 处问题` : "";
  return `未修改任何数据：${failures.slice(0, 3).join("；")}${more}`;
}

export function savedCellsMessage(skuCount: number, newRowChanged: boolean): string {
  return `已在一个本地事务中保存 ${skuCount} 个货品${newRowChanged ? "，并同步更新未保存草稿" : ""}；任意一格非法都会整批回滚。`;
}

export interface FillPlan {
  cells: CellChange[];
  series: boolean;
}

function isSeries(columnId: string, values: readonly string[]): boolean {
  if (!SERIES_COLUMNS.has(columnId) || values.length < 2) return false;
  if (!values.every((value) => /^-?\d+(?:\.\d+)?$/.test(value))) return false;
  if (values.every((value) => Number(value) === Number(values[0]))) return false;
  // Past the source a progression and a cycle part ways unless the values do not step evenly.
  return seriesValue(values, values.length, true) !== seriesValue(values, values.length, false);
}

/**
 * The fill handle's new values: for every target row that is not a source row, in each writable
 * column with source cells, the stock columns continue an even progression; everything else
 * repeats the source values (also above the source).
 */
export function planFill(
  rows: readonly SkuGridRow[],
  source: ReadonlyArray<{ rowId: string; columnId: string }>,
  target: ReadonlyArray<{ rowId: string; columnId: string }>,
): FillPlan {
  const position = new Map(rows.map((row, index) => [row.id, index]));
  const sourceRows = [...new Set(source.map((cell) => cell.rowId))]
    .filter((id) => position.has(id))
    .sort((a, b) => position.get(a)! - position.get(b)!);
  const sourceColumns = new Set(source.map((cell) => cell.columnId));
  const first = position.get(sourceRows[0]) ?? 0;
  const cells: CellChange[] = [];
  let series = false;
  const valuesOf = new Map<string, string[]>();
  for (const cell of target) {
    if (sourceRows.includes(cell.rowId) || !sourceColumns.has(cell.columnId) || !isWritableColumn(cell.columnId))
      continue;
    const at = position.get(cell.rowId);
    if (at === undefined) continue;
    let values = valuesOf.get(cell.columnId);
    if (!values) {
      values = sourceRows.map((id) => cellValue(rows[position.get(id)!], cell.columnId));
      valuesOf.set(cell.columnId, values);
    }
    const stepping = isSeries(cell.columnId, values);
    if (stepping) series = true;
    cells.push({ rowId: cell.rowId, columnId: cell.columnId, value: seriesValue(values, at - first, stepping) });
  }
  return { cells, series };
}

export type BatchMode = "set" | "increase" | "decrease";

/** The batch stock amount, or throws the message shown to the seller. */
export function parseBatchAmount(typed: string, mode: BatchMode): number {
  const text = typed.trim();
  if (!/^\d+$/.test(text)) throw new Error("批量库存请填写非负整数，不支持小数或空值。");
  const amount = Number(text);
  if (!Number.isSafeInteger(amount)) throw new Error("批量库存数量过大，请填写更小的整数。");
  if (mode !== "set" && amount === 0)
    throw new Error("增加或减少的数量必须是大于 0 的整数；想把库存直接清零请改用「设置为」。");
  return amount;
}

const sortCollator = new Intl.Collator("zh-CN", { numeric: true });

export function sortSkus<R extends SkuGridRow>(rows: readonly R[], columnId: string, direction: "asc" | "desc"): R[] {
  const sorted = [...rows].sort((a, b) => sortCollator.compare(cellValue(a, columnId), cellValue(b, columnId)));
  return direction === "desc" ? sorted.reverse() : sorted;
}
