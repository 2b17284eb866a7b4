// The recognition workbench's own state: the source text, the records with their undo history,
// the mode, accumulation and where the text came in, the parse runs (manual and captured) with
// their history storage, the record edits, the views' selection state (inspected record, detail
// record, problem filter, search), the autosave of all of it into the saved workspace, its save to
// the order center and the ways to empty it. The root gives it what the root holds: the general
// settings it reads, the customers and the batch sender, the workspace session, the message setter
// and the history refresh. It offers all of this in a few groups (records, view, run, edits,
// persistence) so each view reads only what it uses.

import { createContext, useCallback, useContext, useMemo, useRef, useState, type MutableRefObject } from "react";
import { is_reviewed, mark_reviewed, review_signature, type AddressRecord } from "../records/address_record";
import { attachCustomer, customSenderName, type CustomerEntry } from "../capture/customers";
import { toggleAiField } from "../capture/ai_calibration";
import { aiAvailable, parseAddressesWithAi, suggestRegionWithAi, type AiUsageCallback } from "../capture/ai_requests";
import { normalizeAiSettings, type AiSettings } from "../capture/ai_settings";
import {
  assess_records,
  duplicate_groups,
  list_auditor,
  type ProblemFilter,
  type QualityReport,
} from "../capture/quality_audit";
import type { AiRequest } from "../capture/region_assist";
import { useWorkbenchCalibration, type WorkbenchCalibration } from "../capture/useWorkbenchCalibration";
import { useWorkbenchRegionAssist } from "../capture/useWorkbenchRegionAssist";
import { isDesktopShell } from "../lib/bridge";
import { useBusyKey } from "../lib/busyKeys";
import { confirmDialog } from "../lib/dialogs";
import { errorText } from "../lib/errors";
import type { GeneralSettings } from "../lib/generalSettings";
import { newId } from "../lib/ids";
import { readStoredJson, writeStoredJson } from "../lib/storage";
import {
  aiNotConnected,
  DUPLICATE_CAPTURE,
  localTimezoneOffset,
  NO_CLIPBOARD_TEXT,
  parsedMessage,
  runRecognition,
  storeRecognitionBatch,
  type CaptureRequest,
  type PendingHistorySave,
} from "./parseRun";
import { issueIgnored, patchedRecord, senderAssigned } from "./recordEdits";
import { useRecordHistory, type RecordHistory, type RecordsUpdate } from "./useRecordHistory";
import { useSaveToOrderCenter, type SaveToOrderCenter } from "./useSaveToOrderCenter";
import { useWorkspaceAutosave, type WorkspaceAutosave } from "./useWorkspaceAutosave";
import { buildWorkspace, isWorkbenchEmpty, queueWorkspaceSave, type ImportContext } from "./workspace";

export const SMART_SENDER_KEY = "velto_smart_sender_v1";
export const AI_ASSIST_KEY = "velto_ai_assist_v1";
export const DISCARDED_MESSAGE = "工作台已清空，订单中心正式订单不变。";
export const CLEAR_CONFIRMATION = "清空当前工作台？地址处理中的数据会被清除，订单中心正式订单不受影响。";
export const RESTORED_COPY_MESSAGE = "已恢复新的工作副本；正式订单和原导出快照不变，核对后请另行保存到订单中心。";
export const CAPTURE_BUSY_REASON = "识别服务持续忙碌超过 15 秒，未能开始解析；原文已保留，请稍后重试。";
export const RETRY_SAVED_MESSAGE = "该次采集历史已保存，不会再次追加或播放声音。";
export const RETRY_FAILED_MESSAGE = "历史保存仍然失败，请检查本地磁盘空间与权限，原结果仍保留。";
const CAPTURE_WAIT_STEP_MS = 80;
const CAPTURE_WAIT_LIMIT_MS = 15_000;

export interface CaptureOutcome {
  captureId: string;
  status: "success" | "needs_review" | "duplicate" | "failed";
  reason: string;
  records: AddressRecord[];
  notice?: string;
}

// The records and copies the overlay asked to see: the table shows only those records.
export interface CaptureView {
  ids: string[];
  captures: Array<{ id: string; capturedAt: number; text: string; error?: string | null }>;
  title: string;
}

