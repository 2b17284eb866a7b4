// The update part of the settings section 关于与更新: versions, the reachability of the control
// center, the offer of a new version, a running download, a failure, and the check button.

import { useState } from "react";
import { Download, RefreshCw, ShieldCheck, X } from "lucide-react";
import { formatByteSize } from "../lib/format";
import { UpdateProgressBar } from "./UpdateProgressBar";
import { ReleaseNotes } from "./UpdatePrompt";
import {
  currentVersionText,
  downloadedText,
  newVersionText,
  statusWithPercent,
  type AppUpdateState,
  type UpdateActivity,
} from "./updateState";
import "./update.css";

export interface UpdatePanelProps {
  state: AppUpdateState | null;
  activity: UpdateActivity;
  checking: boolean;
  controlCenterReachable: boolean;
  onCheck: () => void;
  onInstall: () => void;
  onCancel: () => void;
  onSkip: () => void;
}

function failureText(state: AppUpdateState | null, activity: UpdateActivity): string {
  return activity.status || state?.error || state?.status || "更新失败。";
}

export function UpdatePanel(props: UpdatePanelProps) {
  const { state, activity, checking } = props;
  // Set by 稍后; every check started here clears it.
  const [dismissed, setDismissed] = useState(false);
  const phase = state?.phase ?? "";
  const running = activity.active && !activity.failed;
  const failure = activity.failed || phase === "failed";
  const offer = phase === "available" && state?.canInstall === true && !dismissed;
  const skippable = phase === "available" || phase === "interrupted";
  const current = state?.currentVersion || state?.displayVersion || "";

  const checkAgain = () => {
    setDismissed(false);
    props.onCheck();
  };

  return (
    <div className="update-panel">
      <dl className="settings-facts">
        <dt>当前版本</dt>
        <dd>{currentVersionText(state)}</dd>
        <dt>控制中心</dt>
        <dd>{props.controlCenterReachable ? "正常" : "暂不可连接"}</dd>
        {state?.targetVersion ? (
          <>
            <dt>最新版本</dt>
            <dd>
              {state.targetVersion || state.targetDisplayVersion}
              {state.targetBuildNumber !== 0 && `（构建 ${state.targetBuildNumber}）`}
            </dd>
          </>
        ) : null}
      </dl>

      {checking && <p className="update-status-line">正在连接控制中心并检查更新…</p>}
      {!checking && phase === "noUpdate" && <p className="update-status-line">当前已是最新版本：{current}</p>}

      {!checking && offer && !running && (
        <section className="update-offer" aria-label="新版本">
          <p>
            发现新版本 <strong>{newVersionText(state)}</strong>
          </p>
          <ReleaseNotes notes={state?.releaseNotes ?? ""} />
          <p className="settings-hint">安装包大小：{formatByteSize(state?.totalBytes)}</p>
          <div className="settings-actions">
            <button type="button" className="primary-button" onClick={props.onInstall}>
              <Download size={16} aria-hidden="true" />
              现在更新
            </button>
            <button type="button" className="secondary-button" disabled={!skippable} onClick={props.onSkip}>
              跳过此版本
            </button>
            <button type="button" className="secondary-button" onClick={() => setDismissed(true)}>
              稍后
            </button>
          </div>
        </section>
      )}

      {running && (
        <section className="update-running" aria-label="更新进度">
          <UpdateProgressBar progress={activity.progress} />
          <p className="update-status-line">{statusWithPercent(activity)}</p>
          <p className="settings-hint">{downloadedText(activity)}</p>
          {activity.canCancel && (
            <button type="button" className="secondary-button" onClick={props.onCancel}>
              <X size={16} aria-hidden="true" />
              取消下载
            </button>
          )}
        </section>
      )}

      {failure && (
        <div className="update-failure" role="alert">
          <p>{failureText(state, activity)}</p>
          {state?.canInstall ? (
            <button type="button" className="primary-button" onClick={props.onInstall}>
              <Download size={16} aria-hidden="true" />
              重新下载
            </button>
          ) : (
            <button type="button" className="primary-button" onClick={checkAgain}>
              <RefreshCw size={16} aria-hidden="true" />
              重新检查
            </button>
          )}
        </div>
      )}

      {phase === "verified" && !running && (
        <p className="update-verified">
          <ShieldCheck size={16} aria-hidden="true" />
          签名和 SHA-256 校验通过。
        </p>
      )}

      <div className="settings-actions">
        <button type="button" className="secondary-button" disabled={checking || running} onClick={checkAgain}>
          <RefreshCw size={16} aria-hidden="true" />
          检查更新
        </button>
      </div>
      <small className="settings-hint">
        自动更新只从控制中心通过 HTTPS 下载；安装前会校验更新签名、文件大小和 SHA-256，地址历史、工作台、仓库、价格和账号状态都不会被删除。
      </small>
    </div>
  );
}
