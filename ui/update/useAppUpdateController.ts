// The root's hold on the self-update: the last known update state, the progress of an installation
// started from this window, a silent check 5 s after start, and the actions check, install, cancel
// and skip. Answers that arrive after the view was removed change nothing.

import { createContext, useCallback, useEffect, useRef, useState } from "react";
import { errorText } from "../lib/errors";
import {
  cancelAppUpdateDownload,
  checkAppUpdate,
  installAppUpdate,
  readUpdateState,
  skipAppUpdateVersion,
} from "./updateCommands";
import {
  applyUpdateEvent,
  BACKGROUND_CHECK_DELAY_MS,
  CANCEL_MARKER,
  failedActivity,
  IDLE_ACTIVITY,
  onDemandCheckOutcome,
  startingActivity,
  type AppUpdateState,
  type UpdateActivity,
} from "./updateState";

export interface AppUpdateControllerOptions {
  // True inside the desktop application.
  enabled: boolean;
  onMessage: (message: string) => void;
  // Awaited before an installation starts (the root saves the workbench here).
  onBeforeInstall: () => Promise<void>;
}

export interface AppUpdateController {
  state: AppUpdateState | null;
  activity: UpdateActivity;
  checking: boolean;
  promptVisible: boolean;
  setPromptVisible: (visible: boolean) => void;
  check: (background?: boolean) => Promise<void>;
  install: () => Promise<void>;
  cancel: () => Promise<void>;
  skip: () => Promise<void>;
}

// The window's controller, for the views that show it away from the root (the settings section).
export const AppUpdateContext = createContext<AppUpdateController | null>(null);

export function useAppUpdateController(options: AppUpdateControllerOptions): AppUpdateController {
  const { enabled } = options;
  const [state, setState] = useState<AppUpdateState | null>(null);
  const [activity, setActivity] = useState<UpdateActivity>(IDLE_ACTIVITY);
  const [checking, setChecking] = useState(false);
  const [promptVisible, setPromptVisible] = useState(false);

  const latest = useRef(options);
  latest.current = options;
  const stateRef = useRef(state);
  stateRef.current = state;
  const mounted = useRef(false);
  // The installation that blocks a second start, and the one whose events and answer still count:
  // a cancel frees the first at once, and one started after it makes the older one's late answer
  // meaningless for the activity.
  const runningInstall = useRef<number | null>(null);
  const latestInstall = useRef(0);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const adopt = useCallback((next: AppUpdateState | null) => {
    if (mounted.current && next) setState(next);
  }, []);

  const check = useCallback(
    async (background = false) => {
      const { enabled: desktop, onMessage } = latest.current;
      if (!desktop) {
        if (!background) onMessage("请在桌面应用中检查更新。");
        return;
      }
      setChecking(true);
      try {
        const next = await checkAppUpdate(background);
        if (!mounted.current) return;
        setState(next);
        if (background) {
          if (next.phase === "available") setPromptVisible(true);
          return;
        }
        const outcome = onDemandCheckOutcome(next);
        setPromptVisible(outcome.promptVisible);
        if (outcome.message !== null) onMessage(outcome.message);
      } catch (error) {
        if (!background && mounted.current) onMessage(errorText(error));
      } finally {
        if (mounted.current) setChecking(false);
      }
    },
    [],
  );

  useEffect(() => {
    if (!enabled) return undefined;
    readUpdateState().then(adopt, () => undefined);
    const timer = setTimeout(() => void check(true), BACKGROUND_CHECK_DELAY_MS);
    return () => clearTimeout(timer);
  }, [enabled, adopt, check]);

  const install = useCallback(async () => {
    if (runningInstall.current !== null) return;
    const id = ++latestInstall.current;
    runningInstall.current = id;
    const counts = () => mounted.current && latestInstall.current === id;
    setPromptVisible(false);
    setActivity(startingActivity(stateRef.current));
    try {
      await latest.current.onBeforeInstall();
      await installAppUpdate((message) => {
        if (counts()) setActivity((current) => applyUpdateEvent(current, message));
      });
    } catch (error) {
      const text = errorText(error);
      if (!mounted.current) return;
      if (text.includes(CANCEL_MARKER)) {
        if (counts()) setActivity(IDLE_ACTIVITY);
        latest.current.onMessage(text);
        readUpdateState().then(adopt, () => undefined);
      } else {
        if (counts()) setActivity((current) => failedActivity(current, text));
        latest.current.onMessage(text);
      }
    } finally {
      if (runningInstall.current === id) runningInstall.current = null;
    }
  }, [adopt]);

  const cancel = useCallback(async () => {
    setActivity((current) => ({ ...current, status: "正在取消更新下载…", canCancel: false }));
    try {
      const next = await cancelAppUpdateDownload();
      if (!mounted.current) return;
      setState(next);
      setActivity(IDLE_ACTIVITY);
      latest.current.onMessage(next.status || "已取消更新下载");
    } catch (error) {
      const text = errorText(error);
      if (!mounted.current) return;
      setActivity((current) => failedActivity(current, text));
      latest.current.onMessage(text);
    } finally {
      runningInstall.current = null;
    }
  }, []);

  const skip = useCallback(async () => {
    try {
      const next = await skipAppUpdateVersion();
      if (!mounted.current) return;
      setState(next);
      setPromptVisible(false);
      latest.current.onMessage(next.status || "已跳过此版本");
    } catch (error) {
      if (mounted.current) latest.current.onMessage(errorText(error));
    }
  }, []);

  return { state, activity, checking, promptVisible, setPromptVisible, check, install, cancel, skip };
}
