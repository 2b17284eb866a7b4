import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { installFakeBridge, type FakeBridge } from "../lib/fakeBridge";
import { DashboardCanvas } from "./DashboardCanvas";
import { DashboardSession } from "./dashboardSession";
import { CATALOGUE } from "./testdata/catalogue";

const storedWidget = (id: string, x: number, y: number, w: number, h = 3) => ({
  id,
  dashboardId: "d1",
  type: "stat",
  title: `组件 ${id}`,
  x,
  y,
  w,
  h,
  configJson: JSON.stringify({ dataSource: "business", metrics: ["quantity"] }),
  sortOrder: 0,
});
const stored = (widgets: object[]) => ({
  id: "d1",
  name: "我的看板",
  isDefault: true,
  sortOrder: 0,
  globalFiltersJson: "{}",
  themeJson: "{}",
  createdAtMs: 1,
  updatedAtMs: 1,
  widgets,
});

let bridge: FakeBridge;
let messages: string[];
const flush = () => act(async () => {});

async function show(widgets: object[], confirm = true) {
  bridge.handle("finance_list_dashboards", () => ({ dashboards: [stored(widgets)], catalog: CATALOGUE }));
  bridge.handle("finance_query_widgets", ({ specs }) =>
    specs.map(() => ({ ok: true, result: { rows: [], totals: { quantity: 6 }, metrics: [], hasMore: false } })),
  );
  const session = new DashboardSession({ onMessage: (text) => messages.push(text), confirm: async () => confirm });
  render(<DashboardCanvas session={session} customers={[]} onMessage={() => {}} onSeeMore={() => {}} />);
  await act(() => session.load());
  await flush();
  return session;
}

beforeEach(() => {
  messages = [];
  bridge = installFakeBridge();
});
afterEach(() => bridge.uninstall());

describe("dashboard canvas", () => {
  it("queries every widget in one batch and again when a global filter changes", async () => {
    await show([storedWidget("a", 0, 0, 6), storedWidget("b", 6, 0, 6)]);
    expect(bridge.argsOf("finance_query_widgets")).toHaveLength(1);
    expect((bridge.argsOf("finance_query_widgets")[0] as { specs: unknown[] }).specs).toHaveLength(2);
    fireEvent.change(screen.getByLabelText("日期范围"), { target: { value: "custom" } });
    await flush();
    expect(bridge.argsOf("finance_query_widgets")).toHaveLength(2);
    expect(screen.getByLabelText("自定义开始日期")).toBeTruthy();
    expect(screen.getByLabelText("自定义结束日期")).toBeTruthy();
  });

  it("saves nothing when tidying a layout that already fills 12 columns, and re-lays one that does not", async () => {
    const session = await show([storedWidget("a", 0, 0, 6), storedWidget("b", 6, 0, 6)]);
    fireEvent.click(screen.getByRole("button", { name: "仪表盘管理" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "整理布局 / 填满宽度" }));
    await flush();
    expect(messages).toContain("当前布局已经占满 12 列，无需整理。");
    expect(bridge.argsOf("finance_save_layout")).toHaveLength(0);

    bridge.answer("finance_save_layout", { ok: null });
    await act(() => session.moveWidgets([{ id: "b", x: 6, y: 0, w: 3, h: 3 }]));
    fireEvent.click(screen.getByRole("button", { name: "仪表盘管理" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "整理布局 / 填满宽度" }));
    await flush();
    const [, saved] = bridge.argsOf("finance_save_layout") as Array<{ items: Array<{ id: string; w: number }> }>;
    expect(saved.items.map((item) => [item.id, item.w])).toEqual([
      ["a", 8],
      ["b", 4],
    ]);
  });

  it("shows the empty dashboard's hint and adds a chosen widget type below, in edit mode", async () => {
    const session = await show([]);
    expect(screen.getByText("这个仪表盘还没有组件")).toBeTruthy();
    bridge.answer("finance_save_widget", { ok: null });
    fireEvent.click(screen.getByRole("button", { name: "添加组件" }));
    const panel = screen.getByRole("dialog", { name: "添加组件" });
    expect(
      within(panel)
        .getAllByRole("heading", { level: 4 })
        .map((heading) => heading.textContent),
    ).toEqual(["图表", "指标", "视图", "其他"]);
    fireEvent.click(within(panel).getByRole("button", { name: "文本" }));
    await flush();
    expect(screen.queryByRole("dialog", { name: "添加组件" })).toBeNull();
    const [{ widget }] = bridge.argsOf("finance_save_widget") as Array<{ widget: Record<string, unknown> }>;
    expect(widget).toMatchObject({ type: "text", title: "文本", x: 0, y: 0, w: 4, h: 3 });
    expect(session.snapshot().editing).toBe(true);
  });
});

