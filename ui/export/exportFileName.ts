// Export file names from the pattern setting: the placeholders, the characters file systems refuse,
// the fallback name and the live preview of the settings.

import type { AddressRecord } from "../records/address_record";
import { DEFAULT_FILENAME_PATTERN } from "../lib/generalSettings";
import { customerLabel } from "./exportColumns";
import type { ExportFormat } from "./exportFiles";

const PLACEHOLDERS = ["date", "time", "customer", "sender", "boxes", "count", "template"] as const;
type Placeholder = (typeof PLACEHOLDERS)[number];

const SAMPLE_PERSON = "张三";
const PREVIEW_SAMPLES: Record<Placeholder, string> = {
  date: "20260909",
  time: "153026",
  customer: `A01-${SAMPLE_PERSON}`,
  sender: SAMPLE_PERSON,
  boxes: "24",
  count: "24",
  template: "当前版本兼容",
};

function fill(pattern: string, values: Record<Placeholder, string>): string {
  let text = pattern;
  for (const name of PLACEHOLDERS) text = text.split(`{${name}}`).join(values[name]);
  return text;
}

// eslint-disable-next-line no-control-regex -- control characters are what is replaced
const REFUSED_CHARACTERS = /[\\/:*?"<>|\u0000-\u001F]/g;

function withoutRefusedCharacters(text: string): string {
  return text.replace(REFUSED_CHARACTERS, "-");
}

// Steps that make a name usable: refused characters become "-", trailing dots and blanks go.
function cleanName(text: string): string {
  return withoutRefusedCharacters(text)
    .replace(/[. ]+$/, "")
    .trim();
}

function pad2(n: number): string {
  return String(n).padStart(2, "0");
}

// Each record's boxes: its quantity when that is a finite number above 0, else 1.
function boxTotal(records: readonly AddressRecord[]): number {
  return records.reduce((sum, record) => {
    const text = (record.quantity ?? "").trim();
    const n = text === "" ? Number.NaN : Number(text);
    return sum + (Number.isFinite(n) && n > 0 ? n : 1);
  }, 0);
}

function customerValue(records: readonly AddressRecord[]): string {
  const labels = new Map<string, string>();
  for (const record of records) {
    if (!record.customer_id) continue;
    labels.set(
      record.customer_id,
      customerLabel(record.customer_code ?? "", record.customer_name ?? "") || "未命名客户",
    );
  }
  if (labels.size === 1) return [...labels.values()][0];
  return labels.size > 1 ? "多客户" : "未指定客户";
}

function senderValue(records: readonly AddressRecord[]): string {
  const names = new Set(records.map((record) => (record.sender_name ?? "").trim()).filter((name) => name !== ""));
  if (names.size === 1) return [...names][0];
  return names.size > 1 ? "多寄件人" : "未指定寄件人";
}

// The full file name of an export, extension included.
export function exportFileName(
  format: ExportFormat,
  pattern: string = DEFAULT_FILENAME_PATTERN,
  records: readonly AddressRecord[] = [],
  templateName = "当前版本兼容",
  now: Date = new Date(),
): string {
  const values: Record<Placeholder, string> = {
    date: `${now.getFullYear()}${pad2(now.getMonth() + 1)}${pad2(now.getDate())}`,
    time: `${pad2(now.getHours())}${pad2(now.getMinutes())}${pad2(now.getSeconds())}`,
    customer: customerValue(records),
    sender: senderValue(records),
    boxes: String(boxTotal(records)),
    count: String(records.length),
    template: templateName,
  };
  const name = cleanName(fill(pattern, values)) || cleanName(fill(DEFAULT_FILENAME_PATTERN, values));
  return `${name}.${format}`;
}

// The name a pattern gives for the sample values, without extension (the settings' live example).
export function previewFileName(pattern: string): string {
  return (
    withoutRefusedCharacters(fill(pattern, PREVIEW_SAMPLES)).trim() ||
    withoutRefusedCharacters(fill(DEFAULT_FILENAME_PATTERN, PREVIEW_SAMPLES)).trim()
  );
}
