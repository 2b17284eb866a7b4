// The settings section 自动识别: the copy-trigger conditions, the parse mode, the overlay switch,
// sound and feedback per outcome, and what the overlays show.

import { createContext, useCallback, useContext, useState, useSyncExternalStore } from "react";
import { feedbackFor, type CaptureController } from "./auto_capture";
import { playFeedback, unlockAudio } from "./auto_capture_audio";
import {
  CHOICE_LABELS,
  ERROR_TONE_NAMES,
  FEEDBACK_KINDS,
  OVERLAY_FIELDS,
  SUCCESS_TONE_NAMES,
  type AutoCaptureSettings,
  type FeedbackChoice,
  type OutcomeKind,
  type ParseMode,
  type RequiredField,
} from "./auto_capture_settings";

export const TONE_PREVIEW_FAILED = "音频无法播放，请再次点击试听并检查系统音量。";
export const VOICE_PREVIEW_FAILED = "语音无法播放，请检查系统中文语音；也可选择普通音效。";

// The main window's controller, for the views away from the root.
export const CaptureControllerContext = createContext<CaptureController | null>(null);

export function useWindowCaptureController(): CaptureController | null {
  return useContext(CaptureControllerContext);
}

export interface CaptureSwitches {
  autoClipboard: boolean;
  showOverlay: boolean;
}

// The controller's two switches as they are now, whoever turned them: the context only hands over
// the controller itself, which stays the same object. A view re-renders when a switch flips, not
// on every capture.
export function useCaptureSwitches(controller: CaptureController | null): CaptureSwitches | null {
  const subscribe = useCallback(
    (listener: () => void) => {
      if (!controller) return () => {};
      const unsubscribe = controller.subscribe(listener);
      return () => void unsubscribe();
    },
    [controller],
  );
  const key = useSyncExternalStore(subscribe, () =>
    controller ? `${Number(controller.settings.autoClipboard)}${Number(controller.settings.showOverlay)}` : "",
  );
  return controller ? { autoClipboard: key[0] === "1", showOverlay: key[1] === "1" } : null;
}

const REQUIRED_LABELS: Array<[RequiredField, string]> = [
  ["phone", "电话"],
  ["address", "地址"],
  ["recipient", "收件人"],
  ["spec", "规格"],
];

const MODE_LABELS: Array<[ParseMode, string]> = [
  ["auto", "智能选择（单地址本地 / 多地址 AI）"],
  ["local", "本地识别（始终不调用 AI）"],
  ["ai", "AI 识别"],
];

function choiceLabel(kind: (typeof FEEDBACK_KINDS)[number], choice: FeedbackChoice): string {
  return choice === "voice" ? kind.voiceLabel : CHOICE_LABELS[choice];
}

export interface AutoCaptureSettingsCardProps {
  settings: AutoCaptureSettings;
  onSettings: (next: AutoCaptureSettings) => void;
}

// Previews play even with the sound switched off; a volume of 0 still silences them.
async function preview(
  settings: AutoCaptureSettings,
  kind: OutcomeKind | null,
  tone: { success: boolean; index: number } | null,
) {
  const item = kind
    ? feedbackFor({ ...settings, sound: true, volume: 1 }, kind, 2)
    : tone && { kind: "tone" as const, success: tone.success, index: tone.index };
  if (!item || settings.volume === 0) return;
  await unlockAudio().catch(() => undefined);
  await playFeedback(item, settings.volume);
}

