// Corrects spec and quantity of AI rows from the chat message each row came from: models often
// drop the count written next to the item ("苹果5斤 2箱") or fold it into the spec text.

import { find_phones, normalize_phone, type ChatMessage } from "./chat_text";
import { extract_items, parse_spec_count } from "./spec_extraction";

type Row = Record<string, unknown>;

const QUANTITY_EXPRESSION =
  /(?:[0-9０-９]+|[零〇一二三四五六七八九十百两]+)\s*[箱件份盒包个袋罐瓶提]|[xX×✕✖*＊]\s*[0-9０-９]|[箱件份盒包]\s*[0-9０-９]/;

function normal(text: string): string {
  return text.normalize("NFKC").replace(/\s+/g, "").toLowerCase();
}

function field(row: Row, key: string): string {
  const value = row[key];
  if (typeof value === "string") return value;
  if (typeof value === "number" && Number.isFinite(value)) return String(value);
  return "";
}

function distinctPhones(text: string): Set<string> {
  return new Set(find_phones(text).map((hit) => normalize_phone(hit.phone)));
}

// The text of the message a phone belongs to, or null when it cannot be told.
function messageTextFor(phone: string, text: string, messages: readonly ChatMessage[]): string | null {
  const owners = messages.filter((message) => distinctPhones(message.parseText).has(phone));
  if (owners.length === 1) return owners[0].parseText;
  return messages.length <= 1 ? text : null;
}

export function repair_ai_rows(rows: unknown[], text: string, messages: readonly ChatMessage[]): unknown[] {
  if (!Array.isArray(rows)) return rows;
  const keyOf = (row: Row): string => {
    const reading = parse_spec_count(field(row, "spec_name"));
    return normal(reading ? reading.spec : field(row, "spec_name"));
  };
  const shared = new Map<string, number>();
  for (const value of rows) {
    if (typeof value !== "object" || value === null) continue;
    const key = JSON.stringify([normalize_phone(field(value as Row, "phone")), keyOf(value as Row)]);
    shared.set(key, (shared.get(key) ?? 0) + 1);
  }
  return rows.map((value) => {
    if (typeof value !== "object" || value === null || Array.isArray(value)) return value;
    const row = value as Row;
    const phone = normalize_phone(field(row, "phone"));
    const messageText = messageTextFor(phone, text, messages);
    if (messageText === null) return row;
    const phones = distinctPhones(messageText);
    if (phones.size > 1 || (phones.size === 1 && !phones.has(phone))) return row;
    const spec = field(row, "spec_name");
    const reading = parse_spec_count(spec);
    const key = keyOf(row);
    if (key === "" || (shared.get(JSON.stringify([phone, key])) ?? 0) > 1) return row;

    const fitting = extract_items(messageText).items.filter((item) => normal(item.spec).startsWith(key));
    const take = (quantity: number, takenSpec: string): Row => {
      const next: Row = { ...row, quantity: String(quantity) };
      if (normal(takenSpec) !== normal(spec)) next.spec_name = takenSpec;
      return next;
    };
    const explicit = fitting.filter((item) => item.explicitQuantity && Number.isInteger(item.qty));
    if (explicit.length === 1) return take(explicit[0].qty, explicit[0].spec);
    if (reading && field(row, "quantity") !== String(reading.quantity)) return take(reading.quantity, reading.spec);
    if (!QUANTITY_EXPRESSION.test(messageText)) {
      const implicit = fitting.filter((item) => !item.explicitQuantity && Number.isInteger(item.qty));
      if (implicit.length === 1) return take(implicit[0].qty, implicit[0].spec);
    }
    return row;
  });
}
