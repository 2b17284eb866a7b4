// Keeps the saved workspace in step with the workbench: 400 ms after the last change, once the
// start-up restore has finished (so an empty workbench never overwrites the saved one before it
// was read), and never while the order center is saving a batch.

import { useCallback, useEffect, useRef, useState, type MutableRefObject } from "react";
import type { AddressRecord } from "../records/address_record";
import { isDesktopShell } from "../lib/bridge";
import { newId as defaultNewId } from "../lib/ids";
import type { GeneralSettings } from "../lib/generalSettings";
import { buildWorkspace, isWorkbenchEmpty, queueWorkspaceSave, type ImportContext, type Workspace } from "./workspace";

export const AUTOSAVE_DELAY_MS = 400;
export const AUTOSAVE_FAILED_MESSAGE = "工作台自动保存失败，请勿关闭软件并检查本机存储权限。";
export const WORKSPACE_RESTORED_MESSAGE = "已恢复上次未完成的工作台。";

export interface WorkspaceAutosaveOptions {
  workbench: { reset: (records: AddressRecord[]) => void };
  source: string;
  setSource: (source: string) => void;
  records: readonly AddressRecord[];
  mode: string;
  setMode: (mode: string) => void;
  accumulate: boolean;
  setAccumulate: (accumulate: boolean) => void;
  oneBoxPerRow: boolean;
  setGeneral: (update: (general: GeneralSettings) => GeneralSettings) => void;
  batchSenderId: string;
  setBatchSenderId: (id: string) => void;
  importContext: ImportContext | null;
  setImportContext: (context: ImportContext | null) => void;
  savingCenter: boolean;
  sessionRef: MutableRefObject<string>;
  setMessage: (message: string) => void;
  desktop?: boolean;
  now?: () => number;
  newId?: () => string;
}

export interface WorkspaceAutosave {
  workspaceReady: boolean;
  setWorkspaceReady: (ready: boolean) => void;
  restoreWorkspaceState: (workspace: Workspace) => void;
  // The save before an update is installed: waits for the save and swallows its failure.
  saveNow: () => Promise<void>;
}

export function useWorkspaceAutosave(options: WorkspaceAutosaveOptions): WorkspaceAutosave {
  const desktop = options.desktop ?? isDesktopShell();
  const [workspaceReady, setWorkspaceReady] = useState(!desktop);
  const latest = useRef(options);
  latest.current = options;

  // The session id lives as long as the workbench holds something.
  const takeSessionId = useCallback((empty: boolean): string => {
    const { sessionRef, newId = defaultNewId } = latest.current;
    if (empty) {
      sessionRef.current = "";
    } else if (!sessionRef.current) {
      sessionRef.current = newId();
    }
    return sessionRef.current;
  }, []);

  const currentWorkspace = useCallback((): Workspace => {
    const o = latest.current;
    const empty = isWorkbenchEmpty(o);
    const sessionId = takeSessionId(empty);
    return buildWorkspace(
      {
        source: o.source,
        records: o.records,
        mode: o.mode,
        accumulate: o.accumulate,
        oneBoxPerRow: o.oneBoxPerRow,
        batchSenderId: o.batchSenderId,
        importContext: o.importContext,
      },
      sessionId,
      (o.now ?? Date.now)(),
    );
  }, [takeSessionId]);

  const { source, records, mode, accumulate, oneBoxPerRow, batchSenderId, importContext, savingCenter } = options;
  useEffect(() => {
    if (!workspaceReady || !desktop || savingCenter) return undefined;
    const timer = setTimeout(() => {
      queueWorkspaceSave(currentWorkspace()).catch(() => latest.current.setMessage(AUTOSAVE_FAILED_MESSAGE));
    }, AUTOSAVE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [
    source,
    records,
    mode,
    accumulate,
    oneBoxPerRow,
    batchSenderId,
    importContext,
    workspaceReady,
    savingCenter,
    desktop,
    currentWorkspace,
  ]);

  const saveNow = useCallback(async () => {
    const o = latest.current;
    if (!desktop || o.savingCenter || isWorkbenchEmpty(o)) return;
    await queueWorkspaceSave(currentWorkspace()).catch(() => undefined);
  }, [desktop, currentWorkspace]);

  const restoreWorkspaceState = useCallback((workspace: Workspace) => {
    const o = latest.current;
    o.setSource(workspace.sourceText);
    o.workbench.reset(workspace.records);
    o.setMode(workspace.mode);
    // A restored workbench always accumulates, whatever was saved.
    o.setAccumulate(true);
    o.setGeneral((general) => ({ ...general, oneBoxPerRow: workspace.oneBoxPerRow }));
    if (workspace.defaultSenderId) o.setBatchSenderId(workspace.defaultSenderId);
    o.sessionRef.current = workspace.sessionId ?? "";
    const importedAtMs = workspace.importedAtMs;
    const inputMethod = workspace.inputMethod;
    if (typeof importedAtMs === "number" && importedAtMs !== 0 && typeof inputMethod === "string" && inputMethod) {
      o.setImportContext({
        batchId: (o.newId ?? defaultNewId)(),
        importedAtMs,
        timezoneOffsetMinutes: workspace.timezoneOffsetMinutes ?? new Date(importedAtMs).getTimezoneOffset(),
        inputMethod,
        sourceBatchId: workspace.sourceBatchId ?? null,
      });
    } else {
      o.setImportContext(null);
    }
    if (workspace.sourceText !== "" || workspace.records.length > 0) o.setMessage(WORKSPACE_RESTORED_MESSAGE);
  }, []);

  return { workspaceReady, setWorkspaceReady, restoreWorkspaceState, saveNow };
}
