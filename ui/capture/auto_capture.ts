// The auto-capture controller of the main window. The clipboard monitor delivers captures; the
// controller filters them by the copy-trigger conditions, queues them, hands each to the
// workbench, plays feedback per outcome and keeps the session's statistics, which it sends to the
// two overlay windows. The overlays answer with actions by event only.
//
// It holds no React: the root's hook hands it the workbench's latest values and its operations,
// and listens for its changes. Commands go through one chain, so they reach the back end in the
// order they were asked for and never overlap; a failed step does not break the chain.

import { ORDER_FIELDS, type AddressRecord } from "../records/address_record";
import { find_phones } from "./chat_text";
import type { CustomerEntry } from "./customers";
import { parse_order_text } from "./message_parser";
import { assess_records } from "./quality_audit";
import type {
  AutoCaptureSettings,
  FeedbackChoice,
  OutcomeKind,
  ParseMode,
  RequiredFields,
} from "./auto_capture_settings";
import { normalizeParseMode, REQUIRED_FIELD_KEYS } from "./auto_capture_settings";
import { captureEventName } from "./captureShared";

export const CAPTURE_LABEL = "auto-capture";
export const STATS_LABEL = "auto-capture-stats";
export const STATE_EVENT = captureEventName("state");
export const CLIPBOARD_EVENT = captureEventName("clipboard");
export const MONITOR_ERROR_EVENT = captureEventName("monitor-error");
export const CAPTURE_LOCK = "velto-auto-capture";

export const NOT_READY_MESSAGE = "工作台与采集服务尚未就绪，请稍后开启。";
export const AUDIO_LOCKED_MESSAGE = "请在自动识别设置页试听以启用声音。";
export const START_FAILED_MESSAGE = "自动采集已停止：无法开启监听，请重试。";
export const STOP_FAILED_MESSAGE = "停止采集失败，请重试。";
export const PAUSE_FAILED_MESSAGE = "切换暂停状态失败，请重试。";
export const SHOW_FAILED_MESSAGE = "无法显示悬浮窗。";
export const HIDE_FAILED_MESSAGE = "无法隐藏悬浮窗。";
export const EXIT_FAILED_MESSAGE = "无法退出浮窗，请重试。";
export const SHOW_STATS_FAILED_MESSAGE = "无法显示统计悬浮窗，请重试。";
export const EXITED_CAPTURE_MESSAGE =
  "已退出自动采集助手浮窗，后台继续自动采集；要彻底停止请在主窗口关闭「自动识别剪切板」与「浮窗模式」。";
export const SENDER_FAILED_MESSAGE = "寄件人切换失败，仍使用原寄件人，请重试。";
export const SENDER_SYNC_FAILED_MESSAGE = "寄件人快照同步失败，请暂停采集后重试。";
export const CAPTURE_FAILED_REASON = "采集失败，原文保留在本次会话，请点击处理问题。";
export const SERVICE_BUSY = "识别服务忙";
export const PROCESSING_REASON = "已捕获，正在识别…";
export const MONITOR_STOPPED = "自动采集已停止";
export const REVIEW_FAILED_MESSAGE = "无法显示主窗口，请手动打开地址解析页面。";
export const EDIT_UNREADABLE = "编辑未能同步，请重新输入或打开主窗口。";
export const REGION_EDIT_UNREADABLE = "地区选择未能同步，请重新选择或打开主窗口。";
export const FEEDBACK_FAILED_MESSAGE = "声音播放失败，请在设置页试听；语音播报需要本机中文语音，也可改选普通音效。";
export const UNFILLED_SPEC = "未填写规格";
export const BROWSE_TITLE = "本次采集明细";
export const EMPTY_CLIPBOARD_SUMMARY = "（空剪贴板）";
export const RECORDS_DELETED_REASON = "该次结果已从工作台删除，可撤销恢复";

export type SessionStatus = "stopped" | "running" | "paused";
export type OutcomeStatus = "success" | "needs_review" | "duplicate" | "failed";

// One copy as the clipboard monitor reports it, stamped by the controller when it is accepted.
export interface Capture {
  id: string;
  sessionId: string;
  capturedAt: number;
  text: string;
  senderId?: string;
  sender?: unknown;
  error?: string | null;
  smartSender?: boolean;
  parseMode?: ParseMode;
}

