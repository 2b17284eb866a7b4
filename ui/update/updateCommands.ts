// The update commands of the back end. Outside the desktop application (a plain browser preview)
// reading the state gives null and every action fails with a sentence naming what cannot be done.

import { createChannel, invokeCommand, isDesktopShell } from "../lib/bridge";
import type { AppUpdateState } from "./updateState";

function outsideShell(text: string): Promise<never> {
  return Promise.reject(new Error(text));
}

export function readUpdateState(): Promise<AppUpdateState | null> {
  if (!isDesktopShell()) return Promise.resolve(null);
  return invokeCommand("get_app_update_state");
}

export function checkAppUpdate(background: boolean): Promise<AppUpdateState> {
  if (!isDesktopShell()) return outsideShell("请在桌面应用中检查更新。");
  return invokeCommand("check_app_update", { background });
}

export function skipAppUpdateVersion(): Promise<AppUpdateState> {
  if (!isDesktopShell()) return outsideShell("请在桌面应用中跳过此版本。");
  return invokeCommand("skip_app_update_version");
}

export function cancelAppUpdateDownload(): Promise<AppUpdateState> {
  if (!isDesktopShell()) return outsideShell("请在桌面应用中取消更新下载。");
  return invokeCommand("cancel_app_update_download");
}

// Resolves only if the application did not restart into the new version right away.
export function installAppUpdate(onEvent: (message: unknown) => void): Promise<null> {
  if (!isDesktopShell()) return outsideShell("预览模式不能安装软件更新。");
  return invokeCommand("install_app_update", { onEvent: createChannel(onEvent) });
}
