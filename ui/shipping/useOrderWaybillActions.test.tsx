import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "../lib/fakeBridge";
import type { OrderWaybillRow } from "./orderWaybillActions";
import { useOrderWaybillActions, type OrderWaybillPage } from "./useOrderWaybillActions";
import { realClock, setWaybillClock } from "./waybillOperations";
import { writeDefaultCp } from "./waybillSettings";

const sender = {
  name: "王五",
  mobile: "13800000000",
  address: { province: "浙江省", city: "杭州市", district: "西湖区", detail: "文三路 1 号" },
};
const subscription = (cpCode: string, usageCount = "50") => ({ cpCode, usageCount, standardWaybillType: "1", sender });
const template = (cpCode: string) => ({
  cpCode,
  standardWaybillType: "1",
  templateUrl: `https://t/${cpCode}`,
  templateName: `${cpCode} 一联单`,
});
const printData = (code: string, cpCode = "YTO") =>
  JSON.stringify({ templateURL: `https://t/${cpCode}`, data: { waybillCode: code, recipient: {}, sender: {} } });

const fresh = (id: string, extra: Partial<OrderWaybillRow> = {}): OrderWaybillRow => ({
  id,
  recipient_name: `收件人${id}`,
  phone: "13900000000",
  province: "江苏省",
  city: "南京市",
  district: "玄武区",
  detail_address: "中山路 2 号",
  quantity: "1",
  tracking_number: "",
  waybill_status: "",
  updatedAtMs: 10,
  ...extra,
});
const acquired = (id: string, tracking: string, extra: Partial<OrderWaybillRow> = {}) =>
  fresh(id, {
    tracking_number: tracking,
    waybill_status: "acquired",
    waybill_cp_code: "YTO",
    waybill_template_url: "https://t/YTO",
    waybillPrintData: printData(tracking),
    ...extra,
  });
// The same order as the back end returns it.
const formal = (row: OrderWaybillRow) => ({
  id: row.id,
  recipientName: row.recipient_name,
  phone: row.phone,
  province: row.province,
  city: row.city,
  district: row.district,
  detailAddress: row.detail_address,
  quantity: row.quantity,
  trackingNumber: row.tracking_number,
  waybillStatus: row.waybill_status,
  waybillCpCode: row.waybill_cp_code ?? "",
  waybillTemplateUrl: row.waybill_template_url ?? "",
  waybillPrintData: row.waybillPrintData ?? "",
  updatedAtMs: row.updatedAtMs,
});

let fake: FakeBridge;
let stored: Map<string, OrderWaybillRow>;
let messages: string[];
let refreshes: number;
let busyCalls: boolean[];

function Harness({ rows, ...page }: Partial<OrderWaybillPage> & { rows: OrderWaybillRow[] }) {
  const slots = useOrderWaybillActions({
    phone: "13800000073",
    filter: {},
    selectedIds: [],
    pageBusy: false,
    report: (text) => void messages.push(text),
    refresh: () => void (refreshes += 1),
    announceBusy: (on) => void busyCalls.push(on),
    openTrace: () => {},
    ...page,
  });
  return (
    <div>
      {rows.map((row) => (
        <div key={row.id} data-testid={`row-${row.id}`}>
          {slots.rowActions(row)}
          <button type="button" onClick={() => slots.openException(row)}>
            异常 {row.id}
          </button>
        </div>
      ))}
      <div data-testid="bulk">{slots.bulkEntry}</div>
      {slots.dialogs}
    </div>
  );
}

function cache(
  subscriptions: object[],
  templates: object[] = subscriptions.map((s) => template((s as { cpCode: string }).cpCode)),
) {
  fake.handle("shipping_cache_load", () => ({
    subscriptions,
    templates,
    subscriptionFetchedAtMs: 1,
    templateFetchedAtMs: 1,
  }));
}

const menuOf = (id: string) => {
  fireEvent.click(within(screen.getByTestId(`row-${id}`)).getByText("更多"));
  return screen.getByRole("menu", { name: "更多面单操作" });
};
const choose = (id: string, entry: string) =>
  fireEvent.click(within(menuOf(id)).getByRole("menuitem", { name: entry }));
