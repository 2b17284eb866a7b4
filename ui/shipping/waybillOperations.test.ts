import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeBridge, type FakeBridge } from "../lib/fakeBridge";
import type { WaybillContext } from "./waybillContext";
import {
  acquireAndPrint,
  acquireWaybill,
  applyTaskReceipt,
  checkAcquire,
  discardAndReissue,
  parseTaskStatus,
  preflightWaybillRun,
  previewWaybill,
  printWaybills,
  realClock,
  setWaybillClock,
  toWaybillItem,
  validatePrintData,
} from "./waybillOperations";
import { normalizeSubscription, type WaybillOrder } from "./waybillRecords";
import { writeBatchSize } from "./waybillSettings";

const address = { province: "浙江省", city: "杭州市", district: "西湖区", detail: "文三路 1 号" };
const context = (usageCount?: number): WaybillContext => ({
  subscription: normalizeSubscription({ cpCode: "ZTO", usageCount, sender: { name: "王五", mobile: "138", address } }),
  template: { cpCode: "ZTO", standardWaybillType: "1", templateUrl: "https://t/zto" },
});
const plainData = (code: string) =>
  JSON.stringify({ templateURL: "https://t/zto", data: { waybillCode: code, recipient: {}, sender: {} } });
const order = (id: string, extra: Partial<WaybillOrder> = {}): WaybillOrder => ({
  id,
  tracking_number: "",
  waybill_status: "",
  recipient_name: "李四",
  phone: "139",
  province: "江苏省",
  city: "南京市",
  district: "玄武区",
  detail_address: "中山路 2 号",
  quantity: 1,
  ...extra,
});
const withNumber = (id: string, tracking: string, extra: Partial<WaybillOrder> = {}) =>
  order(id, {
    tracking_number: tracking,
    waybill_status: "acquired",
    waybill_cp_code: "ZTO",
    waybill_template_url: "https://t/zto",
    waybillPrintData: plainData(tracking),
    ...extra,
  });

let bridge: FakeBridge;
let sleeps = 0;
const states: Array<Record<string, unknown>> = [];
const events: Array<Record<string, unknown>> = [];

beforeEach(() => {
  sleeps = 0;
  states.length = 0;
  events.length = 0;
  setWaybillClock({ now: () => 5000, sleep: async () => void (sleeps += 1) });
  bridge = installFakeBridge({
    handlers: {
      data_center_set_waybill_state: ({ input }) => {
        states.push(input as Record<string, unknown>);
        return null;
      },
      data_center_append_waybill_event: ({ event }) => {
        events.push(event as Record<string, unknown>);
        return null;
      },
    },
  });
});
afterEach(() => {
  bridge.uninstall();
  setWaybillClock(realClock);
  window.localStorage.clear();
});

const statusOf = (id: string) => states.filter((s) => s.recordId === id && s.waybillStatus).at(-1)?.waybillStatus;
const eventTypes = (id: string) => events.filter((e) => e.recordId === id).map((e) => e.eventType);

describe("the acquire gate", () => {
  it.each([
    ["a fresh order", order("r1"), "allowed", ""],
    [
      "a printed order with data",
      withNumber("r1", "ZT1234567890", { waybill_status: "printed" }),
      "blocked",
      "该包裹已经取得 中通快递 单号：ZT12******7890。",
    ],
    [
      "a number without data",
      withNumber("r1", "ZT1234567890", { waybillPrintData: "" }),
      "blocked",
      "但本地打印数据缺失",
    ],
    [
      "a number after a failed acquisition",
      withNumber("r1", "ZT1", { waybill_status: "acquire_failed" }),
      "blocked",
      "已有面单号 ZT1，但本地打印数据缺失",
    ],
    [
      "a discarded number",
      withNumber("r1", "ZT1", { waybill_status: "cancelled" }),
      "needs-confirm",
      "原面单 ZT1 已作废",
    ],
  ])("%s is %s", (_name, subject, kind, message) => {
    const gate = checkAcquire(subject);
    expect(gate.kind).toBe(kind);
    if (message) expect((gate as { message: string }).message).toContain(message);
  });
});

