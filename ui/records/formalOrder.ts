// The order record of a formal order as the back end returns it: every key of the formal order
// (dataCenterBatchId, exportStatus, globalOrderId, ...) with the workbench's record fields of the
// same values on top, and the three keys the order views read in a fixed shape. Every formal
// order the interface receives passes through here.

import type { AddressRecord } from "./address_record";
import { fromRecordSnapshot } from "./recordSnapshot";

export type FormalOrderRecord = AddressRecord &
  Record<string, unknown> & {
    waybillPrintData: string;
    origin: unknown;
    qualityIssues: unknown;
  };

export function fromFormalOrder(order: unknown): FormalOrderRecord {
  const formal: Record<string, unknown> =
    typeof order === "object" && order !== null && !Array.isArray(order) ? (order as Record<string, unknown>) : {};
  return {
    ...formal,
    ...fromRecordSnapshot(formal),
    waybillPrintData: typeof formal.waybillPrintData === "string" ? formal.waybillPrintData : "",
    origin: formal.origin ?? {},
    qualityIssues: formal.qualityIssues ?? [],
  };
}
