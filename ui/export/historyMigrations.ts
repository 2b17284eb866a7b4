// The one-shot history migrations the window runs at start-up (and the customer one after a
// backup restore): old export summaries kept in local storage, and the customers' codes and names
// written into the stored history. Both do nothing once their database has been migrated.

import { invokeCommand, isDesktopShell } from "../lib/bridge";
import { readStoredJson } from "../lib/storage";

// Where earlier versions kept their export summaries; read only, never written or removed.
export const LEGACY_EXPORT_HISTORY_KEY = "parcelory_export_history_v1";

export const LEGACY_LIST_INVALID = "旧版导出摘要不是列表";

// The stored legacy list, or an empty one when the key is missing or unreadable.
export function readLegacyExportHistory(): unknown {
  return readStoredJson(LEGACY_EXPORT_HISTORY_KEY, []);
}

// A date text as milliseconds; the current time when it does not parse (or parses to 0).
function exportedAtMs(value: unknown, now: number): number {
  const parsed = typeof value === "string" ? Date.parse(value) : Number.NaN;
  return Number.isFinite(parsed) && parsed !== 0 ? parsed : now;
}

// Hands the legacy summaries to the back end; true when this call migrated them. Entries go as
// stored, so one that lacks a field makes the back end refuse the whole list.
export async function migrateLegacyExportHistory(legacy: unknown, now: number = Date.now()): Promise<boolean> {
  if (!isDesktopShell()) return false;
  if (!Array.isArray(legacy)) throw new Error(LEGACY_LIST_INVALID);
  const items = legacy.map((entry: unknown) => {
    const e = (typeof entry === "object" && entry !== null ? entry : {}) as Record<string, unknown>;
    return {
      eventId: e.eventId,
      exportedAtMs: exportedAtMs(e.exportedAt, now),
      units: e.units,
      fileName: e.fileName,
      outcome: e.outcome,
      format: e.format,
    };
  });
  return invokeCommand("history_migrate_legacy", { items });
}

// What the migration needs of a customer list entry.
export interface MigratingCustomer {
  readonly id: string;
  readonly customerCode?: string;
  readonly customerAlias?: string;
  readonly name?: string;
}

// Sends the customer list (name: the alias, else the entry's name) to the customer migration.
export async function migrateCustomerSnapshots(customers: readonly MigratingCustomer[]): Promise<null> {
  return invokeCommand("migrate_customer_snapshots", {
    customers: customers.map((c) => ({
      id: c.id,
      customerCode: c.customerCode ?? "",
      customerName: c.customerAlias || c.name || "",
    })),
  });
}
