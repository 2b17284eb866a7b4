// Records crossing the command bridge: the interface's snake_case record and its stored camelCase
// form. The key order of toRecordSnapshot is fixed because the order center compares the JSON
// texts of two versions of a record to tell whether it was edited.

import {
  normalize_address_record as foldTownship,
  type AddressRecord,
  type RecordSnapshot,
  type RegionStatus,
} from "./address_record";

// The township is folded into the detail address before anything is stored; values that are
// undefined drop their key, so the back end applies the record's default.
export function toRecordSnapshot(input: AddressRecord): RecordSnapshot {
  const r = foldTownship(input);
  return {
    recognitionSource: r.recognition_source,
    aiCalibratedAtMs: r.ai_calibrated_at_ms,
    aiCalibration: r.ai_calibration,
    sourceGroupId: r.source_group_id,
    quantityLocked: r.quantity_locked === true ? true : undefined,
    customerId: r.customer_id,
    customerCode: r.customer_code,
    customerName: r.customer_name,
    id: r.id,
    batchId: r.batch_id,
    importedAtMs: r.imported_at,
    parsedAtMs: r.parsed_at,
    importedTimezoneOffsetMinutes: r.imported_timezone_offset_minutes,
    inputMethod: r.input_method,
    sourceText: r.source_text,
    originalAddress: r.original_address,
    recipientName: r.recipient_name,
    phone: r.phone,
    province: r.province,
    city: r.city,
    district: r.district,
    detailAddress: r.detail_address,
    township: r.township,
    provinceCode: r.province_code,
    cityCode: r.city_code,
    districtCode: r.district_code,
    townshipCode: r.township_code,
    regionStatus: r.region_status,
    inferredFields: r.inferred_fields,
    regionCandidates: r.region_candidates,
    adminDivisionVersion: r.admin_division_version,
    specName: r.spec_name,
    quantity: r.quantity,
    remark: r.remark,
    senderId: r.sender_id,
    senderCustomerAlias: r.sender_customer_alias,
    warehouseSkuId: r.warehouse_sku_id || "",
    warehouseSpecSnapshot: r.warehouse_spec_snapshot,
    senderName: r.sender_name,
    senderPhone: r.sender_phone,
    senderProvince: r.sender_province,
    senderCity: r.sender_city,
    senderDistrict: r.sender_district,
    senderTownship: r.sender_township,
    senderDetailAddress: r.sender_detail_address,
    senderAddress: r.sender_address,
    confidence: r.confidence,
    qualityIgnored: r.quality_ignored,
    reviewSignature: r.review_signature || "",
    courierName: r.courier_name || "",
    trackingNumber: r.tracking_number || "",
    printedAtMs: r.printed_at_ms,
  };
}

// A record whose source text travels apart, as an index into the call's `sourceTexts`.
export type SharedTextRecordSnapshot = Omit<RecordSnapshot, "sourceText"> & { sourceTextIndex: number };

// Records for the commands that store them, each distinct source text sent once: every record of
// a paste holds the paste's whole text, so plain snapshots would carry it once per record.
export function withSharedSourceTexts(records: readonly AddressRecord[]): {
  sourceTexts: string[];
  records: SharedTextRecordSnapshot[];
} {
  const sourceTexts: string[] = [];
  const indexOf = new Map<string, number>();
  const shared = records.map((record) => {
    const { sourceText, ...rest } = toRecordSnapshot(record);
    let sourceTextIndex = indexOf.get(sourceText);
    if (sourceTextIndex === undefined) {
      sourceTextIndex = sourceTexts.length;
      sourceTexts.push(sourceText);
      indexOf.set(sourceText, sourceTextIndex);
    }
    return { ...rest, sourceTextIndex };
  });
  return { sourceTexts, records: shared };
}

type Loose = Record<string, unknown>;

