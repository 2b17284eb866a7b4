// The print tasks as the back end rebuilds them from the waybill events, with their labels and
// tones, the pager's arithmetic, the lines copied for the documents still to handle, and the
// masking of secrets in the panel's error texts. Plain data and functions.

import { asObject, courierLabel, type EventTone } from "./waybillRecords";

export interface PrintTaskDocument {
  recordId: string;
  trackingNumber: string;
  status: string;
  errorCode: string;
  safeErrorMessage: string;
  lastEventAtMs: number;
}

export interface PrintTask {
  taskId: string;
  createdAtMs: number;
  printerName: string;
  cpCode: string;
  courierName: string;
  documentCount: number;
  succeeded: number;
  failed: number;
  unconfirmed: number;
  status: string;
  documents: PrintTaskDocument[];
}

const text = (value: unknown) => (typeof value === "string" ? value : "");
const count = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : 0);

export function normalizePrintTasks(value: unknown): PrintTask[] {
  if (!Array.isArray(value)) return [];
  return value.map((entry) => {
    const task = asObject(entry) ?? {};
    const documents = Array.isArray(task.documents) ? task.documents : [];
    return {
      taskId: text(task.taskId),
      createdAtMs: count(task.createdAtMs),
      printerName: text(task.printerName),
      cpCode: text(task.cpCode),
      courierName: text(task.courierName),
      documentCount: count(task.documentCount),
      succeeded: count(task.succeeded),
      failed: count(task.failed),
      unconfirmed: count(task.unconfirmed),
      status: text(task.status),
      documents: documents.map((item) => {
        const document = asObject(item) ?? {};
        return {
          recordId: text(document.recordId),
          trackingNumber: text(document.trackingNumber),
          status: text(document.status),
          errorCode: text(document.errorCode),
          safeErrorMessage: text(document.safeErrorMessage),
          lastEventAtMs: count(document.lastEventAtMs),
        };
      }),
    };
  });
}

export interface StatusLook {
  label: string;
  tone: EventTone;
}

const TASK_STATUSES: Readonly<Record<string, StatusLook>> = {
  pending: { label: "等待回执", tone: "progress" },
  partial_pending: { label: "部分未确认", tone: "progress" },
  success: { label: "全部成功", tone: "ok" },
  failed: { label: "全部失败", tone: "danger" },
  partial_failed: { label: "部分失败", tone: "danger" },
};

const DOCUMENT_STATUSES: Readonly<Record<string, StatusLook>> = {
  success: { label: "打印成功", tone: "ok" },
  failed: { label: "打印失败", tone: "danger" },
  unconfirmed: { label: "未确认", tone: "progress" },
};

export const taskStatusLook = (status: string): StatusLook => TASK_STATUSES[status] ?? { label: status, tone: "muted" };
export const documentStatusLook = (status: string): StatusLook =>
  DOCUMENT_STATUSES[status] ?? { label: status, tone: "muted" };

export function taskCourier(task: Pick<PrintTask, "courierName" | "cpCode">): string {
  if (task.courierName.trim() !== "") return task.courierName;
  return task.cpCode.trim() !== "" ? courierLabel(task.cpCode) : "—";
}

export function shortTaskId(taskId: string): string {
  return taskId.length > 16 ? `${taskId.slice(0, 16)}…` : taskId;
}

export const TASKS_PAGE_SIZE = 50;

export function pagerOf(offset: number, total: number) {
  return {
    page: Math.floor(offset / TASKS_PAGE_SIZE) + 1,
    pages: Math.max(1, Math.ceil(total / TASKS_PAGE_SIZE)),
    hasPrevious: offset > 0,
    hasNext: offset + TASKS_PAGE_SIZE < total,
  };
}

// One line per document not printed: number, status label and, when known, the error text,
// separated by tabs so that a spreadsheet takes them as columns.
export function pendingLines(task: Pick<PrintTask, "documents">): string[] {
  return task.documents
    .filter((document) => document.status !== "success")
    .map((document) =>
      [document.trackingNumber, documentStatusLook(document.status).label, document.safeErrorMessage]
        .filter((part, index) => index < 2 || part !== "")
        .join("\t"),
    );
}

const SECRET_ASSIGNMENT = /(appsecret|secret|token)=\S+/gi;

// An error's text for the panel's messages: secrets after token=, secret= or appsecret= masked,
// at most 200 characters, "未知错误" when empty.
export function maskedErrorText(error: unknown): string {
  const raw =
    error instanceof Error ? error.message : typeof error === "string" ? error : error == null ? "" : String(error);
  const masked = raw.replace(SECRET_ASSIGNMENT, (_whole, word: string) => `${word}=***`).slice(0, 200);
  return masked === "" ? "未知错误" : masked;
}
