// The parser page's line about automatic capture: the session's state and counts, the way to the
// overlay and to the problems, the failed captures of a review, and the records and copies the
// overlay asked to see.

import { useWindowCaptureController } from "../capture/AutoCaptureSection";
import type { Capture } from "../capture/auto_capture";
import { formatDateTime } from "../lib/format";
import { localTimezoneOffset } from "./parseRun";
import type { Workbench } from "./useWorkbench";

const STATUS_TEXT: Record<string, string> = { running: "运行中", paused: "暂停", stopped: "已停止" };

// Puts a capture's text into the message box as if read from the clipboard, under its own batch.
export function showCaptureText(
  workbench: Pick<Workbench, "records">,
  capture: Pick<Capture, "id" | "capturedAt" | "text">,
): void {
  workbench.records.setSource(capture.text);
  workbench.records.setImportContext({
    batchId: capture.id,
    importedAtMs: capture.capturedAt,
    timezoneOffsetMinutes: localTimezoneOffset(capture.capturedAt),
    inputMethod: "clipboard_button",
    sourceBatchId: null,
  });
}

export function AutoCaptureBar({ workbench }: { workbench: Pick<Workbench, "records" | "view" | "run"> }) {
  const capture = useWindowCaptureController();
  const view = workbench.view.captureView;
  const reviewing = workbench.view.reviewIds !== null;
  const failed = capture?.failedCaptures ?? [];
  const active = capture !== null && (capture.status !== "stopped" || capture.captures.length > 0 || failed.length > 0);
  if (!active && !view) return null;
  const present = new Set(workbench.records.records.map((record) => record.id));
  const state = active ? capture.overlayState() : null;
  return (
    <section className="auto-capture-bar" aria-label="自动采集">
      {capture && state && (
        <div className="auto-capture-line">
          <span>
            自动采集：{STATUS_TEXT[capture.status]} · 排队 {state.queueCount} · 待处理 {state.reviewCount} · 失败{" "}
            {state.failedCount}
          </span>
          <button type="button" className="secondary-button" onClick={() => capture.setShowOverlay(true)}>
            显示悬浮窗
          </button>
          <button type="button" className="secondary-button" onClick={() => void capture.review()}>
            处理问题
          </button>
          {reviewing && (
            <button type="button" className="secondary-button" onClick={workbench.view.showAllRecords}>
              显示全部记录
            </button>
          )}
        </div>
      )}
      {capture &&
        reviewing &&
        failed.map((entry) => (
          <div key={entry.id} className="auto-capture-line failed-capture">
            <span>失败采集 · {formatDateTime(entry.capturedAt)}</span>
            {workbench.run.pendingCaptureIds.includes(entry.id) ? (
              <button
                type="button"
                className="secondary-button"
                onClick={() => void workbench.run.retryAutoSave(entry.id)}
              >
                重试保存历史（不重复追加）
              </button>
            ) : (
              <button type="button" className="secondary-button" onClick={() => showCaptureText(workbench, entry)}>
                查看失败原文
              </button>
            )}
            <button type="button" className="secondary-button" onClick={() => capture.resolveFailure(entry.id)}>
              确认已人工处理
            </button>
          </div>
        ))}
      {view && (
        <div className="auto-capture-view">
          <div className="auto-capture-line">
            <strong>
              {view.title} · {view.ids.filter((id) => present.has(id)).length} 条记录
            </strong>
            <button type="button" className="secondary-button" onClick={workbench.view.showAllRecords}>
              返回全部记录
            </button>
          </div>
          <details>
            <summary>查看对应采集原文／排队记录（{view.captures.length} 次）</summary>
            <ol>
              {view.captures.map((entry) => (
                <li key={entry.id}>
                  <span>{formatDateTime(entry.capturedAt)}</span> <span>{entry.error || "采集原文"}</span>
                  <pre>{entry.text}</pre>
                </li>
              ))}
            </ol>
          </details>
        </div>
      )}
    </section>
  );
}
