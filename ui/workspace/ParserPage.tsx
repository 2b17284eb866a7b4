// The parser page: the message card ("地址原文") where chat text or screenshots come in, the review
// panel beside it, a splitter, and the results table below; the two status lines on top. All state
// is the workbench's; the page reads it and calls its operations.

import {
  memo,
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useState,
  type ClipboardEvent,
  type KeyboardEvent,
  type PointerEvent,
  type ReactNode,
  type RefObject,
} from "react";
import { input_method_label, type AddressRecord } from "../records/address_record";
import { useCaptureSwitches, useWindowCaptureController } from "../capture/AutoCaptureSection";
import { pickerLabel, type CustomerEntry } from "../capture/customers";
import { prepare_division_lookups } from "../capture/division_dataset";
import { useScreenshotInput } from "../capture/useScreenshotInput";
import { copyText } from "../lib/clipboard";
import { formatDateTime } from "../lib/format";
import { useLatest } from "../lib/grid/useLatest";
import { readStoredJson, writeStoredJson } from "../lib/storage";
import { AutoCaptureBar } from "./AutoCaptureBar";
import { ParserStatus } from "./ParserStatus";
import { ResultsTable } from "./ResultsTable";
import { IGNORED_MESSAGE, ignorableCodes, NOTHING_TO_IGNORE, ReviewPanel } from "./ReviewPanel";
import type { Workbench } from "./useWorkbench";
import type { ImportContext } from "./workspace";
import "./parserPage.css";

export const TOP_HEIGHT_KEY = "velto_parser_top_height_v1";
export const AUTO_CLIPBOARD_HELP =
  "监听系统剪贴板，复制符合触发条件的内容后自动识别并加入识别结果。它和浮窗模式是两个独立的使用方式：关闭后如果浮窗模式仍然开启，监听会继续运行。";
export const OVERLAY_MODE_HELP =
  "独立于自动识别剪切板：开启后会同时启动剪贴板监听并显示悬浮小窗口；关闭只隐藏浮窗，自动识别剪切板仍开启时后台识别继续运行。";
export const SMART_SENDER_HELP =
  "开启后优先使用复制原文中的寄件人姓名和电话，寄件地址仍使用所属客户的默认寄件地址，所属客户不会改变。";
const DEFAULT_TOP_HEIGHT = 280;
const MIN_TOP_HEIGHT = 210;
// At the latest this long after the page opens, idle or not.
const PREPARE_LOOKUPS_MS = 2000;
const PLACEHOLDER = "例：5斤苹果 2箱\n张三 13800138000 广东省深圳市南山区科技园科苑路15号";

export function batchLine(workbench: {
  records: readonly AddressRecord[];
  importContext: ImportContext | null;
  mode: string;
  batchSender: CustomerEntry | null;
}): string {
  const sender = workbench.batchSender;
  const senderText = sender
    ? [sender.customerAlias, sender.name].filter((t) => t !== "").join(" · ") || "未命名寄件人"
    : "未指定寄件人";
  const batches = new Set(workbench.records.map((record) => record.batch_id).filter((id) => id !== ""));
  if (batches.size > 1)
    return `当前工作台包含 ${batches.size} 个批次 / 共 ${workbench.records.length} 条 · ${senderText}`;
  const context = workbench.importContext;
  const first = workbench.records[0];
  const at = context?.importedAtMs ?? first?.imported_at;
  if (at) {
    const offset = context?.timezoneOffsetMinutes ?? first?.imported_timezone_offset_minutes;
    const method = context?.inputMethod ?? first?.input_method ?? "manual_input";
    return `本批次：${formatDateTime(at, offset)} · ${input_method_label(method)} · ${workbench.mode === "ai" ? "AI" : "规则"} · ${senderText}`;
  }
  return `新批次 · ${senderText}`;
}

