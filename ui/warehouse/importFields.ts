// The SKU import's rules, apart from the workbook: the thirteen standard fields and their header
// aliases, the column-mapping check, the preview rows, the weight ranges, the "转换常见格式"
// normaliser, the code generator and the validator that turns each preview row into its issues
// and the SKU object to import. No React, no DOM, no commands.

import { MONEY_TEXT_ERROR } from "../lib/money";
import { fold } from "./matching";
import { COURIERS, isCourier, type WarehouseSkuInput } from "./skuRecord";
import {
  DEFAULT_WEIGHT_UNIT,
  GRAMS_PER_UNIT,
  isWeightUnit,
  parseWeightText,
  WEIGHT_TEXT_ERROR,
  WEIGHT_UNITS,
  type Weight,
} from "./weight";

export const IMPORT_FIELDS = [
  { id: "skuCode", title: "SKU 编码", aliases: ["SKU", "货号", "商品编码"] },
  { id: "productShortName", title: "货品简称", aliases: ["货品", "商品名称", "货品名称"] },
  { id: "specName", title: "规格名称", aliases: ["规格", "商品规格"] },
  { id: "weight", title: "重量", aliases: ["重量（克）", "重量(克)"] },
  { id: "weightUnit", title: "重量单位", aliases: [] },
  { id: "cost", title: "成本价", aliases: ["成本"] },
  { id: "agent", title: "默认代理价", aliases: ["代理价"] },
  { id: "retail", title: "零售价", aliases: ["售价"] },
  { id: "stock", title: "当前库存", aliases: ["库存"] },
  { id: "threshold", title: "低库存阈值", aliases: [] },
  { id: "enabled", title: "启用", aliases: ["状态"] },
  { id: "courier", title: "默认快递", aliases: ["快递"] },
  { id: "image", title: "图片", aliases: ["图片地址"] },
] as const;

export type ImportField = (typeof IMPORT_FIELDS)[number]["id"];
export type ColumnTarget = ImportField | "custom" | "ignore";
export const REQUIRED_FIELDS: readonly ImportField[] = ["skuCode", "productShortName", "specName"];
const PRICE_FIELDS = ["cost", "agent", "retail"] as const;

export const MAX_IMPORT_BYTES = 20 * 1024 * 1024;
export const MAX_IMPORT_COLUMNS = 100;
export const MAX_IMPORT_ROWS = 2000;
export const MAX_PICTURE_BYTES = 10 * 1024 * 1024;
export const MAX_IMPORT_PICTURE_CHARACTERS = 25 * 1024 * 1024;
const MAX_CUSTOM_TITLE = 60;
const MAX_CUSTOM_TEXT = 1500;

export interface ImportColumn {
  title: string;
  target: ColumnTarget;
}

export interface SourceRow {
  row: number;
  values: string[];
  imageData?: string;
  imageError?: string;
}

/** What the spreadsheet reader hands to the preview. */
export interface ImportSource {
  name: string;
  sheet: string;
  columns: ImportColumn[];
  rows: SourceRow[];
  warnings: string[];
}

export type FieldValues = Record<ImportField, string>;

export interface PreviewRow {
  id: string;
  row: number;
  included: boolean;
  values: FieldValues;
  original: FieldValues;
  customFields: Record<string, string>;
  imageData?: string;
  imageError?: string;
  omitImage: boolean;
}

export interface ImportIssue {
  field: ImportField | "custom";
  message: string;
}

export interface ValidatedRow {
  issues: ImportIssue[];
  sku: WarehouseSkuInput;
}

const TARGET_BY_HEADER = new Map<string, ImportField>();
for (const field of IMPORT_FIELDS) {
  for (const name of [field.title, ...field.aliases]) {
    const key = fold(name);
    if (!TARGET_BY_HEADER.has(key)) TARGET_BY_HEADER.set(key, field.id);
  }
}

/** The first standard field whose title or alias reads the same as the header, else "custom". */
export function targetForHeader(title: string): ColumnTarget {
  return TARGET_BY_HEADER.get(fold(title)) ?? "custom";
}

// Custom fields live in objects without a prototype, so a column titled "__proto__" or
// "constructor" is an ordinary field.
export function emptyFields(): Record<string, string> {
  return Object.create(null) as Record<string, string>;
}

function emptyValues(): FieldValues {
  const values = emptyFields();
  for (const field of IMPORT_FIELDS) values[field.id] = "";
  return values as FieldValues;
}