export interface WorkbenchOptions {
  general: Pick<GeneralSettings, "oneBoxPerRow" | "autoCompleteRegions">;
  setGeneral: (update: (general: GeneralSettings) => GeneralSettings) => void;
  customers?: readonly CustomerEntry[];
  batchSenderId: string;
  setBatchSenderId: (id: string) => void;
  sessionRef: MutableRefObject<string>;
  setMessage: (message: string) => void;
  // After the order center's or the history's saved data changed.
  refreshHistory?: () => void;
  // The unsaved-workbench guard: whether its prompt waits for an answer, and an action through it.
  guard?: { pending: () => boolean; request: (action: () => unknown) => void };
  showParser?: () => void;
  // The AI settings and where the usage of each AI call is recorded; without them AI requests
  // fail and AI counts as not usable.
  ai?: { settings: AiSettings; recordUsage: AiUsageCallback };
  desktop?: boolean;
  // Plays the capture feedback for the outcome of a manual parse.
  feedback?: (outcome: ParseFeedback) => void;
}

export interface ParseFeedback {
  status: "success" | "duplicate" | "failed";
  records: AddressRecord[];
}

// The workbench in a few groups, so each view reads only the part it works with.
export interface Workbench {
  records: WorkbenchRecords;
  view: WorkbenchView;
  run: WorkbenchRun;
  edits: WorkbenchEdits;
  persistence: WorkbenchPersistence;
}

// The source text and the records with their undo history and their checks.
export interface WorkbenchRecords {
  source: string;
  // Changing the text to empty drops the import context.
  setSource: (source: string) => void;
  records: AddressRecord[];
  setRecords: (records: RecordsUpdate, options?: { coalesce?: boolean; record?: boolean }) => void;
  history: Pick<RecordHistory, "undo" | "redo" | "canUndo" | "canRedo" | "transaction">;
  report: QualityReport;
  // Neither source text nor records.
  empty: boolean;
  importContext: ImportContext | null;
  setImportContext: (context: ImportContext | null) => void;
  // The input panel's report of how text arrived.
  noteImport: (inputMethod: string, atMs: number) => void;
}

// What the views show of the records: filter, search, the inspected and detail records, the review.
export interface WorkbenchView {
  problemFilter: ProblemFilter;
  setProblemFilter: (filter: ProblemFilter) => void;
  search: string;
  setSearch: (search: string) => void;
  inspectedId: string;
  setInspectedId: (id: string) => void;
  // The ids marked for review (the table shows only those records), or null.
  reviewIds: string[] | null;
  captureView: CaptureView | null;
  showReview: (ids: string[]) => void;
  showCaptureView: (view: CaptureView) => void;
  // Leaves the review and the capture view: the table shows every record again.
  showAllRecords: () => void;
  detailId: string;
  setDetailId: (id: string) => void;
  newTaskOpen: boolean;
  closeNewTask: () => void;
}

// How a parse runs and the runs themselves, with the AI calibration and region assist.
export interface WorkbenchRun {
  mode: string;
  setMode: (mode: string) => void;
  accumulate: boolean;
  setAccumulate: (accumulate: boolean) => void;
  oneBoxPerRow: boolean;
  setOneBoxPerRow: (on: boolean) => void;
  smartSender: boolean;
  setSmartSender: (on: boolean) => void;
  aiAssist: boolean;
  setAiAssist: (on: boolean) => void;
  batchSender: CustomerEntry | null;
  setBatchSenderId: (id: string) => void;
  parsing: boolean;
  runParse: (capture?: CaptureRequest) => Promise<CaptureOutcome | undefined>;
  retryAutoSave: (captureId: string) => Promise<void>;
  pendingCaptureIds: string[];
  // AI calibration of the records and "补全当前缺失地区".
  calibration: WorkbenchCalibration;
  assistCurrentRegions: () => Promise<void>;
}

// Changes to single records or the selected ones. Only stable actions, so the group keeps its
// identity while the records change.
export interface WorkbenchEdits {
  patchRecord: (id: string, patch: Partial<AddressRecord>) => void;
  updateRecord: (id: string, field: keyof AddressRecord, value: string) => void;
  updateRegion: (id: string, patch: Partial<AddressRecord>) => void;
  assignSender: (id: string, sender: CustomerEntry) => void;
  assignCustomSender: (id: string, name: string) => void;
  assignCustomer: (id: string, customer: CustomerEntry | null) => void;
  assignBulkCustomer: (customer: CustomerEntry | null) => number;
  ignoreIssue: (id: string, code: string) => void;
  ignoreSelectedDuplicates: () => void;
  toggleReview: (record: AddressRecord) => void;
  select: (ids: readonly string[], selected: boolean) => void;
  deleteRecords: (ids: readonly string[]) => void;
  // Switches one calibrated field between its AI, local and typed values.
  toggleAiField: (id: string, field: string) => void;
}

