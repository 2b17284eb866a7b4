import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import type { BusinessFilter } from "../lib/commands";
import { installFakeBridge, type FakeBridge } from "../lib/fakeBridge";
import { LOADING_TEXT, ReportScreen, loadedText } from "./ReportScreen";
import type { BusinessBatch, BusinessLine } from "./reportLines";
import type { ExportColumnSource } from "./reportWorkbook";
import { businessLine } from "./testdata/businessLines";

const CUSTOMERS = [
  { id: "c1", enabled: true, customerCode: "K01", customerAlias: "华东" },
  { id: "c2", enabled: true, name: "王五" },
  { id: "c3", enabled: true },
];

// Two columns are enough for the workbook here; the real ones are read back in ui/export.
const COLUMNS: ExportColumnSource = {
  byKey: (key) =>
    key === "recipient_name"
      ? { key, header: "收件人", width: 14, value: (record) => record.recipient_name }
      : undefined,
  enabledColumns: () => [],
};

const batch = (exportEventId: string, fileName: string, boxes: number): BusinessBatch => ({
  exportEventId,
  exportedAtMs: new Date(2026, 4, 2, 10).getTime(),
  fileName,
  boxes,
  rowCount: 1,
});

let fake: FakeBridge;
let linesOf: (filter: BusinessFilter) => BusinessLine[];
let batchesOf: (filter: BusinessFilter) => BusinessBatch[];
beforeEach(() => {
  localStorage.clear();
  linesOf = () => [
    businessLine({ id: "a", quantity: 2 }),
    businessLine({ id: "b", quantity: 3, agentPriceCents: null, retailPriceCents: null }),
  ];
  batchesOf = () => [batch("ev-1", "五月导出.xlsx", 5), batch("ev-2", "", 3)];
  fake = installFakeBridge({
    handlers: {
      warehouse_list_business_items: ({ filter }) => linesOf(filter),
      warehouse_list_business_batches: ({ filter }) => batchesOf(filter),
    },
  });
});
afterEach(() => {
  fake.uninstall();
  vi.useRealTimers();
});

const cell = (rowId: string, columnId: string) =>
  document.querySelector<HTMLElement>(`td[data-grid-row="${rowId}"][data-grid-column="${columnId}"]`);
const totals = () => [...document.querySelectorAll(".report-totals span")].map((span) => span.textContent);
const choose = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });

function renderScreen(view: "statement" | "profit" = "statement", messages: string[] = []) {
  const props = { customers: CUSTOMERS, onMessage: (text: string) => messages.push(text), exportColumns: COLUMNS };
  const result = render(<ReportScreen view={view} {...props} />);
  return {
    ...result,
    messages,
    switchTo: (next: "statement" | "profit") => result.rerender(<ReportScreen view={next} {...props} />),
  };
}

