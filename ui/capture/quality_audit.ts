// The record quality audit: which rules each record breaks and which of them block saving.
//
// assess_records is a pure function of the record list; the workbench re-runs it on every change.
// Records are replaced, never changed, once they are in a list, so what a record's own fields give
// (its findings, its order key) is kept per record object and an edit judges only the records it
// replaced; the duplicate rule, which depends on the other records, is regrouped from the kept keys
// every time, over the records that share an identity with another. Reading the items of a source
// text for that rule is cached by source text. The workbench audits through list_auditor, which
// patches its last report when an edit cannot have changed a duplicate group.
//
//   code               blocking  raised when
//   recipient_missing  yes       no recipient name
//   phone_missing      yes       no phone
//   phone_invalid      yes       a phone without an 11-digit mainland mobile number in it
//   region_ambiguous   yes       several regions fit equally well
//   region_incomplete  no        province or district empty, or a city code without a city name
//   region_conflict    yes       names and codes disagree about which province or prefecture
//   address_missing    yes       no detail address
//   sender_missing     yes       sender name, mobile phone or address missing
//   spec_missing       no        no spec (unless reviewed and bound to an SKU)
//   low_confidence     no        ambiguous, or confidence below 0.75
//   duplicate          no        same recipient, phone, address, spec and quantity as another order

import { type AddressRecord, combined_detail, is_reviewed } from "../records/address_record";
import { normalize_phone } from "./chat_text";
import {
  audit_lookup,
  type Division,
  division_by_code,
  division_path,
  same_name_municipality,
} from "./division_dataset";
import { extract_items } from "./spec_extraction";

export interface QualityIssue {
  code: string;
  label: string;
  reason: string;
  blocking: boolean;
}

export interface RecordAssessment {
  recordId: string;
  issues: QualityIssue[];
  blocking: boolean;
}

export interface QualityReport {
  total: number;
  normal: number;
  issueRecords: number;
  blockingRecords: number;
  records: RecordAssessment[];
  counts: Record<string, number>;
}

export const QUALITY_ISSUES: readonly QualityIssue[] = [
  { code: "recipient_missing", label: "收件人为空", reason: "没有收件人姓名，快递信息无法完整生成。", blocking: true },
  { code: "phone_missing", label: "手机号为空", reason: "没有收件手机号。", blocking: true },
  { code: "phone_invalid", label: "手机号格式异常", reason: "手机号不是有效的 11 位中国大陆手机号。", blocking: true },
  { code: "region_ambiguous", label: "行政区划存在歧义", reason: "原文对应多个有效行政区划候选，程序没有猜测。", blocking: true },
  { code: "region_incomplete", label: "行政区划不完整", reason: "省、市、区县等行政区划仍有缺失。", blocking: false },
  { code: "region_conflict", label: "行政区划上下级冲突", reason: "当前地区名称与已识别行政代码的上下级关系不一致。", blocking: true },
  { code: "address_missing", label: "详细地址为空", reason: "详细地址为空。", blocking: true },
  { code: "sender_missing", label: "寄件人信息不完整", reason: "寄件人姓名、电话或地址信息不完整。", blocking: true },
  { code: "spec_missing", label: "规格为空", reason: "商品规格为空，请确认本批次是否需要规格。", blocking: false },
  { code: "low_confidence", label: "低置信度", reason: "识别置信度低于建议阈值，请核对原文与结构化结果。", blocking: false },
  {
    code: "duplicate",
    label: "高度疑似重复",
    reason: "归一化后的收件人姓名、手机号、完整地址、规格和数量与另一条独立订单全部相同。",
    blocking: false,
  },
  { code: "address_short", label: "详细地址过短", reason: "详细地址过短，可能缺少门牌号、楼栋或单位信息。", blocking: false },
];

const ISSUE_BY_CODE = new Map(QUALITY_ISSUES.map((issue) => [issue.code, issue]));
const IGNORABLE = new Set(["low_confidence", "duplicate", "address_short", "region_incomplete", "spec_missing"]);

/** The label of an issue code; an unknown code shows as itself. */
export function issue_label(code: string): string {
  return ISSUE_BY_CODE.get(code)?.label ?? code;
}

/** Whether the user may ignore an issue of this code for a record. */
export function is_ignorable(code: string): boolean {
  return IGNORABLE.has(code) && !(ISSUE_BY_CODE.get(code)?.blocking ?? false);
}

// ---------------------------------------------------------------------------------------------
// Region conflict

function at_level(division: Division | undefined, level: Division["level"]): Division | undefined {
  return division?.level === level ? division : undefined;
}