/** Messages that keep the mapping from going on; empty when it may. */
export function checkColumnMapping(columns: readonly ImportColumn[]): string[] {
  const messages: string[] = [];
  const seen = new Set<string>();
  for (const column of columns) {
    if (column.target === "ignore") continue;
    const title = column.title.trim();
    if (column.target === "custom" && (title === "" || title.length > MAX_CUSTOM_TITLE))
      messages.push("自定义列名须为 1～60 字，请补充或改为不导入");
    const key = column.target === "custom" ? `custom:${title}` : column.target;
    if (seen.has(key)) messages.push(`字段重复：${title || column.target}，请选择不同字段或不导入`);
    seen.add(key);
  }
  return messages;
}

export function buildPreviewRows(
  source: Pick<ImportSource, "rows">,
  columns: readonly ImportColumn[],
  newId: () => string,
): PreviewRow[] {
  return source.rows.map((sourceRow) => {
    const values = emptyValues();
    const customFields = emptyFields();
    columns.forEach((column, index) => {
      const text = sourceRow.values[index] ?? "";
      if (column.target === "custom") customFields[column.title.trim()] = text;
      else if (column.target !== "ignore") values[column.target] = text;
    });
    return {
      id: newId(),
      row: sourceRow.row,
      included: true,
      values,
      original: { ...values },
      customFields,
      imageData: sourceRow.imageData,
      imageError: sourceRow.imageError,
      omitImage: false,
    };
  });
}

const nfkc = (text: string) => text.normalize("NFKC").trim();

const WRITTEN_UNIT = /^(?:千克|公斤|kg|克|g|斤|吨|t)$/i;
const WEIGHT_PART = String.raw`(\d+(?:\.\d+)?)\s*(千克|公斤|kg|克|g|斤|吨|t)?`;
const WEIGHT_RANGE = new RegExp(String.raw`^${WEIGHT_PART}\s*(?:-|~|～|—|–|至|到)\s*${WEIGHT_PART}$`, "i");

// The unit a plain number is read in: the unit column, 克 when blank, null when it is no unit.
function columnUnit(unitText: string): (typeof WEIGHT_UNITS)[number] | null {
  const unit = nfkc(unitText);
  if (unit === "") return DEFAULT_WEIGHT_UNIT;
  return isWeightUnit(unit) ? unit : null;
}

export interface WeightRange {
  lower: Weight;
  upper: Weight;
}

/** "4-5斤", "4斤~5斤", "4 至 5": each end takes its own unit, else the other's, else the column's. */
export function parseWeightRange(text: string, unitText: string): WeightRange | null {
  const match = WEIGHT_RANGE.exec(nfkc(text));
  if (!match) return null;
  const fallback = columnUnit(unitText) ?? DEFAULT_WEIGHT_UNIT;
  try {
    const lower = parseWeightText(`${match[1]}${match[2] ?? match[4] ?? ""}`, fallback);
    const upper = parseWeightText(`${match[3]}${match[4] ?? match[2] ?? ""}`, fallback);
    return lower.weightGrams <= upper.weightGrams ? { lower, upper } : null;
  } catch {
    return null;
  }
}

function weightOf(values: FieldValues): Weight {
  const text = nfkc(values.weight) || "0";
  const unit = columnUnit(values.weightUnit);
  const written = /[^\d.\s]+$/.exec(text)?.[0].trim() ?? "";
  if (unit === null && !WRITTEN_UNIT.test(written)) throw new Error(WEIGHT_TEXT_ERROR);
  return parseWeightText(text, unit ?? DEFAULT_WEIGHT_UNIT);
}

const PRICE_TEXT = /^(\d+)(?:\.(\d{1,2}))?$/;

function priceOf(text: string): number | undefined {
  const trimmed = text.trim();
  if (trimmed === "") return undefined;
  const match = PRICE_TEXT.exec(trimmed);
  if (!match) throw new Error(MONEY_TEXT_ERROR);
  const cents = BigInt(match[1]) * 100n + BigInt((match[2] ?? "").padEnd(2, "0"));
  if (cents > BigInt(Number.MAX_SAFE_INTEGER)) throw new Error("金额超出安全数值范围");
  return Number(cents);
}

function countOf(text: string): number {
  const trimmed = text.trim() || "0";
  if (!/^\d+$/.test(trimmed) || !Number.isSafeInteger(Number(trimmed))) throw new Error("须为非负整数");
  return Number(trimmed);
}

