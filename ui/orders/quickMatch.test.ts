import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "../lib/fakeBridge";
import { quickMatchFilter, quickMatchOrders, type QuickMatchRun } from "./quickMatch";

interface Order {
  id: string;
  spec_name: string;
  warehouse_sku_id: string;
}

const order = (id: string, spec: string, sku = ""): Order => ({ id, spec_name: spec, warehouse_sku_id: sku });
const skuOf: Record<string, string> = { 大果: "sku-big", 小果: "sku-small" };

let fake: FakeBridge;
beforeEach(() => {
  fake = installFakeBridge({ handlers: {} });
});
afterEach(() => fake.uninstall());

function run(overrides: Partial<QuickMatchRun<Order>> = {}): QuickMatchRun<Order> {
  return {
    matching: { loadRules: () => [], prepare: async () => (spec) => skuOf[spec] },
    rules: [{ id: "r1" }],
    enqueue: async (step) => step(),
    store: vi.fn(async () => {}),
    refresh: vi.fn(),
    ...overrides,
  };
}

describe("quick matching of formal orders", () => {
  it("counts only orders with a spec and stores only those that get another SKU", async () => {
    const orders = [
      order("a", "大果", "sku-small"),
      order("b", "小果", "sku-small"),
      order("c", "未知规格", "sku-old"),
      ...["d", "e", "f"].map((id) => order(id, "  ")),
    ];
    const matching = run();
    expect(await quickMatchOrders(orders, matching)).toBe("快速匹配 3 条，匹配成功 1 条；其余留空，原文规格不变。");
    const changed = [order("a", "大果", "sku-big")];
    expect(matching.store).toHaveBeenCalledWith(changed, changed);
    expect(matching.refresh).toHaveBeenCalled();
  });

  it("changes nothing when the SKU list cannot be read", async () => {
    const matching = run({
      matching: {
        loadRules: () => [],
        prepare: async () => {
          throw new Error("读取失败");
        },
      },
    });
    expect(await quickMatchOrders([order("a", "大果")], matching)).toBe("仓库读取失败，原有匹配未更改，请重试。");
    expect(matching.store).not.toHaveBeenCalled();
  });

  it("matches the whole filter in the back end with the rules read at opening", async () => {
    fake.handle("data_center_match_skus", () => ({ total: 40, matched: 12, updated: 7 }));
    const matching = run();
    expect(await quickMatchFilter({ query: "张" }, matching)).toBe("快速匹配（当前筛选全部 40 条）：匹配成功 7 条。");
    expect(fake.argsOf("data_center_match_skus")).toEqual([{ filter: { query: "张" }, rules: [{ id: "r1" }] }]);
    fake.handle("data_center_match_skus", () => {
      throw new Error("批量匹配任务异常");
    });
    expect(await quickMatchFilter({}, matching)).toBe("仓库读取失败，原有匹配未更改，请重试。");
  });
});
