// The columns an export spreadsheet can have, the three built-in presets and the export profile:
// which columns are written, in which order and under which headers. Stored profiles come from
// local storage and team packages, so every reader passes them through normalizeExportProfile.

import { combined_detail, ORDER_FIELDS, type AddressRecord } from "../records/address_record";
import { formatDateTime } from "../lib/format";

export const EXPORT_PROFILE_KEY = "velto_export_profile_v1";
export const EXPORT_TEMPLATES_KEY = "velto_export_templates_v1";
export const CUSTOM_TEMPLATE_NAME = "自定义模板";

export type ExportCellValue = string | number;

export interface ExportColumn {
  readonly key: string;
  readonly label: string;
  // Column width in character units (the .xlsx writer's).
  readonly width: number;
  readonly value: (record: AddressRecord) => ExportCellValue;
}

// The 数量 value: an empty quantity counts one; a text that does not read as a number stays text,
// so the file shows what was entered instead of a made-up number.
export function exportQuantity(quantity: string): ExportCellValue {
  const text = quantity.trim();
  if (text === "") return 1;
  const n = Number(text);
  return Number.isFinite(n) ? n : quantity;
}

// "A · B" of the non-empty parts.
export function customerLabel(code: string, name: string): string {
  return [code, name].filter((part) => part !== "").join(" · ");
}

function column(
  key: string,
  label: string,
  width: number,
  value?: (record: AddressRecord) => ExportCellValue,
): ExportColumn {
  return {
    key,
    label,
    width,
    value: value ?? ((record) => String((record as unknown as Record<string, unknown>)[key] ?? "")),
  };
}

export const exportColumns: readonly ExportColumn[] = [
  column("business_id", "业务唯一ID", 56, (r) => r.global_order_id || ""),
  column("courier_name", "快递公司", 14, (r) => r.courier_name || ""),
  column("tracking_number", "快递单号", 22, (r) => r.tracking_number || ""),
  column("printed_at", "打印时间", 22, (r) => (r.printed_at_ms ? formatDateTime(r.printed_at_ms, 0) : "")),
  column("original_address", "原地址", 42),
  column("recipient_name", "收件人", 14),
  column("phone", "手机号", 16),
  column("province", "省", 14),
  column("city", "市", 14),
  column("district", "区/县", 14),
  column("detail_address", "详细地址", 36, (r) => combined_detail(r.township ?? "", r.detail_address ?? "")),
  column("spec_name", "规格", 18),
  column("quantity", "数量", 10, (r) => exportQuantity(r.quantity ?? "")),
  column("remark", "备注", 22),
  column("sender_customer_alias", "客户昵称", 16, (r) => r.customer_name ?? ""),
  column("customer_code", "客户编号", 16),
  column("customer_name", "所属客户", 24, (r) => customerLabel(r.customer_code ?? "", r.customer_name ?? "")),
  column("sender_name", "寄件人", 14),
  column("sender_phone", "寄件电话", 16),
  column("sender_province", "寄件省", 14),
  column("sender_city", "寄件市", 14),
  column("sender_district", "寄件区/县", 14),
  column("sender_detail_address", "寄件详细地址", 32, (r) =>
    combined_detail(r.sender_township ?? "", r.sender_detail_address ?? ""),
  ),
  column("sender_address", "寄件地址", 32),
  column("imported_at", "导入时间", 22, (r) =>
    r.imported_at ? formatDateTime(r.imported_at, r.imported_timezone_offset_minutes) : "—",
  ),
  column("confidence", "置信度", 10),
  column("source_text", "源文本", 42),
];

const COLUMN_BY_KEY = new Map(exportColumns.map((c) => [c.key, c]));

export type ExportPresetId = "compatible" | "standard" | "trace" | "custom";

const COMPATIBLE_KEYS = [
  ...ORDER_FIELDS,
  "sender_name",
  "sender_phone",
  "sender_address",
  "confidence",
  "source_text",
];

export const exportPresets: ReadonlyArray<{ id: ExportPresetId; name: string; keys: readonly string[] }> = [
  { id: "compatible", name: "当前版本兼容", keys: COMPATIBLE_KEYS },
  { id: "standard", name: "标准快递", keys: COMPATIBLE_KEYS.slice(0, 12) },
  {
    id: "trace",
    name: "内部完整追溯",
    keys: [
      "imported_at",
      "original_address",
      ...ORDER_FIELDS,
      "sender_customer_alias",
      "sender_name",
      "sender_phone",
      "sender_province",
      "sender_city",
      "sender_district",
      "sender_detail_address",
      "sender_address",
      "confidence",
      "source_text",
    ],
  },
  { id: "custom", name: CUSTOM_TEMPLATE_NAME, keys: [] },
];

