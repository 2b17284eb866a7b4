// Carries a formal order from no waybill to a printed one, and every repair on the way. Each
// operation awaits every command before the next, so one operation never has two requests in
// flight; an order becomes printed only when the component reports its document as printed.

import {
  appendWaybillEvent,
  previewDocuments,
  printDocuments,
  printTaskStatus,
  readPreviewPdf,
  savePreviewPdfCommand,
  sendOrderUpdated,
  setWaybillState,
  waybillDiscard,
  waybillEvents,
  waybillGet,
  waybillUpdate,
} from "./waybillCommands";
import {
  buildDiscardRequest,
  buildUpdateRequest,
  buildWaybillRequest,
  choosePrinter,
  resolveWaybillContext,
  type CachedLists,
  type WaybillContext,
} from "./waybillContext";
import {
  asObject,
  courierLabel,
  hasValidWaybill,
  maskTracking,
  parsePrintData,
  printDataDiagnostic,
  safeError,
  safeText,
  storedPrintData,
  subscriptionBalance,
  waybillTypeLabel,
  type PrintDataDiagnostic,
  type WaybillItem,
  type WaybillOrder,
  type WaybillPhase,
  type WaybillProgress,
} from "./waybillRecords";
import { MAX_BATCH_SIZE, readBatchSize, readDefaultCp, readDefaultPrinter } from "./waybillSettings";

// Time as the operations see it; tests pass their own.
export interface WaybillClock {
  now(): number;
  sleep(ms: number): Promise<void>;
}

export const realClock: WaybillClock = {
  now: () => Date.now(),
  sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
};

let clock: WaybillClock = realClock;

export function setWaybillClock(next: WaybillClock): void {
  clock = next;
}

export const POLL_QUERIES = 30;
export const POLL_PAUSE_MS = 1000;

export type ProgressCallback = (progress: WaybillProgress) => void;
const noProgress: ProgressCallback = () => {};

const PROVIDER = "cainiao";
const trim = (value: string | undefined | null) => (value ?? "").trim();
const stateWrite = (input: Parameters<typeof setWaybillState>[0], type?: string) =>
  setWaybillState(input, type, clock.now);

// ---- Gate ----

export type AcquireGate =
  { kind: "allowed" } | { kind: "needs-confirm"; message: string } | { kind: "blocked"; message: string };

const missingDataMessage = (masked: string) =>
  `已有面单号 ${masked}，但本地打印数据缺失。为避免重复取号，系统已停止自动重新取号。请先尝试「查看 / 恢复已有面单信息」，或作废原面单后重新申请。`;

function hasPrintData(order: WaybillOrder): boolean {
  return parsePrintData(storedPrintData(order)) !== null || Array.isArray(storedPrintData(order));
}

export function checkAcquire(order: WaybillOrder): AcquireGate {
  const tracking = trim(order.tracking_number);
  const status = order.waybill_status ?? "";
  const masked = maskTracking(tracking);
  if (hasValidWaybill(order)) {
    if (hasPrintData(order))
      return {
        kind: "blocked",
        message: `该包裹已经取得 ${courierLabel(order.waybill_cp_code ?? "")} 单号：${masked}。一个包裹只能保留一个有效面单号，请直接使用原单号打印。需要换号请使用「作废并重新取号」。`,
      };
    return { kind: "blocked", message: missingDataMessage(masked) };
  }
  if (tracking !== "" && status !== "cancelled") return { kind: "blocked", message: missingDataMessage(masked) };
  if (status === "cancelled")
    return {
      kind: "needs-confirm",
      message: `原面单 ${masked} 已作废，确认后将为该包裹申请新的电子面单号（可能消耗新的面单额度）。`,
    };
  return { kind: "allowed" };
}

// ---- Print data ----

export type PrintDataCheck =
  { ok: true; contents: Record<string, unknown>[]; diagnostic: PrintDataDiagnostic } | { ok: false; reason: string };