// Where the workbench goes: the saved workspace, the order center, emptying and restoring it.
export interface WorkbenchPersistence {
  autosave: WorkspaceAutosave;
  // "保存到订单中心": its saving flag and the save itself.
  orderCenter: SaveToOrderCenter;
  resetWorkspace: () => void;
  // Empties the workbench and, in the desktop application, the saved workspace at once, so a
  // close right after it does not bring the records back.
  discard: () => Promise<void>;
  clearWorkspace: () => Promise<void>;
  newTask: () => void;
  restoreFromHistory: (records: readonly AddressRecord[]) => void;
  // Through the unsaved-workbench guard: copies of the records become the workbench, on the
  // parser page.
  restoreWorkingCopy: (records: readonly AddressRecord[]) => void;
}

// What the views away from the parser page do with the window's workbench. Only actions, so the
// value stays the same while the records change; the parser page gets the workbench itself.
export interface WindowWorkbench {
  restoreWorkingCopy: WorkbenchPersistence["restoreWorkingCopy"];
  restoreWorkspaceState: WorkspaceAutosave["restoreWorkspaceState"];
}

export const WorkbenchContext = createContext<WindowWorkbench | null>(null);

export function useWindowWorkbench(): WindowWorkbench {
  const workbench = useContext(WorkbenchContext);
  if (!workbench) throw new Error("useWindowWorkbench is used outside the main window");
  return workbench;
}

// Until the window's AI state arrives: own-key mode without a key, so nothing is sent.
const NO_AI: AiSettings = { ...normalizeAiSettings({}), mode: "byok", hasApiKey: false };

// The parse run's AI requests through the window's AI settings, recording each call's usage.
function aiRequester(settings: AiSettings, recordUsage: AiUsageCallback): AiRequest {
  return async ({ text, regionOnly }) =>
    (await (regionOnly ? suggestRegionWithAi : parseAddressesWithAi)(text, settings, recordUsage)).rows;
}

function storedSwitch(key: string, fallback: boolean): boolean {
  const value = readStoredJson(key, fallback);
  return typeof value === "boolean" ? value : fallback;
}

function useStoredSwitch(key: string, fallback: boolean): [boolean, (on: boolean) => void] {
  const [on, setOn] = useState(() => storedSwitch(key, fallback));
  const set = useCallback(
    (next: boolean) => {
      setOn(next);
      try {
        writeStoredJson(key, next);
      } catch {
        // The switch still holds for this run.
      }
    },
    [key],
  );
  return [on, set];
}

function newContext(inputMethod: string, atMs: number, batchId = newId()): ImportContext {
  return {
    batchId,
    importedAtMs: atMs,
    timezoneOffsetMinutes: localTimezoneOffset(atMs),
    inputMethod,
    sourceBatchId: null,
  };
}

