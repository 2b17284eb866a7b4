// One recognition run of the workbench, apart from React: the text is recognised (local parser or
// AI), the records are stamped with their batch, sender and customer, a clipboard capture drops
// orders the workbench already holds and is expanded to one box per row, and the run's storage as
// a recognition batch is started. The workbench hook applies the result to its state and waits
// for the storage before the run ends.

import { normalize_address_record, type AddressRecord } from "../records/address_record";
import { repair_ai_rows } from "../capture/ai_repair";
import { convert_ai_rows } from "../capture/ai_rows";
import { normalize_phone, normalize_text, sender_identity, split_chat_messages } from "../capture/chat_text";
import { attachCustomer, attachSender, batchSnapshot, type CustomerEntry } from "../capture/customers";
import { admin_division_version } from "../capture/division_dataset";
import { EMPTY_SENDER, message_senders, parse_order_text } from "../capture/message_parser";
import { duplicate_keys, normal_form, order_key } from "../capture/quality_audit";
import { assistRegions, type AiRequest } from "../capture/region_assist";
import { invokeCommand } from "../lib/bridge";
import type { RecognitionBatch } from "../lib/commands";
import { errorText } from "../lib/errors";
import { newId as defaultNewId } from "../lib/ids";
import { afterNextPaint } from "../lib/paint";
import { withSharedSourceTexts } from "../records/recordSnapshot";
import type { ImportContext } from "./workspace";

export const NO_RESULT_MESSAGE = "没有生成识别结果";
export const NO_CLIPBOARD_TEXT = "剪贴板没有可识别文字";
export const DUPLICATE_CAPTURE = "检测到重复订单，本次未重复添加";
export const AI_UNAVAILABLE_MESSAGE = "当前 AI 模式还不可用，请使用本地识别。";
// Until AI is connected, every request fails and AI counts as not usable.
export const aiNotConnected: AiRequest = () => Promise.reject(new Error(AI_UNAVAILABLE_MESSAGE));

// The user-timing entry of each local parse.
export const LOCAL_PARSE_MEASURE = "local-parse";

export type CaptureMode = "auto" | "local" | "ai";

// A text copied while auto-capture runs.
export interface CaptureRequest {
  id: string;
  text: string;
  capturedAtMs: number;
  mode: CaptureMode;
  sender: CustomerEntry | null;
  smartSender: boolean;
}

export interface ParseRunInput {
  text: string;
  capture?: CaptureRequest;
  // The recogniser of a manual run.
  mode: string;
  batch: ImportContext;
  sender: CustomerEntry | null;
  smartSender: boolean;
  autoCompleteRegions: boolean;
  oneBoxPerRow: boolean;
  aiAssist: boolean;
  aiUsable: boolean;
  requestAi: AiRequest;
  // The workbench's records before the run, for a capture's duplicate check.
  existing: readonly AddressRecord[];
  storeHistory: boolean;
  now?: () => number;
  newId?: () => string;
}

export interface ParseRunResult {
  records: AddressRecord[];
  parseMode: "rule" | "ai";
  skipped: number;
  // Notices of the mode choice, the AI fallback and region assist, in this order.
  autoNotice: string;
  fallbackNotice: string;
  regionNotice: string;
  // Set when every captured record was already in the workbench.
  duplicate: boolean;
  // In the desktop application: the run's history storage, started, and what it stores (a
  // capture keeps it for a retry until it succeeds).
  stored?: Promise<void>;
  pending?: PendingHistorySave;
}

export interface PendingHistorySave {
  batch: RecognitionBatchInput;
  records: AddressRecord[];
  parsedAtMs: number;
}

export type RecognitionBatchInput = Parameters<typeof storeRecognitionBatch>[0];

export function localTimezoneOffset(ms: number): number {
  return new Date(ms).getTimezoneOffset();
}

// Distinct recipients of parsed records, leaving out the given phones (the sender's own).
export function countDistinctRecipients(records: readonly AddressRecord[], excludedPhones: readonly string[]): number {
  const excluded = new Set(excludedPhones.map(normalize_phone).filter((phone) => phone !== ""));
  const groups = new Map<string, AddressRecord>();
  for (const record of records) {
    const key = JSON.stringify([
      normal_form(record.recipient_name),
      normalize_phone(record.phone),
      normal_form([record.province, record.city, record.district, record.township + record.detail_address].join("")),
    ]);
    if (!groups.has(key)) groups.set(key, record);
  }
  let count = 0;
  for (const first of groups.values()) {
    const phone = normalize_phone(first.phone);
    if (phone === "" || !excluded.has(phone)) count++;
  }
  return count;
}

