// The auto-capture controller inside the main window: it listens for the monitor's captures and
// the overlays' actions, follows the workbench, holds the Web Lock while a session has work, and
// installs the copy hook while capture is not stopped.

import { useEffect, useReducer, useRef, useState } from "react";
import { emitEventTo, invokeCommand, listenEvent } from "../lib/bridge";
import type { CommandName } from "../lib/commands";
import { newId } from "../lib/ids";
import {
  CAPTURE_LOCK,
  CaptureController,
  CLIPBOARD_EVENT,
  MONITOR_ERROR_EVENT,
  OVERLAY_ACTIONS,
  type Capture,
  type CaptureActions,
  type CaptureWorkbench,
} from "./auto_capture";
import { playFeedback, unlockAudio } from "./auto_capture_audio";
import { loadAutoCaptureSettings, storeAutoCaptureSettings } from "./auto_capture_settings";
import { captureEventName } from "./captureShared";
import { useCopyHook } from "./copy_hook";

export const LISTEN_FAILED_MESSAGE = "自动采集事件初始化失败，请重启软件后重试。";

export interface CaptureControllerOptions {
  desktop: boolean;
  workbench: CaptureWorkbench;
  actions: CaptureActions;
}

export function useCaptureController({ desktop, workbench, actions }: CaptureControllerOptions): CaptureController {
  const latest = useRef({ workbench, actions });
  latest.current = { workbench, actions };
  const [controller] = useState(
    () =>
      new CaptureController(
        loadAutoCaptureSettings(),
        () => latest.current.workbench,
        {
          process: (capture) => latest.current.actions.process(capture),
          onSender: (customer) => latest.current.actions.onSender(customer),
          onMessage: (text) => latest.current.actions.onMessage(text),
          onEdit: (ids, field, value) => latest.current.actions.onEdit(ids, field, value),
          onRegionPatch: (ids, payload) => latest.current.actions.onRegionPatch(ids, payload),
          onUndo: () => latest.current.actions.onUndo(),
          onRedo: () => latest.current.actions.onRedo(),
          onReview: (ids, failed) => latest.current.actions.onReview(ids, failed),
          onBrowse: (ids, captures, title) => latest.current.actions.onBrowse(ids, captures, title),
          setSmartSender: (on) => latest.current.actions.setSmartSender(on),
        },
        {
          invoke: (name, args) => invokeCommand(name as CommandName, args as never),
          emitTo: emitEventTo,
          newId,
          play: playFeedback,
          unlockAudio,
          storeSettings: storeAutoCaptureSettings,
        },
      ),
  );
  const [, rerender] = useReducer((n: number) => n + 1, 0);
  useEffect(() => controller.subscribe(rerender), [controller]);

  const [listening, setListening] = useState(false);
  useEffect(() => {
    if (!desktop) return undefined;
    let removers: Array<() => void> = [];
    try {
      removers = [
        listenEvent<Capture>(CLIPBOARD_EVENT, (capture) => controller.receiveCapture(capture)),
        listenEvent<Capture>(MONITOR_ERROR_EVENT, (capture) => controller.receiveMonitorError(capture)),
        ...OVERLAY_ACTIONS.map((action) =>
          listenEvent<unknown>(captureEventName(action), (payload) => controller.handleAction(action, payload)),
        ),
      ];
    } catch {
      latest.current.actions.onMessage(LISTEN_FAILED_MESSAGE);
      for (const remove of removers) remove();
      return undefined;
    }
    controller.listenersReady = true;
    setListening(true);
    return () => {
      controller.listenersReady = false;
      setListening(false);
      for (const remove of removers) remove();
    };
  }, [desktop, controller]);

  // A session that was running when the interface last closed starts again once all is ready.
  const restarted = useRef(false);
  useEffect(() => {
    if (!listening || !workbench.ready || restarted.current) return;
    restarted.current = true;
    if (controller.settings.engineRunning && controller.status === "stopped") void controller.start();
  }, [listening, workbench.ready, controller]);

  const status = controller.status;
  useEffect(() => {
    void controller.drain();
  }, [controller, workbench.busy, workbench.ready, status]);

  useEffect(() => {
    controller.publish();
  }, [controller, workbench.records, workbench.customers, workbench.batchSender, workbench.smartSender]);

  // Only a change of the batch customer is sent; the monitor gets the first one when it starts.
  const senderId = workbench.batchSender?.id ?? "";
  const lastSender = useRef<string | null>(null);
  useEffect(() => {
    if (!listening) {
      lastSender.current = null;
      return;
    }
    const previous = lastSender.current;
    lastSender.current = senderId;
    if (previous !== null && previous !== senderId) controller.senderChanged(latest.current.workbench.batchSender);
  }, [controller, senderId, listening]);

  // The lock keeps the window from being put to sleep while the session has work.
  const sessionId = controller.sessionId;
  const outcomes = controller.outcomes.length;
  const unfinished = controller.unfinished;
  useEffect(() => {
    const active = (sessionId !== "" && status !== "stopped") || unfinished > 0;
    const locks = typeof navigator !== "undefined" ? navigator.locks : undefined;
    if (!active || !locks) return undefined;
    let release: () => void = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    locks.request(CAPTURE_LOCK, () => held).catch(() => undefined);
    return () => release();
  }, [sessionId, status, outcomes, unfinished]);

  useCopyHook(status !== "stopped", actions.onMessage);
  return controller;
}