describe("print data", () => {
  it.each([
    ["", "printData 为空"],
    ["[]", "打印数据为空数组，无法打印。"],
    ['"text"', "打印数据不是可识别的菜鸟面单结构"],
    ['{"data":{"waybillCode":"Z"}}', "缺少面单模板地址"],
    ['{"templateURL":"u","ver":"1"}', "既没有 data 也没有 encryptedData"],
    ['{"templateURL":"u","data":{"waybillCode":"Z","recipient":{}}}', "当前面单打印数据不完整（缺少寄件人）"],
    ['{"templateURL":"u","data":{}}', "（缺少单号、收件人、寄件人）"],
  ])("%s is refused with %s", (data, reason) => {
    const check = validatePrintData(data, data.startsWith('{"data"') ? "" : "u");
    expect(check.ok).toBe(false);
    expect((check as { reason: string }).reason).toContain(reason);
  });

  it("fills a missing template address from the order and accepts encrypted data unseen", () => {
    const item = toWaybillItem(withNumber("r1", "ZT1", { waybillPrintData: '{"encryptedData":"abc"}' }));
    expect(item).toMatchObject({
      ok: true,
      waybill: { document: { documentID: "ZT1", contents: [{ encryptedData: "abc", templateURL: "https://t/zto" }] } },
    });
  });
});

describe("acquiring", () => {
  it("leaves acquire_failed with its event and rethrows the gateway's text", async () => {
    bridge.fail("cainiao_waybill_get", "该订单已申请过面单，请勿重复取号");
    await expect(acquireWaybill(order("r1"), "", context())).rejects.toBe("该订单已申请过面单，请勿重复取号");
    expect(states.map((s) => s.waybillStatus)).toEqual(["acquiring", "acquire_failed"]);
    expect(events.at(-1)).toMatchObject({
      eventType: "acquire_failed",
      safeErrorMessage: "该订单已申请过面单，请勿重复取号",
    });
  });

  it("keeps the number of plain data without sender and refuses to print naming 寄件人", async () => {
    const printData = { templateURL: "u", data: { waybillCode: "ZT9", recipient: {} } };
    bridge.answer("cainiao_waybill_get", { ok: { waybills: [{ waybillCode: "ZT9", printData }] } });
    const result = await acquireWaybill(order("r1"), "", context());
    expect(result.acquired).toBeUndefined();
    expect(result.progress).toMatchObject({ phase: "print_failed", message: expect.stringContaining("缺少寄件人") });
    expect(statusOf("r1")).toBe("acquired");
    expect(states.at(-1)).toMatchObject({
      trackingNumber: "ZT9",
      waybillObjectId: "r1",
      waybillPrintData: JSON.stringify(printData),
    });
    expect(eventTypes("r1")).toEqual(["acquire_started", "acquired"]);
  });

  it("sends content without templateURL with the order's address", async () => {
    bridge.answer("cainiao_print_documents", { ok: { status: "success", taskID: "t1" } });
    bridge.answer("cainiao_print_get_task_status", {
      ok: { printStatus: [{ taskID: "t1", detailStatus: [{ documentID: "ZT1", status: "success" }] }] },
    });
    const item = toWaybillItem(
      withNumber("r1", "ZT1", {
        waybillPrintData: JSON.stringify({ data: { waybillCode: "ZT1", recipient: {}, sender: {} } }),
      }),
    );
    if (!item.ok) throw new Error(item.message);
    const done = await printWaybills([item.waybill], { printer: "", reprint: false });
    expect(bridge.argsOf("cainiao_print_documents")[0]).toEqual({
      documents: [{ documentID: "ZT1", contents: [expect.objectContaining({ templateURL: "https://t/zto" })] }],
    });
    expect(done).toEqual([{ recordId: "r1", phase: "printed", message: "打印成功：ZT1", tracking: "ZT1" }]);
    expect(states.at(-1)).toMatchObject({ waybillStatus: "printed", printedAtMs: 5000, printCountDelta: 1 });
  });
});