// Every record as many rows as its quantity: the first keeps its id, all get quantity "1".
export function expandOneBoxPerRow(records: readonly AddressRecord[], newId: () => string): AddressRecord[] {
  const rows: AddressRecord[] = [];
  for (const record of records) {
    const quantity = Number(record.quantity.normalize("NFKC").trim());
    const count = Number.isFinite(quantity) ? Math.max(1, Math.round(quantity)) : 1;
    for (let i = 0; i < count; i++) {
      rows.push({ ...record, id: i === 0 ? record.id : newId(), quantity: "1", quantity_locked: true });
    }
  }
  return rows;
}

// The senders of a run's records: the profile, with the name and phone of a sender block when
// smart sender is on. In a chat transcript a sender block belongs to its own message (and the
// same author's later ones), so each record takes the sender of the message it came from.
function senderSnapshots(
  profile: CustomerEntry | null,
  text: string,
  smartSender: boolean,
): (sourceText: string) => CustomerEntry {
  const base: CustomerEntry = profile
    ? { ...profile }
    : { ...EMPTY_SENDER, id: "", customerCode: "", enabled: true, createdAt: 0, updatedAt: 0 };
  const withPhone = (entry: CustomerEntry): CustomerEntry => {
    const phone = normalize_phone(entry.phone);
    return phone !== "" ? { ...entry, phone } : entry;
  };
  if (!smartSender) {
    const only = withPhone(base);
    return () => only;
  }
  const perMessage = message_senders(text, base).map(({ sourceText, sender }) => ({
    sourceText,
    entry: withPhone({ ...base, name: sender.name, phone: sender.phone }),
  }));
  if (perMessage.length === 1) return () => perMessage[0].entry;
  // A record that names no message of the transcript has no sender line of its own. Where two
  // messages read the same, the first one's sender holds.
  const unmatched = withPhone(base);
  const byText = new Map<string, CustomerEntry>();
  for (const m of perMessage) if (!byText.has(m.sourceText)) byText.set(m.sourceText, m.entry);
  return (sourceText) => byText.get(normalize_text(sourceText)) ?? unmatched;
}

export function stampRecords(
  records: readonly AddressRecord[],
  stamp: { batch: ImportContext; parsedAtMs: number; sender: CustomerEntry | null; smartSender: boolean; text: string },
): AddressRecord[] {
  const senderOf = senderSnapshots(stamp.sender, stamp.text, stamp.smartSender);
  return records.map((record) => {
    const snapshot = senderOf(record.source_text);
    let next: AddressRecord = {
      ...record,
      batch_id: stamp.batch.batchId,
      imported_at: stamp.batch.importedAtMs,
      parsed_at: stamp.parsedAtMs,
      imported_timezone_offset_minutes: stamp.batch.timezoneOffsetMinutes,
      input_method: stamp.batch.inputMethod,
      source_text: stamp.text,
    };
    next = attachCustomer(next, stamp.sender);
    next = attachSender(next, snapshot);
    next.sender_id = stamp.sender?.id ?? "";
    return next;
  });
}

// Stores one run: the batch, then its records.
export async function storeRecognitionBatch(
  batch: RecognitionBatch,
  records: readonly AddressRecord[],
  parsedAtMs: number,
): Promise<void> {
  await invokeCommand("history_create_batch", { batch });
  const shared = withSharedSourceTexts(records);
  await invokeCommand("history_save_batch_records", {
    batchId: batch.id,
    sourceTexts: shared.sourceTexts,
    records: shared.records,
    updatedAtMs: parsedAtMs,
  });
}

