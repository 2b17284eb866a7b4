// The unsaved-workbench guard: actions that would leave the workbench (closing the window,
// restoring a formal batch into it) go through request(). With records it asks first, in the
// dialog "未保存的工作台": save to the order center, discard, or cancel. Inside the desktop
// application it also holds the main window's close request: the shell sends the request to the
// page while the page has registered for it, and the window closes only when the guard lets it.
// In a plain browser, leaving the page with records asks for the browser's confirmation.

import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { isDesktopShell } from "../lib/desktopShell";
import { errorText } from "../lib/errors";
import { Modal } from "../lib/Modal";
import { closeWindow, destroyWindow, holdCloseRequests } from "./windowClose";
import "./closeGuard.css";

export const BUSY_MESSAGE = "当前操作尚未完成，请稍候再继续。";
export const UNSAVED_TITLE = "未保存的工作台";

type Action = () => unknown;

export interface CloseGuardOptions {
  // Records in the workbench.
  count: number;
  // A parse, a calibration, a save to the order center, an export or a team operation runs.
  busy: boolean;
  save: () => Promise<boolean>;
  discard: () => unknown;
  setMessage: (message: string) => void;
  desktop?: boolean;
}

export interface CloseGuard {
  request: (action: Action) => void;
  pending: boolean;
  dialogOpen: boolean;
  dialog: ReactNode;
}

export function useCloseGuard(options: CloseGuardOptions): CloseGuard {
  const desktop = options.desktop ?? isDesktopShell();
  const latest = useRef(options);
  latest.current = options;
  const pendingAction = useRef<Action | null>(null);
  const [pending, setPending] = useState(false);
  const working = useRef(false);
  const [busyChoosing, setBusyChoosing] = useState(false);
  // Set just before the guard closes the window itself, so that close passes.
  const closeApproved = useRef(false);

  const run = useCallback(async (action: Action) => {
    try {
      await action();
    } catch (error) {
      latest.current.setMessage(errorText(error));
    }
  }, []);

  const request = useCallback(
    (action: Action) => {
      if (pendingAction.current) return;
      const o = latest.current;
      if (o.busy) {
        o.setMessage(BUSY_MESSAGE);
        return;
      }
      if (o.count === 0) {
        void run(action);
        return;
      }
      pendingAction.current = action;
      setPending(true);
    },
    [run],
  );

  const cancel = useCallback(() => {
    if (working.current) return;
    pendingAction.current = null;
    setPending(false);
  }, []);

  const choose = useCallback(
    async (choice: "save" | "discard") => {
      if (working.current || !pendingAction.current) return;
      working.current = true;
      setBusyChoosing(true);
      try {
        // A failed save has said why already; the dialog stays for another choice.
        if (choice === "save" && !(await latest.current.save())) return;
        if (choice === "discard") await latest.current.discard();
      } catch (error) {
        latest.current.setMessage(errorText(error));
        return;
      } finally {
        working.current = false;
        setBusyChoosing(false);
      }
      const action = pendingAction.current;
      pendingAction.current = null;
      setPending(false);
      if (action) await run(action);
    },
    [run],
  );

  useEffect(() => {
    if (!desktop) return undefined;
    const destroy = () => {
      destroyWindow().catch((error: unknown) => latest.current.setMessage(errorText(error)));
    };
    const closeApprovedWindow = async () => {
      closeApproved.current = true;
      try {
        await closeWindow();
      } catch (error) {
        closeApproved.current = false;
        throw error;
      }
    };
    return holdCloseRequests(
      () => {
        const o = latest.current;
        if (closeApproved.current || (o.count === 0 && !o.busy && !pendingAction.current)) {
          destroy();
          return;
        }
        request(closeApprovedWindow);
      },
      (error: unknown) => latest.current.setMessage(`无法注册关闭保护：${errorText(error)}`),
    );
  }, [desktop, request]);

  const hasRecords = options.count > 0;
  useEffect(() => {
    if (desktop || !hasRecords) return undefined;
    const confirmLeaving = (event: BeforeUnloadEvent) => {
      event.preventDefault();
      event.returnValue = "";
    };
    window.addEventListener("beforeunload", confirmLeaving);
    return () => window.removeEventListener("beforeunload", confirmLeaving);
  }, [desktop, hasRecords]);

  const dialog = (
    <Modal open={pending} title={UNSAVED_TITLE} onClose={cancel}>
      <p className="close-guard-text">{`当前有 ${options.count} 条地址尚未保存到订单中心，确定退出软件吗？`}</p>
      <div className="close-guard-actions">
        <button type="button" className="secondary-button" disabled={busyChoosing} onClick={cancel}>
          取消
        </button>
        <button
          type="button"
          className="secondary-button"
          disabled={busyChoosing}
          onClick={() => void choose("discard")}
        >
          放弃并退出
        </button>
        <button type="button" className="primary-button" disabled={busyChoosing} onClick={() => void choose("save")}>
          保存到订单中心并退出
        </button>
      </div>
    </Modal>
  );

  return { request, pending, dialogOpen: pending, dialog };
}