describe("printing", () => {
  const items = () =>
    ["ZT1", "ZT2"].map((tracking, i) => {
      const result = toWaybillItem(withNumber(`r${i}`, tracking));
      if (!result.ok) throw new Error(result.message);
      return result.waybill;
    });

  it("ends every order print_failed when the submission fails", async () => {
    bridge.fail("cainiao_print_documents", "组件未启动");
    const done = await printWaybills(items(), { printer: "甲", reprint: false });
    expect(done.map((d) => [d.phase, d.message])).toEqual([
      ["print_failed", "组件未启动（ZT1）"],
      ["print_failed", "组件未启动（ZT2）"],
    ]);
    expect(eventTypes("r0")).toEqual(["print_failed"]);
  });

  it("ends each order with the submission message after print_submitted on status failed", async () => {
    bridge.answer("cainiao_print_documents", { ok: { status: "failed", taskID: " t7 " } });
    const done = await printWaybills(items(), { printer: "甲", reprint: false });
    expect(done[1].message).toBe("打印未成功提交，请在云打印组件查看。（ZT2）");
    expect(bridge.argsOf("cainiao_print_documents")[0].printer).toBe("甲");
    expect(eventTypes("r1")).toEqual(["print_submitted", "print_failed"]);
    expect(events.filter((e) => e.recordId === "r1").map((e) => e.printTaskId)).toEqual(["t7", "t7"]);
    expect(statusOf("r1")).toBe("print_failed");
  });

  it("leaves orders printing with print_pending after 30 pending polls, pausing after each", async () => {
    bridge.answer("cainiao_print_documents", { ok: { status: "success", taskID: "t8" } });
    bridge.answer("cainiao_print_get_task_status", {
      ok: { printStatus: { taskID: "t8", detailStatus: [{ documentID: "ZT1", status: "pending", msg: "排队中" }] } },
    });
    const done = await printWaybills(items(), { printer: "", reprint: true });
    expect(bridge.argsOf("cainiao_print_get_task_status")).toHaveLength(30);
    expect(sleeps).toBe(30);
    expect(done[0].message).toBe(
      "打印任务超时未收到最终回执（云打印组件：排队中），状态保持「打印中」，请在云打印组件确认。（ZT1）",
    );
    expect(statusOf("r0")).toBe("printing");
    expect(events.filter((e) => e.eventType === "print_pending").map((e) => e.printTaskId)).toEqual(["t8", "t8"]);
    expect(eventTypes("r0")[0]).toBe("reprint_submitted");
  });

  it("prints 7 orders at batch size 5 as tasks of 5 and 2", async () => {
    writeBatchSize(5);
    bridge.handle("cainiao_waybill_get", () => ({
      waybills: [{ waybillCode: `ZT${events.length}`, printData: plainData("x") }],
    }));
    bridge.answer("cainiao_print_documents", { ok: { status: "success", taskID: "" } });
    const orders = Array.from({ length: 7 }, (_, i) => order(`r${i}`));
    const run = await acquireAndPrint(orders, "", "ZTO", "", undefined, null, context());
    expect(bridge.argsOf("cainiao_print_documents").map((a) => (a.documents as unknown[]).length)).toEqual([5, 2]);
    expect(run).toMatchObject({ total: 7, acquired: 7, unconfirmed: 7, failed: 0 });
    const names = bridge.names.filter((n) => n.startsWith("cainiao_"));
    expect(names.lastIndexOf("cainiao_waybill_get")).toBeLessThan(names.indexOf("cainiao_print_documents"));
  });
});

describe("task receipts", () => {
  it("keys upper-case status words by the waybill code", () => {
    expect(
      parseTaskStatus(
        {
          detailStatus: [
            { waybillCode: " ZT1 ", status: "SUCCESS" },
            { waybillCode: "ZT2", printStatus: "Failed" },
          ],
        },
        "t1",
      ),
    ).toEqual({ taskState: "done", perDocument: { ZT1: "printed", ZT2: "print_failed" }, messages: [] });
    expect(
      parseTaskStatus(
        { printStatus: [{ taskID: "other", detailStatus: [{ documentID: "ZT1", status: "success" }] }] },
        "t1",
      ).taskState,
    ).toBe("unknown");
    expect(parseTaskStatus({}, "t1").taskState).toBe("unknown");
  });

  it("leaves printed and cancelled orders unchanged and moves the others", async () => {
    const orders = [
      withNumber("a", "ZT1", { waybill_status: "printed" }),
      withNumber("b", "ZT2", { waybill_status: "cancelled" }),
      withNumber("c", "ZT3", { waybill_status: "printing" }),
      withNumber("d", "ZT4", { waybill_status: "printing" }),
    ];
    const counts = await applyTaskReceipt(
      orders,
      "t1",
      { ZT1: "printed", ZT2: "printed", ZT3: "printed", ZT4: "print_failed" },
      ["缺纸"],
    );
    expect(counts).toEqual({ checked: 4, printed: 1, failed: 1, unchanged: 2 });
    expect(states.map((s) => [s.recordId, s.waybillStatus])).toEqual([
      ["c", "printed"],
      ["d", "print_failed"],
    ]);
    expect(events.find((e) => e.recordId === "d")).toMatchObject({
      eventType: "print_failed",
      safeErrorMessage: "缺纸",
      statusBefore: "printing",
    });
  });
});