describe("report screen", () => {
  it("reads the lines of all batches, then shows them with their statement texts and totals", async () => {
    fake.hold("warehouse_list_business_items");
    renderScreen();
    expect(screen.getByText(LOADING_TEXT)).toBeTruthy();
    const [call] = fake.held("warehouse_list_business_items");
    expect(call.args).toEqual({ filter: { customerId: "", exportEventId: "" } });
    await act(async () => call.resolve(linesOf(call.args.filter as BusinessFilter)));
    expect(screen.getByText(loadedText(2))).toBeTruthy();
    expect(cell("a", "subtotal")!.textContent).toBe("¥25.00");
    expect(cell("b", "subtotal")!.textContent).toBe("未设置");
    expect(cell("b", "priceState")!.className).toContain("report-warning");
    expect(cell("a", "priceState")!.className).not.toContain("report-warning");
    expect(cell("a", "remark")!.textContent).toBe("—");
    expect(cell("a", "customer")!.textContent).toBe("K01 · 华东客户");
    expect(totals()).toEqual(["总数量：5 箱", "可计算总金额：¥25.00", "未设置代理价：1 条"]);
    expect(screen.getByRole("button", { name: "导出代理对账 XLSX（2）" })).toBeTruthy();
    const options = (label: string) =>
      [...(screen.getByLabelText(label) as HTMLSelectElement).options].map((option) => option.textContent);
    expect(options("客户")).toEqual(["全部客户", "K01 · 华东", "王五", "未命名客户"]);
    expect(options("导出批次")).toEqual(["全部批次", "五月导出.xlsx · 5箱", "2026-05-02 · 3箱"]);
  });

  it("keeps only the answer to the latest filter and sends an end day as the next local midnight", async () => {
    fake.hold("warehouse_list_business_items");
    renderScreen();
    choose("结束日期", "2026-05-31");
    const [first, second] = fake.held("warehouse_list_business_items");
    expect(second.args.filter).toEqual({ dateToMs: new Date(2026, 5, 1).getTime(), customerId: "", exportEventId: "" });
    await act(async () => second.resolve([businessLine({ id: "late" })]));
    await act(async () => first.resolve([businessLine({ id: "early" })]));
    expect(cell("late", "quantity")).toBeTruthy();
    expect(cell("early", "quantity")).toBeNull();
    expect(screen.getByText(loadedText(1))).toBeTruthy();
  });

  it("resets the batch to all batches when the chosen customer has not got it", async () => {
    const both = [batch("ev-1", "五月导出.xlsx", 5), batch("ev-2", "六月.xlsx", 3)];
    batchesOf = (filter) => (filter.customerId === "c2" ? [batch("ev-1", "五月导出.xlsx", 2)] : both);
    renderScreen();
    await screen.findByRole("option", { name: "六月.xlsx · 3箱" });
    choose("导出批次", "ev-2");
    choose("客户", "c1");
    await waitFor(() => expect(fake.argsOf("warehouse_list_business_batches")).toHaveLength(2));
    expect((screen.getByLabelText("导出批次") as HTMLSelectElement).value).toBe("ev-2");
    choose("客户", "c2");
    await waitFor(() => expect((screen.getByLabelText("导出批次") as HTMLSelectElement).value).toBe(""));
    const items = fake.argsOf("warehouse_list_business_items").map((args) => args.filter);
    expect(items.at(-1)).toEqual({ customerId: "c2", exportEventId: "" });
    // The batch listing never narrows by batch.
    expect(fake.argsOf("warehouse_list_business_batches").map((args) => args.filter)).toEqual([
      { customerId: "", exportEventId: "" },
      { customerId: "c1", exportEventId: "" },
      { customerId: "c2", exportEventId: "" },
    ]);
  });

  it("keeps the lines when switching to the profit view, whose mode changes the totals", async () => {
    const { switchTo } = renderScreen();
    await waitFor(() => expect(cell("a", "quantity")).toBeTruthy());
    switchTo("profit");
    expect(fake.argsOf("warehouse_list_business_items")).toHaveLength(1);
    expect(cell("a", "subtotal")!.textContent).toBe("¥9.00");
    expect(cell("b", "priceState")!.textContent).toBe("代理价未设置");
    expect(totals()).toEqual([
      "总数量：5 箱",
      "可计算总成本：¥40.00",
      "可计算总销售额：¥25.00",
      "可计算总利润：¥9.00",
      "成本价未设置：0 条",
      "代理价未设置：1 条",
      "零售价未设置：1 条",
      "未匹配规格：0 条",
    ]);
    choose("利润方式", "retail_minus_cost");
    expect(cell("a", "subtotal")!.textContent).toBe("¥24.00");
    expect(cell("b", "priceState")!.textContent).toBe("零售价未设置");
    expect(totals()[2]).toBe("可计算总销售额：¥40.00");
    expect(screen.getByRole("button", { name: "导出利润 XLSX（2）" })).toBeTruthy();
  });

  it("filters a column by its blank, sorts quantities as numbers and drops the column filter with a new filter", async () => {
    linesOf = () => [
      businessLine({ id: "nine", quantity: 9, remark: "加急" }),
      businessLine({ id: "ten", quantity: 10, remark: "" }),
      businessLine({ id: "two", quantity: 2, remark: "" }),
    ];
    renderScreen();
    await waitFor(() => expect(cell("nine", "quantity")).toBeTruthy());
    const header = (id: string) => document.querySelector<HTMLElement>(`th[data-grid-column="${id}"]`)!;
    const order = () =>
      [...document.querySelectorAll('td[data-grid-column="quantity"]')].map((td) => td.getAttribute("data-grid-row"));
    fireEvent.contextMenu(header("quantity"), { clientX: 5, clientY: 5 });
    fireEvent.click(screen.getByRole("menuitem", { name: "降序" }));
    expect(order()).toEqual(["ten", "nine", "two"]);

    fireEvent.contextMenu(header("remark"), { clientX: 5, clientY: 5 });
    await act(async () => fireEvent.click(screen.getByRole("menuitem", { name: /^筛选 · / })));
    const boxes = [...document.querySelectorAll<HTMLInputElement>(".filter-value-list input")];
    expect(boxes.map((box) => box.closest("label")!.title)).toEqual(["（空白）", "加急"]);
    fireEvent.click(boxes[1]);
    fireEvent.click(screen.getByRole("button", { name: "确定" }));
    expect(order()).toEqual(["ten", "two"]);
    expect(totals()[0]).toBe("总数量：12 箱");

    choose("开始日期", "2026-05-01");
    await waitFor(() => expect(fake.argsOf("warehouse_list_business_items")).toHaveLength(2));
    await waitFor(() => expect(order()).toEqual(["ten", "nine", "two"]));
  });

  it("hands a failed read to the page's messages and keeps reading in the status", async () => {
    fake.fail("warehouse_list_business_items", new Error("无法读取本地商业快照"));
    const { messages } = renderScreen();
    await waitFor(() => expect(messages).toEqual(["无法读取本地商业快照"]));
    expect(screen.getByText(LOADING_TEXT)).toBeTruthy();
    expect(screen.getByText("没有符合筛选条件的商业快照")).toBeTruthy();
    expect((screen.getByRole("button", { name: "导出代理对账 XLSX（0）" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it.each([
    { clipboard: "works", message: "已复制选区（1 行），可直接粘贴到 Excel。" },
    { clipboard: "fails", message: "复制失败，请检查剪贴板权限。" },
  ])("copies a selection when the clipboard $clipboard", async (c) => {
    fake.handle("clipboard_write_local", () => null);
    if (c.clipboard === "fails") fake.fail("clipboard_write_local", new Error("剪贴板不可用"));
    const { messages } = renderScreen();
    await waitFor(() => expect(cell("a", "recipientName")).toBeTruthy());
    fireEvent.pointerDown(cell("a", "recipientName")!, { button: 0, pointerId: 1 });
    fireEvent.pointerUp(window, { pointerId: 1 });
    fireEvent.keyDown(document.querySelector(".spreadsheet-grid")!, { key: "c", ctrlKey: true });
    await waitFor(() => expect(messages).toEqual([c.message]));
    expect(fake.argsOf("clipboard_write_local")).toEqual([{ text: "赵六" }]);
  });
});

describe("report workbook export", () => {
  async function exportWith(answer: () => string | null, batchId = "") {
    vi.useFakeTimers({ toFake: ["Date"], now: new Date("2026-05-31T23:30:00Z") });
    fake.handle("save_export_file", answer);
    fake.handle("warehouse_export_profile_snapshot", () => '{"profile":{"fields":[]}}');
    const { messages } = renderScreen();
    await waitFor(() => expect(cell("a", "quantity")).toBeTruthy());
    if (batchId) {
      await screen.findByRole("option", { name: "五月导出.xlsx · 5箱" });
      choose("导出批次", batchId);
      await waitFor(() => expect(fake.argsOf("warehouse_list_business_items")).toHaveLength(2));
      await waitFor(() => expect(cell("a", "quantity")).toBeTruthy());
    }
    fireEvent.click(screen.getByRole("button", { name: "导出代理对账 XLSX（2）" }));
    await waitFor(() => expect(messages).toHaveLength(1));
    await waitFor(() => expect(screen.getByRole("button", { name: "导出代理对账 XLSX（2）" })).toBeTruthy());
    return messages[0];
  }

  it("saves the workbook under today's UTC date and says where", async () => {
    expect(await exportWith(() => "/导出/代理对账-20260531.xlsx")).toBe(
      "报表已保存当前表格显示的 2 条：/导出/代理对账-20260531.xlsx",
    );
    const [args] = fake.argsOf("save_export_file");
    expect(args).toMatchObject({ defaultPath: "代理对账-20260531.xlsx", format: "xlsx" });
    expect((args.bytes as number[]).slice(0, 2)).toEqual([0x50, 0x4b]);
    expect(fake.argsOf("warehouse_export_profile_snapshot")).toEqual([]);
  });

  it("reads the chosen batch's profile before saving", async () => {
    await exportWith(() => "/x.xlsx", "ev-1");
    expect(fake.argsOf("warehouse_export_profile_snapshot")).toEqual([{ eventId: "ev-1" }]);
  });

  it.each([
    ["cancelled", () => null, "已取消保存报表。"],
    [
      "failed",
      () => {
        throw new Error("磁盘已满");
      },
      "报表导出失败：磁盘已满",
    ],
  ])("tells a %s save", async (_, answer, message) => {
    expect(await exportWith(answer)).toBe(message);
  });
});