export interface CaptureOutcome {
  captureId: string;
  status: OutcomeStatus;
  reason: string;
  records: AddressRecord[];
  notice?: string;
}

export interface TriggerFields {
  phone: boolean;
  recipient: boolean;
  address: boolean;
  spec: boolean;
}

export interface RecentResult {
  captureId: string;
  status: OutcomeStatus | "processing";
  reason: string;
  textSummary: string;
  capturedAt: number;
  recipient: string;
  phone: string;
  address: string;
  spec: string;
  quantity: string;
  remark: string;
  fields: TriggerFields;
}

export interface OverlayState {
  status: SessionStatus;
  settings: AutoCaptureSettings;
  senders: Array<Pick<CustomerEntry, "id" | "customerCode" | "customerAlias" | "name" | "phone" | "enabled">>;
  senderId: string;
  smartSender: boolean;
  captureCount: number;
  successCount: number;
  reviewCount: number;
  failedCount: number;
  queueCount: number;
  recordCount: number;
  totalQuantity: number;
  specSummary: Array<[string, number]>;
  lastOutcome?: Pick<CaptureOutcome, "captureId" | "status" | "reason">;
  lastError: string;
  recentResult: RecentResult | null;
  recentRecords: AddressRecord[];
  recentNotice?: string;
}

// What the controller reads of the workbench, fresh at each use.
export interface CaptureWorkbench {
  records: readonly AddressRecord[];
  customers: readonly CustomerEntry[];
  batchSender: CustomerEntry | null;
  smartSender: boolean;
  // A parse or an order-center save runs, or a guard dialog is open.
  busy: boolean;
  // The workspace has been restored.
  ready: boolean;
}

export const EDITABLE_FIELDS = [
  ...ORDER_FIELDS,
  "sender_id",
  "sender_name",
  "sender_phone",
] as const;
export type EditableField = (typeof EDITABLE_FIELDS)[number];

// What the controller asks of the workbench and the window, passed in by the root.
export interface CaptureActions {
  process: (capture: Capture) => Promise<CaptureOutcome | undefined>;
  onSender: (customer: CustomerEntry) => void;
  onMessage: (text: string) => void;
  onEdit: (ids: string[], field: EditableField, value: string) => void;
  onRegionPatch: (ids: string[], payload: { level: unknown; selection: unknown; recordId: string }) => void;
  onUndo: () => void;
  onRedo: () => void;
  onReview: (ids: string[], failed: Capture | null) => void;
  onBrowse: (ids: string[], captures: Capture[], title: string) => void;
  setSmartSender: (on: boolean) => void;
}

export type FeedbackItem = { kind: "voice"; text: string } | { kind: "tone"; success: boolean; index: number };

// The services of the shell and the platform.
export interface ControllerPorts {
  invoke: (name: string, args: Record<string, unknown>) => Promise<unknown>;
  emitTo: (label: string, event: string, payload: unknown) => Promise<void>;
  newId: () => string;
  play: (item: FeedbackItem, volume: number) => Promise<void>;
  unlockAudio: () => Promise<void>;
  storeSettings: (settings: AutoCaptureSettings) => void;
}

// ---------------------------------------------------------------------------------------------
// Pure rules

// The text as the in-flight set knows it: NFKC, white-space runs as one space, trimmed.
export function captureKey(text: string): string {
  return text.normalize("NFKC").replace(/\s+/gu, " ").trim();
}

export function textSummary(text: string): string {
  const collapsed = text.replace(/\s+/gu, " ").trim();
  return collapsed === "" ? EMPTY_CLIPBOARD_SUMMARY : Array.from(collapsed).slice(0, 120).join("");
}

const hasRegion = (r: AddressRecord) => Boolean(r.province || r.city || r.district) && r.detail_address.trim() !== "";
const FIELD_TESTS: Record<keyof TriggerFields, (r: AddressRecord) => boolean> = {
  phone: (r) => r.phone.trim() !== "",
  recipient: (r) => r.recipient_name.trim() !== "",
  address: hasRegion,
  spec: (r) => r.spec_name.trim() !== "",
};

