// One record changed by one edit of a record column's editor: a field, a region, a sender or a
// customer. The workbench and the order grid both change records this way; each keeps its own
// list. An edit that changes nothing gives the record itself back.

import { apply_record_edit, type AddressRecord } from "../records/address_record";
import { normalize_phone } from "../capture/chat_text";
import { attachCustomer, attachSender, customSenderName, type CustomerEntry } from "../capture/customers";
import { strip_punctuation } from "../capture/region_resolver";
import type { RecordColumnHandlers } from "./recordColumns";

const DETAIL_FIELDS = ["detail_address", "sender_detail_address"] as const;

// Detail addresses lose their punctuation; the region is checked again when it changed.
export function patchedRecord<R extends AddressRecord>(record: R, patch: Partial<AddressRecord>): R {
  const entries = Object.entries(patch) as [keyof AddressRecord, unknown][];
  if (entries.every(([key, value]) => JSON.stringify(record[key]) === JSON.stringify(value))) return record;
  const cleaned: Partial<AddressRecord> = { ...patch };
  for (const key of DETAIL_FIELDS) {
    const value = cleaned[key];
    if (typeof value === "string") cleaned[key] = strip_punctuation(value);
  }
  return { ...record, ...apply_record_edit(record, cleaned) };
}

// A pasted or filled cell: a new detail address drops the township it was split from.
export function cellWritten<R extends AddressRecord>(record: R, columnId: string, value: string): R {
  if (columnId === "detail_address")
    return patchedRecord(record, { township: "", township_code: "", detail_address: value });
  return patchedRecord(record, { [columnId]: value });
}

export function senderAssigned<R extends AddressRecord>(record: R, sender: CustomerEntry): R {
  const phone = normalize_phone(sender.phone);
  return { ...record, ...attachSender(record, phone !== "" ? { ...sender, phone } : sender) };
}

export function issueIgnored<R extends AddressRecord>(record: R, code: string): R {
  return record.quality_ignored.includes(code)
    ? record
    : { ...record, quality_ignored: [...record.quality_ignored, code] };
}

// Column handlers that turn every editor's report into a change of one record.
export function recordEditHandlers(
  edit: (id: string, change: (record: AddressRecord) => AddressRecord) => void,
  others: Pick<RecordColumnHandlers, "onOpenSource" | "onOpenIssue" | "onShowDuplicates" | "onOpenWarehouse">,
): RecordColumnHandlers {
  return {
    ...others,
    onField: (id, field, value) => edit(id, (record) => patchedRecord(record, { [field]: value })),
    onRegion: (id, region) => edit(id, (record) => patchedRecord(record, region)),
    onSender: (id, sender) => edit(id, (record) => senderAssigned(record, sender)),
    onCustomSender: (id, name) => edit(id, (record) => ({ ...record, ...customSenderName(record, name) })),
    onCustomer: (id, customer) => edit(id, (record) => ({ ...record, ...attachCustomer(record, customer) })),
    onBindSku: (id, skuId) => edit(id, (record) => patchedRecord(record, { warehouse_sku_id: skuId })),
  };
}