describe("preflight", () => {
  const cached = { subscriptions: [context(3).subscription], templates: [context().template] };

  it.each([
    [3, 4, "需要新取号 4 张，但中通快递电子面单余额仅 3 张，禁止开始。"],
    [undefined, 4, ""],
  ])("balance %s for %d new numbers gives %j", async (usageCount, count, reason) => {
    const lists = { subscriptions: [context(usageCount).subscription], templates: [context().template] };
    const orders = Array.from({ length: count }, (_, i) => order(`n${i}`));
    const summary = await preflightWaybillRun(orders, "", "ZTO", lists);
    expect(summary.blockReason).toBe(reason);
    expect(summary.canRun).toBe(reason === "");
  });

  it("puts a printed order into a reprint group without asking the gateway", async () => {
    const summary = await preflightWaybillRun(
      [withNumber("p", "ZT1", { waybill_status: "printed", printed_at_ms: 1 })],
      "",
      "",
      cached,
    );
    expect(summary.groups).toMatchObject([
      { existing: true, reprint: true, cpCode: "ZTO", templateName: "https://t/zto" },
    ]);
    expect(bridge.names.filter((n) => n.startsWith("cainiao_"))).toEqual([]);
  });

  it("refuses a cancelled order", async () => {
    await expect(
      preflightWaybillRun([withNumber("c", "ZT1", { waybill_status: "cancelled" })], "", "ZTO", cached),
    ).rejects.toThrow("所选订单含已作废面单，请先逐单确认重新取号，再批量打印。");
  });
});

describe("preview and reissue", () => {
  it.each([
    [
      { previewURL: "http://evil.example/a.pdf", task: { urls: ["http://127.0.0.1:13528/p.pdf"] }, taskID: "v1" },
      "http://127.0.0.1:13528/p.pdf",
    ],
    [{ previewUrl: "http://user:pw@localhost/p.pdf" }, null],
    [{ urls: ["file:///etc/passwd", "http://evil.example/a.pdf"] }, null],
  ])("takes only loopback addresses from %j", async (reply, url) => {
    const item = toWaybillItem(withNumber("r1", "ZT1"));
    if (!item.ok) throw new Error(item.message);
    bridge.answer("cainiao_print_preview_documents", { ok: reply });
    if (url) expect(await previewWaybill(item.waybill)).toEqual({ previewUrl: url, taskId: "v1" });
    else await expect(previewWaybill(item.waybill)).rejects.toThrow("菜鸟云打印组件未返回 PDF 预览地址");
  });

  it("asks for no new number when the discard fails", async () => {
    bridge.fail("cainiao_waybill_discard", "面单已揽收，不能作废");
    await expect(discardAndReissue("", withNumber("r1", "ZT1"), context())).rejects.toBe("面单已揽收，不能作废");
    expect(bridge.names).not.toContain("cainiao_waybill_get");
    expect(states).toEqual([]);
    expect(eventTypes("r1")).toEqual(["discard_requested", "discard_failed"]);
  });

  it("acquires anew for a waybill discarded before without discarding it again", async () => {
    bridge.answer("cainiao_waybill_get", { ok: { waybills: [{ waybillCode: "ZT2", printData: plainData("ZT2") }] } });
    const result = await discardAndReissue("", withNumber("r1", "ZT1", { waybill_status: "cancelled" }), context());
    expect(result).toMatchObject({ discardedTracking: "ZT1", newTracking: "ZT2" });
    expect(bridge.names).not.toContain("cainiao_waybill_discard");
    expect(eventTypes("r1")).toEqual(["reissue_confirmed", "acquire_started", "acquired", "reissued"]);
  });

  it("discards, then acquires a new number and records both", async () => {
    bridge.answer("cainiao_waybill_discard", { ok: {} });
    bridge.answer("cainiao_waybill_get", { ok: { waybills: [{ waybillCode: "ZT2", printData: plainData("ZT2") }] } });
    const result = await discardAndReissue("", withNumber("r1", "ZT1"), context());
    expect(result).toMatchObject({ discardedTracking: "ZT1", newTracking: "ZT2", acquired: { tracking: "ZT2" } });
    expect(states.map((s) => s.waybillStatus)).toEqual(["cancelled", "acquiring", "acquired"]);
    expect(eventTypes("r1")).toEqual([
      "discard_requested",
      "discarded",
      "reissue_confirmed",
      "acquire_started",
      "acquired",
      "reissued",
    ]);
  });
});
