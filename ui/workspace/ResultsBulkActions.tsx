// The results' bulk actions over the checked records (delete, AI calibration, unchecking, the
// customer, the duplicate reminder) and clearing the column filters.

import { useState } from "react";
import { pickerLabel, type CustomerEntry } from "../capture/customers";
import type { RecordAssessment } from "../capture/quality_audit";
import type { AddressRecord } from "../records/address_record";

export interface ResultsBulkActionsProps {
  selected: readonly AddressRecord[];
  assessments: ReadonlyMap<string, RecordAssessment>;
  customers: readonly CustomerEntry[];
  calibrating: boolean;
  activeFilterCount: number;
  onDelete: (ids: string[]) => void;
  onCalibrate: () => void;
  onUnselect: (ids: string[]) => void;
  // Gives the checked records the customer; the number of records changed.
  onBulkCustomer: (entry: CustomerEntry) => number;
  onIgnoreDuplicates: () => void;
  onClearFilters: () => void;
  setMessage: (message: string) => void;
}

export function ResultsBulkActions({
  selected,
  assessments,
  customers,
  calibrating,
  activeFilterCount,
  onDelete,
  onCalibrate,
  onUnselect,
  onBulkCustomer,
  onIgnoreDuplicates,
  onClearFilters,
  setMessage,
}: ResultsBulkActionsProps) {
  const [bulkCustomer, setBulkCustomer] = useState("");
  return (
    <>
      {(selected.length > 0 || activeFilterCount > 0) && (
        <div className="bulk-actions">
          {selected.length > 0 && (
            <>
              <button type="button" className="danger" onClick={() => onDelete(selected.map((r) => r.id))}>
                删除
              </button>
              <span>{`批量操作 · ${selected.length} 条`}</span>
              <button type="button" disabled={calibrating} onClick={onCalibrate}>
                AI 校准
              </button>
              <button type="button" onClick={() => onUnselect(selected.map((r) => r.id))}>
                取消多选
              </button>
              <select
                aria-label="批量指定所属客户"
                value={bulkCustomer}
                onChange={(event) => {
                  const entry = customers.find((c) => c.id === event.target.value) ?? null;
                  setBulkCustomer("");
                  if (!entry) return;
                  const count = onBulkCustomer(entry);
                  const label = [entry.customerCode, entry.customerAlias, entry.name]
                    .filter((t) => t !== "")
                    .join(" · ");
                  setMessage(`已为 ${count} 条记录设置所属客户：${label}。`);
                }}
              >
                <option value="">批量指定所属客户</option>
                {customers.map((entry) => (
                  <option key={entry.id} value={entry.id}>
                    {pickerLabel(entry)}
                  </option>
                ))}
              </select>
              {selected.some((r) => assessments.get(r.id)?.issues.some((i) => i.code === "duplicate")) && (
                <button type="button" onClick={onIgnoreDuplicates}>
                  忽略重复提醒
                </button>
              )}
            </>
          )}
          {activeFilterCount > 0 && (
            <button type="button" onClick={onClearFilters}>
              {`清除全部列筛选（${activeFilterCount}）`}
            </button>
          )}
        </div>
      )}
    </>
  );
}