export function validatePrintData(value: unknown, fallbackTemplateUrl: string): PrintDataCheck {
  const data =
    typeof value === "string" || asObject(value) ? parsePrintData(value) : Array.isArray(value) ? value : null;
  if (data === null)
    return {
      ok: false,
      reason:
        "当前面单没有可用的打印数据（printData 为空）。为避免重复取号，系统不会自动重新取号；请先查看/恢复已有面单信息，或作废后重新取号。",
    };
  let contents: Record<string, unknown>[];
  if (Array.isArray(data)) {
    contents = data.map(asObject).filter((c): c is Record<string, unknown> => c !== null);
    if (contents.length === 0) return { ok: false, reason: "打印数据为空数组，无法打印。" };
  } else {
    const object = asObject(data);
    if (!object) return { ok: false, reason: "打印数据不是可识别的菜鸟面单结构，已停止打印以避免打出空白模板。" };
    const inner = Array.isArray(object.contents)
      ? object.contents.map(asObject).filter((c): c is Record<string, unknown> => c !== null)
      : [];
    contents = inner.length > 0 ? inner : [object];
  }
  const fallback = trim(fallbackTemplateUrl);
  contents = contents.map((content) =>
    typeof content.templateURL === "string" && content.templateURL.trim() !== ""
      ? content
      : { ...content, templateURL: fallback },
  );
  const diagnostic = printDataDiagnostic(contents);
  if (!diagnostic.hasTemplateUrl)
    return { ok: false, reason: "缺少面单模板地址（templateURL），无法打印。请刷新标准模板后重试。" };
  if (diagnostic.shapeKind === "unknown")
    return { ok: false, reason: "打印数据里既没有 data 也没有 encryptedData，直接打印只会得到空白模板。已停止打印。" };
  if (diagnostic.shapeKind === "plain") {
    const missing: string[] = [];
    if (!diagnostic.hasWaybillCode) missing.push("单号");
    if (!diagnostic.hasRecipient) missing.push("收件人");
    if (!diagnostic.hasSender) missing.push("寄件人");
    if (missing.length > 0)
      return {
        ok: false,
        reason: `当前面单打印数据不完整（缺少${missing.join("、")}），继续打印只会得到空白模板。已停止打印。`,
      };
  }
  return { ok: true, contents, diagnostic };
}

function makeItem(
  recordId: string,
  tracking: string,
  cpCode: string,
  templateUrl: string,
  check: Extract<PrintDataCheck, { ok: true }>,
): WaybillItem {
  return {
    recordId,
    tracking,
    cpCode,
    courierName: courierLabel(cpCode),
    templateUrl,
    document: { documentID: tracking, contents: check.contents },
    diagnostic: check.diagnostic,
  };
}

export type ItemResult = { ok: true; waybill: WaybillItem } | { ok: false; message: string };

export function toWaybillItem(order: WaybillOrder): ItemResult {
  const tracking = trim(order.tracking_number);
  if (tracking === "") return { ok: false, message: "当前订单还没有电子面单，请先取号。" };
  const templateUrl = order.waybill_template_url ?? "";
  const check = validatePrintData(storedPrintData(order), templateUrl);
  if (!check.ok)
    return {
      ok: false,
      message: `已有面单号 ${maskTracking(tracking)}，但${check.reason}为避免重复取号，系统不会自动重新取号。`,
    };
  return { ok: true, waybill: makeItem(order.id, tracking, order.waybill_cp_code ?? "", templateUrl, check) };
}

// ---- Acquiring ----

export interface AcquireResult {
  progress: WaybillProgress;
  acquired?: WaybillItem;
}

export async function acquireWaybill(
  order: WaybillOrder,
  phone: string,
  context: WaybillContext,
  onProgress: ProgressCallback = noProgress,
): Promise<AcquireResult> {
  const report = (phase: WaybillPhase, message: string, tracking = ""): WaybillProgress => {
    const progress = { recordId: order.id, phase, message, tracking };
    onProgress(progress);
    return progress;
  };
  const cpCode = context.subscription.cpCode;
  const courierName = courierLabel(cpCode);
  const templateUrl = context.template.templateUrl;
  const itemFrom = (tracking: string, itemCp: string, itemUrl: string, printData: unknown): AcquireResult => {
    const check = validatePrintData(printData, itemUrl);
    if (!check.ok) return { progress: report("print_failed", check.reason, tracking) };
    return {
      progress: report("acquired", `已取号：${tracking}`, tracking),
      acquired: makeItem(order.id, tracking, itemCp, itemUrl, check),
    };
  };

  const gate = checkAcquire(order);
  if (gate.kind === "blocked") {
    if (hasValidWaybill(order)) {
      report("skipped", "已有面单，直接复用原单号打印。", trim(order.tracking_number));
      return itemFrom(
        trim(order.tracking_number),
        trim(order.waybill_cp_code) || cpCode,
        trim(order.waybill_template_url) || templateUrl,
        storedPrintData(order),
      );
    }
    return { progress: report("print_failed", gate.message, trim(order.tracking_number)) };
  }

  report("acquiring", "正在取号…");
  await stateWrite({ recordId: order.id, waybillStatus: "acquiring", waybillProvider: PROVIDER }, "state");
  await appendWaybillEvent({
    recordId: order.id,
    eventType: "acquire_started",
    statusBefore: order.waybill_status ?? "",
    statusAfter: "acquiring",
    cpCode,
    courierName,
    templateUrl,
  });

  let tracking: string;
  let objectId: string;
  let printData: string;
  try {
    const reply = await waybillGet(phone, buildWaybillRequest(order, context.subscription, context.template));
    const waybills = asObject(reply)?.waybills;
    const first = (Array.isArray(waybills) ? asObject(waybills[0]) : null) ?? {};
    const code = typeof first.waybillCode === "string" ? first.waybillCode.trim() : "";
    tracking = code || (typeof first.trackingNumber === "string" ? first.trackingNumber.trim() : "");
    objectId = (typeof first.objectId === "string" ? first.objectId.trim() : "") || order.id;
    printData = typeof first.printData === "string" ? first.printData : JSON.stringify(first.printData ?? {});
  } catch (error) {
    await stateWrite({ recordId: order.id, waybillStatus: "acquire_failed", waybillProvider: PROVIDER }, "state");
    await appendWaybillEvent({
      recordId: order.id,
      eventType: "acquire_failed",
      statusBefore: "acquiring",
      statusAfter: "acquire_failed",
      cpCode,
      courierName,
      templateUrl,
      safeErrorMessage: safeError(error),
    });
    throw error;
  }

  await stateWrite(
    {
      recordId: order.id,
      waybillStatus: "acquired",
      waybillProvider: PROVIDER,
      waybillCpCode: cpCode,
      waybillObjectId: objectId,
      waybillTemplateUrl: templateUrl,
      waybillPrintData: printData,
      waybillCreatedAtMs: clock.now(),
      courierName,
      trackingNumber: tracking,
    },
    "acquired",
  );
  await appendWaybillEvent({
    recordId: order.id,
    eventType: "acquired",
    statusBefore: "acquiring",
    statusAfter: "acquired",
    cpCode,
    courierName,
    trackingNumber: tracking,
    waybillObjectId: objectId,
    templateUrl,
    metadata: { printDataBytes: printData.length },
  });
  if (tracking === "") return { progress: report("print_failed", "面单已生成，但菜鸟未返回单号，请到菜鸟后台核对。") };
  return itemFrom(tracking, cpCode, templateUrl, printData);
}

