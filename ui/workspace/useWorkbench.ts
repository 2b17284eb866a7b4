// The recognition workbench's own state: the source text, the records, the mode, accumulation
// and where the text came in, the parse-running flag it reports to the update guard, and the
// autosave of all of it into the saved workspace. The root gives it what the root holds: the
// one-box-per-row setting, the batch sender, the workspace session and the message setter.

import { createContext, useContext, useState, type MutableRefObject } from "react";
import type { AddressRecord } from "../capture/address_record";
import { useBusyKey } from "../lib/busyKeys";
import type { GeneralSettings } from "../lib/generalSettings";
import { useWorkspaceAutosave, type WorkspaceAutosave } from "./useWorkspaceAutosave";
import { isWorkbenchEmpty, type ImportContext } from "./workspace";

export interface WorkbenchOptions {
  oneBoxPerRow: boolean;
  setGeneral: (update: (general: GeneralSettings) => GeneralSettings) => void;
  batchSenderId: string;
  setBatchSenderId: (id: string) => void;
  sessionRef: MutableRefObject<string>;
  setMessage: (message: string) => void;
  // The order center is saving a batch: the autosave waits.
  savingCenter?: boolean;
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
    savingCenter: options.savingCenter ?? false,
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
  };
}
