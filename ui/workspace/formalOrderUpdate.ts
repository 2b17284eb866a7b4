// Storing edited formal orders: every order goes in its stored form with the quality status and
// issue labels the workbench check gives it among the context orders. A single edit carries the
// update time the order was listed with, so an order changed since fails instead of being
// overwritten; a bulk edit compares nothing and stores all or none.

import type { AddressRecord } from "../records/address_record";
import { recheck_region } from "../capture/region_edits";
import { invokeCommand } from "../lib/bridge";
import { fromFormalOrder, type FormalOrderRecord } from "../records/formalOrder";
import { qualifiedSnapshots } from "./orderCenterSave";
import { toRecordSnapshot } from "../records/recordSnapshot";

type FormalRecord = AddressRecord & { updatedAtMs?: unknown };

// The context with the edited orders in place of their entries (added when missing), checked once.
function qualifiedOrders(orders: readonly AddressRecord[], context: readonly AddressRecord[]) {
  const edited = new Map(orders.map((order) => [order.id, order]));
  const list = context.map((entry) => edited.get(entry.id) ?? entry);
  const present = new Set(list.map((entry) => entry.id));
  for (const order of orders) if (!present.has(order.id)) list.push(order);
  const byId = new Map(qualifiedSnapshots(list).map((snapshot) => [snapshot.id, snapshot]));
  return orders.map((order) => byId.get(order.id)!);
}

export async function updateFormalOrder(
  order: FormalRecord,
  context: readonly AddressRecord[] = [order],
): Promise<void> {
  const [record] = qualifiedOrders([order], context);
  const listed = Number(order.updatedAtMs);
  await invokeCommand("data_center_update_record", {
    record,
    expectedUpdatedAtMs: Number.isFinite(listed) ? listed : 0,
  });
}

export async function updateFormalOrders(
  orders: readonly AddressRecord[],
  context: readonly AddressRecord[] = orders,
): Promise<void> {
  await invokeCommand("data_center_update_records", { records: qualifiedOrders(orders, context) });
}

// Whether two versions of an order have the same stored form.
export function sameFormalRecord(a: AddressRecord, b: AddressRecord): boolean {
  return a === b || JSON.stringify(toRecordSnapshot(a)) === JSON.stringify(toRecordSnapshot(b));
}

// The order as edited, checked against the division data, in the context of its formal batch.
export async function saveFormalOrderEdit(listed: FormalOrderRecord, copy: AddressRecord): Promise<void> {
  const edited = { ...recheck_region(copy), updatedAtMs: listed.updatedAtMs };
  const batchId = typeof listed.dataCenterBatchId === "string" ? listed.dataCenterBatchId : "";
  const batch = batchId ? (await invokeCommand("data_center_get_batch", { batchId })).map(fromFormalOrder) : [];
  await updateFormalOrder(edited, batch.length > 0 ? batch : [edited]);
}