// ---- Task status ----

export type TaskState = "unknown" | "pending" | "done";
export type DocumentPhase = "printed" | "print_failed" | "printing";

export interface TaskReceipt {
  taskState: TaskState;
  perDocument: Record<string, DocumentPhase>;
  messages: string[];
}

const STATUS_WORDS: Readonly<Record<string, DocumentPhase>> = {
  success: "printed",
  printed: "printed",
  failed: "print_failed",
  error: "print_failed",
  canceled: "print_failed",
  cancelled: "print_failed",
  pending: "printing",
  printing: "printing",
  waiting: "printing",
};

const objectsOf = (value: unknown): Record<string, unknown>[] =>
  Array.isArray(value)
    ? value.map(asObject).filter((o): o is Record<string, unknown> => o !== null)
    : asObject(value)
      ? [value as Record<string, unknown>]
      : [];
const textAt = (source: Record<string, unknown>, ...keys: string[]) => {
  for (const key of keys) {
    const value = source[key];
    if (typeof value === "string" && value.trim() !== "") return value.trim();
  }
  return "";
};

export function parseTaskStatus(reply: unknown, taskId: string): TaskReceipt {
  const receipt: TaskReceipt = { taskState: "unknown", perDocument: {}, messages: [] };
  const root = asObject(reply);
  if (!root || Object.keys(root).length === 0) return receipt;
  let entries = objectsOf(root.printStatus ?? root.print_status);
  if (entries.length === 0 && (root.detailStatus !== undefined || root.detail_status !== undefined)) entries = [root];
  let counted = false;
  for (const entry of entries) {
    const entryTask = textAt(entry, "taskID", "taskId");
    if (entryTask !== "" && entryTask !== taskId) continue;
    const documents = objectsOf(entry.detailStatus ?? entry.detail_status ?? entry.documents);
    for (const document of documents) {
      const id = textAt(document, "documentID", "documentId", "waybillCode");
      const phase = STATUS_WORDS[textAt(document, "status", "printStatus").toLowerCase()];
      if (typeof document.msg === "string" && document.msg.trim() !== "") receipt.messages.push(safeText(document.msg));
      if (!phase) continue;
      counted = true;
      if (id !== "") receipt.perDocument[id] = phase;
    }
  }
  if (!counted) return receipt;
  receipt.taskState = Object.values(receipt.perDocument).includes("printing") ? "pending" : "done";
  return receipt;
}

// ---- Printing ----

export interface PrintOptions {
  printer: string;
  reprint: boolean;
}