const PRESET_IDS: readonly string[] = exportPresets.map((preset) => preset.id);

export interface ExportField {
  key: string;
  enabled: boolean;
  header: string;
}

export interface ExportProfile {
  presetId: ExportPresetId;
  templateName: string;
  fields: ExportField[];
}

export interface EnabledExportColumn {
  key: string;
  header: string;
  column: ExportColumn;
}

// The profile of a built-in preset: its columns enabled in preset order, then every other column
// disabled in definition order. "custom" has no columns of its own and gives the default.
export function presetProfile(id: ExportPresetId): ExportProfile {
  const preset = exportPresets.find((p) => p.id === id);
  if (!preset || preset.id === "custom") return presetProfile("compatible");
  const fields = preset.keys.map((key) => ({ key, enabled: true, header: COLUMN_BY_KEY.get(key)!.label }));
  for (const c of exportColumns) {
    if (!preset.keys.includes(c.key)) fields.push({ key: c.key, enabled: false, header: c.label });
  }
  return { presetId: preset.id, templateName: preset.name, fields };
}

export const defaultExportProfile: ExportProfile = presetProfile("compatible");

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function asText(value: unknown): string {
  return value === null || value === undefined ? "" : String(value);
}

// The township columns of older versions were folded into the detail columns.
const RETIRED_COLUMNS = [
  { retired: "township", target: "detail_address", header: "详细地址" },
  { retired: "sender_township", target: "sender_detail_address", header: "寄件详细地址" },
];

function foldRetiredColumns(entries: unknown[]): Record<string, unknown>[] {
  const retiredKeys = RETIRED_COLUMNS.map((r) => r.retired);
  const kept = entries.filter((e): e is Record<string, unknown> => isObject(e) && !retiredKeys.includes(asText(e.key)));
  const folded = kept.map((e) => ({ ...e }));
  for (const { retired, target, header } of RETIRED_COLUMNS) {
    const wanted = entries.some((e) => isObject(e) && e.key === retired && e.enabled !== false);
    if (!wanted) continue;
    const existing = folded.find((e) => e.key === target);
    if (existing) existing.enabled = true;
    else folded.push({ key: target, enabled: true, header });
  }
  return folded;
}

// A valid profile from any value: unknown keys dropped, missing columns added disabled, empty
// headers given their labels back, unknown preset ids turned "custom".
export function normalizeExportProfile(value: unknown): ExportProfile {
  if (!isObject(value)) return presetProfile("compatible");
  const entries = Array.isArray(value.fields) ? foldRetiredColumns(value.fields) : [];
  const fields: ExportField[] = [];
  for (const entry of entries) {
    const key = asText(entry.key);
    const definition = COLUMN_BY_KEY.get(key);
    if (!definition) continue;
    const header = asText(entry.header);
    fields.push({ key, enabled: entry.enabled !== false, header: header === "" ? definition.label : header });
  }
  if (fields.length === 0) return presetProfile("compatible");
  for (const c of exportColumns) {
    if (!fields.some((f) => f.key === c.key)) fields.push({ key: c.key, enabled: false, header: c.label });
  }
  const presetId = PRESET_IDS.includes(asText(value.presetId)) ? (value.presetId as ExportPresetId) : "custom";
  const templateName = asText(value.templateName) || CUSTOM_TEMPLATE_NAME;
  return { presetId, templateName, fields };
}

// The written columns of a profile, in order, each with its header and definition.
export function enabledExportColumns(profile: unknown): EnabledExportColumn[] {
  return normalizeExportProfile(profile)
    .fields.filter((f) => f.enabled)
    .map((f) => ({ key: f.key, header: f.header, column: COLUMN_BY_KEY.get(f.key)! }));
}

// The profile after an edit in the export section: a custom profile under the given name.
export function customExportProfile(_profile: ExportProfile, fields: ExportField[], name: string): ExportProfile {
  return { presetId: "custom", templateName: name.trim() || CUSTOM_TEMPLATE_NAME, fields };
}

// Whether two profiles are the same in every part, field order included.
export function sameExportProfile(a: ExportProfile, b: ExportProfile): boolean {
  return (
    a.presetId === b.presetId &&
    a.templateName === b.templateName &&
    a.fields.length === b.fields.length &&
    a.fields.every(
      (f, i) => f.key === b.fields[i].key && f.enabled === b.fields[i].enabled && f.header === b.fields[i].header,
    )
  );
}
