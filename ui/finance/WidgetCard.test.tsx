import { fireEvent, render, screen } from "@testing-library/react";
import { normalizeConfig, type Widget } from "./dashboardModel";
import type { MetricKind, QueryResult, QueryRow } from "./financeTypes";
import { CATALOGUE } from "./testdata/catalogue";
import { WidgetCard, type WidgetCardProps } from "./WidgetCard";

function widget(type: string, config: object, title = "组件"): Widget {
  return {
    id: "w1",
    dashboardId: "d1",
    type,
    title,
    x: 0,
    y: 0,
    w: 4,
    h: 3,
    config: normalizeConfig(config),
    sortOrder: 0,
    createdAtMs: 0,
    updatedAtMs: 0,
  };
}

const metric = (id: string, kind: MetricKind) => ({ id, label: id, kind });

function result(
  dimensions: string[],
  metrics: Array<ReturnType<typeof metric>>,
  rows: QueryRow[],
  totals: QueryResult["totals"] = {},
  hasMore = false,
): QueryResult {
  return {
    source: "business",
    sourceLabel: "历史经营明细",
    dimensions: dimensions.map((id) => ({ id, label: id })),
    metrics,
    rows,
    totals,
    rowCount: rows.length,
    limit: 200,
    hasMore,
  };
}

function card(props: Partial<WidgetCardProps> & { widget: Widget }) {
  return render(
    <WidgetCard editing={false} catalogue={CATALOGUE} result={null} error={null} loading={false} {...props} />,
  );
}

const body = (container: HTMLElement) => container.querySelector(".finance-widget-body")?.textContent;

describe("widget card states", () => {
  const empty = result(["customer_id"], [metric("quantity", "count")], []);
  it.each([
    [
      "an incomplete widget",
      { widget: widget("pie", { metrics: ["quantity"] }), loading: true },
      "组件配置不完整，请进入编辑模式重新配置饼图 / 环图 / 漏斗图 / 雷达图需要至少 1 个维度。",
    ],
    [
      "a table without metrics",
      { widget: widget("table", { dimensions: ["customer_id"] }) },
      "组件配置不完整，请进入编辑模式重新配置请至少选择一个指标。",
    ],
    [
      "loading",
      { widget: widget("rank", { dimensions: ["customer_id"], metrics: ["quantity"] }), loading: true, error: "x" },
      "加载中…",
    ],
    [
      "an error",
      { widget: widget("rank", { dimensions: ["customer_id"], metrics: ["quantity"] }), error: "无法读取驾驶舱数据" },
      "查询失败：无法读取驾驶舱数据",
    ],
    [
      "a chart without rows",
      { widget: widget("bar", { dimensions: ["customer_id"], metrics: ["quantity"] }), result: empty },
      "暂无数据",
    ],
    [
      "a table without rows",
      { widget: widget("table", { dimensions: ["customer_id"], metrics: ["quantity"] }), result: empty },
      "暂无数据",
    ],
    [
      "a rank without rows",
      { widget: widget("rank", { dimensions: ["customer_id"], metrics: ["quantity"] }), result: empty },
      "暂无数据",
    ],
    ["a text", { widget: widget("text", { text: "<b>说明</b>" }) }, "<b>说明</b>"],
    ["an empty text", { widget: widget("text", {}) }, "双击配置文本内容"],
    [
      "a filter",
      { widget: widget("filter", {}) },
      "使用顶部「全局筛选器」统一筛选日期、客户、SKU 等条件，本组件会随之联动。",
    ],
  ])("shows %s", (_, props, text) => {
    const { container } = card(props as WidgetCardProps);
    expect(body(container)).toBe(text);
  });

  it("offers configure, copy and delete while editing, and hides a title switched off otherwise", () => {
    const calls: string[] = [];
    const props = {
      widget: widget("text", { showTitle: false, subtitle: "副标题" }, "说明"),
      onConfigure: () => calls.push("configure"),
      onDuplicate: () => calls.push("copy"),
      onDelete: () => calls.push("delete"),
    };
    const { rerender } = card(props);
    expect(screen.queryByRole("heading")).toBeNull();
    rerender(<WidgetCard {...props} editing catalogue={CATALOGUE} result={null} error={null} loading={false} />);
    expect(screen.getByRole("heading").textContent).toBe("说明");
    expect(screen.getByTitle("拖动调整位置")).toBeTruthy();
    for (const name of ["配置", "复制", "删除"]) fireEvent.click(screen.getByRole("button", { name }));
    expect(calls).toEqual(["configure", "copy", "delete"]);
  });
});

