// The back end's export trace and order reads as the export screens use them: freezing and
// finishing an export, the export history, the formal batches, the orders of an export and the
// checks before it. Records cross as the back end's objects and come back as interface records
// through the record model's conversions.

import type { AddressRecord } from "../records/address_record";
import { fromFormalOrder } from "../records/formalOrder";
import { fromRecordSnapshot } from "../records/recordSnapshot";
import { invokeCommand } from "../lib/bridge";
import type {
  ExportDetail,
  ExportFinishInput,
  ExportHistoryFilter,
  ExportHistoryPage,
  ExportInput,
  FormalBatchPage,
} from "../lib/commands";

export type { ExportDetail, ExportFinishInput, ExportHistoryFilter, ExportHistoryPage, ExportInput, FormalBatchPage };

export const EXPORT_PAGE_SIZE = 30;
export const BATCH_PAGE_SIZE = 20;

export function selectedOrders(ids: readonly string[]): Promise<AddressRecord[]> {
  return invokeCommand("data_center_selected", { ids: [...ids] }).then((orders) => orders.map(fromFormalOrder));
}

export function checkExportStock(recordIds: readonly string[]): Promise<null> {
  return invokeCommand("warehouse_check_export_stock", { recordIds: [...recordIds] });
}

export function currentOrigin() {
  return invokeCommand("team_current_origin");
}

export function createExport(input: ExportInput): Promise<null> {
  return invokeCommand("history_create_export", { export: input });
}

export function finishExport(input: ExportFinishInput): Promise<null> {
  return invokeCommand("history_finish_export", { finish: input });
}

export function listExports(
  filter: ExportHistoryFilter,
  page = 1,
  pageSize = EXPORT_PAGE_SIZE,
): Promise<ExportHistoryPage> {
  return invokeCommand("history_list_exports", { filter, page, pageSize });
}

// The export with its frozen records as interface records; null when it no longer exists.
export async function getExport(
  eventId: string,
): Promise<(Omit<ExportDetail, "items"> & { items: AddressRecord[] }) | null> {
  const detail = await invokeCommand("history_get_export", { eventId });
  if (detail === null) return null;
  return { ...detail, items: detail.items.map(fromRecordSnapshot) };
}

export function listBatches(page: number): Promise<FormalBatchPage> {
  return invokeCommand("data_center_list_batches", { page, pageSize: BATCH_PAGE_SIZE });
}

export async function getBatch(batchId: string): Promise<AddressRecord[]> {
  return (await invokeCommand("data_center_get_batch", { batchId })).map(fromFormalOrder);
}