function distinct_by_code(list: (Division | undefined)[]): Division[] {
  const out: Division[] = [];
  for (const d of list) if (d && !out.some((o) => o.code === d.code)) out.push(d);
  return out;
}

// Orders of one page mostly share a few regions: the verdict is kept per region fields.
const REGION_CACHE_LIMIT = 4096;
const conflictByRegion = new Map<string, boolean>();

/** Whether the record's names and codes point at different provinces or prefectures. */
export function has_region_conflict(record: AddressRecord): boolean {
  const key = JSON.stringify([
    record.province_code,
    record.province,
    record.city_code,
    record.city,
    record.district_code,
    record.district,
  ]);
  let conflict = conflictByRegion.get(key);
  if (conflict === undefined) {
    if (conflictByRegion.size >= REGION_CACHE_LIMIT) conflictByRegion.clear();
    conflict = region_conflict(record);
    conflictByRegion.set(key, conflict);
  }
  return conflict;
}

function region_conflict(record: AddressRecord): boolean {
  const provinces = distinct_by_code([
    at_level(division_by_code(record.province_code), "province"),
    audit_lookup(record.province, "province"),
  ]);
  const prefectures = distinct_by_code([
    at_level(division_by_code(record.city_code), "prefecture"),
    audit_lookup(record.city, "prefecture", provinces[0]?.code),
  ]);
  const counties = distinct_by_code([
    at_level(division_by_code(record.district_code), "county"),
    audit_lookup(record.district, "county", prefectures[0]?.code ?? provinces[0]?.code),
  ]);
  const deepest = counties[0] ?? prefectures[0] ?? provinces[0];
  if (!deepest) return false;
  const path = division_path(deepest);
  const province = path.find((d) => d.level === "province");
  const prefecture = path.find((d) => d.level === "prefecture");
  if (province && provinces.length > 0 && !provinces.some((d) => d.code === province.code)) return true;
  if (!prefecture || prefectures.length === 0 || prefectures.some((d) => d.code === prefecture.code)) return false;
  // 重庆市 names both the province and its 重庆市 prefecture; a county of 重庆郊县 under
  // "重庆市 重庆市" is how people write it, not a conflict.
  const insideMunicipality =
    province !== undefined &&
    same_name_municipality(province.code) &&
    prefectures.some((d) => division_path(d).some((p) => p.code === province.code));
  return !insideMunicipality;
}

// ---------------------------------------------------------------------------------------------
// Duplicates

/** The comparison form of a text: NFKC, no white space, lower case. */
export function normal_form(text: string): string {
  return text.normalize("NFKC").replace(/\s+/gu, "").toLowerCase();
}

function identity_key(record: AddressRecord): string {
  const name = normal_form(record.recipient_name);
  const phone = normal_form(normalize_phone(record.phone.normalize("NFKC")));
  const address = normal_form(
    [record.province, record.city, record.district, combined_detail(record.township, record.detail_address)].join(""),
  ).replace(/[，,。.;；]/g, "");
  if (name === "" || phone === "" || address === "") return "";
  return JSON.stringify([name, phone, address, normal_form(record.spec_name)]);
}

function record_quantity(record: AddressRecord): number {
  const text = record.quantity.normalize("NFKC").trim();
  return text === "" ? Number.NaN : Number(text);
}

/** The key under which two orders count as the same; "" when the record can be no duplicate. */
export function order_key(record: AddressRecord, quantity: number = record_quantity(record)): string {
  return identity_order_key(identity_key(record), quantity);
}

function identity_order_key(identity: string, quantity: number): string {
  if (identity === "" || !Number.isFinite(quantity) || quantity <= 0) return "";
  return JSON.stringify([identity, quantity]);
}

const ownKeys = new WeakMap<AddressRecord, { identity: string; order: string }>();

/** identity_key and the order_key of the record's own quantity, kept per record. */
function own_keys(record: AddressRecord): { identity: string; order: string } {
  let keys = ownKeys.get(record);
  if (keys === undefined) {
    const identity = identity_key(record);
    keys = { identity, order: identity_order_key(identity, record_quantity(record)) };
    ownKeys.set(record, keys);
  }
  return keys;
}

// Reading a source text's items is the expensive step of the audit; every row of one paste shares
// its source text, and the workbench audits the same texts again after every edit. Per text, the
// largest written quantity of each spec (in normal form) is kept.
const ITEMS_CACHE_LIMIT = 4096;
const quantitiesBySource = new Map<string, Map<string, number>>();