describe("stat card", () => {
  const revenue = (totals: QueryResult["totals"]) =>
    result(
      [],
      [metric("agent_revenue", "money"), metric("missing_agent_price_quantity", "count"), metric("quantity", "count")],
      [row([], totals)],
      totals,
    );
  function row(keys: string[], values: QueryRow["values"], labels = keys): QueryRow {
    return { keys, labels, values };
  }

  it.each([
    [
      "covered boxes from the missing ones",
      { agent_revenue: 123456, missing_agent_price_quantity: 20, quantity: 100 },
      "¥1,234.56",
      "可计算 80 / 100 箱",
    ],
    ["the subtitle without boxes", { agent_revenue: null, missing_agent_price_quantity: 0, quantity: 0 }, "—", "本月"],
  ])("shows %s", (_, totals, value, foot) => {
    const { container } = card({
      widget: widget("stat", { metrics: ["agent_revenue"], subtitle: "本月" }, "销售额"),
      result: revenue(totals),
    });
    expect(container.querySelector(".finance-stat-label")?.textContent).toBe("销售额");
    expect(container.querySelector(".finance-stat-value")?.textContent).toBe(value);
    expect(container.querySelector(".finance-stat-foot")?.textContent).toBe(foot);
  });

  it("counts covered boxes directly for a profit card and formats by the compatible format", () => {
    const totals = { agent_margin: 0.256, agent_profit_computable_quantity: 30, quantity: 40 };
    const margin = result(
      [],
      [
        metric("agent_margin", "rate"),
        metric("agent_profit_computable_quantity", "count"),
        metric("quantity", "count"),
      ],
      [{ keys: [], labels: [], values: totals }],
      totals,
    );
    const { container } = card({
      widget: widget("stat", { metrics: ["agent_margin"], numberFormat: "cny", theme: "warm" }),
      result: margin,
    });
    expect(container.querySelector(".finance-stat-value")?.textContent).toBe("25.6%");
    expect(container.querySelector(".finance-stat-foot")?.textContent).toBe("可计算 30 / 40 箱");
    expect(container.querySelector(".finance-stat.theme-warm")).not.toBeNull();
    expect(container.querySelector(".finance-stat-label")?.textContent).toBe("组件");
  });

  it("leaves out its label when the title is switched off", () => {
    const totals = { quantity: 4 };
    const boxes = result([], [metric("quantity", "count")], [{ keys: [], labels: [], values: totals }], totals);
    const { container } = card({ widget: widget("stat", { metrics: ["quantity"], showTitle: false }), result: boxes });
    expect(container.querySelector(".finance-stat-label")).toBeNull();
    expect(container.querySelector(".finance-stat-value")?.textContent).toBe("4");
  });
});

describe("rank and table", () => {
  const metrics = [metric("quantity", "count"), metric("agent_revenue", "money")];
  const rows: QueryRow[] = [
    { keys: ["c1", "p1"], labels: ["张三", "苹果"], values: { quantity: 3, agent_revenue: 4500 } },
    { keys: ["", ""], labels: ["", ""], values: { quantity: 1, agent_revenue: null } },
  ];

  it("names rank lines by their labels, 未命名 when all are empty, and marks the top three", () => {
    const { container } = card({
      widget: widget("rank", {
        dimensions: ["customer_id", "product"],
        metrics: ["quantity", "agent_revenue"],
        numberFormat: "compact",
      }),
      result: result(["customer_id", "product"], metrics, rows),
    });
    const lines = [...container.querySelectorAll(".finance-rank li")].map((line) =>
      [...line.children].map((cell) => cell.textContent),
    );
    expect(lines).toEqual([
      ["1", "张三 · 苹果", "3", "45"],
      ["2", "未命名", "1", "—"],
    ]);
    expect(container.querySelector(".finance-rank li.top-1")).not.toBeNull();
  });

  it("lays out columns, totals and the see-more link", () => {
    const targets: string[] = [];
    const { container } = card({
      widget: widget("table", {
        dimensions: ["customer_id", "product"],
        metrics: ["quantity", "agent_revenue"],
        columns: ["product", "quantity", "month", "agent_revenue"],
        drilldownTarget: "profit",
      }),
      result: result(["customer_id", "product"], metrics, rows, { quantity: 4, agent_revenue: 4500 }, true),
      onSeeMore: (target) => targets.push(target),
    });
    const cells = (selector: string) => [...container.querySelectorAll(selector)].map((cell) => cell.textContent);
    expect(cells("thead th")).toEqual(["货品", "总箱数", "月", "可计算代理销售额"]);
    expect(cells("tbody tr:first-child td")).toEqual(["苹果", "3", "", "¥45.00"]);
    expect(cells("tfoot td")).toEqual(["合计", "4", "", "¥45.00"]);
    fireEvent.click(screen.getByRole("button", { name: "查看更多（前往利润分析）" }));
    expect(targets).toEqual(["profit"]);
  });

  it("has no 合计 when every column is a metric, and no link for none or without more rows", () => {
    const { container, rerender } = card({
      widget: widget("table", { metrics: ["quantity"], columns: ["quantity"], drilldownTarget: "none" }),
      result: result(
        [],
        [metric("quantity", "count")],
        [{ keys: [], labels: [], values: { quantity: 4 } }],
        { quantity: 4 },
        true,
      ),
    });
    expect([...container.querySelectorAll("tfoot td")].map((cell) => cell.textContent)).toEqual(["4"]);
    expect(screen.queryByRole("button")).toBeNull();
    rerender(
      <WidgetCard
        widget={widget("table", { dimensions: ["customer_id"], metrics: ["quantity"] })}
        editing={false}
        catalogue={CATALOGUE}
        result={result(["customer_id"], [metric("quantity", "count")], [rows[0]], { quantity: 3 }, false)}
        error={null}
        loading={false}
      />,
    );
    expect(screen.queryByRole("button")).toBeNull();
  });
});