export function useWorkbench(options: WorkbenchOptions): Workbench {
  const desktop = options.desktop ?? isDesktopShell();
  const [source, setSourceState] = useState("");
  const history = useRecordHistory();
  const { records, setRecords, transaction, current: currentRecords } = history;
  const [mode, setMode] = useState("rule");
  const [accumulate, setAccumulate] = useState(true);
  const [importContext, setImportContext] = useState<ImportContext | null>(null);
  const [smartSender, setSmartSender] = useStoredSwitch(SMART_SENDER_KEY, true);
  const [aiAssist, setAiAssist] = useStoredSwitch(AI_ASSIST_KEY, false);
  const [parsing, setParsing] = useState(false);
  const parsingRef = useRef(false);
  useBusyKey("地址识别", parsing);
  const [problemFilter, setProblemFilter] = useState<ProblemFilter>("all");
  const [search, setSearch] = useState("");
  const [inspectedId, setInspectedId] = useState("");
  const [reviewIds, setReviewIds] = useState<string[] | null>(null);
  const [captureView, setCaptureView] = useState<CaptureView | null>(null);
  const [detailId, setDetailId] = useState("");
  const [newTaskOpen, setNewTaskOpen] = useState(false);
  const pendingSaves = useRef(new Map<string, PendingHistorySave>());
  const [pendingCaptureIds, setPendingCaptureIds] = useState<string[]>([]);
  const retrying = useRef(false);

  const latest = useRef(options);
  latest.current = options;
  const customers = options.customers ?? [];
  const batchSender = customers.find((entry) => entry.id === options.batchSenderId) ?? null;
  const state = useRef({ source, importContext, accumulate, mode, smartSender, aiAssist, batchSender });
  state.current = { source, importContext, accumulate, mode, smartSender, aiAssist, batchSender };

  const setSource = useCallback((next: string) => {
    setSourceState(next);
    if (next === "") setImportContext(null);
  }, []);

  const noteImport = useCallback((inputMethod: string, atMs: number) => {
    if (inputMethod === "manual_input" && state.current.importContext) return;
    setImportContext(newContext(inputMethod, atMs));
  }, []);

  const forgetPending = useCallback((captureId?: string) => {
    if (captureId === undefined) pendingSaves.current.clear();
    else pendingSaves.current.delete(captureId);
    setPendingCaptureIds([...pendingSaves.current.keys()]);
  }, []);

  const resetWorkspace = useCallback(() => {
    history.reset([]);
    setSourceState("");
    setImportContext(null);
    setDetailId("");
    setInspectedId("");
    setSearch("");
    setProblemFilter("all");
    setReviewIds(null);
    setCaptureView(null);
    forgetPending();
    options.sessionRef.current = "";
  }, [history, forgetPending, options.sessionRef]);

  // Audited after every edit: the auditor judges again only the records an edit replaced.
  const [auditList] = useState(list_auditor);
  const report = useMemo(() => auditList(records), [auditList, records]);

  const aiSettings = options.ai?.settings ?? NO_AI;
  const calibration = useWorkbenchCalibration({
    records,
    setRecords,
    ai: aiSettings,
    recordAiUsage: options.ai?.recordUsage,
    setMessage: options.setMessage,
    lockQuantity: options.general.oneBoxPerRow,
  });

  const orderCenter = useSaveToOrderCenter({
    records,
    parsing,
    calibrating: calibration.calibrating,
    batchSenderId: options.batchSenderId,
    sessionRef: options.sessionRef,
    setMessage: options.setMessage,
    clearAfterSave: resetWorkspace,
    refreshHistory: options.refreshHistory,
  });
  const savingRef = useRef(false);
  savingRef.current = orderCenter.saving;

  const kept = useRef({
    mode,
    accumulate,
    oneBoxPerRow: options.general.oneBoxPerRow,
    batchSenderId: options.batchSenderId,
  });
  kept.current = { mode, accumulate, oneBoxPerRow: options.general.oneBoxPerRow, batchSenderId: options.batchSenderId };
  const discard = useCallback(async () => {
    if (desktop) {
      await queueWorkspaceSave(
        buildWorkspace({ ...kept.current, source: "", records: [], importContext: null }, "", Date.now()),
      );
    }
    resetWorkspace();
    latest.current.setMessage(DISCARDED_MESSAGE);
  }, [desktop, resetWorkspace]);

  const clearWorkspace = useCallback(async () => {
    if (history.current().length === 0) return;
    if (!(await confirmDialog(CLEAR_CONFIRMATION, { title: "清空工作台", kind: "warning" }))) return;
    try {
      await discard();
    } catch (error) {
      latest.current.setMessage(errorText(error));
    }
  }, [discard, history]);

  const newTask = useCallback(() => {
    if (history.current().length > 0) {
      setNewTaskOpen(true);
      return;
    }
    setNewTaskOpen(false);
    discard().catch((error: unknown) => latest.current.setMessage(errorText(error)));
  }, [discard, history]);

  const restoreFromHistory = useCallback(
    (restored: readonly AddressRecord[]) => {
      const copies = restored.map((record) => ({ ...record, id: newId(), selected: false, review_signature: "" }));
      history.reset(copies);
      const texts = [...new Set(copies.map((record) => record.source_text).filter((text) => text !== ""))];
      setSourceState(texts.join("\n\n"));
      setImportContext(newContext("history_restore", Date.now()));
      setDetailId("");
      latest.current.setMessage(RESTORED_COPY_MESSAGE);
    },
    [history],
  );

  const restoreWorkingCopy = useCallback(
    (restored: readonly AddressRecord[]) => {
      const run = () => {
        restoreFromHistory(restored);
        latest.current.showParser?.();
      };
      const guard = latest.current.guard;
      if (guard) guard.request(run);
      else run();
    },
    [restoreFromHistory],
  );

  const setOneBoxPerRow = useCallback(
    (on: boolean) => latest.current.setGeneral((general) => ({ ...general, oneBoxPerRow: on })),
    [],
  );

  // Record edits.

  const patchRecord = useCallback(
    (id: string, patch: Partial<AddressRecord>) => {
      setRecords(
        (list) => {
          const index = list.findIndex((record) => record.id === id);
          if (index < 0) return list;
          const edited = patchedRecord(list[index], patch);
          if (edited === list[index]) return list;
          const next = [...list];
          next[index] = edited;
          return next;
        },
        { coalesce: true },
      );
    },
    [setRecords],
  );

  const updateRecord = useCallback(
    (id: string, field: keyof AddressRecord, value: string) => patchRecord(id, { [field]: value }),
    [patchRecord],
  );

  const mapRecord = useCallback(
    (id: string, change: (record: AddressRecord) => AddressRecord) =>
      setRecords((list) => list.map((record) => (record.id === id ? change(record) : record))),
    [setRecords],
  );

  const assignSender = useCallback(
    (id: string, sender: CustomerEntry) => mapRecord(id, (record) => senderAssigned(record, sender)),
    [mapRecord],
  );
  const assignCustomSender = useCallback(
    (id: string, name: string) => mapRecord(id, (record) => customSenderName(record, name)),
    [mapRecord],
  );
  const assignCustomer = useCallback(
    (id: string, customer: CustomerEntry | null) => mapRecord(id, (record) => attachCustomer(record, customer)),
    [mapRecord],
  );
  const assignBulkCustomer = useCallback(
    (customer: CustomerEntry | null) => {
      const count = currentRecords().filter((record) => record.selected).length;
      setRecords((list) => list.map((record) => (record.selected ? attachCustomer(record, customer) : record)));
      return count;
    },
    [currentRecords, setRecords],
  );
  const ignoreIssue = useCallback(
    (id: string, code: string) => mapRecord(id, (record) => issueIgnored(record, code)),
    [mapRecord],
  );
  const ignoreSelectedDuplicates = useCallback(
    () =>
      setRecords((list) =>
        list.map((record) =>
          record.selected && !record.quality_ignored.includes("duplicate")
            ? { ...record, quality_ignored: [...record.quality_ignored, "duplicate"] }
            : record,
        ),
      ),
    [setRecords],
  );
  // Every row of one expansion shares the batch and the signature: reviewing one reviews them all.
  const toggleReview = useCallback(
    (target: AddressRecord) => {
      const reviewed = is_reviewed(target);
      const signature = review_signature(target);
      setRecords((list) =>
        list.map((record) => {
          const same =
            record.id === target.id || (record.batch_id === target.batch_id && review_signature(record) === signature);
          if (!same) return record;
          return reviewed ? { ...record, review_signature: "" } : mark_reviewed(record);
        }),
      );
    },
    [setRecords],
  );
  const select = useCallback(
    (ids: readonly string[], selected: boolean) => {
      const chosen = new Set(ids);
      setRecords(
        (list) =>
          list.map((record) =>
            chosen.has(record.id) && record.selected !== selected ? { ...record, selected } : record,
          ),
        { record: false },
      );
    },
    [setRecords],
  );
  const deleteRecords = useCallback(
    (ids: readonly string[]) => {
      const gone = new Set(ids);
      setRecords((list) => list.filter((record) => !gone.has(record.id)));
    },
    [setRecords],
  );

  // Parse runs.

  const runParse = useCallback(
    async (capture?: CaptureRequest): Promise<CaptureOutcome | undefined> => {
      const o = latest.current;
      if (o.guard?.pending()) return undefined;
      const fail = (reason: string): CaptureOutcome | undefined =>
        capture ? { captureId: capture.id, status: "failed", reason, records: [] } : undefined;
      if (parsingRef.current || savingRef.current) {
        if (!capture) return undefined;
        const giveUp = Date.now() + CAPTURE_WAIT_LIMIT_MS;
        while (parsingRef.current || savingRef.current) {
          if (Date.now() >= giveUp) return fail(CAPTURE_BUSY_REASON);
          await new Promise((resolve) => setTimeout(resolve, CAPTURE_WAIT_STEP_MS));
        }
      }
      const s = state.current;
      const text = capture ? capture.text : s.source;
      if (text.trim() === "") return fail(NO_CLIPBOARD_TEXT);
      parsingRef.current = true;
      setParsing(true);
      try {
        const batch = capture
          ? { ...newContext("clipboard_button", capture.capturedAtMs, capture.id) }
          : (s.importContext ?? newContext("manual_input", Date.now()));
        const sender = capture ? capture.sender : s.batchSender;
        let run;
        try {
          run = await runRecognition({
            text,
            capture,
            mode: s.mode,
            batch,
            sender,
            smartSender: s.smartSender,
            autoCompleteRegions: o.general.autoCompleteRegions,
            oneBoxPerRow: o.general.oneBoxPerRow,
            aiAssist: s.aiAssist,
            aiUsable: o.ai ? aiAvailable(o.ai.settings) : false,
            requestAi: o.ai ? aiRequester(o.ai.settings, o.ai.recordUsage) : aiNotConnected,
            existing: history.current(),
            storeHistory: desktop,
          });
        } catch (error) {
          const detail = errorText(error) || "未知异常";
          const message = capture ? `识别失败：${detail}。请根据原文核对后重试。` : `识别失败：${detail}`;
          o.setMessage(message);
          if (!capture) o.feedback?.({ status: "failed", records: [] });
          return fail(message);
        }
        const notices = [run.fallbackNotice, run.autoNotice, run.regionNotice].filter((n) => n !== "");
        if (capture && run.duplicate) {
          o.setMessage(DUPLICATE_CAPTURE);
          const notice = [...notices.slice(0, 2), `已跳过 ${run.skipped} 条重复记录。`].join(" ");
          return { captureId: capture.id, status: "duplicate", reason: DUPLICATE_CAPTURE, records: [], notice };
        }
        const appends = Boolean(capture) || s.accumulate;
        const before = history.current();
        const all = appends ? [...before, ...run.records] : run.records;
        setRecords(all);
        if (!capture) {
          setImportContext(null);
          if (s.accumulate) setSourceState("");
        }
        o.setMessage(
          parsedMessage({
            accumulate: s.accumulate,
            count: run.records.length,
            skipped: run.skipped,
            batchId: batch.batchId,
            oneBoxPerRow: o.general.oneBoxPerRow,
            regionNotice: run.regionNotice,
          }),
        );
        // The records are on screen before the history has them; the run ends once it does.
        if (capture && run.pending) pendingSaves.current.set(capture.id, run.pending);
        let historyError: string | undefined;
        try {
          await run.stored;
          if (capture) pendingSaves.current.delete(capture.id);
        } catch (error) {
          historyError = errorText(error) || "未知异常";
        }
        const fresh = new Set(run.records.map((record) => record.id));
        if (historyError !== undefined && capture) {
          setPendingCaptureIds([...pendingSaves.current.keys()]);
          const message = `本地历史保存失败：${historyError}。结果保留在表格；请勿退出，处理问题后重试保存。`;
          o.setMessage(message);
          return { captureId: capture.id, status: "failed", reason: message, records: run.records };
        }
        if (historyError !== undefined) {
          // A manual parse the history could not store adds nothing: the run is taken back.
          if (!history.withdraw(all)) setRecords((list) => list.filter((record) => !fresh.has(record.id)));
          setSourceState((current) => (current === "" ? text : current));
          setImportContext((current) => current ?? s.importContext);
          o.setMessage(`识别失败：${historyError}`);
          o.feedback?.({ status: "failed", records: [] });
          return undefined;
        }
        if (!capture) {
          const repeated =
            o.feedback && duplicate_groups(all).some((group) => group.records.some((r) => fresh.has(r.id)));
          o.feedback?.({ status: repeated ? "duplicate" : "success", records: run.records });
          return undefined;
        }
        const firstIssue = assess_records(all)
          .records.filter((assessment) => fresh.has(assessment.recordId))
          .flatMap((assessment) => assessment.issues)[0];
        const skippedNotice = run.skipped > 0 ? `已跳过 ${run.skipped} 条重复记录。` : "";
        const notice = [...notices, skippedNotice].filter((n) => n !== "").join(" ");
        return {
          captureId: capture.id,
          status: firstIssue ? "needs_review" : "success",
          reason: firstIssue ? firstIssue.label : `已保存 ${run.records.length} 条`,
          records: run.records,
          ...(notice && { notice }),
        };
      } finally {
        parsingRef.current = false;
        setParsing(false);
      }
    },
    [desktop, history, setRecords],
  );

  const showReview = useCallback((ids: string[]) => {
    setCaptureView(null);
    setReviewIds([...ids]);
  }, []);
  const showCaptureView = useCallback((view: CaptureView) => {
    setReviewIds(null);
    setCaptureView(view);
  }, []);
  const showAllRecords = useCallback(() => {
    setReviewIds(null);
    setCaptureView(null);
  }, []);

  const retryAutoSave = useCallback(
    async (captureId: string) => {
      const pending = pendingSaves.current.get(captureId);
      if (!pending || retrying.current) return;
      retrying.current = true;
      try {
        await storeRecognitionBatch(pending.batch, pending.records, pending.parsedAtMs);
        forgetPending(captureId);
        latest.current.refreshHistory?.();
        latest.current.setMessage(RETRY_SAVED_MESSAGE);
      } catch {
        latest.current.setMessage(RETRY_FAILED_MESSAGE);
      } finally {
        retrying.current = false;
      }
    },
    [forgetPending],
  );

  const recordsRef = useMemo(
    () => ({
      get current() {
        return history.current();
      },
    }),
    [history],
  );
  const { assistCurrentRegions } = useWorkbenchRegionAssist({
    recordsRef,
    setRecords,
    aiAssist,
    ai: aiSettings,
    recordAiUsage: options.ai?.recordUsage,
    setMessage: options.setMessage,
    parseRunning: parsingRef,
    savingCenterRef: savingRef,
    calibrating: calibration.calibrating,
    setParsing,
  });
  const toggleField = useCallback(
    (id: string, field: string) => mapRecord(id, (record) => toggleAiField(record, field)),
    [mapRecord],
  );

  const autosave = useWorkspaceAutosave({
    workbench: { reset: history.reset },
    source,
    setSource: setSourceState,
    records,
    mode,
    setMode,
    accumulate,
    setAccumulate,
    oneBoxPerRow: options.general.oneBoxPerRow,
    setGeneral: options.setGeneral,
    batchSenderId: options.batchSenderId,
    setBatchSenderId: options.setBatchSenderId,
    importContext,
    setImportContext,
    savingCenter: orderCenter.saving,
    sessionRef: options.sessionRef,
    setMessage: options.setMessage,
    desktop,
  });

  const edits = useMemo<WorkbenchEdits>(
    () => ({
      patchRecord,
      updateRecord,
      updateRegion: patchRecord,
      assignSender,
      assignCustomSender,
      assignCustomer,
      assignBulkCustomer,
      ignoreIssue,
      ignoreSelectedDuplicates,
      toggleReview,
      select,
      deleteRecords,
      toggleAiField: toggleField,
    }),
    [
      patchRecord,
      updateRecord,
      assignSender,
      assignCustomSender,
      assignCustomer,
      assignBulkCustomer,
      ignoreIssue,
      ignoreSelectedDuplicates,
      toggleReview,
      select,
      deleteRecords,
      toggleField,
    ],
  );

  return {
    records: {
      source,
      setSource,
      records,
      setRecords,
      history: {
        undo: history.undo,
        redo: history.redo,
        canUndo: history.canUndo,
        canRedo: history.canRedo,
        transaction,
      },
      report,
      empty: isWorkbenchEmpty({ source, records }),
      importContext,
      setImportContext,
      noteImport,
    },
    view: {
      problemFilter,
      setProblemFilter,
      search,
      setSearch,
      inspectedId,
      setInspectedId,
      reviewIds,
      captureView,
      showReview,
      showCaptureView,
      showAllRecords,
      detailId,
      setDetailId,
      newTaskOpen,
      closeNewTask: () => setNewTaskOpen(false),
    },
    run: {
      mode,
      setMode,
      accumulate,
      setAccumulate,
      oneBoxPerRow: options.general.oneBoxPerRow,
      setOneBoxPerRow,
      smartSender,
      setSmartSender,
      aiAssist,
      setAiAssist,
      batchSender,
      setBatchSenderId: options.setBatchSenderId,
      parsing: parsing || orderCenter.saving,
      runParse,
      retryAutoSave,
      pendingCaptureIds,
      calibration,
      assistCurrentRegions,
    },
    edits,
    persistence: {
      autosave,
      orderCenter,
      resetWorkspace,
      discard,
      clearWorkspace,
      newTask,
      restoreFromHistory,
      restoreWorkingCopy,
    },
  };
}
