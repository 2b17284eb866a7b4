import { describe, expect, it, vi } from "vitest";
import { create_address_record, type AddressRecord } from "../records/address_record";
import {
  CAPTURE_FAILED_REASON,
  CaptureController,
  FEEDBACK_FAILED_MESSAGE,
  feedbackFor,
  outcomeKind,
  triggerCheck,
  type Capture,
  type CaptureActions,
  type CaptureOutcome,
  type CaptureWorkbench,
  type ControllerPorts,
  type FeedbackItem,
} from "./auto_capture";
import { normalizeAutoCaptureSettings, type AutoCaptureSettings } from "./auto_capture_settings";
import type { CustomerEntry } from "./customers";

const ORDER = "张三 13800138000 广东省深圳市南山区科技园科苑路15号 苹果2件";
const OTHER_ORDER = "李四 13900139000 浙江省杭州市西湖区文三路90号 梨1件";

function record(id: string, fields: Partial<AddressRecord> = {}): AddressRecord {
  return create_address_record({
    id,
    recipient_name: "张三",
    phone: "13800138000",
    province: "广东省",
    city: "深圳市",
    district: "南山区",
    province_code: "440000",
    city_code: "440300",
    district_code: "440305",
    detail_address: "科技园科苑路15号",
    region_status: "exact",
    spec_name: "苹果",
    quantity: "1",
    confidence: "0.95",
    sender_name: "老王",
    sender_phone: "13999998888",
    sender_address: "江西省赣州市章贡区",
    ...fields,
  });
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

// A controller over a scripted workbench: each processed capture becomes the records the test
// scripts for its text (one plain record by default), appended to the workbench.
function setup(settings: Partial<AutoCaptureSettings> = {}) {
  const bench: CaptureWorkbench = {
    records: [],
    customers: [],
    batchSender: null,
    smartSender: false,
    busy: false,
    ready: true,
  };
  const results = new Map<string, (capture: Capture) => Partial<CaptureOutcome>>();
  const processed: Capture[] = [];
  const messages: string[] = [];
  const played: FeedbackItem[] = [];
  const invoked: Array<[string, Record<string, unknown>]> = [];
  const emitted: Array<[string, string, unknown]> = [];
  let ids = 0;
  let hold: Promise<void> | null = null;
  const actions: CaptureActions = {
    process: async (capture) => {
      processed.push(capture);
      if (hold) await hold;
      const scripted = results.get(capture.text)?.(capture) ?? {};
      const outcome: CaptureOutcome = {
        captureId: capture.id,
        status: "success",
        reason: "识别成功",
        records: [record(`rec-${capture.id}`)],
        ...scripted,
      };
      bench.records = [...bench.records, ...outcome.records];
      return outcome;
    },
    onSender: vi.fn(),
    onMessage: (text) => messages.push(text),
    onEdit: vi.fn(),
    onRegionPatch: vi.fn(),
    onUndo: vi.fn(),
    onRedo: vi.fn(),
    onReview: vi.fn(),
    onBrowse: vi.fn(),
    setSmartSender: vi.fn(),
  };
  const ports: ControllerPorts = {
    invoke: (name, args) => {
      invoked.push([name, args]);
      return Promise.resolve(null);
    },
    emitTo: (label, event, payload) => {
      emitted.push([label, event, payload]);
      return Promise.resolve();
    },
    newId: () => `session-${++ids}`,
    play: (item) => {
      played.push(item);
      return Promise.resolve();
    },
    unlockAudio: () => Promise.resolve(),
    storeSettings: vi.fn(),
  };
  const controller = new CaptureController(
    { ...normalizeAutoCaptureSettings({}), ...settings },
    () => bench,
    actions,
    ports,
  );
  controller.listenersReady = true;
  let captures = 0;
  const capture = (text: string, fields: Partial<Capture> = {}): Capture => ({
    id: `c${++captures}`,
    sessionId: controller.sessionId,
    capturedAt: 1000 + captures,
    text,
    ...fields,
  });
  return {
    bench,
    controller,
    results,
    processed,
    messages,
    played,
    invoked,
    emitted,
    actions,
    ports,
    capture,
    holdProcessing: () => {
      let release!: () => void;
      hold = new Promise((resolve) => (release = resolve));
      return () => {
        hold = null;
        release();
      };
    },
    lastState: () =>
      emitted.filter(([, event]) => event === "auto-capture:state").at(-1)?.[2] as ReturnType<
        CaptureController["overlayState"]
      >,
  };
}

async function running(settings: Partial<AutoCaptureSettings> = {}) {
  const world = setup(settings);
  await world.controller.start();
  return world;
}

describe("the copy-trigger check", () => {
  const all = { phone: true, address: true, recipient: true, spec: true };
  const none = { phone: false, address: false, recipient: false, spec: false };
  it.each([
    ["a full order with the default fields", ORDER, { phone: true, address: true, recipient: true, spec: false }, true],
    ["a full order with every field", ORDER, all, true],
    [
      "a phone alone with the default fields",
      "13800138000",
      { phone: true, address: true, recipient: true, spec: false },
      false,
    ],
    ["any non-blank text with no field required", "随便一句话", none, true],
    ["text the parser refuses with phone required", "没有电话的一句话", { ...none, phone: true }, false],
  ])("%s", (_name, text, required, matched) => {
    expect(triggerCheck(text, required).matched).toBe(matched);
  });

  it("wants the required fields in one single record, not spread over two", () => {
    // The first recipient has an address but no spec; the second a spec but no address.
    const text = "张三 13800138000 广东省深圳市南山区科技园科苑路15号\n\n13900139000 苹果2件";
    const check = triggerCheck(text, { phone: true, address: true, recipient: false, spec: true });
    expect(check.fields).toEqual({ phone: true, recipient: true, address: true, spec: true });
    expect(check.matched).toBe(false);
    expect(triggerCheck(text, { phone: true, address: false, recipient: false, spec: true }).matched).toBe(true);
  });
});

describe("the controller", () => {
  it("starts by enabling the monitor for a new session and showing the chosen windows", async () => {
    const { invoked, controller } = await running({ showOverlay: true, showStats: false });
    expect(controller.status).toBe("running");
    expect(invoked).toEqual([
      ["clipboard_monitor_enable", { enabled: true, session: "session-1", sender: null }],
      ["auto_capture_window", { visible: true, target: "capture" }],
      ["auto_capture_window", { visible: false, target: "stats" }],
    ]);
  });

  it("rolls a failed start back to stopped with every switch off", async () => {
    const world = setup({ autoClipboard: true, showOverlay: true });
    world.ports.invoke = (name, args) => {
      world.invoked.push([name, args]);
      return name === "auto_capture_window" && args.visible
        ? Promise.reject(new Error("悬浮窗创建失败"))
        : Promise.resolve(null);
    };
    await world.controller.start();
    expect(world.controller.status).toBe("stopped");
    expect(world.controller.settings).toMatchObject({
      autoClipboard: false,
      showOverlay: false,
      showStats: false,
      engineRunning: false,
    });
    expect(world.messages).toEqual(["自动采集已停止：无法开启监听，请重试。"]);
    expect(world.invoked.slice(-2)).toEqual([
      ["clipboard_monitor_enable", { enabled: false }],
      ["auto_capture_window", { visible: false }],
    ]);
  });

  it("will not start before the workbench is ready", async () => {
    const world = setup();
    world.bench.ready = false;
    await world.controller.start();
    expect(world.controller.status).toBe("stopped");
    expect(world.messages).toEqual(["工作台与采集服务尚未就绪，请稍后开启。"]);
  });

  it("drops copies that miss a required field, silently", async () => {
    const { controller, capture, processed, messages } = await running();
    controller.receiveCapture(capture("13800138000"));
    controller.receiveCapture(capture("   "));
    await flush();
    expect(processed).toEqual([]);
    expect(controller.captures).toEqual([]);
    expect(messages).toEqual([]);
  });

  it("ignores captures of an older session, seen ids and captures while paused", async () => {
    const world = await running();
    const { controller, capture, processed } = world;
    controller.receiveCapture(capture(ORDER, { sessionId: "older" }));
    const first = capture(ORDER);
    controller.receiveCapture(first);
    await flush();
    controller.receiveCapture({ ...first });
    await controller.pause(true);
    controller.receiveCapture(capture(OTHER_ORDER));
    await flush();
    expect(processed.map((c) => c.id)).toEqual([first.id]);
    expect(world.invoked.at(-1)).toEqual([
      "clipboard_monitor_enable",
      { enabled: false, session: "session-1", sender: null },
    ]);
  });

  it("processes a repeated text once while the first copy is queued, and again once it is done", async () => {
    const world = await running();
    const release = world.holdProcessing();
    world.controller.receiveCapture(world.capture(ORDER));
    world.controller.receiveCapture(world.capture(` ${ORDER.replace("13800138000", "１３８００１３８０００")}  `));
    release();
    await flush();
    expect(world.processed).toHaveLength(1);
    world.controller.receiveCapture(world.capture(ORDER));
    await flush();
    expect(world.processed).toHaveLength(2);
  });

  it("drains in arrival order, waits while the workbench is busy, and stamps each capture", async () => {
    const world = await running({ parseMode: "local" });
    world.bench.busy = true;
    world.bench.smartSender = true;
    world.controller.receiveCapture(world.capture(ORDER));
    world.controller.receiveCapture(world.capture(OTHER_ORDER));
    await flush();
    expect(world.processed).toEqual([]);
    expect(world.lastState().queueCount).toBe(2);
    world.bench.busy = false;
    await world.controller.drain();
    expect(world.processed.map((c) => c.text)).toEqual([ORDER, OTHER_ORDER]);
    expect(world.processed.every((c) => c.smartSender === true && c.parseMode === "local")).toBe(true);
    expect(world.lastState().queueCount).toBe(0);
  });

  it("turns a thrown or empty processing into a failed outcome with the kept-text reason", async () => {
    const world = await running();
    world.results.set(ORDER, () => {
      throw new Error("boom");
    });
    world.controller.receiveCapture(world.capture(ORDER));
    await flush();
    expect(world.controller.outcomes[0]).toMatchObject({
      status: "failed",
      reason: CAPTURE_FAILED_REASON,
      records: [],
    });
    expect(world.lastState().lastError).toBe(CAPTURE_FAILED_REASON);
    expect(world.played).toEqual([{ kind: "voice", text: "识别失败" }]);
  });

  it("counts only records still in the workbench in the statistics", async () => {
    const world = await running();
    world.results.set(ORDER, (c) => ({
      records: [
        record(`${c.id}-a`, { spec_name: "苹果", quantity: "2" }),
        record(`${c.id}-b`, { spec_name: "", quantity: "1" }),
      ],
    }));
    world.results.set(OTHER_ORDER, (c) => ({ records: [record(`${c.id}-a`, { spec_name: "苹果", quantity: "3" })] }));
    world.controller.receiveCapture(world.capture(ORDER));
    world.controller.receiveCapture(world.capture(OTHER_ORDER));
    await flush();
    let state = world.controller.overlayState();
    expect(state).toMatchObject({ captureCount: 2, successCount: 2, recordCount: 3, totalQuantity: 6 });
    expect(state.specSummary).toEqual([
      ["苹果", 5],
      ["未填写规格", 1],
    ]);

    world.bench.records = world.bench.records.filter((r) => r.id !== "c2-a");
    state = world.controller.overlayState();
    expect(state).toMatchObject({ recordCount: 2, totalQuantity: 3 });
    expect(state.specSummary).toEqual([
      ["苹果", 2],
      ["未填写规格", 1],
    ]);
    expect(state.recentResult).toMatchObject({ captureId: "c2", reason: "该次结果已从工作台删除，可撤销恢复" });
  });

  it("ends the session on a monitor error, switches capture off and reports it as a failed outcome", async () => {
    const world = await running({ autoClipboard: true, showOverlay: true, showStats: true });
    world.controller.receiveMonitorError(
      world.capture("", { error: "自动采集已停止：剪贴板读取失败，请检查权限后重新开启。" }),
    );
    await flush();
    expect(world.controller.status).toBe("stopped");
    expect(world.controller.settings).toMatchObject({ autoClipboard: false, showOverlay: false, showStats: false });
    expect(world.controller.outcomes).toEqual([
      {
        captureId: "c1",
        status: "failed",
        reason: "自动采集已停止：剪贴板读取失败，请检查权限后重新开启。",
        records: [],
      },
    ]);
    expect(world.messages).toEqual(["自动采集已停止：剪贴板读取失败，请检查权限后重新开启。"]);
    world.controller.receiveCapture(world.capture(ORDER));
    await flush();
    expect(world.processed).toEqual([]);
  });

  it("says the summed quantity of a multiple outcome", async () => {
    const world = await running();
    world.results.set(ORDER, (c) => ({
      records: [
        record(`${c.id}-a`, { quantity: "1" }),
        record(`${c.id}-b`, { quantity: "２", recipient_name: "李四", phone: "13900139000" }),
      ],
    }));
    world.controller.receiveCapture(world.capture(ORDER));
    await flush();
    expect(world.played).toEqual([{ kind: "voice", text: "3件" }]);
  });

  it("sends the overlay state to both windows and answers the ready action", async () => {
    const world = await running();
    world.emitted.length = 0;
    world.controller.handleAction("ready", null);
    expect(world.emitted.map(([label, event]) => `${label} ${event}`)).toEqual([
      "auto-capture auto-capture:state",
      "auto-capture-stats auto-capture:state",
    ]);
  });

  it("takes overlay actions only with well-formed payloads", async () => {
    const world = await running();
    const customer = { id: "k1", enabled: true } as CustomerEntry;
    world.bench.customers = [customer, { id: "k2", enabled: false } as CustomerEntry];
    world.results.set(ORDER, (c) => ({ records: [record(`${c.id}-a`), record(`${c.id}-b`)] }));
    world.controller.receiveCapture(world.capture(ORDER));
    await flush();

    world.controller.handleAction("set-mode", "rule");
    expect(world.controller.settings.parseMode).toBe("auto");
    world.controller.handleAction("set-mode", "ai");
    world.controller.handleAction("set-mode", "cloud");
    expect(world.controller.settings.parseMode).toBe("ai");
    world.controller.handleAction("set-required-field", JSON.stringify({ key: "spec", checked: true }));
    world.controller.handleAction("set-required-field", JSON.stringify({ key: "sender", checked: true }));
    world.controller.handleAction("set-required-field", JSON.stringify({ key: "phone", checked: "no" }));
    expect(world.controller.settings.requiredFields).toEqual({
      phone: true,
      address: true,
      recipient: true,
      spec: true,
    });

    world.controller.handleAction(
      "edit",
      JSON.stringify({ captureId: "c1", ids: ["c1-a", "c1-a", "other"], field: "remark", value: "加急" }),
    );
    world.controller.handleAction(
      "edit",
      JSON.stringify({ captureId: "c1", ids: ["c1-b"], field: "selected", value: "x" }),
    );
    world.controller.handleAction("edit", "{not json");
    expect(world.actions.onEdit).toHaveBeenCalledTimes(1);
    expect(world.actions.onEdit).toHaveBeenCalledWith(["c1-a"], "remark", "加急");
    expect(world.messages).toEqual(["编辑未能同步，请重新输入或打开主窗口。"]);

    world.controller.handleAction("set-sender", "k2");
    world.controller.handleAction("set-sender", "k1");
    await flush();
    expect(world.actions.onSender).toHaveBeenCalledWith(customer);
    expect(world.invoked.at(-1)).toEqual(["clipboard_monitor_sender", { sender: customer }]);
    world.controller.handleAction("set-smart-sender", "maybe");
    world.controller.handleAction("set-smart-sender", "true");
    expect(world.actions.setSmartSender).toHaveBeenCalledWith(true);
    expect(world.actions.setSmartSender).toHaveBeenCalledTimes(1);
  });

  it("leaves the capture overlay for background capture, and stops when every switch is off", async () => {
    const world = setup({ autoClipboard: false, showOverlay: true, showStats: true });
    world.controller.setSettings({ ...world.controller.settings, showOverlay: true });
    await world.controller.start();
    world.controller.handleAction("exit-overlay", "anything");
    await flush();
    expect(world.controller.settings).toMatchObject({ autoClipboard: true, showOverlay: false, engineRunning: true });
    expect(world.invoked.at(-2)).toEqual(["auto_capture_window", { visible: false, target: "capture" }]);
    world.controller.stopAll();
    await flush();
    expect(world.controller.status).toBe("stopped");
    expect(world.invoked.at(-1)).toEqual(["auto_capture_window", { visible: false }]);
  });
});

describe("feedback", () => {
  const settings = normalizeAutoCaptureSettings({ errorSound: 5, successSound: 3 });
  it.each([
    ["single", "success", 1, { kind: "tone", success: true, index: 3 }],
    ["multiple", "voice", 4, { kind: "voice", text: "4件" }],
    ["duplicate", "error", 1, { kind: "tone", success: false, index: 5 }],
    ["review", "warning", 1, { kind: "tone", success: false, index: 2 }],
    ["failed", "off", 0, null],
  ] as const)("%s with %s", (kind, choice, quantity, want) => {
    expect(feedbackFor({ ...settings, feedback: { ...settings.feedback, [kind]: choice } }, kind, quantity)).toEqual(
      want,
    );
  });

  it("plays a manual parse's outcome by the capture rule, and a failed playback shows no message", async () => {
    const world = setup({
      successSound: 3,
      errorSound: 5,
      feedback: {
        ...normalizeAutoCaptureSettings({}).feedback,
        single: "success",
        multiple: "voice",
        duplicate: "error",
      },
    });
    world.controller.playParseFeedback({ status: "duplicate", records: [record("a")] });
    world.controller.playParseFeedback({ status: "success", records: [record("b", { quantity: "3" })] });
    world.controller.playParseFeedback({ status: "success", records: [record("c")] });
    await flush();
    expect(world.played).toEqual([
      { kind: "tone", success: false, index: 5 },
      { kind: "voice", text: "3件" },
      { kind: "tone", success: true, index: 3 },
    ]);
    world.ports.play = () => Promise.reject(new Error("no audio"));
    world.controller.playParseFeedback({ status: "success", records: [record("d")] });
    await flush();
    expect(world.messages).not.toContain(FEEDBACK_FAILED_MESSAGE);
  });

  it("is silent with the sound off or at volume 0", () => {
    expect(feedbackFor({ ...settings, sound: false }, "failed", 0)).toBeNull();
    expect(feedbackFor({ ...settings, volume: 0 }, "failed", 0)).toBeNull();
  });

  it("judges the outcome kind from status, blocking records and the summed quantity", () => {
    expect(outcomeKind({ status: "success", records: [record("a", { quantity: "1" })] })).toEqual({
      kind: "single",
      quantity: 1,
    });
    expect(outcomeKind({ status: "success", records: [record("a", { quantity: "2" })] })).toEqual({
      kind: "multiple",
      quantity: 2,
    });
    expect(outcomeKind({ status: "duplicate", records: [record("a", { quantity: "2" })] }).kind).toBe("duplicate");
    expect(outcomeKind({ status: "success", records: [record("a", { phone: "" })] }).kind).toBe("review");
  });
});

describe("the settings", () => {
  it("take their defaults from nothing or from damage", () => {
    for (const stored of [undefined, null, 7, "x", [], {}]) {
      expect(normalizeAutoCaptureSettings(stored)).toMatchObject({
        parseMode: "auto",
        requiredFields: { phone: true, address: true, recipient: true, spec: false },
        autoClipboard: false,
        showOverlay: false,
        showStats: false,
        engineRunning: false,
        sound: true,
        volume: 0.6,
        successSound: 0,
        errorSound: 0,
        feedback: { single: "success", multiple: "voice", duplicate: "voice", review: "voice", failed: "voice" },
      });
    }
  });

  it("keep what is valid and repair each field on its own", () => {
    const settings = normalizeAutoCaptureSettings({
      parseMode: "rule",
      requiredFields: { phone: false, spec: "yes" },
      showOverlay: true,
      volume: 3,
      successSound: 11,
      errorSound: 12,
      feedback: { single: "voice", duplicate: "error", review: "error" },
      fields: { recipient: true, status: false, sender: 1 },
    });
    expect(settings.parseMode).toBe("auto");
    expect(settings.requiredFields).toEqual({ phone: false, address: true, recipient: true, spec: false });
    // Without a stored autoClipboard or engineRunning the switches stay off, but the statistics
    // window follows the stored overlay switch.
    expect(settings.showOverlay).toBe(false);
    expect(settings.showStats).toBe(true);
    expect(settings.volume).toBe(1);
    expect([settings.successSound, settings.errorSound]).toEqual([11, 0]);
    expect(settings.feedback).toMatchObject({ single: "success", duplicate: "error", review: "voice" });
    expect(settings.fields).toMatchObject({ recipient: true, status: false, sender: true, region: false });
    expect(normalizeAutoCaptureSettings({ engineRunning: true, showOverlay: true, volume: -1 })).toMatchObject({
      showOverlay: true,
      showStats: true,
      volume: 0,
      engineRunning: true,
    });
  });
});