async function finishItems(
  items: readonly WaybillItem[],
  fallback: DocumentPhase,
  message: string,
  perDocument: Record<string, DocumentPhase>,
  taskId: string,
  options: PrintOptions,
  onProgress: ProgressCallback,
): Promise<WaybillProgress[]> {
  const hadResults = Object.keys(perDocument).length > 0;
  const done: WaybillProgress[] = [];
  for (const item of items) {
    const phase = perDocument[item.tracking] ?? perDocument[item.tracking.trim()] ?? fallback;
    const text =
      phase === "printed"
        ? `打印成功：${item.tracking}`
        : phase === "print_failed" && hadResults
          ? `打印失败：${item.tracking}`
          : `${message}（${item.tracking}）`;
    const extra = phase === "printed" ? { printedAtMs: clock.now(), printCountDelta: 1 } : {};
    await stateWrite(
      { recordId: item.recordId, waybillStatus: phase, waybillProvider: PROVIDER, ...extra },
      phase === "printing" ? "state" : phase,
    );
    const eventType =
      phase === "printed"
        ? options.reprint
          ? "reprint_succeeded"
          : "print_confirmed"
        : phase === "print_failed"
          ? options.reprint
            ? "reprint_failed"
            : "print_failed"
          : "print_pending";
    await appendWaybillEvent({
      recordId: item.recordId,
      eventType,
      statusAfter: phase,
      cpCode: item.cpCode,
      courierName: item.courierName,
      trackingNumber: item.tracking,
      templateUrl: item.templateUrl,
      printTaskId: taskId,
      printerName: options.printer,
      safeErrorMessage: phase === "print_failed" ? safeText(text) : "",
    });
    const progress = { recordId: item.recordId, phase, message: text, tracking: item.tracking };
    onProgress(progress);
    done.push(progress);
  }
  return done;
}

async function pollTask(
  items: readonly WaybillItem[],
  taskId: string,
  options: PrintOptions,
  onProgress: ProgressCallback,
): Promise<WaybillProgress[]> {
  if (taskId === "")
    return finishItems(
      items,
      "printing",
      "打印已提交，但未返回任务 ID，无法轮询真实结果。",
      {},
      taskId,
      options,
      onProgress,
    );
  let lastMessages: string[] = [];
  for (let query = 0; query < POLL_QUERIES; query += 1) {
    let receipt: TaskReceipt | null;
    try {
      receipt = parseTaskStatus(await printTaskStatus(taskId), taskId);
    } catch {
      // A failed query counts as a query; the next one may answer.
      receipt = null;
    }
    if (receipt) {
      lastMessages = receipt.messages;
      if (receipt.taskState === "done")
        return finishItems(
          items,
          "printing",
          "打印任务已结束但缺少逐单结果。",
          receipt.perDocument,
          taskId,
          options,
          onProgress,
        );
    }
    await clock.sleep(POLL_PAUSE_MS);
  }
  const suffix = lastMessages.length > 0 ? `（云打印组件：${lastMessages[0]}）` : "";
  return finishItems(
    items,
    "printing",
    `打印任务超时未收到最终回执${suffix}，状态保持「打印中」，请在云打印组件确认。`,
    {},
    taskId,
    options,
    onProgress,
  );
}

export async function printWaybills(
  items: readonly WaybillItem[],
  options: PrintOptions,
  onProgress: ProgressCallback = noProgress,
): Promise<WaybillProgress[]> {
  if (items.length === 0) return [];
  for (const item of items) {
    onProgress({
      recordId: item.recordId,
      phase: "printing",
      message: `正在打印：${item.tracking}…`,
      tracking: item.tracking,
    });
    await stateWrite({ recordId: item.recordId, waybillStatus: "printing", waybillProvider: PROVIDER }, "state");
  }
  let reply: unknown;
  try {
    reply = await printDocuments(
      items.map((item) => item.document),
      options.printer,
    );
  } catch (error) {
    const text = error instanceof Error ? error.message : String(error);
    return finishItems(items, "print_failed", text, {}, "", options, onProgress);
  }
  const answer = asObject(reply) ?? {};
  const taskId = typeof answer.taskID === "string" ? answer.taskID.trim() : "";
  for (const item of items)
    await appendWaybillEvent({
      recordId: item.recordId,
      eventType: options.reprint ? "reprint_submitted" : "print_submitted",
      statusBefore: "printing",
      statusAfter: "printing",
      cpCode: item.cpCode,
      courierName: item.courierName,
      trackingNumber: item.tracking,
      templateUrl: item.templateUrl,
      printTaskId: taskId,
      printerName: options.printer,
    });
  const status = typeof answer.status === "string" ? answer.status.toLowerCase() : "";
  if (status !== "success")
    return finishItems(items, "print_failed", "打印未成功提交，请在云打印组件查看。", {}, taskId, options, onProgress);
  return pollTask(items, taskId, options, onProgress);
}

function batchSize(): number {
  return Math.min(MAX_BATCH_SIZE, Math.max(1, readBatchSize()));
}

function slices<T>(list: readonly T[], size: number): T[][] {
  const out: T[][] = [];
  for (let start = 0; start < list.length; start += size) out.push(list.slice(start, start + size));
  return out;
}

// ---- Receipts ----

export async function queryTaskReceipt(taskId: string): Promise<TaskReceipt> {
  const id = taskId.trim();
  if (id === "") return { taskState: "unknown", perDocument: {}, messages: [] };
  return parseTaskStatus(await printTaskStatus(id), id);
}

export interface ReceiptCounts {
  checked: number;
  printed: number;
  failed: number;
  unchanged: number;
}

