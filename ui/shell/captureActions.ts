// What the auto-capture controller asks of the workbench and the window, made from them by the
// root: processing a capture, the sender, edits from the overlays, review and browse.

import type { AddressRecord } from "../records/address_record";
import type { CaptureActions, EditableField } from "../capture/auto_capture";
import type { CustomerEntry } from "../capture/customers";
import type { Division } from "../capture/division_dataset";
import {
  choose_county,
  choose_prefecture,
  choose_province,
  recheck_region,
  type CountyChoice,
} from "../capture/region_edits";
import { showCaptureText } from "../workspace/AutoCaptureBar";
import type { Workbench } from "../workspace/useWorkbench";

export const FAILED_CAPTURE_SHOWN = "失败采集原文已显示，请核对；已有结果可从历史恢复或继续修正。";

const REGION_FIELDS = new Set<EditableField>(["province", "city", "district"]);

function isDivision(value: unknown): value is Division {
  return typeof value === "object" && value !== null && typeof (value as Division).code === "string";
}

// The region patch of one overlay choice at a level, for a record.
export function regionPatch(record: AddressRecord, level: unknown, selection: unknown): Partial<AddressRecord> | null {
  const division = isDivision(selection) ? selection : null;
  if (selection !== null && !division && !(selection === "other" && level === "county")) return null;
  if (level === "province") return choose_province(division);
  if (level === "prefecture" || level === "city") return choose_prefecture(record, division);
  if (level === "county" || level === "district") return choose_county(record, (division ?? selection) as CountyChoice);
  return null;
}

export function captureActions(
  workbench: Pick<Workbench, "records" | "view" | "run" | "edits">,
  customers: readonly CustomerEntry[],
  setMessage: (text: string) => void,
  showParser: () => void,
): CaptureActions {
  const byId = (id: string) => workbench.records.records.find((record) => record.id === id);
  const focus = (ids: string[]) => {
    showParser();
    workbench.view.setSearch("");
    workbench.view.setProblemFilter("all");
    const first = ids.find((id) => byId(id));
    if (first) workbench.view.setInspectedId(first);
    return first;
  };
  return {
    process: (capture) =>
      workbench.run.runParse({
        id: capture.id,
        text: capture.text,
        capturedAtMs: capture.capturedAt,
        mode: capture.parseMode ?? "auto",
        sender: (capture.sender as CustomerEntry | null | undefined) ?? null,
        smartSender: capture.smartSender ?? false,
      }),
    onSender: (customer) => workbench.run.setBatchSenderId(customer.id),
    onMessage: setMessage,
    onEdit: (ids, field, value) =>
      workbench.records.history.transaction(() => {
        for (const id of ids) {
          const record = byId(id);
          if (!record) continue;
          if (field === "sender_id") {
            const customer = customers.find((entry) => entry.id === value && entry.enabled);
            if (customer) workbench.edits.assignSender(id, customer);
          } else if (REGION_FIELDS.has(field)) {
            const checked = recheck_region({ ...record, [field]: value });
            workbench.edits.patchRecord(id, {
              [field]: value,
              province_code: checked.province_code,
              city_code: checked.city_code,
              district_code: checked.district_code,
              region_status: checked.region_status,
              township_code: "",
              inferred_fields: [],
            });
          } else {
            workbench.edits.updateRecord(id, field, value);
          }
        }
      }),
    onRegionPatch: (ids, { level, selection, recordId }) => {
      const record = byId(recordId);
      const patch = record && regionPatch(record, level, selection);
      if (!patch) return;
      workbench.records.history.transaction(() => {
        for (const id of ids) if (byId(id)) workbench.edits.updateRegion(id, patch);
      });
    },
    onUndo: () => workbench.records.history.undo(),
    onRedo: () => workbench.records.history.redo(),
    onReview: (ids, failed) => {
      workbench.view.showReview(ids);
      if (focus(ids) || !failed) return;
      showCaptureText(workbench, failed);
      setMessage(FAILED_CAPTURE_SHOWN);
    },
    onBrowse: (ids, captures, title) => {
      workbench.view.showCaptureView({
        ids,
        captures: captures.map(({ id, capturedAt, text, error }) => ({ id, capturedAt, text, error })),
        title,
      });
      focus(ids);
    },
    setSmartSender: (on) => workbench.run.setSmartSender(on),
  };
}
