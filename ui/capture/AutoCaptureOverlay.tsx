// The view inside the two overlay windows: it renders the state the main window sends and turns
// every action into an event to the main window, which owns the session and the workbench. It
// calls no command; only its own window's resize and drag.

import { useEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from "react";
import { combined_detail, recognition_origin_badge, type AddressRecord } from "../records/address_record";
import type { OverlayState } from "./auto_capture";
import { OVERLAY_FIELDS, type OverlayField, type ParseMode, type RequiredField } from "./auto_capture_settings";
import { normalize_phone } from "./chat_text";
import { CustomerPicker } from "./CustomerPicker";
import { DivisionPicker } from "./division_picker";
import type { PickerLevel } from "./division_picker_model";
import { load_division_dataset } from "./division_dataset";
import { listenOverlayState, overlayKind, resizeOverlay, sendToMainWindow, startOverlayDrag } from "./overlayWindow";
import { assess_records } from "./quality_audit";
import { record_prefecture_code, record_province_code } from "./region_edits";
import { messageTone } from "../lib/messageTone";

export const SEND_FAILED = "主窗口通信失败，请打开主窗口。";
export const RESIZE_FAILED = "窗口尺寸调整失败，请重试。";
export const LISTEN_FAILED = "状态连接失败，请在主窗口重新开启。";
export const STOPPED_NOTE = "自动采集已停止；已入队任务继续保存。";
const FLASH_MS = 1800;

// The overlay audits the records it shows against the division dataset, so it renders once that
// has loaded.
export const prepareOverlayView = load_division_dataset;

export const OVERLAY_SIZES = {
  capture: { width: 440, expanded: 740 },
  stats: { width: 360, expanded: 480 },
} as const;
export const COLLAPSED_HEIGHT = 72;

type Kind = keyof typeof OVERLAY_SIZES;

const STATUS_TEXT: Record<string, string> = { running: "采集中", paused: "已暂停" };
const OUTCOME_TEXT: Record<string, string> = {
  success: "成功",
  needs_review: "待核对",
  duplicate: "重复",
  failed: "失败",
};
const MODE_CHOICES: Array<[ParseMode, string]> = [
  ["auto", "智能选择（单地址本地 / 多地址 AI）"],
  ["local", "本地识别（始终不调用 AI）"],
  ["ai", "AI 识别"],
];
const TRIGGER_CHOICES: Array<[RequiredField, string]> = [
  ["recipient", "姓名"],
  ["phone", "电话"],
  ["address", "地址"],
  ["spec", "规格"],
];
const REGION_LEVELS: Array<[PickerLevel, "province" | "city" | "district", string]> = [
  ["province", "province", "省"],
  ["prefecture", "city", "市"],
  ["county", "district", "区县"],
];
const COUNT_KEYS: OverlayField[] = ["captureCount", "successCount", "reviewCount", "recordCount", "totalQuantity"];
const FIELD_LABELS = Object.fromEntries(OVERLAY_FIELDS.map(({ key, label }) => [key, label])) as Record<
  OverlayField,
  string
>;

function statusText(status: string | undefined): string {
  return (status && STATUS_TEXT[status]) || "已停止";
}

export function senderLabel(state: OverlayState): string {
  const sender = state.senders.find((entry) => entry.id === state.senderId);
  const parts = sender ? [sender.customerAlias, sender.name].filter(Boolean) : [];
  return parts.length > 0 ? parts.join(" · ") : "未指定寄件人";
}

function normalForm(text: string): string {
  return text.normalize("NFKC").replace(/\s+/gu, "").toLowerCase();
}

// Records by recipient: name, phone and full address, in the order of their first records.
export function recipientGroups(records: readonly AddressRecord[]): AddressRecord[][] {
  const groups = new Map<string, AddressRecord[]>();
  for (const record of records) {
    const address = [
      record.province,
      record.city,
      record.district,
      combined_detail(record.township, record.detail_address),
    ].join("");
    const key = JSON.stringify([normalForm(record.recipient_name), normalize_phone(record.phone), normalForm(address)]);
    groups.set(key, [...(groups.get(key) ?? []), record]);
  }
  return [...groups.values()];
}

// Outside text composition and editable elements, Ctrl/Cmd+Z undoes and with Shift redoes.
function isEditable(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable || target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement)
    return true;
  if (!(target instanceof HTMLInputElement)) return false;
  return !["checkbox", "radio", "button", "submit", "range", "file"].includes(target.type);
}

