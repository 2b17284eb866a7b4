import { act, fireEvent, render, screen } from "@testing-library/react";
import { installFakeBridge, type FakeBridge } from "../lib/fakeBridge";
import { FinancePage } from "./FinancePage";

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge();
});
afterEach(() => bridge.uninstall());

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
});
