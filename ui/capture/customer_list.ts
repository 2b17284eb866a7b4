// The changes the customers page makes to the list, as pure steps: each takes the list and gives
// the next one (or a refusal), so the root only stores and reconciles.

import { type CodeRule, assignMissingCodes, codeConflict, codeConflictMessage, nextFreeCode } from "./customer_codes";
import { type CustomerEntry, editedEntry, flattenEntry, isBlankEntry, newCustomerEntry } from "./customers";
import type { ParsedSender } from "./sender_parser";
import { newId } from "../lib/ids";

export const DELETE_CONFIRMATION = "确定删除这个寄件人吗？旧历史和旧导出中的快照不会改变。";
export const PRICE_CLEANUP_FAILED = "寄件人已删除，但当前客户价格清理失败；历史商业快照未改变。";
export const CODE_RULE_SAVED = "客户编号规则已保存；只影响新建客户与未编号客户，已有编号不会改变。";

function numbered(list: readonly CustomerEntry[], entry: CustomerEntry, rule: CodeRule): CustomerEntry {
  const code = entry.customerCode.trim();
  return { ...entry, customerCode: code !== "" ? code : nextFreeCode(list, rule) };
}

/** Appends an entry, numbered by the rule unless it carries its own code. */
export function addEntry(list: readonly CustomerEntry[], entry: CustomerEntry, rule: CodeRule): CustomerEntry[] {
  return [...list, numbered(list, entry, rule)];
}

/** Appends a copy under a new id and a new number. */
export function duplicateEntry(
  list: readonly CustomerEntry[],
  id: string,
  rule: CodeRule,
  now = Date.now(),
): CustomerEntry[] {
  const source = list.find((entry) => entry.id === id);
  if (!source) return [...list];
  return addEntry(list, { ...source, id: newId(), customerCode: "", createdAt: now, updatedAt: now }, rule);
}

export type ChangeResult = { ok: true; list: CustomerEntry[] } | { ok: false; message: string };

/** Replaces an entry by its edited form; a code another entry carries is refused. */
export function changeEntry(list: readonly CustomerEntry[], changed: CustomerEntry, now = Date.now()): ChangeResult {
  const current = list.find((entry) => entry.id === changed.id);
  if (!current) return { ok: true, list: [...list] };
  let next = changed;
  if (changed.customerCode !== current.customerCode) {
    if (codeConflict(list, changed.customerCode, changed.id)) {
      return { ok: false, message: codeConflictMessage(changed.customerCode) };
    }
    next = { ...changed, customerCode: changed.customerCode.trim() };
  }
  const edited = editedEntry(next, now);
  return { ok: true, list: list.map((entry) => (entry.id === changed.id ? edited : entry)) };
}

export interface SenderRoles {
  defaultSenderId: string;
  batchSenderId: string;
}

/**
 * Removes an entry; a role it held moves to the first remaining entry. Null for the last entry,
 * which is never removed, or an id that is not listed.
 */
export function deleteEntry(
  list: readonly CustomerEntry[],
  id: string,
  roles: SenderRoles,
): { list: CustomerEntry[]; roles: SenderRoles } | null {
  if (list.length <= 1 || !list.some((entry) => entry.id === id)) return null;
  const rest = list.filter((entry) => entry.id !== id);
  const moved = (roleId: string) => (roleId === id ? rest[0].id : roleId);
  return {
    list: rest,
    roles: { defaultSenderId: moved(roles.defaultSenderId), batchSenderId: moved(roles.batchSenderId) },
  };
}

/** Numbers the entries that have no code yet; numbered entries keep theirs. */
export function applyCodeRule(list: readonly CustomerEntry[], rule: CodeRule): CustomerEntry[] {
  return [...assignMissingCodes(list, rule)];
}

function parsedMessage(sender: ParsedSender): string {
  const alias = sender.customerAlias !== "" ? `${sender.customerAlias} · ` : "";
  return `${alias}${sender.name} 已识别，可在下方继续修改。`;
}

/**
 * Puts a recognised sender into the list: into the one blank entry when exactly one is blank,
 * else as a new entry.
 */
export function applyParsedSender(
  list: readonly CustomerEntry[],
  sender: ParsedSender,
  rule: CodeRule,
  now = Date.now(),
): { list: CustomerEntry[]; message: string } {
  const blank = list.filter(isBlankEntry);
  const message = parsedMessage(sender);
  if (blank.length === 1) {
    const target = blank[0];
    const filled = numbered(
      list,
      flattenEntry({ ...target, ...sender, customerCode: target.customerCode, updatedAt: now }),
      rule,
    );
    return { list: list.map((entry) => (entry.id === target.id ? filled : entry)), message };
  }
  return { list: addEntry(list, flattenEntry({ ...newCustomerEntry(now), ...sender }), rule), message };
}