function EditableField(props: { label: string; value: string; onCommit: (value: string) => void }) {
  const [draft, setDraft] = useState<string | null>(null);
  const commit = () => {
    if (draft !== null && draft !== props.value) props.onCommit(draft);
    setDraft(null);
  };
  return (
    <label className="overlay-field">
      <span>{props.label}</span>
      <input
        aria-label={props.label}
        value={draft ?? props.value}
        onFocus={() => setDraft(props.value)}
        onChange={(event) => setDraft(event.target.value)}
        onBlur={commit}
        onKeyDown={(event: ReactKeyboardEvent<HTMLInputElement>) => {
          if (event.key === "Enter" && !event.nativeEvent.isComposing) event.currentTarget.blur();
        }}
      />
    </label>
  );
}

function RecentResult({ state, send }: { state: OverlayState; send: (action: string, payload?: unknown) => void }) {
  const recent = state.recentResult;
  const groups = recipientGroups(state.recentRecords);
  const [selected, setSelected] = useState({ captureId: "", recordId: "" });
  const sameCapture = selected.captureId === (recent?.captureId ?? "");
  const index = Math.max(0, sameCapture ? groups.findIndex((g) => g.some((r) => r.id === selected.recordId)) : 0);
  const group = groups[index] ?? [];
  const first = group[0];
  const issues = [...new Set(assess_records(group).records.flatMap((r) => r.issues.map((issue) => issue.label)))];
  const choose = (next: number) =>
    setSelected({ captureId: recent?.captureId ?? "", recordId: groups[next]?.[0]?.id ?? "" });
  const edit = (ids: string[], field: string, value: string) =>
    send("edit", JSON.stringify({ captureId: recent?.captureId ?? "", ids, field, value }));
  const groupIds = group.map((r) => r.id);
  let title = "等待结果";
  if (recent?.status === "processing") title = "识别中";
  else if (first) title = `${issues.length > 0 ? "待核对 · " : ""}${recognition_origin_badge(first).label}`;
  const units = group.reduce((sum, r) => sum + (Number.isFinite(Number(r.quantity)) ? Number(r.quantity) : 0), 0);
  return (
    <section className="overlay-recent" aria-label="最近识别结果">
      <h4>
        最近识别结果 · 可编辑 <span className="overlay-badge">{title}</span>
      </h4>
      {recent && (
        <p className="overlay-summary">
          原文摘要 · {new Date(recent.capturedAt).toLocaleTimeString("zh-CN", { hour12: false })} {recent.textSummary}
        </p>
      )}
      {state.recentNotice && <p className="overlay-notice">{state.recentNotice}</p>}
      {groups.length > 1 && (
        <div className="overlay-pager" aria-label="收件地址翻页">
          <button type="button" disabled={index === 0} onClick={() => choose(index - 1)}>
            上一条
          </button>
          <span>
            {index + 1}/{groups.length}
          </span>
          <button type="button" disabled={index === groups.length - 1} onClick={() => choose(index + 1)}>
            下一条
          </button>
        </div>
      )}
      {first ? (
        <div className="overlay-grid">
          <EditableField
            label="收件人"
            value={first.recipient_name}
            onCommit={(v) => edit(groupIds, "recipient_name", v)}
          />
          <EditableField label="手机号" value={first.phone} onCommit={(v) => edit(groupIds, "phone", v)} />
          {REGION_LEVELS.map(([level, field, label]) => (
            <label key={level} className="overlay-field">
              <span>{label}</span>
              <DivisionPicker
                compact
                level={level}
                parentCode={
                  level === "prefecture"
                    ? record_province_code(first)
                    : level === "county"
                      ? record_prefecture_code(first)
                      : undefined
                }
                fallbackParentCode={level === "county" ? record_province_code(first) : undefined}
                currentCode={first[`${field}_code`]}
                currentName={first[field]}
                offerOtherDistrict={level === "county"}
                ariaLabel={label}
                onChoose={(selection) =>
                  send(
                    "region-edit",
                    JSON.stringify({ captureId: recent?.captureId ?? "", ids: groupIds, level, selection }),
                  )
                }
              />
            </label>
          ))}
          <EditableField
            label="详细地址"
            value={combined_detail(first.township, first.detail_address)}
            onCommit={(v) => edit(groupIds, "detail_address", v)}
          />
          <EditableField
            label="寄件人姓名"
            value={first.sender_name}
            onCommit={(v) => edit(groupIds, "sender_name", v)}
          />
          <EditableField
            label="寄件人手机号"
            value={first.sender_phone}
            onCommit={(v) => edit(groupIds, "sender_phone", v)}
          />
          <h5>
            商品明细（{group.length} 行 · {units} 件）
          </h5>
          {group.map((record, k) => (
            <div key={record.id} className="overlay-item">
              <span>
                商品 {k + 1}
                {group.length > 1 && "（一箱一行的数量保持独立）"}
              </span>
              <EditableField
                label="规格"
                value={record.spec_name}
                onCommit={(v) => edit([record.id], "spec_name", v)}
              />
              <EditableField label="数量" value={record.quantity} onCommit={(v) => edit([record.id], "quantity", v)} />
              <EditableField label="备注" value={record.remark} onCommit={(v) => edit([record.id], "remark", v)} />
            </div>
          ))}
          <p className={issues.length > 0 ? "overlay-failed" : undefined}>
            识别状态 / 问题：{issues.length > 0 ? issues.join("、") : "正常"}
          </p>
          <small>离开输入框或回车保存；只修改当前工作台，不改历史。</small>
        </div>
      ) : (
        <p className={recent && messageTone(recent.reason) === "error" ? "overlay-failed" : undefined}>
          {recent?.reason || "复制地址后，可在这里核对和编辑。"}
        </p>
      )}
      <div className="overlay-row">
        <button type="button" onClick={() => send("undo")}>
          撤销
        </button>
        <button type="button" onClick={() => send("redo")}>
          恢复
        </button>
      </div>
    </section>
  );
}

