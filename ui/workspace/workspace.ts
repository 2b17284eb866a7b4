// The saved workspace: what the workbench holds when the program closes, saved to the back end
// and brought back at the next start.

import type { AddressRecord } from "../records/address_record";
import { invokeCommand, isDesktopShell } from "../lib/bridge";
import type { StoredWorkspace } from "../lib/commands";
import { fromRecordSnapshot, withSharedSourceTexts } from "../records/recordSnapshot";
import { workbenchSaveLock } from "./saveLock";

// Where and how the workbench's text came in.
export interface ImportContext {
  batchId: string;
  importedAtMs: number;
  timezoneOffsetMinutes: number;
  inputMethod: string;
  sourceBatchId: string | null;
}

// The stored form with its records converted for the workbench.
export type Workspace = Omit<StoredWorkspace, "records"> & { records: AddressRecord[] };

// What the workbench holds, as the autosave and the save before an update read it.
export interface WorkbenchSnapshot {
  source: string;
  records: readonly AddressRecord[];
  mode: string;
  accumulate: boolean;
  oneBoxPerRow: boolean;
  batchSenderId: string;
  importContext: ImportContext | null;
}

export function isWorkbenchEmpty(snapshot: Pick<WorkbenchSnapshot, "source" | "records">): boolean {
  return snapshot.source.trim() === "" && snapshot.records.length === 0;
}

export function buildWorkspace(snapshot: WorkbenchSnapshot, sessionId: string, nowMs: number): Workspace {
  const batchIds = [...new Set(snapshot.records.map((record) => record.batch_id).filter((id) => id !== ""))];
  const context = snapshot.importContext;
  return {
    sourceText: snapshot.source,
    records: [...snapshot.records],
    mode: snapshot.mode,
    accumulate: snapshot.accumulate,
    oneBoxPerRow: snapshot.oneBoxPerRow,
    defaultSenderId: snapshot.batchSenderId,
    currentBatchIds: batchIds,
    ...(context && {
      importedAtMs: context.importedAtMs,
      timezoneOffsetMinutes: context.timezoneOffsetMinutes,
      inputMethod: context.inputMethod,
      sourceBatchId: context.sourceBatchId,
    }),
    sessionId,
    updatedAtMs: nowMs,
  };
}

// Saves behind every earlier save of the workbench; the promise carries this save's failure.
export function queueWorkspaceSave(workspace: Workspace): Promise<null> {
  return workbenchSaveLock.run(() => {
    const { sourceTexts, records } = withSharedSourceTexts(workspace.records);
    return invokeCommand("workspace_save", { workspace: { ...workspace, records }, sourceTexts });
  });
}

// The saved workspace with its records in the interface's form, or null when none is saved or
// the page runs outside the desktop application.
export async function loadWorkspace(): Promise<Workspace | null> {
  if (!isDesktopShell()) return null;
  const loaded = await invokeCommand("workspace_load");
  if (typeof loaded !== "object" || loaded === null) return null;
  const records = Array.isArray(loaded.records) ? loaded.records.map(fromRecordSnapshot) : [];
  return { ...(loaded as unknown as Workspace), records };
}
