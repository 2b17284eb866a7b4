// Saving the workbench to the order center: every record in its stored form with the quality
// status and issue labels the workbench check gives it now, sent as one batch behind every
// earlier workspace write.

import type { AddressRecord, RecordSnapshot } from "../records/address_record";
import { assess_records } from "../capture/quality_audit";
import { invokeCommand } from "../lib/bridge";
import { toRecordSnapshot } from "../records/recordSnapshot";
import { workbenchSaveLock } from "./saveLock";

export const ORDER_CENTER_SAVE_BUSY_KEY = "订单中心保存";

export interface OrderCenterSaveOptions {
  senderId?: string;
  operator?: string;
  sessionId?: string;
}

// The stored records with "problem" and the labels of their issues, or "normal" and [].
export function qualifiedSnapshots(records: AddressRecord[]): RecordSnapshot[] {
  const issuesById = new Map(assess_records(records).records.map((entry) => [entry.recordId, entry.issues]));
  return records.map((record) => {
    const issues = issuesById.get(record.id) ?? [];
    return {
      ...toRecordSnapshot(record),
      qualityStatus: issues.length > 0 ? "problem" : "normal",
      qualityIssues: issues.map((issue) => issue.label),
    };
  });
}

// The formal batch id ("dc-…"), or the earlier one when this workspace session was saved before.
export function saveToOrderCenter(
  records: AddressRecord[],
  options: OrderCenterSaveOptions,
  now: () => number = Date.now,
): Promise<string> {
  const snapshots = qualifiedSnapshots(records);
  return workbenchSaveLock.run(() =>
    invokeCommand("data_center_save_batch", {
      records: snapshots,
      senderId: options.senderId ?? "",
      operator: options.operator ?? "",
      savedAtMs: now(),
      sessionId: options.sessionId ?? "",
    }),
  );
}

export const savingMessage = (count: number) => `正在保存 ${count} 条地址到订单中心…`;
export const savedMessage = (count: number, batchId: string) =>
  `已保存到订单中心：${count} 条，批次 ${batchId}；当前工作台已清空。`;
export const saveFailedMessage = (error: string) => `保存到订单中心失败：${error}；当前草稿已保留，可重试。`;