// Runs the recognition and returns the stamped records with their history storage started; throws
// the run's failure message.
export async function runRecognition(input: ParseRunInput): Promise<ParseRunResult> {
  const now = input.now ?? Date.now;
  const newId = input.newId ?? defaultNewId;
  const startedAt = now();
  const { text, capture } = input;
  const options = { autoCompleteRegions: input.autoCompleteRegions, oneBoxPerRow: capture ? false : input.oneBoxPerRow };
  const profile = input.sender ?? EMPTY_SENDER;

  let useAi = !capture && input.mode === "ai";
  let autoNotice = "";
  let fallbackNotice = "";
  if (capture && capture.mode !== "local") {
    let recipients: number;
    try {
      const excluded = [sender_identity(text).phone, capture.sender?.phone ?? ""];
      recipients = countDistinctRecipients(parse_order_text(text, profile, { ...options, oneBoxPerRow: false }), excluded);
    } catch {
      recipients = 0;
    }
    const wanted = capture.mode === "ai" || recipients >= 2;
    useAi = wanted && input.aiUsable;
    if (wanted && !input.aiUsable) {
      fallbackNotice = `检测到 ${recipients} 个独立收件地址；当前 AI 模式还不可用，已回退本地识别。`;
    }
    if (capture.mode === "auto") {
      autoNotice = `智能选择：检测到 ${recipients} 个独立收件地址，使用${useAi ? "AI识别" : "本地识别"}`;
    }
  }

  let records: AddressRecord[];
  let regionNotice = "";
  if (useAi) {
    try {
      const split = split_chat_messages(text);
      const rows = await input.requestAi({ text: split.parseText, regionOnly: false });
      records = convert_ai_rows(repair_ai_rows(rows, text, split.messages), text, profile, options, split.messages);
    } catch (error) {
      throw new Error(`AI 识别：${errorText(error)}`, { cause: error });
    }
  } else {
    try {
      const parseStart = performance.now();
      records = parse_order_text(text, profile, options);
      // The page's benchmark reads this as the parsing part of a run.
      performance.measure(LOCAL_PARSE_MEASURE, { start: parseStart });
    } catch (error) {
      throw new Error(`本地规则识别：${errorText(error)}`, { cause: error });
    }
    if (input.aiAssist && capture?.mode !== "local") {
      const assisted = await assistRegions(records, { usable: input.aiUsable, request: input.requestAi });
      records = assisted.records;
      regionNotice = assisted.notice;
    }
  }
  if (records.length === 0) throw new Error(NO_RESULT_MESSAGE);

  const parsedAtMs = now();
  records = stampRecords(records, {
    batch: input.batch,
    parsedAtMs,
    sender: input.sender,
    smartSender: capture ? capture.smartSender : input.smartSender,
    text,
  }).map(normalize_address_record);

  let skipped = 0;
  const parseMode = useAi ? "ai" : "rule";
  const base = { parseMode, autoNotice, fallbackNotice, regionNotice } as const;
  if (capture) {
    const known = duplicate_keys([...input.existing]);
    const fresh = records.filter((record) => !known.has(order_key(record)));
    skipped = records.length - fresh.length;
    if (fresh.length === 0) return { ...base, records: [], skipped, duplicate: true };
    records = input.oneBoxPerRow ? expandOneBoxPerRow(fresh, newId) : fresh;
  }

  if (!input.storeHistory) return { ...base, records, skipped, duplicate: false };
  const sender = batchSnapshot(input.sender);
  const batch = {
    id: input.batch.batchId,
    importedAtMs: input.batch.importedAtMs,
    timezoneOffsetMinutes: input.batch.timezoneOffsetMinutes,
    inputMethod: input.batch.inputMethod,
    parseMode,
    sourceText: text,
    parseStartedAtMs: startedAt,
    parsedAtMs,
    finishedAtMs: parsedAtMs,
    defaultSenderId: input.sender?.id ?? "",
    defaultSenderSnapshotJson: JSON.stringify(sender),
    title: "",
    note: "",
    sourceBatchId: input.batch.sourceBatchId ?? "",
    adminDivisionVersion: admin_division_version(),
    oneBoxPerRow: input.oneBoxPerRow,
  };
  // Encoding and sending the records takes a while for a large paste; they reach the screen first.
  const stored = afterNextPaint().then(() => storeRecognitionBatch(batch, records, parsedAtMs));
  // The caller waits for it after showing the records; until then its failure is no stray one.
  stored.catch(() => undefined);
  return { ...base, records, skipped, duplicate: false, stored, pending: { batch, records, parsedAtMs } };
}

// The message after a run.
export function parsedMessage(run: {
  accumulate: boolean;
  count: number;
  skipped: number;
  batchId: string;
  oneBoxPerRow: boolean;
  regionNotice: string;
}): string {
  const skipped = run.skipped > 0 ? `，已跳过 ${run.skipped} 条重复记录` : "";
  const boxes = run.oneBoxPerRow ? "数量已按一箱一行展开。" : "保留原始数量，未按一箱一行展开。";
  const notice = run.regionNotice ? ` ${run.regionNotice}` : "";
  return `${run.accumulate ? "已追加" : "已识别"} ${run.count} 条${skipped}，批次 ${run.batchId.slice(0, 8)}，${boxes}${notice}`;
}
