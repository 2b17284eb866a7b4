// The customer list and its numbering rule in local storage.

import { CODE_RULE_KEY, type CodeRule, assignMissingCodes, normaliseCodeRule } from "./customer_codes";
import { type CustomerEntry, newCustomerEntry, normaliseSenderList } from "./customers";
import { readStoredJson, writeStoredJson } from "../lib/storage";

export const SENDERS_KEY = "parcelory_senders_v2";
// Read only: an older list; it is left in place and superseded by the first save.
export const LEGACY_SENDERS_KEY = "parcelory_single_senders_v1";
export const SENDER_VIEW_KEY = "velto_sender_view_v1";

export type SenderView = "cards" | "list";

export function loadCodeRule(): CodeRule {
  return normaliseCodeRule(readStoredJson(CODE_RULE_KEY, null));
}

/** Stores the rule as it will be used and returns that form. */
export function saveCodeRule(rule: unknown): CodeRule {
  const normalised = normaliseCodeRule(rule);
  writeStoredJson(CODE_RULE_KEY, normalised);
  return normalised;
}

/** The stored list, else the legacy profiles, else one blank entry; every entry numbered. */
export function loadCustomerList(rule: CodeRule = loadCodeRule(), now = Date.now()): CustomerEntry[] {
  const stored = normaliseSenderList(readStoredJson(SENDERS_KEY, []), rule, now);
  if (stored.length > 0) return stored;
  const legacy = readStoredJson(LEGACY_SENDERS_KEY, {});
  const profiles = typeof legacy === "object" && legacy !== null ? (legacy as { profiles?: unknown }).profiles : [];
  const list = normaliseSenderList(profiles, rule, now);
  return [...assignMissingCodes(list.length > 0 ? list : [newCustomerEntry(now)], rule)];
}

export function saveCustomerList(list: readonly CustomerEntry[]): void {
  writeStoredJson(SENDERS_KEY, list);
}

export function loadSenderView(): SenderView {
  return readStoredJson(SENDER_VIEW_KEY, "cards") === "list" ? "list" : "cards";
}

export function saveSenderView(view: SenderView): void {
  writeStoredJson(SENDER_VIEW_KEY, view);
}
