// The customer list: each entry is a customer (internal number and nickname) and at the same time
// that customer's default sender (name, phone, address). Pure: values in, values out; the stored
// list is read by customer_store.ts.

import { type AddressRecord, combined_detail } from "../records/address_record";
import { normalize_phone } from "./chat_text";
import { type CodeRule, assignMissingCodes } from "./customer_codes";
import { resolve_region, strip_punctuation } from "./region_resolver";
import { senderLabel as summaryLabel } from "../lib/generalSettings";
import { newId } from "../lib/ids";

/** The fourteen fields, in their stored order (also the team package's sender form). */
export interface CustomerEntry {
  id: string;
  customerCode: string;
  customerAlias: string;
  name: string;
  phone: string;
  province: string;
  city: string;
  district: string;
  township: string;
  detailAddress: string;
  address: string;
  enabled: boolean;
  createdAt: number;
  updatedAt: number;
}

export function newCustomerEntry(now = Date.now()): CustomerEntry {
  return {
    id: newId(),
    customerCode: "",
    customerAlias: "",
    name: "",
    phone: "",
    province: "",
    city: "",
    district: "",
    township: "",
    detailAddress: "",
    address: "",
    enabled: true,
    createdAt: now,
    updatedAt: now,
  };
}

type AddressParts = Pick<CustomerEntry, "province" | "city" | "district" | "township" | "detailAddress">;

/** Province, city, district and the joined detail, trimmed, empty parts dropped, no separator. */
export function fullAddress(entry: AddressParts): string {
  return [entry.province, entry.city, entry.district, combined_detail(entry.township, entry.detailAddress)]
    .map((part) => String(part ?? "").trim())
    .filter((part) => part !== "")
    .join("");
}

/** The entry with its township folded into the detail and the full address rebuilt. */
export function flattenEntry(entry: CustomerEntry): CustomerEntry {
  const detailAddress = combined_detail(entry.township, entry.detailAddress);
  return { ...entry, township: "", detailAddress, address: fullAddress({ ...entry, township: "", detailAddress }) };
}

function text(value: unknown): string {
  return typeof value === "string" ? value : value === undefined || value === null ? "" : String(value);
}

function nonZeroNumber(value: unknown): number | null {
  return typeof value === "number" && Number.isFinite(value) && value !== 0 ? value : null;
}

function normaliseEntry(item: Record<string, unknown>, now: number): CustomerEntry {
  const createdAt = nonZeroNumber(item.createdAt) ?? now;
  const storedAddress = text(item.address);
  let parts: AddressParts = {
    province: text(item.province),
    city: text(item.city),
    district: text(item.district),
    township: text(item.township),
    detailAddress: text(item.detailAddress),
  };
  if (Object.values(parts).every((part) => part === "") && storedAddress !== "") {
    const resolved = resolve_region(storedAddress);
    const sure = resolved.regionStatus === "exact" || resolved.regionStatus === "inferred";
    parts =
      sure && resolved.province !== "" && (resolved.city !== "" || resolved.district !== "")
        ? {
            province: resolved.province,
            city: resolved.city,
            district: resolved.district,
            township: resolved.township,
            detailAddress: resolved.detail,
          }
        : { ...parts, detailAddress: storedAddress };
  }
  const detailAddress = combined_detail(parts.township, parts.detailAddress);
  const joined = [parts.province, parts.city, parts.district, detailAddress].filter((part) => part !== "").join("");
  const id = text(item.id);
  return {
    id: id !== "" ? id : newId(),
    customerCode: text(item.customerCode),
    customerAlias: text(item.customerAlias),
    name: text(item.name),
    phone: text(item.phone),
    province: parts.province,
    city: parts.city,
    district: parts.district,
    township: "",
    detailAddress,
    address: joined !== "" ? joined : storedAddress,
    enabled: item.enabled !== false,
    createdAt,
    updatedAt: nonZeroNumber(item.updatedAt) ?? createdAt,
  };
}

/**
 * A stored or received list made whole: non-objects dropped, every entry completed, bare
 * addresses split into region parts where the resolver is sure, then missing codes assigned.
 */