// Applies a late receipt. A discarded waybill stays discarded whatever the component reports.
export async function applyTaskReceipt(
  orders: readonly WaybillOrder[],
  taskId: string,
  perDocument: Record<string, DocumentPhase>,
  messages: readonly string[],
): Promise<ReceiptCounts> {
  const counts: ReceiptCounts = { checked: 0, printed: 0, failed: 0, unchanged: 0 };
  for (const order of orders) {
    const tracking = trim(order.tracking_number);
    const result = tracking === "" ? undefined : (perDocument[order.tracking_number ?? ""] ?? perDocument[tracking]);
    if (result === undefined) {
      counts.unchanged += 1;
      continue;
    }
    counts.checked += 1;
    const status = order.waybill_status ?? "";
    if (result === "printing" || status === "cancelled" || status === result) {
      counts.unchanged += 1;
      continue;
    }
    const cpCode = order.waybill_cp_code ?? "";
    const event = {
      recordId: order.id,
      statusBefore: status,
      statusAfter: result,
      cpCode,
      courierName: courierLabel(cpCode),
      trackingNumber: tracking,
      templateUrl: order.waybill_template_url ?? "",
      printTaskId: taskId,
      printerName: readDefaultPrinter(),
    };
    if (result === "printed") {
      await stateWrite(
        {
          recordId: order.id,
          waybillStatus: "printed",
          waybillProvider: PROVIDER,
          printedAtMs: clock.now(),
          printCountDelta: 1,
        },
        "printed",
      );
      await appendWaybillEvent({ ...event, eventType: "print_confirmed" });
      counts.printed += 1;
    } else {
      await stateWrite(
        { recordId: order.id, waybillStatus: "print_failed", waybillProvider: PROVIDER },
        "print_failed",
      );
      await appendWaybillEvent({
        ...event,
        eventType: "print_failed",
        safeErrorMessage: safeText(messages[0] ?? "") || "云打印组件回执为失败",
      });
      counts.failed += 1;
    }
  }
  return counts;
}

export async function queryOrderReceipt(order: WaybillOrder): Promise<ReceiptCounts> {
  const events = await waybillEvents(order.id);
  let taskId = "";
  for (const event of Array.isArray(events) ? events : []) {
    const id = asObject(event)?.printTaskId;
    if (typeof id === "string" && id.trim() !== "") taskId = id.trim();
  }
  if (taskId === "") throw new Error("该订单没有可查询的打印任务。");
  const receipt = await queryTaskReceipt(taskId);
  if (receipt.taskState === "unknown") throw new Error("组件回执无法识别，状态保持不变。");
  return applyTaskReceipt([order], taskId, receipt.perDocument, receipt.messages);
}

// ---- Batches ----

export interface PreflightCounters {
  total: number;
  reuse: number;
  needAcquire: number;
  blocked: number;
}

export interface PreflightGroup {
  rows: WaybillOrder[];
  cpCode: string;
  templateUrl: string;
  printer: string;
  existing: boolean;
  reprint: boolean;
  context?: WaybillContext;
  templateName: string;
  batchSize: number;
  balance: number | null;
  blockReason: string;
  preflight: PreflightCounters;
}

export interface WaybillPreflight extends PreflightCounters {
  balance: number | null;
  printer: string;
  templateName: string;
  batchSize: number;
  canRun: boolean;
  blockReason: string;
  cpCode: string;
  groups: PreflightGroup[];
}

const needsNumber = (order: WaybillOrder) => trim(order.tracking_number) === "" || order.waybill_status === "cancelled";

