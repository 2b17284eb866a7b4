// The rules behind the order center's waybill actions: which courier and context an order's
// waybill goes with, when the page prints instead of acquiring, what the bulk entry and the
// preflight say, and whether a plan still matches the orders it was made for.

import { courierLabel, subscriptionBalance, type WaybillOrder } from "./waybillRecords";
import { choosePrinter, resolveWaybillContext, type CachedLists, type ContextResolution } from "./waybillContext";
import type { WaybillPreflight } from "./waybillOperations";
import { readDefaultCp } from "./waybillSettings";

// An order row of the order center as the waybill work reads it.
export type OrderWaybillRow = WaybillOrder & Record<string, unknown>;

export const NO_PHONE = "请先登录砚舟账号。";
export const NO_COURIER = "请先在「电子面单 → 电子面单账户」选择默认物流公司。";
export const PLAN_CHANGED = "订单状态已变化，请重新预检。";

const trim = (value: unknown) => (typeof value === "string" ? value.trim() : "");

// The order's own courier, else the default courier, else the only subscription's.
export function courierFor(order: WaybillOrder, cache: CachedLists | null): string {
  const only = cache && cache.subscriptions.length === 1 ? cache.subscriptions[0].cpCode : "";
  return trim(order.waybill_cp_code) || readDefaultCp() || only;
}

export async function resolveOrderContext(
  phone: string,
  order: WaybillOrder,
  cache: CachedLists | null,
): Promise<ContextResolution> {
  if (trim(phone) === "") return { ok: false, message: NO_PHONE };
  const code = courierFor(order, cache);
  if (code === "") return { ok: false, message: NO_COURIER };
  return resolveWaybillContext(phone, code, null, cache);
}

// The printer bound to the template and courier, else the default printer ("" lets the component choose).
export const printerFor = (cpCode: string, templateUrl: string) =>
  choosePrinter({ cpCode, templateUrl, printers: [], componentDefault: "" });

export const printedBefore = (order: WaybillOrder) =>
  (typeof order.printed_at_ms === "number" && order.printed_at_ms > 0) || order.waybill_status === "printed";

export const isReprint = (order: WaybillOrder) => printedBefore(order) || order.waybill_status === "print_failed";

// Selected orders are printed, not acquired, in these views.
export function printModeOf(view: string, exceptionKind: string): boolean {
  return view === "acquired_unprinted" || (view === "exceptions" && exceptionKind === "print_failed");
}

export type BulkEntry = { kind: "button"; label: string } | { kind: "select"; label: string };

export function bulkEntryOf(view: string, exceptionKind: string, subscriptions: number, selected: number): BulkEntry {
  const printMode = printModeOf(view, exceptionKind);
  if (printMode || subscriptions <= 1) {
    const label = view === "acquired_unprinted" ? "打印已选面单" : printMode ? "批量重新打印" : "取号 + 打印";
    return { kind: "button", label: `${label}（${selected}）` };
  }
  return { kind: "select", label: `取号+打印面单…（${selected}）` };
}

export interface PreflightLine {
  text: string;
  danger?: boolean;
}

export function preflightLines(plan: WaybillPreflight): PreflightLine[] {
  const fresh = plan.groups.find((group) => !group.existing);
  const acquires = fresh ? fresh.preflight.needAcquire : 0;
  const lines: PreflightLine[] = [
    { text: `选中：${plan.total}` },
    { text: `已有单号（本次复用，不重新取号）：${plan.reuse}` },
    { text: `需要新取号：${plan.needAcquire} · 预计新增面单消耗：${acquires}` },
    {
      text: plan.needAcquire > 0 ? `新取号物流：${courierLabel(plan.cpCode)}` : "不取新号，复用原单号 / 原打印数据",
    },
    ...plan.groups.map((group) => ({
      text: `${courierLabel(group.cpCode)} · ${group.rows.length} 单 · ${group.existing ? "原单号" : "新取号"} · ${group.templateName} · ${group.printer || "组件默认打印机"}`,
    })),
    { text: `面单余额：${plan.balance === null ? "未知" : `${plan.balance} 张`}` },
    { text: `打印机：${plan.printer && plan.printer !== "组件默认打印机" ? plan.printer : "云打印组件默认打印机"}` },
    { text: `模板：${plan.templateName}` },
    { text: `批量任务大小：${plan.batchSize} 张 / 任务` },
  ];
  if (!plan.canRun) lines.push({ text: `禁止开始：${plan.blockReason}`, danger: true });
  return lines;
}

// True when an order of the plan is gone or was changed since the plan was made.
export function planChanged(plan: WaybillPreflight, fresh: readonly WaybillOrder[]): boolean {
  const now = new Map(fresh.map((order) => [order.id, order.updatedAtMs]));
  return plan.groups.some((group) => group.rows.some((order) => now.get(order.id) !== order.updatedAtMs));
}

export const planIds = (plan: WaybillPreflight) => plan.groups.flatMap((group) => group.rows.map((order) => order.id));

// The courier and balance the reissue confirmation shows: the order's, else the first subscription's.
export function reissueFacts(order: WaybillOrder, cache: CachedLists | null) {
  const first = cache?.subscriptions[0];
  const code = trim(order.waybill_cp_code) || first?.cpCode || "";
  return {
    courierName: code ? courierLabel(code) : "",
    tracking: trim(order.tracking_number),
    balance: first ? subscriptionBalance(first) : null,
  };
}
