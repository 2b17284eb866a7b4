// The address record: the interface's one definition of a recognised order line (recipient,
// structured address, item, customer, sender, recognition and review state), its stored camelCase
// twin `RecordSnapshot`, and the rules every screen shares: normalisation (the township is folded
// into the detail), the review signature, the recognition-origin badge and region provenance.

export type RegionStatus = "exact" | "inferred" | "partial" | "ambiguous" | "unknown";
export type RegionLevelField = "province" | "city" | "district";
export type RecognitionSource = "local" | "ai";

export const REGION_STATUSES: readonly RegionStatus[] = ["exact", "inferred", "partial", "ambiguous", "unknown"];

/** "其他区": the district of a prefecture without counties; a name that never has a code. */
export const OTHER_DISTRICT = "其他区";

/** The four region names with their division codes, as every region result carries them. */
export interface RegionFields {
  province: string;
  city: string;
  district: string;
  township: string;
  provinceCode: string;
  cityCode: string;
  districtCode: string;
  townshipCode: string;
}

export interface RegionCandidate extends RegionFields {
  source?: "ai";
  appliedFields?: string[];
}

export interface WarehouseSpecSnapshot {
  specName: string;
  productShortName: string;
  skuCode: string;
}

export interface AiCalibration {
  before: Record<string, unknown>;
  after: Record<string, unknown>;
  changedFields: string[];
  reason: string;
  confidence: string;
  calibratedAtMs: number;
  manual?: Record<string, unknown>;
}

export interface AddressRecord {
  id: string;
  batch_id: string;
  imported_at: number;
  parsed_at: number;
  imported_timezone_offset_minutes: number;
  input_method: string;
  recognition_source?: RecognitionSource;
  source_group_id?: string;
  source_text: string;
  original_address: string;
  recipient_name: string;
  phone: string;
  province: string;
  city: string;
  district: string;
  township: string;
  province_code: string;
  city_code: string;
  district_code: string;
  township_code: string;
  detail_address: string;
  region_status: RegionStatus;
  inferred_fields: string[];
  region_candidates: RegionCandidate[];
  admin_division_version: string;
  spec_name: string;
  quantity: string;
  quantity_locked?: true;
  warehouse_sku_id?: string;
  warehouse_spec_snapshot?: WarehouseSpecSnapshot;
  remark: string;
  customer_id: string;
  customer_code: string;
  customer_name: string;
  sender_id: string;
  sender_customer_alias: string;
  sender_name: string;
  sender_phone: string;
  sender_province: string;
  sender_city: string;
  sender_district: string;
  sender_township: string;
  sender_detail_address: string;
  sender_address: string;
  confidence: string;
  quality_ignored: string[];
  review_signature: string;
  ai_calibrated_at_ms?: number;
  ai_calibration?: AiCalibration;
  courier_name: string;
  tracking_number: string;
  printed_at_ms?: number;
  global_order_id: string;
  waybill_provider: string;
  waybill_cp_code: string;
  waybill_status: string;
  waybill_object_id: string;
  waybill_template_url: string;
  waybill_created_at_ms?: number;
  waybill_cancelled_at_ms?: number;
  selected: boolean;
}

/** An order's own fields, in the order the screens list them: what AI calibration checks, what
 * the export presets write first and what an automatic capture's review lets the user edit. */
export const ORDER_FIELDS = [
  "recipient_name",
  "phone",
  "province",
  "city",
  "district",
  "detail_address",
  "spec_name",
  "quantity",
  "remark",
] as const;
export type OrderField = (typeof ORDER_FIELDS)[number];

/** Whom a stored record is for and who sends it, as the record froze them: the customer and the
 * sender with the sender's address. */
export interface RecordParties {
  customerId: string;
  customerCode: string;
  customerName: string;
  senderId: string;
  senderCustomerAlias: string;
  senderName: string;
  senderPhone: string;
  senderProvince: string;
  senderCity: string;
  senderDistrict: string;
  senderTownship: string;
  senderDetailAddress: string;
  senderAddress: string;
}