const ENABLED_TEXTS = new Set(["启用", "停用", "是", "否", "1", "0"]);
const DISABLED_TEXTS = new Set(["停用", "否", "0"]);

/**
 * Every preview row's issues and SKU object. Codes repeat when they occur in more than one chosen
 * row; rows that are not chosen are checked too but never count as repeats of each other.
 */
export function validateRows(
  rows: readonly PreviewRow[],
  existingCodes: ReadonlySet<string>,
  now: number,
): ValidatedRow[] {
  const codeCounts = new Map<string, number>();
  for (const row of rows) {
    if (!row.included) continue;
    const code = row.values.skuCode.trim();
    codeCounts.set(code, (codeCounts.get(code) ?? 0) + 1);
  }
  return rows.map((row) => {
    const own = ownCheck(row);
    const code = own.sku.skuCode;
    const codeIssues: ImportIssue[] = [];
    if (existingCodes.has(code))
      codeIssues.push({ field: "skuCode", message: "仓库已有此 SKU，请改码或取消本行，不会覆盖旧货品" });
    if ((codeCounts.get(code) ?? 0) > (row.included ? 1 : 0))
      codeIssues.push({ field: "skuCode", message: "本次导入 SKU 重复，请改码或取消重复行" });
    return {
      issues: [...own.required, ...codeIssues, ...own.rest],
      sku: { ...own.sku, createdAtMs: now, updatedAtMs: now },
    };
  });
}

interface OwnCheck {
  required: ImportIssue[];
  rest: ImportIssue[];
  sku: WarehouseSkuInput;
}

// What a row says about itself, apart from its code among the others. Preview rows are replaced,
// never changed, so after one edit only the edited row is checked again.
const ownChecks = new WeakMap<PreviewRow, OwnCheck>();

function ownCheck(row: PreviewRow): OwnCheck {
  let check = ownChecks.get(row);
  if (!check) {
    check = checkRow(row);
    ownChecks.set(row, check);
  }
  return check;
}

function checkRow(row: PreviewRow): OwnCheck {
  const { values } = row;
  const required: ImportIssue[] = [];
  for (const field of REQUIRED_FIELDS)
    if (values[field].trim() === "") required.push({ field, message: "必填，请填写" });
  const issues: ImportIssue[] = [];
  const fail = (field: ImportIssue["field"], message: string) => issues.push({ field, message });
  const code = values.skuCode.trim();

  let weight: Weight = { weightGrams: 0, weightUnit: DEFAULT_WEIGHT_UNIT };
  if (parseWeightRange(values.weight, values.weightUnit)) {
    fail("weight", "重量为区间，请选择上限/下限或填写确定值");
  } else {
    try {
      weight = weightOf(values);
    } catch (error) {
      fail("weight", (error as Error).message);
    }
  }

  const prices: Partial<Record<(typeof PRICE_FIELDS)[number], number>> = {};
  for (const field of PRICE_FIELDS) {
    try {
      const cents = priceOf(values[field]);
      if (cents !== undefined) prices[field] = cents;
    } catch (error) {
      fail(field, (error as Error).message);
    }
  }
  const counts = { stock: 0, threshold: 0 };
  for (const field of ["stock", "threshold"] as const) {
    try {
      counts[field] = countOf(values[field]);
    } catch (error) {
      fail(field, (error as Error).message);
    }
  }

  const courier = values.courier.trim();
  if (courier !== "" && !isCourier(courier)) fail("courier", "请转换或选择支持的快递，也可留空");
  const enabled = values.enabled.trim();
  if (enabled !== "" && !ENABLED_TEXTS.has(enabled)) fail("enabled", "请转换为是/否、启用/停用或 1/0");

  if (!row.omitImage) {
    if (row.imageError) fail("image", row.imageError);
    else if (values.image.trim() !== "" && !row.imageData)
      fail("image", "图片无法读取：请选择本机图片或勾选不导入图片；不会访问网络链接或路径");
  }
  const custom = Object.entries(row.customFields);
  if (custom.some(([title, text]) => title.length > MAX_CUSTOM_TITLE || text.length > MAX_CUSTOM_TEXT))
    fail("custom", "自定义列名最多 60 字，单格最多 1500 字，请修改");

  const sku: WarehouseSkuInput = {
    id: row.id,
    skuCode: code,
    productShortName: values.productShortName.trim(),
    specName: values.specName.trim(),
    weightGrams: weight.weightGrams,
    weightUnit: weight.weightUnit,
    defaultCourier: isCourier(courier) ? courier : "",
    stockQuantity: counts.stock,
    lowStockThreshold: counts.threshold,
    enabled: !DISABLED_TEXTS.has(enabled),
    customFields: row.customFields,
    createdAtMs: 0,
    updatedAtMs: 0,
  };
  if (prices.cost !== undefined) sku.costPriceCents = prices.cost;
  if (prices.agent !== undefined) sku.defaultAgentPriceCents = prices.agent;
  if (prices.retail !== undefined) sku.retailPriceCents = prices.retail;
  if (!row.omitImage && row.imageData) sku.imageData = row.imageData;
  return { required, rest: issues, sku };
}