function CaptureBody({ state, send }: { state: OverlayState; send: (action: string, payload?: unknown) => void }) {
  const running = state.status === "running";
  const shown = state.settings.fields;
  return (
    <>
      <label className="overlay-row">
        自动采集{" "}
        <input
          type="checkbox"
          role="switch"
          aria-label="暂停 / 继续自动采集"
          title="只暂停或继续底层自动采集；浮窗模式与自动识别剪切板开关在主窗口"
          checked={running}
          onChange={() => send(running ? "pause" : "resume")}
        />
      </label>
      <label className="overlay-row">
        识别模式
        <select
          aria-label="识别模式"
          value={state.settings.parseMode}
          onChange={(event) => send("set-mode", event.target.value)}
        >
          {MODE_CHOICES.map(([mode, label]) => (
            <option key={mode} value={mode}>
              {label}
            </option>
          ))}
        </select>
      </label>
      <p className="overlay-hint">
        {running ? "正在监听新复制内容：" : "已暂停监听："}按复制触发条件识别，识别模式决定单地址走本地、多地址走 AI。
      </p>
      <fieldset className="overlay-triggers">
        <legend>复制触发条件</legend>
        {TRIGGER_CHOICES.map(([key, label]) => (
          <label key={key}>
            <input
              type="checkbox"
              checked={state.settings.requiredFields[key]}
              onChange={(event) => send("set-required-field", JSON.stringify({ key, checked: event.target.checked }))}
            />
            {label}
          </label>
        ))}
        <small>同时满足勾选项才识别；全部取消则不限制。修改对下次复制生效。</small>
      </fieldset>
      {shown.sender && (
        <label className="overlay-row">
          本批次所属客户
          <CustomerPicker
            compact
            ariaLabel="本批次所属客户"
            customers={state.senders}
            valueId={state.senderId}
            onChoose={(entry) => send("set-sender", entry.id)}
          />
        </label>
      )}
      <label className="overlay-row">
        智能寄件人
        <input
          type="checkbox"
          role="switch"
          aria-label="智能寄件人"
          checked={state.smartSender}
          onChange={() => send("set-smart-sender", state.smartSender ? "false" : "true")}
        />
      </label>
      <RecentResult key={state.recentResult?.captureId ?? ""} state={state} send={send} />
      {shown.status && (
        <p className={state.lastError ? "overlay-failed" : undefined}>
          最近异常：{state.lastError ? `⚠ ${state.lastError}` : "暂无异常"}
        </p>
      )}
      <button type="button" onClick={() => send("show-stats")}>
        显示数据与规格统计浮窗
      </button>
    </>
  );
}

function StatsBody({ state, send }: { state: OverlayState; send: (action: string, payload?: unknown) => void }) {
  const shown = state.settings.fields;
  return (
    <>
      <div className="overlay-counts">
        {COUNT_KEYS.filter((key) => shown[key]).map((key) => (
          <button key={key} type="button" onClick={() => send("browse", key)}>
            <span>{FIELD_LABELS[key]}</span>
            <strong>{state[key as keyof OverlayState] as number}</strong>
          </button>
        ))}
      </div>
      <p>
        排队/保存中 {state.queueCount} · 失败 {state.failedCount}
      </p>
      {shown.specSummary && (
        <section aria-label="规格统计">
          <h4>规格统计</h4>
          {state.specSummary.length === 0
            ? "尚无记录"
            : state.specSummary.map(([spec, quantity]) => (
                <button key={spec} type="button" onClick={() => send("browse", `spec:${spec}`)}>
                  <span>{spec}</span> <span>{quantity} 件</span>
                </button>
              ))}
        </section>
      )}
    </>
  );
}

