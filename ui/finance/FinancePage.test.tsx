import { act, fireEvent, render, screen } from "@testing-library/react";
import { installFakeBridge, type FakeBridge } from "../lib/fakeBridge";
import { FinancePage } from "./FinancePage";
import { CATALOGUE } from "./testdata/catalogue";

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge();
});
afterEach(() => {
  bridge.uninstall();
  vi.restoreAllMocks();
});

describe("finance page", () => {
  it("opens on the cockpit, hands its messages to the status line and switches to the customer prices", async () => {
    bridge.handle("finance_list_dashboards", () => {
      throw "数据库已锁定";
    });
    const status: string[] = [];
    render(
      <FinancePage
        customers={[]}
        onStatus={(text) => status.push(text)}
        onOpenWarehouse={() => {}}
        exportColumns={{ byKey: () => undefined, enabledColumns: () => [] }}
        renderPrices={(onMessage) => (
          <button type="button" onClick={() => onMessage("价格已保存")}>
            价格屏
          </button>
        )}
      />,
    );
    await act(async () => {});
    expect(screen.getByRole("tab", { name: "驾驶舱" }).getAttribute("aria-selected")).toBe("true");
    expect(screen.getByRole("status").textContent).toBe("读取仪表盘失败：数据库已锁定");
    expect(status).toEqual(["正在读取经营驾驶舱…", "读取仪表盘失败：数据库已锁定"]);
    fireEvent.click(screen.getByRole("tab", { name: "客户价格" }));
    fireEvent.click(screen.getByRole("button", { name: "价格屏" }));
    expect(screen.getByRole("status").textContent).toBe("价格已保存");
    expect(status[status.length - 1]).toBe("价格已保存");
  });

  // A cockpit of one table widget whose link leads to the target, with more rows than shown.
  function showTable(target: string, pages: string[]) {
    const widget = {
      id: "t",
      dashboardId: "d1",
      type: "table",
      title: "明细",
      x: 0,
      y: 0,
      w: 12,
      h: 6,
      configJson: JSON.stringify({
        dataSource: "business",
        dimensions: ["product"],
        metrics: ["quantity"],
        drilldownTarget: target,
      }),
      sortOrder: 0,
    };
    const dashboard = {
      id: "d1",
      name: "我的看板",
      isDefault: true,
      sortOrder: 0,
      globalFiltersJson: "{}",
      themeJson: "{}",
      createdAtMs: 1,
      updatedAtMs: 1,
      widgets: [widget],
    };
    bridge.handle("finance_list_dashboards", () => ({ dashboards: [dashboard], catalog: CATALOGUE }));
    bridge.handle("finance_query_widgets", ({ specs }) =>
      specs.map(() => ({
        ok: true,
        result: {
          source: "business",
          sourceLabel: "历史经营明细",
          dimensions: [{ id: "product", label: "货品" }],
          metrics: [{ id: "quantity", label: "总箱数", kind: "count" }],
          rows: [{ keys: ["苹果"], labels: ["苹果"], values: { quantity: 3 } }],
          totals: { quantity: 3 },
          rowCount: 1,
          hasMore: true,
        },
      })),
    );
    bridge.handle("warehouse_list_business_items", () => []);
    bridge.handle("warehouse_list_business_batches", () => []);
    // The grid lays cards out only once it has a width, which jsdom never gives.
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue(new DOMRect(0, 0, 1200, 800));
    render(
      <FinancePage
        customers={[]}
        onStatus={() => {}}
        onOpenWarehouse={() => pages.push("warehouse")}
        exportColumns={{ byKey: () => undefined, enabledColumns: () => [] }}
        renderPrices={() => null}
      />,
    );
  }

  it.each([
    ["statement", "查看更多（前往代理对账）", "代理对账"],
    ["profit", "查看更多（前往利润分析）", "利润分析"],
  ])("opens the %s tab from a widget's link, afresh after the cockpit", async (target, link, tab) => {
    showTable(target, []);
    fireEvent.click(await screen.findByRole("button", { name: link }));
    expect(screen.getByRole("tab", { name: tab }).getAttribute("aria-selected")).toBe("true");
    await screen.findByRole("region", { name: tab });
    const other = tab === "代理对账" ? "利润分析" : "代理对账";
    fireEvent.click(screen.getByRole("tab", { name: other }));
    await screen.findByRole("region", { name: other });
    expect(bridge.argsOf("warehouse_list_business_items")).toHaveLength(1);
    fireEvent.click(screen.getByRole("tab", { name: "驾驶舱" }));
    fireEvent.click(screen.getByRole("tab", { name: tab }));
    await screen.findByRole("region", { name: tab });
    expect(bridge.argsOf("warehouse_list_business_items")).toHaveLength(2);
  });

  it("leaves for the warehouse page from a widget's warehouse link", async () => {
    const pages: string[] = [];
    showTable("warehouse", pages);
    fireEvent.click(await screen.findByRole("button", { name: "查看更多（前往仓库管理）" }));
    expect(pages).toEqual(["warehouse"]);
  });
});
