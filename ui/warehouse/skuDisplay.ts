// How an SKU shows where a record is bound to it (the display fields the seller chose), how the
// picker searches SKUs, and in which order it offers them.

import { readStoredJson, writeStoredJson } from "../lib/storage";
import type { ManualCandidates } from "./matching";
import { normalize_spec } from "./matching";

export const SKU_DISPLAY_FIELDS_KEY = "velto_warehouse_sku_display_fields_v1";
export const SKU_DISPLAY_CHANGED_EVENT = "velto-sku-display-changed";

export const SKU_DISPLAY_FIELDS = [
  { id: "specName", label: "规格名称" },
  { id: "productShortName", label: "货品简称" },
  { id: "skuCode", label: "SKU 编码" },
] as const;
export type SkuDisplayField = (typeof SKU_DISPLAY_FIELDS)[number]["id"];
export const DEFAULT_SKU_DISPLAY_FIELDS: readonly SkuDisplayField[] = ["specName", "productShortName", "skuCode"];

// An SKU or a record's SKU snapshot: the members the display text may use.
export interface SkuLike {
  specName?: unknown;
  productShortName?: unknown;
  skuCode?: unknown;
}

function cleanFields(value: unknown): SkuDisplayField[] {
  if (!Array.isArray(value)) return [];
  const known = new Set<string>(SKU_DISPLAY_FIELDS.map((field) => field.id));
  return [...new Set(value.filter((id): id is SkuDisplayField => typeof id === "string" && known.has(id)))];
}

export function loadSkuDisplayFields(): SkuDisplayField[] {
  const fields = cleanFields(readStoredJson(SKU_DISPLAY_FIELDS_KEY, null));
  return fields.length > 0 ? fields : [...DEFAULT_SKU_DISPLAY_FIELDS];
}

// Stores a cleaned, non-empty list and tells every picker; an empty list changes nothing.
export function saveSkuDisplayFields(fields: readonly string[]): void {
  const cleaned = cleanFields(fields);
  if (cleaned.length === 0) return;
  writeStoredJson(SKU_DISPLAY_FIELDS_KEY, cleaned);
  window.dispatchEvent(new Event(SKU_DISPLAY_CHANGED_EVENT));
}

export function skuDisplayText(sku: SkuLike | null | undefined, fields: readonly SkuDisplayField[]): string {
  if (!sku) return "";
  return fields
    .map((field) => sku[field])
    .filter((value) => value !== undefined && value !== null && String(value).trim() !== "")
    .map(String)
    .join(" · ");
}

export function skuSearchText(sku: SkuLike): string {
  return [sku.specName, sku.productShortName, sku.skuCode]
    .filter((value) => typeof value === "string" && value !== "")
    .join(" ")
    .toLowerCase();
}

// Shared characters of the two normal forms over all their characters.
export function specLikeness(recognisedSpec: string, specName: string): number {
  const a = new Set(normalize_spec(recognisedSpec));
  const b = new Set(normalize_spec(specName));
  let shared = 0;
  for (const character of a) if (b.has(character)) shared += 1;
  return shared / Math.max(1, new Set([...a, ...b]).size);
}

export interface PickerSku {
  id: string;
  specName: string;
  productShortName: string;
  skuCode: string;
}

// The picker's options: narrowed to the matcher's candidates when asked, then to the search, then
// ordered by likeness to the recognised spec (a stable sort keeps the order among equals).
export function pickerOptions<S extends PickerSku>(
  skus: readonly S[],
  search: string,
  recognisedSpec: string,
  candidates?: ManualCandidates,
): S[] {
  let options = [...skus];
  if (candidates?.only && candidates.skuIds.length > 0) {
    const byId = new Map(skus.map((sku) => [sku.id, sku]));
    options = candidates.skuIds.map((id) => byId.get(id)).filter((sku): sku is S => sku !== undefined);
  }
  const needle = search.trim().toLowerCase();
  if (needle !== "") options = options.filter((sku) => skuSearchText(sku).includes(needle));
  const likeness = new Map(options.map((sku) => [sku.id, specLikeness(recognisedSpec, sku.specName)]));
  return options.sort((a, b) => likeness.get(b.id)! - likeness.get(a.id)!);
}

export function pickerNote(candidates?: ManualCandidates): string {
  if (candidates?.only && candidates.hint) return candidates.hint;
  if (candidates?.only && candidates.skuIds.length > 0) {
    return `检测到 ${candidates.skuIds.length} 个符合当前规格的候选，请人工选择。`;
  }
  return "相似候选仅排序推荐，不会自动绑定。";
}