function written_quantities(sourceText: string): Map<string, number> {
  let quantities = quantitiesBySource.get(sourceText);
  if (quantities === undefined) {
    if (quantitiesBySource.size >= ITEMS_CACHE_LIMIT) quantitiesBySource.clear();
    quantities = new Map();
    for (const item of extract_items(sourceText).items) {
      const spec = normal_form(item.spec);
      quantities.set(spec, Math.max(quantities.get(spec) ?? 0, Math.round(item.qty)));
    }
    quantitiesBySource.set(sourceText, quantities);
  }
  return quantities;
}

function largest_written_quantity(record: AddressRecord): number {
  return written_quantities(record.source_text).get(normal_form(record.spec_name)) ?? 0;
}

export interface DuplicateOrder {
  records: AddressRecord[];
}

export interface DuplicateGroup {
  key: string;
  orders: DuplicateOrder[];
  records: AddressRecord[];
}

function bucket_by(records: AddressRecord[], key: (r: AddressRecord) => string | undefined): Map<string, AddressRecord[]> {
  const buckets = new Map<string, AddressRecord[]>();
  for (const record of records) {
    const k = key(record);
    if (k === undefined) continue;
    const bucket = buckets.get(k);
    if (bucket) bucket.push(record);
    else buckets.set(k, [record]);
  }
  return buckets;
}

// Records of one paste share a source text of up to hundreds of kilobytes; keys carry a small
// number per distinct trimmed text instead of the text itself.
function paste_keys(): (record: AddressRecord) => string {
  const byTrimmed = new Map<string, number>();
  const byRaw = new Map<string, number>();
  return (record) => {
    let id = byRaw.get(record.source_text);
    if (id === undefined) {
      const trimmed = record.source_text.trim();
      id = byTrimmed.get(trimmed);
      if (id === undefined) {
        id = byTrimmed.size;
        byTrimmed.set(trimmed, id);
      }
      byRaw.set(record.source_text, id);
    }
    return JSON.stringify([record.batch_id !== "" ? record.batch_id : record.id, id]);
  };
}

// Orders repeat each other only when their records share an identity, and a list rarely holds a
// shared one: the records of the other identities are left out before the work that reads source
// texts and builds keys. Keeps the list's order.
function sharing_identity(records: AddressRecord[]): AddressRecord[] {
  const seen = new Map<string, number>();
  for (const record of records) {
    const identity = own_keys(record).identity;
    if (identity !== "") seen.set(identity, (seen.get(identity) ?? 0) + 1);
  }
  return records.filter((record) => (seen.get(own_keys(record).identity) ?? 0) > 1);
}

/** Groups of orders that repeat each other; the rows of one one-box-per-row expansion are one order. */
export function duplicate_groups(records: AddressRecord[]): DuplicateGroup[] {
  const paste = paste_keys();
  const keyOf = new Map<AddressRecord, string>();
  const buckets = bucket_by(sharing_identity(records), (r) => {
    const key = own_keys(r).order;
    keyOf.set(r, key);
    return key === "" ? undefined : `${paste(r)}\n${key}`;
  });
  const orders = new Map<string, DuplicateOrder[]>();
  const addOrder = (key: string, order: DuplicateOrder) => {
    const list = orders.get(key);
    if (list) list.push(order);
    else orders.set(key, [order]);
  };
  for (const bucket of buckets.values()) {
    const first = bucket[0];
    const expansion =
      first.batch_id !== "" &&
      record_quantity(first) === 1 &&
      bucket.length > 1 &&
      bucket.length <= largest_written_quantity(first);
    if (expansion) addOrder(order_key(first, bucket.length), { records: bucket });
    else for (const record of bucket) addOrder(keyOf.get(record)!, { records: [record] });
  }
  const groups: DuplicateGroup[] = [];
  for (const [key, list] of orders) {
    if (list.length > 1) groups.push({ key, orders: list, records: list.flatMap((o) => o.records) });
  }
  return groups;
}

/** Ids of the records of every duplicate order but the first (by position in orderedIds). */
export function surplus_duplicates(groups: DuplicateGroup[], orderedIds: string[]): string[] {
  const position = new Map<string, number>();
  orderedIds.forEach((id, i) => {
    if (!position.has(id)) position.set(id, i);
  });
  const surplus: string[] = [];
  for (const group of groups) {
    const placed = group.orders
      .map((order) => ({
        order,
        at: Math.min(...order.records.map((r) => position.get(r.id) ?? Number.POSITIVE_INFINITY)),
      }))
      .filter((p) => Number.isFinite(p.at))
      .sort((a, b) => a.at - b.at);
    for (const { order } of placed.slice(1)) surplus.push(...order.records.map((r) => r.id));
  }
  return surplus;
}