function storedTopHeight(): number {
  const value = readStoredJson(TOP_HEIGHT_KEY, DEFAULT_TOP_HEIGHT);
  return typeof value === "number" && Number.isFinite(value) ? Math.max(MIN_TOP_HEIGHT, value) : DEFAULT_TOP_HEIGHT;
}

interface MessageCardProps {
  // The workbench of the latest render, for the handlers; the card draws only the values below, so
  // an edit of a record does not draw it again.
  latest: RefObject<Workbench>;
  source: string;
  accumulate: boolean;
  batchSenderId: string;
  mode: string;
  oneBoxPerRow: boolean;
  smartSender: boolean;
  aiAssist: boolean;
  parsing: boolean;
  batchLine: string;
  customers: readonly CustomerEntry[];
  onBatchSender: (id: string) => void;
}

const MessageCard = memo(function MessageCard({
  latest,
  source,
  accumulate,
  batchSenderId,
  mode,
  oneBoxPerRow,
  smartSender,
  aiAssist,
  parsing,
  batchLine,
  customers,
  onBatchSender,
}: MessageCardProps) {
  const workbench = latest.current;
  const box = useRef<HTMLTextAreaElement>(null);
  const pasting = useRef(false);
  const capture = useWindowCaptureController();
  const switches = useCaptureSwitches(capture);
  const screenshot = useScreenshotInput({
    value: source,
    setValue: workbench.records.setSource,
    textBox: box,
    accumulate,
    onSuccess: (_text, now) => latest.current.records.noteImport("image_ocr", now),
  });
  const reading = screenshot.status === "loading";

  const onPaste = (event: ClipboardEvent<HTMLTextAreaElement>) => {
    if (screenshot.onPaste(event)) return;
    pasting.current = true;
    latest.current.records.noteImport("system_paste", Date.now());
  };
  const onChange = (text: string) => {
    const now = latest.current.records;
    const pasted = pasting.current;
    pasting.current = false;
    if (!pasted && text.trim() !== "" && (now.source.trim() === "" || !now.importContext)) {
      now.noteImport("manual_input", Date.now());
    }
    now.setSource(text);
  };
  const readClipboard = async () => {
    try {
      if (await screenshot.readImageFromClipboard()) return;
      const text = await navigator.clipboard.readText();
      if (text.trim() === "") return;
      latest.current.records.noteImport("clipboard_button", Date.now());
      latest.current.records.setSource(text);
    } catch {
      // The button fails silently: the box stays as it was.
    }
  };
  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key !== "Enter" || event.shiftKey || event.nativeEvent.isComposing) return;
    event.preventDefault();
    void latest.current.run.runParse();
  };

  return (
    <section className="message-card" aria-label="地址原文">
      <header>
        <h2>地址原文</h2>
        <span className="message-hint">支持粘贴文字或截图，Enter / Ctrl + Enter 识别，Shift + Enter 换行</span>
      </header>
      <textarea
        ref={box}
        aria-label="地址原文"
        placeholder={PLACEHOLDER}
        value={source}
        onPaste={onPaste}
        onChange={(event) => onChange(event.target.value)}
        onKeyDown={onKeyDown}
      />
      {screenshot.message && <p className={`screenshot-status ${screenshot.status}`}>{screenshot.message}</p>}
      <div className="message-controls">
        <label>
          本批次所属客户
          <select
            aria-label="本批次所属客户"
            value={batchSenderId}
            onChange={(event) => onBatchSender(event.target.value)}
          >
            <option value="">未指定客户</option>
            {customers.map((entry) => (
              <option key={entry.id} value={entry.id}>
                {pickerLabel(entry)}
              </option>
            ))}
          </select>
        </label>
        <span className="mode-choice" role="radiogroup" aria-label="识别方式">
          {[
            ["rule", "本地识别"],
            ["ai", "AI 识别"],
          ].map(([value, label]) => (
            <label key={value}>
              <input
                type="radio"
                name="parse-mode"
                checked={mode === value}
                onChange={() => latest.current.run.setMode(value)}
              />
              {label}
            </label>
          ))}
        </span>
        <label title="将多箱数量拆成多行，每行一箱；关闭则保留一行及原始数量。">
          <input
            type="checkbox"
            checked={oneBoxPerRow}
            onChange={(event) => latest.current.run.setOneBoxPerRow(event.target.checked)}
          />
          一箱一行
        </label>
        {capture && switches && (
          <>
            <label title={AUTO_CLIPBOARD_HELP}>
              <input
                type="checkbox"
                checked={switches.autoClipboard}
                onChange={(event) => capture.setAutoClipboard(event.target.checked)}
              />
              自动识别剪切板
            </label>
            <label title={OVERLAY_MODE_HELP}>
              <input
                type="checkbox"
                checked={switches.showOverlay}
                onChange={(event) => capture.setShowOverlay(event.target.checked)}
              />
              浮窗模式
            </label>
          </>
        )}
        <label title={SMART_SENDER_HELP}>
          <input
            type="checkbox"
            checked={smartSender}
            onChange={(event) => latest.current.run.setSmartSender(event.target.checked)}
          />
          智能寄件人
        </label>
        <label title="本地识别发现行政区划不完整时，调用已配置的 AI 仅补全地区。">
          <input
            type="checkbox"
            checked={aiAssist}
            onChange={(event) => latest.current.run.setAiAssist(event.target.checked)}
          />
          AI 辅助
        </label>
        <button type="button" className="secondary-button" disabled={reading} onClick={() => void readClipboard()}>
          读取剪贴板
        </button>
        <button
          type="button"
          className="primary-button"
          disabled={parsing || source.trim() === ""}
          onClick={() => void latest.current.run.runParse()}
        >
          {parsing ? "识别中…" : "开始识别"}
        </button>
      </div>
      <p className="batch-line">{batchLine}</p>
    </section>
  );
});

