// "修改正式订单": the record editor of the workbench on a copy of one formal order. Edits change
// only the copy; saving checks the region again, takes the order's formal batch as the quality
// context and stores the copy with the update time the order was listed with, so an order changed
// meanwhile is refused and the dialog stays open with the reason.

import { useState } from "react";
import type { AddressRecord } from "../records/address_record";
import type { CustomerEntry } from "../capture/customers";
import { describeError } from "../lib/errors";
import { Modal } from "../lib/Modal";
import type { FormalOrderRecord } from "../records/formalOrder";
import { saveFormalOrderEdit } from "./formalOrderUpdate";
import { RecordDrawer } from "./RecordDetailDialog";
import { patchedRecord, senderAssigned } from "./recordEdits";

export interface FormalOrderEditDialogProps {
  order: FormalOrderRecord;
  customers: readonly CustomerEntry[];
  /** An exclusive operation of the page runs: the dialog neither saves nor closes. */
  busy?: boolean;
  onClose: () => void;
  onSaved: () => void;
  /** Runs the save as the page's exclusive operation; true when it went through. */
  runExclusive?: (work: () => Promise<void>) => Promise<boolean>;
}

const runDirectly = async (work: () => Promise<void>) => {
  await work();
  return true;
};

export function FormalOrderEditDialog({
  order,
  customers,
  busy = false,
  onClose,
  onSaved,
  runExclusive,
}: FormalOrderEditDialogProps) {
  const [copy, setCopy] = useState<AddressRecord>(order);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState("");
  const blocked = busy || saving;
  const edits = {
    updateRecord: (_id: string, field: keyof AddressRecord, value: string) =>
      setCopy((current) => patchedRecord(current, { [field]: value })),
    updateRegion: (_id: string, edit: Partial<AddressRecord>) => setCopy((current) => patchedRecord(current, edit)),
    assignSender: (_id: string, sender: CustomerEntry) => setCopy((current) => senderAssigned(current, sender)),
  };
  const save = async () => {
    if (blocked) return;
    setSaving(true);
    setError("");
    try {
      const saved = await (runExclusive ?? runDirectly)(async () => {
        try {
          await saveFormalOrderEdit(order, copy);
        } catch (failure) {
          setError(describeError(failure));
          throw failure;
        }
      });
      if (saved) onSaved();
    } catch {
      // Shown above; without the page there is nobody else to tell.
    } finally {
      setSaving(false);
    }
  };
  return (
    <Modal open wide title="修改正式订单" onClose={() => !blocked && onClose()}>
      <RecordDrawer record={copy} edits={edits} customers={customers} />
      <p className="drawer-note">原文规格保留不变；已导出文件不会随修改更新。</p>
      {error && (
        <p className="order-edit-error" role="alert">
          {error}
        </p>
      )}
      <div className="dialog-actions">
        <button type="button" className="primary-button" disabled={blocked} onClick={() => void save()}>
          {saving ? "正在保存…" : "保存正式修改"}
        </button>
        <button type="button" className="secondary-button" disabled={blocked} onClick={onClose}>
          取消
        </button>
      </div>
    </Modal>
  );
}