// Whether a copy is worth capturing: every required field in one single parsed record.
export function triggerCheck(text: string, required: RequiredFields): { matched: boolean; fields: TriggerFields } {
  const fields: TriggerFields = { phone: find_phones(text).length > 0, recipient: false, address: false, spec: false };
  const wanted = REQUIRED_FIELD_KEYS.filter((key) => required[key]);
  let records: AddressRecord[];
  try {
    records = parse_order_text(text, undefined, { oneBoxPerRow: false });
  } catch {
    // With nothing required every copy counts, even one the parser cannot read.
    return { matched: wanted.length === 0, fields };
  }
  fields.recipient = records.some(FIELD_TESTS.recipient);
  fields.address = records.some(FIELD_TESTS.address);
  fields.spec = records.some(FIELD_TESTS.spec);
  const matched = wanted.length === 0 || records.some((record) => wanted.every((key) => FIELD_TESTS[key](record)));
  return { matched, fields };
}

// A record's quantity when it counts: a finite number above 0 after NFKC, at most 2^53 − 1.
export function countedQuantity(record: Pick<AddressRecord, "quantity">): number {
  const value = Number(record.quantity.normalize("NFKC").trim());
  return Number.isFinite(value) && value > 0 && value <= Number.MAX_SAFE_INTEGER ? value : 0;
}

export function outcomeKind(outcome: Pick<CaptureOutcome, "status" | "records">): {
  kind: OutcomeKind;
  quantity: number;
} {
  const quantity = outcome.records.reduce((sum, record) => sum + countedQuantity(record), 0);
  if (outcome.status === "duplicate") return { kind: "duplicate", quantity };
  if (outcome.status === "failed") return { kind: "failed", quantity };
  if (assess_records([...outcome.records]).blockingRecords > 0) return { kind: "review", quantity };
  return { kind: quantity >= 2 ? "multiple" : "single", quantity };
}

const VOICE_TEXT: Record<Exclude<OutcomeKind, "single" | "multiple">, string> = {
  duplicate: "重复",
  review: "请核对",
  failed: "识别失败",
};

// What one outcome sounds like under the settings; nothing when it is silent.
export function feedbackFor(
  settings: Pick<AutoCaptureSettings, "sound" | "volume" | "feedback" | "successSound" | "errorSound">,
  kind: OutcomeKind,
  quantity: number,
): FeedbackItem | null {
  const choice: FeedbackChoice = settings.feedback[kind];
  if (!settings.sound || settings.volume === 0 || choice === "off") return null;
  if (choice === "voice") {
    if (kind === "single") return null;
    return { kind: "voice", text: kind === "multiple" ? `${quantity}件` : VOICE_TEXT[kind] };
  }
  if (choice === "success") return { kind: "tone", success: true, index: settings.successSound };
  if (choice === "warning") return { kind: "tone", success: false, index: 2 };
  return { kind: "tone", success: false, index: settings.errorSound };
}

function joinAddress(record: AddressRecord): string {
  return [record.province, record.city, record.district, record.detail_address].filter(Boolean).join("");
}

// ---------------------------------------------------------------------------------------------
// The controller

interface Session {
  id: string;
  status: SessionStatus;
  captures: Capture[];
  outcomes: CaptureOutcome[];
  lastError: string;
  recentResult: RecentResult | null;
}

const NO_FIELDS: TriggerFields = { phone: false, recipient: false, address: false, spec: false };

export class CaptureController {
  private session: Session = {
    id: "",
    status: "stopped",
    captures: [],
    outcomes: [],
    lastError: "",
    recentResult: null,
  };
  private queue: Capture[] = [];
  private inFlight = new Set<string>();
  private chain: Promise<unknown> = Promise.resolve();
  private feedbackChain: Promise<unknown> = Promise.resolve();
  private draining = false;
  private starting = false;
  private pendingSenderId: string | null = null;
  private listeners = new Set<() => void>();
  listenersReady = false;

  constructor(
    private settingsNow: AutoCaptureSettings,
    private readonly workbench: () => CaptureWorkbench,
    private readonly actions: CaptureActions,
    private readonly ports: ControllerPorts,
  ) {}

