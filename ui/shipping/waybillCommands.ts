// The back end's waybill, cloud-print, shipping-cache and order-center commands as the waybill
// module calls them. Outside the desktop shell the reads that a page shows at once give their
// empty answer; the other calls go to the bridge, which refuses them.

import { invokeCommand, isDesktopShell } from "../lib/bridge";
import type { CainiaoAccountStatus, FulfilmentCounts, ShippingPrintTasks, TodayWaybillMetrics } from "../lib/commands";
import { SHIPPING_ORDER_UPDATED, type ShippingOrderUpdated } from "../lib/shippingEvents";
import type { PrintDocument, StandardTemplate, Subscription } from "./waybillRecords";
import { normalizeSubscriptions, normalizeTemplates } from "./waybillRecords";

export const PRINT_TASKS_LIMIT = 50;

export const saveToken = (token: string) => invokeCommand("cainiao_set_token", { token });
export const clearToken = () => invokeCommand("cainiao_clear_token");

export async function accountStatus(): Promise<CainiaoAccountStatus> {
  if (!isDesktopShell()) return { tokenConfigured: false, printClientDetected: false };
  return invokeCommand("cainiao_account_status");
}

export const querySubscriptionsCommand = (phone: string, cpCode = "") =>
  invokeCommand("cainiao_query_subscriptions", { phone, cpCode });
export const standardTemplatesCommand = (phone: string, cpCode = "", standardWaybillType = "") =>
  invokeCommand("cainiao_standard_templates", { phone, cpCode, standardWaybillType });
export const waybillGet = (phone: string, payload: object) => invokeCommand("cainiao_waybill_get", { phone, payload });
export const waybillUpdate = (phone: string, payload: object) =>
  invokeCommand("cainiao_waybill_update", { phone, payload });
export const waybillDiscard = (phone: string, payload: object) =>
  invokeCommand("cainiao_waybill_discard", { phone, payload });

export const detectPrintClient = () => invokeCommand("cainiao_print_detect");
export const getPrinters = () => invokeCommand("cainiao_print_get_printers");
export const getPrintClientStatus = () => invokeCommand("cainiao_print_get_status");
// An empty printer name is left out, so the component prints on its own default.
export const printDocuments = (documents: readonly PrintDocument[], printer: string) =>
  invokeCommand("cainiao_print_documents", printer === "" ? { documents: [...documents] } : { documents: [...documents], printer });
export const previewDocuments = (documents: readonly PrintDocument[]) =>
  invokeCommand("cainiao_print_preview_documents", { documents: [...documents] });
export const savePreviewPdfCommand = (url: string, fileName: string) =>
  invokeCommand("cainiao_save_preview_pdf", { url, fileName });
export const readPreviewPdf = (url: string) => invokeCommand("cainiao_read_preview_pdf", { url });
export const printTaskStatus = (taskId: string) => invokeCommand("cainiao_print_get_task_status", { taskId });

export const waybillEvents = (recordId: string) => invokeCommand("data_center_waybill_events", { recordId });

export async function printTasks(limit = PRINT_TASKS_LIMIT, offset = 0): Promise<ShippingPrintTasks> {
  if (!isDesktopShell()) return { tasks: [], total: 0, firstTaskAtMs: null };
  return invokeCommand("shipping_print_tasks", { limit, offset });
}

export async function todayMetrics(dayStartMs: number): Promise<TodayWaybillMetrics> {
  if (!isDesktopShell())
    return { dayStartMs, acquired: 0, discarded: 0, printSucceeded: 0, printFailed: 0, acquireFailed: 0 };
  return invokeCommand("shipping_local_today_metrics", { dayStartMs });
}

// Local midnight of the day of `nowMs`.
export function dayStart(nowMs: number): number {
  const day = new Date(nowMs);
  day.setHours(0, 0, 0, 0);
  return day.getTime();
}

export async function ordersByIds(ids: readonly string[]): Promise<readonly object[]> {
  if (!isDesktopShell() || ids.length === 0) return [];
  const orders = await invokeCommand("data_center_orders_by_ids", { ids: [...ids] });
  return Array.isArray(orders) ? orders : [];
}

// The write of an order's waybill keys; keys left out keep their columns.
export interface WaybillStateInput {
  recordId: string;
  waybillProvider?: string;
  waybillCpCode?: string;
  waybillStatus?: string;
  waybillObjectId?: string;
  waybillTemplateUrl?: string;
  waybillCreatedAtMs?: number | null;
  waybillCancelledAtMs?: number | null;
  printedAtMs?: number | null;
  waybillPrintData?: string;
  courierName?: string;
  trackingNumber?: string;
  printCountDelta?: number;
}