/** Order keys of records, for skipping captured records that repeat existing ones. */
export function duplicate_keys(records: AddressRecord[]): Set<string> {
  const keys = new Set<string>();
  const paste = paste_keys();
  const buckets = bucket_by(records, (r) => {
    const identity = identity_key(r);
    return identity === "" ? undefined : `${paste(r)}\n${identity}`;
  });
  for (const bucket of buckets.values()) {
    if (bucket.length > 1 && bucket.every((r) => record_quantity(r) === 1)) {
      keys.add(order_key(bucket[0], bucket.length));
      continue;
    }
    for (const record of bucket) {
      const key = order_key(record);
      if (key !== "") keys.add(key);
    }
  }
  return keys;
}

// ---------------------------------------------------------------------------------------------
// The audit

/** The codes a record raises by its own fields, every rule but the duplicate one. */
function own_codes(record: AddressRecord): string[] {
  const codes: string[] = [];
  if (record.recipient_name.trim() === "") codes.push("recipient_missing");
  if (record.phone.trim() === "") codes.push("phone_missing");
  else if (normalize_phone(record.phone) === "") codes.push("phone_invalid");
  const ambiguous = record.region_status === "ambiguous";
  if (ambiguous) codes.push("region_ambiguous");
  const province = record.province.trim();
  if (province === "" || record.district.trim() === "" || (record.city.trim() === "" && record.city_code.trim() !== "")) {
    codes.push("region_incomplete");
  }
  if (has_region_conflict(record)) codes.push("region_conflict");
  if (combined_detail(record.township, record.detail_address).trim() === "") codes.push("address_missing");
  if (
    record.sender_name.trim() === "" ||
    normalize_phone(record.sender_phone) === "" ||
    record.sender_address.trim() === ""
  ) {
    codes.push("sender_missing");
  }
  const boundAndReviewed = (record.warehouse_sku_id ?? "") !== "" && is_reviewed(record);
  if (record.spec_name.trim() === "" && !boundAndReviewed) codes.push("spec_missing");
  const confidence = Number(record.confidence);
  if (ambiguous || (confidence > 0 && confidence < 0.75)) codes.push("low_confidence");
  return codes;
}

function judged(record: AddressRecord, duplicate: boolean): RecordAssessment {
  const ignored = new Set(record.quality_ignored);
  const codes = duplicate ? [...own_codes(record), "duplicate"] : own_codes(record);
  const issues = codes
    .map((code) => ISSUE_BY_CODE.get(code)!)
    .filter((issue) => issue.blocking || !ignored.has(issue.code));
  return { recordId: record.id, issues, blocking: issues.some((issue) => issue.blocking) };
}

// A record's judgement with and without the duplicate rule, each made when first asked.
const judgements = new WeakMap<AddressRecord, { plain?: RecordAssessment; duplicate?: RecordAssessment }>();

function judgement_of(record: AddressRecord, duplicate: boolean): RecordAssessment {
  let kept = judgements.get(record);
  if (kept === undefined) judgements.set(record, (kept = {}));
  if (duplicate) return (kept.duplicate ??= judged(record, true));
  return (kept.plain ??= judged(record, false));
}

/** Judges every record of a list; the result follows the list's order. */
export function assess_records(records: AddressRecord[]): QualityReport {
  const duplicates = new Set(duplicate_groups(records).flatMap((g) => g.records.map((r) => r.id)));
  const counts: Record<string, number> = {};
  let issueRecords = 0;
  let blockingRecords = 0;
  const assessed = records.map((record): RecordAssessment => {
    const assessment = judgement_of(record, duplicates.has(record.id));
    for (const issue of assessment.issues) counts[issue.code] = (counts[issue.code] ?? 0) + 1;
    if (assessment.issues.length > 0) issueRecords++;
    if (assessment.blocking) blockingRecords++;
    return assessment;
  });
  return report_of(assessed, counts, issueRecords, blockingRecords);
}

function report_of(
  assessed: RecordAssessment[],
  counts: Record<string, number>,
  issueRecords: number,
  blockingRecords: number,
): QualityReport {
  return {
    total: assessed.length,
    normal: assessed.length - issueRecords,
    issueRecords,
    blockingRecords,
    records: assessed,
    counts,
  };
}

const assessmentMaps = new WeakMap<QualityReport, ReadonlyMap<string, RecordAssessment>>();