export async function preflightWaybillRun(
  orders: readonly WaybillOrder[],
  phone: string,
  courierChoice: string,
  cached: CachedLists | null,
  reprintOnly = false,
): Promise<WaybillPreflight> {
  const onlyCached = cached && cached.subscriptions.length === 1 ? cached.subscriptions[0].cpCode : "";
  const cpCode = (trim(courierChoice) || readDefaultCp() || onlyCached).toUpperCase();
  const fresh = orders.filter(needsNumber);
  const withNumber = orders.filter((order) => !needsNumber(order));
  if (reprintOnly && fresh.length > 0)
    throw new Error("所选订单中有未取号或已作废订单，请刷新后重新选择；本次不会申请新单号。");
  if (orders.some((order) => order.waybill_status === "cancelled"))
    throw new Error("所选订单含已作废面单，请先逐单确认重新取号，再批量打印。");
  if (orders.some((order) => order.waybill_status === "acquiring" || order.waybill_status === "printing"))
    throw new Error("所选订单含取号中或打印中订单，请先查询状态，避免重复提交。");

  const size = batchSize();
  const groups: PreflightGroup[] = [];
  for (const order of withNumber) {
    const result = toWaybillItem(order);
    if (!result.ok) throw new Error(result.message);
    const item = result.waybill;
    if (trim(item.cpCode) === "") throw new Error("已有面单缺少原物流信息，请先核对追溯；不会套用当前选择的物流。");
    const printer =
      choosePrinter({ cpCode: item.cpCode, templateUrl: item.templateUrl, printers: [], componentDefault: "" }) ||
      readDefaultPrinter();
    const reprint = typeof order.printed_at_ms === "number" || order.waybill_status === "print_failed";
    let group = groups.find(
      (g) =>
        g.cpCode === item.cpCode &&
        g.templateUrl === item.templateUrl &&
        g.printer === printer &&
        g.reprint === reprint,
    );
    if (!group) {
      const cachedName = cached?.templates.find((t) => t.templateUrl === item.templateUrl)?.templateName;
      group = {
        rows: [],
        cpCode: item.cpCode,
        templateUrl: item.templateUrl,
        printer,
        existing: true,
        reprint,
        templateName: cachedName || item.templateUrl || "原打印数据模板",
        batchSize: size,
        balance: null,
        blockReason: "",
        preflight: { total: 0, reuse: 0, needAcquire: 0, blocked: 0 },
      };
      groups.push(group);
    }
    group.rows.push(order);
    group.preflight.total += 1;
    group.preflight.reuse += 1;
  }

  let freshGroup: PreflightGroup | null = null;
  if (fresh.length > 0) {
    if (cpCode === "") throw new Error("请明确选择未取号订单使用的物流公司。");
    const resolved = await resolveWaybillContext(phone, cpCode, null, cached);
    if (!resolved.ok) throw new Error(resolved.message);
    const context = resolved.context;
    const printer =
      choosePrinter({ cpCode, templateUrl: context.template.templateUrl, printers: [], componentDefault: "" }) ||
      readDefaultPrinter();
    const counters: PreflightCounters = { total: fresh.length, reuse: 0, needAcquire: 0, blocked: 0 };
    for (const order of fresh) {
      if (checkAcquire(order).kind === "blocked") {
        if (toWaybillItem(order).ok) counters.reuse += 1;
        else counters.blocked += 1;
      } else counters.needAcquire += 1;
    }
    const balance = subscriptionBalance(context.subscription);
    const courier = courierLabel(cpCode);
    const blockReason =
      counters.blocked > 0
        ? `有 ${counters.blocked} 条订单已有面单号但打印数据缺失，不能通过重新取号「修复」，已阻止开始。`
        : balance !== null && balance < counters.needAcquire
          ? `需要新取号 ${counters.needAcquire} 张，但${courier}电子面单余额仅 ${balance} 张，禁止开始。`
          : trim(context.template.templateUrl) === ""
            ? "尚未确定唯一标准模板，禁止开始。"
            : "";
    const type = context.template.standardWaybillType;
    freshGroup = {
      rows: [...fresh],
      cpCode,
      templateUrl: context.template.templateUrl,
      printer,
      existing: false,
      reprint: false,
      context,
      templateName: `${context.template.templateName || "标准模板"}（${waybillTypeLabel(type)}）`,
      batchSize: readBatchSize(),
      balance,
      blockReason,
      preflight: counters,
    };
    groups.push(freshGroup);
  }

  const printers = [...new Set(groups.map((g) => g.printer || "组件默认打印机"))];
  const blockReason = groups
    .map((g) => g.blockReason)
    .filter((r) => r !== "")
    .join("；");
  return {
    total: orders.length,
    reuse: orders.length - fresh.length,
    needAcquire: fresh.length,
    blocked: groups.reduce((sum, g) => sum + g.preflight.blocked, 0),
    balance: freshGroup ? freshGroup.balance : null,
    printer: printers.join(" / "),
    templateName: groups.map((g) => g.templateName).join(" / "),
    batchSize: groups[0]?.batchSize ?? 1,
    canRun: orders.length > 0 && blockReason === "",
    blockReason,
    cpCode,
    groups,
  };
}

export interface RunCounts {
  total: number;
  printed: number;
  failed: number;
  unconfirmed: number;
}

export interface AcquireAndPrintResult extends RunCounts {
  acquired: number;
  blockedMessage?: string;
}

export async function acquireAndPrint(
  orders: readonly WaybillOrder[],
  phone: string,
  cpCode: string,
  printer: string,
  onProgress: ProgressCallback = noProgress,
  cached: CachedLists | null = null,
  context?: WaybillContext,
): Promise<AcquireAndPrintResult> {
  const result: AcquireAndPrintResult = { total: orders.length, acquired: 0, printed: 0, failed: 0, unconfirmed: 0 };
  let ctx = context;
  if (!ctx) {
    const resolved = await resolveWaybillContext(phone, cpCode, null, cached);
    if (!resolved.ok) return { ...result, failed: orders.length, blockedMessage: resolved.message };
    ctx = resolved.context;
  }
  const items: WaybillItem[] = [];
  for (const order of orders) {
    try {
      const acquired = await acquireWaybill(order, phone, ctx, onProgress);
      if (acquired.acquired) {
        items.push(acquired.acquired);
        result.acquired += 1;
      } else result.failed += 1;
    } catch (error) {
      onProgress({ recordId: order.id, phase: "print_failed", message: safeError(error), tracking: "" });
      result.failed += 1;
    }
  }
  for (const slice of slices(items, batchSize())) {
    try {
      for (const entry of await printWaybills(slice, { printer, reprint: false }, onProgress)) {
        if (entry.phase === "printed") result.printed += 1;
        else if (entry.phase === "print_failed") result.failed += 1;
        else result.unconfirmed += 1;
      }
    } catch (error) {
      for (const item of slice) {
        onProgress({
          recordId: item.recordId,
          phase: "print_failed",
          message: safeError(error),
          tracking: item.tracking,
        });
        result.failed += 1;
      }
    }
  }
  return result;
}

