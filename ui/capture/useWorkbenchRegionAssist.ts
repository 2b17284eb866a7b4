// "补全当前缺失地区": region assist over the workbench's current records. It holds the
// workbench's parse-running mark, so a parse and a region assist never overlap; records edited
// while it ran keep their values and are counted.

import { useCallback, useRef, type MutableRefObject } from "react";
import type { AddressRecord } from "../records/address_record";
import { aiAvailable, suggestRegionWithAi, type AiUsageCallback } from "./ai_requests";
import type { AiSettings } from "./ai_settings";
import { assistRegions } from "./region_assist";
import type { RecordsSetter } from "./useWorkbenchCalibration";

export const REGION_ASSIST_STARTED = "正在确认当前工作台的缺失地区…";
export const REGIONS_COMPLETE = "省、市、区县已完整，无需调用 AI。";
export const REGION_ASSIST_OFF = "请先开启 AI 辅助。";

export interface WorkbenchRegionAssistOptions {
  recordsRef: { readonly current: readonly AddressRecord[] };
  setRecords: RecordsSetter;
  aiAssist: boolean;
  ai: AiSettings;
  recordAiUsage?: AiUsageCallback;
  setMessage: (message: string) => void;
  parseRunning: MutableRefObject<boolean>;
  savingCenterRef: MutableRefObject<boolean>;
  calibrating: boolean;
  setParsing: (parsing: boolean) => void;
}

export function useWorkbenchRegionAssist(options: WorkbenchRegionAssistOptions): {
  assistCurrentRegions: () => Promise<void>;
} {
  const latest = useRef(options);
  latest.current = options;

  const assistCurrentRegions = useCallback(async () => {
    const o = latest.current;
    if (o.parseRunning.current || o.savingCenterRef.current || o.calibrating) return;
    const snapshot = [...o.recordsRef.current];
    o.parseRunning.current = true;
    o.setParsing(true);
    o.setMessage(REGION_ASSIST_STARTED);
    try {
      let notice = "";
      let assisted = snapshot;
      if (o.aiAssist) {
        const result = await assistRegions(snapshot, {
          usable: aiAvailable(o.ai),
          request: async ({ text }) => (await suggestRegionWithAi(text, o.ai, o.recordAiUsage)).rows,
        });
        assisted = result.records;
        notice = result.notice;
      }
      const replacement = new Map(snapshot.map((record, index) => [record, assisted[index]]));
      let changed = 0;
      latest.current.setRecords((current) => {
        changed = current.filter((record) => !replacement.has(record)).length;
        return current.map((record) => replacement.get(record) ?? record);
      });
      let message = notice || (o.aiAssist ? REGIONS_COMPLETE : REGION_ASSIST_OFF);
      if (changed > 0) message += ` ${changed} 条在请求期间发生变化，已保留现值，请重试。`;
      latest.current.setMessage(message);
    } finally {
      o.parseRunning.current = false;
      o.setParsing(false);
    }
  }, []);

  return { assistCurrentRegions };
}