/** The report's assessments by record id, made once per report. */
export function assessments_by_id(report: QualityReport): ReadonlyMap<string, RecordAssessment> {
  let byId = assessmentMaps.get(report);
  if (byId === undefined) {
    byId = new Map(report.records.map((assessment) => [assessment.recordId, assessment]));
    assessmentMaps.set(report, byId);
  }
  return byId;
}

// Above this many replaced records an audit starts over: checking each is no longer cheaper.
const PATCH_LIMIT = 64;

/**
 * assess_records for one list that changes a few records at a time (the workbench's). The result
 * is the same as assess_records gives. When the new list replaces records of the last one in place
 * and none of the records taken out or put in shares its identity with another record, no
 * duplicate group can have changed: the last report is patched with the new records' own
 * judgements, and the work is that of the replaced records, not of the list.
 */
export function list_auditor(): (records: AddressRecord[]) => QualityReport {
  let last: { records: AddressRecord[]; report: QualityReport; identities: Map<string, number> } | null = null;
  return (records) => {
    const patched = last && patched_report(last, records);
    if (patched) {
      last = { records, report: patched, identities: last!.identities };
      return patched;
    }
    const identities = new Map<string, number>();
    for (const record of records) count_identity(identities, own_keys(record).identity, 1);
    last = { records, report: assess_records(records), identities };
    return last.report;
  };
}

function count_identity(identities: Map<string, number>, identity: string, by: 1 | -1): void {
  if (identity === "") return;
  const count = (identities.get(identity) ?? 0) + by;
  if (count === 0) identities.delete(identity);
  else identities.set(identity, count);
}

// The last report with the replaced records judged again, or null when the list must be audited
// from the start. Keeps `last.identities` counting the records of whichever list it answers for.
function patched_report(
  last: { records: AddressRecord[]; report: QualityReport; identities: Map<string, number> },
  records: AddressRecord[],
): QualityReport | null {
  if (records.length !== last.records.length) return null;
  const changed: number[] = [];
  for (let i = 0; i < records.length; i++) {
    if (records[i] === last.records[i]) continue;
    if (records[i].id !== last.records[i].id || changed.length === PATCH_LIMIT) return null;
    changed.push(i);
  }
  const { identities } = last;
  const shared = (identity: string) => identity !== "" && (identities.get(identity) ?? 0) > 1;
  const swap = (out: AddressRecord[], into: AddressRecord[]) => {
    for (const i of changed) count_identity(identities, own_keys(out[i]).identity, -1);
    for (const i of changed) count_identity(identities, own_keys(into[i]).identity, 1);
  };
  if (changed.some((i) => shared(own_keys(last.records[i]).identity))) return null;
  swap(last.records, records);
  if (changed.some((i) => shared(own_keys(records[i]).identity))) {
    swap(records, last.records);
    return null;
  }
  const before = last.report;
  const assessed = before.records.slice();
  const counts = { ...before.counts };
  let { issueRecords, blockingRecords } = before;
  const byId = new Map(assessments_by_id(before));
  for (const i of changed) {
    const old = assessed[i];
    const now = judgement_of(records[i], false);
    for (const issue of old.issues) if (--counts[issue.code] === 0) delete counts[issue.code];
    for (const issue of now.issues) counts[issue.code] = (counts[issue.code] ?? 0) + 1;
    issueRecords += Number(now.issues.length > 0) - Number(old.issues.length > 0);
    blockingRecords += Number(now.blocking) - Number(old.blocking);
    assessed[i] = now;
    byId.set(now.recordId, now);
  }
  const report = report_of(assessed, counts, issueRecords, blockingRecords);
  assessmentMaps.set(report, byId);
  return report;
}

export type ProblemFilter =
  | "all"
  | "problems"
  | "address_incomplete"
  | "phone_invalid"
  | "low_confidence"
  | "region_ambiguous"
  | "duplicate"
  | "sender_missing"
  | (string & {});

const FILTER_CODES: Record<string, readonly string[]> = {
  address_incomplete: ["address_missing", "address_short", "region_incomplete", "region_conflict"],
  phone_invalid: ["phone_missing", "phone_invalid"],
};

/** Whether the workbench's problem filter shows a record. */
export function matches_problem_filter(
  _record: AddressRecord,
  assessment: RecordAssessment | undefined,
  filter: ProblemFilter,
): boolean {
  if (filter === "all") return true;
  const issues = assessment?.issues ?? [];
  if (filter === "problems") return issues.length > 0;
  const codes = FILTER_CODES[filter] ?? [filter];
  return issues.some((issue) => codes.includes(issue.code));
}