export interface WaybillEventFields {
  recordId: string;
  eventType: string;
  statusBefore?: string;
  statusAfter?: string;
  cpCode?: string;
  courierName?: string;
  trackingNumber?: string;
  waybillObjectId?: string;
  templateUrl?: string;
  printTaskId?: string;
  printerName?: string;
  safeErrorMessage?: string;
  metadata?: Record<string, unknown>;
}

function updateTypeOf(status: string | undefined): string {
  return status === "acquired" || status === "printed" || status === "print_failed" || status === "cancelled"
    ? status
    : "state";
}

export function sendOrderUpdated(recordId: string, type: string, nowMs: number): void {
  const detail: ShippingOrderUpdated = { recordId, type, timestamp: nowMs };
  window.dispatchEvent(new CustomEvent(SHIPPING_ORDER_UPDATED, { detail }));
}

// Writes the state, then tells open pages; a failed write throws its text and tells nobody.
export async function setWaybillState(input: WaybillStateInput, eventType?: string, now = Date.now): Promise<void> {
  await invokeCommand("data_center_set_waybill_state", { input });
  sendOrderUpdated(input.recordId, eventType ?? updateTypeOf(input.waybillStatus), now());
}

// Appends one event to the order's waybill log; a failure never stops the step that logs.
export async function appendWaybillEvent(fields: WaybillEventFields): Promise<void> {
  const event = {
    recordId: fields.recordId,
    eventType: fields.eventType,
    statusBefore: fields.statusBefore ?? "",
    statusAfter: fields.statusAfter ?? "",
    cpCode: fields.cpCode ?? "",
    courierName: fields.courierName ?? "",
    trackingNumber: fields.trackingNumber ?? "",
    waybillObjectId: fields.waybillObjectId ?? "",
    templateUrl: fields.templateUrl ?? "",
    printTaskId: fields.printTaskId ?? "",
    printerName: fields.printerName ?? "",
    upstreamRequestId: "",
    errorCode: "",
    safeErrorMessage: fields.safeErrorMessage ?? "",
    operator: "",
    globalOrderId: "",
    packageId: "",
    metadata: fields.metadata ?? {},
  };
  try {
    await invokeCommand("data_center_append_waybill_event", { event });
  } catch {
    // The log is a trace; the waybill step it records has already happened.
  }
}

export interface ShippingCacheView {
  subscriptions: Subscription[];
  templates: StandardTemplate[];
  subscriptionFetchedAtMs: number | null;
  templateFetchedAtMs: number | null;
}

const timeOf = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : null);

export async function loadShippingCache(): Promise<ShippingCacheView> {
  if (!isDesktopShell())
    return { subscriptions: [], templates: [], subscriptionFetchedAtMs: null, templateFetchedAtMs: null };
  const cache = await invokeCommand("shipping_cache_load");
  return {
    subscriptions: normalizeSubscriptions(cache?.subscriptions),
    templates: normalizeTemplates(cache?.templates),
    subscriptionFetchedAtMs: timeOf(cache?.subscriptionFetchedAtMs),
    templateFetchedAtMs: timeOf(cache?.templateFetchedAtMs),
  };
}

export async function saveCachedSubscriptions(subscriptions: readonly object[], now = Date.now): Promise<void> {
  if (subscriptions.length === 0) return;
  await invokeCommand("shipping_cache_save_subscriptions", {
    subscriptions: [...subscriptions],
    fetchedAtMs: now(),
    merchantContextId: "",
  });
}

export async function saveCachedTemplates(templates: readonly object[], now = Date.now): Promise<void> {
  if (templates.length === 0) return;
  await invokeCommand("shipping_cache_save_templates", {
    templates: [...templates],
    fetchedAtMs: now(),
    merchantContextId: "",
  });
}

// The order center's counts per fulfilment view over every order.
export const fulfilmentCounts = (): Promise<FulfilmentCounts> =>
  invokeCommand("data_center_fulfillment_counts", { filter: {} });

export const recentForTemplate = (templateUrl: string) =>
  invokeCommand("data_center_recent_for_template", { templateUrl });

export async function selectedOrders(ids: readonly string[]): Promise<readonly object[]> {
  const orders = await invokeCommand("data_center_selected", { ids: [...ids] });
  return Array.isArray(orders) ? orders : [];
}
