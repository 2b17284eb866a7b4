// AI calibration runs over many records and the per-field review of their results. A run sends
// chunks of 20 records, two requests at a time; its rows are merged into the records as they are
// when the run ends. A record counts as untouched only while it is the very same object as when the
// run started (every edit replaces the object), so edits made meanwhile are kept and counted.
// Each calibrated record keeps the local and the AI value of every changed field, so the user can
// switch a field between the AI value, the local value and a value typed over it.

import {
  combined_detail,
  normalize_address_record,
  ORDER_FIELDS,
  type AddressRecord,
  type OrderField,
} from "../records/address_record";
import { calibrateChunkWithAi, quantityLocked, type AiUsageCallback, type CalibrationOptions } from "./ai_requests";
import type { AiSettings } from "./ai_settings";
import { normalize_phone } from "./chat_text";
import { clean_detail_address } from "./message_parser";
import { recheck_region } from "./region_edits";

export const CALIBRATED_FIELDS = ORDER_FIELDS;
export type CalibratedField = OrderField;

const REGION_FIELDS = ["province", "city", "district"] as const;
const CHUNK_SIZE = 20;
const DEFAULT_REASON = "AI 根据原文校准字段";

export type CalibrationRow = Record<string, unknown>;
export type AiFieldState = "local" | "calibrated" | "manual";

export interface MergeResult {
  records: AddressRecord[];
  changed: number;
  fieldCount: number;
  skipped: number;
}

export function calibrationProgress(done: number, total: number): string {
  return `AI 校准进行中：已完成 ${done} / ${total} 条`;
}

// Sends the records in chunks of 20, two requests in flight; the first failure fails the run and
// drops every row received so far.
export async function calibrateInChunks(
  records: readonly AddressRecord[],
  ai: AiSettings,
  onUsage: AiUsageCallback | undefined,
  setMessage: (message: string) => void,
  options: CalibrationOptions = {},
): Promise<CalibrationRow[]> {
  const chunks: AddressRecord[][] = [];
  for (let start = 0; start < records.length; start += CHUNK_SIZE) {
    chunks.push(records.slice(start, start + CHUNK_SIZE));
  }
  const rows: CalibrationRow[] = [];
  for (let pair = 0; pair < chunks.length; pair += 2) {
    const answers = await Promise.all(
      chunks.slice(pair, pair + 2).map((chunk) => calibrateChunkWithAi(chunk, ai, onUsage, options)),
    );
    for (const answer of answers) rows.push(...answer.rows);
    const finished = Math.min(pair + 2, chunks.length);
    setMessage(calibrationProgress(Math.min(records.length, finished * CHUNK_SIZE), records.length));
  }
  return rows;
}

function fieldText(record: AddressRecord, field: string): string {
  return storedText((record as unknown as Record<string, unknown>)[field]);
}

function storedText(value: unknown): string {
  return value === undefined || value === null ? "" : String(value);
}

// An answer's member as text: null and absent count as empty.
function memberText(value: unknown): string {
  return storedText(value).trim();
}

function regionChanged(before: AddressRecord, after: AddressRecord): boolean {
  return REGION_FIELDS.some((field) => before[field] !== after[field]);
}

// The normalised record with the patch applied; the region codes are read again when a region
// name changed.
export function patchRecordFields(record: AddressRecord, patch: Partial<Record<string, unknown>>): AddressRecord {
  // The normalised copy is fresh, so the patch goes onto it rather than into a second copy.
  const next = Object.assign(normalize_address_record(record), patch) as AddressRecord;
  return regionChanged(record, next) ? recheck_region(next) : next;
}

// The record with every AI-changed field set back to its local value; the calibration stays on it.
export function localBaseline(record: AddressRecord): AddressRecord {
  const calibration = record.ai_calibration;
  if (!calibration) return record;
  const patch: Record<string, unknown> = {};
  for (const field of calibration.changedFields) {
    if (field in calibration.before) patch[field] = storedText(calibration.before[field]);
  }
  return patchRecordFields(record, patch);
}

// The field, once per matching entry, when calibration really changed it.
export function aiChangedFields(record: AddressRecord, field: string): string[] {
  const calibration = record.ai_calibration;
  if (!calibration) return [];
  return calibration.changedFields.filter(
    (entry) =>
      entry === field &&
      entry in calibration.before &&
      entry in calibration.after &&
      storedText(calibration.before[entry]) !== storedText(calibration.after[entry]),
  );
}

export function aiFieldState(record: AddressRecord, fields: readonly string[]): AiFieldState {
  const calibration = record.ai_calibration;
  if (!calibration || fields.length === 0) return "local";
  const all = (side: Record<string, unknown>) =>
    fields.every((field) => fieldText(record, field) === storedText(side[field]));
  if (all(calibration.before)) return "local";
  if (all(calibration.after)) return "calibrated";
  return "manual";
}

// Switches a calibrated field: typed → AI → local → typed, or AI → local → AI without a typed value.
export function toggleAiField(record: AddressRecord, field: string): AddressRecord {
  const calibration = record.ai_calibration;
  const fields = aiChangedFields(record, field);
  if (!calibration || fields.length === 0) return record;
  const state = aiFieldState(record, fields);
  const patch: Record<string, unknown> = {};
  let next = record;
  if (state === "manual") {
    const manual = { ...calibration.manual };
    for (const name of fields) {
      manual[name] = fieldText(record, name);
      patch[name] = storedText(calibration.after[name]);
    }
    next = { ...record, ai_calibration: { ...calibration, manual } };
  } else if (state === "calibrated") {
    for (const name of fields) patch[name] = storedText(calibration.before[name]);
  } else {
    const saved = calibration.manual ?? {};
    const typed = fields.some((name) => name in saved);
    for (const name of fields) {
      const source = typed ? saved : calibration.after;
      if (name in source) patch[name] = storedText(source[name]);
    }
  }
  return patchRecordFields(next, patch);
}

