// The pure parts of the export flow: the SKU binding summary of the pre-export check, the quality
// tiles, the profile ordered like the workbench's results table, the profile snapshot frozen with
// the export, and the texts of its outcome.

import type { AddressRecord } from "../records/address_record";
import { readStoredJson } from "../lib/storage";
import { normalizeExportProfile, type ExportProfile } from "./exportColumns";
import type { ExportFormat } from "./exportFiles";

export interface SkuBindingSummary {
  unmatched: number;
  missing: number;
  disabled: number;
  unbound: number;
}

// What the summary reads of a SKU.
export interface SkuState {
  id: string;
  enabled?: boolean;
}

export function skuBindingSummary(orders: readonly AddressRecord[], skus: readonly SkuState[]): SkuBindingSummary {
  const byId = new Map(skus.map((sku) => [sku.id, sku]));
  const summary = { unmatched: 0, missing: 0, disabled: 0, unbound: 0 };
  for (const order of orders) {
    const id = (order.warehouse_sku_id ?? "").trim();
    const sku = byId.get(id);
    if (id === "") summary.unmatched++;
    else if (!sku) summary.missing++;
    else if (sku.enabled === false) summary.disabled++;
  }
  summary.unbound = summary.unmatched + summary.missing;
  return summary;
}

// The six tiles of the check: label and the issue codes it adds up.
export const QUALITY_TILES: ReadonlyArray<readonly [label: string, codes: readonly string[]]> = [
  ["手机号异常", ["phone_missing", "phone_invalid"]],
  ["行政区划待确认", ["region_incomplete", "region_ambiguous", "region_conflict"]],
  ["地址内容待确认", ["address_missing", "address_short"]],
  ["疑似重复", ["duplicate"]],
  ["寄件人缺失", ["sender_missing"]],
  ["规格提醒", ["spec_missing"]],
];

export function tileCount(counts: Readonly<Record<string, number>>, codes: readonly string[]): number {
  return codes.reduce((sum, code) => sum + (counts[code] ?? 0), 0);
}

export const RESULTS_COLUMNS_KEYS = ["velto_results_columns_v2", "velto_results_columns_v1"] as const;

// The column order of the workbench's results table, expanded to export keys; null when none is stored.
function resultColumnOrder(): string[] | null {
  for (const key of RESULTS_COLUMNS_KEYS) {
    const stored = readStoredJson(key, null);
    if (stored === null) continue;
    const order = typeof stored === "object" && !Array.isArray(stored) ? (stored as { order?: unknown }).order : null;
    if (!Array.isArray(order)) return null;
    return order.flatMap((item) => {
      const key = String(item);
      if (key === "combined_address" || key === "township") return ["detail_address"];
      if (key === "sender_name") return ["sender_name", "sender_customer_alias"];
      return [key];
    });
  }
  return null;
}

// The profile with its fields in the order of the results table; fields it does not list go last,
// and fields at the same place keep their profile order.
export function orderProfileByResultColumns(profile: ExportProfile): ExportProfile {
  const normalized = normalizeExportProfile(profile);
  const order = resultColumnOrder();
  if (!order) return normalized;
  const position = (key: string) => {
    const index = order.indexOf(key);
    return index < 0 ? order.length : index;
  };
  const fields = normalized.fields
    .map((field, index) => ({ field, index }))
    .sort((a, b) => position(a.field.key) - position(b.field.key) || a.index - b.index)
    .map(({ field }) => field);
  return { ...normalized, fields };
}

export const EXPORT_DISPLAY_VERSION = "订单中心最新正式值";

export function exportProfileSnapshotJson(
  format: ExportFormat,
  scope: string,
  filenamePattern: string,
  profile: ExportProfile,
): string {
  return JSON.stringify({ format, scope, filenamePattern, profile, displayVersion: EXPORT_DISPLAY_VERSION });
}

// The last part of a written path after its last slash or backslash; the planned name when empty.
export function savedFileName(path: string, planned: string): string {
  const last = path.split(/[\\/]/).pop() ?? "";
  return last === "" ? planned : last;
}

// The failure notice: the stage shown when it failed, without its trailing ellipsis.
export function exportFailureNotice(stage: string, error: string): string {
  return `导出失败（${stage.replace(/…$/, "")}）：${error}`;
}

// Whether two lists of orders are the same, each compared as its whole JSON text unselected.
export function sameOrders(a: readonly AddressRecord[], b: readonly AddressRecord[]): boolean {
  const text = (list: readonly AddressRecord[]) => JSON.stringify(list.map((order) => ({ ...order, selected: false })));
  return text(a) === text(b);
}
