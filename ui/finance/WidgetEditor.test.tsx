import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { normalizeConfig, type Widget, type WidgetConfig } from "./dashboardModel";
import { EDITING_CATALOGUE } from "./testdata/catalogue";
import { PREVIEW_DELAY_MS, WidgetEditor } from "./WidgetEditor";

const widget = (type: string, config: object): Widget => ({
  id: "w1",
  dashboardId: "d1",
  type,
  title: "销售额",
  x: 0,
  y: 0,
  w: 6,
  h: 8,
  config: normalizeConfig(config),
  sortOrder: 0,
  createdAtMs: 1,
  updatedAtMs: 1,
});

function open(target: Widget) {
  const previews: Array<[string, WidgetConfig]> = [];
  const saves: Array<[string, WidgetConfig]> = [];
  const onClose = vi.fn();
  render(
    <WidgetEditor
      widget={target}
      catalogue={EDITING_CATALOGUE}
      customers={[
        { id: "c1", enabled: true, customerCode: "K01", customerAlias: "老王" },
        { id: "c2", enabled: true, name: "李四" },
      ]}
      onPreview={(title, config) => previews.push([title, config])}
      onSave={(title, config) => saves.push([title, config])}
      onClose={onClose}
    />,
  );
  return { previews, saves, onClose, drawer: screen.getByRole("dialog", { name: "组件设置" }) };
}

afterEach(() => vi.useRealTimers());

describe("widget editor", () => {
  it("shows its sections in order for a chart", () => {
    const { drawer } = open(
      widget("bar", { dataSource: "business", dimensions: ["customer_id"], metrics: ["quantity"] }),
    );
    expect(
      within(drawer)
        .getAllByRole("heading", { level: 4 })
        .map((heading) => heading.textContent),
    ).toEqual(["基础", "数据", "筛选（与全局筛选为 AND 关系）", "排序与 Top N", "格式与样式", "交互"]);
  });

  it("offers the aggregations every chosen metric allows, or says none can be chosen", () => {
    const { drawer } = open(
      widget("bar", { dataSource: "business", dimensions: ["customer_id"], metrics: ["agent_revenue"] }),
    );
    const options = () =>
      [...(within(drawer).getByLabelText("聚合方式") as HTMLSelectElement).options].map((option) => option.textContent);
    expect(options()).toEqual(["自动（按指标默认）", "求和", "平均", "最大值", "最小值"]);
    fireEvent.click(within(within(drawer).getByRole("group", { name: "指标" })).getByLabelText("总箱数"));
    expect(options()).toEqual(["自动（按指标默认）", "求和", "最大值", "最小值"]);
    fireEvent.click(within(within(drawer).getByRole("group", { name: "指标" })).getByLabelText("代理毛利率"));
    expect(within(drawer).getByText("当前指标不支持修改聚合方式。")).toBeTruthy();
  });

  it("previews 400 ms after the last change or at once, and refuses to save an incomplete configuration", () => {
    vi.useFakeTimers();
    const { drawer, previews, saves } = open(
      widget("bar", { dataSource: "business", dimensions: ["customer_id"], metrics: ["quantity"] }),
    );
    fireEvent.change(within(drawer).getByDisplayValue("销售额"), { target: { value: "箱数" } });
    act(() => vi.advanceTimersByTime(PREVIEW_DELAY_MS - 1));
    fireEvent.change(within(drawer).getByDisplayValue("箱数"), { target: { value: "  " } });
    act(() => vi.advanceTimersByTime(PREVIEW_DELAY_MS - 1));
    expect(previews).toEqual([]);
    act(() => vi.advanceTimersByTime(1));
    expect(previews.map(([title]) => title)).toEqual(["  "]);

    fireEvent.change(within(drawer).getAllByRole("combobox")[0], { target: { value: "inventory" } });
    fireEvent.click(within(drawer).getByRole("button", { name: "应用并预览" }));
    expect(previews[1][1]).toMatchObject({ dataSource: "inventory", dimensions: [], metrics: [], timeGrain: "none" });
    fireEvent.click(within(drawer).getByRole("button", { name: "保存" }));
    expect(within(drawer).getByRole("alert").textContent).toBe("请至少选择一个指标。");
    expect(saves).toEqual([]);

    fireEvent.click(within(within(drawer).getByRole("group", { name: "指标" })).getByLabelText("当前库存"));
    fireEvent.click(within(within(drawer).getByRole("group", { name: "维度" })).getByLabelText("SKU"));
    fireEvent.click(within(drawer).getByRole("button", { name: "保存" }));
    expect(saves).toHaveLength(1);
    expect(saves[0][0]).toBe("销售额");
    expect(saves[0][1]).toMatchObject({
      dataSource: "inventory",
      metrics: ["current_stock_quantity"],
      dimensions: ["sku"],
    });
  });

  it("edits own filters line by line and picks one customer on customer prices", () => {
    const { drawer, previews } = open(widget("table", { dataSource: "customer_prices", metrics: ["effective_price"] }));
    const customer = within(drawer).getByLabelText("选择客户") as HTMLSelectElement;
    expect([...customer.options].map((option) => option.textContent)).toEqual([
      "全部 SKU（默认代理价）",
      "K01 · 老王",
      "李四",
    ]);
    fireEvent.change(customer, { target: { value: "c1" } });
    fireEvent.click(within(drawer).getByRole("button", { name: "添加局部筛选" }));
    expect(within(drawer).getAllByLabelText("筛选字段")).toHaveLength(1);
    fireEvent.change(within(drawer).getByLabelText("每行一个取值"), { target: { value: " S1 \n\nS2" } });
    fireEvent.click(within(drawer).getByLabelText("排除"));
    fireEvent.click(within(drawer).getByRole("button", { name: "应用并预览" }));
    expect(previews[0][1].filters).toEqual([
      { dimension: "customer_id", values: ["c1"], exclude: false },
      { dimension: "sku", values: ["S1", "S2"], exclude: true },
    ]);
    fireEvent.click(within(drawer).getByRole("button", { name: "移除" }));
    fireEvent.click(within(drawer).getByRole("button", { name: "应用并预览" }));
    expect(previews[1][1].filters).toEqual([{ dimension: "customer_id", values: ["c1"], exclude: false }]);
  });

  it("shows only the basics and the text for a text widget, and closes from its button and the dimmed area", () => {
    const { drawer, onClose } = open(widget("text", { text: "说明" }));
    expect(
      within(drawer)
        .getAllByRole("heading", { level: 4 })
        .map((heading) => heading.textContent),
    ).toEqual(["基础", "文本内容"]);
    fireEvent.click(within(drawer).getByRole("button", { name: "关闭" }));
    fireEvent.mouseDown(drawer.parentElement!);
    fireEvent.mouseDown(drawer);
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});
