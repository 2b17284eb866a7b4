// "正式订单与批次追溯": where one formal order came from and where it went — its save and
// update times, operator and workstation, batch, export and waybill history, and the record as it
// was first saved.

import type { ReactNode } from "react";
import { Modal } from "../lib/Modal";
import { EXPORT_STATUS_LABELS, originOf, text, timeOf, type OrderRow } from "./orderColumns";

export interface OrderTraceDialogProps {
  order: OrderRow | null;
  busy: boolean;
  onClose: () => void;
  onViewBatch: (batchId: string) => void;
  onRestoreBatch: (batchId: string) => void;
  onRevealFile: (path: string) => void;
  // The order's waybill events, drawn by the waybill work.
  waybillEvents?: (order: OrderRow) => ReactNode;
}

export function OrderTraceDialog({
  order,
  busy,
  onClose,
  onViewBatch,
  onRestoreBatch,
  onRevealFile,
  waybillEvents,
}: OrderTraceDialogProps) {
  if (!order) return null;
  const origin = originOf(order);
  const batch = text(order.dataCenterBatchId);
  const exportFile = text(order.exportFile);
  const exportedAt = Number(order.exportedAtMs) || 0;
  return (
    <Modal open wide title="正式订单与批次追溯" onClose={onClose}>
      <div className="order-trace">
        <p>
          保存：{timeOf(order.savedAtMs)} · 更新：{timeOf(order.updatedAtMs)}
        </p>
        <p>
          员工：{text(origin.operatorName) || "历史未记录"} · {text(origin.employeeNo) || "—"} · 电脑：
          {text(origin.workstationName) || "历史未记录"}
        </p>
        <p>批次：{batch || "—"}</p>
        <div className="order-trace-actions">
          <button type="button" disabled={!batch} onClick={() => onViewBatch(batch)}>
            查看该保存批次
          </button>
          <button type="button" disabled={!batch || busy} onClick={() => onRestoreBatch(batch)}>
            恢复整个批次为新工作副本
          </button>
        </div>
        <p>
          {EXPORT_STATUS_LABELS[text(order.exportStatus)] ?? text(order.exportStatus)} ·{" "}
          {exportedAt ? timeOf(exportedAt) : "尚未导出"} · eventId：{text(order.exportEventId) || "—"}
        </p>
        {exportFile && (
          <button type="button" onClick={() => onRevealFile(exportFile)}>
            定位导出文件
          </button>
        )}
        <h4>物流履约</h4>
        {waybillEvents?.(order)}
        <h4>首次保存快照（不可变）</h4>
        <pre className="order-trace-snapshot">{JSON.stringify(order.originalSavedRecord ?? null, null, 2)}</pre>
      </div>
    </Modal>
  );
}
