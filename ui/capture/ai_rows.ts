// Rows returned by AI recognition become records under the same region, detail and quantity
// rules as the local parser, so both recognisers give the workbench the same kind of record.

import {
  type AddressRecord,
  combined_detail,
  create_address_record,
  normalize_address_record,
} from "../records/address_record";
import type { ChatMessage } from "./chat_text";
import { normalize_phone } from "./chat_text";
import { clean_detail_address, local_confidence, type ParseOptions, type SenderProfile, EMPTY_SENDER } from "./message_parser";
import { resolve_region } from "./region_resolver";
import { parse_cn_number } from "./spec_extraction";
import { newId } from "../lib/ids";

export const INVALID_AI_ROW_MESSAGE = "AI 返回了无效记录，请重试或使用本地识别。";
export const TOO_MANY_AI_ROWS_MESSAGE = "AI 返回记录过多，请分批识别。";
const MAX_RECORDS = 10000;

type Row = Record<string, unknown>;

function text_of(row: Row, key: string): string {
  const value = row[key];
  if (typeof value === "string") return value;
  if (typeof value === "number" && Number.isFinite(value)) return String(value);
  return "";
}

const COUNT_WITH_UNIT = /^([零〇一二三四五六七八九十百千两半]+|[0-9０-９]+(?:\.[0-9０-９]+)?)\s*[箱件份盒包]?$/;

/** The row count of an AI quantity: 两 and 两箱 are 2, out-of-range or unreadable values are 1. */
export function ai_quantity(value: unknown): number {
  const text = typeof value === "number" ? String(value) : typeof value === "string" ? value.trim() : "";
  const m = COUNT_WITH_UNIT.exec(text);
  const n = m ? parse_cn_number(m[1]) : undefined;
  if (n === undefined || !Number.isFinite(n) || n <= 0 || n > 1000) return 1;
  return Math.max(1, Math.round(n));
}

interface SenderFields {
  province: string;
  city: string;
  district: string;
  detail: string;
  address: string;
}

function row_sender(row: Row, defaultSender: SenderProfile, options: ParseOptions): SenderFields {
  let province = text_of(row, "sender_province");
  let city = text_of(row, "sender_city");
  let district = text_of(row, "sender_district");
  let detail = combined_detail(text_of(row, "sender_township"), text_of(row, "sender_detail_address"));
  const rowAddress = text_of(row, "sender_address");
  if ([province, city, district, detail].every((v) => v.trim() === "")) {
    if (rowAddress.trim() !== "") {
      const r = resolve_region(rowAddress, { autoCompleteRegions: options.autoCompleteRegions ?? true });
      const usable =
        (r.regionStatus === "exact" || r.regionStatus === "inferred") && r.province !== "" && (r.city !== "" || r.district !== "");
      if (usable) [province, city, district, detail] = [r.province, r.city, r.district, r.detail];
      else detail = rowAddress;
    } else {
      [province, city, district] = [defaultSender.province, defaultSender.city, defaultSender.district];
      detail = combined_detail(defaultSender.township, defaultSender.detailAddress);
    }
  }
  const joined = [province, city, district, detail].join("");
  const address = joined !== "" ? joined : rowAddress !== "" ? rowAddress : defaultSender.address;
  return { province, city, district, detail, address };
}

function source_of(row: Row, phone: string, sourceText: string, messages: ChatMessage[] | undefined): string {
  if (messages && messages.length > 0) {
    const raw = text_of(row, "phone");
    const hit = messages.find(
      (m) => (raw !== "" && m.parseText.includes(raw)) || (phone !== "" && m.parseText.replace(/[\s-]/g, "").includes(phone)),
    );
    return hit ? hit.sourceText : sourceText;
  }
  const own = text_of(row, "source_text");
  return own !== "" ? own : sourceText;
}

/** Turns the rows of AI recognition into records; throws the user-facing message on bad rows. */
export function convert_ai_rows(
  rows: unknown,
  sourceText: string,
  defaultSender: SenderProfile = EMPTY_SENDER,
  options: ParseOptions = {},
  messages?: ChatMessage[],
): AddressRecord[] {
  if (!Array.isArray(rows)) throw new Error(INVALID_AI_ROW_MESSAGE);
  const autoComplete = options.autoCompleteRegions ?? true;
  const oneBoxPerRow = options.oneBoxPerRow !== false;
  const records: AddressRecord[] = [];
  for (const value of rows) {
    if (typeof value !== "object" || value === null || Array.isArray(value)) throw new Error(INVALID_AI_ROW_MESSAGE);
    const row = value as Row;
    const quantity = ai_quantity(row.quantity);
    if (records.length + quantity > MAX_RECORDS) throw new Error(TOO_MANY_AI_ROWS_MESSAGE);

    const [rowProvince, rowCity, rowDistrict] = ["province", "city", "district"].map((k) => text_of(row, k));
    const region = resolve_region([rowProvince, rowCity, rowDistrict].join(" "), { autoCompleteRegions: autoComplete });
    const province = region.province !== "" ? region.province : rowProvince;
    const city = region.city !== "" ? region.city : rowCity;
    const district = region.district !== "" ? region.district : rowDistrict;
    const rowDetail = combined_detail(text_of(row, "township"), text_of(row, "detail_address"));
    const spec = text_of(row, "spec_name");
    const phone = normalize_phone(text_of(row, "phone"));
    const sender = row_sender(row, defaultSender, options);
    const confidence =
      row.confidence !== undefined && row.confidence !== null && text_of(row, "confidence") !== ""
        ? text_of(row, "confidence")
        : local_confidence(text_of(row, "recipient_name"), { ...region, detail: text_of(row, "detail_address") }, spec !== "");
    const originalAddress = text_of(row, "original_address");
    const groupId = newId();
    const fields: Partial<AddressRecord> = {
      recognition_source: "ai",
      source_group_id: groupId,
      input_method: "manual_input",
      source_text: source_of(row, phone, sourceText, messages),
      original_address: originalAddress !== "" ? originalAddress : [rowProvince, rowCity, rowDistrict, rowDetail].join(""),
      recipient_name: text_of(row, "recipient_name"),
      phone,
      province,
      city,
      district,
      province_code: region.provinceCode,
      city_code: region.cityCode,
      district_code: region.districtCode,
      region_status: region.regionStatus,
      inferred_fields: [...region.inferredFields],
      region_candidates: [...(region.candidates ?? [])],
      admin_division_version: region.adminDivisionVersion,
      detail_address: clean_detail_address(rowDetail, { province, city, district, specName: spec }),
      spec_name: spec,
      quantity: oneBoxPerRow ? "1" : String(quantity),
      remark: text_of(row, "remark"),
      sender_customer_alias: text_of(row, "sender_customer_alias") || defaultSender.customerAlias,
      sender_name: text_of(row, "sender_name") || defaultSender.name,
      sender_phone: normalize_phone(text_of(row, "sender_phone")) || normalize_phone(defaultSender.phone),
      sender_province: sender.province,
      sender_city: sender.city,
      sender_district: sender.district,
      sender_township: "",
      sender_detail_address: sender.detail,
      sender_address: sender.address,
      confidence,
    };
    for (let i = 0; i < (oneBoxPerRow ? quantity : 1); i++) {
      const record = create_address_record({ ...fields, id: newId() });
      if (oneBoxPerRow) record.quantity_locked = true;
      records.push(normalize_address_record(record));
    }
  }
  return records;
}