export interface ParserPageProps {
  workbench: Workbench;
  customers: readonly CustomerEntry[];
  message: string;
  setMessage: (message: string) => void;
  onBatchSender: (id: string) => void;
  onOpenWarehouse?: () => void;
  // The team's operator bar, between the status lines and the input area.
  operatorBar?: ReactNode;
}

export function ParserPage({
  workbench,
  customers,
  message,
  setMessage,
  onBatchSender,
  onOpenWarehouse,
  operatorBar,
}: ParserPageProps) {
  const [topHeight, setTopHeight] = useState(storedTopHeight);
  const page = useRef<HTMLDivElement>(null);
  const visibleIds = useRef<string[]>([]);
  const searchRef = useRef<HTMLInputElement>(null);
  const [narrow, setNarrow] = useState(() => window.innerWidth <= 680);
  // The region lookups are built while the seller reads or pastes, not in the first recognition.
  useEffect(() => {
    if (typeof requestIdleCallback === "function") {
      const id = requestIdleCallback(prepare_division_lookups, { timeout: PREPARE_LOOKUPS_MS });
      return () => cancelIdleCallback(id);
    }
    const timer = setTimeout(prepare_division_lookups, PREPARE_LOOKUPS_MS);
    return () => clearTimeout(timer);
  }, []);
  useEffect(() => {
    const onResize = () => setNarrow(window.innerWidth <= 680);
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);

  const onSplitterDown = (event: PointerEvent<HTMLDivElement>) => {
    if (narrow) return;
    const startY = event.clientY;
    const start = topHeight;
    const limit = Math.max(MIN_TOP_HEIGHT, (page.current?.clientHeight ?? 800) - 230);
    let latest = start;
    const onMove = (move: globalThis.PointerEvent) => {
      latest = Math.min(limit, Math.max(MIN_TOP_HEIGHT, start + move.clientY - startY));
      setTopHeight(latest);
    };
    const onUp = () => {
      window.removeEventListener("pointermove", onMove);
      window.removeEventListener("pointerup", onUp);
      try {
        writeStoredJson(TOP_HEIGHT_KEY, latest);
      } catch {
        // The height still holds for this run.
      }
    };
    window.addEventListener("pointermove", onMove);
    window.addEventListener("pointerup", onUp);
  };

  const inspected = workbench.records.records.find((record) => record.id === workbench.view.inspectedId);
  const assessment = inspected ? workbench.records.report.records.find((a) => a.recordId === inspected.id) : undefined;
  const step = useCallback(
    (by: number) => {
      const ids = visibleIds.current;
      const index = ids.indexOf(workbench.view.inspectedId);
      const next = ids[index < 0 ? 0 : index + by];
      if (!next) return;
      workbench.view.setInspectedId(next);
      const cell = document.querySelector(`td[data-grid-row="${CSS.escape(next)}"]`);
      cell?.scrollIntoView({ block: "center" });
    },
    [workbench],
  );

  // Ctrl/Cmd+F focuses the results search.
  useEffect(() => {
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (!(event.ctrlKey || event.metaKey) || event.altKey || event.key.toLowerCase() !== "f") return;
      event.preventDefault();
      searchRef.current?.focus();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const latestWorkbench = useLatest(workbench);
  const { records, importContext } = workbench.records;
  const { mode, batchSender } = workbench.run;
  const shownBatchLine = useMemo(
    () => batchLine({ records, importContext, mode, batchSender }),
    [records, importContext, mode, batchSender],
  );

  const feedback = workbench.persistence.orderCenter.feedback;
  return (
    <div className="parser-page" ref={page}>
      <ParserStatus message={message} feedback={feedback} />
      {operatorBar}
      <AutoCaptureBar workbench={workbench} />
      <div className="parser-top" style={narrow ? undefined : { height: topHeight }}>
        <MessageCard
          latest={latestWorkbench}
          source={workbench.records.source}
          accumulate={workbench.run.accumulate}
          batchSenderId={workbench.run.batchSender?.id ?? ""}
          mode={workbench.run.mode}
          oneBoxPerRow={workbench.run.oneBoxPerRow}
          smartSender={workbench.run.smartSender}
          aiAssist={workbench.run.aiAssist}
          parsing={workbench.run.parsing}
          batchLine={shownBatchLine}
          customers={customers}
          onBatchSender={onBatchSender}
        />
        <ReviewPanel
          record={inspected}
          assessment={assessment}
          onPrevious={() => step(-1)}
          onNext={() => step(1)}
          onIgnore={() => {
            if (!inspected) return;
            const codes = ignorableCodes(assessment);
            if (codes.length === 0) {
              setMessage(NOTHING_TO_IGNORE);
              return;
            }
            workbench.records.history.transaction(() =>
              codes.forEach((code) => workbench.edits.ignoreIssue(inspected.id, code)),
            );
            setMessage(IGNORED_MESSAGE);
          }}
          onOpenDetail={() => inspected && workbench.view.setDetailId(inspected.id)}
          onCopySource={() => {
            if (!inspected) return;
            copyText(inspected.source_text || inspected.original_address).then(
              () => setMessage("原文已复制。"),
              () => setMessage("复制失败，请检查剪贴板权限。"),
            );
          }}
          onToggleReview={() => inspected && workbench.edits.toggleReview(inspected)}
          onCalibrate={() => inspected && void workbench.run.calibration.calibrateRecordIds([inspected.id])}
          calibrating={workbench.run.calibration.calibrating}
        />
      </div>
      <div
        className={`parser-splitter${narrow ? " inactive" : ""}`}
        role="separator"
        aria-orientation="horizontal"
        aria-label="调整输入区高度"
        onPointerDown={onSplitterDown}
      />
      <ResultsTable
        workbench={workbench}
        customers={customers}
        setMessage={setMessage}
        onOpenDetail={workbench.view.setDetailId}
        onOpenWarehouse={onOpenWarehouse}
        onVisibleIds={(ids) => {
          visibleIds.current = ids;
        }}
        searchRef={searchRef}
      />
    </div>
  );
}
