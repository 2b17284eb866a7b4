// The recognition workbench's own state: the source text, the records, the mode, accumulation
// and where the text came in, the parse-running flag it reports to the update guard, the
// autosave of all of it into the saved workspace, its save to the order center and its discard.
// The root gives it what the root holds: the one-box-per-row setting, the batch sender, the
// workspace session, the message setter and the history refresh.

import { createContext, useCallback, useContext, useRef, useState, type MutableRefObject } from "react";
import type { AddressRecord } from "../capture/address_record";
import { useBusyKey } from "../lib/busyKeys";
import { isDesktopShell } from "../lib/bridge";
import type { GeneralSettings } from "../lib/generalSettings";
import { useSaveToOrderCenter, type SaveToOrderCenter } from "./useSaveToOrderCenter";
import { useWorkspaceAutosave, type WorkspaceAutosave } from "./useWorkspaceAutosave";
import { buildWorkspace, isWorkbenchEmpty, queueWorkspaceSave, type ImportContext } from "./workspace";

export interface WorkbenchOptions {
  oneBoxPerRow: boolean;
  setGeneral: (update: (general: GeneralSettings) => GeneralSettings) => void;
  batchSenderId: string;
  setBatchSenderId: (id: string) => void;
  sessionRef: MutableRefObject<string>;
  setMessage: (message: string) => void;
  // After the order center's saved data changed.
  refreshHistory?: () => void;
}

export interface Workbench {
  source: string;
  setSource: (source: string) => void;
  records: AddressRecord[];
  setRecords: (records: AddressRecord[]) => void;
  mode: string;
  setMode: (mode: string) => void;
  accumulate: boolean;
  setAccumulate: (accumulate: boolean) => void;
  importContext: ImportContext | null;
  setImportContext: (context: ImportContext | null) => void;
  parsing: boolean;
  // Neither source text nor records.
  empty: boolean;
  autosave: WorkspaceAutosave;
  // "保存到订单中心": its saving flag and the save itself.
  orderCenter: SaveToOrderCenter;
  // Empties the workbench and, in the desktop application, the saved workspace at once, so a
  // close right after it does not bring the records back.
  discard: () => Promise<void>;
}

// The window's workbench, for the views that use it away from the root (the data section).
export const WorkbenchContext = createContext<Workbench | null>(null);

export function useWindowWorkbench(): Workbench {
  const workbench = useContext(WorkbenchContext);
  if (!workbench) throw new Error("useWindowWorkbench is used outside the main window");
  return workbench;
}

export function useWorkbench(options: WorkbenchOptions): Workbench {
  const [source, setSource] = useState("");
  const [records, setRecords] = useState<AddressRecord[]>([]);
  const [mode, setMode] = useState("rule");
  const [accumulate, setAccumulate] = useState(false);
  const [importContext, setImportContext] = useState<ImportContext | null>(null);
  // Set by the parse runner.
  const [parsing] = useState(false);
  useBusyKey("地址识别", parsing);

  // What the workbench is after it was saved or discarded: no text, no records, no import and no
  // session; mode, accumulation and the sender stay.
  const clear = useCallback(() => {
    setSource("");
    setRecords([]);
    setImportContext(null);
    options.sessionRef.current = "";
  }, [options.sessionRef]);

  const orderCenter = useSaveToOrderCenter({
    records,
    parsing,
    // Set by the calibration once it runs in the workbench.
    calibrating: false,
    batchSenderId: options.batchSenderId,
    sessionRef: options.sessionRef,
    setMessage: options.setMessage,
    clearAfterSave: clear,
    refreshHistory: options.refreshHistory,
  });

  const kept = useRef({ mode, accumulate, oneBoxPerRow: options.oneBoxPerRow, batchSenderId: options.batchSenderId });
  kept.current = { mode, accumulate, oneBoxPerRow: options.oneBoxPerRow, batchSenderId: options.batchSenderId };
  const discard = useCallback(async () => {
    clear();
    if (!isDesktopShell()) return;
    await queueWorkspaceSave(
      buildWorkspace({ ...kept.current, source: "", records: [], importContext: null }, "", Date.now()),
    );
  }, [clear]);

  const autosave = useWorkspaceAutosave({
    workbench: { reset: setRecords },
    source,
    setSource,
    records,
    mode,
    setMode,
    accumulate,
    setAccumulate,
    oneBoxPerRow: options.oneBoxPerRow,
    setGeneral: options.setGeneral,
    batchSenderId: options.batchSenderId,
    setBatchSenderId: options.setBatchSenderId,
    importContext,
    setImportContext,
    savingCenter: orderCenter.saving,
    sessionRef: options.sessionRef,
    setMessage: options.setMessage,
  });

  return {
    source,
    setSource,
    records,
    setRecords,
    mode,
    setMode,
    accumulate,
    setAccumulate,
    importContext,
    setImportContext,
    parsing,
    empty: isWorkbenchEmpty({ source, records }),
    autosave,
    orderCenter,
    discard,
  };
}
