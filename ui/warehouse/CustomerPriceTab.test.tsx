import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeBridge, type FakeBridge } from "../lib/fakeBridge";
import { CustomerPriceTab } from "./CustomerPriceTab";
import type { SenderPriceRow } from "./customerPrices";

const CUSTOMERS = [
  { id: "c1", enabled: true, customerCode: "A01", customerAlias: "代理一" },
  { id: "c2", enabled: false, customerCode: "A02", name: "李四" },
];

let stored: Record<string, Record<string, number>>;
const listing = (senderId: string): SenderPriceRow[] =>
  ["a", "b", "c"].map((skuId) => ({
    skuId,
    skuCode: `C-${skuId}`,
    productShortName: "苹果",
    specName: `规格${skuId}`,
    defaultAgentPriceCents: 1000,
    agentPriceCents: stored[senderId]?.[skuId] ?? null,
    updatedAtMs: stored[senderId]?.[skuId] === undefined ? null : 1,
  }));

let fake: FakeBridge;
beforeEach(() => {
  localStorage.clear();
  stored = { c1: { b: 0 } };
  fake = installFakeBridge({
    handlers: {
      warehouse_list_sender_prices: ({ senderId }) => listing(senderId),
      warehouse_set_sender_prices: ({ senderId, prices }) => {
        for (const { skuId, priceCents } of prices) {
          stored[senderId] ??= {};
          if (priceCents === null) delete stored[senderId][skuId];
          else stored[senderId][skuId] = priceCents;
        }
        return null;
      },
    },
  });
});
afterEach(() => fake.uninstall());

const cell = (rowId: string, columnId: string) =>
  document.querySelector<HTMLElement>(`td[data-grid-row="${rowId}"][data-grid-column="${columnId}"]`)!;
const select = (element: Element) => {
  fireEvent.pointerDown(element, { button: 0, pointerId: 1 });
  fireEvent.pointerUp(window, { pointerId: 1 });
};
const paste = (text: string) =>
  fireEvent.paste(document.querySelector(".spreadsheet-grid")!, { clipboardData: { getData: () => text } });

describe("CustomerPriceTab", () => {
  it("lists the first customer's prices, telling 0 from the default", async () => {
    render(<CustomerPriceTab customers={CUSTOMERS} onMessage={() => undefined} />);
    await waitFor(() => expect(cell("a", "agentPriceCents")).toBeTruthy());
    expect(screen.getByRole("option", { name: "A01 · 代理一" })).toBeTruthy();
    expect(screen.getByRole("option", { name: "A02 · 李四" })).toBeTruthy();
    expect(cell("a", "agentPriceCents").textContent).toBe("使用默认价");
    expect(cell("a", "effectivePriceCents").textContent).toBe("¥10.00");
    expect(cell("b", "agentPriceCents").textContent).toBe("¥0.00");
    expect(cell("b", "effectivePriceCents").textContent).toBe("¥0.00");
    expect(cell("b", "priceState").textContent).toBe("已设置");
  });

  it("saves a pasted column in one call for the chosen customer and reads the rows again", async () => {
    const messages: string[] = [];
    render(<CustomerPriceTab customers={CUSTOMERS} onMessage={(message) => messages.push(message)} />);
    await waitFor(() => expect(cell("a", "agentPriceCents")).toBeTruthy());
    select(cell("a", "agentPriceCents"));
    paste("12.5\n\u00a0\n8\n");
    await waitFor(() => expect(cell("a", "agentPriceCents").textContent).toBe("¥12.50"));
    expect(fake.argsOf("warehouse_set_sender_prices")).toEqual([
      {
        senderId: "c1",
        prices: [
          { skuId: "a", priceCents: 1250 },
          { skuId: "b", priceCents: null },
          { skuId: "c", priceCents: 800 },
        ],
        updatedAtMs: expect.any(Number),
      },
    ]);
    expect(cell("b", "agentPriceCents").textContent).toBe("使用默认价");
    expect(messages).toEqual(["已在一个本地事务中保存 3 个客户专属价；空单元格表示恢复默认代理价。"]);
  });

  it("saves nothing when one pasted text has three decimals, and names its row", async () => {
    const messages: string[] = [];
    render(<CustomerPriceTab customers={CUSTOMERS} onMessage={(message) => messages.push(message)} />);
    await waitFor(() => expect(cell("a", "agentPriceCents")).toBeTruthy());
    select(cell("a", "agentPriceCents"));
    paste("1\n2.345");
    expect(messages).toEqual(["未修改任何价格：「苹果 规格b（C-b）」金额最多保留两位小数"]);
    select(cell("a", "defaultAgentPriceCents"));
    paste("1");
    expect(messages[1]).toBe(
      "粘贴已取消，未修改任何价格：「默认代理价」不支持粘贴，客户专属价以外的字段不能通过粘贴修改。",
    );
    expect(fake.names).not.toContain("warehouse_set_sender_prices");
  });
});
