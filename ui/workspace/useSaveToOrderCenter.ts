// The workbench's "保存到订单中心": the saving flag (also the update guard's busy key) and the
// operation that saves every record as one formal batch. It refuses to start while a save, a
// parse or a calibration runs, and keeps the records when the save fails.

import { useCallback, useRef, useState, type MutableRefObject } from "react";
import type { AddressRecord } from "../records/address_record";
import { invokeCommand } from "../lib/bridge";
import { useBusyKey } from "../lib/busyKeys";
import { describeError } from "../lib/errors";
import { newId } from "../lib/ids";
import {
  ORDER_CENTER_SAVE_BUSY_KEY,
  saveFailedMessage,
  saveToOrderCenter,
  savedMessage,
  savingMessage,
} from "./orderCenterSave";

export interface SaveToOrderCenterOptions {
  records: AddressRecord[];
  parsing: boolean;
  calibrating: boolean;
  batchSenderId: string;
  sessionRef: MutableRefObject<string>;
  setMessage: (message: string) => void;
  // Empties the workbench once its records are in the order center.
  clearAfterSave: () => void;
  refreshHistory?: () => void;
}

export interface SaveToOrderCenter {
  saving: boolean;
  // The last word of the save for the workbench's own notice.
  feedback: string;
  // True when the records were saved or there were none; false when it did not save.
  save: () => Promise<boolean>;
}

export function useSaveToOrderCenter(options: SaveToOrderCenterOptions): SaveToOrderCenter {
  const [saving, setSaving] = useState(false);
  const [feedback, setFeedback] = useState("");
  useBusyKey(ORDER_CENTER_SAVE_BUSY_KEY, saving);
  const latest = useRef(options);
  latest.current = options;
  // A second click in the same render must not start a second save.
  const running = useRef(false);

  const save = useCallback(async (): Promise<boolean> => {
    const o = latest.current;
    if (running.current || o.parsing || o.calibrating) return false;
    const records = o.records;
    if (records.length === 0) return true;
    running.current = true;
    setSaving(true);
    setFeedback(savingMessage(records.length));
    const say = (text: string) => {
      setFeedback(text);
      latest.current.setMessage(text);
    };
    try {
      const origin = await invokeCommand("team_current_origin");
      const operator = typeof origin?.operatorId === "string" ? origin.operatorId : "";
      // One session per workbench content, so a repeated save finds the batch it made.
      if (!o.sessionRef.current) o.sessionRef.current = newId();
      const batchId = await saveToOrderCenter(records, {
        senderId: o.batchSenderId,
        operator,
        sessionId: o.sessionRef.current,
      });
      latest.current.clearAfterSave();
      latest.current.refreshHistory?.();
      say(savedMessage(records.length, batchId));
      return true;
    } catch (error) {
      say(saveFailedMessage(describeError(error)));
      return false;
    } finally {
      running.current = false;
      setSaving(false);
    }
  }, []);

  return { saving, feedback, save };
}