const UNIT_WORDS: Record<string, string> = { kg: "千克", 公斤: "千克", g: "克", t: "吨" };
const TRUE_WORDS = new Set(["true", "yes", "启用", "1"]);
const FALSE_WORDS = new Set(["false", "no", "停用", "0"]);

/** The "转换常见格式" rewrite of one field's text. Never guesses names, specs or ranges. */
export function normalizeImportText(field: ImportField, text: string): string {
  let value = nfkc(text);
  switch (field) {
    case "cost":
    case "agent":
    case "retail":
      value = value.replace(/^[¥￥]\s*/, "").replace(/\s*元$/, "");
      if (/^\d{1,3}(?:,\d{3})+(?:\.\d+)?$/.test(value)) value = value.replace(/,/g, "");
      {
        // Zeros past the cents say nothing: 1234.50 and 12.000 become 1234.5 and 12.
        const decimal = /^(\d+)\.(\d*)$/.exec(value);
        if (decimal && /^0*$/.test(decimal[2].slice(2))) {
          const kept = decimal[2].replace(/0+$/, "");
          value = kept === "" ? decimal[1] : `${decimal[1]}.${kept}`;
        }
      }
      return value;
    case "stock":
    case "threshold":
      return value.replace(/^(\d+)\.0+$/, "$1");
    case "weightUnit":
      return UNIT_WORDS[value.toLowerCase()] ?? value;
    case "enabled": {
      const lower = value.toLowerCase();
      if (TRUE_WORDS.has(lower)) return "是";
      if (FALSE_WORDS.has(lower)) return "否";
      return value;
    }
    case "courier": {
      const bare = value.replace(/快递|速运/g, "");
      return isCourier(bare) ? bare : value;
    }
    default:
      return value;
  }
}

/** "转换常见格式" over every chosen row. */
export function normalizeRows(rows: readonly PreviewRow[]): PreviewRow[] {
  return rows.map((row) => {
    if (!row.included) return row;
    const values = { ...row.values };
    for (const field of IMPORT_FIELDS) values[field.id] = normalizeImportText(field.id, values[field.id]);
    return { ...row, values };
  });
}

/** Chosen rows with a blank code get SKU-0001, SKU-0002, … skipping every code already in use. */
export function fillBlankCodes(rows: readonly PreviewRow[], existingCodes: ReadonlySet<string>): PreviewRow[] {
  const taken = new Set(existingCodes);
  for (const row of rows) taken.add(row.values.skuCode.trim());
  let counter = 0;
  const nextCode = () => {
    for (;;) {
      counter += 1;
      const code = `SKU-${String(counter).padStart(4, "0")}`;
      if (!taken.has(code)) {
        taken.add(code);
        return code;
      }
    }
  };
  return rows.map((row) =>
    row.included && row.values.skuCode.trim() === "" ? { ...row, values: { ...row.values, skuCode: nextCode() } } : row,
  );
}

/** Chosen rows whose weight is a range take its lower or upper end, written in that end's unit. */
export function settleWeightRanges(rows: readonly PreviewRow[], end: "lower" | "upper"): PreviewRow[] {
  return rows.map((row) => {
    const range = row.included ? parseWeightRange(row.values.weight, row.values.weightUnit) : null;
    if (!range) return row;
    const { weightGrams, weightUnit } = range[end];
    const amount = String(Number((weightGrams / GRAMS_PER_UNIT[weightUnit]).toFixed(6)));
    return { ...row, values: { ...row.values, weight: amount, weightUnit } };
  });
}

export const COURIER_SUGGESTIONS = COURIERS;
export const UNIT_SUGGESTIONS = WEIGHT_UNITS;