export function AutoCaptureSettingsCard({ settings, onSettings }: AutoCaptureSettingsCardProps) {
  const [status, setStatus] = useState("");
  const change = (patch: Partial<AutoCaptureSettings>) => onSettings({ ...settings, ...patch });
  const play = (kind: OutcomeKind | null, tone: { success: boolean; index: number } | null) => {
    setStatus("");
    const voice = kind !== null && settings.feedback[kind] === "voice";
    preview(settings, kind, tone).catch(() => setStatus(voice ? VOICE_PREVIEW_FAILED : TONE_PREVIEW_FAILED));
  };
  return (
    <>
      <section className="settings-card" aria-label="复制触发条件">
        <h3>复制触发条件</h3>
        <p className="settings-card-lead">只识别同时满足所选条件的复制内容，不符合时静默忽略。</p>
        <div className="settings-token-row">
          {REQUIRED_LABELS.map(([key, label]) => (
            <label key={key} className="settings-check">
              <input
                type="checkbox"
                checked={settings.requiredFields[key]}
                onChange={(event) =>
                  change({ requiredFields: { ...settings.requiredFields, [key]: event.target.checked } })
                }
              />
              {label}
            </label>
          ))}
        </div>
        <small className="settings-hint">
          默认勾选电话、地址、收件人。规格为可选条件；全部取消则每次复制都处理。该规则只影响自动采集，不影响手动识别。
        </small>
      </section>
      <section className="settings-card" aria-label="自动识别 · 自动采集助手">
        <h3>自动识别 · 自动采集助手</h3>
        <p className="settings-card-lead">
          原生监听系统复制序号，固定 40ms 检查；旧刷新间隔已退役。只处理开启之后的新复制，完全本地。
        </p>
        <div className="settings-grid">
          <label className="settings-field">
            <span>自动采集识别模式</span>
            <select
              aria-label="自动采集识别模式"
              value={settings.parseMode}
              onChange={(event) => change({ parseMode: event.target.value as ParseMode })}
            >
              {MODE_LABELS.map(([mode, label]) => (
                <option key={mode} value={mode}>
                  {label}
                </option>
              ))}
            </select>
            <small className="settings-hint">只影响之后新捕获的内容。</small>
          </label>
        </div>
        <small className="settings-hint">
          暂停后不采集新内容，已入队内容保留；停止后完成已入队任务。剪贴板不是历史队列，两次原生检查之间被覆盖的内容无法恢复。
        </small>
        <label className="settings-check">
          <input
            type="checkbox"
            checked={settings.showOverlay}
            onChange={(event) => change({ showOverlay: event.target.checked, showStats: event.target.checked })}
          />
          浮窗模式（开启后同时启动剪贴板监听，并显示采集助手与数据统计两个浮窗）
        </label>
        <label className="settings-check">
          <input
            type="checkbox"
            checked={settings.sound}
            onChange={(event) => change({ sound: event.target.checked })}
          />
          播放声音
        </label>
        <label className="settings-field">
          <span>音量 {Math.round(settings.volume * 100)}%</span>
          <input
            type="range"
            aria-label="音量"
            min={0}
            max={1}
            step={0.05}
            value={settings.volume}
            onChange={(event) => change({ volume: Number(event.target.value) })}
          />
        </label>
        <div className="settings-grid">
          {(
            [
              ["成功音效", true, SUCCESS_TONE_NAMES, settings.successSound, "successSound"],
              ["错误音效", false, ERROR_TONE_NAMES, settings.errorSound, "errorSound"],
            ] as const
          ).map(([label, success, names, index, key]) => (
            <div key={key} className="settings-field">
              <span>{label}</span>
              <div className="settings-directory-row">
                <select
                  aria-label={label}
                  value={index}
                  onChange={(event) => {
                    const chosen = Number(event.target.value);
                    change({ [key]: chosen });
                    play(null, { success, index: chosen });
                  }}
                >
                  {names.map((name, i) => (
                    <option key={name} value={i}>
                      {name}
                    </option>
                  ))}
                </select>
                <button type="button" className="secondary-button" onClick={() => play(null, { success, index })}>
                  试听
                </button>
              </div>
            </div>
          ))}
        </div>
        <h4>识别反馈音效</h4>
        <div className="settings-grid">
          {FEEDBACK_KINDS.map((kind) => (
            <div key={kind.kind} className="settings-field">
              <span>{kind.label}</span>
              <div className="settings-directory-row">
                <select
                  aria-label={kind.label}
                  value={settings.feedback[kind.kind]}
                  onChange={(event) =>
                    change({ feedback: { ...settings.feedback, [kind.kind]: event.target.value as FeedbackChoice } })
                  }
                >
                  {kind.choices.map((choice) => (
                    <option key={choice} value={choice}>
                      {choiceLabel(kind, choice)}
                    </option>
                  ))}
                </select>
                <button type="button" className="secondary-button" onClick={() => play(kind.kind, null)}>
                  试听
                </button>
              </div>
            </div>
          ))}
        </div>
        <h4>悬浮窗显示内容</h4>
        <div className="settings-token-row">
          {OVERLAY_FIELDS.map(({ key, label }) => (
            <label key={key} className="settings-check">
              <input
                type="checkbox"
                checked={settings.fields[key]}
                onChange={(event) => change({ fields: { ...settings.fields, [key]: event.target.checked } })}
              />
              {label}
            </label>
          ))}
        </div>
        {status && <p className="settings-status">{status}</p>}
      </section>
    </>
  );
}

// The section as the settings page shows it: the window's controller's settings.
export function AutoCaptureSection() {
  const controller = useWindowCaptureController();
  const [, rerender] = useState(0);
  if (!controller) return null;
  return (
    <AutoCaptureSettingsCard
      settings={controller.settings}
      onSettings={(next) => {
        controller.setSettings(next);
        rerender((n) => n + 1);
      }}
    />
  );
}