export async function runWaybillPreflight(
  preflight: WaybillPreflight,
  phone: string,
  cached: CachedLists | null,
  onMessage: ProgressCallback = noProgress,
): Promise<RunCounts> {
  if (!preflight.canRun) throw new Error(preflight.blockReason || "预检未通过");
  const counts: RunCounts = { total: preflight.total, printed: 0, failed: 0, unconfirmed: 0 };
  const count = (entries: readonly WaybillProgress[]) => {
    for (const entry of entries) {
      if (entry.phase === "printed") counts.printed += 1;
      else if (entry.phase === "print_failed") counts.failed += 1;
      else counts.unconfirmed += 1;
    }
  };
  for (const group of preflight.groups) {
    if (group.existing) {
      const items = group.rows.map((order) => {
        const result = toWaybillItem(order);
        if (!result.ok) throw new Error(result.message);
        return result.waybill;
      });
      for (const slice of slices(items, Math.max(1, Math.min(MAX_BATCH_SIZE, group.batchSize))))
        count(await printWaybills(slice, { printer: group.printer, reprint: group.reprint }, onMessage));
    } else {
      const run = await acquireAndPrint(
        group.rows,
        phone,
        group.cpCode,
        group.printer,
        onMessage,
        cached,
        group.context,
      );
      if (run.blockedMessage) throw new Error(run.blockedMessage);
      counts.printed += run.printed;
      counts.failed += run.failed;
      counts.unconfirmed += run.unconfirmed;
    }
  }
  return counts;
}

export async function reprintItems(
  orders: readonly WaybillOrder[],
  printer: string,
  onProgress: ProgressCallback = noProgress,
): Promise<WaybillProgress[]> {
  const items: WaybillItem[] = [];
  for (const order of orders) {
    const result = toWaybillItem(order);
    if (result.ok) items.push(result.waybill);
    else
      onProgress({
        recordId: order.id,
        phase: "print_failed",
        message: result.message,
        tracking: trim(order.tracking_number),
      });
  }
  const done: WaybillProgress[] = [];
  for (const slice of slices(items, batchSize()))
    done.push(...(await printWaybills(slice, { printer, reprint: true }, onProgress)));
  return done;
}

// ---- Preview ----

const LOOPBACK_HOSTS = new Set(["127.0.0.1", "localhost", "[::1]"]);

function loopbackUrl(value: unknown): string | null {
  if (typeof value !== "string") return null;
  let url: URL;
  try {
    url = new URL(value.trim());
  } catch {
    return null;
  }
  if (url.protocol !== "http:" && url.protocol !== "https:") return null;
  if (!LOOPBACK_HOSTS.has(url.hostname) || url.username !== "" || url.password !== "") return null;
  return value.trim();
}

function previewAddress(reply: Record<string, unknown>): string | null {
  for (const source of [reply, asObject(reply.task) ?? {}]) {
    const candidates = [source.previewURL, source.previewUrl, ...(Array.isArray(source.urls) ? source.urls : [])];
    for (const candidate of candidates) {
      const url = loopbackUrl(candidate);
      if (url) return url;
    }
  }
  return null;
}

const itemEvent = (item: WaybillItem) => ({
  recordId: item.recordId,
  cpCode: item.cpCode,
  courierName: item.courierName,
  trackingNumber: item.tracking,
  templateUrl: item.templateUrl,
});

export async function previewWaybill(item: WaybillItem): Promise<{ previewUrl: string; taskId: string }> {
  await appendWaybillEvent({ ...itemEvent(item), eventType: "preview_requested", metadata: { previewType: "pdf" } });
  const reply = asObject(await previewDocuments([item.document])) ?? {};
  const previewUrl = previewAddress(reply);
  if (!previewUrl) throw new Error("菜鸟云打印组件未返回 PDF 预览地址，请确认组件已启动并支持 PDF 预览。");
  const taskId = typeof reply.taskID === "string" ? reply.taskID.trim() : "";
  await appendWaybillEvent({
    ...itemEvent(item),
    eventType: "preview_generated",
    printTaskId: taskId,
    metadata: { previewType: "pdf", localOnly: true },
  });
  return { previewUrl, taskId };
}