/** The stored form of a record (workspace, recognition history, formal orders). */
export interface RecordSnapshot extends RecordParties {
  id: string;
  batchId: string;
  importedAtMs: number;
  parsedAtMs: number;
  importedTimezoneOffsetMinutes: number;
  inputMethod: string;
  recognitionSource?: RecognitionSource;
  sourceGroupId?: string;
  sourceText: string;
  originalAddress: string;
  recipientName: string;
  phone: string;
  province: string;
  city: string;
  district: string;
  township: string;
  provinceCode: string;
  cityCode: string;
  districtCode: string;
  townshipCode: string;
  detailAddress: string;
  regionStatus: RegionStatus;
  inferredFields: string[];
  regionCandidates: RegionCandidate[];
  adminDivisionVersion: string;
  specName: string;
  quantity: string;
  quantityLocked?: true;
  warehouseSkuId: string;
  warehouseSpecSnapshot?: WarehouseSpecSnapshot;
  remark: string;
  confidence: string;
  qualityIgnored: string[];
  reviewSignature: string;
  aiCalibratedAtMs?: number;
  aiCalibration?: AiCalibration;
  courierName: string;
  trackingNumber: string;
  printedAtMs?: number;
  qualityStatus?: string;
  qualityIssues?: string[];
}

export const INPUT_METHOD_LABELS: Readonly<Record<string, string>> = {
  manual_input: "手动输入",
  system_paste: "系统粘贴",
  clipboard_button: "剪贴板按钮",
  image_ocr: "截图 OCR",
  history_restore: "历史恢复",
  future_file_import: "文件导入",
};

export function input_method_label(inputMethod: string): string {
  return INPUT_METHOD_LABELS[inputMethod] ?? INPUT_METHOD_LABELS.manual_input;
}

/** A record with the values every new record starts with; `fields` overrides them. */
export function create_address_record(fields: Partial<AddressRecord> & { id: string }): AddressRecord {
  return {
    batch_id: "",
    imported_at: 0,
    parsed_at: 0,
    imported_timezone_offset_minutes: 0,
    input_method: "manual_input",
    source_text: "",
    original_address: "",
    recipient_name: "",
    phone: "",
    province: "",
    city: "",
    district: "",
    township: "",
    province_code: "",
    city_code: "",
    district_code: "",
    township_code: "",
    detail_address: "",
    region_status: "unknown",
    inferred_fields: [],
    region_candidates: [],
    admin_division_version: "",
    spec_name: "",
    quantity: "1",
    remark: "",
    customer_id: "",
    customer_code: "",
    customer_name: "",
    sender_id: "",
    sender_customer_alias: "",
    sender_name: "",
    sender_phone: "",
    sender_province: "",
    sender_city: "",
    sender_district: "",
    sender_township: "",
    sender_detail_address: "",
    sender_address: "",
    confidence: "0",
    quality_ignored: [],
    review_signature: "",
    courier_name: "",
    tracking_number: "",
    global_order_id: "",
    waybill_provider: "",
    waybill_cp_code: "",
    waybill_status: "",
    waybill_object_id: "",
    waybill_template_url: "",
    selected: false,
    ...fields,
  };
}

// ---------------------------------------------------------------------------------------------
// Township folding

const DETAIL_SEPARATORS = /[\s，,。；;：:、]/gu;

function foldForContainment(text: string): string {
  return text.normalize("NFKC").replace(DETAIL_SEPARATORS, "");
}

/**
 * The one township join, for records, customers and exports: both trimmed, the township put in
 * front of the detail unless the detail already holds it.
 */
export function combined_detail(township: string, detail: string): string {
  const town = township.trim();
  const rest = detail.trim();
  if (town === "") return rest;
  if (rest === "") return town;
  if (foldForContainment(rest).includes(foldForContainment(town))) return rest;
  return town + rest;
}

function withoutTownship<T extends { township?: string; townshipCode?: string; appliedFields?: string[] }>(
  candidate: T,
): T {
  const next = { ...candidate, township: "", townshipCode: "" };
  if (candidate.appliedFields) next.appliedFields = candidate.appliedFields.filter((f) => f !== "township");
  return next;
}

/** Folds both townships into their details and removes every trace of the township level. */
export function normalize_address_record(record: AddressRecord): AddressRecord {
  return {
    ...record,
    detail_address: combined_detail(record.township, record.detail_address),
    township: "",
    township_code: "",
    sender_detail_address: combined_detail(record.sender_township, record.sender_detail_address),
    sender_township: "",
    inferred_fields: record.inferred_fields.filter((f) => f !== "township"),
    region_candidates: record.region_candidates.map(withoutTownship),
  };
}

// ---------------------------------------------------------------------------------------------
// Review signature

