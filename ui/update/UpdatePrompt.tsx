// The dialog that offers a new version found by a check: skip it, later, or install now. Closing
// it any other way counts as later.

import { Download, ShieldCheck } from "lucide-react";
import { formatByteSize } from "../lib/format";
import { Modal } from "../lib/Modal";
import { currentVersionText, newVersionText, releaseNoteParagraphs, type AppUpdateState } from "./updateState";
import "./update.css";

export interface UpdatePromptProps {
  open: boolean;
  state: AppUpdateState | null;
  onSkip: () => void;
  onLater: () => void;
  onInstall: () => void;
}

export function UpdatePrompt({ open, state, onSkip, onLater, onInstall }: UpdatePromptProps) {
  const next = newVersionText(state);
  const size = state?.totalBytes ?? 0;
  return (
    <Modal open={open} title="" label="发现新版本" wide onClose={onLater}>
      <div className="update-prompt">
        <header className="update-prompt-head">
          <span className="update-mark" aria-hidden="true">
            砚舟
          </span>
          <div>
            <p className="update-prompt-lead">已准备好安装砚舟·寄单匣的重要更新</p>
            <p className="update-prompt-versions">
              当前版本 <strong>{currentVersionText(state)}</strong>，新版本 <strong>{next}</strong>
            </p>
          </div>
        </header>
        <section className="update-release-card">
          <h3>砚舟·寄单匣 {next}</h3>
          <ReleaseNotes notes={state?.releaseNotes ?? ""} />
        </section>
        <ul className="update-facts">
          {size > 0 && <li>安装包大小：{formatByteSize(size)}</li>}
          <li>
            <ShieldCheck size={16} aria-hidden="true" />
            安装前将通过更新签名、SHA-256 和文件大小三重校验
          </li>
        </ul>
        <div className="update-prompt-actions">
          <button type="button" className="secondary-button" onClick={onSkip}>
            跳过此版本
          </button>
          <span className="update-actions-spacer" />
          <button type="button" className="secondary-button" onClick={onLater}>
            稍后
          </button>
          <button type="button" className="primary-button" onClick={onInstall}>
            <Download size={16} aria-hidden="true" />
            现在更新
          </button>
        </div>
      </div>
    </Modal>
  );
}

export function ReleaseNotes({ notes }: { notes: string }) {
  return (
    <div className="update-release-notes">
      {releaseNoteParagraphs(notes).map((line, index) => (
        <p key={index}>{line}</p>
      ))}
    </div>
  );
}