function cleanedDetail(record: AddressRecord): AddressRecord {
  const detail = clean_detail_address(record.detail_address, {
    province: record.province,
    city: record.city,
    district: record.district,
    specName: record.spec_name,
  });
  return detail === record.detail_address ? record : { ...record, detail_address: detail };
}

// One record against its row: the changed fields with their local and AI values.
function compareRow(baseline: AddressRecord, row: CalibrationRow) {
  const member = { ...row };
  const township = memberText(row.township);
  if (township !== "") {
    const detail = "detail_address" in row ? memberText(row.detail_address) : baseline.detail_address;
    member.detail_address = combined_detail(township, detail);
  }
  const before: Record<string, string> = {};
  const after: Record<string, string> = {};
  for (const field of CALIBRATED_FIELDS) {
    if (!(field in member)) continue;
    const local = fieldText(baseline, field);
    let value = memberText(member[field]);
    if (field === "phone") value = normalize_phone(value) || baseline.phone;
    if (value !== local) {
      before[field] = local;
      after[field] = value;
    }
  }
  if ("detail_address" in after) {
    const valueOf = (field: CalibratedField) => (field in after ? after[field] : fieldText(baseline, field));
    const cleaned = clean_detail_address(after.detail_address, {
      province: valueOf("province"),
      city: valueOf("city"),
      district: valueOf("district"),
      specName: valueOf("spec_name"),
    });
    if (cleaned === before.detail_address) {
      delete before.detail_address;
      delete after.detail_address;
    } else {
      after.detail_address = cleaned;
    }
  }
  const changedFields = CALIBRATED_FIELDS.filter((field) => field in after);
  return { before, after, changedFields };
}

// Merges the rows into the records as they are now; records that are no longer the objects of
// the snapshot keep their current values and are counted as skipped.
export function mergeCalibration(
  current: readonly AddressRecord[],
  snapshot: ReadonlyMap<string, AddressRecord>,
  rows: readonly CalibrationRow[],
  requestedIds: readonly string[],
  options: CalibrationOptions = {},
  now: number = Date.now(),
): MergeResult {
  const locked = new Set<string>();
  for (const [id, record] of snapshot) if (quantityLocked(record, options)) locked.add(id);
  const rowById = new Map<string, CalibrationRow>();
  for (const row of rows) {
    const id = memberText(row.record_id);
    const kept = { ...row };
    if (locked.has(id)) delete kept.quantity;
    rowById.set(id, kept);
  }
  const requested = new Set(requestedIds);
  let changed = 0;
  let fieldCount = 0;
  let skipped = 0;
  const records = current.map((record) => {
    const row = rowById.get(record.id);
    const original = snapshot.get(record.id);
    if (!row || !original || !requested.has(record.id)) return record;
    if (original !== record) {
      skipped++;
      return record;
    }
    const baseline = localBaseline(original);
    const { before, after, changedFields } = compareRow(baseline, row);
    if (changedFields.length === 0) {
      const plain = cleanedDetail({ ...baseline, ai_calibrated_at_ms: now });
      delete plain.ai_calibration;
      return plain;
    }
    changed++;
    fieldCount += changedFields.length;
    // A changed detail was cleaned above in this very context, and cleaning is idempotent.
    let patched = patchRecordFields(baseline, after);
    if (!("detail_address" in after)) patched = cleanedDetail(patched);
    // Object.assign rather than a spread with added members: V8 adds members to a spread copy of
    // a record this wide one slow step at a time, and this runs once per calibrated record.
    return Object.assign({}, patched, {
      ai_calibrated_at_ms: now,
      ai_calibration: {
        before,
        after,
        changedFields: [...changedFields],
        reason: memberText(row.reason) || DEFAULT_REASON,
        confidence: memberText(row.confidence),
        calibratedAtMs: now,
      },
    });
  });
  return { records, changed, fieldCount, skipped };
}

export function calibrationSummary(result: Pick<MergeResult, "changed" | "fieldCount" | "skipped">): string {
  const main =
    result.changed > 0
      ? `AI 校准完成：发现 ${result.changed} 条、${result.fieldCount} 个字段存在差异，已默认采用 AI 校准结果；可点击红色 AI / 本地角标逐字段切换。`
      : "AI 校准完成，未发现差异";
  return result.skipped > 0 ? `${main}另有 ${result.skipped} 条在校准期间发生变化，已跳过，请重新校准。` : main;
}

// Calibration for the order center: every record is sent as its local baseline; the rows come
// back for mergeCalibration, which the caller runs against its own list.
export function calibrateRecords(
  records: readonly AddressRecord[],
  ai: AiSettings,
  onUsage: AiUsageCallback | undefined,
  onProgress: (message: string) => void,
  lockQuantity: CalibrationOptions["lockQuantity"],
): Promise<CalibrationRow[]> {
  return calibrateInChunks(records.map(localBaseline), ai, onUsage, onProgress, { lockQuantity });
}
