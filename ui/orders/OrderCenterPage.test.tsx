import { configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "../lib/fakeBridge";
import { listedPage } from "./listedPage.fixture";
import type { OrderRow } from "./orderColumns";
import { OrderCenterPage } from "./OrderCenterPage";
import type { RecordColumnInputs } from "./orderCenterSlots";
import type { OrderMatching } from "./quickMatch";
import type { OrderEditing } from "./useOrderGridEditing";
import { forgetPageMemory } from "./pageMemory";

// The page waits 120 ms before each load; a busy machine needs more than the default second.
configure({ asyncUtilTimeout: 5000 });

let orders: Array<{ id: string; recipientName: string }>;
let exported: string[][] = [];
let customers: string[][] = [];
let fake: FakeBridge;

function page(filter: Record<string, unknown>) {
  const size = filter.pageSize as number;
  const number = filter.page as number;
  return listedPage(orders.slice((number - 1) * size, number * size), orders.length, {
    hasMore: number * size < orders.length,
    page: number,
    pageSize: size,
  });
}

beforeEach(() => {
  localStorage.clear();
  forgetPageMemory();
  orders = Array.from({ length: 101 }, (_, index) => ({ id: `o${index}`, recipientName: `收件人${index}` }));
  fake = installFakeBridge({
    handlers: {
      data_center_list_records: ({ filter }) => page(filter as Record<string, unknown>),
      data_center_fulfillment_counts: () => ({ all: orders.length }),
      warehouse_list_skus: () => [
        { id: "sku-1", enabled: true, specName: "红枣 1斤" },
        { id: "sku-2", enabled: false, specName: "核桃 2斤" },
      ],
      data_center_options: () => ({
        operators: [
          { id: "op-1", name: "小王" },
          { id: "", name: "历史未记录" },
        ],
        senders: [],
        customers: [
          { id: "cu-1", name: "C01 · 阿花" },
          { id: "cu-2", name: "" },
        ],
        batches: [{ id: "dc-0000-00ab12", name: String(new Date(2024, 0, 31, 8, 5, 9).getTime()) }],
      }),
      data_center_distinct_values: ({ column }) =>
        column === "issue"
          ? [
              { value: "problem", count: 2 },
              { value: "normal", count: 5 },
            ]
          : [{ value: "ZTO", count: 1 }],
      clipboard_write_local: () => null,
      data_center_delete_records: ({ ids }) => {
        orders = orders.filter((order) => !ids.includes(order.id));
        return null;
      },
    },
  });
  fake.handleShell("dialog.message", () => "Ok");
});
afterEach(() => fake.uninstall());

const recordColumns = () => [
  {
    id: "recipient_name",
    label: "收件人",
    width: 100,
    value: (row: Record<string, unknown>) => String(row.recipient_name),
  },
];

const cellOf = (rowId: string, column = "recipient_name") =>
  document.querySelector<HTMLElement>(`td[data-grid-row="${rowId}"][data-grid-column="${column}"]`)!;

// Selects the rows' cells of a column in the grid and opens the context menu on the last one.
function menuOn(rowIds: readonly string[], column = "recipient_name") {
  rowIds.forEach((rowId, index) => {
    fireEvent.pointerDown(cellOf(rowId, column), { button: 0, pointerId: 1, ctrlKey: index > 0 });
    fireEvent.pointerUp(window, { pointerId: 1 });
  });
  fireEvent.contextMenu(cellOf(rowIds[rowIds.length - 1], column), { clientX: 10, clientY: 10 });
  return screen.getByRole("menu");
}
const menuEntries = (menu: HTMLElement) =>
  within(menu)
    .getAllByRole("menuitem")
    .map((item) => item.textContent);

describe("OrderCenterPage", () => {
  it("maps every listed order and moves back a page after deleting the last page's only order", async () => {
    // The smallest page size keeps the grid quick on a loaded machine.
    orders = orders.slice(0, 51);
    localStorage.setItem("velto_data_center_page_size_v1", "50");
    render(<OrderCenterPage recordColumns={recordColumns} />);
    await screen.findByText("共 51 条 · 第 1 / 2 页");
    fireEvent.click(screen.getByRole("button", { name: "下一页" }));
    await screen.findByText("共 51 条 · 第 2 / 2 页");
    expect(await screen.findByText("收件人50")).toBeTruthy();

    fireEvent.click(screen.getByRole("checkbox", { name: "全选" }));
    fireEvent.click(within(menuOn(["o50"])).getByRole("menuitem", { name: "删除当前行" }));
    await screen.findByText("共 50 条 · 第 1 / 1 页");
    expect(fake.argsOf("data_center_delete_records")).toEqual([{ ids: ["o50"] }]);
    const pages = () => fake.argsOf("data_center_list_records").map(({ filter }) => (filter as { page: number }).page);
    await waitFor(() => expect(pages()).toEqual([1, 2, 2, 1]));
    expect(await screen.findByText("收件人0")).toBeTruthy();
  });

  it("filters by a row's batch and copies its tracking number from the cells", async () => {
    orders = [
      {
        id: "a",
        recipientName: "甲",
        dataCenterBatchId: "batch-0001-7f3e9a",
        savedAtMs: new Date(2024, 0, 31, 8, 5, 9).getTime(),
        trackingNumber: "SF100200",
        exportStatus: "exported",
        modifiedAfterExport: true,
        origin: { operatorName: "小王", employeeNo: "E07" },
      },
    ] as unknown as typeof orders;
    const messages: string[] = [];
    render(<OrderCenterPage recordColumns={recordColumns} onMessage={(m) => messages.push(m)} />);
    expect(await screen.findByText("小王 · E07")).toBeTruthy();
    expect(screen.getByText("· 导出后已修改", { exact: false }).className).toContain("danger");

    fireEvent.click(screen.getByRole("button", { name: "SF100200" }));
    await waitFor(() => expect(messages).toContain("已复制单号：SF100200"));
    expect(fake.argsOf("clipboard_write_local")).toEqual([{ text: "SF100200" }]);

    fireEvent.click(screen.getByRole("button", { name: "2024-01-31 08:05:09 · 7f3e9a" }));
    await waitFor(() =>
      expect(fake.argsOf("data_center_list_records").at(-1)?.filter).toMatchObject({
        dataCenterBatchId: "batch-0001-7f3e9a",
        page: 1,
      }),
    );
  });

  it("follows a view request once, keeps its filter across a return, and reloads on a waybill change", async () => {
    const lastFilter = () => fake.argsOf("data_center_list_records").at(-1)?.filter as Record<string, unknown>;
    const first = render(
      <OrderCenterPage
        recordColumns={recordColumns}
        viewRequest={{ view: "printing", token: 1 }}
      />,
    );
    await waitFor(() => expect(lastFilter()).toMatchObject({ fulfillmentView: "printing", page: 1 }));
    fireEvent.change(screen.getByRole("combobox", { name: "导出状态" }), { target: { value: "exported" } });
    await waitFor(() => expect(lastFilter()).toMatchObject({ exportStatus: "exported", fulfillmentView: "printing" }));
    first.unmount();

    // Back on the page with the same request: the remembered filter stands, the token is spent.
    const calls = fake.argsOf("data_center_list_records").length;
    const second = render(
      <OrderCenterPage
        recordColumns={recordColumns}
        viewRequest={{ view: "printing", token: 1 }}
      />,
    );
    await waitFor(() => expect(fake.argsOf("data_center_list_records").length).toBe(calls + 1));
    expect(lastFilter()).toMatchObject({ exportStatus: "exported", fulfillmentView: "printing", page: 1 });
    expect((screen.getByRole("combobox", { name: "导出状态" }) as HTMLSelectElement).value).toBe("exported");

    second.rerender(
      <OrderCenterPage
        recordColumns={recordColumns}
        viewRequest={{ view: "cancelled", token: 2 }}
      />,
    );
    await waitFor(() => expect(lastFilter()).toMatchObject({ fulfillmentView: "cancelled", exportStatus: "exported" }));

    const before = fake.argsOf("data_center_list_records").length;
    window.dispatchEvent(new CustomEvent("shipping-order-updated", { detail: { type: "state" } }));
    window.dispatchEvent(new CustomEvent("shipping-order-updated", { detail: { recordId: "o3", type: "printed" } }));
    await waitFor(() => expect(fake.argsOf("data_center_list_records").length).toBe(before + 1));
  });

  it("announces itself busy while it deletes", async () => {
    orders = orders.slice(0, 1);
    const busy: boolean[] = [];
    render(<OrderCenterPage recordColumns={recordColumns} onBusy={(on) => busy.push(on)} />);
    await screen.findByText("收件人0");
    fireEvent.click(within(menuOn(["o0"])).getByRole("menuitem", { name: "删除当前行" }));
    await waitFor(() => expect(busy).toEqual([true, false]));
  });

  it("builds the filter from the customer, operator, SKU, batch and extra choices", async () => {
    // Three rows: a role query over a hundred takes seconds on a loaded machine.
    orders = orders.slice(0, 3);
    const lastFilter = () => fake.argsOf("data_center_list_records").at(-1)?.filter as Record<string, unknown>;
    render(
      <OrderCenterPage
        recordColumns={() => [...recordColumns(), { id: "issue", label: "问题", width: 90, value: () => "" }]}
        skuText={(sku) => (sku as { specName: string }).specName}
      />,
    );
    await screen.findByRole("option", { name: "C01 · 阿花" });
    expect(screen.getByRole("option", { name: "未命名客户" })).toBeTruthy();
    expect(screen.getByRole("option", { name: "核桃 2斤（停用）" })).toBeTruthy();
    expect(document.querySelector("#order-center-batches option")?.textContent).toBe("2024-01-31 08:05:09 · 00ab12");
    fireEvent.change(screen.getByRole("combobox", { name: "所属客户筛选" }), { target: { value: "cu-1" } });
    fireEvent.change(screen.getByRole("combobox", { name: "员工筛选" }), { target: { value: "op-1" } });
    fireEvent.change(screen.getByRole("combobox", { name: "仓库规格筛选" }), { target: { value: "sku-1" } });
    fireEvent.click(screen.getByRole("button", { name: "更多筛选" }));
    fireEvent.change(screen.getByRole("combobox", { name: "物流" }), { target: { value: "ZTO" } });
    fireEvent.change(screen.getByLabelText("打印起"), { target: { value: "2024-01-31T08:05:09" } });
    await waitFor(() =>
      expect(lastFilter()).toMatchObject({
        customerId: "cu-1",
        operatorId: "op-1",
        warehouseSkuId: "sku-1",
        cpCode: "ZTO",
        printedFromMs: new Date(2024, 0, 31, 8, 5, 9).getTime(),
        page: 1,
      }),
    );
  });

  it("reads a column's value choices without its own filter but with the others", async () => {
    // Three rows: with a hundred, each of the many steps here is slow on a loaded machine.
    orders = orders.slice(0, 3);
    const lastFilter = () => fake.argsOf("data_center_list_records").at(-1)?.filter as Record<string, unknown>;
    render(
      <OrderCenterPage
        recordColumns={() => [...recordColumns(), { id: "issue", label: "问题", width: 90, value: () => "" }]}
      />,
    );
    await screen.findByText("收件人0");
    fireEvent.change(screen.getByRole("combobox", { name: "导出状态" }), { target: { value: "exported" } });

    const openFilter = async () => {
      fireEvent.contextMenu(document.querySelector('th[data-grid-column="issue"]')!, { clientX: 5, clientY: 5 });
      fireEvent.click(await screen.findByRole("menuitem", { name: /^筛选 · / }));
    };
    await openFilter();
    fireEvent.click(await screen.findByRole("checkbox", { name: "正常（5）" }));
    fireEvent.click(screen.getByRole("button", { name: "确定" }));
    await waitFor(() => expect(lastFilter().columnFilters).toEqual({ issue: ["problem"] }));
    await openFilter();
    await screen.findByRole("checkbox", { name: "有问题（2）" });
    const asked = fake.argsOf("data_center_distinct_values").filter((call) => call.column === "issue");
    expect(asked.map((call) => (call.filter as Record<string, unknown>).columnFilters)).toEqual([undefined, undefined]);
    expect(asked[1].filter).toMatchObject({ exportStatus: "exported" });
  });

  it("exports the whole view oldest first and says so when the view has none", async () => {
    const exported: string[][] = [];
    let all = [{ id: "o2" }, { id: "o1" }];
    fake.handle("data_center_all_records", () => all);
    render(
      <OrderCenterPage
        recordColumns={recordColumns}
        onExport={async (ids) => void exported.push([...ids])}
        exportState={{ busy: false, stage: "", notice: "已成功导出 2 条。", filePath: "/tmp/出库.xlsx" }}
      />,
    );
    fireEvent.click(await screen.findByRole("button", { name: "导出（101）" }));
    await waitFor(() => expect(exported).toEqual([["o2", "o1"]]));
    expect(fake.argsOf("data_center_all_records")[0].filter).toMatchObject({
      sortBy: "saved_at",
      sortDirection: "asc",
    });
    expect(screen.getByText("已成功导出 2 条。")).toBeTruthy();
    expect(screen.getByRole("button", { name: "定位文件" })).toBeTruthy();

    all = [];
    fireEvent.click(screen.getByRole("button", { name: "导出（101）" }));
    await screen.findByText("当前视图没有可导出的正式订单。");
    expect(exported).toHaveLength(1);
  });

  it("shows the statistics of the filter on its tab and opens a view from it", async () => {
    fake.handle("data_center_stats", () => ({
      ...page({ page: 1, pageSize: 1 }),
      total: 7,
      customerCount: 2,
      operatorCount: 1,
      groups: [
        { id: "sku-1", name: "红枣 1斤", count: 5, units: 6.5 },
        { id: "", name: "", count: 2, units: 2 },
      ],
    }));
    fake.handle("shipping_local_today_metrics", ({ dayStartMs }) => ({
      dayStartMs,
      acquired: 3,
      discarded: 1,
      printSucceeded: 2,
      printFailed: 0,
      acquireFailed: 0,
    }));
    render(<OrderCenterPage recordColumns={recordColumns} />);
    await screen.findByText("收件人0");
    fireEvent.click(screen.getByRole("tab", { name: "业务统计" }));
    await screen.findByText("客户数 2 · 员工数 1");
    expect(screen.getByRole("row", { name: "未绑定 2 2" })).toBeTruthy();
    expect(screen.getByRole("row", { name: "红枣 1斤 5 6.5" })).toBeTruthy();
    expect(screen.getByText(/取号 3 · 打印成功 2 · 打印失败 0 · 作废 1/)).toBeTruthy();
    // The cards read the statistics here.
    expect(screen.getByRole("button", { name: /^总订单\s*7$/ })).toBeTruthy();
    const midnight = new Date();
    midnight.setHours(0, 0, 0, 0);
    expect(fake.argsOf("shipping_local_today_metrics")[0]).toEqual({ dayStartMs: midnight.getTime() });

    fireEvent.click(screen.getByRole("button", { name: /^已打印：/ }));
    expect(screen.getByRole("tab", { name: "订单明细" }).getAttribute("aria-selected")).toBe("true");
    await waitFor(() =>
      expect(fake.argsOf("data_center_list_records").at(-1)?.filter).toMatchObject({ fulfillmentView: "printed" }),
    );
  });

  it("shows the statistics without today's counts when this computer's waybill records cannot be read", async () => {
    fake.handle("data_center_stats", () => ({
      ...page({ page: 1, pageSize: 1 }),
      total: 3,
      customerCount: 1,
      operatorCount: 0,
      groups: [{ id: "", name: "", count: 3, units: 4 }],
    }));
    fake.fail("shipping_local_today_metrics", "Command shipping_local_today_metrics not found");
    render(<OrderCenterPage recordColumns={recordColumns} />);
    await screen.findByText("收件人0");
    fireEvent.click(screen.getByRole("tab", { name: "业务统计" }));
    await screen.findByText("客户数 1 · 员工数 0");
    expect(screen.getByRole("row", { name: "未绑定 3 4" })).toBeTruthy();
    expect(screen.queryByText(/本机今日记录/)).toBeNull();
    expect(screen.queryByText(/not found/)).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("opens the team settings on request and from its button, and hosts the exchange tab", async () => {
    const view = (request: number) => (
      <OrderCenterPage
        recordColumns={recordColumns}
        teamSettingsRequest={request}
        teamSettingsPanel={<p>团队面板</p>}
        exchangePanel={<p>收发面板</p>}
      />
    );
    const shown = render(view(0));
    await screen.findByText("收件人0");
    expect(screen.queryByRole("dialog", { name: "团队设置" })).toBeNull();
    shown.rerender(view(1));
    expect(within(await screen.findByRole("dialog", { name: "团队设置" })).getByText("团队面板")).toBeTruthy();
    fireEvent.click(within(screen.getByRole("dialog", { name: "团队设置" })).getByRole("button", { name: /关闭/ }));
    expect(screen.queryByRole("dialog", { name: "团队设置" })).toBeNull();
    // A second request while the page stays open (a second export without an operator) opens it again.
    shown.rerender(view(2));
    await screen.findByRole("dialog", { name: "团队设置" });
    fireEvent.click(within(screen.getByRole("dialog", { name: "团队设置" })).getByRole("button", { name: /关闭/ }));
    fireEvent.click(screen.getByRole("button", { name: "团队设置" }));
    expect(await screen.findByRole("dialog", { name: "团队设置" })).toBeTruthy();

    fireEvent.click(screen.getByRole("tab", { name: "收发记录" }));
    expect(screen.getByText("收发面板")).toBeTruthy();
    expect(screen.queryByRole("navigation", { name: "订单明细分页" })).toBeNull();
  });

  it("traces an order with its first-saved record read on opening, restores its batch, and views a batch from the records dialog", async () => {
    orders = [
      { id: "a", recipientName: "甲", dataCenterBatchId: "dc-batch-123456", exportStatus: "not_exported" },
    ] as unknown as typeof orders;
    fake.handle("data_center_selected", ({ ids }) =>
      ids.map((id) => ({ id, originalSavedRecord: { recipient: "初存" } })),
    );
    fake.handle("data_center_get_batch", () => [
      { id: "a", recipientName: "甲" },
      { id: "b", recipientName: "乙" },
    ]);
    const restored: string[][] = [];
    render(
      <OrderCenterPage
        recordColumns={recordColumns}
        onRestoreOrders={(rows) => restored.push(rows.map((row) => String(row.recipient_name)))}
        recordsDialog={({ open, onViewBatch }) =>
          open ? (
            <button type="button" onClick={() => onViewBatch("dc-other")}>
              查看别的批次
            </button>
          ) : null
        }
      />,
    );
    fireEvent.click(await screen.findByRole("button", { name: "追溯" }));
    const trace = await screen.findByRole("dialog", { name: "正式订单与批次追溯" });
    expect(fake.argsOf("data_center_selected")).toEqual([{ ids: ["a"] }]);
    expect(within(trace).getByText(/"recipient": "初存"/)).toBeTruthy();
    expect(within(trace).getByText("批次：dc-batch-123456")).toBeTruthy();
    expect(within(trace).getByText(/未导出 · 尚未导出 · eventId：—/)).toBeTruthy();
    fireEvent.click(within(trace).getByRole("button", { name: "恢复整个批次为新工作副本" }));
    await waitFor(() => expect(restored).toEqual([["甲", "乙"]]));
    expect(screen.queryByRole("dialog", { name: "正式订单与批次追溯" })).toBeNull();

    fireEvent.click(screen.getByRole("button", { name: "导入导出记录" }));
    fireEvent.click(screen.getByRole("button", { name: "查看别的批次" }));
    await waitFor(() =>
      expect(fake.argsOf("data_center_list_records").at(-1)?.filter).toMatchObject({ dataCenterBatchId: "dc-other" }),
    );
    expect(screen.queryByRole("button", { name: "查看别的批次" })).toBeNull();
  });

  it("copies the selected orders' tracking numbers one per line", async () => {
    orders = [
      { id: "a", recipientName: "甲", trackingNumber: "SF1" },
      { id: "b", recipientName: "乙", trackingNumber: "" },
      { id: "c", recipientName: "丙", trackingNumber: "YT2" },
    ] as unknown as typeof orders;
    render(<OrderCenterPage recordColumns={recordColumns} />);
    await screen.findByText("甲");
    fireEvent.click(screen.getByRole("checkbox", { name: "全选" }));
    fireEvent.click(screen.getByRole("button", { name: "复制已选单号" }));
    await screen.findByText("已复制 2 个快递单号（可粘贴到 Excel）。");
    expect(fake.argsOf("clipboard_write_local")).toEqual([{ text: "SF1\nYT2" }]);
  });

  it("changes the customer of the selected orders as read afresh and says what stays", async () => {
    orders = [
      { id: "a", recipientName: "甲" },
      { id: "b", recipientName: "乙" },
    ] as unknown as typeof orders;
    fake.handle("data_center_selected", ({ ids }) => ids.map((id) => ({ id, recipientName: `新${id}` })));
    const changed: Array<[string[], string]> = [];
    render(
      <OrderCenterPage
        recordColumns={recordColumns}
        customerChoices={[{ id: "cu-1", label: "C01 · 阿花" }]}
        onChangeCustomer={async (rows, id) => void changed.push([rows.map((row) => String(row.recipient_name)), id])}
      />,
    );
    await screen.findByText("甲");
    fireEvent.click(screen.getByRole("checkbox", { name: "全选" }));
    fireEvent.change(screen.getByRole("combobox", { name: "批量修改所属客户" }), { target: { value: "cu-1" } });
    await screen.findByText("已修改所属客户；实际寄件人和已导出价格快照保持不变。");
    expect(changed).toEqual([[["新a", "新b"], "cu-1"]]);
    expect(fake.argsOf("data_center_selected")).toEqual([{ ids: ["a", "b"] }]);
  });

  it.each([
    { rows: ["o1"], entry: "删除当前行", answer: "Ok", deleted: [["o1"]] },
    { rows: ["o0", "o2"], entry: "删除选中行（2）", answer: "Ok", deleted: [["o0", "o2"]] },
    { rows: ["o0", "o2"], entry: "删除选中行（2）", answer: "Cancel", deleted: [] },
  ])("deletes the grid's selected rows from the context menu: $entry, answered $answer", async (c) => {
    orders = orders.slice(0, 3);
    const questions: unknown[] = [];
    fake.handleShell("dialog.message", (args) => {
      questions.push(args.message);
      return c.answer;
    });
    render(<OrderCenterPage recordColumns={recordColumns} />);
    await screen.findByText("收件人2");
    // Checked rows are not what the menu deletes, and outside the comparison there is no delete button.
    fireEvent.click(document.querySelector("tbody input[type=checkbox]")!);
    expect(screen.queryByRole("button", { name: /^删除所选/ })).toBeNull();
    const menu = menuOn(c.rows);
    expect(menuEntries(menu).filter((label) => label?.startsWith("删除"))).toEqual([c.entry]);
    fireEvent.click(within(menu).getByRole("menuitem", { name: c.entry }));
    await waitFor(() => expect(questions).toHaveLength(1));
    expect(questions[0]).toBe(`确定删除 ${c.rows.length} 条正式订单吗？已导出的历史快照和导出追溯不会删除。`);
    await waitFor(() => expect(fake.argsOf("data_center_delete_records").map((args) => args.ids)).toEqual(c.deleted));
    if (c.deleted.length > 0) await screen.findByText(`共 ${3 - c.rows.length} 条 · 第 1 / 1 页`);
  });

  it("opens the rule editor on the spec columns and matches with the rules saved there", async () => {
    orders = [{ id: "a", recipientName: "甲", specName: "红枣" }] as unknown as typeof orders;
    let stored: object[] = [{ keyword: "旧" }];
    const prepared: unknown[] = [];
    const matching: OrderMatching = {
      loadRules: () => stored,
      prepare: async (rules) => {
        prepared.push(rules);
        return () => undefined;
      },
    };
    const editing: OrderEditing<OrderRow> = {
      store: async () => {},
      sameRecord: (a, b) => a === b,
      writeCells: (o) => o,
    };
    render(
      <OrderCenterPage
        recordColumns={() => [
          ...recordColumns(),
          { id: "spec_name", label: "规格", width: 90, value: (row) => String(row.spec_name) },
        ]}
        editing={editing}
        matching={matching}
        ruleEditor={({ open, onClose }) =>
          open ? (
            <div role="dialog" aria-label="匹配规则">
              <button type="button" onClick={onClose}>
                关闭规则
              </button>
            </div>
          ) : null
        }
      />,
    );
    await screen.findByText("甲");
    expect(menuEntries(menuOn(["a"]))).not.toContain("匹配规则…");
    fireEvent.keyDown(window, { key: "Escape" });
    const menu = menuOn(["a"], "spec_name");
    expect(menuEntries(menu).slice(-6)).toEqual([
      "删除当前行",
      "匹配规则…",
      "快速匹配 · 当前单元格",
      "快速匹配 · 蓝色选区（1）",
      "快速匹配 · 当前页（1）",
      "快速匹配 · 当前筛选全部",
    ]);
    fireEvent.click(within(menu).getByRole("menuitem", { name: "匹配规则…" }));
    stored = [{ keyword: "新" }];
    fireEvent.click(within(screen.getByRole("dialog", { name: "匹配规则" })).getByRole("button", { name: "关闭规则" }));
    expect(screen.queryByRole("dialog", { name: "匹配规则" })).toBeNull();
    fireEvent.click(within(menuOn(["a"], "spec_name")).getByRole("menuitem", { name: "快速匹配 · 当前单元格" }));
    await waitFor(() => expect(prepared).toEqual([[{ keyword: "新" }]]));
  });

  it.each([
    { action: "导出（1）", done: () => exported },
    { action: "批量修改所属客户", done: () => customers },
  ])("waits for the queued grid stores before $action reads the orders", async ({ action, done }) => {
    orders = [{ id: "a", recipientName: "甲" }] as unknown as typeof orders;
    fake.handle("data_center_all_records", () => orders);
    fake.handle("data_center_selected", () => orders);
    exported = [];
    customers = [];
    let finishStore = () => {};
    const store = vi.fn(() => new Promise<void>((resolve) => (finishStore = resolve)));
    const editing: OrderEditing<OrderRow> = { store, sameRecord: (a, b) => a === b, writeCells: (o) => o };
    render(
      <OrderCenterPage
        recordColumns={({ edit }: RecordColumnInputs) => [
          {
            id: "recipient_name",
            label: "收件人",
            width: 100,
            value: (row) => String(row.recipient_name),
            render: (row) => (
              <button type="button" onClick={() => edit?.(row.id, (order) => ({ ...order, remark: "改" }))}>
                {String(row.recipient_name)}
              </button>
            ),
          },
        ]}
        editing={editing}
        onExport={async (ids) => void exported.push([...ids])}
        customerChoices={[{ id: "cu-1", label: "C01" }]}
        onChangeCustomer={async (rows) => void customers.push(rows.map((row) => row.id))}
      />,
    );
    fireEvent.click(await screen.findByRole("button", { name: "甲" }));
    await waitFor(() => expect(store).toHaveBeenCalledTimes(1));
    fireEvent.click(screen.getByRole("checkbox", { name: "全选" }));
    if (action === "导出（1）") fireEvent.click(screen.getByRole("button", { name: action }));
    else fireEvent.change(screen.getByRole("combobox", { name: action }), { target: { value: "cu-1" } });
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(done()).toEqual([]);
    expect(fake.argsOf("data_center_all_records").concat(fake.argsOf("data_center_selected"))).toEqual([]);
    await act(async () => finishStore());
    await waitFor(() => expect(done()).toEqual([["a"]]));
  });

  it.each([
    { current: "standard", choose: "trace", presets: ["trace"], opened: 0, icon: false },
    { current: "standard", choose: "custom", presets: [], opened: 1, icon: false },
    { current: "custom", choose: "compatible", presets: ["compatible"], opened: 0, icon: true },
  ])("export template $current → $choose", async (c) => {
    const presets: string[] = [];
    let opened = 0;
    render(
      <OrderCenterPage
        recordColumns={recordColumns}
        exportTemplate={{
          presetId: c.current,
          onPreset: (preset) => void presets.push(preset),
          onOpenSettings: () => void (opened += 1),
        }}
      />,
    );
    const select = (await screen.findByRole("combobox", { name: "订单中心导出模板" })) as HTMLSelectElement;
    expect([...select.options].map((option) => option.textContent)).toEqual([
      "当前版本兼容",
      "标准快递",
      "内部完整追溯",
      "自定义（设置页配置）",
    ]);
    expect(select.value).toBe(c.current);
    const icon = screen.queryByRole("button", { name: "打开导出设置" });
    expect(icon !== null).toBe(c.icon);
    fireEvent.change(select, { target: { value: c.choose } });
    expect(presets).toEqual(c.presets);
    expect(opened).toBe(c.opened);
    if (icon) {
      fireEvent.click(icon);
      expect(opened).toBe(c.opened + 1);
    }
  });

  it("saves the edit dialog as its exclusive operation and shows a failed save in the banner", async () => {
    orders = [{ id: "a", recipientName: "甲" }];
    const busy: boolean[] = [];
    let outcome: boolean | null = null;
    render(
      <OrderCenterPage
        recordColumns={recordColumns}
        onBusy={(on) => busy.push(on)}
        editDialog={(_order, { save }) => (
          <div role="dialog" aria-label="修改正式订单">
            <button
              type="button"
              onClick={() =>
                void save(async () => {
                  throw new Error("订单已更新，请刷新后重新编辑");
                }).then((saved) => (outcome = saved))
              }
            >
              保存正式修改
            </button>
          </div>
        )}
      />,
    );
    fireEvent.click(await screen.findByRole("button", { name: "编辑" }));
    fireEvent.click(screen.getByRole("button", { name: "保存正式修改" }));
    await waitFor(() => expect(outcome).toBe(false));
    expect(screen.getByRole("alert").textContent).toBe("订单已更新，请刷新后重新编辑");
    expect(busy).toEqual([true, false]);
    expect(screen.getByRole("dialog", { name: "修改正式订单" })).toBeTruthy();
  });

  it.each([
    { clipboard: "works", status: "复制单元格：选区已复制，可粘贴到 Excel。" },
    { clipboard: "fails", status: "复制失败，请检查剪贴板权限。" },
  ])("copies the grid's selected cells when the clipboard $clipboard", async (c) => {
    orders = [{ id: "a", recipientName: "甲" }];
    if (c.clipboard === "fails") fake.fail("clipboard_write_local", new Error("剪贴板不可用"));
    render(<OrderCenterPage recordColumns={recordColumns} />);
    await screen.findByText("甲");
    fireEvent.pointerDown(cellOf("a"), { button: 0, pointerId: 1 });
    fireEvent.pointerUp(window, { pointerId: 1 });
    fireEvent.keyDown(document.querySelector(".spreadsheet-grid")!, { key: "c", ctrlKey: true });
    await screen.findByText(c.status);
    expect(fake.argsOf("clipboard_write_local")).toEqual([{ text: "甲" }]);
  });

  it.each(["data_center_options", "warehouse_list_skus", "data_center_distinct_values"] as const)(
    "keeps a failed read of %s in the banner once the list has come in, until a later load",
    async (command) => {
      orders = orders.slice(0, 3);
      fake.fail(command, new Error("订单中心数据库异常"));
      render(<OrderCenterPage recordColumns={recordColumns} />);
      await screen.findByText("收件人0");
      expect((await screen.findByRole("alert")).textContent).toBe("订单中心数据库异常");
      fireEvent.click(screen.getByRole("button", { name: "刷新" }));
      await waitFor(() => expect(screen.queryByRole("alert")).toBeNull());
    },
  );

  it("shows the rows before the view counts and drops the counts of a replaced filter", async () => {
    orders = orders.slice(0, 3);
    const held: Array<{ filter: object; answer: (all: number) => void }> = [];
    fake.handle(
      "data_center_fulfillment_counts",
      ({ filter }) => new Promise((resolve) => held.push({ filter, answer: (all) => resolve({ all }) })),
    );
    const allView = () => screen.getByRole("button", { name: /^全部订单/ }).textContent;
    render(<OrderCenterPage recordColumns={recordColumns} />);
    await screen.findByText("收件人0");
    expect(allView()).toBe("全部订单 —");

    fireEvent.click(screen.getByRole("button", { name: "待取号 —" }));
    await waitFor(() => expect(held).toHaveLength(2));
    await act(async () => held[1].answer(2));
    await act(async () => held[0].answer(99));
    expect(held[1].filter).toMatchObject({ fulfillmentView: "pending_waybill" });
    expect(allView()).toBe("全部订单 2");
  });

  it("shows a failed load in the banner", async () => {
    fake.fail("data_center_list_records", new Error("订单中心数据库异常"));
    render(<OrderCenterPage recordColumns={recordColumns} />);
    await waitFor(() => expect(screen.getByRole("alert").textContent).toContain("订单中心数据库异常"));
  });
});
