// The order grid's columns that belong to the order center itself (saving, export, operator,
// courier and print facts), shown after the record columns the host hands in, and the one-time
// upgrade of stored column layouts that predate the shipping-exception column.

import type { ReactNode } from "react";
import { formatDateTime } from "../lib/format";
import { CellButton, type GridColumn } from "../lib/grid";
import { readStoredJson, writeStoredJson } from "../lib/storage";
import type { WaybillValueLabels } from "./columnValues";

export const ORDER_COLUMNS_KEY = "velto_data_center_columns_v3";
export const OLD_ORDER_COLUMNS_KEY = "velto_data_center_columns_v2";

export type OrderRow = Record<string, unknown> & { id: string };

export const EXPORT_STATUS_LABELS: Record<string, string> = {
  not_exported: "未导出",
  exported: "已导出",
  failed: "导出失败",
};

export interface OrderColumnHandlers {
  onBatch: (batchId: string) => void;
  onRevealFile: (path: string) => void;
  onCopyTracking: (trackingNumber: string) => void;
  // The exception cell opens the waybill work's exception dialog; without it the label only shows.
  onException?: (row: OrderRow) => void;
  // Read when a cell draws; without them the codes show.
  waybillLabels?: () => WaybillValueLabels;
}

const STATUS_TONES: Readonly<Record<string, string>> = {
  acquired: "ok",
  printed: "ok",
  print_failed: "danger",
  acquire_failed: "danger",
  printing: "progress",
  acquiring: "progress",
};

export function text(value: unknown): string {
  return typeof value === "string" ? value : typeof value === "number" ? String(value) : "";
}

export function timeOf(value: unknown): string {
  return formatDateTime(typeof value === "number" ? value : Number(value) || 0);
}

export function fileName(path: string): string {
  return path.split(/[/\\]/).pop() ?? path;
}

export function originOf(row: OrderRow): Record<string, unknown> {
  const origin = row.origin;
  return typeof origin === "object" && origin !== null ? (origin as Record<string, unknown>) : {};
}

export function operatorText(row: OrderRow): string {
  const origin = originOf(row);
  const name = text(origin.operatorName) || "历史未记录";
  const number = text(origin.employeeNo);
  return number ? `${name} · ${number}` : name;
}

export function batchText(row: OrderRow): string {
  const batch = text(row.dataCenterBatchId);
  return batch ? `${timeOf(row.savedAtMs)} · ${batch.slice(-6)}` : "—";
}

function column(
  id: string,
  label: string,
  width: number,
  value: (row: OrderRow) => string,
  render?: (row: OrderRow) => ReactNode,
): GridColumn<OrderRow> {
  return render ? { id, label, width, value, render, sortable: true } : { id, label, width, value, sortable: true };
}

export function orderCenterColumns(handlers: OrderColumnHandlers): GridColumn<OrderRow>[] {
  const exportStatus = (row: OrderRow) => EXPORT_STATUS_LABELS[text(row.exportStatus)] ?? text(row.exportStatus);
  const status = (row: OrderRow) => text(row.waybillStatus);
  const statusLabel = (row: OrderRow) =>
    handlers.waybillLabels?.().waybillStatus[status(row)] ?? (status(row) || "未取号");
  const exception = (row: OrderRow) => text(row.shippingExceptionKind);
  const exceptionLabel = (row: OrderRow) =>
    exception(row) ? (handlers.waybillLabels?.().shippingException[exception(row)] ?? exception(row)) : "—";
  return [
    column("saved_at", "保存时间", 155, (row) => timeOf(row.savedAtMs)),
    column("data_center_batch", "保存批次", 175, batchText, (row) => {
      const batch = text(row.dataCenterBatchId);
      if (!batch) return "—";
      return (
        <CellButton className="order-cell-link" title={batch} onPress={() => handlers.onBatch(batch)}>
          {batchText(row)}
        </CellButton>
      );
    }),
    column(
      "export_status",
      "导出状态",
      130,
      (row) => exportStatus(row) + (row.modifiedAfterExport ? " · 导出后已修改" : ""),
      (row) =>
        row.modifiedAfterExport ? (
          <>
            {exportStatus(row)}
            <span className="order-tone-danger"> · 导出后已修改</span>
          </>
        ) : (
          exportStatus(row)
        ),
    ),
    column("exported_at", "导出时间", 155, (row) => timeOf(row.exportedAtMs)),
    column(
      "export_file",
      "导出文件",
      200,
      (row) => (text(row.exportFile) ? fileName(text(row.exportFile)) : "—"),
      (row) => {
        const path = text(row.exportFile);
        if (!path) return "—";
        return (
          <CellButton className="order-cell-link" title={path} onPress={() => handlers.onRevealFile(path)}>
            {fileName(path)}
          </CellButton>
        );
      },
    ),
    column("operator", "员工", 150, operatorText),
    column("courier_name", "快递公司", 120, (row) => text(row.courierName) || text(row.waybillCpCode) || "—"),
    column(
      "tracking_number",
      "快递单号",
      190,
      (row) => text(row.trackingNumber) || "—",
      (row) => {
        const number = text(row.trackingNumber);
        if (!number) return "—";
        return (
          <CellButton className="order-cell-link" title="点击复制单号" onPress={() => handlers.onCopyTracking(number)}>
            {number}
          </CellButton>
        );
      },
    ),
    column("waybill_status", "面单状态", 110, statusLabel, (row) => (
      <span className={`order-tone-${STATUS_TONES[status(row)] ?? "muted"}`}>{statusLabel(row)}</span>
    )),
    column("shipping_exception", "履约异常", 125, exceptionLabel, (row) => {
      if (!exception(row)) return "—";
      const tone = exception(row) === "printing_timeout" ? "progress" : "danger";
      return handlers.onException ? (
        <CellButton className={`order-cell-link order-tone-${tone}`} onPress={() => handlers.onException?.(row)}>
          {exceptionLabel(row)}
        </CellButton>
      ) : (
        <span className={`order-tone-${tone}`}>{exceptionLabel(row)}</span>
      );
    }),
    column("waybill_created_at", "取号时间", 155, (row) => timeOf(row.waybillCreatedAtMs)),
    column("printed_at_ms", "打印时间", 155, (row) => timeOf(row.printedAtMs)),
    column("print_count", "打印次数", 90, (row) => text(row.printCount) || "0"),
  ];
}

// Layouts stored before the shipping-exception column existed get it right after the waybill
// status, where it belongs; anything else stored there is left as it is.
export function upgradeStoredColumnLayout(): void {
  try {
    const stored = readStoredJson(ORDER_COLUMNS_KEY, null);
    if (typeof stored !== "object" || stored === null || Array.isArray(stored)) return;
    const order = (stored as { order?: unknown }).order;
    if (!Array.isArray(order) || order.includes("shipping_exception")) return;
    const at = order.indexOf("waybill_status");
    if (at < 0) return;
    const upgraded = [...order.slice(0, at + 1), "shipping_exception", ...order.slice(at + 1)];
    writeStoredJson(ORDER_COLUMNS_KEY, { ...stored, order: upgraded });
  } catch {
    // The stored layout stays as it was.
  }
}
