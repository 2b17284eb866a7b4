import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it } from "vitest";
import { installFakeBridge, type FakeBridge } from "../lib/fakeBridge";
import { create_address_record } from "../records/address_record";
import type { OverlayState } from "./auto_capture";
import { normalizeAutoCaptureSettings } from "./auto_capture_settings";
import { AutoCaptureOverlay } from "./AutoCaptureOverlay";

let bridge: FakeBridge;

afterEach(() => {
  cleanup();
  bridge.uninstall();
});

function record(id: string, fields: Record<string, string> = {}) {
  return create_address_record({
    id,
    recipient_name: "张三",
    phone: "13800138000",
    province: "广东省",
    city: "深圳市",
    district: "南山区",
    detail_address: "科技园科苑路15号",
    spec_name: "苹果",
    quantity: "1",
    ...fields,
  });
}

function state(patch: Partial<OverlayState> = {}): OverlayState {
  return {
    status: "running",
    settings: normalizeAutoCaptureSettings({}),
    senders: [],
    senderId: "",
    smartSender: false,
    captureCount: 2,
    successCount: 1,
    reviewCount: 0,
    failedCount: 0,
    queueCount: 0,
    recordCount: 3,
    totalQuantity: 3,
    specSummary: [["苹果", 3]],
    lastError: "",
    recentResult: null,
    recentRecords: [],
    ...patch,
  };
}

// The events the view sent to the main window, as [event, payload].
function sent(): Array<[unknown, unknown]> {
  return bridge.argsOf("shell:event.emit_to").map((args) => [args.event, args.payload]);
}

function open(label: string) {
  bridge = installFakeBridge({ label, unanswered: () => null });
  render(<AutoCaptureOverlay />);
}

// A state whose recent result is capture "cap" with these records.
function withRecent(records: OverlayState["recentRecords"], patch: Partial<OverlayState> = {}): OverlayState {
  return state({
    recentResult: {
      captureId: "cap",
      status: "success",
      reason: "正常",
      textSummary: "张三",
      capturedAt: 0,
      recipient: "",
      phone: "",
      address: "",
      spec: "",
      quantity: "",
      remark: "",
      fields: { phone: true, recipient: true, address: true, spec: true },
    },
    recentRecords: records,
    ...patch,
  });
}

function deliver(next: OverlayState) {
  act(() => bridge.emit("auto-capture:state", next));
}

describe("the overlay view", () => {
  it("asks for the state, waits for it, and renders it", () => {
    open("auto-capture-stats");
    expect(sent()).toEqual([["auto-capture:ready", null]]);
    expect(screen.getByText("连接主窗口…")).toBeTruthy();
    expect((screen.getByRole("button", { name: "暂停" }) as HTMLButtonElement).disabled).toBe(true);
    deliver(state());
    expect(screen.getByText("数据与规格统计 · 采集中")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: /生成记录数/ }));
    fireEvent.click(screen.getByRole("button", { name: /苹果/ }));
    expect(sent().slice(1)).toEqual([
      ["auto-capture:browse", "recordCount"],
      ["auto-capture:browse", "spec:苹果"],
    ]);
  });

  it("collapses and expands its own window to the sizes of its kind", async () => {
    open("auto-capture-stats");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "折叠" })));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "展开" })));
    expect(bridge.argsOf("shell:window.set_size")).toEqual([
      { width: 360, height: 72 },
      { width: 360, height: 480 },
    ]);
    cleanup();
    bridge.uninstall();
    open("auto-capture");
    bridge.fail("shell:window.set_size", "no");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "折叠" })));
    expect(screen.getByRole("alert").textContent).toContain("窗口尺寸调整失败，请重试。");
    expect(screen.getByRole("button", { name: "折叠" })).toBeTruthy();
  });

  it("sends the trigger fields as JSON text and says when the main window cannot be reached", async () => {
    open("auto-capture");
    deliver(state());
    fireEvent.click(screen.getByRole("checkbox", { name: "规格" }));
    expect(sent().at(-1)).toEqual(["auto-capture:set-required-field", JSON.stringify({ key: "spec", checked: true })]);
    bridge.fail("shell:event.emit_to", "gone");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "处理问题" })));
    expect(screen.getByRole("alert").textContent).toContain("主窗口通信失败，请打开主窗口。");
    expect(screen.getByText("● 采集中")).toBeTruthy();
  });

  it("edits a whole recipient group at once, an item alone, and nothing when unchanged", () => {
    open("auto-capture");
    const records = [record("a", { quantity: "1" }), record("b", { quantity: "2" }), record("c", { quantity: "1" })];
    deliver(withRecent(records));
    expect(screen.getByText("商品明细（3 行 · 4 件）")).toBeTruthy();
    const name = screen.getByRole("textbox", { name: "收件人" });
    fireEvent.focus(name);
    fireEvent.change(name, { target: { value: "张三丰" } });
    fireEvent.blur(name);
    const quantities = screen.getAllByRole("textbox", { name: "数量" });
    fireEvent.focus(quantities[1]);
    fireEvent.change(quantities[1], { target: { value: "5" } });
    fireEvent.blur(quantities[1]);
    const remark = screen.getAllByRole("textbox", { name: "备注" })[0];
    fireEvent.focus(remark);
    fireEvent.blur(remark);
    expect(sent().slice(1)).toEqual([
      [
        "auto-capture:edit",
        JSON.stringify({ captureId: "cap", ids: ["a", "b", "c"], field: "recipient_name", value: "张三丰" }),
      ],
      ["auto-capture:edit", JSON.stringify({ captureId: "cap", ids: ["b"], field: "quantity", value: "5" })],
    ]);
  });

  it("sends a division choice of the group as a region edit, and a chosen customer as the sender", async () => {
    const user = userEvent.setup();
    open("auto-capture");
    const senders = [
      { id: "k1", customerCode: "K01", customerAlias: "果园", name: "王芳", phone: "13800000001", enabled: true },
      { id: "k2", customerCode: "K02", customerAlias: "", name: "李雷", phone: "13900000002", enabled: true },
    ];
    const records = [
      record("a", { province_code: "440000", city_code: "440300", district_code: "440305" }),
      record("b", { province_code: "440000", city_code: "440300", district_code: "440305" }),
    ];
    deliver(withRecent(records, { senders, senderId: "k1" }));
    await user.click(screen.getByRole("combobox", { name: "区县" }));
    await user.keyboard("{Control>}a{/Control}福田");
    await user.click(screen.getByRole("option", { name: /福田区/ }));
    await user.click(screen.getByRole("combobox", { name: "市" }));
    await user.click(screen.getByRole("option", { name: "清空当前选择" }));
    const customer = screen.getByRole("combobox", { name: "本批次所属客户" }) as HTMLInputElement;
    expect(customer.value).toBe("K01 · 果园");
    await user.click(customer);
    await user.click(screen.getByRole("option", { name: "K02 · 李雷" }));

    const [county, city, sender] = sent().slice(1);
    expect(county[0]).toBe("auto-capture:region-edit");
    expect(JSON.parse(county[1] as string)).toMatchObject({
      captureId: "cap",
      ids: ["a", "b"],
      level: "county",
      selection: { code: "440304", name: "福田区" },
    });
    expect(city).toEqual([
      "auto-capture:region-edit",
      JSON.stringify({ captureId: "cap", ids: ["a", "b"], level: "prefecture", selection: null }),
    ]);
    expect(sender).toEqual(["auto-capture:set-sender", "k2"]);
    expect(sent().some(([event]) => event === "auto-capture:edit")).toBe(false);
  });
});
