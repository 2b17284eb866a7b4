// The general preferences record and the rules that keep its default sender valid.

import { readStoredJson } from "./storage";

export const GENERAL_SETTINGS_KEY = "parcelory_general_v2";
export const DEFAULT_FILENAME_PATTERN = "{date}-{customer}-{boxes}箱";
// The pattern earlier versions offered by default; a stored copy of it moves to the current default.
export const FORMER_DEFAULT_FILENAME_PATTERN = "寄单匣_{date}_{count}条";

export interface GeneralSettings {
  defaultSenderId: string;
  defaultExportDirectory: string;
  filenamePattern: string;
  revealAfterExport: boolean;
  autoCompleteRegions: boolean;
  oneBoxPerRow: boolean;
  // Fields written by other versions are kept and written back unchanged.
  [unknownField: string]: unknown;
}

// What the frame reads of a sender (customer) record.
export interface SenderSummary {
  id: string;
  enabled: boolean;
  customerCode?: string;
  customerAlias?: string;
  name?: string;
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

const BOOLEAN_FIELDS = ["revealAfterExport", "autoCompleteRegions", "oneBoxPerRow"] as const;
const TEXT_FIELDS = ["defaultSenderId", "defaultExportDirectory", "filenamePattern"] as const;

// Builds the record at start: defaults, overlaid by the stored record (a stored value that is not
// an object counts as empty; a known field of the wrong type keeps its default).
export function loadGeneralSettings(firstSenderId: string): GeneralSettings {
  const settings: GeneralSettings = {
    defaultSenderId: firstSenderId,
    defaultExportDirectory: "",
    filenamePattern: DEFAULT_FILENAME_PATTERN,
    revealAfterExport: true,
    autoCompleteRegions: true,
    oneBoxPerRow: true,
  };
  const stored = readStoredJson(GENERAL_SETTINGS_KEY, {});
  if (!isPlainObject(stored)) return settings;
  for (const [field, value] of Object.entries(stored)) {
    if ((TEXT_FIELDS as readonly string[]).includes(field)) {
      if (typeof value === "string") settings[field] = value;
    } else if ((BOOLEAN_FIELDS as readonly string[]).includes(field)) {
      if (typeof value === "boolean") settings[field] = value;
    } else {
      settings[field] = value;
    }
  }
  if (!settings.filenamePattern || settings.filenamePattern === FORMER_DEFAULT_FILENAME_PATTERN) {
    settings.filenamePattern = DEFAULT_FILENAME_PATTERN;
  }
  return settings;
}

// The first enabled sender, or the first sender when none is enabled; null for an empty list.
export function fallbackSender<T extends SenderSummary>(senders: readonly T[]): T | null {
  return senders.find((sender) => sender.enabled) ?? senders[0] ?? null;
}

// The default sender and the batch sender after the sender list or either choice changed: a
// default that names no sender moves to the fallback sender; a batch sender that is not an
// enabled sender moves to the default sender (or the fallback when the default is not listed).
export function reconcileSenders(
  senders: readonly SenderSummary[],
  defaultSenderId: string,
  batchSenderId: string,
): { defaultSenderId: string; batchSenderId: string } {
  const fallback = fallbackSender(senders);
  if (!fallback) return { defaultSenderId, batchSenderId };
  const listed = (id: string) => senders.some((sender) => sender.id === id);
  const nextDefault = listed(defaultSenderId) ? defaultSenderId : fallback.id;
  const batchEnabled = senders.some((sender) => sender.id === batchSenderId && sender.enabled);
  const nextBatch = batchEnabled ? batchSenderId : listed(nextDefault) ? nextDefault : fallback.id;
  return { defaultSenderId: nextDefault, batchSenderId: nextBatch };
}

// "{alias} · {name}" with empty parts left out, or "未命名寄件人".
export function senderLabel(sender: SenderSummary): string {
  const parts = [sender.customerAlias ?? "", sender.name ?? ""].filter((part) => part !== "");
  return parts.length ? parts.join(" · ") : "未命名寄件人";
}

// A customer in a choice list: the code, when there is one, and the alias, else the name, else
// "未命名客户".
export function customerLabel(customer: SenderSummary): string {
  const name = customer.customerAlias || customer.name || "未命名客户";
  return [customer.customerCode ?? "", name].filter((part) => part !== "").join(" · ");
}

// The senders offered as default: the enabled ones, plus the current default even when disabled.
export function defaultSenderChoices<T extends SenderSummary>(senders: readonly T[], defaultSenderId: string): T[] {
  return senders.filter((sender) => sender.enabled || sender.id === defaultSenderId);
}
