// The customer list as the window holds it: loaded once, written to storage at once and after
// every change, with the operations of the customers page. The root owns the default and batch
// sender ids; this hook tells it when a deletion moves them.

import { useCallback, useEffect, useRef, useState } from "react";
import type { CodeRule } from "./customer_codes";
import {
  CODE_RULE_SAVED,
  DELETE_CONFIRMATION,
  PRICE_CLEANUP_FAILED,
  type SenderRoles,
  addEntry,
  applyCodeRule,
  applyParsedSender,
  changeEntry,
  deleteEntry,
  duplicateEntry,
} from "./customer_list";
import { loadCodeRule, loadCustomerList, saveCodeRule, saveCustomerList } from "./customer_store";
import { type CustomerEntry, newCustomerEntry } from "./customers";
import type { ParsedSender } from "./sender_parser";
import { invokeCommand } from "../lib/bridge";
import { confirmDialog } from "../lib/dialogs";
import { describeError } from "../lib/errors";

export interface CustomersOptions {
  setMessage: (message: string) => void;
  roles: () => SenderRoles;
  onRolesMoved: (roles: SenderRoles) => void;
}

export interface Customers {
  customers: CustomerEntry[];
  codeRule: CodeRule;
  // The refusal of the last code edit, until the next accepted one.
  codeMessage: string;
  change: (entry: CustomerEntry) => void;
  add: () => void;
  duplicate: (id: string) => void;
  remove: (id: string) => Promise<void>;
  saveRule: (rule: CodeRule) => void;
  addParsed: (sender: ParsedSender) => string;
  // The whole list at once, already normalised and stored (merged team preferences).
  replaceAll: (list: CustomerEntry[]) => void;
}

export function useCustomers(options: CustomersOptions): Customers {
  const [codeRule, setCodeRule] = useState<CodeRule>(loadCodeRule);
  const [customers, setCustomers] = useState<CustomerEntry[]>(() => loadCustomerList(codeRule));
  const [codeMessage, setCodeMessage] = useState("");
  const listRef = useRef(customers);
  listRef.current = customers;
  const optionsRef = useRef(options);
  optionsRef.current = options;

  const storageWarned = useRef(false);
  useEffect(() => {
    try {
      saveCustomerList(customers);
    } catch (error) {
      if (storageWarned.current) return;
      storageWarned.current = true;
      optionsRef.current.setMessage(`客户列表保存失败：${describeError(error)}；本次修改仅在本次运行中有效。`);
    }
  }, [customers]);

  const change = useCallback((entry: CustomerEntry) => {
    const result = changeEntry(listRef.current, entry);
    if (!result.ok) {
      setCodeMessage(result.message);
      return;
    }
    if (entry.customerCode !== listRef.current.find((e) => e.id === entry.id)?.customerCode) setCodeMessage("");
    setCustomers(result.list);
  }, []);

  const add = useCallback(() => setCustomers(addEntry(listRef.current, newCustomerEntry(), codeRule)), [codeRule]);

  const duplicate = useCallback(
    (id: string) => setCustomers(duplicateEntry(listRef.current, id, codeRule)),
    [codeRule],
  );

  const remove = useCallback(async (id: string) => {
    if (listRef.current.length <= 1) return;
    if (!(await confirmDialog(DELETE_CONFIRMATION))) return;
    const result = deleteEntry(listRef.current, id, optionsRef.current.roles());
    if (!result) return;
    setCustomers(result.list);
    optionsRef.current.onRolesMoved(result.roles);
    try {
      await invokeCommand("warehouse_delete_sender_prices", { senderId: id });
    } catch {
      optionsRef.current.setMessage(PRICE_CLEANUP_FAILED);
    }
  }, []);

  const saveRule = useCallback((rule: CodeRule) => {
    let saved: CodeRule;
    try {
      saved = saveCodeRule(rule);
    } catch (error) {
      optionsRef.current.setMessage(`客户编号规则保存失败：${describeError(error)}`);
      return;
    }
    setCodeRule(saved);
    setCustomers(applyCodeRule(listRef.current, saved));
    setCodeMessage("");
    optionsRef.current.setMessage(CODE_RULE_SAVED);
  }, []);

  const addParsed = useCallback(
    (sender: ParsedSender) => {
      const result = applyParsedSender(listRef.current, sender, codeRule);
      setCustomers(result.list);
      return result.message;
    },
    [codeRule],
  );

  const replaceAll = setCustomers;
  return { customers, codeRule, codeMessage, change, add, duplicate, remove, saveRule, addParsed, replaceAll };
}