/** The JSON text of the 26 values whose change makes a reviewed record unreviewed. */
export function review_signature(record: AddressRecord): string {
  return JSON.stringify([
    record.source_text,
    record.original_address,
    record.recipient_name,
    record.phone,
    record.province,
    record.city,
    record.district,
    combined_detail(record.township, record.detail_address),
    record.province_code,
    record.city_code,
    record.district_code,
    record.region_status,
    record.spec_name,
    record.quantity,
    record.remark,
    record.confidence,
    record.customer_id,
    record.customer_code,
    record.customer_name,
    record.sender_id,
    record.sender_customer_alias,
    record.sender_name,
    record.sender_phone,
    record.sender_address,
    record.warehouse_sku_id ?? null,
    record.quality_ignored,
  ]);
}

export function is_reviewed(record: AddressRecord): boolean {
  return record.review_signature !== "" && record.review_signature === review_signature(record);
}

export function mark_reviewed(record: AddressRecord): AddressRecord {
  return { ...record, review_signature: review_signature(record) };
}

// ---------------------------------------------------------------------------------------------
// Recognition origin badge

export type RecognitionOrigin = "calibrated" | "ai" | "local" | "unknown";

export function recognition_origin(record: AddressRecord): RecognitionOrigin {
  if (record.ai_calibrated_at_ms !== undefined && record.ai_calibrated_at_ms !== 0) return "calibrated";
  return record.recognition_source ?? "unknown";
}

export const RECOGNITION_ORIGIN_LABELS: Readonly<Record<RecognitionOrigin, string>> = {
  calibrated: "已 AI 校准",
  ai: "AI 识别",
  local: "本地识别",
  unknown: "来源未记录",
};

/** Label, style and hover text of the badge beside the source text. */
export function recognition_origin_badge(record: AddressRecord): {
  origin: RecognitionOrigin;
  label: string;
  style: "calibrated" | "ai" | "local";
  title: string | undefined;
} {
  const origin = recognition_origin(record);
  return {
    origin,
    label: RECOGNITION_ORIGIN_LABELS[origin],
    style: origin === "unknown" ? "local" : origin,
    title: origin === "unknown" ? "旧记录未保存可确认的识别方式" : undefined,
  };
}

// ---------------------------------------------------------------------------------------------
// Region provenance

export type RegionProvenance = "ai" | "inferred" | "written";

export function region_provenance(record: AddressRecord, level: RegionLevelField): RegionProvenance {
  const value = record[level];
  if (value === "") return "written";
  const aiFilled = record.region_candidates.some(
    (c) => c.source === "ai" && (c.appliedFields ?? []).includes(level) && c[level] === value,
  );
  if (aiFilled) return "ai";
  if (record.inferred_fields.includes(level)) return "inferred";
  return "written";
}

/**
 * The region candidates after an edit that sets `fields`: the edit's own candidates (or the
 * record's), followed by the AI provenance entries that still name a level the edit leaves alone.
 */
export function candidates_after_edit(record: AddressRecord, fields: Partial<AddressRecord>): RegionCandidate[] {
  const setLevels = new Set<string>(Object.keys(fields).filter((k) => k === "province" || k === "city" || k === "district"));
  const isProvenance = (c: RegionCandidate) => c.source === "ai" && c.appliedFields !== undefined;
  const provenance = record.region_candidates
    .filter(isProvenance)
    .map((c) => ({
      ...c,
      appliedFields: (c.appliedFields ?? []).filter((f) => f !== "township" && !setLevels.has(f)),
    }))
    .filter((c) => c.appliedFields.length > 0);
  const others = (fields.region_candidates ?? record.region_candidates).filter((c) => !isProvenance(c));
  return [...others, ...provenance];
}

const SENDER_ADDRESS_PARTS = ["sender_province", "sender_city", "sender_district", "sender_detail_address"] as const;

/**
 * A record after an edit: normalised first, the fields set, the AI provenance entries updated, and
 * the sender's full address rebuilt when one of its parts was edited.
 */
export function apply_record_edit(record: AddressRecord, fields: Partial<AddressRecord>): AddressRecord {
  const base = normalize_address_record(record);
  const next: AddressRecord = { ...base, ...fields, region_candidates: candidates_after_edit(base, fields) };
  if (SENDER_ADDRESS_PARTS.some((key) => key in fields)) {
    next.sender_address = SENDER_ADDRESS_PARTS.map((key) => next[key]).join("");
  }
  return next;
}