export function AutoCaptureOverlay() {
  const kind: Kind = overlayKind();
  const [state, setState] = useState<OverlayState | null>(null);
  const [collapsed, setCollapsed] = useState(false);
  const [error, setError] = useState("");
  const [flash, setFlash] = useState(false);
  const lastCapture = useRef("");

  const send = (action: string, payload?: unknown) => {
    sendToMainWindow(action, payload).catch(() => setError(SEND_FAILED));
  };
  const sendRef = useRef(send);
  sendRef.current = send;

  useEffect(() => {
    let remove: () => void;
    try {
      remove = listenOverlayState((next) => {
        setState(next);
        setError("");
      });
    } catch {
      setError(LISTEN_FAILED);
      return undefined;
    }
    sendRef.current("ready");
    return remove;
  }, []);

  useEffect(() => {
    const id = state?.lastOutcome?.captureId ?? "";
    if (!id || id === lastCapture.current) return undefined;
    lastCapture.current = id;
    setFlash(true);
    const timer = setTimeout(() => setFlash(false), FLASH_MS);
    return () => clearTimeout(timer);
  }, [state?.lastOutcome?.captureId]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key.toLowerCase() !== "z" || !(event.ctrlKey || event.metaKey) || event.altKey) return;
      if (event.isComposing || isEditable(event.target)) return;
      event.preventDefault();
      sendRef.current(event.shiftKey ? "redo" : "undo");
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const size = OVERLAY_SIZES[kind];
  const toggle = () => {
    const height = collapsed ? size.expanded : COLLAPSED_HEIGHT;
    resizeOverlay(size.width, height)
      .then(() => setCollapsed(!collapsed))
      .catch(() => setError(RESIZE_FAILED));
  };
  const status = state?.status;
  const shownStatus = flash && state?.lastOutcome ? (OUTCOME_TEXT[state.lastOutcome.status] ?? "") : statusText(status);
  const shown = state?.settings.fields;
  const collapsedLine =
    state && shown && kind === "capture"
      ? [
          shown.sender ? senderLabel(state) : "",
          shown.captureCount ? `| ${state.captureCount}次` : "",
          shown.totalQuantity ? `| ${state.totalQuantity}件` : "",
          shown.reviewCount ? `| ⚠${state.reviewCount + state.failedCount}` : "",
        ]
          .filter(Boolean)
          .join(" ")
      : "";

  return (
    <div className={`capture-overlay capture-overlay-${kind}${collapsed ? " collapsed" : ""}`}>
      <header className="overlay-header">
        <div
          className="overlay-drag"
          onPointerDown={(event) => {
            if (event.button === 0) startOverlayDrag().catch(() => undefined);
          }}
        >
          <strong data-status={status ?? "stopped"}>
            {kind === "stats" ? `数据与规格统计 · ${shownStatus}` : `● ${shownStatus}`}
          </strong>
          <small>
            {collapsed ? collapsedLine : `${kind === "stats" ? "独立统计窗" : "自动采集助手"} · 拖动此处移动`}
          </small>
        </div>
        <button type="button" onClick={toggle}>
          {collapsed ? "展开" : "折叠"}
        </button>
        {kind === "stats" && (
          <button
            type="button"
            title="只隐藏数据与规格统计浮窗，自动采集助手浮窗与后台采集都不受影响"
            onClick={() => send("exit-overlay", "stats")}
          >
            隐藏
          </button>
        )}
      </header>
      {!collapsed && (
        <main className="overlay-body">
          {!state ? (
            <p>连接主窗口…</p>
          ) : kind === "stats" ? (
            <StatsBody state={state} send={send} />
          ) : (
            <CaptureBody state={state} send={send} />
          )}
          {state?.status === "stopped" && <p className="overlay-hint">{STOPPED_NOTE}</p>}
        </main>
      )}
      <footer className="overlay-footer">
        <button
          type="button"
          disabled={!state || state.status === "stopped"}
          onClick={() => send(state?.status === "paused" ? "resume" : "pause")}
        >
          {state?.status === "paused" ? "继续" : "暂停"}
        </button>
        <button type="button" onClick={() => send("review")}>
          处理问题
        </button>
        <button
          type="button"
          title={
            kind === "stats"
              ? "只关闭数据与规格统计浮窗，自动采集助手浮窗与后台采集都不受影响"
              : "只关闭自动采集助手浮窗，后台继续采集；要彻底停止请回主窗口关闭「自动识别剪切板」与「浮窗模式」"
          }
          onClick={() => send("exit-overlay", kind)}
        >
          退出浮窗
        </button>
        {error && (
          <p className="overlay-error" role="alert">
            ⚠ {error}
          </p>
        )}
      </footer>
    </div>
  );
}