export function normaliseSenderList(value: unknown, rule: CodeRule, now = Date.now()): CustomerEntry[] {
  if (!Array.isArray(value)) return [];
  const entries = value
    .filter(
      (item): item is Record<string, unknown> => typeof item === "object" && item !== null && !Array.isArray(item),
    )
    .map((item) => normaliseEntry(item, now));
  return [...assignMissingCodes(entries, rule)];
}

/** An edited entry as stored: flattened, phone normalised when it holds a number, detail cleaned. */
export function editedEntry(entry: CustomerEntry, now = Date.now()): CustomerEntry {
  const phone = normalize_phone(entry.phone);
  return flattenEntry({
    ...entry,
    phone: phone !== "" ? phone : entry.phone,
    detailAddress: strip_punctuation(entry.detailAddress),
    updatedAt: now,
  });
}

/** True when nothing identifies the entry: no name, phone, nickname or address. */
export function isBlankEntry(entry: CustomerEntry): boolean {
  return (
    entry.name.trim() === "" &&
    entry.phone.trim() === "" &&
    entry.customerAlias.trim() === "" &&
    fullAddress(entry) === ""
  );
}

// ---------------------------------------------------------------------------------------------
// Labels

export function senderLabel(entry: CustomerEntry | null | undefined): string {
  return entry ? summaryLabel(entry) : "未指定寄件人";
}

export function recordCustomerLabel(record: Pick<AddressRecord, "customer_code" | "customer_name">): string {
  const label = [record.customer_code, record.customer_name].filter((part) => part !== "").join(" · ");
  return label !== "" ? label : "未指定客户";
}

/** The fields a customer picker shows and searches. */
export type PickerEntry = Pick<CustomerEntry, "id" | "customerCode" | "customerAlias" | "name" | "phone" | "enabled">;

export function pickerLabel(entry: Pick<CustomerEntry, "customerCode" | "customerAlias" | "name">): string {
  const code = entry.customerCode.trim();
  const title = entry.customerAlias || entry.name || "未命名客户";
  return code !== "" ? `${code} · ${title}` : title;
}

/** The enabled entries whose code, nickname, name or phone contain the query; all for a blank one. */
export function filterPickerEntries<Entry extends PickerEntry>(list: readonly Entry[], query: string): Entry[] {
  const enabled = list.filter((entry) => entry.enabled);
  const needle = query.trim().toLowerCase();
  if (needle === "") return enabled;
  return enabled.filter((entry) =>
    [entry.customerCode, entry.customerAlias, entry.name, entry.phone].join(" ").toLowerCase().includes(needle),
  );
}

// ---------------------------------------------------------------------------------------------
// Records

export function attachCustomer(record: AddressRecord, entry: CustomerEntry | null | undefined): AddressRecord {
  if (!entry) return { ...record, customer_id: "", customer_code: "", customer_name: "" };
  return {
    ...record,
    customer_id: entry.id,
    customer_code: entry.customerCode,
    customer_name: entry.customerAlias !== "" ? entry.customerAlias : entry.name,
  };
}

export function attachSender(record: AddressRecord, entry: CustomerEntry): AddressRecord {
  return {
    ...record,
    sender_id: entry.id,
    sender_customer_alias: entry.customerAlias,
    sender_name: entry.name,
    sender_phone: entry.phone,
    sender_province: entry.province,
    sender_city: entry.city,
    sender_district: entry.district,
    sender_township: "",
    sender_detail_address: combined_detail(entry.township, entry.detailAddress),
    sender_address: fullAddress(entry),
  };
}

/** A sender typed by hand: no longer bound to an entry; the rest of the sender stays. */
export function customSenderName(record: AddressRecord, typed: string): AddressRecord {
  return { ...record, sender_id: "", sender_customer_alias: "", sender_name: typed.trim() };
}

/** The batch's sender snapshot: the flattened entry, or null without one. */
export function batchSnapshot(entry: CustomerEntry | null | undefined): CustomerEntry | null {
  return entry ? flattenEntry(entry) : null;
}