export function previewFileName(item: Pick<WaybillItem, "courierName" | "tracking">): string {
  const name = `${trim(item.courierName) || "快递"}-${trim(item.tracking) || "面单"}.pdf`
    .replace(/[/\\:*?"<>|]/g, "-")
    .trim();
  return name === "" ? "电子面单.pdf" : name;
}

export async function savePreviewPdf(item: WaybillItem, previewUrl: string): Promise<string | null> {
  const saved = await savePreviewPdfCommand(previewUrl, previewFileName(item));
  const path = typeof saved === "string" ? saved : "";
  if (path === "") return null;
  await appendWaybillEvent({ ...itemEvent(item), eventType: "preview_saved", metadata: { fileName: path } });
  return path;
}

// A local object URL of the PDF; its user revokes it when done.
export async function loadPreviewPdf(previewUrl: string): Promise<string> {
  const reply = await readPreviewPdf(previewUrl);
  const bytes = new Uint8Array(Array.isArray(reply) ? reply : []);
  return URL.createObjectURL(new Blob([bytes], { type: "application/pdf" }));
}

// ---- Update, discard, reissue ----

export async function updateWaybill(
  phone: string,
  order: WaybillOrder,
  subscription: WaybillContext["subscription"],
  template: WaybillContext["template"],
): Promise<void> {
  const tracking = trim(order.tracking_number);
  if (tracking === "") throw new Error("当前订单还没有电子面单，无法更新。");
  buildWaybillRequest(order, subscription, template);
  await waybillUpdate(phone, buildUpdateRequest(order, subscription, template.templateUrl));
  await appendWaybillEvent({
    recordId: order.id,
    eventType: "waybill_updated",
    statusAfter: order.waybill_status ?? "",
    cpCode: subscription.cpCode,
    courierName: courierLabel(subscription.cpCode),
    trackingNumber: tracking,
    templateUrl: template.templateUrl,
  });
  sendOrderUpdated(order.id, "state", clock.now());
}

export async function discardWaybill(phone: string, order: WaybillOrder): Promise<void> {
  const request = buildDiscardRequest(order);
  const status = order.waybill_status ?? "";
  const base = {
    recordId: order.id,
    cpCode: request.cpCode,
    trackingNumber: request.waybillCode,
    waybillObjectId: request.waybillObjectId,
  };
  await appendWaybillEvent({
    ...base,
    eventType: "discard_requested",
    statusBefore: status,
    courierName: courierLabel(request.cpCode),
  });
  try {
    await waybillDiscard(phone, request);
  } catch (error) {
    await appendWaybillEvent({
      ...base,
      eventType: "discard_failed",
      statusAfter: status,
      safeErrorMessage: safeError(error),
    });
    throw error;
  }
  await stateWrite(
    {
      recordId: order.id,
      waybillStatus: "cancelled",
      waybillCancelledAtMs: clock.now(),
      waybillProvider: PROVIDER,
      waybillObjectId: request.waybillObjectId,
    },
    "cancelled",
  );
  await appendWaybillEvent({
    ...base,
    eventType: "discarded",
    statusBefore: status,
    statusAfter: "cancelled",
    courierName: courierLabel(request.cpCode),
  });
}

export async function discardAndReissue(
  phone: string,
  order: WaybillOrder,
  context: WaybillContext,
  onProgress: ProgressCallback = noProgress,
): Promise<AcquireResult & { discardedTracking: string; newTracking: string }> {
  const discardedTracking = trim(order.tracking_number);
  const cpCode = context.subscription.cpCode;
  const courierName = courierLabel(cpCode);
  // A waybill discarded before is not sent to the gateway again: a second discard would fail and
  // leave the package without a way to a new number.
  const discardedBefore = order.waybill_status === "cancelled";
  if (discardedTracking !== "" && !discardedBefore) await discardWaybill(phone, order);
  else if (discardedTracking === "")
    await appendWaybillEvent({
      recordId: order.id,
      eventType: "discard_requested",
      statusBefore: order.waybill_status ?? "",
      cpCode,
      courierName,
      safeErrorMessage: "本地没有旧单号，直接申请新单号。",
    });
  await appendWaybillEvent({
    recordId: order.id,
    eventType: "reissue_confirmed",
    statusBefore: "cancelled",
    statusAfter: "acquiring",
    cpCode,
    courierName,
    trackingNumber: discardedTracking,
    metadata: { discardedTracking },
  });
  const result = await acquireWaybill({ ...order, waybill_status: "cancelled" }, phone, context, onProgress);
  const newTracking = result.progress.tracking || result.acquired?.tracking || "";
  await appendWaybillEvent({
    recordId: order.id,
    eventType: "reissued",
    statusAfter: result.acquired ? "acquired" : "acquire_failed",
    cpCode,
    courierName,
    trackingNumber: newTracking,
    templateUrl: context.template.templateUrl,
    metadata: { discardedTracking, newTracking },
  });
  return { ...result, discardedTracking, newTracking };
}