function isObject(value: unknown): value is Loose {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

// The value as text, the fallback for null or a missing key.
function text(source: Loose, key: string, fallback = ""): string {
  const value = source[key];
  return value === null || value === undefined ? fallback : String(value);
}

function numberOr0(source: Loose, key: string): number {
  const value = source[key];
  if (value === null || value === undefined) return 0;
  const n = Number(value);
  return Number.isFinite(n) ? n : 0;
}

function optionalNumber(source: Loose, key: string): number | undefined {
  const value = source[key];
  return typeof value === "number" ? value : undefined;
}

// A complete record from a stored snapshot or a formal order object (which carries more keys).
export function fromRecordSnapshot(value: unknown): AddressRecord {
  const s: Loose = isObject(value) ? value : {};
  const senderRegionEmpty = ["senderProvince", "senderCity", "senderDistrict", "senderTownship"].every(
    (key) => text(s, key) === "",
  );
  const senderDetail = text(s, "senderDetailAddress");
  const record: AddressRecord = {
    customer_id: text(s, "customerId") || text(s, "senderId"),
    customer_code: text(s, "customerCode"),
    customer_name: text(s, "customerName") || text(s, "senderCustomerAlias") || text(s, "senderName"),
    id: text(s, "id"),
    global_order_id: text(s, "globalOrderId"),
    batch_id: text(s, "batchId"),
    selected: false,
    imported_at: numberOr0(s, "importedAtMs"),
    parsed_at: numberOr0(s, "parsedAtMs"),
    imported_timezone_offset_minutes: numberOr0(s, "importedTimezoneOffsetMinutes"),
    input_method: text(s, "inputMethod", "manual_input"),
    source_text: text(s, "sourceText"),
    original_address: text(s, "originalAddress"),
    recipient_name: text(s, "recipientName"),
    phone: text(s, "phone"),
    province: text(s, "province"),
    city: text(s, "city"),
    district: text(s, "district"),
    township: text(s, "township"),
    detail_address: text(s, "detailAddress"),
    province_code: text(s, "provinceCode"),
    city_code: text(s, "cityCode"),
    district_code: text(s, "districtCode"),
    township_code: text(s, "townshipCode"),
    region_status: text(s, "regionStatus", "unknown") as RegionStatus,
    inferred_fields: Array.isArray(s.inferredFields) ? s.inferredFields : [],
    region_candidates: Array.isArray(s.regionCandidates) ? s.regionCandidates : [],
    admin_division_version: text(s, "adminDivisionVersion"),
    spec_name: text(s, "specName"),
    quantity: text(s, "quantity", "1"),
    remark: text(s, "remark"),
    sender_id: text(s, "senderId"),
    sender_customer_alias: text(s, "senderCustomerAlias"),
    sender_name: text(s, "senderName"),
    sender_phone: text(s, "senderPhone"),
    sender_province: text(s, "senderProvince"),
    sender_city: text(s, "senderCity"),
    sender_district: text(s, "senderDistrict"),
    sender_township: text(s, "senderTownship"),
    sender_detail_address: senderDetail || (senderRegionEmpty ? text(s, "senderAddress") : ""),
    sender_address: text(s, "senderAddress"),
    confidence: text(s, "confidence", "0"),
    quality_ignored: Array.isArray(s.qualityIgnored) ? s.qualityIgnored.map((item) => String(item)) : [],
    review_signature: text(s, "reviewSignature"),
    courier_name: text(s, "courierName"),
    tracking_number: text(s, "trackingNumber"),
    waybill_provider: text(s, "waybillProvider"),
    waybill_cp_code: text(s, "waybillCpCode"),
    waybill_status: text(s, "waybillStatus"),
    waybill_object_id: text(s, "waybillObjectId"),
    waybill_template_url: text(s, "waybillTemplateUrl"),
  };
  if (s.recognitionSource === "ai" || s.recognitionSource === "local") record.recognition_source = s.recognitionSource;
  if (typeof s.aiCalibratedAtMs === "number" && s.aiCalibratedAtMs > 0) record.ai_calibrated_at_ms = s.aiCalibratedAtMs;
  if (isObject(s.aiCalibration)) record.ai_calibration = s.aiCalibration as unknown as AddressRecord["ai_calibration"];
  if (typeof s.sourceGroupId === "string" && s.sourceGroupId !== "") record.source_group_id = s.sourceGroupId;
  if (s.quantityLocked === true) record.quantity_locked = true;
  if (s.warehouseSkuId !== null && s.warehouseSkuId !== undefined) record.warehouse_sku_id = String(s.warehouseSkuId);
  if (s.warehouseSpecSnapshot !== undefined) {
    record.warehouse_spec_snapshot = s.warehouseSpecSnapshot as AddressRecord["warehouse_spec_snapshot"];
  }
  for (const [field, key] of [
    ["printed_at_ms", "printedAtMs"],
    ["waybill_created_at_ms", "waybillCreatedAtMs"],
    ["waybill_cancelled_at_ms", "waybillCancelledAtMs"],
  ] as const) {
    const n = optionalNumber(s, key);
    if (n !== undefined) record[field] = n;
  }
  return foldTownship(record);
}