const gatewayCalls = () =>
  fake.names.filter((name) => name.startsWith("cainiao_") || name === "data_center_set_waybill_state");
const cacheLoaded = () => waitFor(() => expect(fake.names).toContain("shipping_cache_load"));

beforeEach(() => {
  messages = [];
  refreshes = 0;
  busyCalls = [];
  stored = new Map();
  setWaybillClock({ now: () => 5000, sleep: async () => {} });
  fake = installFakeBridge({
    handlers: {
      data_center_set_waybill_state: () => null,
      data_center_append_waybill_event: () => null,
      data_center_orders_by_ids: ({ ids }) => ids.flatMap((id) => (stored.has(id) ? [formal(stored.get(id)!)] : [])),
      cainiao_print_documents: () => ({ status: "success", taskID: "task-1" }),
      cainiao_print_get_task_status: () => ({
        printStatus: [
          {
            taskID: "task-1",
            detailStatus: [...stored.values()].map((row) => ({ documentID: row.tracking_number, status: "success" })),
          },
        ],
      }),
    },
  });
  cache([subscription("YTO")]);
});
afterEach(() => {
  fake.uninstall();
  setWaybillClock(realClock);
  localStorage.clear();
});

describe("acquiring from the row menu", () => {
  it("asks for a sign-in without a phone and sends nothing", async () => {
    render(<Harness rows={[fresh("r1")]} phone="" />);
    choose("r1", "取号");
    await waitFor(() => expect(messages).toEqual(["请先登录砚舟账号。"]));
    expect(gatewayCalls()).toEqual([]);
    expect(fake.names).not.toContain("shipping_cache_load");
  });

  it("asks for a default courier when two subscriptions are cached and none is chosen", async () => {
    cache([subscription("YTO"), subscription("ZTO")]);
    render(<Harness rows={[fresh("r1")]} />);
    await cacheLoaded();
    choose("r1", "取号");
    await waitFor(() => expect(messages).toEqual(["请先在「电子面单 → 电子面单账户」选择默认物流公司。"]));
    expect(gatewayCalls()).toEqual([]);
  });

  it("acquires with the only cached subscription, then refreshes", async () => {
    fake.handle("cainiao_waybill_get", () => ({ waybills: [{ waybillCode: "YT9", printData: printData("YT9") }] }));
    render(<Harness rows={[fresh("r1")]} />);
    await cacheLoaded();
    choose("r1", "取号");
    await waitFor(() => expect(messages).toEqual(["取号成功：YT9"]));
    expect(fake.argsOf("cainiao_waybill_get")[0]).toMatchObject({ phone: "13800000073", payload: { cpCode: "YTO" } });
    expect(refreshes).toBe(1);
  });

  it("shows a failed acquisition with the cleaned gateway text and still refreshes", async () => {
    writeDefaultCp("YTO");
    fake.fail("cainiao_waybill_get", "余额不足");
    render(<Harness rows={[fresh("r1")]} />);
    await cacheLoaded();
    choose("r1", "取号");
    await waitFor(() => expect(messages).toEqual(["取号失败：余额不足"]));
    expect(refreshes).toBe(1);
  });

  it("offers a re-acquire after a discard through the reissue confirmation, and a note for an active waybill", async () => {
    render(<Harness rows={[acquired("r1", "YT1", { waybill_status: "cancelled" }), acquired("r2", "YT2")]} />);
    await cacheLoaded();
    const discarded = menuOf("r1");
    for (const name of ["打印", "作废面单"])
      expect((within(discarded).getByRole("menuitem", { name }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(within(discarded).getByRole("menuitem", { name: "重新获取单号" }));
    const dialog = screen.getByRole("dialog", { name: "作废并重新取号" });
    expect(within(dialog).getByText("圆通速递")).toBeTruthy();
    expect(within(dialog).getByText("50 张")).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "取消" }));
    const menu = menuOf("r2");
    expect(within(menu).getByText("已有面单，不可重复取号")).toBeTruthy();
    expect(within(menu).queryByRole("menuitem", { name: "取号" })).toBeNull();
    fireEvent.mouseDown(document.body);

    // Confirmed, the discarded number is not discarded again before the new one is acquired.
    fake.handle("cainiao_waybill_get", () => ({ waybills: [{ waybillCode: "YT9", printData: printData("YT9") }] }));
    choose("r1", "重新获取单号");
    fireEvent.click(
      within(screen.getByRole("dialog", { name: "作废并重新取号" })).getByRole("button", {
        name: "确认作废并重新取号",
      }),
    );
    await waitFor(() => expect(messages).toEqual(["已作废 YT1 并重新取号：YT9"]));
    expect(fake.names).not.toContain("cainiao_waybill_discard");
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("printing from the row menu", () => {
  it("asks first for an order printed before and reprints with the same number on confirmation", async () => {
    const row = acquired("r1", "YT1", {
      waybill_status: "printed",
      printed_at_ms: new Date(2024, 0, 5, 8, 3, 9).getTime(),
    });
    stored.set("r1", row);
    render(<Harness rows={[row]} />);
    choose("r1", "重新打印");
    const dialog = screen.getByRole("dialog", { name: "该面单已经打印过" });
    expect(within(dialog).getByText("2024-01-05 08:03:09")).toBeTruthy();
    expect(fake.names).not.toContain("cainiao_print_documents");
    fireEvent.click(within(dialog).getByRole("button", { name: "确认重新打印" }));
    await waitFor(() => expect(messages).toEqual(["打印成功：YT1"]));
    const events = fake
      .argsOf("data_center_append_waybill_event")
      .map((args) => (args.event as { eventType: string }).eventType);
    expect(events).toEqual(["reprint_submitted", "reprint_succeeded"]);
  });

  it("prints a never printed order at once and refuses one without print data", async () => {
    const row = acquired("r1", "YT1");
    stored.set("r1", row);
    render(<Harness rows={[row, acquired("r2", "YT2", { waybillPrintData: "" })]} />);
    choose("r1", "打印");
    await waitFor(() => expect(messages).toEqual(["打印成功：YT1"]));
    expect(screen.queryByRole("dialog")).toBeNull();
    choose("r2", "打印");
    await waitFor(() => expect(messages[1]).toContain("已有面单号 YT2，但当前面单没有可用的打印数据"));
    expect(fake.argsOf("cainiao_print_documents")).toHaveLength(1);
  });

  it("opens the viewer with the cached template's name, and keeps 查看 off without a number", async () => {
    fake.hold("cainiao_print_preview_documents");
    render(<Harness rows={[acquired("r1", "YT1"), fresh("r2")]} />);
    await cacheLoaded();
    const off = within(screen.getByTestId("row-r2")).getByText("查看");
    expect(off.getAttribute("aria-disabled")).toBe("true");
    fireEvent.click(within(screen.getByTestId("row-r1")).getByText("查看"));
    const dialog = screen.getByRole("dialog", { name: "圆通速递 · YT1" });
    await waitFor(() => expect(within(dialog).getByText("YTO 一联单")).toBeTruthy());
  });
});

describe("update and discard", () => {
  it.each([
    ["更新面单", "更新面单信息", "确认更新", "cainiao_waybill_update", null, "已更新面单信息：YT1（单号不变）。"],
    [
      "更新面单",
      "更新面单信息",
      "确认更新",
      "cainiao_waybill_update",
      "字段不允许更新",
      "更新面单失败：字段不允许更新",
    ],
    ["作废面单", "作废面单", "确认作废", "cainiao_waybill_discard", null, "面单已作废：YT1（历史单号保留）。"],
    ["作废面单", "作废面单", "确认作废", "cainiao_waybill_discard", "已揽收，不能作废", "作废失败：已揽收，不能作废"],
  ])("%s → %s, %s with the gateway failing %s", async (entry, title, confirm, command, failure, message) => {
    if (failure) fake.fail(command, failure);
    else fake.answer(command, { ok: {} });
    render(<Harness rows={[acquired("r1", "YT1")]} />);
    await cacheLoaded();
    choose("r1", entry);
    const dialog = screen.getByRole("dialog", { name: title });
    fireEvent.click(within(dialog).getByRole("button", { name: confirm }));
    await waitFor(() => expect(messages).toEqual([message]));
    expect(refreshes).toBe(1);
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("the bulk entry and its preflight", () => {
  it("reads 打印已选面单 in the view of acquired orders even with two subscriptions", async () => {
    cache([subscription("YTO"), subscription("ZTO")]);
    const { rerender } = render(
      <Harness rows={[]} selectedIds={["a", "b"]} filter={{ fulfillmentView: "acquired_unprinted" }} />,
    );
    await cacheLoaded();
    await waitFor(() =>
      expect(within(screen.getByTestId("bulk")).getByRole("button").textContent).toBe("打印已选面单（2）"),
    );
    rerender(<Harness rows={[]} selectedIds={["a", "b"]} filter={{}} />);
    const select = within(screen.getByTestId("bulk")).getByRole("combobox", { name: "取号+打印面单" });
    expect([...(select as HTMLSelectElement).options].map((option) => option.textContent)).toEqual([
      "取号+打印面单…（2）",
      "圆通速递",
      "中通快递",
    ]);
  });

  it("refuses a plan whose orders changed since, then runs a fresh one", async () => {
    const rows = [acquired("a", "YT1"), acquired("b", "YT2")];
    for (const row of rows) stored.set(row.id, row);
    render(<Harness rows={[]} selectedIds={["a", "b"]} filter={{ fulfillmentView: "acquired_unprinted" }} />);
    await cacheLoaded();
    fireEvent.click(within(screen.getByTestId("bulk")).getByRole("button", { name: "打印已选面单（2）" }));
    const dialog = await screen.findByRole("dialog", { name: "批量取号 + 打印预检" });
    const lines = within(dialog)
      .getAllByRole("listitem")
      .map((line) => line.textContent);
    expect(lines).toEqual([
      "选中：2",
      "已有单号（本次复用，不重新取号）：2",
      "需要新取号：0 · 预计新增面单消耗：0",
      "不取新号，复用原单号 / 原打印数据",
      "圆通速递 · 2 单 · 原单号 · YTO 一联单 · 组件默认打印机",
      "面单余额：未知",
      "打印机：云打印组件默认打印机",
      "模板：YTO 一联单",
      "批量任务大小：1 张 / 任务",
    ]);

    // Another window printed one of them meanwhile.
    stored.set("b", { ...rows[1], updatedAtMs: 11 });
    fireEvent.click(within(dialog).getByRole("button", { name: "开始" }));
    await waitFor(() => expect(messages).toEqual(["订单状态已变化，请重新预检。"]));
    expect(fake.names).not.toContain("cainiao_print_documents");
    expect(busyCalls).toEqual([true, false]);

    fireEvent.click(within(screen.getByTestId("bulk")).getByRole("button", { name: "打印已选面单（2）" }));
    fireEvent.click(
      within(await screen.findByRole("dialog", { name: "批量取号 + 打印预检" })).getByRole("button", { name: "开始" }),
    );
    await waitFor(() => expect(messages.at(-1)).toBe("批量完成：成功 2 · 失败 0 · 未确认 0（共 2）"));
    expect(fake.argsOf("cainiao_print_documents")).toHaveLength(2);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(refreshes).toBe(1);
  });

  it("keeps 开始 off for a plan that may not run and says why", async () => {
    const rows = [fresh("a"), fresh("b")];
    for (const row of rows) stored.set(row.id, row);
    cache([subscription("YTO", "1")]);
    render(<Harness rows={[]} selectedIds={["a", "b"]} />);
    await cacheLoaded();
    await waitFor(() =>
      expect(within(screen.getByTestId("bulk")).getByRole("button").textContent).toBe("取号 + 打印（2）"),
    );
    fireEvent.click(within(screen.getByTestId("bulk")).getByRole("button"));
    const dialog = await screen.findByRole("dialog", { name: "批量取号 + 打印预检" });
    expect((within(dialog).getByRole("button", { name: "开始" }) as HTMLButtonElement).disabled).toBe(true);
    expect(
      within(dialog).getByText("禁止开始：需要新取号 2 张，但圆通速递电子面单余额仅 1 张，禁止开始。").className,
    ).toBe("shipping-danger");
    expect(within(dialog).getByText("新取号物流：圆通速递")).toBeTruthy();
  });

  it("shows a refused preflight as a message without a dialog", async () => {
    stored.set("a", acquired("a", "YT1", { waybill_status: "printing" }));
    render(<Harness rows={[]} selectedIds={["a"]} filter={{ fulfillmentView: "acquired_unprinted" }} />);
    fireEvent.click(within(screen.getByTestId("bulk")).getByRole("button"));
    await waitFor(() => expect(messages).toEqual(["所选订单含取号中或打印中订单，请先查询状态，避免重复提交。"]));
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("the exception dialog", () => {
  it("re-queries a timed-out print, keeping the dialog open when that fails", async () => {
    const row = acquired("r1", "YT1", { waybill_status: "printing", shippingExceptionKind: "printing_timeout" });
    stored.set("r1", row);
    fake.handle("data_center_waybill_events", () => []);
    render(<Harness rows={[row]} />);
    fireEvent.click(screen.getByText("异常 r1"));
    const dialog = screen.getByRole("dialog", { name: "履约异常" });
    expect(within(dialog).getByText("发生了什么：打印超时")).toBeTruthy();
    expect(within(dialog).getByText("建议处理：先重新查询状态，确认结果后再决定是否重打。")).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "重新查询状态" }));
    await waitFor(() => expect(messages).toEqual(["该订单没有可查询的打印任务。"]));
    expect(screen.getByRole("dialog", { name: "履约异常" })).toBeTruthy();

    fake.handle("data_center_waybill_events", () => [{ eventType: "print_pending", printTaskId: "task-1" }]);
    fireEvent.click(within(dialog).getByRole("button", { name: "重新查询状态" }));
    await waitFor(() => expect(messages.at(-1)).toBe("回执：成功 1 · 失败 0 · 未确认 0"));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(refreshes).toBe(1);
  });

  it.each([
    ["acquire_failed", fresh("r1", { waybill_status: "acquire_failed" }), ["查看追溯", "重新取号", "关闭"]],
    [
      "print_failed",
      acquired("r1", "YT1", { waybill_status: "print_failed" }),
      ["查看追溯", "重新打印（原单号）", "更新面单", "作废并重新取号", "关闭"],
    ],
    [
      "missing_print_data",
      acquired("r1", "YT1", { waybillPrintData: "" }),
      ["查看追溯", "更新面单", "作废并重新取号", "关闭"],
    ],
  ])("offers the remedies that fit %s", async (kind, row, buttons) => {
    const openTrace = vi.fn();
    render(<Harness rows={[{ ...row, shippingExceptionKind: kind }]} openTrace={openTrace} />);
    await act(async () => {});
    fireEvent.click(screen.getByText("异常 r1"));
    const dialog = screen.getByRole("dialog", { name: "履约异常" });
    expect(
      within(dialog)
        .getAllByRole("button")
        .map((button) => button.textContent),
    ).toEqual(buttons);
    fireEvent.click(within(dialog).getByRole("button", { name: "查看追溯" }));
    expect(openTrace).toHaveBeenCalledWith(expect.objectContaining({ id: "r1" }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("holds the remedies that send while another order's waybill step runs", async () => {
    fake.hold("cainiao_print_documents");
    const busy = acquired("r2", "YT2");
    stored.set("r2", busy);
    const row = acquired("r1", "YT1", { waybill_status: "print_failed", shippingExceptionKind: "print_failed" });
    render(<Harness rows={[row, busy]} />);
    choose("r2", "打印");
    await waitFor(() => expect(fake.held("cainiao_print_documents")).toHaveLength(1));
    fireEvent.click(screen.getByText("异常 r1"));
    const dialog = screen.getByRole("dialog", { name: "履约异常" });
    expect((within(dialog).getByRole("button", { name: "重新打印（原单号）" }) as HTMLButtonElement).disabled).toBe(
      true,
    );
    expect((within(dialog).getByRole("button", { name: "更新面单" }) as HTMLButtonElement).disabled).toBe(false);
    expect(within(screen.getByTestId("row-r2")).getByText("查看").getAttribute("aria-disabled")).toBe("true");
    await act(async () => fake.held("cainiao_print_documents")[0].resolve({ status: "success", taskID: "task-1" }));
    await waitFor(() => expect(messages).toEqual(["打印成功：YT2"]));
  });
});
