// The workbench's AI calibration: which records a run calibrates, its progress and summary
// messages, and the merge of its answers into the records as they are when it ends. A failed run
// leaves the records as they are.

import { useCallback, useRef, useState } from "react";
import { describeError } from "../lib/errors";
import type { AddressRecord } from "../records/address_record";
import {
  calibrateInChunks,
  calibrationSummary,
  localBaseline,
  mergeCalibration,
  type MergeResult,
} from "./ai_calibration";
import { aiAvailable, type AiUsageCallback, type CalibrationOptions } from "./ai_requests";
import type { AiSettings } from "./ai_settings";
import { assess_records } from "./quality_audit";

export const CALIBRATION_NEEDS_KEY = "请先在 AI 设置中保存 API Key，再进行 AI 校准。";
export const NOTHING_TO_CALIBRATE = "当前没有需要 AI 校准的问题记录。";

export type RecordsSetter = (update: (current: AddressRecord[]) => AddressRecord[]) => void;
export type CalibrationScope = "all" | "selected" | "problems";

export interface WorkbenchCalibrationOptions {
  records: readonly AddressRecord[];
  setRecords: RecordsSetter;
  ai: AiSettings;
  recordAiUsage?: AiUsageCallback;
  setMessage: (message: string) => void;
  lockQuantity: CalibrationOptions["lockQuantity"];
}

export interface WorkbenchCalibration {
  calibrating: boolean;
  calibrateRecordIds: (ids: readonly string[]) => Promise<void>;
  calibrateRecords: (scope: string) => Promise<void>;
}

// Picks the records of a scope among the local baselines: every one, the selected ones, or those
// the quality audit finds an issue in.
export function calibrationScopeIds(records: readonly AddressRecord[], scope: string): string[] {
  const baselines = records.map(localBaseline);
  if (scope === "all") return baselines.map((record) => record.id);
  if (scope === "selected") return baselines.filter((record) => record.selected).map((record) => record.id);
  return assess_records(baselines)
    .records.filter((assessment) => assessment.issues.length > 0)
    .map((assessment) => assessment.recordId);
}

export function useWorkbenchCalibration(options: WorkbenchCalibrationOptions): WorkbenchCalibration {
  const [calibrating, setCalibrating] = useState(false);
  const running = useRef(false);
  const latest = useRef(options);
  latest.current = options;

  const calibrateRecordIds = useCallback(async (ids: readonly string[]) => {
    const o = latest.current;
    if (o.records.length === 0 || running.current) return;
    if (!aiAvailable(o.ai)) {
      o.setMessage(CALIBRATION_NEEDS_KEY);
      return;
    }
    const snapshot = new Map(o.records.map((record) => [record.id, record]));
    const wanted = new Set(ids);
    const baselines = o.records.map(localBaseline).filter((record) => wanted.has(record.id));
    if (baselines.length === 0) {
      o.setMessage(NOTHING_TO_CALIBRATE);
      return;
    }
    const requested = baselines.map((record) => record.id);
    const lock: CalibrationOptions = { lockQuantity: o.lockQuantity };
    running.current = true;
    setCalibrating(true);
    o.setMessage(`AI 校准准备中：${baselines.length} 条`);
    try {
      const rows = await calibrateInChunks(baselines, o.ai, o.recordAiUsage, o.setMessage, lock);
      let merged: MergeResult | undefined;
      latest.current.setRecords((current) => {
        merged = mergeCalibration(current, snapshot, rows, requested, lock);
        return merged.records;
      });
      if (merged) latest.current.setMessage(calibrationSummary(merged));
    } catch (error) {
      latest.current.setMessage(`AI 校准失败：${describeError(error)}；本地识别结果未被覆盖。`);
    } finally {
      running.current = false;
      setCalibrating(false);
    }
  }, []);

  const calibrateRecords = useCallback(
    (scope: string) => calibrateRecordIds(calibrationScopeIds(latest.current.records, scope)),
    [calibrateRecordIds],
  );

  return { calibrating, calibrateRecordIds, calibrateRecords };
}