describe("widget editor on the canvas", () => {
  it("saves nothing on closing and stores the trimmed title on saving", async () => {
    const session = await show([storedWidget("a", 0, 0, 12)]);
    act(() => session.openEditor("a"));
    const drawer = screen.getByRole("dialog", { name: "组件设置" });
    fireEvent.change(within(drawer).getByDisplayValue("组件 a"), { target: { value: "新标题" } });
    fireEvent.click(within(drawer).getByRole("button", { name: "应用并预览" }));
    await flush();
    expect(session.selected()!.widgets[0].title).toBe("组件 a");
    fireEvent.click(within(drawer).getByRole("button", { name: "关闭" }));
    expect(screen.queryByRole("dialog", { name: "组件设置" })).toBeNull();
    expect(bridge.argsOf("finance_save_widget")).toHaveLength(0);

    bridge.answer("finance_save_widget", { ok: null });
    act(() => session.openEditor("a"));
    const again = screen.getByRole("dialog", { name: "组件设置" });
    expect(within(again).getByDisplayValue("组件 a")).toBeTruthy();
    fireEvent.change(within(again).getByDisplayValue("组件 a"), { target: { value: " 箱数 " } });
    fireEvent.click(within(again).getByRole("button", { name: "保存" }));
    await flush();
    expect(screen.queryByRole("dialog", { name: "组件设置" })).toBeNull();
    const [{ widget }] = bridge.argsOf("finance_save_widget") as Array<{ widget: { title: string } }>;
    expect(widget.title).toBe("箱数");
    expect(session.selected()!.widgets[0].title).toBe("箱数");
  });
});

describe("value picker", () => {
  const rows = (count: number) =>
    Array.from({ length: count }, (_, index) => ({
      keys: [index === 3 ? "" : `v${index}`],
      labels: [index === 1 ? "" : `值${index}`],
      values: { row_count: count - index },
    }));

  it("loads its options once, drops empty identifiers, names empty labels and filters by search", async () => {
    await show([storedWidget("a", 0, 0, 12)]);
    bridge.handle("finance_query_widget", () => ({ rows: rows(5), totals: {}, metrics: [], hasMore: false }));
    const button = screen.getByRole("button", { name: /^匹配状态/ });
    fireEvent.click(button);
    await flush();
    const list = screen.getByRole("dialog", { name: "匹配状态" });
    expect(
      within(list)
        .getAllByRole("checkbox")
        .map((box) => box.parentElement!.textContent),
    ).toEqual(["值0", "未指定", "值2", "值4"]);
    const [{ spec }] = bridge.argsOf("finance_query_widget") as Array<{ spec: Record<string, unknown> }>;
    expect(spec).toEqual({
      source: "business",
      dimensions: ["match_status"],
      metrics: ["row_count"],
      timeGrain: "none",
      filters: [],
      sort: { field: "row_count", direction: "desc" },
      limit: 500,
    });
    fireEvent.change(within(list).getByRole("searchbox"), { target: { value: " V4 " } });
    expect(within(list).getAllByRole("checkbox")).toHaveLength(1);
    fireEvent.click(within(list).getByRole("checkbox"));
    await flush();
    expect(screen.getByRole("button", { name: /^匹配状态/ }).textContent).toContain("1");
    fireEvent.mouseDown(document.body);
    fireEvent.click(screen.getByRole("button", { name: /^匹配状态/ }));
    await flush();
    expect(bridge.argsOf("finance_query_widget")).toHaveLength(1);
  });

  it("says when the list was cut at 500 options", async () => {
    await show([storedWidget("a", 0, 0, 12)]);
    bridge.handle("finance_query_widget", () => ({
      rows: rows(501).filter((_, index) => index !== 3),
      totals: {},
      metrics: [],
      hasMore: true,
    }));
    fireEvent.click(screen.getByRole("button", { name: /^客户/ }));
    await flush();
    expect(screen.getByText("仅显示前 500 项，可用搜索缩小范围")).toBeTruthy();
  });
});
