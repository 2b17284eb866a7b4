import { normalizeDashboard } from "./dashboardModel";
import { DASHBOARD_TEMPLATES, findTemplate, hasNewTemplateVersion, templatePayload } from "./dashboardTemplates";
import { CATALOGUE } from "./testdata/catalogue";
import { checkConfig } from "./widgetTypes";

describe("built-in templates", () => {
  it("come in their order with their widgets, every widget on the grid and without overlap", () => {
    expect(
      DASHBOARD_TEMPLATES.map((template) => [template.id, template.widgets.length, template.globalFilters.dateRange]),
    ).toEqual([
      ["overview", 20, "last30"],
      ["customer", 12, "last30"],
      ["product", 15, "last30"],
      ["inventory", 13, "last30"],
      ["statement", 10, "thisMonth"],
    ]);
    for (const template of DASHBOARD_TEMPLATES) {
      const cells = new Set<string>();
      for (const widget of template.widgets) {
        expect(widget.x + widget.w, `${template.id} ${widget.title}`).toBeLessThanOrEqual(12);
        for (let x = widget.x; x < widget.x + widget.w; x += 1)
          for (let y = widget.y; y < widget.y + widget.h; y += 1) {
            expect(cells.has(`${x},${y}`), `${template.id} ${widget.title} overlaps at ${x},${y}`).toBe(false);
            cells.add(`${x},${y}`);
          }
        expect(checkConfig(widget.type, widget.config, CATALOGUE), `${template.id} ${widget.title}`).toBeNull();
      }
    }
  });

  it("lay every widget's settings over the shared ones", () => {
    const overview = findTemplate("overview")!;
    expect(overview.widgets[0]).toEqual({
      type: "stat",
      title: "可计算代理销售额",
      x: 0,
      y: 0,
      w: 2,
      h: 3,
      config: {
        dataSource: "business",
        dimensions: [],
        metrics: ["agent_revenue"],
        filters: [],
        limit: 1,
        legend: true,
        labels: false,
        axis: true,
        showTitle: true,
        theme: "default",
        followGlobalFilters: true,
        columns: [],
      },
    });
    expect(overview.widgets[19].config).toMatchObject({
      columns: [
        "export_batch",
        "customer_id",
        "product",
        "spec",
        "match_status",
        "row_count",
        "quantity",
        "agent_revenue",
        "cost_amount",
        "missing_agent_price_rows",
        "missing_cost_rows",
      ],
      sort: { field: "row_count", direction: "desc" },
      drilldownTarget: "none",
      limit: 200,
    });
    const inventoryTable = findTemplate("inventory")!.widgets[12];
    expect(inventoryTable.config.columns).toHaveLength(8);
    expect(findTemplate("inventory")!.widgets[9].config.sort).toEqual({
      field: "current_stock_quantity",
      direction: "asc",
    });
    expect(findTemplate("nope")).toBeUndefined();
  });

  it("make payloads that carry the theme and positions, copied from the template", () => {
    const template = findTemplate("statement")!;
    const payload = templatePayload(template, true);
    expect(payload.id).toBe("statement");
    expect(payload.theme).toEqual({ templateId: "statement", templateVersion: 2 });
    expect(payload.widgets.map((widget) => widget.sortOrder)).toEqual([...template.widgets.keys()]);
    payload.widgets[0].config.metrics.push("quantity");
    payload.globalFilters.customers.push("c1");
    expect(template.widgets[0].config.metrics).toEqual(["customer_count"]);
    expect(template.globalFilters.customers).toEqual([]);
    expect("id" in templatePayload(template)).toBe(false);
  });

  it.each([
    ['{"templateId":"overview","templateVersion":2}', false],
    ['{"templateId":"overview"}', true],
    ['{"templateId":"overview","templateVersion":1}', true],
    ['{"templateId":"mine","templateVersion":0}', false],
    ["", false],
  ])("a dashboard themed %s shows the new-version hint: %s", (themeJson, hint) => {
    expect(hasNewTemplateVersion(normalizeDashboard({ id: "d", themeJson })!.theme)).toBe(hint);
  });
});