  get settings(): AutoCaptureSettings {
    return this.settingsNow;
  }
  get status(): SessionStatus {
    return this.session.status;
  }
  get sessionId(): string {
    return this.session.id;
  }
  get captures(): readonly Capture[] {
    return this.session.captures;
  }
  get outcomes(): readonly CaptureOutcome[] {
    return this.session.outcomes;
  }
  // Captures accepted but not yet processed, or being processed.
  get unfinished(): number {
    return this.session.captures.length - this.session.outcomes.length;
  }
  get failedCaptures(): Capture[] {
    const failed = new Set(this.session.outcomes.filter((o) => o.status === "failed").map((o) => o.captureId));
    return this.session.captures.filter((capture) => failed.has(capture.id));
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  // Tells listeners and the overlays; call after every change of the session or of what the
  // overlay state shows.
  changed(): void {
    for (const listener of [...this.listeners]) listener();
    this.publish();
  }

  publish(): void {
    const state = this.overlayState();
    for (const label of [CAPTURE_LABEL, STATS_LABEL])
      this.ports.emitTo(label, STATE_EVENT, state).catch(() => undefined);
  }

  private inChain<T>(step: () => Promise<T>): Promise<T> {
    const run = this.chain.then(step);
    this.chain = run.catch(() => undefined);
    return run;
  }

  private setStatus(status: SessionStatus): void {
    this.session.status = status;
    this.changed();
  }

  private message(text: string): void {
    this.actions.onMessage(text);
  }

  // -- settings and the session

  // Stores the settings and, when a switch changed, starts, stops or shows the windows.
  setSettings(next: AutoCaptureSettings): void {
    const previous = this.settingsNow;
    const settings = { ...next, engineRunning: next.autoClipboard || next.showOverlay || next.showStats };
    this.settingsNow = settings;
    try {
      this.ports.storeSettings(settings);
    } catch {
      // The settings hold for this run.
    }
    this.changed();
    const switched =
      previous.autoClipboard !== settings.autoClipboard ||
      previous.showOverlay !== settings.showOverlay ||
      previous.showStats !== settings.showStats;
    if (!switched) return;
    if (!settings.engineRunning) {
      if (this.session.status !== "stopped") void this.stop();
      return;
    }
    if (this.session.status === "stopped") {
      void this.start();
      return;
    }
    for (const [target, visible] of [
      ["capture", settings.showOverlay],
      ["stats", settings.showStats],
    ] as const) {
      void this.inChain(() => this.ports.invoke("auto_capture_window", { visible, target })).catch(() =>
        this.message(visible ? SHOW_FAILED_MESSAGE : HIDE_FAILED_MESSAGE),
      );
    }
  }

  // The stop of the interface: every switch off, which stops the session.
  stopAll(): void {
    this.setSettings({ ...this.settingsNow, autoClipboard: false, showOverlay: false, showStats: false });
  }

  setShowOverlay(on: boolean): void {
    this.setSettings({ ...this.settingsNow, showOverlay: on, showStats: on });
  }

  setAutoClipboard(on: boolean): void {
    this.setSettings({ ...this.settingsNow, autoClipboard: on });
  }

  async start(): Promise<void> {
    if (this.starting) return;
    if (!this.listenersReady || !this.workbench().ready) {
      this.message(NOT_READY_MESSAGE);
      return;
    }
    this.starting = true;
    this.ports.unlockAudio().catch(() => this.message(AUDIO_LOCKED_MESSAGE));
    try {
      await this.inChain(async () => {
        if (!this.session.id) this.session.id = this.ports.newId();
        this.setStatus("running");
        await this.ports.invoke("clipboard_monitor_enable", {
          enabled: true,
          session: this.session.id,
          sender: this.workbench().batchSender ?? null,
        });
        await this.ports.invoke("auto_capture_window", { visible: this.settingsNow.showOverlay, target: "capture" });
        await this.ports.invoke("auto_capture_window", { visible: this.settingsNow.showStats, target: "stats" });
      });
      void this.drain();
    } catch {
      await this.inChain(async () => {
        await this.ports.invoke("clipboard_monitor_enable", { enabled: false }).catch(() => undefined);
        this.setStatus("stopped");
        await this.ports.invoke("auto_capture_window", { visible: false }).catch(() => undefined);
      });
      const settings = {
        ...this.settingsNow,
        autoClipboard: false,
        showOverlay: false,
        showStats: false,
        engineRunning: false,
      };
      this.settingsNow = settings;
      try {
        this.ports.storeSettings(settings);
      } catch {
        // Off for this run anyway.
      }
      this.changed();
      this.message(START_FAILED_MESSAGE);
    } finally {
      this.starting = false;
    }
  }

  async stop(): Promise<void> {
    try {
      await this.inChain(async () => {
        await this.ports.invoke("clipboard_monitor_enable", {
          enabled: false,
          session: this.session.id,
          sender: this.workbench().batchSender ?? null,
        });
        this.setStatus("stopped");
        await this.ports.invoke("auto_capture_window", { visible: false });
      });
    } catch {
      this.message(STOP_FAILED_MESSAGE);
    }
    void this.drain();
  }

  // Resuming enables the monitor afresh, so copies made during the pause are never captured.
  async pause(on: boolean): Promise<void> {
    if (this.session.status === "stopped") return;
    try {
      await this.inChain(async () => {
        await this.ports.invoke("clipboard_monitor_enable", {
          enabled: !on,
          session: this.session.id,
          sender: this.workbench().batchSender ?? null,
        });
        this.setStatus(on ? "paused" : "running");
      });
    } catch {
      this.message(PAUSE_FAILED_MESSAGE);
      return;
    }
    if (!on) void this.drain();
  }

  exitOverlay(target: string): void {
    const stats = target === "stats";
    if (this.session.status === "stopped") {
      void this.inChain(() =>
        this.ports.invoke("auto_capture_window", { visible: false, target: stats ? "stats" : "capture" }),
      ).catch(() => this.message(EXIT_FAILED_MESSAGE));
      return;
    }
    if (stats) {
      this.setSettings({ ...this.settingsNow, showStats: false });
      return;
    }
    this.setSettings({ ...this.settingsNow, autoClipboard: true, showOverlay: false });
    this.message(EXITED_CAPTURE_MESSAGE);
  }

  async chooseSender(customer: CustomerEntry): Promise<void> {
    this.pendingSenderId = customer.id;
    try {
      await this.inChain(() => this.ports.invoke("clipboard_monitor_sender", { sender: customer }));
      this.actions.onSender(customer);
    } catch {
      this.pendingSenderId = null;
      this.message(SENDER_FAILED_MESSAGE);
    }
  }

  // The batch customer changed in the workbench.
  senderChanged(customer: CustomerEntry | null): void {
    if (!this.listenersReady) return;
    if (this.pendingSenderId !== null) {
      if (this.pendingSenderId === customer?.id) this.pendingSenderId = null;
      return;
    }
    void this.inChain(() => this.ports.invoke("clipboard_monitor_sender", { sender: customer ?? null })).catch(() =>
      this.message(SENDER_SYNC_FAILED_MESSAGE),
    );
  }

  // -- captures

  receiveCapture(capture: Capture): void {
    const session = this.session;
    if (session.status !== "running" || capture.sessionId !== session.id) return;
    if (session.captures.some((seen) => seen.id === capture.id)) return;
    if (capture.error) {
      session.captures.push(capture);
      session.recentResult = this.recent(capture, "failed", capture.error, NO_FIELDS);
      session.outcomes.push({ captureId: capture.id, status: "failed", reason: capture.error, records: [] });
      this.changed();
      this.feedback("failed", 0);
      return;
    }
    const key = captureKey(capture.text ?? "");
    if (key === "" || this.inFlight.has(key)) return;
    const check = triggerCheck(capture.text, this.settingsNow.requiredFields);
    if (!check.matched) return;
    this.inFlight.add(key);
    session.recentResult = this.recent(capture, "processing", PROCESSING_REASON, check.fields);
    const stamped = { ...capture, smartSender: this.workbench().smartSender, parseMode: this.settingsNow.parseMode };
    this.queue.push(stamped);
    session.captures.push(stamped);
    this.changed();
    void this.drain();
  }

  receiveMonitorError(capture: Capture): void {
    const session = this.session;
    if (capture.sessionId !== session.id || session.captures.some((seen) => seen.id === capture.id)) return;
    const error = capture.error || MONITOR_STOPPED;
    this.queue.push({ ...capture, error });
    session.status = "stopped";
    session.captures.push(capture);
    session.lastError = error;
    this.settingsNow = {
      ...this.settingsNow,
      autoClipboard: false,
      showOverlay: false,
      showStats: false,
      engineRunning: false,
    };
    try {
      this.ports.storeSettings(this.settingsNow);
    } catch {
      // Off for this run anyway.
    }
    session.recentResult = this.recent(capture, "processing", PROCESSING_REASON, NO_FIELDS);
    this.changed();
    this.message(error);
    void this.drain();
  }

  private recent(
    capture: Capture,
    status: RecentResult["status"],
    reason: string,
    fields: TriggerFields,
  ): RecentResult {
    return {
      captureId: capture.id,
      status,
      reason,
      textSummary: textSummary(capture.text ?? ""),
      capturedAt: capture.capturedAt,
      recipient: "",
      phone: "",
      address: "",
      spec: "",
      quantity: "",
      remark: "",
      fields,
    };
  }

  // Processes queued captures one at a time, while the workbench is free and the session not paused.
  async drain(): Promise<void> {
    if (this.draining || this.paused()) return;
    const bench = this.workbench();
    if (bench.busy || !bench.ready) return;
    this.draining = true;
    try {
      while (this.queue.length > 0 && !this.workbench().busy && !this.paused()) {
        const capture = this.queue.shift()!;
        const outcome = await this.process(capture);
        this.inFlight.delete(captureKey(capture.text ?? ""));
        const session = this.session;
        session.outcomes.push(outcome);
        if (outcome.status !== "success" && outcome.status !== "duplicate") session.lastError = outcome.reason;
        const last = outcome.records[outcome.records.length - 1];
        const previous = session.recentResult?.captureId === capture.id ? session.recentResult.fields : NO_FIELDS;
        session.recentResult = {
          ...this.recent(capture, outcome.status, outcome.reason, previous),
          ...(last && {
            recipient: last.recipient_name,
            phone: last.phone,
            address: joinAddress(last),
            spec: last.spec_name,
            quantity: last.quantity,
            remark: last.remark,
          }),
        };
        this.changed();
        const { kind, quantity } = outcomeKind(outcome);
        this.feedback(kind, quantity);
      }
    } finally {
      this.draining = false;
    }
  }

  private paused(): boolean {
    return this.session.status === "paused";
  }

  private async process(capture: Capture): Promise<CaptureOutcome> {
    if (capture.error) return { captureId: capture.id, status: "failed", reason: capture.error, records: [] };
    try {
      const outcome = await this.actions.process(capture);
      if (!outcome) throw new Error(SERVICE_BUSY);
      return outcome;
    } catch {
      return { captureId: capture.id, status: "failed", reason: CAPTURE_FAILED_REASON, records: [] };
    }
  }

  // Feedback items play one after another; a failure does not stop the next.
  private feedback(kind: OutcomeKind, quantity: number, failed = () => this.message(FEEDBACK_FAILED_MESSAGE)): void {
    const item = feedbackFor(this.settingsNow, kind, quantity);
    if (!item) return;
    const volume = this.settingsNow.volume;
    this.feedbackChain = this.feedbackChain.then(() => this.ports.play(item, volume)).catch(failed);
  }

  // The feedback of a manual parse in the workbench, by the rule of a capture's; a playback that
  // fails says nothing, as the parse's own message is on screen.
  playParseFeedback(outcome: Pick<CaptureOutcome, "status" | "records">): void {
    const { kind, quantity } = outcomeKind(outcome);
    this.feedback(kind, quantity, () => undefined);
  }

  resolveFailure(captureId: string, records?: AddressRecord[]): void {
    const index = this.session.outcomes.findIndex((o) => o.captureId === captureId);
    if (index < 0) return;
    const outcome = this.session.outcomes[index];
    if (!records) {
      this.session.outcomes[index] = { ...outcome, status: "needs_review", reason: "已人工处理失败采集" };
    } else {
      const issue = assess_records(records).records.flatMap((r) => r.issues)[0];
      this.session.outcomes[index] = issue
        ? { ...outcome, records, status: "needs_review", reason: issue.label }
        : { ...outcome, records, status: "success", reason: "历史保存已恢复" };
    }
    this.changed();
  }

  // -- statistics

  // Ids of the session's records that have issues among the current workbench records.
  pendingReviewIds(): string[] {
    const mine = new Set(this.session.outcomes.flatMap((o) => o.records.map((r) => r.id)));
    // The overlay asks after every change of the workbench; without captured records there is
    // nothing to review, and a paste of thousands of rows need not be audited for it.
    if (mine.size === 0) return [];
    const records = this.workbench().records;
    return assess_records([...records])
      .records.filter((r) => r.issues.length > 0 && mine.has(r.recordId))
      .map((r) => r.recordId);
  }

  overlayState(): OverlayState {
    const bench = this.workbench();
    const current = new Map(bench.records.map((r) => [r.id, r]));
    const session = this.session;
    const pending = new Set(this.pendingReviewIds());
    const living = session.outcomes
      .flatMap((o) => o.records.map((r) => current.get(r.id)))
      .filter(Boolean) as AddressRecord[];
    const specs = new Map<string, number>();
    let totalQuantity = 0;
    for (const record of living) {
      const quantity = countedQuantity(record);
      totalQuantity += quantity;
      const spec = record.spec_name.trim() || UNFILLED_SPEC;
      specs.set(spec, (specs.get(spec) ?? 0) + quantity);
    }
    const lastOutcome = session.outcomes[session.outcomes.length - 1];
    const recentOutcome = session.recentResult
      ? session.outcomes.find((o) => o.captureId === session.recentResult!.captureId)
      : undefined;
    const recentRecords = (recentOutcome?.records ?? [])
      .map((r) => current.get(r.id))
      .filter(Boolean) as AddressRecord[];
    let recentResult = session.recentResult;
    if (
      recentResult &&
      recentOutcome &&
      (recentOutcome.status === "success" || recentOutcome.status === "needs_review")
    ) {
      const labels = [
        ...new Set(assess_records(recentRecords).records.flatMap((r) => r.issues.map((issue) => issue.label))),
      ];
      recentResult = {
        ...recentResult,
        status: labels.length > 0 ? "needs_review" : "success",
        reason: recentRecords.length === 0 ? RECORDS_DELETED_REASON : labels.length > 0 ? labels.join("、") : "正常",
      };
    }
    return {
      status: session.status,
      settings: this.settingsNow,
      senders: bench.customers.map(({ id, customerCode, customerAlias, name, phone, enabled }) => ({
        id,
        customerCode,
        customerAlias,
        name,
        phone,
        enabled,
      })),
      senderId: bench.batchSender?.id ?? "",
      smartSender: bench.smartSender,
      captureCount: session.captures.length,
      successCount: session.outcomes.filter((o) => o.status === "success").length,
      reviewCount: session.outcomes.filter((o) => o.records.some((r) => pending.has(r.id))).length,
      failedCount: session.outcomes.filter((o) => o.status === "failed").length,
      queueCount: session.captures.length - session.outcomes.length,
      recordCount: living.length,
      totalQuantity,
      specSummary: [...specs.entries()],
      ...(lastOutcome && {
        lastOutcome: { captureId: lastOutcome.captureId, status: lastOutcome.status, reason: lastOutcome.reason },
      }),
      lastError: session.lastError,
      recentResult,
      recentRecords,
      ...(recentOutcome?.notice !== undefined && { recentNotice: recentOutcome.notice }),
    };
  }

  // -- review and browse

  async review(): Promise<void> {
    try {
      await this.inChain(() => this.ports.invoke("auto_capture_review", {}));
    } catch {
      this.message(REVIEW_FAILED_MESSAGE);
      return;
    }
    const firstFailed = this.session.outcomes.find((o) => o.status === "failed");
    const failed = firstFailed ? (this.session.captures.find((c) => c.id === firstFailed.captureId) ?? null) : null;
    this.actions.onReview(this.pendingReviewIds(), failed);
  }

  async browse(key: string): Promise<void> {
    const pending = new Set(this.pendingReviewIds());
    let outcomes = this.session.outcomes;
    if (key === "successCount") outcomes = outcomes.filter((o) => o.status === "success");
    if (key === "reviewCount") outcomes = outcomes.filter((o) => o.records.some((r) => pending.has(r.id)));
    const current = new Map(this.workbench().records.map((r) => [r.id, r]));
    let records = outcomes.flatMap((o) => o.records.map((r) => current.get(r.id) ?? r));
    const spec = key.startsWith("spec:") ? key.slice(5) : null;
    if (spec !== null) records = records.filter((r) => (r.spec_name.trim() || UNFILLED_SPEC) === spec);
    const chosen = new Set(outcomes.map((o) => o.captureId));
    const captures =
      key === "captureCount" ? [...this.session.captures] : this.session.captures.filter((c) => chosen.has(c.id));
    try {
      await this.inChain(() => this.ports.invoke("auto_capture_review", {}));
    } catch {
      this.message(REVIEW_FAILED_MESSAGE);
      return;
    }
    this.actions.onBrowse(
      records.map((r) => r.id),
      captures,
      spec ?? BROWSE_TITLE,
    );
  }

  // -- overlay actions

  // The ids of an overlay payload that belong to the records of one outcome, de-duplicated.
  private idsOfOutcome(captureId: unknown, ids: unknown): string[] {
    if (!Array.isArray(ids)) return [];
    const outcome = this.session.outcomes.find((o) => o.captureId === captureId);
    if (!outcome) return [];
    const own = new Set(outcome.records.map((r) => r.id));
    return [...new Set(ids.filter((id): id is string => typeof id === "string" && own.has(id)))];
  }

  handleAction(action: string, payload: unknown): void {
    switch (action) {
      case "ready":
        this.publish();
        return;
      case "pause":
      case "resume":
        void this.pause(action === "pause");
        return;
      case "review":
        void this.review();
        return;
      case "browse":
        if (typeof payload === "string") void this.browse(payload);
        return;
      case "set-sender": {
        const customer = this.workbench().customers.find((c) => c.id === payload && c.enabled);
        if (customer) void this.chooseSender(customer);
        return;
      }
      case "set-mode":
        if (payload === "auto" || payload === "local" || payload === "ai" || payload === "rule")
          this.setSettings({
            ...this.settingsNow,
            parseMode: normalizeParseMode(payload === "rule" ? "auto" : payload),
          });
        return;
      case "set-required-field": {
        const parsed = parseJson(payload);
        if (!parsed.ok) return;
        const { key, checked } = (parsed.value ?? {}) as { key?: unknown; checked?: unknown };
        if (typeof checked !== "boolean" || !REQUIRED_FIELD_KEYS.includes(key as never)) return;
        this.setSettings({
          ...this.settingsNow,
          requiredFields: { ...this.settingsNow.requiredFields, [key as string]: checked },
        });
        return;
      }
      case "set-smart-sender":
        if (payload === "true" || payload === "false") this.actions.setSmartSender(payload === "true");
        return;
      case "show-stats":
        if (this.session.status === "stopped") {
          void this.inChain(() => this.ports.invoke("auto_capture_window", { visible: true, target: "stats" })).catch(
            () => this.message(SHOW_STATS_FAILED_MESSAGE),
          );
        } else {
          this.setSettings({ ...this.settingsNow, showStats: true });
        }
        return;
      case "exit-overlay":
        this.exitOverlay(payload === "stats" ? "stats" : "capture");
        return;
      case "edit": {
        const parsed = parseJson(payload);
        if (!parsed.ok) return this.message(EDIT_UNREADABLE);
        const { captureId, ids, field, value } = (parsed.value ?? {}) as Record<string, unknown>;
        if (!Array.isArray(ids) || !EDITABLE_FIELDS.includes(field as EditableField) || typeof value !== "string")
          return;
        const own = this.idsOfOutcome(captureId, ids);
        if (own.length > 0) this.actions.onEdit(own, field as EditableField, value);
        return;
      }
      case "region-edit": {
        const parsed = parseJson(payload);
        if (!parsed.ok) return this.message(REGION_EDIT_UNREADABLE);
        const { captureId, ids, level, selection } = (parsed.value ?? {}) as Record<string, unknown>;
        const own = this.idsOfOutcome(captureId, ids);
        if (own.length > 0) this.actions.onRegionPatch(own, { level, selection, recordId: own[0] });
        return;
      }
      case "undo":
        this.actions.onUndo();
        return;
      case "redo":
        this.actions.onRedo();
        return;
      default:
        return;
    }
  }
}

export const OVERLAY_ACTIONS = [
  "ready",
  "pause",
  "resume",
  "review",
  "browse",
  "set-sender",
  "set-mode",
  "set-required-field",
  "set-smart-sender",
  "show-stats",
  "exit-overlay",
  "edit",
  "region-edit",
  "undo",
  "redo",
] as const;

function parseJson(payload: unknown): { ok: true; value: unknown } | { ok: false } {
  if (typeof payload !== "string") return { ok: false };
  try {
    return { ok: true, value: JSON.parse(payload) as unknown };
  } catch {
    return { ok: false };
  }
}
